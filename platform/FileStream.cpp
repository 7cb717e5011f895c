#include "platform/FileStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TFileStream::~TFileStream() { Close(); }

bool TFileStream::Open(const std::string& fileName, TFileMode mode) noexcept {
    Close();
    // Non-blocking only for the open itself, so that a named pipe cannot hang it.
    const int flags = (mode == TFileMode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
    int fd;
    do {
        fd = ::open(fileName.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    // Only files with a fixed size can be inspected: no folders, pipes or sockets.
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FHandle = fd;
    FPosition = 0;
    FWindowLength = 0;
    RefreshSize();
    return true;
}

void TFileStream::Close() noexcept {
    if (FHandle >= 0) ::close(FHandle);
    FSharedReader.reset();
    FHandle = -1;
    FSize = 0;
    FPosition = 0;
    FWindowLength = 0;
}

void TFileStream::RefreshSize() noexcept {
    if (FHandle < 0) return;
    struct stat st {};
    if (::fstat(FHandle, &st) == 0 && S_ISREG(st.st_mode)) {
        FSize = st.st_size;
        return;
    }
    // Block devices and the like report no size in stat.
    const off_t end = ::lseek(FHandle, 0, SEEK_END);
    FSize = end > 0 ? end : 0;
}

bool TFileStream::Seek(int64_t position) noexcept {
    if (position < 0) return false;
    FPosition = position;
    return true;
}

int64_t TFileStream::ReadDirect(void* buffer, int64_t count, int64_t at) const noexcept {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, int64_t{1} << 30));
        const ssize_t n = ::pread(FHandle, out + done, chunk, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::ReadAt(int64_t at, void* buffer, int64_t count) const noexcept {
    if (FHandle < 0 || count <= 0 || buffer == nullptr || at < 0) return 0;
    return ReadDirect(buffer, count, at);
}

std::shared_ptr<const TFileStream> TFileStream::SharedReader() noexcept {
    if (FSharedReader || FHandle < 0) return FSharedReader;
    const int fd = ::fcntl(FHandle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    try {
        auto reader = std::make_shared<TFileStream>();
        reader->FHandle = fd;
        reader->FSize = FSize;
        FSharedReader = std::move(reader);
    } catch (...) {
        ::close(fd);
    }
    return FSharedReader;
}

int64_t TFileStream::Read(void* buffer, int64_t count) noexcept {
    if (FHandle < 0 || count <= 0 || buffer == nullptr) return 0;
    int64_t got;
    const auto window = static_cast<int64_t>(FWindow.size());
    if (window == 0 || count >= window) {
        got = ReadDirect(buffer, count, FPosition);
    } else {
        if (FPosition < FWindowStart || FPosition - FWindowStart + count > FWindowLength) {
            // Refill from the position; near the end of the file the window holds fewer bytes.
            // A window the reader left early (it jumped from one header of a large chunk to the
            // next) is refilled smaller, or walking a file of big frames would copy most of it;
            // one that was read through is refilled larger, up to the full size.
            constexpr int64_t smallestFill = 64 * 1024;
            int64_t fill = window;
            if (FWindowLength > 0) fill = FWindowUsed < FWindowLength / 2 ? FWindowLength / 4 : FWindowLength * 2;
            fill = std::clamp(std::max(fill, smallestFill), count, window);
            FWindowStart = FPosition;
            FWindowLength = ReadDirect(FWindow.data(), fill, FPosition);
            FWindowUsed = 0;
        }
        const int64_t from = FPosition - FWindowStart;
        got = std::clamp<int64_t>(FWindowLength - from, 0, count);
        if (got > 0) std::memcpy(buffer, FWindow.data() + from, static_cast<size_t>(got));
        FWindowUsed = std::max(FWindowUsed, from + got);
    }
    FPosition += got;
    return got;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) noexcept {
    if (FHandle < 0 || count <= 0 || buffer == nullptr) return 0;
    return WriteDirect(buffer, count);
}

int64_t TFileStream::Overwrite(const void* buffer, int64_t count) noexcept {
    if (FHandle < 0 || count <= 0 || buffer == nullptr) return 0;
    RefreshSize();
    if (FPosition > FSize - count) return 0;
    return WriteDirect(buffer, count);
}

int64_t TFileStream::WriteDirect(const void* buffer, int64_t count) noexcept {
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, int64_t{1} << 30));
        const ssize_t n = ::pwrite(FHandle, in + done, chunk, static_cast<off_t>(FPosition + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    FWindowLength = 0; // the window may hold the old bytes
    FPosition += done;
    FSize = std::max(FSize, FPosition);
    return done;
}

bool TFileStream::Flush() noexcept { return FHandle >= 0 && ::fsync(FHandle) == 0; }

void TFileStream::EnableReadBuffer(size_t windowSize) {
    // A window larger than the file would never fill; small files (a folder of them in a batch,
    // or a fuzzer's inputs) then cost no large, zeroed allocation each.
    const auto fileBytes = static_cast<size_t>(std::max<int64_t>(FSize, 1));
    FWindow.assign(std::min(windowSize, fileBytes), 0);
    FWindowLength = 0;
}

void TFileStream::DisableReadBuffer() noexcept {
    FWindow.clear();
    FWindow.shrink_to_fit();
    FWindowLength = 0;
}

bool FileExists(const std::string& fileName) noexcept {
    struct stat st {};
    return !fileName.empty() && ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& fileName) noexcept {
    struct stat st {};
    return !fileName.empty() && ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
