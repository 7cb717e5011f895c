#pragma once
// The preview of one data chunk: a video frame decoded from the key frame before it, as RGB at its
// full size, or an audio block's samples reduced to a small waveform. Decoders stay open between
// calls, so that stepping on to the next chunk decodes one frame more, not the whole run again.

#include "decode/Streams.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;
class TDecoder;

struct TPreviewPicture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgb; // RGB24, rows of 3 * Width bytes, top down
    int64_t Frame = 0;        // the chunk's number in its stream
    double Time = 0;          // seconds from the start of the stream
    char PictureType = '?';   // I, P, B, ...
    std::string Error;        // why there is no picture; empty when there is
};

struct TPreviewWaveform {
    int Channels = 0;
    int SampleRate = 0;
    int64_t Samples = 0; // per channel, in the block
    double Time = 0;
    // Per channel, per column: the lowest and highest sample (-1 to 1) of the samples the column covers.
    std::vector<std::vector<float>> Low, High;
    std::string Error;
};

// Asked now and then while a long run of frames decodes: true when the answer is no longer wanted.
using TSuperseded = std::function<bool()>;

class TFramePreview {
public: // life cycle
    // fileName is opened again for the payload reads; streams as CollectStreams gives them.
    TFramePreview(const std::string& fileName, std::vector<TDecodeStream> streams);
    ~TFramePreview();
    TFramePreview(const TFramePreview&) = delete;
    TFramePreview& operator=(const TFramePreview&) = delete;

public: // queries
    [[nodiscard]] const std::vector<TDecodeStream>& Streams() const { return FStreams; }
    // The stream and chunk number of the data chunk whose head is at offset; false when none is.
    [[nodiscard]] bool FindChunk(int64_t offset, int& stream, int64_t& chunk) const;
    // The picture of chunk `chunk` of video stream `stream`, at full size.
    [[nodiscard]] TPreviewPicture Picture(int stream, int64_t chunk, const TSuperseded& superseded = {});
    // The samples of audio chunk `chunk`, reduced to columns.
    [[nodiscard]] TPreviewWaveform Waveform(int stream, int64_t chunk, int columns);
    // The chunk number of the key frame decoding of `chunk` starts at.
    [[nodiscard]] int64_t KeyFrameBefore(int stream, int64_t chunk);

private:
    struct TVideoState;
    TVideoState& State(int stream);
    bool Feed(int stream, int64_t chunk, const TSuperseded& superseded);

    int FFd = -1;
    std::vector<TDecodeStream> FStreams;
    std::map<int, std::unique_ptr<TVideoState>> FStates;
};

// frame as RGB24 at its own size into picture; false when it cannot be converted.
[[nodiscard]] bool FrameToRgb(const AVFrame& frame, TPreviewPicture& picture);
