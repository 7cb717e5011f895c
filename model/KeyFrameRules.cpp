#include "model/KeyFrameRules.h"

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

// The pre-standard MPEG-4 variants (v1 to v3) and their many aliases.
bool MsMpeg4(uint32_t upper) {
    return OneOf(upper,
                 {MakeFourCC("MPG4"), MakeFourCC("MP41"), MakeFourCC("DIV1"), MakeFourCC("MP42"), MakeFourCC("DIV2"),
                  MakeFourCC("MP43"), MakeFourCC("DIV3"), MakeFourCC("DIV4"), MakeFourCC("DIV5"), MakeFourCC("DIV6"),
                  MakeFourCC("MPG3"), MakeFourCC("DVX3"), MakeFourCC("AP41"), MakeFourCC("COL0"), MakeFourCC("COL1")});
}

bool H263(uint32_t upper) {
    return OneOf(upper, {MakeFourCC("H263"), MakeFourCC("U263"), MakeFourCC("S263"), MakeFourCC("X263"),
                         MakeFourCC("M263"), MakeFourCC("L263")});
}

bool Mpeg12(uint32_t upper) {
    return OneOf(upper, {MakeFourCC("MPG1"), MakeFourCC("MPG2"), MakeFourCC("MPEG"), MakeFourCC("PIM1"),
                         MakeFourCC("PIM2"), MakeFourCC("MPGV"), MakeFourCC("MP2V"), MakeFourCC("M2V1"),
                         MakeFourCC("EM2V"), MakeFourCC("LMP2"), MakeFourCC("MMES"), MakeFourCC("XMPG")});
}

bool Hevc(uint32_t upper) {
    return OneOf(upper,
                 {MakeFourCC("HEVC"), MakeFourCC("H265"), MakeFourCC("X265"), MakeFourCC("HVC1"), MakeFourCC("HEV1")});
}

std::optional<TKeyFrameRule> RuleForCompressed(uint32_t upper) {
    if (Mpeg4Part2(upper)) return TKeyFrameRule::Mpeg4Part2;
    if (H264(upper)) return TKeyFrameRule::H264;
    if (MsMpeg4(upper)) return TKeyFrameRule::MsMpeg4;
    if (H263(upper)) return TKeyFrameRule::H263;
    if (upper == MakeFourCC("VP80")) return TKeyFrameRule::Vp8;
    if (upper == MakeFourCC("VP90")) return TKeyFrameRule::Vp9;
    if (Mpeg12(upper)) return TKeyFrameRule::Mpeg12;
    if (Hevc(upper)) return TKeyFrameRule::Hevc;
    if (upper == MakeFourCC("AV01")) return TKeyFrameRule::Av1;
    return std::nullopt;
}

std::optional<TKeyFrameRule> RuleForCode(uint32_t fcc) {
    // BI_RGB and BI_BITFIELDS are numbers, not letters.
    if (fcc == 0 || fcc == 3) return TKeyFrameRule::Always;
    const uint32_t upper = UpperFourCC(fcc);
    if (IntraOnly(upper)) return TKeyFrameRule::Always;
    return RuleForCompressed(upper);
}

// Bits of a header, most significant first; nullopt once the bytes run out.
class TBits {
public:
    TBits(const uint8_t* data, size_t size) : FData(data), FSize(uint64_t{size} * 8) {}
    std::optional<uint32_t> Read(int count) {
        if (static_cast<uint64_t>(count) > FSize - FPos) return std::nullopt;
        uint32_t value = 0;
        for (int n = 0; n < count; ++n, ++FPos) value = value << 1 | ((FData[FPos / 8] >> (7 - FPos % 8)) & 1);
        return value;
    }
    void Skip(int count) { FPos = std::min<uint64_t>(FSize, FPos + static_cast<uint64_t>(count)); }

private:
    const uint8_t* FData;
    uint64_t FSize;
    uint64_t FPos = 0;
};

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
using TNalKind = TSliceKind (*)(uint8_t nalHeader);

