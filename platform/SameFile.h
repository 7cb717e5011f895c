#pragma once
// Whether two names, or an open file and a name, lead to the same file, whatever path or link each takes.

#include <compare>
#include <optional>
#include <string>
#include <sys/stat.h>

// What a file is, apart from its names: the device it lives on and its inode there.
struct TFileId {
    dev_t Device = 0;
    ino_t Inode = 0;
    friend auto operator<=>(const TFileId&, const TFileId&) = default;
};

[[nodiscard]] TFileId FileIdOf(const struct stat& st) noexcept;
// The file the name leads to (links followed); none when nothing is there.
[[nodiscard]] std::optional<TFileId> FileIdOf(const std::string& name) noexcept;
// The file behind an open descriptor; none when it cannot be asked.
[[nodiscard]] std::optional<TFileId> FileIdOfOpen(int fd) noexcept;

// True when both lead to the same existing file; false when either does not exist.
[[nodiscard]] bool SameFile(const std::string& a, const std::string& b) noexcept;
[[nodiscard]] bool SameFile(int openFd, const std::string& name) noexcept;
