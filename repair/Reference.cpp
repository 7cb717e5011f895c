/*
 * Judges whether a stretch of an input fits the stream headers of another, reference file, and
 * builds the header that stretch then gets. LoadReferenceHeader scans the reference, copies its
 * header list with the size field set to the payload actually found, and keeps its streams.
 * ReferenceMismatch samples the stretch with TSampler: at most 600 data chunks within 256 MiB,
 * counted per stream. Mismatch then checks stream numbers, kinds, missing streams, the share of
 * video chunks carrying the codec's signature, and audio sizes against the block alignment. It
 * returns the first reason found, or an empty string. ReferencePrefix writes a RIFF head, the
 * copied header list and a movi head in front of a stretch of a given length.
 */
#include "repair/Reference.h"

#include "model/ChunkKinds.h"
#include "platform/FourCC.h"
#include "platform/LittleEndian.h"
#include "repair/Bytes.h"
#include "repair/HeadSearch.h"
#include "repair/KeyFrames.h"
#include "repair/Scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace repair;

namespace {
// The sample of a run a fit is judged on: enough chunks of every stream of common interleaves.
constexpr int SampleChunks = 600;
// 256 MiB, so a stretch with long damaged gaps does not make the sample read the whole input.
constexpr int64_t SampleSpan = int64_t{256} << 20;
// A few damaged chunks do not make a codec another; most must carry its signature.
constexpr double SignatureShare = 0.9;

// Owns the descriptor and closes it once; copying is deleted so no two objects close the same one.
class TFd {
public:
    explicit TFd(const std::string& path) : FFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~TFd() {
        if (FFd >= 0) ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    [[nodiscard]] int Get() const { return FFd; }

private:
    int FFd;
};

// A data chunk head at `at` whose payload ends by `to`.
bool DataHeadAt(TSource& source, int64_t at, int64_t to, uint32_t& id, uint32_t& size) {
    // The payload must end by `to`: with at 100 and to 200, the size can be at most 92.
    return at >= 0 && to - at >= 8 && source.Head(at, id, size) && IsFrameOrSampleId(id) &&
           static_cast<int64_t>(size) <= to - at - 8;
}

// What may follow a chunk of a run: the run's end, or a head of movi or of what follows a movi.
bool RunGoesOnAt(TSource& source, int64_t at, int64_t to) {
    uint32_t id = 0, size = 0;
    // A run that ends exactly at the limit goes on validly.
    if (at == to) return true;
    if (to - at < 8 || !source.Head(at, id, size)) return false;
    if (IsFrameOrSampleId(id) || IsStdIndexId(id) || id == FOURCC_JUNK)
        return static_cast<int64_t>(size) <= to - at - 8;
    // An idx1 or a list ends a movi, so its size is not checked against `to`.
    return id == FOURCC_idx1 || IsListId(id);
}

// Where the chunk at `at` of this size ends: after its pad byte when a head follows that.
int64_t After(TSource& source, int64_t at, uint32_t size, int64_t to) {
    const int64_t end = at + 8 + static_cast<int64_t>(size);
    // An odd chunk's pad byte is counted only when a valid head follows it. Otherwise the chunk is
    // taken to end right after its payload. With at 0 and size 5, end is 13, and 14 is returned
    // only when a head is valid there.
    if (size % 2 != 0 && end < to && RunGoesOnAt(source, end + 1, to)) return end + 1;
    return end;
}

// Two data chunks one after the other, and after them a head or the run's end.
bool RunAt(TSource& source, int64_t at, int64_t to) {
    uint32_t id = 0, size = 0;
    if (!DataHeadAt(source, at, to, id, size)) return false;
    // Two data heads in a row, plus what follows them, make a single stray match unlikely to pass
    // as a run.
    const int64_t second = After(source, at, size, to);
    if (!DataHeadAt(source, second, to, id, size)) return false;
    return RunGoesOnAt(source, After(source, second, size, to), to);
}

// What the sample found of one stream.
struct TSampled {
    bool Video = false, Audio = false;
    int64_t Chunks = 0, Empty = 0, Signed = 0, Unaligned = 0;
    int64_t FirstUnaligned = 0;
};

// Big-endian, unlike the container, because length-prefixed NAL units store their length that way.
uint32_t BE32(const uint8_t* b) { return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]; }

bool StartCode(const uint8_t* b, size_t n, size_t& after) {
    // A 3-byte code needs n of at least 4 so the byte after it can be read, and a 4-byte code
    // needs 5.
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1) {
        after = 3;
        return true;
    }
    if (n >= 5 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1) {
        after = 4;
        return true;
    }
    return false;
}

