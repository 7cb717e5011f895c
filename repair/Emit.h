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

private:
    int64_t FSize = 0;
};

// Lays out the output of a mended plan; the data chunks get their output offsets.
[[nodiscard]] TOutput LayOut(TSource& source, TPlan& plan);

} // namespace repair
