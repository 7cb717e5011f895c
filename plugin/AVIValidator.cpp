#include "plugin/AVIValidator.h"

#include "model/AVICommonChunk.h"
#include "model/AVIReader.h"
#include "platform/FileStream.h"
#include "platform/FourCC.h"
#include "platform/LittleEndian.h"
#include "plugin/TreeLoader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {
constexpr int32_t ModRiff = 1, ModParser = 2, ModHeaders = 3, ModIdx1 = 4, ModOpenDML = 5, ModSummary = 6,
                  ModData = 7;
constexpr int32_t Info = REPORT_INFO, Warning = REPORT_WARNING, Error = REPORT_ERROR;

constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t AVIIF_LIST = 0x01;
constexpr uint32_t AVIIF_KEYFRAME = 0x10;
constexpr uint32_t StdIndexSizeMask = 0x7FFFFFFF; // bit 31 marks a frame that is not a key frame
constexpr uint32_t FOURCC_rec = MakeFourCC("rec ");
constexpr uint32_t FOURCC_txts = MakeFourCC("txts");
constexpr uint32_t FOURCC_mids = MakeFourCC("mids");

// The share of the progress bar that reading the file takes; the checks take the rest up to 99.
constexpr double LoadShare = 80.0;

struct TStopped {};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// "'strh' at 0x0000000000000064" -- how every finding names its chunk.
std::string At(uint32_t id, int64_t offset) {
    return Format("'%s' at 0x%016llX", FourCCToStr(id).c_str(), static_cast<unsigned long long>(offset));
}
std::string At(const TAVICommonChunk& chunk) { return At(chunk.ChunkId, chunk.ChunkOffset); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool PlausibleIdChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_'; }
bool PlausibleId(uint32_t id) {
    for (int i = 0; i < 4; ++i)
        if (!PlausibleIdChar(FourCCChar(id, i))) return false;
    return true;
}
// The stream a data or index chunk id names: "01wb" and "ix01" name stream 1; -1 when none.
int StreamNumber(char c0, char c1) { return IsDigit(c0) && IsDigit(c1) ? (c0 - '0') * 10 + (c1 - '0') : -1; }
int DataStreamNumber(uint32_t id) { return StreamNumber(FourCCChar(id, 0), FourCCChar(id, 1)); }
bool IsIndexId(uint32_t id) { return FourCCChar(id, 0) == 'i' && FourCCChar(id, 1) == 'x'; }
int IndexStreamNumber(uint32_t id) { return StreamNumber(FourCCChar(id, 2), FourCCChar(id, 3)); }
std::string TypeCode(uint32_t id) { return {FourCCChar(id, 2), FourCCChar(id, 3)}; }
bool IsVideoCode(const std::string& code) { return code == "dc" || code == "db"; }

// Counts findings and sums up those of a kind beyond MaxFindingsPerKind in one line.
class TFindings {
public:
    explicit TFindings(const TFindingSink& sink) : FSink(sink) {}

    void Add(int32_t module, int32_t type, const char* kind, const std::string& message) {
        if (type == Error) ++Errors;
        if (type == Warning) ++Warnings;
        auto& k = FKinds[kind];
        k.Module = module;
        k.Type = type;
        if (++k.Count <= MaxFindingsPerKind) FSink(module, type, message);
    }
    void Flush() {
        for (auto& [kind, k] : FKinds)
            if (k.Count > MaxFindingsPerKind)
                FSink(k.Module, k.Type, Format("%lld further findings of this kind not listed: %s",
                                               static_cast<long long>(k.Count - MaxFindingsPerKind), kind.c_str()));
        FKinds.clear();
    }

    int64_t Errors = 0;
    int64_t Warnings = 0;

private:
    struct TKind {
        int32_t Module = 0, Type = 0;
        int64_t Count = 0;
    };
    const TFindingSink& FSink;
    std::map<std::string, TKind> FKinds;
};

struct TStream {
    int Number = 0;
    const TAVICommonChunk* Strl = nullptr;
    const TAVICommonChunk* StrhChunk = nullptr;
    const TAVICommonChunk* StrfChunk = nullptr;
    const TAVICommonChunk* IndxChunk = nullptr;
    const AVISTREAMHEADER* Strh = nullptr;
    uint32_t Type = 0;
    int64_t Chunks = 0, ChunksFirstRiff = 0, Bytes = 0, MaxSize = 0;
};

// A chunk of a movi list, found again by the offset of its header.
struct TDataRef {
    int64_t Offset;
    uint32_t Id;
    int64_t Size;
};

class TValidator {
public:
    TValidator(const std::string& fileName, const TFindingSink& sink, TValidationProgress& progress)
        : FFileName(fileName), FFindings(sink), FProgress(progress) {}

    bool Run();

private:
    void Load();
    void Collect();
    void CheckRiff();
    void CheckPadding(const TAVICommonChunk& list);
    void CheckHeaders();
    void CheckStreamData();
    void CheckIdx1();
    void CheckOpenDML();
    void CheckStdIndex(const TAVICommonChunk& ix);
    void Summary();

    void Step(double percent) {
        if (FProgress.Stop.load(std::memory_order_relaxed)) throw TStopped{};
        FProgress.Percent.store(percent);
    }
    void Poll(size_t i) {
        if ((i & 4095) == 0 && FProgress.Stop.load(std::memory_order_relaxed)) throw TStopped{};
    }
    void Add(int32_t module, int32_t type, const char* kind, const std::string& message) {
        FFindings.Add(module, type, kind, message);
    }
    [[nodiscard]] const TDataRef* FindData(int64_t headerOffset) const {
        const auto it = std::lower_bound(FData.begin(), FData.end(), headerOffset,
                                         [](const TDataRef& r, int64_t o) { return r.Offset < o; });
        return it != FData.end() && it->Offset == headerOffset ? &*it : nullptr;
    }
    [[nodiscard]] TStream* StreamOf(int number) {
        return number >= 0 && static_cast<size_t>(number) < FStreams.size() ? &FStreams[number] : nullptr;
    }
    [[nodiscard]] int FirstVideoStream() const {
        for (const auto& s : FStreams)
            if (s.Type == FOURCC_vids) return s.Number;
        return -1;
    }

    std::string FFileName;
    TFindings FFindings;
    TValidationProgress& FProgress;
    TFileStream FStream;
    TAVICommonChunk FRoot{nullptr};
    int64_t FFileSize = 0;
    int64_t FChunkCount = 0;

    const TAVICommonChunk* FFirstRiff = nullptr; // the first RIFF, when it is of form AVI
    const TAVICommonChunk* FHdrl = nullptr;
    const TAVICommonChunk* FAvihChunk = nullptr;
    const AVIMAINHEADER* FAvih = nullptr;
    std::vector<const TAVICommonChunk*> FRiffs;
    std::vector<const TAVICommonChunk*> FMovis; // the movi list of each RIFF, or none
    std::vector<TStream> FStreams;
    std::vector<TDataRef> FData;
    std::unordered_map<int64_t, const TAVICommonChunk*> FIndexChunks; // ix## chunks by offset
    int64_t FDataChunksFirstMovi = 0;
    int64_t FIdx1Entries = -1;
};

bool TValidator::Run() {
    try {
        if (!FStream.Open(FFileName, TFileMode::Read)) return false;
        FFileSize = FStream.Size();
        Load();
        Step(LoadShare);
        Collect();
        Step(LoadShare + 3);
        CheckRiff();
        CheckPadding(FRoot);
        Step(LoadShare + 5);
        CheckHeaders();
        Step(LoadShare + 7);
        CheckStreamData();
        Step(LoadShare + 9);
        CheckIdx1();
        Step(LoadShare + 13);
        CheckOpenDML();
        Step(99);
        FFindings.Flush();
        Summary();
        FProgress.Percent.store(100.0);
        return true;
    } catch (const TStopped&) {
        return false;
    }
}

void TValidator::Load() {
    const TReportFunction relay = [this](int32_t, int32_t type, const char* message, int32_t code) {
        Add(ModParser, type, "chunk parser reports", Format("%s (parser report %d)", message, code));
        return 0;
    };
    const double fileSize = FFileSize > 0 ? static_cast<double>(FFileSize) : 1.0;
    TTreeLoader loader(FProgress.Stop, [this, fileSize](int64_t reached) {
        FProgress.Percent.store(std::min(LoadShare, LoadShare * static_cast<double>(reached) / fileSize),
                                std::memory_order_relaxed);
    });
    FStream.EnableReadBuffer(ParserReadWindow);
    const bool complete = loader.Load(FStream, FRoot, relay);
    FStream.DisableReadBuffer();
    if (!complete) throw TStopped{};
}

void TValidator::Collect() {
    // Every chunk, counted without recursion so that no tree can exhaust the stack.
    std::vector<const TAVICommonChunk*> pending{&FRoot};
    size_t visited = 0;
    while (!pending.empty()) {
        const TAVICommonChunk* chunk = pending.back();
        pending.pop_back();
        Poll(++visited);
        for (const auto& child : chunk->SubChunks) {
            ++FChunkCount;
            if (IsIndexId(child->ChunkId) && !child->IsList()) FIndexChunks.emplace(child->ChunkOffset, child.get());
            if (!child->SubChunks.empty()) pending.push_back(child.get());
        }
    }

    for (const auto& top : FRoot.SubChunks) {
        if (top->ChunkId != FOURCC_RIFF) continue;
        FRiffs.push_back(top.get());
        TAVICommonChunk* movi = nullptr;
        top->FindChunkByNameAndType(FOURCC_LIST, FOURCC_movi, false, movi);
        FMovis.push_back(movi);
    }
    if (!FRoot.SubChunks.empty() && FRoot.SubChunks.front()->ChunkId == FOURCC_RIFF &&
        FRoot.SubChunks.front()->ListType == FOURCC_AVI)
        FFirstRiff = FRoot.SubChunks.front().get();
    if (FFirstRiff == nullptr) return;

    TAVICommonChunk* hdrl = nullptr;
    FFirstRiff->FindChunkByNameAndType(FOURCC_LIST, FOURCC_hdrl, false, hdrl);
    FHdrl = hdrl;
    if (FHdrl != nullptr) {
        TAVICommonChunk* avih = nullptr;
        FHdrl->FindChunkByName(FOURCC_avih, false, avih);
        FAvihChunk = avih;
        FAvih = avih != nullptr ? avih->Avih() : nullptr;
        for (const auto& child : FHdrl->SubChunks) {
            if (child->ChunkId != FOURCC_LIST || child->ListType != FOURCC_strl) continue;
            TStream stream;
            stream.Number = static_cast<int>(FStreams.size());
            stream.Strl = child.get();
            for (const auto& item : child->SubChunks) {
                if (item->ChunkId == FOURCC_strh && stream.StrhChunk == nullptr) stream.StrhChunk = item.get();
                if (item->ChunkId == FOURCC_strf && stream.StrfChunk == nullptr) stream.StrfChunk = item.get();
                if (item->ChunkId == FOURCC_indx && stream.IndxChunk == nullptr) stream.IndxChunk = item.get();
            }
            stream.Strh = stream.StrhChunk != nullptr ? stream.StrhChunk->Strh() : nullptr;
            stream.Type = stream.Strh != nullptr ? stream.Strh->Type : 0;
            FStreams.push_back(stream);
        }
    }

    for (size_t r = 0; r < FMovis.size(); ++r) {
        if (FMovis[r] == nullptr) continue;
        for (const auto& child : FMovis[r]->SubChunks) {
            if (child->IsList()) continue;
            FData.push_back({child->ChunkOffset, child->ChunkId, child->ChunkSize});
            if (child->ChunkId == FOURCC_JUNK || IsIndexId(child->ChunkId)) continue;
            if (r == 0) ++FDataChunksFirstMovi;
            TStream* stream = StreamOf(DataStreamNumber(child->ChunkId));
            if (stream == nullptr) continue;
            ++stream->Chunks;
            if (r == 0) ++stream->ChunksFirstRiff;
            stream->Bytes += child->ChunkSize;
            stream->MaxSize = std::max(stream->MaxSize, child->ChunkSize);
        }
    }
    // Damaged files may hold RIFF chunks whose lists overlap; lookups need the order.
    std::sort(FData.begin(), FData.end(), [](const TDataRef& a, const TDataRef& b) { return a.Offset < b.Offset; });
}

// Module 1: the RIFF framing against the file.
void TValidator::CheckRiff() {
    if (FRoot.SubChunks.empty()) {
        Add(ModRiff, Error, "empty file", Format("The file holds no chunk (%lld bytes)", static_cast<long long>(FFileSize)));
        return;
    }
    const TAVICommonChunk& first = *FRoot.SubChunks.front();
    if (first.ChunkId != FOURCC_RIFF)
        Add(ModRiff, Error, "no RIFF", At(first) + ": the file does not begin with a RIFF chunk");
    else if (first.ListType != FOURCC_AVI)
        Add(ModRiff, Error, "not AVI", At(first) + Format(": the first RIFF chunk is of form '%s', not 'AVI '",
                                                           FourCCToStr(first.ListType).c_str()));
    int64_t lastEnd = 0;
    for (size_t i = 0; i < FRiffs.size(); ++i) {
        const TAVICommonChunk& riff = *FRiffs[i];
        const int64_t end = riff.ChunkOffset + 8 + riff.ChunkSize;
        if (end > FFileSize)
            Add(ModRiff, Error, "file shorter than RIFF",
                At(riff) + Format(": the chunk declares %lld bytes, the file ends %lld bytes before its end",
                                  static_cast<long long>(riff.ChunkSize), static_cast<long long>(end - FFileSize)));
        if (&riff != &first && riff.ListType != FOURCC_AVIX)
            Add(ModRiff, Warning, "unexpected RIFF form",
                At(riff) + Format(": a further RIFF chunk of form '%s', not 'AVIX'", FourCCToStr(riff.ListType).c_str()));
        lastEnd = std::max(lastEnd, end + (riff.ChunkSize & 1));
    }
    if (!FRiffs.empty() && lastEnd < FFileSize)
        Add(ModRiff, Warning, "bytes after last RIFF",
            Format("%lld bytes follow the end of the last RIFF chunk, from 0x%016llX to the end of the file",
                   static_cast<long long>(FFileSize - lastEnd), static_cast<unsigned long long>(lastEnd)));
}

// Module 2: odd-sized chunks must be followed by a pad byte, which their list's size counts.
void TValidator::CheckPadding(const TAVICommonChunk& list) {
    std::vector<const TAVICommonChunk*> pending{&list};
    size_t visited = 0;
    while (!pending.empty()) {
        const TAVICommonChunk& parent = *pending.back();
        pending.pop_back();
        const bool inMovi = parent.ListType == FOURCC_movi;
        const int64_t parentEnd = parent.Parent == nullptr ? FFileSize : parent.ChunkOffset + 8 + parent.ChunkSize;
        const auto& children = parent.SubChunks;
        for (size_t i = 0; i < children.size(); ++i) {
            const TAVICommonChunk& c = *children[i];
            Poll(++visited);
            if (!c.SubChunks.empty()) pending.push_back(&c);
            if ((c.ChunkSize & 1) == 0) continue;
            const int64_t end = c.ChunkOffset + 8 + c.ChunkSize;
            bool missing = false;
            if (i + 1 < children.size()) {
                const TAVICommonChunk& next = *children[i + 1];
                if (inMovi) {
                    missing = next.ChunkOffset == end;
                } else if (next.ChunkOffset == end + 1 && !PlausibleId(next.ChunkId)) {
                    // Outside movi the reader steps over the pad byte; when the next header makes
                    // sense only without that step, the writer left the pad byte out.
                    uint8_t bytes[4];
                    FStream.Seek(end);
                    missing = FStream.Read(bytes, 4) == 4 && PlausibleId(GetU32LE(bytes));
                }
            } else {
                missing = end == parentEnd && end <= FFileSize;
            }
            if (missing)
                Add(ModParser, Warning, "missing pad byte",
                    At(c) + Format(": odd size %lld without the pad byte that must follow it",
                                   static_cast<long long>(c.ChunkSize)));
        }
    }
}

// Module 3: the main header and the stream headers against each other and against the data.
void TValidator::CheckHeaders() {
    if (FFirstRiff == nullptr) return;
    if (FHdrl == nullptr) {
        Add(ModHeaders, Error, "no hdrl", At(*FFirstRiff) + ": no 'hdrl' header list");
        return;
    }
    if (FAvihChunk == nullptr) {
        Add(ModHeaders, Error, "no avih", At(FOURCC_LIST, FHdrl->ChunkOffset) + ": the header list holds no 'avih' chunk");
    } else {
        if (FHdrl->SubChunks.front().get() != FAvihChunk)
            Add(ModHeaders, Warning, "avih not first", At(*FAvihChunk) + ": not the first chunk of the header list");
        if (FAvihChunk->ChunkSize < 56)
            Add(ModHeaders, Error, "avih short",
                At(*FAvihChunk) + Format(": size %lld, the main header needs 56 bytes",
                                         static_cast<long long>(FAvihChunk->ChunkSize)));
    }
    if (FAvih != nullptr && FAvih->Streams != FStreams.size())
        Add(ModHeaders, Error, "stream count",
            At(*FAvihChunk) + Format(": Streams is %u, the header list holds %zu 'strl' lists", FAvih->Streams,
                                     FStreams.size()));

    const TStream* video = nullptr;
    for (const TStream& s : FStreams) {
        const std::string strl = At(FOURCC_LIST, s.Strl->ChunkOffset);
        if (s.StrhChunk == nullptr)
            Add(ModHeaders, Error, "no strh", strl + Format(": stream %d has no 'strh' chunk", s.Number));
        if (s.StrfChunk == nullptr)
            Add(ModHeaders, Error, "no strf", strl + Format(": stream %d has no 'strf' chunk", s.Number));
        if (s.Strh == nullptr) continue;
        const AVISTREAMHEADER& h = *s.Strh;
        const std::string strh = At(*s.StrhChunk);
        if (h.Rate == 0 || h.Scale == 0)
            Add(ModHeaders, Error, "rate or scale zero",
                strh + Format(": stream %d has Rate %u and Scale %u; neither may be 0", s.Number, h.Rate, h.Scale));

        if (s.StrfChunk != nullptr) {
            const TAVICommonChunk& f = *s.StrfChunk;
            const std::string strf = At(f);
            if (s.Type == FOURCC_vids) {
                if (f.ChunkSize < BITMAPINFOHEADER::ByteSize || (f.VidStrf() != nullptr && f.VidStrf()->Size < 40))
                    Add(ModHeaders, Error, "strf kind",
                        strf + Format(": stream %d is a video stream, but its format (size %lld) is no BITMAPINFOHEADER",
                                      s.Number, static_cast<long long>(f.ChunkSize)));
                else if (video == nullptr)
                    video = &s;
            } else if (s.Type == FOURCC_auds) {
                const WAVEFORMATEX* w = f.AudStrf();
                if (f.ChunkSize < 14)
                    Add(ModHeaders, Error, "strf kind",
                        strf + Format(": stream %d is an audio stream, but its format (size %lld) is no WAVEFORMATEX",
                                      s.Number, static_cast<long long>(f.ChunkSize)));
                else if (w != nullptr && f.ChunkSize >= 40 && (w->FormatTag | (uint32_t{w->Channels} << 16)) == 40)
                    Add(ModHeaders, Error, "strf kind",
                        strf + Format(": stream %d is an audio stream, but its format is a BITMAPINFOHEADER", s.Number));
                else if (w != nullptr && w->Channels == 0)
                    Add(ModHeaders, Error, "no channels", strf + Format(": audio stream %d has 0 channels", s.Number));
                else if (w != nullptr && (w->FormatTag == 1 || w->FormatTag == 3)) {
                    // PCM and IEEE float: every sample frame holds each channel's sample in whole bytes.
                    const uint32_t align = uint32_t{w->Channels} * ((uint32_t{w->BitsPerSample} + 7) / 8);
                    if (w->BlockAlign != align)
                        Add(ModHeaders, Error, "pcm block align",
                            strf + Format(": BlockAlign is %u, %u channels of %u bits need %u", w->BlockAlign,
                                          w->Channels, w->BitsPerSample, align));
                    const uint64_t perSec = uint64_t{w->SamplesPerSec} * align;
                    if (w->AvgBytesPerSec != perSec)
                        Add(ModHeaders, Error, "pcm bytes per second",
                            strf + Format(": AvgBytesPerSec is %u, %u samples per second of %u bytes make %llu",
                                          w->AvgBytesPerSec, w->SamplesPerSec, align,
                                          static_cast<unsigned long long>(perSec)));
                }
            } else if (s.Type == FOURCC_iavs) {
                if (f.ChunkSize < DVINFO::ByteSize)
                    Add(ModHeaders, Error, "strf kind",
                        strf + Format(": stream %d is an interleaved DV stream, but its format (size %lld) is no DVINFO",
                                      s.Number, static_cast<long long>(f.ChunkSize)));
            }
        }
        if (s.Type != FOURCC_vids && s.Type != FOURCC_auds && s.Type != FOURCC_iavs && s.Type != FOURCC_txts &&
            s.Type != FOURCC_mids)
            Add(ModHeaders, Warning, "stream type",
                strh + Format(": stream %d has the unknown type '%s'", s.Number, FourCCToStr(s.Type).c_str()));

        // Length counts the stream in Scale/Rate units: chunks when samples vary in size, else samples.
        const int64_t expected = h.SampleSize == 0 ? s.Chunks : s.Bytes / h.SampleSize;
        if (h.Length != expected)
            Add(ModHeaders, Warning, "stream length",
                strh + Format(h.SampleSize == 0 ? ": Length is %u, stream %d holds %lld chunks"
                                                : ": Length is %u, stream %d holds %lld samples",
                              h.Length, s.Number, static_cast<long long>(expected)));
        // 0 leaves the buffer size to the reader.
        if (h.SuggestedBufferSize != 0 && h.SuggestedBufferSize < s.MaxSize)
            Add(ModHeaders, Warning, "suggested buffer size",
                strh + Format(": SuggestedBufferSize is %u, the largest chunk of stream %d holds %lld bytes",
                              h.SuggestedBufferSize, s.Number, static_cast<long long>(s.MaxSize)));
    }

    if (FAvih == nullptr || video == nullptr) return;
    const std::string avih = At(*FAvihChunk);
    const BITMAPINFOHEADER* bi = video->StrfChunk->VidStrf();
    if (bi != nullptr) {
        const int64_t height = std::llabs(static_cast<int64_t>(bi->Height));
        if (FAvih->Width != static_cast<uint32_t>(bi->Width) || FAvih->Height != height)
            Add(ModHeaders, Warning, "frame size",
                avih + Format(": the frame is %ux%u, the video format of stream %d says %dx%lld", FAvih->Width,
                              FAvih->Height, video->Number, bi->Width, static_cast<long long>(height)));
    }
    const AVISTREAMHEADER& vh = *video->Strh;
    if (vh.Rate != 0 && vh.Scale != 0) {
        const double expected = 1e6 * vh.Scale / vh.Rate;
        // Writers round the frame time to whole microseconds.
        if (std::fabs(FAvih->MicroSecPerFrame - expected) > std::max(1.0, expected * 0.001))
            Add(ModHeaders, Warning, "frame time",
                avih + Format(": MicroSecPerFrame is %u, stream %d's rate %u/%u gives %.0f", FAvih->MicroSecPerFrame,
                              video->Number, vh.Rate, vh.Scale, expected));
    }
    if (FAvih->TotalFrames != video->ChunksFirstRiff)
        Add(ModHeaders, Warning, "total frames",
            avih + Format(": TotalFrames is %u, the first RIFF holds %lld frames of video stream %d",
                          FAvih->TotalFrames, static_cast<long long>(video->ChunksFirstRiff), video->Number));
}

// Module 7: every data chunk names an existing stream, with a kind that fits it.
void TValidator::CheckStreamData() {
    if (FHdrl == nullptr) return; // without headers there are no streams to hold the data against
    size_t n = 0;
    for (const auto* movi : FMovis) {
        if (movi == nullptr) continue;
        for (const auto& child : movi->SubChunks) {
            Poll(++n);
            const uint32_t id = child->ChunkId;
            if (child->IsList() || id == FOURCC_JUNK || (FourCCChar(id, 0) == '7' && FourCCChar(id, 1) == 'F'))
                continue;
            if (IsIndexId(id)) {
                const int number = IndexStreamNumber(id);
                if (StreamOf(number) == nullptr)
                    Add(ModData, Error, "index of missing stream",
                        At(*child) + Format(": an index chunk of stream %d, which does not exist", number));
                continue;
            }
            const int number = DataStreamNumber(id);
            const TStream* stream = StreamOf(number);
            if (stream == nullptr) {
                Add(ModData, Error, "data of missing stream",
                    number < 0 ? At(*child) + ": the chunk id names no stream"
                               : At(*child) + Format(": data of stream %d, which does not exist", number));
                continue;
            }
            const std::string code = TypeCode(id);
            const bool videoLike = stream->Type == FOURCC_vids || stream->Type == FOURCC_iavs;
            if ((videoLike && code == "wb") || (stream->Type == FOURCC_auds && IsVideoCode(code)))
                Add(ModData, Error, "data kind",
                    At(*child) + Format(": '%s' data in stream %d, which is of type '%s'", code.c_str(), number,
                                        FourCCToStr(stream->Type).c_str()));
        }
    }
}

// Module 4: the legacy index of the first RIFF.
void TValidator::CheckIdx1() {
    if (FFirstRiff == nullptr) return;
    TAVICommonChunk* idx1 = nullptr;
    FFirstRiff->FindChunkByName(FOURCC_idx1, false, idx1);
    if (FAvih != nullptr) {
        const bool flag = (FAvih->Flags & AVIF_HASINDEX) != 0;
        if (flag && idx1 == nullptr)
            Add(ModIdx1, Warning, "has index flag", At(*FAvihChunk) + ": AVIF_HASINDEX is set, but the file has no 'idx1' index");
        if (!flag && idx1 != nullptr)
            Add(ModIdx1, Warning, "has index flag", At(*idx1) + ": the file has an index, but AVIF_HASINDEX is not set");
    }
    if (idx1 == nullptr || idx1->Idx1() == nullptr) return;
    const auto& entries = idx1->Idx1()->Entries;
    const std::string where = At(*idx1);
    const TAVICommonChunk* movi = FMovis.empty() ? nullptr : FMovis.front();
    if (movi == nullptr) {
        Add(ModIdx1, Error, "idx1 without movi", where + ": an index, but the first RIFF has no 'movi' list");
        return;
    }
    // Writers give offsets from the 'movi' list type or from the start of the file; the first entry
    // that names a data chunk tells which, as readers decide it.
    const int64_t moviBase = movi->ChunkOffset + 8;
    int64_t base = moviBase;
    for (const auto& e : entries) {
        if (e.ChunkId == FOURCC_rec || (e.Flags & AVIIF_LIST) != 0) continue;
        const TDataRef* relative = FindData(moviBase + e.Offset);
        const TDataRef* absolute = FindData(e.Offset);
        if ((relative == nullptr || relative->Id != e.ChunkId) && absolute != nullptr && absolute->Id == e.ChunkId)
            base = 0;
        break;
    }

    int64_t counted = 0;
    bool firstVideoSeen = false;
    const int video = FirstVideoStream();
    for (size_t i = 0; i < entries.size(); ++i) {
        Poll(i);
        const TAVIidx1Entry& e = entries[i];
        if (e.ChunkId == FOURCC_rec || (e.Flags & AVIIF_LIST) != 0) continue;
        ++counted;
        const int64_t at = base + e.Offset;
        const TDataRef* ref = FindData(at);
        const std::string entry = where + Format(": entry %zu ('%s', offset 0x%08X)", i, FourCCToStr(e.ChunkId).c_str(), e.Offset);
        if (ref == nullptr)
            Add(ModIdx1, Error, "idx1 entry target",
                entry + Format(" points at 0x%016llX, where no chunk starts", static_cast<unsigned long long>(at)));
        else if (ref->Id != e.ChunkId)
            Add(ModIdx1, Error, "idx1 entry target", entry + Format(" points at a '%s' chunk", FourCCToStr(ref->Id).c_str()));
        else if (ref->Size != e.Size)
            Add(ModIdx1, Error, "idx1 entry size",
                entry + Format(" gives size %u, the chunk holds %lld bytes", e.Size, static_cast<long long>(ref->Size)));
        if (!firstVideoSeen && video >= 0 && DataStreamNumber(e.ChunkId) == video && IsVideoCode(TypeCode(e.ChunkId))) {
            firstVideoSeen = true;
            if ((e.Flags & AVIIF_KEYFRAME) == 0)
                Add(ModIdx1, Warning, "first frame key", entry + ": the first video frame is not marked as a key frame");
        }
    }
    FIdx1Entries = counted;
    if (counted != FDataChunksFirstMovi)
        Add(ModIdx1, Warning, "idx1 entry count",
            where + Format(": %lld entries, the first 'movi' list holds %lld data chunks", static_cast<long long>(counted),
                           static_cast<long long>(FDataChunksFirstMovi)));
}

// Module 5: the OpenDML extended header and the two-level index.
void TValidator::CheckOpenDML() {
    if (FFirstRiff == nullptr || FHdrl == nullptr) return;
    TAVICommonChunk* dmlh = nullptr;
    FHdrl->FindChunkByName(FOURCC_dmlh, true, dmlh);
    const int video = FirstVideoStream();
    if (FRiffs.size() > 1) {
        if (dmlh == nullptr)
            Add(ModOpenDML, Warning, "no dmlh",
                At(*FRiffs[1]) + ": the file has 'AVIX' parts, but no 'dmlh' extended header");
        for (const TStream& s : FStreams)
            if (s.IndxChunk == nullptr)
                Add(ModOpenDML, Warning, "no indx",
                    At(FOURCC_LIST, s.Strl->ChunkOffset) +
                        Format(": the file has 'AVIX' parts, but stream %d has no 'indx' index", s.Number));
    }
    if (dmlh != nullptr && dmlh->Dmlh() != nullptr && video >= 0 && dmlh->Dmlh()->GrandFrames != FStreams[video].Chunks)
        Add(ModOpenDML, Warning, "grand frames",
            At(*dmlh) + Format(": GrandFrames is %u, the file holds %lld frames of video stream %d", dmlh->Dmlh()->GrandFrames,
                               static_cast<long long>(FStreams[video].Chunks), video));

    std::unordered_map<const TAVICommonChunk*, int> referenced;
    for (const TStream& s : FStreams) {
        if (s.IndxChunk == nullptr || s.IndxChunk->Indx() == nullptr) continue;
        const TAVIindxChunk& indx = *s.IndxChunk->Indx();
        const std::string where = At(*s.IndxChunk);
        if (DataStreamNumber(indx.ChunkId) != s.Number)
            Add(ModOpenDML, Error, "indx chunk id",
                where + Format(": indexes '%s' chunks, which are not of stream %d", FourCCToStr(indx.ChunkId).c_str(), s.Number));
        int64_t durations = 0;
        for (size_t j = 0; j < indx.Entries.size(); ++j) {
            Poll(j);
            const TAVISuperIndexEntry& e = indx.Entries[j];
            durations += e.Duration;
            const std::string entry = where + Format(": entry %zu (offset 0x%016llX)", j, static_cast<unsigned long long>(e.Offset));
            const auto found = FIndexChunks.find(static_cast<int64_t>(e.Offset));
            if (found == FIndexChunks.end()) {
                Add(ModOpenDML, Error, "indx entry target", entry + " points where no 'ix##' chunk starts");
                continue;
            }
            const TAVICommonChunk& ix = *found->second;
            referenced[&ix] = s.Number;
            if (IndexStreamNumber(ix.ChunkId) != s.Number) {
                Add(ModOpenDML, Error, "indx entry target",
                    entry + Format(" points at '%s', not at an index of stream %d", FourCCToStr(ix.ChunkId).c_str(), s.Number));
                continue;
            }
            // Writers count the size with or without the chunk header.
            if (e.Size != ix.ChunkSize + 8 && e.Size != ix.ChunkSize)
                Add(ModOpenDML, Warning, "indx entry size",
                    entry + Format(" gives size %u, the index chunk holds %lld bytes", e.Size, static_cast<long long>(ix.ChunkSize + 8)));
            const TAVIStdIndexEx* sx = ix.IxXX();
            if (sx == nullptr) continue;
            if (sx->ChunkId != indx.ChunkId)
                Add(ModOpenDML, Error, "ix chunk id",
                    At(ix) + Format(": indexes '%s' chunks, its super index '%s' chunks", FourCCToStr(sx->ChunkId).c_str(),
                                    FourCCToStr(indx.ChunkId).c_str()));
            if (sx->LongsPerEntry != 2) continue;
            int64_t duration = sx->Entries.size();
            if (s.Strh != nullptr && s.Strh->SampleSize != 0) {
                int64_t bytes = 0;
                for (const auto& x : sx->Entries) bytes += x.Size & StdIndexSizeMask;
                duration = bytes / s.Strh->SampleSize;
            }
            if (e.Duration != duration)
                Add(ModOpenDML, Warning, "indx duration",
                    entry + Format(" gives duration %u, its index chunk %s covers %lld", e.Duration, At(ix).c_str(),
                                   static_cast<long long>(duration)));
        }
        if (s.Strh != nullptr && durations != s.Strh->Length)
            Add(ModOpenDML, Warning, "indx total duration",
                where + Format(": the durations add up to %lld, the stream's Length is %u", static_cast<long long>(durations),
                               s.Strh->Length));
    }
    size_t n = 0;
    for (const auto& [offset, ix] : FIndexChunks) {
        Poll(++n);
        CheckStdIndex(*ix);
        if (referenced.find(ix) == referenced.end() && !FStreams.empty() && ix->IxXX() != nullptr)
            Add(ModOpenDML, Warning, "unreferenced ix", At(*ix) + ": no super index points at this index chunk");
    }
}

void TValidator::CheckStdIndex(const TAVICommonChunk& ix) {
    const TAVIStdIndexEx* sx = ix.IxXX();
    if (sx == nullptr || sx->LongsPerEntry != 2) return;
    for (size_t i = 0; i < sx->Entries.size(); ++i) {
        Poll(i);
        const TAVIStdIndexEntry& e = sx->Entries[i];
        // Entries point at the data after the chunk header.
        const int64_t at = static_cast<int64_t>(sx->BaseOffset + e.Offset) - 8;
        const TDataRef* ref = FindData(at);
        const uint32_t size = e.Size & StdIndexSizeMask;
        const std::string entry = At(ix) + Format(": entry %zu (offset 0x%08X)", i, e.Offset);
        if (ref == nullptr)
            Add(ModOpenDML, Error, "ix entry target",
                entry + Format(" points at data at 0x%016llX, where no chunk starts", static_cast<unsigned long long>(at + 8)));
        else if (ref->Id != sx->ChunkId)
            Add(ModOpenDML, Error, "ix entry target", entry + Format(" points at a '%s' chunk", FourCCToStr(ref->Id).c_str()));
        else if (ref->Size != size)
            Add(ModOpenDML, Error, "ix entry size",
                entry + Format(" gives size %u, the chunk holds %lld bytes", size, static_cast<long long>(ref->Size)));
    }
}

// Module 6: what was checked and what was found.
void TValidator::Summary() {
    int64_t dataChunks = 0;
    for (const TStream& s : FStreams) dataChunks += s.Chunks;
    FFindings.Add(ModSummary, Info, "summary",
                  Format("Checked %lld chunks in %zu RIFF part(s): %zu stream(s), %lld data chunks, %s, %zu OpenDML "
                         "standard index chunk(s)",
                         static_cast<long long>(FChunkCount), FRiffs.size(), FStreams.size(),
                         static_cast<long long>(dataChunks),
                         FIdx1Entries >= 0 ? Format("idx1 with %lld entries", static_cast<long long>(FIdx1Entries)).c_str()
                                           : "no idx1",
                         FIndexChunks.size()));
    FFindings.Add(ModSummary, Info, "summary",
                  Format("Found %lld error(s) and %lld warning(s)", static_cast<long long>(FFindings.Errors),
                         static_cast<long long>(FFindings.Warnings)));
}
} // namespace

bool ValidateAVIFile(const std::string& fileName, const TFindingSink& sink, TValidationProgress& progress) {
    try {
        TValidator validator(fileName, sink, progress);
        return validator.Run();
    } catch (...) {
        return false;
    }
}
