#include "presentation/StreamColumns.h"

#include <algorithm>

TStreamColumns::TStreamColumns(const TStreamTable& stream) {
    const size_t count = std::min<size_t>(stream.Frames.size(), NoFrame - 1);
    FSizes.resize(count);
    std::vector<TNode> level(count);
    for (size_t i = 0; i < count; ++i) {
        const TStreamFrame& f = stream.Frames[i];
        FSizes[i] = f.Size;
        const auto n = static_cast<uint32_t>(i);
        level[i] = {n, f.Key ? n : NoFrame, static_cast<uint32_t>(std::clamp<int64_t>(f.Size, 0, UINT32_MAX))};
    }
    FLevels.push_back(std::move(level));
    while (FLevels.back().size() > 1) {
        const std::vector<TNode>& below = FLevels.back();
        std::vector<TNode> up((below.size() + 1) / 2);
        for (size_t i = 0; i < up.size(); ++i) {
            TNode node = below[2 * i];
            if (2 * i + 1 < below.size()) {
                const TNode& b = below[2 * i + 1];
                if (FSizes[b.MaxFrame] > FSizes[node.MaxFrame]) node.MaxFrame = b.MaxFrame;
                if (b.KeyMaxFrame != NoFrame &&
                    (node.KeyMaxFrame == NoFrame || FSizes[b.KeyMaxFrame] > FSizes[node.KeyMaxFrame]))
                    node.KeyMaxFrame = b.KeyMaxFrame;
                node.MinSize = std::min(node.MinSize, b.MinSize);
            }
            up[i] = node;
        }
        FLevels.push_back(std::move(up));
    }
}

void TStreamColumns::Take(TFrameRun& run, const TNode& node) const {
    const int64_t size = FSizes[node.MaxFrame];
    if (run.MaxFrame < 0) {
        run.MaxFrame = node.MaxFrame;
        run.MaxSize = size;
        run.MinSize = node.MinSize;
    } else {
        if (size > run.MaxSize || (size == run.MaxSize && node.MaxFrame < run.MaxFrame)) {
            run.MaxFrame = node.MaxFrame;
            run.MaxSize = size;
        }
        run.MinSize = std::min<int64_t>(run.MinSize, node.MinSize);
    }
    if (node.KeyMaxFrame == NoFrame) return;
    const int64_t key = FSizes[node.KeyMaxFrame];
    if (run.KeyMaxFrame < 0 || key > run.KeyMaxSize) {
        run.KeyMaxFrame = node.KeyMaxFrame;
        run.KeyMaxSize = key;
    }
}

TFrameRun TStreamColumns::Run(int64_t first, int64_t last) const {
    TFrameRun run;
    auto a = static_cast<uint64_t>(std::clamp<int64_t>(first, 0, Frames()));
    auto b = static_cast<uint64_t>(std::clamp<int64_t>(last, 0, Frames()));
    // Bottom up: a node at an odd edge stands alone, the rest pair up one level higher.
    for (size_t level = 0; a < b && level < FLevels.size(); ++level) {
        if (a & 1) Take(run, FLevels[level][a++]);
        if (b & 1) Take(run, FLevels[level][--b]);
        a >>= 1;
        b >>= 1;
    }
    return run;
}
