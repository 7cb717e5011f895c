#pragma once
// The output laid out from the plan: ranges of the input copied as they are and bytes made here
// (heads, patched headers, rebuilt indexes), in order. The changes the layout finds (sizes, indexes,
// chunks added) go into the plan's change list.

#include "repair/Plan.h"
#include "repair/Source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace repair {

// Bytes made here (Source -1), or a range of the input copied as it is.
struct TPiece {
    int64_t Source = -1;
    int64_t Length = 0;
    std::string Bytes;
};

class TOutput {
public:
    [[nodiscard]] int64_t Size() const { return FSize; }
    // Appends bytes; returns the piece's index, for bytes filled in later.
    size_t Put(std::string bytes);
    void Copy(int64_t source, int64_t length);
    std::vector<TPiece> Pieces;
    // The heads of the chunks copied as they are, in output order: what they hold is known from the
    // scan, which read them.
    struct TCopiedHead {
        int64_t At = 0; // in the output
        uint32_t Id = 0, Size = 0;
    };
    std::vector<TCopiedHead> CopiedHeads;

private:
    int64_t FSize = 0;
};

// What the output holds where it is known without reading it back: the bytes made here and the
// heads of the chunks copied.
[[nodiscard]] TKnownBytes KnownBytesOf(const TOutput& out);

// Lays out the output of a mended plan; the data chunks get their output offsets.
[[nodiscard]] TOutput LayOut(TSource& source, TPlan& plan);

} // namespace repair
