#include "hex/ByteModel.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <sys/mman.h>

namespace {

// The buffer the whole range is read into. Large ones are asked for in huge pages: faulting in
// 100 MiB page by page costs more than reading it from the page cache.
std::unique_ptr<uint8_t[], TByteBufferFree> AllocateBytes(int64_t size) {
    constexpr size_t hugePage = size_t{2} << 20;
    const size_t bytes = std::max<size_t>(static_cast<size_t>(size), 1);
    void* block = nullptr;
    if (bytes >= hugePage) {
        block = std::aligned_alloc(hugePage, (bytes + hugePage - 1) / hugePage * hugePage);
        if (block != nullptr) ::madvise(block, bytes, MADV_HUGEPAGE);
    } else {
        block = std::malloc(bytes);
    }
    if (block == nullptr) throw std::bad_alloc();
    return std::unique_ptr<uint8_t[], TByteBufferFree>(static_cast<uint8_t*>(block));
}

} // namespace

void TByteBufferFree::operator()(uint8_t* bytes) const noexcept { std::free(bytes); }

void TChunkBytes::SetRange(int64_t offset, int64_t size) {
    // Rows are counted in int by the grid, which adds its header row.
    if (size < 0 || (size + Columns - 1) / Columns > INT_MAX - 1)
        throw std::length_error("range too large for the grid");
    Clear();
    FOffset = offset;
    FSize = size;
    FRows = static_cast<int>((size + Columns - 1) / Columns);
}

int64_t TChunkBytes::Read(TFileStream& stream) {
    FBytes.reset();
    FBytesRead = 0;
    FBytes = AllocateBytes(FSize);
    if (!stream.Seek(FOffset)) throw std::runtime_error("file not positioned");
    FBytesRead = stream.Read(FBytes.get(), FSize);
    return FBytesRead;
}

void TChunkBytes::Clear() noexcept {
    FOffset = 0;
    FSize = 0;
    FRows = 0;
    FBytesRead = 0;
    FBytes.reset();
    FChanges.clear();
    FPending.clear();
}

int64_t TChunkBytes::ByteIndex(int col, int row) {
    if (col < 1 || col > Columns || row < 1) return -1;
    return int64_t{Columns} * (row - 1) + (col - 1);
}

bool TChunkBytes::HoldsByte(int col, int row) const {
    const int64_t index = ByteIndex(col, row);
    return index >= 0 && index < FBytesRead;
}

int TChunkBytes::RowBytesRead(int row) const {
    if (row < 1) return 0;
    return static_cast<int>(std::clamp<int64_t>(FBytesRead - ByteIndex(1, row), 0, Columns));
}

bool TChunkBytes::Original(int col, int row, uint8_t& value) const {
    if (!HoldsByte(col, row)) return false;
    value = OriginalAt(ByteIndex(col, row));
    return true;
}

const uint8_t* TChunkBytes::Pending(int64_t index) const {
    const auto it = FPending.find(index);
    return it == FPending.end() ? nullptr : &it->second;
}

uint8_t TChunkBytes::Current(int64_t index) const {
    const uint8_t* pending = Pending(index);
    return pending != nullptr ? *pending : OriginalAt(index);
}

int TChunkBytes::ChangeIndex(int col, int row) const {
    // Most cells have no record: the hash answers those without walking the records.
    if (!HoldsByte(col, row) || Pending(ByteIndex(col, row)) == nullptr) return -1;
    for (size_t i = 0; i < FChanges.size(); ++i)
        if (FChanges[i].Col == col && FChanges[i].Row == row) return static_cast<int>(i);
    return -1;
}

bool TChunkBytes::SetChange(int col, int row, uint8_t value) {
    uint8_t original = 0;
    if (!Original(col, row, original)) return false;
    const int64_t index = ByteIndex(col, row);
    const int at = ChangeIndex(col, row);
    if (at >= 0) {
        if (value == original) {
            FChanges.erase(FChanges.begin() + at);
            FPending.erase(index);
        } else {
            FChanges[static_cast<size_t>(at)].Value = value;
            FPending[index] = value;
        }
    } else if (value != original) {
        FChanges.push_back({col, row, value});
        FPending[index] = value;
    }
    return true;
}

bool TChunkBytes::Save(TFileStream& stream, size_t& written) const noexcept {
    written = 0;
    if (!stream.IsOpen()) return false;
    for (const TChangedCell& change : FChanges) {
        // Should the file have shrunk meanwhile, the stream refuses a byte now past its end.
        if (!stream.Seek(FileOffset(ByteIndex(change.Col, change.Row))) || stream.Overwrite(&change.Value, 1) != 1)
            return false;
        ++written;
    }
    // Saved means on the disk, before the user is told it is done.
    return stream.Flush();
}
