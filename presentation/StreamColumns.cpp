/*
 * Gives each stream a copy of its frame sizes and key flags, plus a pyramid of summary nodes.
 * Level 0 sums up blocks of 2^BlockShift frames, and each level above pairs neighbours of the
 * level below. Run answers a frame range by reading the loose frames at its ends one by one and
 * then climbing the levels, taking at most two nodes a level, each folded into a TFrameRun by
 * Take. MakeRuns builds one TStreamColumns and the largest second's bytes for every stream of the
 * tables.
 */
#include "presentation/StreamColumns.h"

#include <algorithm>

namespace {

// Adds node b, which follows a, to a.
template <class TNode> void Join(TNode& a, const TNode& b, uint32_t none) {
    // Strictly greater keeps a's frame on a tie, and a lies before b, so the earliest of
    // equal-sized frames wins.
    if (b.MaxSize > a.MaxSize) {
        a.MaxFrame = b.MaxFrame;
        a.MaxSize = b.MaxSize;
    }
    // NoFrame marks a node with no key frame; a takes b's key frame only when it has none of its
    // own or b's is strictly larger.
    if (b.KeyMaxFrame != none && (a.KeyMaxFrame == none || b.KeyMaxSize > a.KeyMaxSize)) {
        a.KeyMaxFrame = b.KeyMaxFrame;
        a.KeyMaxSize = b.KeyMaxSize;
    }
    a.MinSize = std::min(a.MinSize, b.MinSize);
}

} // namespace

TStreamColumns::TStreamColumns(const TStreamTable& stream) {
    // Frame numbers are held in 32 bits with NoFrame reserved, so frames past NoFrame - 1 are left
    // out.
    const size_t count = std::min<size_t>(stream.Frames.size(), NoFrame - 1);
    FSizes.resize(count);
    FKeys.resize(count);
    for (size_t i = 0; i < count; ++i) {
        // Negative sizes become 0 and larger sizes stop at UINT32_MAX, to fit a node's 32-bit
        // fields.
        FSizes[i] = static_cast<uint32_t>(std::clamp<int64_t>(stream.Frames[i].Size, 0, UINT32_MAX));
        FKeys[i] = stream.Frames[i].Key;
    }
    constexpr size_t block = size_t{1} << BlockShift;
    // Rounds up: 20 frames in blocks of 8 give 3 nodes, the last covering frames 16 to 19.
    std::vector<TNode> level((count + block - 1) / block);
    for (size_t k = 0; k < level.size(); ++k) {
        TNode node = FrameNode(k * block);
        for (size_t i = k * block + 1; i < std::min(count, (k + 1) * block); ++i) Join(node, FrameNode(i), NoFrame);
        level[k] = node;
    }
    FLevels.push_back(std::move(level));
    // Each pass halves the level, rounding up, and an odd last node is copied up alone; with no
    // frames, level 0 is empty and stays the only level.
    while (FLevels.back().size() > 1) {
        const std::vector<TNode>& below = FLevels.back();
        std::vector<TNode> up((below.size() + 1) / 2);
        for (size_t i = 0; i < up.size(); ++i) {
            up[i] = below[2 * i];
            if (2 * i + 1 < below.size()) Join(up[i], below[2 * i + 1], NoFrame);
        }
        FLevels.push_back(std::move(up));
    }
}

TStreamColumns::TNode TStreamColumns::FrameNode(size_t frame) const {
    const auto n = static_cast<uint32_t>(frame);
    const uint32_t size = FSizes[frame];
    // A frame that is not a key frame carries NoFrame and key size 0, which Join and Take skip.
    return FKeys[frame] ? TNode{n, size, n, size, size} : TNode{n, size, NoFrame, 0, size};
}

void TStreamColumns::Take(TFrameRun& run, const TNode& node) {
    const int64_t size = node.MaxSize;
    // A negative MaxFrame marks a run with nothing taken yet, so the first node sets the minimum
    // outright instead of comparing against the default 0.
    if (run.MaxFrame < 0) {
        run.MaxFrame = node.MaxFrame;
        run.MaxSize = size;
        run.MinSize = node.MinSize;
    } else {
        // Ties go to the lower frame number because Run takes nodes from both ends, not in frame
        // order.
        if (size > run.MaxSize || (size == run.MaxSize && node.MaxFrame < run.MaxFrame)) {
            run.MaxFrame = node.MaxFrame;
            run.MaxSize = size;
        }
        run.MinSize = std::min<int64_t>(run.MinSize, node.MinSize);
    }
    if (node.KeyMaxFrame == NoFrame) return;
    const int64_t key = node.KeyMaxSize;
    // Runs are taken from both ends inwards: the first of equals wins, whatever the order.
    if (run.KeyMaxFrame < 0 || key > run.KeyMaxSize || (key == run.KeyMaxSize && node.KeyMaxFrame < run.KeyMaxFrame)) {
        run.KeyMaxFrame = node.KeyMaxFrame;
        run.KeyMaxSize = key;
    }
}

TFrameRun TStreamColumns::Run(int64_t first, int64_t last) const {
    TFrameRun run;
    // Both ends are clamped into 0 to Frames(); when last is not past first, the run stays empty
    // with MaxFrame -1.
    auto a = static_cast<uint64_t>(std::clamp<int64_t>(first, 0, Frames()));
    auto b = static_cast<uint64_t>(std::clamp<int64_t>(last, 0, Frames()));
    // The frames before the first whole block and after the last one, one by one.
    constexpr uint64_t mask = (uint64_t{1} << BlockShift) - 1;
    while (a < b && (a & mask) != 0) Take(run, FrameNode(a++));
    while (a < b && (b & mask) != 0) Take(run, FrameNode(--b));
    // Both ends are now multiples of the block, so shifting gives block indices: first 3 and last
    // 21 with blocks of 8 take frames 3 to 7 and 16 to 20 singly, leaving blocks 1 to 2 at level
    // 0.
    a >>= BlockShift;
    b >>= BlockShift;
    // Bottom up: a node at an odd edge stands alone, the rest pair up one level higher.
    for (size_t level = 0; a < b && level < FLevels.size(); ++level) {
        // Ranges are half-open: an odd a is a right child whose parent also covers frames before
        // the range, and an odd b means node b - 1 is a left child whose parent reaches past it;
        // both are taken here. For blocks 1 to 2, node 1 is taken, then a and b meet at 1 and the
        // loop stops.
        if (a & 1) Take(run, FLevels[level][a++]);
        if (b & 1) Take(run, FLevels[level][--b]);
        a >>= 1;
        b >>= 1;
    }
    return run;
}

TStreamsRuns MakeRuns(const TStreamsData& data) {
    TStreamsRuns runs;
    runs.Columns.reserve(data.Streams.size());
    for (const TStreamTable& s : data.Streams) {
        runs.Columns.emplace_back(s);
        int64_t peak = 0;
        // The peak stays 0 for a stream with no seconds.
        for (const TStreamSecond& sec : s.Seconds) peak = std::max(peak, sec.Bytes);
        runs.PeakSecond.push_back(peak);
    }
    return runs;
}
