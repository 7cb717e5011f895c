#include "decode/FramePreview.h"

#include "decode/Decoder.h"
#include "model/KeyFrameRules.h"
#include "platform/LittleEndian.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

namespace {
// Chunks sent past the one asked for before its picture is given up.
constexpr int64_t MaxDelay = 64;

// A thread a core: on the way to one picture a frame thread more than the cores only holds the
// frame it waits on longer and takes a set of frames of its own.
int PreviewThreads() {
    static const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return threads;
}

// The size a frame of w x h takes to fit within fit, never enlarged.
void FittedSize(int w, int h, TPreviewFit fit, int& outW, int& outH) {
    outW = w;
    outH = h;
    if (fit.Width <= 0 || fit.Height <= 0 || (w <= fit.Width && h <= fit.Height)) return;
    const double scale = std::min(static_cast<double>(fit.Width) / w, static_cast<double>(fit.Height) / h);
    outW = std::max(1, static_cast<int>(std::lround(w * scale)));
    outH = std::max(1, static_cast<int>(std::lround(h * scale)));
}
} // namespace

int64_t TFramePreview::KeptPictures(int width, int height) {
    const int64_t bytes = std::max<int64_t>(1, int64_t{3} * std::max(width, 1) * std::max(height, 1));
    return std::max<int64_t>(1, PreviewKeptBytes / bytes);
}

// One decoder of a stream and where it stands.
struct TFramePreview::TRun {
    std::unique_ptr<TDecoder> Decoder;
    int64_t LastSent = -1;      // the last chunk sent since the decoder started at a key frame; -1: none
    bool Drained = false;       // the end of the stream was sent: it must start again
    std::set<int64_t> InFlight; // chunks decoded in full whose frames have not come out yet
    uint64_t Used = 0;          // when it last decoded: the one longest unused starts again first

    // True when it can go on to chunk of the GOP that starts at key without starting again.
    [[nodiscard]] bool Reaches(int64_t key, int64_t chunk) const {
        return Decoder && !Drained && LastSent >= key - 1 && (LastSent < chunk || InFlight.count(chunk) != 0);
    }
};

// One video stream's decoders and the pictures kept converted: those nearest the last one asked for
// stay when the bound of memory is reached.
struct TFramePreview::TVideoState {
    std::array<TRun, PreviewDecoders> Runs;
    uint64_t Clock = 0;
    TPreviewFit Fit;
    int SourceWidth = 0, SourceHeight = 0; // of the frames last converted
    std::map<int64_t, TPreviewPicture> Pictures;
    int64_t PictureBytes = 0;
    int64_t Centre = 0;  // the chunk last asked for: the kept pictures farthest from it go first
    int64_t Wanted = -1; // the chunk being decoded for: never the one to go
    int64_t HoldFirst = INT64_MIN, HoldLast = INT64_MAX; // the pictures outside go before those inside
    int64_t ConvertFrom = 0;                             // frames of earlier chunks come out unconverted
    SwsContext* Sws = nullptr;

