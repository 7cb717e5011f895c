#pragma once
// Reading the input of a repair: positioned reads that fail loudly, and the caller's stop flag and
// progress while it is read.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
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

// What the repair reads as its input: a byte range of the file (a recording inside a disk image),
// after bytes made here (a header list taken from a reference file, when the input lost its own).
struct TInputView {
    int64_t Start = 0;   // where the range begins in the file
    int64_t Length = -1; // -1: to the end of the file
    std::string Prefix;  // read before the range, as if the file began with it
};

// Bytes of a file known without reading it, by file offset: what this process has just written
// there itself (the heads and indexes it made, the heads of the chunks it copied).
class TKnownBytes {
public:
    // Pieces come in ascending order of offset and do not overlap.
    void Add(int64_t offset, const void* bytes, size_t n);
    void Reserve(size_t pieces, size_t bytes);
    // Copies [offset, offset + n) when one piece holds all of it.
    bool Get(int64_t offset, void* out, size_t n) const;

private:
    std::vector<int64_t> FOffsets;
    std::vector<size_t> FStarts; // of each piece in FBytes
    std::string FBytes;
};

// Positioned reads of the input: small ones, the many chunk heads of a scan, from a window of the
// file read in one go; large ones with pread. Offsets are the input's: the prefix, then the range.
class TSource {
public:
    TSource(int fd, int64_t size) : FFd(fd), FSize(size), FFileEnd(size) {}
    // fileSize: the whole file's; the view's range must lie inside it.
    TSource(int fd, int64_t fileSize, TInputView view);
    [[nodiscard]] int Fd() const { return FFd; }
    [[nodiscard]] int64_t Size() const { return FSize; }
    // The input is the file itself, offset for offset.
    [[nodiscard]] bool IsWholeFile() const { return FPrefix.empty() && FStart == 0 && FFileEnd == FSize; }
    [[nodiscard]] const std::string& Prefix() const { return FPrefix; }
    // The file offset of an input offset past the prefix.
    [[nodiscard]] int64_t FileOffset(int64_t offset) const {
        return FStart + (offset - static_cast<int64_t>(FPrefix.size()));
    }
    // Exactly n bytes at offset; false when the file ends before them.
    bool Read(int64_t offset, void* buffer, size_t n);
    // Bytes of the input the caller holds, at offset: reads inside them are answered from them (a
    // search looking closer at heads in the block it has read). Returns the bytes lent before, to be
    // lent again once these are gone.
    struct TLent {
        const uint8_t* Data = nullptr;
        int64_t Start = 0, Length = 0;
    };
    TLent Lend(TLent bytes) {
        std::swap(bytes, FLent);
        return bytes;
    }
    // The chunk head at offset: id and declared size.
    bool Head(int64_t offset, uint32_t& id, uint32_t& size);
    // Reads that known holds whole are answered from it rather than from the file.
    void Know(std::shared_ptr<const TKnownBytes> known) { FKnown = std::move(known); }

private:
    bool ReadFile(int64_t at, uint8_t* out, size_t n);
    bool ReadThroughWindow(int64_t at, uint8_t* out, size_t n);

    int FFd;
    int64_t FSize;
    int64_t FStart = 0, FFileEnd; // the range of the file read after the prefix
    std::string FPrefix;
    std::vector<uint8_t> FWindow;
    int64_t FWindowStart = 0;
    std::shared_ptr<const TKnownBytes> FKnown;
    TLent FLent;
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