TSliceKind H264SliceKind(uint8_t nalHeader) {
    const int type = nalHeader & 0x1F;
    if (type == 5) return TSliceKind::Idr;
    if (type >= 1 && type <= 4) return TSliceKind::Other;
    return TSliceKind::None;
}

// HEVC: the picture types 16 to 23 (BLA, IDR, CRA and reserved) are random access points; the
// types below them are other pictures' slices.
TSliceKind HevcSliceKind(uint8_t nalHeader) {
    const int type = (nalHeader >> 1) & 0x3F;
    if (type >= 16 && type <= 23) return TSliceKind::Idr;
    if (type < 16) return TSliceKind::Other;
    return TSliceKind::None;
}

// NAL units in start-code form: the first slice decides (every slice of a picture is of its kind).
std::optional<bool> AnnexBKey(const uint8_t* data, size_t size, TNalKind kindOf) {
    for (size_t at = NextStartCode(data, size, 0); at < size; at = NextStartCode(data, size, at)) {
        const TSliceKind kind = kindOf(data[at]);
        if (kind != TSliceKind::None) return kind == TSliceKind::Idr;
    }
    return std::nullopt;
}

// NAL units with 4-byte big-endian lengths before each, as some writers store them.
std::optional<bool> LengthPrefixedKey(const uint8_t* data, size_t size, TNalKind kindOf) {
    size_t at = 0;
    while (at + 5 <= size) {
        const uint64_t length =
            uint64_t{data[at]} << 24 | uint64_t{data[at + 1]} << 16 | uint64_t{data[at + 2]} << 8 | data[at + 3];
        if (length == 0) return std::nullopt;
        const TSliceKind kind = kindOf(data[at + 4]);
        if (kind != TSliceKind::None) return kind == TSliceKind::Idr;
        at += 4 + length;
    }
    return std::nullopt;
}

// The pre-standard MPEG-4 variants: two bits of picture type (0 intra, 1 predicted) open the frame;
// version 1 puts a start code 00 00 01 00 and a 5-bit frame number before them. A nonzero 5-bit
// quantiser follows the type, so the first byte of versions 2 and 3 is never 0.
std::optional<bool> MsMpeg4Key(const uint8_t* data, size_t size) {
    TBits bits(data, size);
    if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0) bits.Skip(32 + 5);
    const auto type = bits.Read(2);
    const auto quantiser = bits.Read(5);
    // A zero quantiser is no picture: zeroed bytes, say, which would otherwise read as intra.
    if (!type || *type > 1 || !quantiser || *quantiser == 0) return std::nullopt;
    return *type == 0;
}

// H.263: picture start code (22 bits), temporal reference (8), then PTYPE: "10", three flags, the
// source format (3) and the coding type (0 intra). Format 7 announces PLUSPTYPE, whose picture type
// (3 bits, 0 intra) follows an optional 18-bit part.
std::optional<bool> H263Key(const uint8_t* data, size_t size) {
    TBits bits(data, size);
    if (bits.Read(22) != 0x20u) return std::nullopt;
    bits.Skip(8);
    if (bits.Read(2) != 2u) return std::nullopt;
    bits.Skip(3);
    const auto format = bits.Read(3);
    if (!format) return std::nullopt;
    if (*format != 7) {
        const auto type = bits.Read(1);
        return type ? std::optional<bool>(*type == 0) : std::nullopt;
    }
    const auto ufep = bits.Read(3);
    if (!ufep) return std::nullopt;
    if (*ufep == 1) bits.Skip(18);
    const auto type = bits.Read(3);
    return type ? std::optional<bool>(*type == 0) : std::nullopt;
}

// VP8: bit 0 of the frame tag is 0 for a key frame, which then carries the start code 9D 01 2A.
std::optional<bool> Vp8Key(const uint8_t* data, size_t size) {
    if (size < 3) return std::nullopt;
    if ((data[0] & 1) != 0) return false;
    if (size < 6 || data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A) return std::nullopt;
    return true;
}