// An H.264 NAL unit header: forbidden bit clear, a type of a coded slice, parameter set, SEI or delimiter.
bool H264Nal(uint8_t h) { return (h & 0x80) == 0 && (h & 0x1F) >= 1 && (h & 0x1F) <= 23; }
// The HEVC unit type sits in bits 1 to 6 of the first header byte.
bool HevcNal(uint8_t h) { return (h & 0x80) == 0 && (h >> 1) <= 40; }

// The bytes a raw frame of this format takes, or 0 when the format is no raw one known here.
int64_t RawFrameSize(const TStreamInfo& s) {
    // A negative height marks a bottom-up or top-down order, so only its magnitude counts toward
    // the size.
    const int64_t w = s.Width, h = s.Height < 0 ? -int64_t{s.Height} : s.Height;
    // Bits per pixel, read at byte 14 of the format; a format shorter than 16 bytes gives 0, so
    // BI_RGB then yields no raw size.
    const uint16_t bits = s.Format.size() >= 16 ? GetU16LE(reinterpret_cast<const uint8_t*>(s.Format.data()) + 14) : 0;
    switch (s.Compression) {
    // With width 641 at 24 bits: 15384 bits plus 31, divided by 32, gives 481 words, or 1924 bytes
    // a row.
    case 0: return (w * bits + 31) / 32 * 4 * h; // BI_RGB: rows padded to four bytes
    case MakeFourCC("I420"):
    case MakeFourCC("IYUV"):
    // A 640 by 480 frame takes 460800 bytes.
    case MakeFourCC("YV12"): return w * h * 3 / 2;
    case MakeFourCC("YUY2"):
    case MakeFourCC("UYVY"):
    case MakeFourCC("YUYV"):
    case MakeFourCC("YVYU"): return w * h * 2;
    case MakeFourCC("Y800"):
    case MakeFourCC("GREY"): return w * h;
    default: return 0;
    }
}

bool IsJpegCodec(uint32_t c) {
    for (const uint32_t name : {MakeFourCC("MJPG"), MakeFourCC("mjpg"), MakeFourCC("JPEG"), MakeFourCC("jpeg"),
                                MakeFourCC("AVRn"), MakeFourCC("dmb1"), MakeFourCC("MJPA"), MakeFourCC("AVDJ")})
        if (c == name) return true;
    return false;
}
bool IsDvCodec(uint32_t c) {
    for (const uint32_t name : {MakeFourCC("dvsd"), MakeFourCC("DVSD"), MakeFourCC("dv25"), MakeFourCC("dvsl"),
                                MakeFourCC("dv50"), MakeFourCC("dvhd"), MakeFourCC("CDVC"), MakeFourCC("dvc ")})
        if (c == name) return true;
    return false;
}

// The signature a video chunk of the reference's codec carries, as a name for the reason of a
// refusal, and the test of one chunk (its first bytes and its size); an empty name: none known.
struct TSignature {
    std::string Name;
    bool (*Fits)(const TStreamInfo&, const uint8_t*, size_t, int64_t) = nullptr;
};

