/*
 * Compares files by the device and inode that stat or fstat reports, so different paths or links
 * to one file match.
 */
#include "platform/SameFile.h"

TFileId FileIdOf(const struct stat& st) noexcept { return TFileId{st.st_dev, st.st_ino}; }

std::optional<TFileId> FileIdOf(const std::string& name) noexcept {
    struct stat st {};
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return std::nullopt;
    return FileIdOf(st);
}

std::optional<TFileId> FileIdOfOpen(int fd) noexcept {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    return FileIdOf(st);
}

bool SameFile(const std::string& a, const std::string& b) noexcept {
    const std::optional<TFileId> first = FileIdOf(a);
    // A missing first file gives false even when the second is also missing, because two empty
    // optionals would compare equal.
    return first && first == FileIdOf(b);
}

bool SameFile(int openFd, const std::string& name) noexcept {
    const std::optional<TFileId> first = FileIdOfOpen(openFd);
    return first && first == FileIdOf(name);
}