// VP9: frame marker "10", the profile (a reserved bit after profile 3), show_existing_frame (a frame
// shown again is no key frame), then frame_type 0 for a key frame. A superframe lays its frames out
// from the start, its index at the end: its first frame decides, as a hidden frame before a key
// frame cannot be decoded alone.
std::optional<bool> Vp9Key(const uint8_t* data, size_t size) {
    TBits bits(data, size);
    if (bits.Read(2) != 2u) return std::nullopt;
    const auto low = bits.Read(1), high = bits.Read(1);
    if (!low || !high) return std::nullopt;
    if ((*high << 1 | *low) == 3) bits.Skip(1);
    const auto showExisting = bits.Read(1);
    if (!showExisting) return std::nullopt;
    if (*showExisting == 1) return false;
    const auto frameType = bits.Read(1);
    return frameType ? std::optional<bool>(*frameType == 0) : std::nullopt;
}

// MPEG-1 and MPEG-2 video: after the picture start code 00 00 01 00, a 10-bit temporal reference and
// the 3-bit coding type (1 intra, 2 predicted, 3 bidirectional). Sequence and GOP headers before it
// are passed over.
std::optional<bool> Mpeg12Key(const uint8_t* data, size_t size) {
    for (size_t at = NextStartCode(data, size, 0); at < size; at = NextStartCode(data, size, at))
        if (data[at] == 0x00) {
            if (at + 2 >= size) return std::nullopt;
            const int type = (data[at + 2] >> 3) & 7;
            if (type < 1 || type > 4) return std::nullopt;
            return type == 1;
        }
    return std::nullopt;
}

// AV1: a run of OBUs; the first frame header (or frame) decides: a shown existing frame is none, else
// frame_type 0 is a key frame. A sequence header with a reduced still-picture header makes every
// frame a key frame (its frame header has no type).
std::optional<bool> Av1Key(const uint8_t* data, size_t size) {
    size_t at = 0;
    bool stillPicture = false;
    while (at < size) {
        const uint8_t header = data[at];
        if ((header & 0x80) != 0) return std::nullopt;
        const int type = (header >> 3) & 0x0F;
        size_t pos = at + 1 + ((header & 0x04) != 0 ? 1 : 0);
        uint64_t length = 0;
        if ((header & 0x02) != 0) {
            int shift = 0;
            for (;; shift += 7) {
                if (pos >= size || shift > 56) return std::nullopt;
                const uint8_t b = data[pos++];
                length |= uint64_t{b & 0x7Fu} << shift;
                if ((b & 0x80) == 0) break;
            }
        } else if (pos <= size) {
            length = size - pos;
        }
        if (pos > size) return std::nullopt;
        TBits bits(data + pos, static_cast<size_t>(std::min<uint64_t>(length, size - pos)));
        if (type == 1) {
            bits.Skip(3 + 1); // seq_profile, still_picture
            const auto reduced = bits.Read(1);
            stillPicture = reduced == 1u;
        } else if (type == 3 || type == 6) {
            if (stillPicture) return true;
            const auto showExisting = bits.Read(1);
            if (!showExisting) return std::nullopt;
            if (*showExisting == 1) return false;
            const auto frameType = bits.Read(2);
            return frameType ? std::optional<bool>(*frameType == 0) : std::nullopt;
        }
        if (length > size - pos) return std::nullopt;
        at = pos + static_cast<size_t>(length);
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
    case TKeyFrameRule::Hevc: {
        const TNalKind kindOf = rule == TKeyFrameRule::H264 ? H264SliceKind : HevcSliceKind;
        return StartsWithStartCode(data, size) ? AnnexBKey(data, size, kindOf) : LengthPrefixedKey(data, size, kindOf);
    }
    case TKeyFrameRule::MsMpeg4: return MsMpeg4Key(data, size);
    case TKeyFrameRule::H263: return H263Key(data, size);
    case TKeyFrameRule::Vp8: return Vp8Key(data, size);
    case TKeyFrameRule::Vp9: return Vp9Key(data, size);
    case TKeyFrameRule::Mpeg12: return Mpeg12Key(data, size);
    case TKeyFrameRule::Av1: return Av1Key(data, size);
    case TKeyFrameRule::FromIndex: break;
    }
    return std::nullopt;
}
