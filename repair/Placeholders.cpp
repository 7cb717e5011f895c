#include "repair/Placeholders.h"

#include "model/RecordFields.h"
#include "platform/FourCC.h"
#include "repair/Mends.h"

#include <array>
#include <cmath>
#include <numeric>

namespace repair {

namespace {
constexpr const TField<AVIMAINHEADER>& AvihMicroSecPerFrame = FieldNamed<AVIMAINHEADER>("MicroSecPerFrame");
constexpr const TField<AVIMAINHEADER>& AvihMaxBytesPerSec = FieldNamed<AVIMAINHEADER>("MaxBytesPerSec");
constexpr const TField<AVISTREAMHEADER>& StrhScale = FieldNamed<AVISTREAMHEADER>("Scale");
constexpr const TField<AVISTREAMHEADER>& StrhRate = FieldNamed<AVISTREAMHEADER>("Rate");
constexpr const TField<WAVEFORMATEX>& WaveAvgBytesPerSec = FieldNamed<WAVEFORMATEX>("AvgBytesPerSec");
constexpr const TField<WAVEFORMATEX>& WaveBlockAlign = FieldNamed<WAVEFORMATEX>("BlockAlign");

constexpr uint16_t WaveFormatPcm = 1;
constexpr uint16_t WaveFormatMp3 = 0x55;
constexpr uint16_t WaveFormatExtensible = 0xFFFE;
// How far into the first audio chunk a frame header is looked for.
constexpr size_t Mp3HeaderSearch = 4096;

// Writes a placeholder's value and says so under the field's name; at: where the record starts in
// the chunk, its head included.
template <typename T>
void Fill(TPlan& plan, const std::string& chunk, int64_t offset, const TField<T>& field, uint64_t old, uint64_t value,
          int64_t at = 0) {
    TChunkEdit& edit = plan.Edits[offset];
    edit.Writes.push_back({&field, value, at});
    edit.Changes.push_back({chunk, offset, std::string(field.Name), std::to_string(old), std::to_string(value)});
}

// The rate of a stream as a fraction, its units a second.
struct TRate {
    uint64_t Rate = 0, Scale = 0;
    [[nodiscard]] bool Known() const { return Rate != 0 && Scale != 0; }
};

TRate Reduced(uint64_t rate, uint64_t scale) {
    const uint64_t g = std::gcd(rate, scale);
    if (g == 0) return {};
    rate /= g;
    scale /= g;
    // Both must hold in 32 bits: kept to six significant digits of the scale where they do not.
    while (rate > UINT32_MAX || scale > UINT32_MAX) {
        rate = (rate + 5) / 10;
        scale = (scale + 5) / 10;
    }
    return rate != 0 && scale != 0 ? TRate{rate, scale} : TRate{};
}

TMpegAudioFrame Mp3OfFirstChunk(TSource& source, const TPlan& plan, int stream) {
    for (const TDataChunk& d : plan.Data) {
        if (d.Part < 0 || d.Stream != stream) continue;
        std::array<uint8_t, Mp3HeaderSearch> bytes{};
        const size_t n = std::min<size_t>(d.Size, bytes.size());
        if (n < 4 || !source.Read(d.Offset + 8, bytes.data(), n)) return {};
        for (size_t at = 0; at + 4 <= n; ++at)
            if (const TMpegAudioFrame f = ParseMpegAudioHeader(bytes.data() + at); f.Bitrate != 0) return f;
        return {};
    }
    return {};
}

// units a second as a stream's Rate over its Scale, keeping the Scale it has where that holds them
// exactly.
TRate AsStreamRate(const AVISTREAMHEADER& h, const TRate& units) {
    if (!units.Known()) return {};
    if (h.Scale != 0 && units.Rate * h.Scale % units.Scale == 0) return {units.Rate * h.Scale / units.Scale, h.Scale};
    return units;
}

// Writes a stream's rate where its header holds a placeholder, and keeps it in the plan.
void FillRate(TPlan& plan, TStreamInfo& s, const TRate& rate) {
    if (rate.Rate > UINT32_MAX || rate.Scale > UINT32_MAX) return;
    if (rate.Scale != s.Strh.Scale) Fill(plan, "strh", s.StrhOffset, StrhScale, s.Strh.Scale, rate.Scale);
    if (rate.Rate != s.Strh.Rate) Fill(plan, "strh", s.StrhOffset, StrhRate, s.Strh.Rate, rate.Rate);
    s.Strh.Scale = static_cast<uint32_t>(rate.Scale);
    s.Strh.Rate = static_cast<uint32_t>(rate.Rate);
}

// The bytes of a frame the header at b starts.
int64_t FrameBytes(const uint8_t* b, const TMpegAudioFrame& f) {
    const int64_t pad = (b[2] >> 1) & 1;
    if (f.SamplesPerFrame == 384) return (12 * int64_t{f.Bitrate} / f.SampleRate + pad) * 4;
    return int64_t{f.SamplesPerFrame} / 8 * f.Bitrate / f.SampleRate + pad;
}

// The bytes a second of an MP3 stream, frame header after frame header through its chunks: the
// bitrate where every frame has the first one's, else the bytes over the time the frames last.
uint64_t Mp3BytesPerSec(TSource& source, const TPlan& plan, int stream, const TMpegAudioFrame& first) {
    int64_t skip = 0, frames = 0, bytes = 0;
    bool constant = true;
    for (const TDataChunk& d : plan.Data) {
        if (d.Part < 0 || d.Stream != stream) continue;
        bytes += d.Size;
        int64_t at = skip;
        for (uint8_t b[4]; 4 <= int64_t{d.Size} - at; ++frames) {
            if (!source.Read(d.Offset + 8 + at, b, 4)) break;
            const TMpegAudioFrame f = ParseMpegAudioHeader(b);
            if (f.Bitrate == 0 || f.SampleRate != first.SampleRate) break;
            constant = constant && f.Bitrate == first.Bitrate;
            at += FrameBytes(b, f);
        }
        skip = std::max<int64_t>(0, at - d.Size);
    }
    if (constant || frames == 0) return first.Bitrate / 8;
    const double seconds = static_cast<double>(frames) * first.SamplesPerFrame / first.SampleRate;
    return static_cast<uint64_t>(std::llround(static_cast<double>(bytes) / seconds));
}

// The bytes a second the format proves: PCM from its sample rate and block, MP3 from its frames.
uint64_t ProvenBytesPerSec(TSource& source, const TPlan& plan, int stream, const TMpegAudioFrame& mp3) {
    const WAVEFORMATEX& w = plan.Streams[static_cast<size_t>(stream)].Wave;
    if (w.FormatTag == WaveFormatPcm || w.FormatTag == WaveFormatExtensible)
        return uint64_t{w.SamplesPerSec} * (w.BlockAlign != 0 ? w.BlockAlign : PcmBlock(w));
    if (w.FormatTag == WaveFormatMp3 && mp3.Bitrate != 0) return Mp3BytesPerSec(source, plan, stream, mp3);
    return 0;
}

// An audio stream's placeholders; its rate as it is once they are filled.
TRate FillAudio(TSource& source, TPlan& plan, int stream, bool& filled) {
    TStreamInfo& s = plan.Streams[static_cast<size_t>(stream)];
    const AVISTREAMHEADER h = s.Strh;
    const WAVEFORMATEX& w = s.Wave;
    const bool pcm = w.FormatTag == WaveFormatPcm || w.FormatTag == WaveFormatExtensible;
    const bool unfinished = h.Rate == 0 || h.Scale == 0;
    const TMpegAudioFrame mp3 =
        w.FormatTag == WaveFormatMp3 ? Mp3OfFirstChunk(source, plan, stream) : TMpegAudioFrame{};
    const uint64_t bytesPerSec =
        w.AvgBytesPerSec != 0 ? w.AvgBytesPerSec : ProvenBytesPerSec(source, plan, stream, mp3);
    // A stream of variable-size frames counts them; one of fixed-size samples counts those.
    uint64_t block = 0;
    if (pcm)
        block = PcmBlock(w);
    else if (w.FormatTag == WaveFormatMp3 && mp3.Bitrate != 0)
        block = h.SampleSize == 0 ? mp3.SamplesPerFrame : 1;
    if (s.StrfOffset >= 0 && (pcm || unfinished)) {
        if (w.AvgBytesPerSec == 0 && bytesPerSec != 0 && bytesPerSec <= UINT32_MAX) {
            Fill(plan, "strf", s.StrfOffset, WaveAvgBytesPerSec, 0, bytesPerSec, 8);
            filled = true;
        }
        if (w.BlockAlign == 0 && block != 0 && block <= UINT16_MAX) {
            Fill(plan, "strf", s.StrfOffset, WaveBlockAlign, 0, block, 8);
            s.BlockAlign = static_cast<uint16_t>(block);
            filled = true;
        }
    }
    if (!unfinished) return {h.Rate, h.Scale};
    // Units a second: samples of SampleSize bytes, or frames where SampleSize is 0.
    TRate units;
    if (h.SampleSize != 0 && bytesPerSec != 0)
        units = Reduced(bytesPerSec, h.SampleSize);
    else if (h.SampleSize == 0 && mp3.Bitrate != 0)
        units = Reduced(mp3.SampleRate, mp3.SamplesPerFrame);
    const TRate rate = AsStreamRate(h, units);
    if (!rate.Known()) return {};
    FillRate(plan, s, rate);
    filled = true;
    return rate;
}

double OtherStreamsSeconds(const TPlan& plan, int stream, const std::vector<TRate>& rates);

// An audio stream whose format proves no rate: its units over the time the other streams last.
TRate FillAudioFromOthers(TPlan& plan, int stream, const std::vector<TRate>& rates) {
    TStreamInfo& s = plan.Streams[static_cast<size_t>(stream)];
    const double seconds = OtherStreamsSeconds(plan, stream, rates);
    const int64_t units = Duration(s, s.Chunks, s.Bytes);
    if (s.Strh.Rate != 0 && s.Strh.Scale != 0) return {s.Strh.Rate, s.Strh.Scale};
    if (seconds <= 0 || units <= 0) return {};
    const TRate rate = AsStreamRate(
        s.Strh, Reduced(static_cast<uint64_t>(units) * 1000, static_cast<uint64_t>(std::llround(seconds * 1000))));
    if (rate.Known()) FillRate(plan, s, rate);
    return rate;
}

// Seconds the other streams' data lasts, by the longest of them; 0 when none knows its rate.
double OtherStreamsSeconds(const TPlan& plan, int stream, const std::vector<TRate>& rates) {
    double seconds = 0;
    for (size_t i = 0; i < plan.Streams.size(); ++i) {
        const TStreamInfo& s = plan.Streams[i];
        if (static_cast<int>(i) == stream || !rates[i].Known() || !s.HasStrh) continue;
        const auto units = static_cast<double>(Duration(s, s.Chunks, s.Bytes));
        seconds = std::max(seconds, units * static_cast<double>(rates[i].Scale) / static_cast<double>(rates[i].Rate));
    }
    return seconds;
}

// A video stream's rate from avih's frame time, or from how long the other streams last.
TRate FillVideo(TPlan& plan, int stream, const std::vector<TRate>& rates, bool& filled) {
    TStreamInfo& s = plan.Streams[static_cast<size_t>(stream)];
    const AVISTREAMHEADER h = s.Strh;
    if (h.Rate != 0 && h.Scale != 0) return {h.Rate, h.Scale};
    TRate rate;
    if (plan.AvihOffset >= 0 && plan.Avih.MicroSecPerFrame != 0) {
        rate = Reduced(1000000, plan.Avih.MicroSecPerFrame);
    } else if (const double seconds = OtherStreamsSeconds(plan, stream, rates); seconds > 0 && s.Chunks > 0) {
        const auto perFrame = std::llround(seconds * 1e6 / static_cast<double>(s.Chunks));
        if (perFrame > 0) rate = Reduced(1000000, static_cast<uint64_t>(perFrame));
    }
    rate = AsStreamRate(h, rate);
    if (!rate.Known()) return {};
    FillRate(plan, s, rate);
    filled = true;
    return rate;
}

// avih's frame time from the first video stream's rate, and, in a header never finished, the bytes a
// second the data holds over the time it lasts.
void FillMain(TPlan& plan, const std::vector<TRate>& rates, bool filled) {
    if (plan.AvihOffset < 0) return;
    const AVIMAINHEADER h = plan.Avih;
    double seconds = 0;
    for (size_t i = 0; i < plan.Streams.size(); ++i) {
        const TStreamInfo& s = plan.Streams[i];
        if (!s.HasStrh || s.Strh.Type != FOURCC_vids || !rates[i].Known()) continue;
        const double perFrame = 1e6 * static_cast<double>(rates[i].Scale) / static_cast<double>(rates[i].Rate);
        if (h.MicroSecPerFrame == 0 && perFrame >= 1 && perFrame <= UINT32_MAX) {
            Fill(plan, "avih", plan.AvihOffset, AvihMicroSecPerFrame, 0, static_cast<uint64_t>(std::llround(perFrame)));
            plan.Avih.MicroSecPerFrame = static_cast<uint32_t>(std::llround(perFrame));
            filled = true;
        }
        seconds = static_cast<double>(s.Chunks) * perFrame / 1e6;
        break;
    }
    // mencoder writes 0 into every file it makes: a 0 alone is its way, not a placeholder.
    if (h.MaxBytesPerSec != 0 || !filled || seconds <= 0) return;
    int64_t bytes = 0;
    for (const TStreamInfo& s : plan.Streams) bytes += s.Bytes + 8 * s.Chunks;
    const double perSec = std::ceil(static_cast<double>(bytes) / seconds);
    if (perSec >= 1 && perSec <= UINT32_MAX)
        Fill(plan, "avih", plan.AvihOffset, AvihMaxBytesPerSec, 0, static_cast<uint64_t>(perSec));
}
} // namespace

uint32_t PcmBlock(const WAVEFORMATEX& w) {
    return static_cast<uint32_t>(w.Channels) * ((static_cast<uint32_t>(w.BitsPerSample) + 7) / 8);
}

TMpegAudioFrame ParseMpegAudioHeader(const uint8_t* b) {
    static constexpr uint16_t Bitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG-1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG-1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG-1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG-2 and 2.5 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG-2 and 2.5 layers II, III
    };
    static constexpr uint32_t SampleRates[3] = {44100, 48000, 32000};
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return {};
    const int version = (b[1] >> 3) & 3;     // 0: MPEG-2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
    const int layer = 4 - ((b[1] >> 1) & 3); // 4: reserved
    const int bitrateIndex = b[2] >> 4, rateIndex = (b[2] >> 2) & 3;
    // A free bitrate (index 0) cannot be known from the header.
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return {};
    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
    TMpegAudioFrame f;
    f.Bitrate = uint32_t{Bitrates[table][bitrateIndex]} * 1000;
    f.SampleRate = SampleRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    f.SamplesPerFrame = layer == 1 ? 384 : layer == 2 || mpeg1 ? 1152 : 576;
    return f;
}

