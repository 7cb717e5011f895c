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
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Frames decoded past the one asked for, kept for the next steps forward.
constexpr size_t KeptFrames = 16;
} // namespace

struct TFramePreview::TVideoState {
    std::unique_ptr<TDecoder> Decoder;
    int64_t LastSent = -1; // the last chunk sent since the decoder started at a key frame; -1: none
    bool Drained = false;  // the end of the stream was sent: it must start again
    std::map<int64_t, AVFrame*> Frames;
    int64_t Wanted = -1;

    ~TVideoState() { Clear(); }
    void Clear() {
        for (auto& [number, frame] : Frames) av_frame_free(&frame);
        Frames.clear();
    }
    void Keep(const AVFrame& frame) {
        if (frame.pts < Wanted) return;
        AVFrame* copy = av_frame_clone(&frame);
        if (!copy) return;
        if (auto it = Frames.find(frame.pts); it != Frames.end()) av_frame_free(&it->second);
        Frames[frame.pts] = copy;
        while (Frames.size() > KeptFrames) {
            av_frame_free(&Frames.begin()->second);
            Frames.erase(Frames.begin());
        }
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

int64_t TFramePreview::KeyFrameBefore(int stream, int64_t chunk) {
    const TDecodeStream& s = FStreams[static_cast<size_t>(stream)];
    const uint32_t compression = s.Format.size() >= 20 ? GetU32LE(s.Format.data() + 16) : 0;
    const TKeyFrameRule rule = KeyFrameRuleFor(s.Type, s.Header.Handler, compression);
    if (rule == TKeyFrameRule::Always) return chunk;
    std::vector<uint8_t> head(KeyFrameProbeMax);
    for (int64_t i = chunk; i > 0; --i) {
        const TDecodeChunk& c = s.Chunks[static_cast<size_t>(i)];
        if (c.Size == 0) continue;
        const int64_t want = std::min<int64_t>(c.Size, KeyFrameProbeMax);
        const ssize_t got = pread(FFd, head.data(), static_cast<size_t>(want), c.Offset + 8);
        if (got <= 0) continue;
        // A codec whose key frames the data does not show is decoded from the stream's start.
        const std::optional<bool> key = IsKeyFrame(rule, head.data(), static_cast<size_t>(got), got == c.Size);
        if (key.value_or(false)) return i;
    }
    return 0;
}

TFramePreview::TVideoState& TFramePreview::State(int stream) {
    auto& state = FStates[stream];
    if (!state) state = std::make_unique<TVideoState>();
    return *state;
}

// Sends chunks from where the decoder stands (or from the key frame before chunk) on until chunk's
// picture has come out; false when it was superseded or cannot be read.
bool TFramePreview::Feed(int stream, int64_t chunk, const TSuperseded& superseded) {
    const TDecodeStream& s = FStreams[static_cast<size_t>(stream)];
    TVideoState& state = State(stream);
    state.Wanted = chunk;
    const int64_t key = KeyFrameBefore(stream, chunk);
    if (!state.Decoder || state.Drained || state.LastSent < key - 1 || state.LastSent >= chunk + 64 ||
        (state.LastSent >= chunk && !state.Frames.count(chunk))) {
        state.Clear();
        if (!state.Decoder) {
            state.Decoder = std::make_unique<TDecoder>();
            std::string why;
            if (!state.Decoder->Open(s, 0, why)) {
                state.Decoder.reset();
                return false;
            }
        }
        state.Decoder->Reset();
        state.Drained = false;
        state.LastSent = key - 1;
    }
    AVCodecContext* context = state.Decoder->Context();
    AVPacket* packet = av_packet_alloc();
    const TFrameSink keep = [&state](const AVFrame& frame) { state.Keep(frame); };
    bool ok = true;
    while (!state.Frames.count(chunk)) {
        if (superseded && superseded()) {
            ok = false;
            break;
        }
        const int64_t next = state.LastSent + 1;
        if (next >= static_cast<int64_t>(s.Chunks.size())) {
            state.Decoder->Drain(keep);
            state.Drained = true;
            break;
        }
        const TDecodeChunk& c = s.Chunks[static_cast<size_t>(next)];
        state.LastSent = next;
        if (c.Size == 0) continue;
        if (!ReadPacket(FFd, c.Offset + 8, c.Size, *packet)) break;
        // Frames no later frame refers to need not be decoded on the way to the one asked for.
        context->skip_frame = next < chunk ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        state.Decoder->Send(*packet, next, keep);
    }
    context->skip_frame = AVDISCARD_DEFAULT;
    (void)state.Decoder->TakeMessages();
    av_packet_free(&packet);
    return ok;
}

TPreviewPicture TFramePreview::Picture(int stream, int64_t chunk, const TSuperseded& superseded) {
    TPreviewPicture picture;
    picture.Frame = chunk;
    if (stream < 0 || static_cast<size_t>(stream) >= FStreams.size() || chunk < 0 ||
        chunk >= static_cast<int64_t>(FStreams[static_cast<size_t>(stream)].Chunks.size())) {
        picture.Error = "no such frame";
        return picture;
    }
    const TDecodeStream& s = FStreams[static_cast<size_t>(stream)];
    picture.Time = (s.Header.Start + static_cast<double>(chunk)) * s.UnitSeconds();
    // An empty chunk is a dropped frame: the one before it stays on screen.
    int64_t shown = chunk;
    while (shown > 0 && s.Chunks[static_cast<size_t>(shown)].Size == 0) --shown;
    if (FFd < 0 || !Feed(stream, shown, superseded)) {
        picture.Error = superseded && superseded() ? "superseded" : "the frame cannot be decoded";
        return picture;
    }
    TVideoState& state = State(stream);
    const auto it = state.Frames.find(shown);
    if (it == state.Frames.end()) {
        picture.Error = "no picture came out of this frame";
        return picture;
    }
    picture.PictureType = av_get_picture_type_char(it->second->pict_type);
    if (!FrameToRgb(*it->second, picture)) picture.Error = "the picture cannot be converted";
    return picture;
}

bool FrameToRgb(const AVFrame& frame, TPreviewPicture& picture) {
    if (frame.width <= 0 || frame.height <= 0) return false;
    SwsContext* sws = sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width,
                                     frame.height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws) return false;
    picture.Width = frame.width;
    picture.Height = frame.height;
    picture.Rgb.assign(static_cast<size_t>(frame.width) * 3 * static_cast<size_t>(frame.height), 0);
    uint8_t* planes[4] = {picture.Rgb.data(), nullptr, nullptr, nullptr};
    int strides[4] = {frame.width * 3, 0, 0, 0};
    const int rows = sws_scale(sws, frame.data, frame.linesize, 0, frame.height, planes, strides);
    sws_freeContext(sws);
    return rows == frame.height;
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
