#pragma once
// Every stream of a loaded file as a table: each frame's place, size, time and key flag, the bytes
// of each second, the groups of pictures and a summary. Drawn by the streams view and written by
// `ravelin-cli streams`. Made from what the load holds (the chunk tree and the index records); the
// file itself is read only for the first bytes of a frame that no index flags, where the codec's
// key-frame rule needs them.

#include "model/AVIReader.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct TStreamFrame {
    int64_t Offset = 0; // of the chunk's 8-byte head
    int64_t Size = 0;   // of its payload
    int64_t Units = 0;  // the stream's time units before it: frames, blocks or bytes, as its header counts
    bool Key = false;
};

// Where a frame's key flag came from: the index, or the codec (an intra-only codec or audio: every
// chunk with bytes; others: the chunk's first bytes), or neither.
enum class TKeySource : uint8_t { Index, Data, Unknown };

struct TStreamSecond {
    int64_t Second = 0;
    int64_t FirstFrame = 0; // the first frame that starts in it (the next one for a second with none)
    int64_t Frames = 0;
    int64_t Bytes = 0;
    int64_t KeyFrames = 0;
};

// A group of pictures: a key frame and the frames up to the next one (the frames before a stream's
// first key frame make a group of their own that starts with none).
struct TStreamGop {
    int64_t FirstFrame = 0;
    int64_t Frames = 0;
    int64_t Bytes = 0;
    bool StartsWithKey = false;
};

struct TStreamSummary {
    int64_t Frames = 0, KeyFrames = 0, Bytes = 0;
    // Chunks of no bytes: a video frame that repeats the one before (they hold time, not a picture).
    int64_t EmptyFrames = 0;
    int64_t KeysFromIndex = 0, KeysFromData = 0, KeysUnknown = 0;
    // Over the groups a following key frame closes (the last, open one counts only when it is alone);
    // 0 without a group.
    int64_t GopCount = 0, GopMin = 0, GopMax = 0;
    double GopMean = 0;
    double Duration = 0;                        // seconds
    double MeanBitrate = 0, PeakBitrate = 0;    // bits per second; the peak over the seconds
    int64_t LargestFrame = -1, LargestSize = 0; // -1 without a frame
    // An audio stream against the first video stream: the largest distance in the file between an
    // audio chunk and the video frame of its time, and how far in time (positive: ahead) the audio
    // chunk lies from the video frame before it in the file. Against is -1 without one.
    int Against = -1;
    int64_t InterleaveBytes = 0, InterleaveFrame = -1;
    double InterleaveSeconds = 0;
};

struct TStreamTable {
    int Number = 0;
    uint32_t Type = 0, Handler = 0;
    uint32_t Compression = 0; // a video format's compression, an audio format's tag
    double UnitSeconds = 0;   // seconds per time unit (0: the header gives no time)
    double StartSeconds = 0;
    int64_t EndUnits = 0; // the time units after the last frame
    std::vector<TStreamFrame> Frames;
    std::vector<TStreamSecond> Seconds;
    std::vector<TStreamGop> Gops; // video streams only
    TStreamSummary Summary;

    [[nodiscard]] double TimeOf(int64_t frame) const {
        return StartSeconds + static_cast<double>(Frames[static_cast<size_t>(frame)].Units) * UnitSeconds;
    }
    [[nodiscard]] double EndTime() const { return StartSeconds + static_cast<double>(EndUnits) * UnitSeconds; }
    // The frame whose chunk (head and payload) holds offset; -1 when none does.
    [[nodiscard]] int64_t FrameHolding(int64_t offset) const;
    // The first frame that starts at or after time t.
    [[nodiscard]] int64_t FirstFrameFrom(double t) const;
};

struct TStreamsData {
    std::vector<TStreamTable> Streams; // in header order
    int64_t Unassigned = 0;            // data chunks that name no stream of the header
    bool Stopped = false;              // the stop flag was set: the tables are incomplete
};

// The tables of the loaded reader's first recording (its RIFF AVI and the AVIX parts after it). Reads
// the first bytes of frames no index flags through reader.Stream; stop (when given) cuts that short.
[[nodiscard]] TStreamsData BuildStreams(const TAVIReader& reader, const std::atomic<bool>* stop = nullptr);
