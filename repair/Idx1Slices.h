#pragma once
// The entries of an old idx1 in the input, read a slice at a time: the index may be far longer than
// the data it lists, and nothing the size of it is allocated.

#include "model/AVIRecords.h"
#include "repair/Source.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace repair {

class TIdx1Slices {
public:
    // count entries from 'at' in the input.
    TIdx1Slices(TSource& source, int64_t at, int64_t count) : FSource(source), FAt(at), FCount(count) {}
    [[nodiscard]] int64_t Count() const { return FCount; }
    // Entry i; false when its slice cannot be read.
    bool At(int64_t i, TAVIidx1Entry& e) {
        if (FFirst < 0 || i < FFirst || i - FFirst >= Slice) {
            FFirst = i / Slice * Slice;
            const int64_t n = std::min(FCount - FFirst, Slice) * TAVIidx1Entry::ByteSize;
            FBytes.resize(static_cast<size_t>(n));
            if (!FSource.Read(FAt + FFirst * TAVIidx1Entry::ByteSize, FBytes.data(), FBytes.size())) {
                FFirst = -1;
                return false;
            }
        }
        e = DecodeIdx1Entry(FBytes.data() + (i - FFirst) * TAVIidx1Entry::ByteSize);
        return true;
    }

private:
    static constexpr int64_t Slice = 65536;
    TSource& FSource;
    int64_t FAt, FCount, FFirst = -1;
    std::vector<uint8_t> FBytes;
};

} // namespace repair