    ~TVideoState() { sws_freeContext(Sws); }
    // Another box: the pictures kept stay when they come out the same size in it.
    void Refit(TPreviewFit fit) {
        if (Fit == fit) return;
        int w0 = 0, h0 = 0, w1 = 0, h1 = 0;
        FittedSize(SourceWidth, SourceHeight, Fit, w0, h0);
        FittedSize(SourceWidth, SourceHeight, fit, w1, h1);
        if (w0 != w1 || h0 != h1) Clear();
        Fit = fit;
    }
    void Clear() {
        Pictures.clear();
        PictureBytes = 0;
    }
    void Keep(TRun& run, const AVFrame& frame) {
        run.InFlight.erase(run.InFlight.begin(), run.InFlight.upper_bound(frame.pts - MaxDelay));
        run.InFlight.erase(frame.pts);
        if (frame.pts < ConvertFrom || Pictures.count(frame.pts)) return;
        TPreviewPicture picture;
        picture.PictureType = av_get_picture_type_char(frame.pict_type);
        if (!Convert(frame, picture)) return;
        PictureBytes += static_cast<int64_t>(picture.Rgb.size());
        Pictures[frame.pts] = std::move(picture);
        while (PictureBytes > PreviewKeptBytes && Pictures.size() > 1) {
            const auto first = Pictures.begin();
            const auto last = std::prev(Pictures.end());
            auto gone = first->first < HoldFirst                        ? first
                        : last->first > HoldLast                        ? last
                        : Centre - first->first >= last->first - Centre ? first
                                                                        : last;
            if (gone->first == Wanted) gone = gone == first ? last : first;
            PictureBytes -= static_cast<int64_t>(gone->second.Rgb.size());
            Pictures.erase(gone);
        }
    }
    bool Convert(const AVFrame& frame, TPreviewPicture& picture) {
        if (frame.width <= 0 || frame.height <= 0) return false;
        int w = 0, h = 0;
        FittedSize(frame.width, frame.height, Fit, w, h);
        SourceWidth = frame.width;
        SourceHeight = frame.height;
        const bool scaled = w != frame.width || h != frame.height;
        Sws = sws_getCachedContext(Sws, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), w, h,
                                   AV_PIX_FMT_RGB24, scaled ? SWS_AREA : SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!Sws) return false;
        picture.Width = w;
        picture.Height = h;
        picture.FrameWidth = frame.width;
        picture.FrameHeight = frame.height;
        picture.Rgb.assign(static_cast<size_t>(w) * 3 * static_cast<size_t>(h), 0);
        uint8_t* planes[4] = {picture.Rgb.data(), nullptr, nullptr, nullptr};
        int strides[4] = {w * 3, 0, 0, 0};
        return sws_scale(Sws, frame.data, frame.linesize, 0, frame.height, planes, strides) == h;
    }
};

TFramePreview::TFramePreview(const std::string& fileName, std::vector<TDecodeStream> streams)
    : FFd(open(fileName.c_str(), O_RDONLY | O_CLOEXEC)), FStreams(std::move(streams)) {}

TFramePreview::~TFramePreview() {
    FStates.clear();
    if (FFd >= 0) close(FFd);
}

bool TFramePreview::FindChunk(int64_t offset, int& stream, int64_t& chunk) const {
    for (const TDecodeStream& s : FStreams) {
        const int64_t at = ChunkIndexAt(s, offset);
        if (at >= 0) {
            stream = s.Number;
            chunk = at;
            return true;
        }
    }
    return false;
}

// Chunk i of a stream is a key frame; each chunk's answer is kept, as the pictures made ready around
// a frame ask about the same run again. A codec whose key frames the data does not show has none
// past its first chunk: it is decoded from the stream's start.
bool TFramePreview::IsKey(int stream, int64_t i) {
    const TDecodeStream& s = FStreams[static_cast<size_t>(stream)];
    if (i <= 0) return true;
    std::vector<int8_t>& known = FKeyFrames[stream];
    if (known.size() != s.Chunks.size()) known.assign(s.Chunks.size(), -1);
    int8_t& isKey = known[static_cast<size_t>(i)];
    if (isKey < 0) {
        const TKeyFrameRule rule = RuleOf(stream);
        const TDecodeChunk& c = s.Chunks[static_cast<size_t>(i)];
        FProbe.resize(KeyFrameProbeMax);
        std::optional<bool> answer;
        // The head first: most frames tell from it, and the scan of a GOP reads a few bytes a frame.
        for (const size_t probe : {KeyFrameProbeFirst, KeyFrameProbeMax}) {
            if (rule == TKeyFrameRule::FromIndex || c.Size == 0 || answer) break;
            const int64_t want = std::min<int64_t>(c.Size, static_cast<int64_t>(probe));
            const ssize_t got = pread(FFd, FProbe.data(), static_cast<size_t>(want), c.Offset + 8);
            if (got <= 0) break;
            answer = IsKeyFrame(rule, FProbe.data(), static_cast<size_t>(got), got == c.Size);
            if (got < want || want == c.Size) break;
        }
        isKey = answer.value_or(false);
    }
    return isKey > 0;
}

