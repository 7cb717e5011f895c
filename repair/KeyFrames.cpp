#include "repair/KeyFrames.h"

#include "platform/FourCC.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {
uint32_t UpperFourCC(uint32_t fcc) {
    uint32_t upper = 0;
    for (int n = 0; n < 4; ++n) {
        const auto c = static_cast<unsigned char>(FourCCChar(fcc, n));
        upper |= static_cast<uint32_t>(std::toupper(c)) << (8 * n);
    }
    return upper;
}

bool OneOf(uint32_t upper, std::initializer_list<uint32_t> codes) {
    for (const uint32_t code : codes)
        if (upper == code) return true;
    return false;
}

// Compressions whose every frame stands alone: JPEG and DV variants, uncompressed RGB and YUV,
// lossless intra coders.
bool IntraOnly(uint32_t upper) {
    return OneOf(upper,
                 {MakeFourCC("MJPG"), MakeFourCC("AVRN"), MakeFourCC("DMB1"), MakeFourCC("LJPG"), MakeFourCC("JPGL"),
                  MakeFourCC("JPEG"), MakeFourCC("DVSD"), MakeFourCC("DVHD"), MakeFourCC("DVSL"), MakeFourCC("DV25"),
                  MakeFourCC("DV50"), MakeFourCC("DVH1"), MakeFourCC("CDVC"), MakeFourCC("DVCP"), MakeFourCC("DIB "),
                  MakeFourCC("RGB "), MakeFourCC("RAW "), MakeFourCC("I420"), MakeFourCC("IYUV"), MakeFourCC("YV12"),
                  MakeFourCC("YUY2"), MakeFourCC("YUYV"), MakeFourCC("UYVY"), MakeFourCC("YVYU"), MakeFourCC("Y800"),
                  MakeFourCC("GREY"), MakeFourCC("NV12"), MakeFourCC("NV21"), MakeFourCC("Y41P"), MakeFourCC("V210"),
                  MakeFourCC("2VUY"), MakeFourCC("HFYU"), MakeFourCC("FFVH")});
}

bool Mpeg4Part2(uint32_t upper) {
    return OneOf(upper,
                 {MakeFourCC("XVID"), MakeFourCC("DIVX"), MakeFourCC("DX50"), MakeFourCC("FMP4"), MakeFourCC("MP4V")});
}

bool H264(uint32_t upper) { return OneOf(upper, {MakeFourCC("H264"), MakeFourCC("X264"), MakeFourCC("AVC1")}); }

std::optional<TKeyFrameRule> RuleForCode(uint32_t fcc) {
    // BI_RGB and BI_BITFIELDS are numbers, not letters.
    if (fcc == 0 || fcc == 3) return TKeyFrameRule::Always;
    const uint32_t upper = UpperFourCC(fcc);
    if (IntraOnly(upper)) return TKeyFrameRule::Always;
    if (Mpeg4Part2(upper)) return TKeyFrameRule::Mpeg4Part2;
    if (H264(upper)) return TKeyFrameRule::H264;
    return std::nullopt;
}

// Position just past the next 00 00 01 at or after `from`, or size when there is none.
size_t NextStartCode(const uint8_t* data, size_t size, size_t from) {
    for (size_t i = from; i + 3 <= size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i + 3;
    return size;
}

// MPEG-4 Part 2: the two bits after the first VOP start code (00 00 01 B6) are its coding type;
// 0 is an intra VOP. Headers before it (VOS, VOL, GOV, user data) are passed over.
std::optional<bool> Mpeg4Key(const uint8_t* data, size_t size) {
    for (size_t at = NextStartCode(data, size, 0); at < size; at = NextStartCode(data, size, at))
        if (data[at] == 0xB6) {
            if (at + 1 >= size) return std::nullopt;
            return (data[at + 1] >> 6) == 0;
        }
    return std::nullopt;
}

enum class TSliceKind { None, Idr, Other };

TSliceKind SliceKind(uint8_t nalHeader) {
    const int type = nalHeader & 0x1F;
    if (type == 5) return TSliceKind::Idr;
    if (type >= 1 && type <= 4) return TSliceKind::Other;
    return TSliceKind::None;
}

// H.264 in start-code form: the first slice decides (every slice of an IDR picture is IDR).
std::optional<bool> H264AnnexBKey(const uint8_t* data, size_t size) {
    for (size_t at = NextStartCode(data, size, 0); at < size; at = NextStartCode(data, size, at)) {
        const TSliceKind kind = SliceKind(data[at]);
        if (kind != TSliceKind::None) return kind == TSliceKind::Idr;
    }
    return std::nullopt;
}

// H.264 with 4-byte big-endian lengths before each NAL unit, as some writers store AVC1.
std::optional<bool> H264LengthKey(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at + 5 <= size) {
        const uint64_t length =
            uint64_t{data[at]} << 24 | uint64_t{data[at + 1]} << 16 | uint64_t{data[at + 2]} << 8 | data[at + 3];
        if (length == 0) return std::nullopt;
        const TSliceKind kind = SliceKind(data[at + 4]);
        if (kind != TSliceKind::None) return kind == TSliceKind::Idr;
        at += 4 + length;
    }
    return std::nullopt;
}

