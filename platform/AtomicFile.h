#pragma once
// Replacing a file so that it is either the old file or the complete new one, never half of one.
//
// The new content goes into a temporary file beside the file it replaces, is flushed to the disk and
// then renamed over it. What the name stands for decides the rest:
// - a regular file is replaced and keeps its mode (a new file gets the mode any new file would get);
// - a symbolic link is followed to the file it names, through the whole chain; that file is replaced
//   and the links stay links. A link that names nothing makes the file it names;
// - a device, FIFO or socket cannot be renamed over without being destroyed, so it is written in
//   place, as a shell redirection would write it;
// - a folder is refused.
// On any failure the temporary file is removed and the old file is as it was.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// Why a file could not be written. what() reads "cannot <action> <path>: <reason>".
class EAtomicWrite : public std::runtime_error {
public:
    // reason from the system's text for error.
    EAtomicWrite(std::string_view action, const std::string& path, int error);
    EAtomicWrite(std::string_view action, const std::string& path, int error, const std::string& reason);

    // The name as the caller gave it.
    [[nodiscard]] const std::string& Path() const { return FPath; }
    // The errno value behind the failure (EISDIR for a folder, EEXIST when replacing was not allowed).
    [[nodiscard]] int Error() const { return FError; }

private:
    std::string FPath;
    int FError;
};

enum class TReplaceExisting { Yes, No };

// When the new content is flushed to the disk before it takes the name.
enum class TDurability {
    Always,
    // Only when it replaces a file that has content, which a crash right after the rename could
    // otherwise cost (the rule desktop libraries follow). A new name that a crash catches before the
    // system has written the content back may come back incomplete, but nothing that was there is
    // lost. For large outputs, where the flush takes longer than the writing itself.
    WhenReplacing,
};

// Writes the content. It gets a descriptor open for writing at offset 0, which it must not close.
// Whatever it throws leaves the target untouched and reaches the caller unchanged.
using TAtomicWriteBody = std::function<void(int fd)>;

// Puts what body writes at target as described above. With TReplaceExisting::No an existing file
// is left alone and EAtomicWrite with EEXIST is thrown, also when one appears while body writes.
// Throws EAtomicWrite for every failure of its own.
void WriteFileAtomically(const std::string& target, const TAtomicWriteBody& body,
                         TReplaceExisting replace = TReplaceExisting::Yes,
                         TDurability durability = TDurability::Always);
// The same with the whole content at hand.
void WriteFileAtomically(const std::string& target, std::string_view bytes,
                         TReplaceExisting replace = TReplaceExisting::Yes);

// Writes all of bytes to fd, going on after interrupted and short writes: at its current position,
// or at offset when that is not negative (the position is then left alone). 0, or the errno of the
// write that failed.
[[nodiscard]] int WriteAll(int fd, std::string_view bytes, int64_t offset = -1) noexcept;

// Copies count bytes of inFd from inOffset to outFd at its current position, which moves on by what
// was written, or at outOffset when that is not negative (the position is then left alone). The kernel copies where it
// can (copy_file_range: no payload passes through this process); where it cannot between these two files, the bytes go
// through a buffer instead.
struct TCopyResult {
    int Error = 0;        // 0, or the errno of the failure (EIO when the source ends early)
    bool Reading = false; // the failure was in reading the source, not in writing
};
[[nodiscard]] TCopyResult CopyRange(int inFd, int64_t inOffset, int outFd, int64_t count,
                                    int64_t outOffset = -1) noexcept;

// Whether an existing target could be given new content by us: a device or FIFO we may write to,
// or a file (links followed) that we may write and whose folder lets us rename over it. False for a
// folder and for a name that does not exist.
[[nodiscard]] bool MayReplaceFile(const std::string& target) noexcept;
