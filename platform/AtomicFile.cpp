#include "platform/AtomicFile.h"

#include "platform/SameFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// As many links as the kernel itself follows before it gives up with ELOOP.
constexpr int MaxLinks = 40;
// Room for the dot, the dot and the six characters of the temporary name within NAME_MAX.
constexpr size_t MaxTempStem = 200;
constexpr int MaxTempAttempts = 100;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Where a chain of links at the end of a name leads: the first name that is no link, and what it
// is when it exists.
struct TResolved {
    std::string Path;
    bool Exists = false;
    struct stat Stat {};
};

std::string ReadLink(const std::string& path, const std::string& shown) {
    std::string link(256, '\0');
    while (true) {
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) throw EAtomicWrite("write", shown, errno);
        if (static_cast<size_t>(n) < link.size()) {
            link.resize(static_cast<size_t>(n));
            return link;
        }
        link.resize(link.size() * 2);
    }
}

TResolved ResolveLinks(const std::string& target) {
    TResolved r;
    r.Path = target;
    for (int hops = 0;; ++hops) {
        if (::lstat(r.Path.c_str(), &r.Stat) != 0) {
            if (errno != ENOENT) throw EAtomicWrite("write", target, errno);
            r.Exists = false;
            return r;
        }
        if (!S_ISLNK(r.Stat.st_mode)) {
            r.Exists = true;
            return r;
        }
        if (hops == MaxLinks) throw EAtomicWrite("write", target, ELOOP);
        const std::string link = ReadLink(r.Path, target);
        if (link.empty()) throw EAtomicWrite("write", target, ENOENT);
        // A relative link is relative to the folder that holds it.
        r.Path = link.front() == '/' ? link : Join(FolderOf(r.Path), link);
    }
}

class TDescriptor {
public:
    explicit TDescriptor(int fd) : FFd(fd) {}
    ~TDescriptor() {
        if (FFd >= 0) ::close(FFd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    [[nodiscard]] int Get() const { return FFd; }
    // Closes it and says whether everything written reached the file.
    [[nodiscard]] bool Close() {
        const int fd = FFd;
        FFd = -1;
        return ::close(fd) == 0;
    }

private:
    int FFd;
};

// A new file beside the one it is to replace, created exclusively so that no other file of that
// name can be taken over, and removed unless it was moved into place.
class TTemporary {
public:
    TTemporary(const std::string& beside, const std::string& shown) {
        std::string base = BaseOf(beside);
        if (base.size() > MaxTempStem) base.resize(MaxTempStem);
        const std::string stem = Join(FolderOf(beside), "." + base + ".");
        static constexpr char Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
        std::uniform_int_distribution<size_t> pick(0, sizeof Chars - 2);
        int error = EEXIST;
        for (int attempt = 0; attempt < MaxTempAttempts && error == EEXIST; ++attempt) {
            FPath = stem;
            for (int i = 0; i < 6; ++i) FPath += Chars[pick(random)];
            // 0666 lets the umask and the folder's default permissions decide, as for any new file.
            FFd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (FFd >= 0) return;
            error = errno;
        }
        FMoved = true; // nothing of ours to remove
        throw EAtomicWrite("create a file beside", shown, error);
    }
    ~TTemporary() {
        if (FFd >= 0) ::close(FFd);
        if (!FMoved) ::unlink(FPath.c_str());
    }
    TTemporary(const TTemporary&) = delete;
    TTemporary& operator=(const TTemporary&) = delete;

    [[nodiscard]] int Fd() const { return FFd; }

    // Gives the file the old one's owner and mode, makes it durable and moves it to path.
    void Commit(const TResolved& old, TReplaceExisting replace, TDurability durability, const std::string& shown) {
        if (old.Exists) {
            struct stat own {};
            // The owner before the mode: a change of owner clears set-ID bits. Only the superuser
            // may give a file away, so failing here keeps the file ours and is no error.
            if (::fstat(FFd, &own) == 0 && (own.st_uid != old.Stat.st_uid || own.st_gid != old.Stat.st_gid)) {
                [[maybe_unused]] const int ignored = ::fchown(FFd, old.Stat.st_uid, old.Stat.st_gid);
            }
            if (::fchmod(FFd, old.Stat.st_mode & 07777) != 0) throw EAtomicWrite("write", shown, errno);
        }
        const bool flush = durability == TDurability::Always || (old.Exists && old.Stat.st_size > 0);
        if (flush && ::fsync(FFd) != 0) throw EAtomicWrite("write", shown, errno);
        const int fd = FFd;
        FFd = -1;
        if (::close(fd) != 0) throw EAtomicWrite("write", shown, errno);
        if (replace == TReplaceExisting::Yes) {
            if (::rename(FPath.c_str(), old.Path.c_str()) != 0) throw EAtomicWrite("replace", shown, errno);
        } else if (::renameat2(AT_FDCWD, FPath.c_str(), AT_FDCWD, old.Path.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS) throw EAtomicWrite("replace", shown, errno);
            // A file system without the no-replace rename: a hard link fails on an existing name too.
            if (::link(FPath.c_str(), old.Path.c_str()) != 0) throw EAtomicWrite("replace", shown, errno);
            ::unlink(FPath.c_str());
        }
        FMoved = true;
        if (!flush) return;
        // The rename itself lives in the folder; without this a crash could still bring back the old
        // file. Nothing depends on it having worked.
        const int folder = ::open(FolderOf(old.Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }

private:
    std::string FPath;
    int FFd = -1;
    bool FMoved = false;
};

void ReplaceThroughTemporary(const TResolved& old, const TAtomicWriteBody& body, TReplaceExisting replace,
                             TDurability durability, const std::string& shown) {
    TTemporary temporary(old.Path, shown);
    body(temporary.Fd());
    temporary.Commit(old, replace, durability, shown);
}

// A device or FIFO: renaming over it would put a plain file in its place. truncate is for the rare
// regular file that cannot be reached by any name, such as an unlinked one behind /proc/self/fd.
void WriteInPlace(const std::string& target, const TAtomicWriteBody& body, bool truncate) {
    TDescriptor fd(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0)));
    if (fd.Get() < 0) throw EAtomicWrite("write", target, errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) throw EAtomicWrite("write", target, errno);
    if (S_ISREG(st.st_mode) && !truncate) {
        // Became a plain file since it was looked at: writing would leave its old tail behind.
        throw EAtomicWrite("write", target, EAGAIN, "it was replaced while being written");
    }
    body(fd.Get());
    if (S_ISREG(st.st_mode) && ::fsync(fd.Get()) != 0) throw EAtomicWrite("write", target, errno);
    if (!fd.Close()) throw EAtomicWrite("write", target, errno);
}

std::string ReasonOf(int error) { return std::strerror(error); }
} // namespace

EAtomicWrite::EAtomicWrite(std::string_view action, const std::string& path, int error)
    : EAtomicWrite(action, path, error, ReasonOf(error)) {}

EAtomicWrite::EAtomicWrite(std::string_view action, const std::string& path, int error, const std::string& reason)
    : std::runtime_error("cannot " + std::string(action) + " " + path + ": " + reason), FPath(path), FError(error) {}

void WriteFileAtomically(const std::string& target, const TAtomicWriteBody& body, TReplaceExisting replace,
                         TDurability durability) {
    if (target.empty()) throw EAtomicWrite("write", target, ENOENT);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) throw EAtomicWrite("write", target, errno);
        // Nothing there, or a link that names nothing yet: the file it names is made.
        ReplaceThroughTemporary(ResolveLinks(target), body, replace, durability, target);
        return;
    }
    if (S_ISDIR(st.st_mode)) throw EAtomicWrite("write", target, EISDIR, "it is a folder");
    if (replace == TReplaceExisting::No) throw EAtomicWrite("write", target, EEXIST);
    if (!S_ISREG(st.st_mode)) {
        WriteInPlace(target, body, false);
        return;
    }
    const TResolved resolved = ResolveLinks(target);
    if (resolved.Exists && FileIdOf(resolved.Stat) == FileIdOf(st))
        ReplaceThroughTemporary(resolved, body, replace, durability, target);
    else
        WriteInPlace(target, body, true);
}