// A raw size wins over a codec name, and JPEG and DV are matched on the handler as well as the
// compression, before the key-frame rule is consulted.
TSignature SignatureOf(const TStreamInfo& s) {
    const TKeyFrameRule rule = KeyFrameRuleFor(s.Strh.Type, s.Strh.Handler, s.Compression);
    // The test captures nothing, so it can be a plain function pointer; it recomputes the size
    // from the stream it is passed.
    if (RawFrameSize(s) > 0)
        return {"raw frames of " + std::to_string(RawFrameSize(s)) + " bytes",
                [](const TStreamInfo& st, const uint8_t*, size_t, int64_t size) { return size == RawFrameSize(st); }};
    if (IsJpegCodec(s.Compression) || IsJpegCodec(s.Strh.Handler))
        return {"JPEG pictures (SOI)", [](const TStreamInfo&, const uint8_t* b, size_t n, int64_t) {
                    return n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
                }};
    if (IsDvCodec(s.Compression) || IsDvCodec(s.Strh.Handler))
        return {"DV frames (120000 or 144000 bytes)", [](const TStreamInfo&, const uint8_t*, size_t, int64_t size) {
                    return size == 120000 || size == 144000 || size == 240000 || size == 288000;
                }};
    switch (rule) {
    case TKeyFrameRule::Mpeg4Part2:
        return {"MPEG-4 start codes (VOS, VOL, GOV, VOP)", [](const TStreamInfo&, const uint8_t* b, size_t n, int64_t) {
                    return n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 &&
                           (b[3] <= 0x2F || b[3] == 0xB0 || b[3] == 0xB2 || b[3] == 0xB3 || b[3] == 0xB5 ||
                            b[3] == 0xB6);
                }};
    case TKeyFrameRule::H264:
        return {"H.264 NAL units", [](const TStreamInfo&, const uint8_t* b, size_t n, int64_t size) {
                    size_t at = 0;
                    if (StartCode(b, n, at)) return H264Nal(b[at]);
                    // Without a start code, the first 4 bytes are taken as a NAL length of at
                    // least 1 that leaves the unit inside the chunk, and the header byte follows
                    // at 4.
                    return n >= 5 && BE32(b) >= 1 && BE32(b) <= size - 4 && H264Nal(b[4]);
                }};
    case TKeyFrameRule::Hevc:
        return {"HEVC NAL units", [](const TStreamInfo&, const uint8_t* b, size_t n, int64_t size) {
                    size_t at = 0;
                    if (StartCode(b, n, at)) return HevcNal(b[at]);
                    // An HEVC NAL header is 2 bytes long, so the length must be at least 2 and 6
                    // bytes must have been read.
                    return n >= 6 && BE32(b) >= 2 && BE32(b) <= size - 4 && HevcNal(b[4]);
                }};
    case TKeyFrameRule::Mpeg12:
        return {"MPEG video start codes", [](const TStreamInfo&, const uint8_t* b, size_t n, int64_t) {
                    return n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 &&
                           (b[3] == 0xB3 || b[3] == 0xB8 || b[3] == 0x00 || b[3] == 0xB5);
                }};
    case TKeyFrameRule::H263:
        return {"H.263 picture start codes", [](const TStreamInfo&, const uint8_t* b, size_t n, int64_t) {
                    return n >= 3 && b[0] == 0 && b[1] == 0 && (b[2] & 0xFC) == 0x80;
                }};
    default: return {};
    }
}

// The data chunks of the run from start on, a sample of them: each stream's kinds, and for video
// whether it carries the signature, for audio whether its size fits the block alignment.
class TSampler {
public:
    // Only references are held: the source and the reference must outlive the sampler.
    TSampler(TSource& source, const TReferenceHeader& reference) : FSource(source), FRef(reference) {}
    std::map<int, TSampled> Run(int64_t start);

private:
    void Take(int64_t at, uint32_t id, uint32_t size);

    TSource& FSource;
    const TReferenceHeader& FRef;
    std::map<int, TSampled> FStreams;
};

std::map<int, TSampled> TSampler::Run(int64_t start) {
    const int64_t to = FSource.Size();
    // The span ends at whichever comes first, 256 MiB on or the input's end.
    const int64_t limit = start + std::min(SampleSpan, to - start);
    int taken = 0;
    for (int64_t pos = start; pos < limit && taken < SampleChunks;) {
        uint32_t id = 0, size = 0;
        // A data chunk is taken only when what follows it is also valid, so one torn head does not
        // enter the sample.
        if (DataHeadAt(FSource, pos, to, id, size) && RunGoesOnAt(FSource, After(FSource, pos, size, to), to)) {
            Take(pos, id, size);
            ++taken;
            pos = After(FSource, pos, size, to);
            continue;
        }
        // Standard indexes and JUNK inside a movi are stepped over without being counted.
        if (FSource.Head(pos, id, size) && (IsStdIndexId(id) || id == FOURCC_JUNK) &&
            static_cast<int64_t>(size) <= to - pos - 8) {
            pos = After(FSource, pos, size, to);
            continue;
        }
        // Past a damaged stretch to the next run; an idx1 or a list ends the movi.
        if (id == FOURCC_idx1 || IsListId(id)) break;
        // A default control is used, and the search stops at the sample's limit rather than the
        // input's end.
        const int64_t next = FindChunkRun(FSource, TControl{}, pos + 1, limit);
        if (next < 0) break;
        pos = next;
    }
    return FStreams;
}

