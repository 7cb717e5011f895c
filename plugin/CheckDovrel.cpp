#include "plugin/Checks.h"
#include "validation/MediaValidatorControlInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr int32_t Module = MV_MODULE_HEADERS;
constexpr uint16_t WaveFormatPcm = 1, WaveFormatIeeeFloat = 3;

void Error(TFindings& out, const char* kind, const TChunkAt& at, const std::string& message) {
    out.Add(Module, MV_REPORT_ERROR, kind, at, message);
}
void Warning(TFindings& out, const char* kind, const TChunkAt& at, const std::string& message) {
    out.Add(Module, MV_REPORT_WARNING, kind, at, message);
}

// False when there is no header list to go on with.
bool CheckHeaderList(const TFileFacts& facts, TFindings& out) {
    if (facts.Hdrl == nullptr) {
        Error(out, "no hdrl", *facts.FirstRiff, ": no 'hdrl' header list");
        return false;
    }
    const TAVICommonChunk* avih = facts.AvihChunk;
    if (avih == nullptr) {
        Error(out, "no avih", {FOURCC_LIST, facts.Hdrl->ChunkOffset}, ": the header list holds no 'avih' chunk");
    } else {
        if (facts.Hdrl->SubChunks.front().get() != avih)
            Warning(out, "avih not first", *avih, ": not the first chunk of the header list");
        if (avih->ChunkSize < 56)
            Error(out, "avih short", *avih,
                  Format(": size %lld, the main header needs 56 bytes", static_cast<long long>(avih->ChunkSize)));
    }
    if (facts.Avih != nullptr && facts.Avih->Streams != facts.Streams.size())
        Error(out, "stream count", *avih,
              Format(": Streams is %u, the header list holds %zu 'strl' lists", facts.Avih->Streams,
                     facts.Streams.size()));
    return true;
}

bool IsBitmapFormat(const TAVICommonChunk& strf) {
    return strf.ChunkSize >= BITMAPINFOHEADER::ByteSize && (strf.VidStrf() == nullptr || strf.VidStrf()->Size >= 40);
}

// The stream the main header's frame fields are held against: the first video stream with a usable format.
const TStreamFacts* VideoStream(const TFileFacts& facts) {
    for (const TStreamFacts& s : facts.Streams)
        if (s.Type == FOURCC_vids && s.StrfChunk != nullptr && IsBitmapFormat(*s.StrfChunk)) return &s;
    return nullptr;
}

// PCM and IEEE float: every sample frame holds each channel's sample in whole bytes.
void CheckPcmFormat(const WAVEFORMATEX& w, const TAVICommonChunk& strf, TFindings& out) {
    const uint32_t align = uint32_t{w.Channels} * ((uint32_t{w.BitsPerSample} + 7) / 8);
    if (w.BlockAlign != align)
        Error(out, "pcm block align", strf,
              Format(": BlockAlign is %u, %u channels of %u bits need %u", w.BlockAlign, w.Channels, w.BitsPerSample,
                     align));
    const uint64_t perSec = uint64_t{w.SamplesPerSec} * align;
    if (w.AvgBytesPerSec != perSec)
        Error(out, "pcm bytes per second", strf,
              Format(": AvgBytesPerSec is %u, %u samples per second of %u bytes make %llu", w.AvgBytesPerSec,
                     w.SamplesPerSec, align, static_cast<unsigned long long>(perSec)));
}

void CheckAudioFormat(const TStreamFacts& s, const TAVICommonChunk& strf, TFindings& out) {
    const WAVEFORMATEX* w = strf.AudStrf();
    if (strf.ChunkSize < 14)
        Error(out, "strf kind", strf,
              Format(": stream %d is an audio stream, but its format (size %lld) is no WAVEFORMATEX", s.Number,
                     static_cast<long long>(strf.ChunkSize)));
    // A BITMAPINFOHEADER begins with its size, 40, where a WAVEFORMATEX has its tag and channels.
    else if (w != nullptr && strf.ChunkSize >= 40 && (w->FormatTag | (uint32_t{w->Channels} << 16)) == 40)
        Error(out, "strf kind", strf,
              Format(": stream %d is an audio stream, but its format is a BITMAPINFOHEADER", s.Number));
    else if (w != nullptr && w->Channels == 0)
        Error(out, "no channels", strf, Format(": audio stream %d has 0 channels", s.Number));
    else if (w != nullptr && (w->FormatTag == WaveFormatPcm || w->FormatTag == WaveFormatIeeeFloat))
        CheckPcmFormat(*w, strf, out);
}

// The format kind against the stream type.
void CheckFormat(const TStreamFacts& s, const TAVICommonChunk& strf, TFindings& out) {
    if (s.Type == FOURCC_vids && !IsBitmapFormat(strf))
        Error(out, "strf kind", strf,
              Format(": stream %d is a video stream, but its format (size %lld) is no BITMAPINFOHEADER", s.Number,
                     static_cast<long long>(strf.ChunkSize)));
    else if (s.Type == FOURCC_auds)
        CheckAudioFormat(s, strf, out);
    else if (s.Type == FOURCC_iavs && strf.ChunkSize < DVINFO::ByteSize)
        Error(out, "strf kind", strf,
              Format(": stream %d is an interleaved DV stream, but its format (size %lld) is no DVINFO", s.Number,
                     static_cast<long long>(strf.ChunkSize)));
}

