#pragma once
// Where frame N of a stream lies: by the OpenDML standard indexes, else by idx1, else by the order
// of the stream's data chunks in the file.

#include "model/AVICommonChunk.h"

#include <cstdint>
#include <string>

enum class TFrameSource : uint8_t { StdIndex, Idx1, ChunkOrder };

struct TFrameLocation {
    TFrameSource Source = TFrameSource::ChunkOrder;
    int64_t Frames = 0;       // the stream's frames (or audio chunks) by that source
    int64_t ChunkOffset = -1; // of frame's chunk head; -1 when frame is not below Frames
};

// Frames and samples (##dc, ##db, ##wb) of stream, counted from 0.
[[nodiscard]] TFrameLocation LocateFrame(const TAVICommonChunk& root, int stream, int64_t frame);
// "the standard indexes", "idx1", "the order of the chunks".
[[nodiscard]] std::string FrameSourceName(TFrameSource source);
