#pragma once
// The preview of one data chunk: a video frame decoded from the key frame before it, as RGB at its
// full size or scaled to fit a pane, or an audio block's samples reduced to a small waveform.
// Decoders stay open between calls, so that stepping on to the next chunk decodes one frame more, not
// the whole run again, and the pictures around the last one asked for are kept, converted, within a
// bound of memory. A stream has a few decoders: besides the one that follows the frames asked for,
// others can be left standing further into a GOP, so that a jump there starts from them.

#include "decode/Streams.h"
#include "model/KeyFrameRules.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TDecoder;

struct TPreviewPicture {
    int Width = 0, Height = 0;           // of Rgb: the frame scaled to fit
    int FrameWidth = 0, FrameHeight = 0; // of the frame as decoded
    std::vector<uint8_t> Rgb;            // RGB24, rows of 3 * Width bytes, top down
    int64_t Frame = 0;                   // the chunk's number in its stream
    double Time = 0;                     // seconds from the start of the stream
    char PictureType = '?';              // I, P, B, ...
    std::string Error;                   // why there is no picture; empty when there is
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

// The box a picture is scaled down to fit, keeping its shape; 0 x 0: the picture's own size.
struct TPreviewFit {
    int Width = 0, Height = 0;
    bool operator==(const TPreviewFit&) const = default;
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
    // The picture of chunk `chunk` of video stream `stream`, at full size or fitted to fit.
    [[nodiscard]] TPreviewPicture Picture(int stream, int64_t chunk, const TSuperseded& superseded = {},
                                          TPreviewFit fit = {});
    // Decodes and keeps the pictures of chunks first to last (within the stream) at fit, as Picture
    // gives them, so that asking for one of them then costs no decoding; false when superseded.
    bool Prepare(int stream, int64_t first, int64_t last, TPreviewFit fit, const TSuperseded& superseded);
    // The pictures of chunks first to last are the last to go when room is wanted (before the rest,
    // those farthest from the frame last asked for go first).
    void Hold(int stream, int64_t first, int64_t last);
    // True when the picture of chunk is kept at fit.
    [[nodiscard]] bool IsKept(int stream, int64_t chunk, TPreviewFit fit);
    // How many pictures of w x h pixels the kept pictures of a stream hold at most.
    [[nodiscard]] static int64_t KeptPictures(int width, int height);
    // The samples of audio chunk `chunk`, reduced to columns.
    [[nodiscard]] TPreviewWaveform Waveform(int stream, int64_t chunk, int columns);
    // The chunk number of the key frame decoding of `chunk` starts at.
    [[nodiscard]] int64_t KeyFrameBefore(int stream, int64_t chunk);
    // The last chunk of the GOP chunk is in (the chunk before the next key frame), looking at most
    // reach chunks on; chunk itself for a stream of key frames only.
    [[nodiscard]] int64_t GopEnd(int stream, int64_t chunk, int64_t reach);
    // Leaves a decoder standing just before chunk (the frames on the way that nothing refers to are
    // skipped, none converted), so that asking for chunk or a later frame of its GOP decodes on from
    // there. The decoder that would serve chunk `spare` is left where it stands. False when superseded.
    bool Park(int stream, int64_t chunk, int64_t spare, const TSuperseded& superseded);
    // The last chunk sent by the decoder standing furthest on from first and before last, within the
    // GOP of last; -1 when none stands there.
    [[nodiscard]] int64_t Standing(int stream, int64_t first, int64_t last);

private:
    struct TRun;
    struct TVideoState;
    TVideoState& State(int stream);
    [[nodiscard]] bool IsKey(int stream, int64_t chunk);
    [[nodiscard]] bool IsIntraOnly(int stream) const;
    // How a frame of the stream tells that it is a key frame.
    [[nodiscard]] TKeyFrameRule RuleOf(int stream) const;
    static TRun* Nearest(TVideoState& state, int64_t key, int64_t chunk, const TRun* besides);
    TRun* Restart(int stream, TVideoState& state, int64_t key, const TRun* besides, bool opened);
    bool Send(int stream, TRun& run, int64_t chunk, int64_t upTo, const TSuperseded& superseded);
    bool Feed(int stream, int64_t chunk, int64_t convertFrom, const TSuperseded& superseded);
    [[nodiscard]] int64_t Shown(int stream, int64_t chunk) const;

    int FFd = -1;
    std::vector<uint8_t> FProbe; // the head of a chunk whose key frame is asked about
    std::vector<TDecodeStream> FStreams;
    std::map<int, std::unique_ptr<TVideoState>> FStates;
    std::map<int, std::vector<int8_t>> FKeyFrames; // per chunk: 1 a key frame, 0 not, -1 not yet read
};

// The memory the kept pictures of one stream may take.
constexpr int64_t PreviewKeptBytes = int64_t{64} << 20;
// The decoders a video stream has at most, each holding a few full-size frames of its own.
constexpr int PreviewDecoders = 3;