void TSampler::Take(int64_t at, uint32_t id, uint32_t size) {
    // Every chunk counts toward its stream's kind, even a stream the reference lacks, so Mismatch
    // can name it.
    const int stream = DataStreamNumber(id);
    TSampled& s = FStreams[stream];
    ++s.Chunks;
    const bool video = IsVideoKind(DataKindOf(id));
    (video ? s.Video : s.Audio) = true;
    if (static_cast<size_t>(stream) >= FRef.Streams.size()) return;
    const TStreamInfo& ref = FRef.Streams[static_cast<size_t>(stream)];
    // Empty chunks are counted apart and never tested, so they neither pass nor fail the signature
    // share.
    if (size == 0) {
        ++s.Empty;
        return;
    }
    if (video && ref.Strh.Type == FOURCC_vids) {
        const TSignature sig = SignatureOf(ref);
        uint8_t b[16] = {};
        // Up to 16 bytes are read; a shorter chunk gives the test fewer, and the test checks n
        // itself.
        const size_t n = std::min<size_t>(size, sizeof b);
        if (sig.Fits != nullptr && FSource.Read(at + 8, b, n) && sig.Fits(ref, b, n, size)) ++s.Signed;
    } else if (!video && ref.Strh.Type == FOURCC_auds && ref.Strh.SampleSize != 0 && ref.BlockAlign > 1 &&
               size % ref.BlockAlign != 0) {
        // Only the first misfitting size is kept, for the reason text.
        if (s.Unaligned++ == 0) s.FirstUnaligned = size;
    }
}

std::string KindName(const TStreamInfo& s) {
    return s.Strh.Type == FOURCC_vids   ? "video"
           : s.Strh.Type == FOURCC_auds ? "audio"
                                        : "'" + FourCCToStr(s.Strh.Type) + "'";
}

// Why the sampled streams do not fit the reference's, or "".
std::string Mismatch(const std::map<int, TSampled>& found, const TReferenceHeader& ref) {
    // The checks run in a fixed order, and the first failure found is the one reported. First come
    // stream numbers and kinds as found, then the reference's video and audio streams without
    // chunks, then signatures and alignment.
    const auto count = static_cast<int>(ref.Streams.size());
    if (found.empty()) return "no chunk of a stream was found in it";
    for (const auto& [stream, s] : found) {
        const std::string name = "stream " + std::to_string(stream);
        if (stream >= count)
            return "its chunks name " + name + ", the reference has " + std::to_string(count) + " stream(s)";
        const TStreamInfo& r = ref.Streams[static_cast<size_t>(stream)];
        if ((s.Video && r.Strh.Type != FOURCC_vids) || (s.Audio && r.Strh.Type != FOURCC_auds))
            return "its " + name + " holds " + (s.Video ? "video" : "audio") + ", the reference's " + name + " is " +
                   KindName(r);
    }
    for (int i = 0; i < count; ++i) {
        const TStreamInfo& r = ref.Streams[static_cast<size_t>(i)];
        if ((r.Strh.Type == FOURCC_vids || r.Strh.Type == FOURCC_auds) && found.count(i) == 0)
            return "the reference's stream " + std::to_string(i) + " (" + KindName(r) + ") has no chunk in it";
    }
    for (const auto& [stream, s] : found) {
        // Safe to index here, since the first loop already returned for any stream at or past
        // count.
        const TStreamInfo& r = ref.Streams[static_cast<size_t>(stream)];
        const std::string name = "stream " + std::to_string(stream);
        if (r.Strh.Type == FOURCC_vids) {
            const TSignature sig = SignatureOf(r);
            const std::string codec = "'" + FourCCToStr(r.Compression) + "'";
            if (sig.Fits == nullptr)
                return "the reference's video codec " + codec + " is none whose frames Ravelin can recognise";
            const int64_t framed = s.Chunks - s.Empty;
            if (framed == 0) return "its " + name + " has no frame to check against " + codec;
            // With 600 framed chunks, at least 540 must carry the signature.
            if (static_cast<double>(s.Signed) < SignatureShare * static_cast<double>(framed))
                return "the frames of its " + name + " are no " + sig.Name + " of the reference's codec " + codec +
                       " (" + std::to_string(s.Signed) + " of " + std::to_string(framed) + " are)";
        } else if (r.Strh.Type == FOURCC_auds && s.Unaligned > 0) {
            return "the audio chunks of its " + name + " (" + std::to_string(s.FirstUnaligned) +
                   " bytes, say) do not fit the reference's block alignment of " + std::to_string(r.BlockAlign) +
                   " bytes";
        }
    }
    return "";
}
} // namespace