void WriteFileAtomically(const std::string& target, std::string_view bytes, TReplaceExisting replace) {
    WriteFileAtomically(
        target,
        [&](int fd) {
            if (const int error = WriteAll(fd, bytes)) throw EAtomicWrite("write", target, error);
        },
        replace);
}

bool MayReplaceFile(const std::string& target) noexcept {
    try {
        struct stat st {};
        if (target.empty() || ::stat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
        if (!S_ISREG(st.st_mode)) return ::access(target.c_str(), W_OK) == 0;
        const TResolved resolved = ResolveLinks(target);
        if (!resolved.Exists || FileIdOf(resolved.Stat) != FileIdOf(st)) return ::access(target.c_str(), W_OK) == 0;
        // A file the user made read-only is kept, although its folder would let us rename over it.
        return ::access(resolved.Path.c_str(), W_OK) == 0 &&
               ::access(FolderOf(resolved.Path).c_str(), W_OK | X_OK) == 0;
    } catch (...) {
        return false;
    }
}

int WriteAll(int fd, std::string_view bytes, int64_t offset) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = offset < 0 ? ::write(fd, bytes.data(), bytes.size())
                                     : ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
        if (offset >= 0) offset += n;
    }
    return 0;
}

namespace {
TCopyResult CopyThroughBuffer(int inFd, int64_t inOffset, int outFd, int64_t outOffset, int64_t count) noexcept {
    constexpr size_t BufferSize = size_t{1} << 20;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[BufferSize]);
    if (!buffer) return {ENOMEM, false};
    while (count > 0) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(count, BufferSize));
        const ssize_t n = ::pread(inFd, buffer.get(), want, inOffset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {errno, true};
        }
        if (n == 0) return {EIO, true};
        if (const int error = WriteAll(outFd, std::string_view(buffer.get(), static_cast<size_t>(n)), outOffset))
            return {error, false};
        inOffset += n;
        if (outOffset >= 0) outOffset += n;
        count -= n;
    }
    return {};
}
} // namespace

TCopyResult CopyRange(int inFd, int64_t inOffset, int outFd, int64_t count, int64_t outOffset) noexcept {
    loff_t from = inOffset;
    loff_t to = outOffset;
    while (count > 0) {
        const ssize_t n =
            ::copy_file_range(inFd, &from, outFd, outOffset < 0 ? nullptr : &to, static_cast<size_t>(count), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Across file systems, to a device, or where the kernel or file system has no such copy.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
                return CopyThroughBuffer(inFd, from, outFd, outOffset < 0 ? -1 : to, count);
            // Both ends can fail with EIO; only a write has no room or may grow no further.
            const bool writing = errno == ENOSPC || errno == EFBIG || errno == EDQUOT;
            return {errno, !writing};
        }
        if (n == 0) return {EIO, true}; // the source ended early
        count -= n;
    }
    return {};
}