TKeyFrameRule TFramePreview::RuleOf(int stream) const {
    const TDecodeStream& s = FStreams[static_cast<size_t>(stream)];
    const uint32_t compression = s.Format.size() >= 20 ? GetU32LE(s.Format.data() + 16) : 0;
    return KeyFrameRuleFor(s.Type, s.Header.Handler, compression);
}

bool TFramePreview::IsIntraOnly(int stream) const { return RuleOf(stream) == TKeyFrameRule::Always; }

int64_t TFramePreview::KeyFrameBefore(int stream, int64_t chunk) {
    if (IsIntraOnly(stream)) return chunk;
    for (int64_t i = chunk; i > 0; --i)
        if (IsKey(stream, i)) return i;
    return 0;
}

int64_t TFramePreview::GopEnd(int stream, int64_t chunk, int64_t reach) {
    if (stream < 0 || static_cast<size_t>(stream) >= FStreams.size() || chunk < 0 || IsIntraOnly(stream)) return chunk;
    const auto count = static_cast<int64_t>(FStreams[static_cast<size_t>(stream)].Chunks.size());
    const int64_t last = std::min(count - 1, chunk + std::max<int64_t>(reach, 0));
    for (int64_t i = chunk + 1; i <= last; ++i)
        if (IsKey(stream, i)) return i - 1;
    return last;
}

TFramePreview::TVideoState& TFramePreview::State(int stream) {
    auto& state = FStates[stream];
    if (!state) state = std::make_unique<TVideoState>();
    return *state;
}

// The decoder that goes on to chunk (of the GOP from key) at least cost: the one whose frame of it
// is still to come out, else the one standing nearest before it; nullptr when each must start again.
TFramePreview::TRun* TFramePreview::Nearest(TVideoState& state, int64_t key, int64_t chunk, const TRun* besides) {
    TRun* best = nullptr;
    for (TRun& run : state.Runs) {
        if (&run == besides || !run.Reaches(key, chunk)) continue;
        if (run.InFlight.count(chunk)) return &run;
        if (!best || run.LastSent > best->LastSent) best = &run;
    }
    return best;
}

// The decoder to start again at key, the one longest unused; with `opened` (for a picture asked
// for now) one already open if there is one, as a decoder's first frames cost it the allocation of
// its frames, else one never opened first. nullptr when the decoder cannot be opened.
TFramePreview::TRun* TFramePreview::Restart(int stream, TVideoState& state, int64_t key, const TRun* besides,
                                            bool opened) {
    const auto better = [opened](const TRun& a, const TRun& b) {
        if (!a.Decoder != !b.Decoder) return opened ? a.Decoder != nullptr : !a.Decoder;
        return a.Used < b.Used;
    };
    TRun* run = nullptr;
    for (TRun& r : state.Runs)
        if (&r != besides && (!run || better(r, *run))) run = &r;
    if (!run) return nullptr;
    if (!run->Decoder) {
        run->Decoder = std::make_unique<TDecoder>();
        std::string why;
        if (!run->Decoder->Open(FStreams[static_cast<size_t>(stream)], PreviewThreads(), why)) {
            run->Decoder.reset();
            return nullptr;
        }
    }
    run->Decoder->Reset();
    run->InFlight.clear();
    run->Drained = false;
    run->LastSent = key - 1;
    return run;
}

