// The payloads of partner data chunks compared byte for byte, both files read once in the order of
// the rows through a block each, so that memory stays the same whatever the size of the files.

#include "compare/Compare.h"
#include "model/ChunkKinds.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t BlockSize = size_t{4} << 20;
// Compared at a time: well inside a block, so that a chunk across a block's end costs one read more.
constexpr int64_t PieceSize = int64_t{1} << 20;

// Reads a file through one block: bytes asked for inside the block come from it, others fill it
// afresh from where they start.
class TBlockReader {
public:
    ~TBlockReader() {
        if (FFd >= 0) ::close(FFd);
    }
    bool Open(const std::string& name, std::string& error) {
        FFd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (FFd < 0 || ::fstat(FFd, &st) != 0) {
            error = name + ": " + std::strerror(errno);
            return false;
        }
        FSize = st.st_size;
        ::posix_fadvise(FFd, 0, 0, POSIX_FADV_SEQUENTIAL);
        FBlock.resize(BlockSize);
        return true;
    }
    [[nodiscard]] int64_t Size() const { return FSize; }
    // n bytes at offset (n at most a block, inside the file); nullptr when they cannot be read.
    const uint8_t* Bytes(int64_t offset, size_t n) {
        if (FStart >= 0 && offset >= FStart && offset - FStart <= static_cast<int64_t>(FLength) &&
            n <= FLength - static_cast<size_t>(offset - FStart))
            return FBlock.data() + (offset - FStart);
        const size_t want = static_cast<size_t>(std::min<int64_t>(BlockSize, FSize - offset));
        size_t got = 0;
        while (got < want) {
            const ssize_t k = ::pread(FFd, FBlock.data() + got, want - got, offset + static_cast<int64_t>(got));
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) break;
            got += static_cast<size_t>(k);
        }
        FStart = offset;
        FLength = got;
        return got >= n ? FBlock.data() : nullptr;
    }

private:
    int FFd = -1;
    int64_t FSize = 0;
    std::vector<uint8_t> FBlock;
    int64_t FStart = -1;
    size_t FLength = 0;
};

bool IsDataChunk(const TAVICommonChunk& c) { return !c.IsList() && DataKindOf(c.ChunkId) != TDataKind::None; }

// The payload's offset and the bytes of it the file holds.
std::pair<int64_t, int64_t> PayloadExtent(const TAVICommonChunk& c, int64_t fileSize) {
    const int64_t at = c.ChunkOffset + 8;
    if (at >= fileSize) return {at, 0};
    return {at, std::clamp<int64_t>(c.ChunkSize, 0, fileSize - at)};
}

// The first byte at which the payloads differ; -1 when they are the same, -2 (why in error) when a
// file cannot be read.
int64_t FirstDifference(TBlockReader& ra, const TAVICommonChunk& a, TBlockReader& rb, const TAVICommonChunk& b,
                        std::string& error) {
    const auto [atA, sizeA] = PayloadExtent(a, ra.Size());
    const auto [atB, sizeB] = PayloadExtent(b, rb.Size());
    const int64_t common = std::min(sizeA, sizeB);
    for (int64_t done = 0; done < common; done += PieceSize) {
        const size_t n = static_cast<size_t>(std::min(PieceSize, common - done));
        const uint8_t* pa = ra.Bytes(atA + done, n);
        const uint8_t* pb = rb.Bytes(atB + done, n);
        if (pa == nullptr || pb == nullptr) {
            error = "cannot read the payload at " + std::to_string(pa == nullptr ? atA + done : atB + done);
            return -2;
        }
        if (std::memcmp(pa, pb, n) == 0) continue;
        size_t k = 0;
        while (pa[k] == pb[k]) ++k;
        return done + static_cast<int64_t>(k);
    }
    return sizeA != sizeB ? common : -1;
}

} // namespace

bool ComparePayloads(TDiffResult& result, const std::string& fileA, const std::string& fileB, std::string& error) {
    TBlockReader ra, rb;
    if (!ra.Open(fileA, error) || !rb.Open(fileB, error)) return false;
    result.Payloads.clear();
    for (size_t i = 0; i < result.Rows.size(); ++i) {
        TDiffRow& row = result.Rows[i];
        if (row.A == nullptr || row.B == nullptr || !IsDataChunk(*row.A) || !IsDataChunk(*row.B)) continue;
        const int64_t first = FirstDifference(ra, *row.A, rb, *row.B, error);
        if (first == -2) return false;
        if (first < 0) continue;
        result.Payloads.push_back({static_cast<int32_t>(i), first});
        row.What |= DiffPayload;
        row.Kind = TDiffKind::Changed;
    }
    result.PayloadsCompared = true;
    result.Count();
    return true;
}