void FillPlaceholders(TSource& source, TPlan& plan) {
    std::vector<TRate> rates(plan.Streams.size());
    bool filled = false;
    for (size_t i = 0; i < plan.Streams.size(); ++i) {
        const TStreamInfo& s = plan.Streams[i];
        if (s.HasStrh && s.StrhOffset >= 0 && s.Strh.Type == FOURCC_auds)
            rates[i] = FillAudio(source, plan, static_cast<int>(i), filled);
        else if (s.HasStrh)
            rates[i] = {s.Strh.Rate, s.Strh.Scale};
    }
    // Video last: its rate may come from how long the audio lasts.
    for (size_t i = 0; i < plan.Streams.size(); ++i) {
        const TStreamInfo& s = plan.Streams[i];
        if (s.HasStrh && s.StrhOffset >= 0 && s.Strh.Type == FOURCC_vids)
            rates[i] = FillVideo(plan, static_cast<int>(i), rates, filled);
    }
    for (size_t i = 0; i < plan.Streams.size(); ++i) {
        const TStreamInfo& s = plan.Streams[i];
        if (s.HasStrh && s.StrhOffset >= 0 && s.Strh.Type == FOURCC_auds && !rates[i].Known()) {
            rates[i] = FillAudioFromOthers(plan, static_cast<int>(i), rates);
            filled = filled || rates[i].Known();
        }
    }
    FillMain(plan, rates, filled);
}

} // namespace repair