// Sends the chunks after the one run stands at, up to `upTo`, or until chunk's picture has come out
// when chunk is not -1; frames nothing refers to before chunk (before upTo + 1 when it is -1) are
// skipped. False when superseded or a chunk cannot be read.
bool TFramePreview::Send(int stream, TRun& run, int64_t chunk, int64_t upTo, const TSuperseded& superseded) {
    const TDecodeStream& s = FStreams[static_cast<size_t>(stream)];
    TVideoState& state = State(stream);
    run.Used = ++state.Clock;
    AVCodecContext* context = run.Decoder->Context();
    AVPacket* packet = av_packet_alloc();
    const TFrameSink keep = [&state, &run](const AVFrame& frame) { state.Keep(run, frame); };
    const int64_t target = chunk >= 0 ? chunk : upTo + 1;
    bool ok = packet != nullptr;
    while (ok && (chunk >= 0 ? !state.Pictures.count(chunk) : run.LastSent < upTo)) {
        if (superseded && superseded()) {
            ok = false;
            break;
        }
        const int64_t next = run.LastSent + 1;
        // No decoder holds a frame back that long: this one's picture is not coming.
        if (chunk >= 0 && next > chunk + MaxDelay) break;
        if (next >= static_cast<int64_t>(s.Chunks.size())) {
            run.Decoder->Drain(keep);
            run.Drained = true;
            break;
        }
        const TDecodeChunk& c = s.Chunks[static_cast<size_t>(next)];
        run.LastSent = next;
        if (c.Size == 0) continue;
        if (!ReadPacket(FFd, c.Offset + 8, c.Size, *packet)) break;
        // Frames no later frame refers to need not be decoded on the way to the one asked for.
        context->skip_frame = next < target ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        if (chunk >= 0 && next >= chunk) run.InFlight.insert(next);
        run.Decoder->Send(*packet, next, keep);
    }
    context->skip_frame = AVDISCARD_DEFAULT;
    (void)run.Decoder->TakeMessages();
    av_packet_free(&packet);
    return ok;
}

// Decodes on from the decoder standing nearest before chunk (or from the key frame before chunk) until
// chunk's picture has come out, converting the frames of chunks from convertFrom on as they come;
// false when it was superseded or cannot be read.
bool TFramePreview::Feed(int stream, int64_t chunk, int64_t convertFrom, const TSuperseded& superseded) {
    TVideoState& state = State(stream);
    const int64_t key = KeyFrameBefore(stream, chunk);
    TRun* run = Nearest(state, key, chunk, nullptr);
    if (!run) run = Restart(stream, state, key, nullptr, true);
    if (!run) return false;
    state.Wanted = chunk;
    state.ConvertFrom = convertFrom;
    const bool ok = Send(stream, *run, chunk, -1, superseded);
    state.Wanted = -1;
    return ok;
}

int64_t TFramePreview::Standing(int stream, int64_t first, int64_t last) {
    const auto it = FStates.find(stream);
    if (it == FStates.end() || last < 0) return -1;
    const int64_t from = std::max(first, KeyFrameBefore(stream, last));
    int64_t standing = -1;
    for (const TRun& run : it->second->Runs)
        if (run.Decoder && !run.Drained && run.LastSent >= from && run.LastSent < last)
            standing = std::max(standing, run.LastSent);
    return standing;
}

bool TFramePreview::Park(int stream, int64_t chunk, int64_t spare, const TSuperseded& superseded) {
    if (stream < 0 || static_cast<size_t>(stream) >= FStreams.size() || FFd < 0 || chunk < 0 ||
        chunk >= static_cast<int64_t>(FStreams[static_cast<size_t>(stream)].Chunks.size()))
        return true;
    const int64_t key = KeyFrameBefore(stream, chunk);
    if (key == chunk) return true; // a key frame decodes alone
    TVideoState& state = State(stream);
    const TRun* kept = Nearest(state, KeyFrameBefore(stream, spare), spare, nullptr);
    for (const TRun& run : state.Runs)
        if (run.Decoder && !run.Drained && run.LastSent == chunk - 1 && run.LastSent >= key - 1) return true;
    TRun* run = Nearest(state, key, chunk - 1, kept);
    if (!run) run = Restart(stream, state, key, kept, false);
    if (!run) return true;
    state.ConvertFrom = chunk; // none of the frames on the way is kept
    return Send(stream, *run, -1, chunk - 1, superseded);
}

