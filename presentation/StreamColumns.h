#pragma once
// A stream's frames summed up for any run of them in a few steps, so that a chart of millions of
// frames finds what each pixel column shows (largest, smallest, largest key frame) at every zoom:
// levels of pairs, each node standing for 2^level frames.

#include "presentation/StreamTable.h"

#include <cstdint>
#include <vector>

// What a run of frames shows.
struct TFrameRun {
    int64_t MaxFrame = -1; // the largest frame (the first of equals); -1 for no frame
    int64_t MaxSize = 0;
    int64_t MinSize = 0;
    int64_t KeyMaxFrame = -1; // the largest key frame; -1 for none
    int64_t KeyMaxSize = 0;
};

class TStreamColumns {
public:
    explicit TStreamColumns(const TStreamTable& stream);

    // Frames first to last (last not included), clipped to the stream.
    [[nodiscard]] TFrameRun Run(int64_t first, int64_t last) const;
    [[nodiscard]] int64_t Frames() const { return static_cast<int64_t>(FSizes.size()); }

private:
    struct TNode {
        uint32_t MaxFrame;
        uint32_t KeyMaxFrame; // NoFrame for none
        uint32_t MinSize;
    };
    static constexpr uint32_t NoFrame = UINT32_MAX;
    void Take(TFrameRun& run, const TNode& node) const;

    std::vector<int64_t> FSizes;
    std::vector<std::vector<TNode>> FLevels;
};