// noexcept: any exception is turned into a reason in why and a null result.
std::shared_ptr<const TReferenceHeader> LoadReferenceHeader(const std::string& path, std::string& why) noexcept {
    try {
        TFd file(path);
        struct stat st {};
        if (file.Get() < 0 || ::fstat(file.Get(), &st) != 0) {
            why = std::strerror(errno);
            return nullptr;
        }
        if (!S_ISREG(st.st_mode)) {
            why = "it is no file";
            return nullptr;
        }
        TSource source(file.Get(), static_cast<int64_t>(st.st_size));
        TPlan plan;
        if (!ScanInput(source, TControl{}, plan)) {
            why = "it is no RIFF AVI file";
            return nullptr;
        }
        const TNode* hdrl = nullptr;
        // The last header list of the first part is the one used.
        for (const TTopItem& item : plan.Parts.front().Items)
            if (item.Kind == TTopItem::TKind::Hdrl) hdrl = &item.Node;
        const bool streams =
            std::any_of(plan.Streams.begin(), plan.Streams.end(), [](const TStreamInfo& s) { return s.HasStrh; });
        if (hdrl == nullptr || plan.AvihOffset < 0 || !streams) {
            why = hdrl == nullptr || plan.AvihOffset < 0 ? "its header list cannot be read"
                                                         : "its header list has no stream";
            return nullptr;
        }
        auto ref = std::make_shared<TReferenceHeader>();
        ref->Path = path;
        // The head plus the payload as actually found, which can differ from the declared size.
        ref->Hdrl.resize(static_cast<size_t>(8 + hdrl->Payload));
        if (!source.Read(hdrl->Offset, ref->Hdrl.data(), ref->Hdrl.size())) {
            why = "its header list cannot be read";
            return nullptr;
        }
        // The size field is rewritten to the payload found, so a wrong declared size does not
        // carry into the output.
        SetU32(ref->Hdrl, 4, static_cast<uint32_t>(hdrl->Payload));
        // An odd payload gets a zero pad byte so that the movi head after it starts on an even
        // offset.
        if (hdrl->Payload % 2 != 0) ref->Hdrl += '\0';
        ref->Streams = plan.Streams;
        return ref;
    } catch (const std::exception& e) {
        why = e.what();
        return nullptr;
    }
}

std::string ReferenceMismatch(int fd, int64_t start, int64_t end, const TReferenceHeader& reference) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    try {
        // The view limits the source to the span from start to end, so offsets count from start,
        // hence 0 below.
        TSource source(fd, static_cast<int64_t>(st.st_size), TInputView{start, end - start, {}});
        return ReferenceMismatch(source, 0, reference);
    } catch (const std::exception& e) {
        return e.what();
    }
}

namespace repair {

int64_t FindChunkRun(TSource& source, const TControl& control, int64_t from, int64_t to) {
    const int64_t end = source.Size();
    // Runs are checked against the input's end, while `to` only bounds where the first head may
    // start; end - 7 keeps a full 8-byte head inside the input.
    return FindHead(source, control, from, std::min(to, end - 7), [&](int64_t at) { return RunAt(source, at, end); });
}

std::string ReferenceMismatch(TSource& source, int64_t start, const TReferenceHeader& reference) {
    TSampler sampler(source, reference);
    return Mismatch(sampler.Run(start), reference);
}

std::string ReferencePrefix(const TReferenceHeader& reference, int64_t length) {
    constexpr int64_t Max = 0xFFFFFFFF;
    std::string bytes = "RIFF";
    // The RIFF size counts 'AVI ', the header list, the 12 bytes of the movi list head and type,
    // and the data. With a header list of 2000 bytes and 1000000 bytes of data, that is 1002016.
    // It is capped at 0xFFFFFFFF.
    PutU32(bytes, static_cast<uint32_t>(
                      std::min<int64_t>(Max, 4 + static_cast<int64_t>(reference.Hdrl.size()) + 12 + length)));
    bytes += "AVI ";
    bytes += reference.Hdrl;
    bytes += "LIST";
    // The movi size counts its 4-byte type and the data, capped the same way.
    PutU32(bytes, static_cast<uint32_t>(std::min<int64_t>(Max, 4 + length)));
    bytes += "movi";
    return bytes;
}

} // namespace repair