// Length and SuggestedBufferSize against the stream's data.
void CheckStreamSize(const TStreamFacts& s, TFindings& out) {
    const AVISTREAMHEADER& h = *s.Strh;
    // Length counts the stream in Scale/Rate units: chunks when samples vary in size, else samples.
    const int64_t expected = h.SampleSize == 0 ? s.Chunks : s.Bytes / h.SampleSize;
    // GStreamer takes an audio stream's Length from its duration, time times Rate/Scale rounded down,
    // which misses the samples held by a few (one for PCM): less than a chunk holds, where a chunk lost
    // or added always differs by a chunk at least.
    const bool duration = s.Type == FOURCC_auds && h.SampleSize != 0 && s.MinSize > 0 &&
                          std::llabs(int64_t{h.Length} - expected) < s.MinSize / h.SampleSize;
    if (h.Length != expected && !duration)
        Warning(out, "stream length", *s.StrhChunk,
                Format(h.SampleSize == 0 ? ": Length is %u, stream %d holds %lld chunks"
                                         : ": Length is %u, stream %d holds %lld samples",
                       h.Length, s.Number, static_cast<long long>(expected)));
    // 0 leaves the buffer size to the reader.
    if (h.SuggestedBufferSize != 0 && h.SuggestedBufferSize < s.MaxSize)
        Warning(out, "suggested buffer size", *s.StrhChunk,
                Format(": SuggestedBufferSize is %u, the largest chunk of stream %d holds %lld bytes",
                       h.SuggestedBufferSize, s.Number, static_cast<long long>(s.MaxSize)));
}

void CheckStream(const TStreamFacts& s, TFindings& out) {
    const TChunkAt strl(FOURCC_LIST, s.Strl->ChunkOffset);
    if (s.StrhChunk == nullptr) Error(out, "no strh", strl, Format(": stream %d has no 'strh' chunk", s.Number));
    if (s.StrfChunk == nullptr) Error(out, "no strf", strl, Format(": stream %d has no 'strf' chunk", s.Number));
    if (s.Strh == nullptr) return;
    const AVISTREAMHEADER& h = *s.Strh;
    if (h.Rate == 0 || h.Scale == 0)
        Error(out, "rate or scale zero", *s.StrhChunk,
              Format(": stream %d has Rate %u and Scale %u; neither may be 0", s.Number, h.Rate, h.Scale));
    if (s.StrfChunk != nullptr) CheckFormat(s, *s.StrfChunk, out);
    if (s.Type != FOURCC_vids && s.Type != FOURCC_auds && s.Type != FOURCC_iavs && s.Type != FOURCC_txts &&
        s.Type != FOURCC_mids)
        Warning(out, "stream type", *s.StrhChunk,
                Format(": stream %d has the unknown type '%s'", s.Number, FourCCToStr(s.Type).c_str()));
    CheckStreamSize(s, out);
}

// Frame size, frame time and frame count of the main header against the video stream.
// ffmpeg counts in TotalFrames the frame that opens the second RIFF part, when the first part ends
// right before it; readers take the count from the indexes and the strh Length.
bool CountsFrameOpeningNextPart(const TFileFacts& facts, const TStreamFacts& video, uint32_t totalFrames) {
    if (facts.Parts < 2 || facts.Movis[1] == nullptr || totalFrames != video.ChunksFirstRiff + 1) return false;
    for (const auto& c : facts.Movis[1]->SubChunks)
        if (!c->IsList() && c->ChunkId != FOURCC_JUNK) return DataStreamNumber(c->ChunkId) == video.Number;
    return false;
}

void CheckMainAgainstVideo(const TFileFacts& facts, const TStreamFacts& video, TFindings& out) {
    const AVIMAINHEADER& avih = *facts.Avih;
    const TChunkAt at = *facts.AvihChunk;
    if (const BITMAPINFOHEADER* bi = video.StrfChunk->VidStrf()) {
        const int64_t height = std::llabs(static_cast<int64_t>(bi->Height));
        if (avih.Width != static_cast<uint32_t>(bi->Width) || avih.Height != height)
            Warning(out, "frame size", at,
                    Format(": the frame is %ux%u, the video format of stream %d says %dx%lld", avih.Width, avih.Height,
                           video.Number, bi->Width, static_cast<long long>(height)));
    }
    const AVISTREAMHEADER& vh = *video.Strh;
    if (vh.Rate != 0 && vh.Scale != 0) {
        const double expected = 1e6 * vh.Scale / vh.Rate;
        // Writers round the frame time to whole microseconds.
        if (std::fabs(avih.MicroSecPerFrame - expected) > std::max(1.0, expected * 0.001))
            Warning(out, "frame time", at,
                    Format(": MicroSecPerFrame is %u, stream %d's rate %u/%u gives %.0f", avih.MicroSecPerFrame,
                           video.Number, vh.Rate, vh.Scale, expected));
    }
    if (avih.TotalFrames != video.ChunksFirstRiff && !CountsFrameOpeningNextPart(facts, video, avih.TotalFrames))
        Warning(out, "total frames", at,
                Format(": TotalFrames is %u, the first RIFF holds %lld frames of video stream %d", avih.TotalFrames,
                       static_cast<long long>(video.ChunksFirstRiff), video.Number));
}
} // namespace

void CheckDovrel(const TFileFacts& facts, TFindings& out) {
    if (facts.FirstRiff == nullptr || !CheckHeaderList(facts, out)) return;
    for (const TStreamFacts& s : facts.Streams) CheckStream(s, out);
    const TStreamFacts* video = VideoStream(facts);
    if (facts.Avih != nullptr && video != nullptr) CheckMainAgainstVideo(facts, *video, out);
}
