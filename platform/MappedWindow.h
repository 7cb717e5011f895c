#pragma once
// Small reads scattered over a large file, taken from a memory mapping instead of one system call
// each: a scan that looks at a chunk head every few kilobytes spends most of its time in pread.
//
// A mapping has one danger a read has not: when another program cuts the file short while it is
// mapped, touching a page past the new end raises SIGBUS, which would end the process. Reads made
// here catch that signal (for the reading thread only) and report the file as shrunk instead.
// Every other SIGBUS goes on to whatever handled it before.
//
// Only a window of the file is mapped at a time, so the resident size stays small however large
// the file is.

#include <cstddef>
#include <cstdint>

class TMappedWindow {
public:
    enum class TRead {
        Done,     // the bytes are in the buffer
        Shrunk,   // the file became shorter than the bytes asked for while it was mapped
        Unmapped, // the file cannot be mapped here (a pipe, say): read it another way
    };

    // fd must stay open while this object lives; size is the file's size when it was opened.
    TMappedWindow(int fd, int64_t size) noexcept : FFd(fd), FSize(size) {}
    ~TMappedWindow();
    TMappedWindow(const TMappedWindow&) = delete;
    TMappedWindow& operator=(const TMappedWindow&) = delete;

    // The largest read this takes; longer ones are better made with pread.
    static constexpr size_t MaxRead = size_t{1} << 20;

    // Copies n bytes at offset (0 <= offset, offset + n <= size, n <= MaxRead) into buffer.
    TRead Read(int64_t offset, void* buffer, size_t n) noexcept;

private:
    bool MapAround(int64_t offset, size_t n) noexcept;

    int FFd;
    int64_t FSize;
    const unsigned char* FBase = nullptr;
    int64_t FStart = 0;   // file offset of FBase
    size_t FLength = 0;   // bytes mapped
    bool FFailed = false; // mapping failed once; it will again
};

// Runs fn(context), reading pages another mapping of the caller's made, with the bus error a page
// past the end of a file cut short raises reported as false instead of ending the process. fn is
// left where the fault hit it, so it must hold nothing that needs cleaning up (no allocation, no
// lock) while it reads mapped pages.
bool RunGuarded(void (*fn)(void*), void* context) noexcept;