// An empty chunk is a dropped frame: the one before it stays on screen.
int64_t TFramePreview::Shown(int stream, int64_t chunk) const {
    const TDecodeStream& s = FStreams[static_cast<size_t>(stream)];
    while (chunk > 0 && s.Chunks[static_cast<size_t>(chunk)].Size == 0) --chunk;
    return chunk;
}

TPreviewPicture TFramePreview::Picture(int stream, int64_t chunk, const TSuperseded& superseded, TPreviewFit fit) {
    TPreviewPicture picture;
    picture.Frame = chunk;
    if (stream < 0 || static_cast<size_t>(stream) >= FStreams.size() || chunk < 0 ||
        chunk >= static_cast<int64_t>(FStreams[static_cast<size_t>(stream)].Chunks.size())) {
        picture.Error = "no such frame";
        return picture;
    }
    const TDecodeStream& s = FStreams[static_cast<size_t>(stream)];
    picture.Time = (s.Header.Start + static_cast<double>(chunk)) * s.UnitSeconds();
    const int64_t shown = Shown(stream, chunk);
    TVideoState& state = State(stream);
    state.Refit(fit);
    state.Centre = shown;
    if (!state.Pictures.count(shown) && (FFd < 0 || !Feed(stream, shown, shown, superseded))) {
        picture.Error = superseded && superseded() ? "superseded" : "the frame cannot be decoded";
        return picture;
    }
    const auto it = state.Pictures.find(shown);
    if (it == state.Pictures.end()) {
        picture.Error = "no picture came out of this frame";
        return picture;
    }
    picture.Width = it->second.Width;
    picture.Height = it->second.Height;
    picture.FrameWidth = it->second.FrameWidth;
    picture.FrameHeight = it->second.FrameHeight;
    picture.Rgb = it->second.Rgb;
    picture.PictureType = it->second.PictureType;
    return picture;
}

void TFramePreview::Hold(int stream, int64_t first, int64_t last) {
    if (stream < 0 || static_cast<size_t>(stream) >= FStreams.size()) return;
    TVideoState& state = State(stream);
    state.HoldFirst = first;
    state.HoldLast = last;
}

bool TFramePreview::IsKept(int stream, int64_t chunk, TPreviewFit fit) {
    if (stream < 0 || static_cast<size_t>(stream) >= FStreams.size() || chunk < 0 ||
        chunk >= static_cast<int64_t>(FStreams[static_cast<size_t>(stream)].Chunks.size()))
        return false;
    const auto it = FStates.find(stream);
    return it != FStates.end() && it->second->Fit == fit && it->second->Pictures.count(Shown(stream, chunk)) != 0;
}

bool TFramePreview::Prepare(int stream, int64_t first, int64_t last, TPreviewFit fit, const TSuperseded& superseded) {
    if (stream < 0 || static_cast<size_t>(stream) >= FStreams.size() || FFd < 0) return true;
    const auto count = static_cast<int64_t>(FStreams[static_cast<size_t>(stream)].Chunks.size());
    first = std::max<int64_t>(first, 0);
    last = std::min(last, count - 1);
    TVideoState& state = State(stream);
    if (!(state.Fit == fit)) return true; // the pictures are for another size now
    for (int64_t chunk = first; chunk <= last; ++chunk) {
        if (superseded && superseded()) return false;
        const int64_t shown = Shown(stream, chunk);
        // A frame that does not decode, or whose picture went for want of room, is not tried again.
        if (!state.Pictures.count(shown) && !Feed(stream, shown, std::min(shown, first), superseded))
            return !(superseded && superseded());
    }
    return true;
}

