#pragma once
// A file stream with 64-bit size and position over POSIX descriptors. Other handles on the same
// file may read and write it at the same time; no exception crosses this interface.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class TFileMode { Read, ReadWrite };

class TFileStream {
public: // life cycle
    TFileStream() = default;
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Opens an existing regular file (or block device); false when it cannot be opened.
    [[nodiscard]] bool Open(const std::string& fileName, TFileMode mode) noexcept;
    void Close() noexcept;
    [[nodiscard]] bool IsOpen() const { return FHandle >= 0; }

public: // data access
    // Size as found at open, grown by writes through this handle and read again by RefreshSize and
    // Overwrite.
    [[nodiscard]] int64_t Size() const { return FSize; }
    // Re-reads the size from the file system.
    void RefreshSize() noexcept;
    [[nodiscard]] int64_t Position() const { return FPosition; }
    // Any position at or above 0 is accepted, also past the end; reads there give 0 bytes.
    bool Seek(int64_t position) noexcept;

    // Reads up to count bytes at the position and advances by what was read; returns that count
    // (0 at the end of the file or on an error).
    int64_t Read(void* buffer, int64_t count) noexcept;
    // Writes count bytes at the position; returns the count written. Writing at or past the end
    // makes the file longer.
    int64_t Write(const void* buffer, int64_t count) noexcept;
    // Writes count bytes at the position only when all of them lie inside the file as it is now
    // (position + count at most the size read afresh from the file system), so it never makes the
    // file longer; returns the count written, 0 when refused. Another process that cuts the file
    // between the check and the write can still see it grow back: only a lock would close that.
    int64_t Overwrite(const void* buffer, int64_t count) noexcept;
    // Reads up to count bytes at 'at' without touching the position or the read window; returns the
    // count read. Safe from several threads at once.
    int64_t ReadAt(int64_t at, void* buffer, int64_t count) const noexcept;
    // A read-only handle of its own on the same file, made once and shared by every caller after, for
    // readers that outlive this stream (nullptr when no handle is left to make one).
    [[nodiscard]] std::shared_ptr<const TFileStream> SharedReader() noexcept;
    // Pushes written bytes to the storage device.
    [[nodiscard]] bool Flush() noexcept;

public: // read buffering
    // Reads through a window of the given size (no larger than the file) from now on. For a parser
    // that steps through many small headers; an unbuffered stream sees other handles' writes at
    // once, a buffered one does not, so buffering is switched off again when the scan is over.
    void EnableReadBuffer(size_t windowSize);
    void DisableReadBuffer() noexcept;

private:
    int64_t ReadDirect(void* buffer, int64_t count, int64_t at) const noexcept;
    int64_t WriteDirect(const void* buffer, int64_t count) noexcept;

    int FHandle = -1;
    int64_t FSize = 0;
    int64_t FPosition = 0;
    std::vector<uint8_t> FWindow; // empty: unbuffered
    int64_t FWindowStart = 0;
    int64_t FWindowLength = 0; // valid bytes in the window
    int64_t FWindowUsed = 0;   // how far reads have reached into the window
    std::shared_ptr<const TFileStream> FSharedReader;
};

// True when the name exists and is not a folder.
[[nodiscard]] bool FileExists(const std::string& fileName) noexcept;
// True for a regular file (a link followed): what a library may be loaded from without blocking.
[[nodiscard]] bool IsRegularFile(const std::string& fileName) noexcept;