bool StartsWithStartCode(const uint8_t* data, size_t size) {
    if (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return true;
    return size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}
} // namespace

TKeyFrameRule KeyFrameRuleFor(uint32_t streamType, uint32_t handler, uint32_t compression) noexcept {
    if (streamType == FOURCC_auds || streamType == FOURCC_iavs) return TKeyFrameRule::Always;
    if (streamType != FOURCC_vids) return TKeyFrameRule::FromIndex;
    // The format's compression is what the decoder goes by; the handler only when it says nothing.
    if (const auto rule = RuleForCode(compression)) return *rule;
    if (handler != 0)
        if (const auto rule = RuleForCode(handler)) return *rule;
    return TKeyFrameRule::FromIndex;
}

std::optional<bool> IsKeyFrame(TKeyFrameRule rule, const uint8_t* data, size_t size, bool complete) noexcept {
    // Each rule stops at the first unit that decides, so a whole payload answers no differently
    // from a long enough prefix; `complete` is for rules that may one day need to know.
    (void)complete;
    if (data == nullptr) size = 0;
    switch (rule) {
    case TKeyFrameRule::Always: return true;
    case TKeyFrameRule::Mpeg4Part2: return Mpeg4Key(data, size);
    case TKeyFrameRule::H264:
        return StartsWithStartCode(data, size) ? H264AnnexBKey(data, size) : H264LengthKey(data, size);
    case TKeyFrameRule::FromIndex: break;
    }
    return std::nullopt;
}

namespace repair {

namespace {
TKeyFrameRule RuleOf(const TStreamInfo& s) {
    return s.HasStrh ? KeyFrameRuleFor(s.Strh.Type, s.Strh.Handler, s.Compression) : TKeyFrameRule::FromIndex;
}

// What the chunk's first bytes say under the rule, read a little first and more only when needed.
std::optional<bool> KeyFromData(TSource& source, TKeyFrameRule rule, const TDataChunk& d, std::vector<uint8_t>& probe) {
    std::optional<bool> key;
    for (const size_t limit : {KeyFrameProbeFirst, KeyFrameProbeMax}) {
        const size_t want = std::min<size_t>(d.Size, limit);
        probe.resize(want);
        if (want > 0 && !source.Read(d.Offset + 8, probe.data(), want)) break;
        key = IsKeyFrame(rule, probe.data(), want, want == d.Size);
        if (key || want == d.Size) break;
    }
    return key;
}

// Audio streams whose every chunk the old index lists without the key flag, where it flags key frames
// elsewhere: GStreamer's way, which readers accept, as they take every audio chunk to stand alone.
// An index whose key flags were all cleared flags no key frame anywhere.
std::vector<bool> UnflaggedAudio(const TPlan& plan) {
    std::vector<bool> unflagged(plan.Streams.size(), false), flagged(plan.Streams.size(), false);
    bool anyKey = false;
    for (const TDataChunk& d : plan.Data) {
        if (!d.HasOldFlags) continue;
        const bool key = (d.OldFlags & AVIIF_KEYFRAME) != 0;
        anyKey = anyKey || key;
        (key ? flagged : unflagged)[static_cast<size_t>(d.Stream)] = true;
    }
    for (size_t i = 0; i < plan.Streams.size(); ++i) {
        const TStreamInfo& s = plan.Streams[i];
        unflagged[i] = anyKey && unflagged[i] && !flagged[i] && s.HasStrh && s.Strh.Type == FOURCC_auds;
    }
    return unflagged;
}
} // namespace

void DecideKeyFrames(TSource& source, const TControl& control, TPlan& plan) {
    std::vector<TKeyFrameRule> rules;
    for (const TStreamInfo& s : plan.Streams) rules.push_back(RuleOf(s));
    const std::vector<bool> unflaggedAudio = UnflaggedAudio(plan);
    std::vector<uint8_t> probe;
    int64_t n = 0;
    for (TDataChunk& d : plan.Data) {
        if (++n % 4096 == 0) control.Check(d.Offset, source.Size());
        const TKeyFrameRule rule = rules[static_cast<size_t>(d.Stream)];
        std::optional<bool> key;
        // A chunk of no bytes holds nothing to decide by (ffmpeg flags none of them).
        if (d.HasOldFlags && (d.Size == 0 || unflaggedAudio[static_cast<size_t>(d.Stream)]))
            key = (d.OldFlags & AVIIF_KEYFRAME) != 0;
        else if (rule == TKeyFrameRule::Always)
            key = true;
        else if (rule != TKeyFrameRule::FromIndex)
            key = KeyFromData(source, rule, d, probe);
        if (!key && d.HasOldFlags) key = (d.OldFlags & AVIIF_KEYFRAME) != 0;
        if (!key) {
            key = true;
            d.Guessed = true;
        }
        d.Key = *key;
    }
}

} // namespace repair
