#pragma once
// The chunk editor's bytes without its window: the range of a file read when the editor opens, the
// changes pending on it, where each grid cell's byte lies, and writing the changes back in place.
// The grid shows 16 bytes a row: the byte in column c (1 to 16) of row r (from 1) is the range's byte
// 16 * (r - 1) + (c - 1).

#include "platform/FileStream.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// Releases the byte buffer, which is taken from the C heap in large aligned blocks.
struct TByteBufferFree {
    void operator()(uint8_t* bytes) const noexcept;
};

// One pending change: the grid cell (column 1 to 16, row from 1) and its new byte.
struct TChangedCell {
    int32_t Col = 0;
    int32_t Row = 0;
    uint8_t Value = 0;
    bool operator==(const TChangedCell&) const = default;
};

class TChunkBytes {
public:
    static constexpr int Columns = 16;

public: // the range
    // Starts over on size bytes at the file offset: nothing read, nothing pending. Throws
    // std::length_error when size is negative or needs more rows than a grid can count.
    void SetRange(int64_t offset, int64_t size);
    // Reads the range from the stream into a fresh buffer; near the end of the file fewer bytes than
    // the range holds. Returns the count read. Throws std::bad_alloc, or std::runtime_error when the
    // stream cannot be positioned; the range then stands with no bytes read.
    int64_t Read(TFileStream& stream);
    // Frees the bytes and the changes; the range becomes empty.
    void Clear() noexcept;

    [[nodiscard]] int64_t Offset() const { return FOffset; }
    [[nodiscard]] int64_t Size() const { return FSize; }
    [[nodiscard]] int64_t BytesRead() const { return FBytesRead; }
    [[nodiscard]] bool HasBuffer() const { return FBytes != nullptr; }
    // Grid rows of the range, the last one possibly short.
    [[nodiscard]] int Rows() const { return FRows; }

public: // cells, byte indexes and file offsets
    // The byte index of a cell, whether or not it was read; -1 for a column outside 1 to 16 or a row
    // below 1.
    [[nodiscard]] static int64_t ByteIndex(int col, int row);
    [[nodiscard]] static int CellCol(int64_t index) { return static_cast<int>(index % Columns) + 1; }
    [[nodiscard]] static int CellRow(int64_t index) { return static_cast<int>(index / Columns) + 1; }
    // The file offset of a byte index, and of the first byte of a row.
    [[nodiscard]] int64_t FileOffset(int64_t index) const { return FOffset + index; }
    [[nodiscard]] int64_t RowOffset(int row) const { return FileOffset(ByteIndex(1, row)); }
    // True when the cell holds a byte that was read.
    [[nodiscard]] bool HoldsByte(int col, int row) const;
    // The bytes of a row that were read, 0 to 16.
    [[nodiscard]] int RowBytesRead(int row) const;

public: // values
    // The byte as read; the index must be below BytesRead().
    [[nodiscard]] uint8_t OriginalAt(int64_t index) const { return FBytes.get()[index]; }
    // False when the cell holds no byte read.
    [[nodiscard]] bool Original(int col, int row, uint8_t& value) const;
    // The pending value of a byte; nullptr when it has none.
    [[nodiscard]] const uint8_t* Pending(int64_t index) const;
    // The pending value of a byte if it has one, else the byte as read.
    [[nodiscard]] uint8_t Current(int64_t index) const;

public: // changes
    // In the order in which the bytes first came to differ; saving writes them in this order.
    [[nodiscard]] const std::vector<TChangedCell>& Changes() const { return FChanges; }
    // The position of the cell's record in Changes(); -1 when it has none.
    [[nodiscard]] int ChangeIndex(int col, int row) const;
    // Makes value the cell's byte: a byte given its original value back loses its record, and a value
    // equal to the original on a byte without one changes nothing. False when the cell holds no byte.
    bool SetChange(int col, int row, uint8_t value);

    // Writes the pending bytes in the order of Changes(), one byte each at its own offset, then
    // flushes. Only bytes inside the file as it is now are written: the file never grows. Stops at
    // the first byte that cannot be written; written tells how many were. False unless all were
    // written and flushed.
    [[nodiscard]] bool Save(TFileStream& stream, size_t& written) const noexcept;

private:
    int64_t FOffset = 0;
    int64_t FSize = 0;
    int FRows = 0;
    int64_t FBytesRead = 0;
    std::unique_ptr<uint8_t[], TByteBufferFree> FBytes;
    std::vector<TChangedCell> FChanges;
    // The pending values by byte index, beside FChanges, so that painting a cell does not walk it.
    std::unordered_map<int64_t, uint8_t> FPending;
};