namespace {

// Sample i of channel ch as -1 to 1, whatever the decoder's sample format.
float SampleAt(const AVFrame& frame, int ch, int i) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int channels = frame.ch_layout.nb_channels;
    const uint8_t* base = planar ? frame.extended_data[ch] : frame.extended_data[0];
    const size_t at = planar ? static_cast<size_t>(i) : static_cast<size_t>(i) * channels + ch;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return (base[at] - 128) / 128.0f;
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(base)[at] / 32768.0f;
    case AV_SAMPLE_FMT_S32: return static_cast<float>(reinterpret_cast<const int32_t*>(base)[at] / 2147483648.0);
    case AV_SAMPLE_FMT_S64:
        return static_cast<float>(static_cast<double>(reinterpret_cast<const int64_t*>(base)[at]) / 9.2233720e18);
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(base)[at];
    case AV_SAMPLE_FMT_DBL: return static_cast<float>(reinterpret_cast<const double*>(base)[at]);
    default: return 0.0f;
    }
}

} // namespace

TPreviewWaveform TFramePreview::Waveform(int stream, int64_t chunk, int columns) {
    TPreviewWaveform wave;
    if (stream < 0 || static_cast<size_t>(stream) >= FStreams.size() || chunk < 0 || columns <= 0 ||
        chunk >= static_cast<int64_t>(FStreams[static_cast<size_t>(stream)].Chunks.size())) {
        wave.Error = "no such block";
        return wave;
    }
    const TDecodeStream& s = FStreams[static_cast<size_t>(stream)];
    double units = 0;
    for (int64_t i = 0; i < chunk; ++i) units += s.UnitsIn(s.Chunks[static_cast<size_t>(i)].Size);
    wave.Time = (s.Header.Start + units) * s.UnitSeconds();
    TDecoder decoder;
    std::string why;
    if (FFd < 0 || !decoder.Open(s, 1, why)) {
        wave.Error = why.empty() ? "the file cannot be read" : why;
        return wave;
    }
    std::vector<AVFrame*> frames;
    const TFrameSink keep = [&](const AVFrame& frame) {
        if (frame.pts == chunk) frames.push_back(av_frame_clone(&frame));
    };
    AVPacket* packet = av_packet_alloc();
    // Two blocks before it give a decoder that carries bits from block to block what it needs.
    for (int64_t i = std::max<int64_t>(0, chunk - 2); i <= chunk; ++i) {
        const TDecodeChunk& c = s.Chunks[static_cast<size_t>(i)];
        if (c.Size > 0 && ReadPacket(FFd, c.Offset + 8, c.Size, *packet)) decoder.Send(*packet, i, keep);
    }
    decoder.Drain(keep);
    av_packet_free(&packet);
    for (const AVFrame* frame : frames)
        if (frame) wave.Samples += frame->nb_samples;
    if (wave.Samples == 0) {
        wave.Error = "no samples came out of this block";
    } else {
        wave.Channels = frames.front()->ch_layout.nb_channels;
        wave.SampleRate = frames.front()->sample_rate;
        wave.Low.assign(static_cast<size_t>(wave.Channels), std::vector<float>(static_cast<size_t>(columns), 1.0f));
        wave.High.assign(static_cast<size_t>(wave.Channels), std::vector<float>(static_cast<size_t>(columns), -1.0f));
        int64_t index = 0;
        for (const AVFrame* frame : frames) {
            if (!frame) continue;
            for (int i = 0; i < frame->nb_samples; ++i, ++index) {
                const auto column = static_cast<size_t>(index * columns / wave.Samples);
                for (int ch = 0; ch < wave.Channels && ch < frame->ch_layout.nb_channels; ++ch) {
                    const float v = std::clamp(SampleAt(*frame, ch, i), -1.0f, 1.0f);
                    wave.Low[static_cast<size_t>(ch)][column] = std::min(wave.Low[static_cast<size_t>(ch)][column], v);
                    wave.High[static_cast<size_t>(ch)][column] =
                        std::max(wave.High[static_cast<size_t>(ch)][column], v);
                }
            }
        }
    }
    for (AVFrame* frame : frames) av_frame_free(&frame);
    return wave;
}
