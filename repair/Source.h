#pragma once
// Reading the input of a repair: positioned reads that fail loudly, and the caller's stop flag and
// progress while it is read.

#include "platform/MappedWindow.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace repair {

// A read of the input that failed (not one that found the file shorter than it claims).
class EInputRead : public std::runtime_error {
public:
    explicit EInputRead(int error);
    EInputRead(int error, const std::string& reason);
    [[nodiscard]] int Error() const { return FError; }

private:
    int FError;
};

// The caller's stop flag was raised.
struct EStopped {};

// Positioned reads of the input: small ones, the many chunk heads of a scan, from a mapped window
// of the file; large ones with pread.
class TSource {
public:
    TSource(int fd, int64_t size) : FFd(fd), FSize(size), FMapped(fd, size) {}
    [[nodiscard]] int Fd() const { return FFd; }
    [[nodiscard]] int64_t Size() const { return FSize; }
    // Exactly n bytes at offset; false when the file ends before them.
    bool Read(int64_t offset, void* buffer, size_t n);
    // The chunk head at offset: id and declared size.
    bool Head(int64_t offset, uint32_t& id, uint32_t& size);

private:
    bool ReadThroughWindow(int64_t offset, uint8_t* out, size_t n);

    int FFd;
    int64_t FSize;
    TMappedWindow FMapped;
    // Where the file cannot be mapped: a window read with pread.
    std::vector<uint8_t> FWindow;
    int64_t FWindowStart = 0;
};

// The caller's hold on a repair: a flag to stop it, and where its progress goes (done of total
// bytes, total being twice the input's size: reading it, then writing the output).
struct TControl {
    const std::atomic<bool>* Stop = nullptr;
    std::function<void(int64_t done, int64_t total)> Progress;
    // Gives up when the stop flag is raised, else tells the progress of the reading pass (the first
    // half of the whole).
    void Check(int64_t done, int64_t inputSize) const;
    [[nodiscard]] bool Stopped() const { return Stop != nullptr && Stop->load(std::memory_order_relaxed); }
};

} // namespace repair
