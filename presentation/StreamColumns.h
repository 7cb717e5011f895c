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
    // What a block of frames (and a pair of blocks, and so on up) shows. Sizes sit beside the frame
    // numbers, so that a run reads only the nodes it takes, side by side for neighbouring columns (a
    // chunk's size is a 32-bit field of the file).
    struct TNode {
        uint32_t MaxFrame;
        uint32_t MaxSize;
        uint32_t KeyMaxFrame; // NoFrame for none
        uint32_t KeyMaxSize;
        uint32_t MinSize;
    };
    static constexpr uint32_t NoFrame = UINT32_MAX;
    // The lowest level's nodes stand for this many frames each; the frames at a run's ends are read
    // one by one, which keeps the levels a few bytes a frame for files of millions of chunks.
    static constexpr int BlockShift = 3;
    static void Take(TFrameRun& run, const TNode& node);
    [[nodiscard]] TNode FrameNode(size_t frame) const;

    std::vector<uint32_t> FSizes;
    std::vector<bool> FKeys;
    std::vector<std::vector<TNode>> FLevels;
};

// What the chart draws from besides the tables: each stream's runs and the bytes of its fullest
// second. Made once for a file (on the worker, right after the load), so that opening the view only draws.
struct TStreamsRuns {
    std::vector<TStreamColumns> Columns; // one per stream of the tables
    std::vector<int64_t> PeakSecond;
};

[[nodiscard]] TStreamsRuns MakeRuns(const TStreamsData& data);
