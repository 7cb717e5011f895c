#pragma once
// What a chunk id or a list type says about a chunk: data kinds and their stream, index ids, list
// kinds, and which ids count as a chunk head. Every part that looks at ids asks here.

#include "platform/FourCC.h"

#include <cstdint>
#include <string>

// The kinds of data chunk, named by the two letters after the stream number ("01wb").
enum class TDataKind : uint8_t {
    None,
    CompressedVideo,   // dc
    UncompressedVideo, // db
    Audio,             // wb
    PaletteChange,     // pc
    Text,              // tx
};

// The lists whose type gives them a role in an AVI file.
enum class TListKind : uint8_t { Header, Stream, OpenDml, Movi, Record, Other };

[[nodiscard]] constexpr bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The stream number two characters name ("01" is 1); -1 when they are not two decimal digits.
[[nodiscard]] constexpr int StreamNumber(char c0, char c1) {
    return IsDecimalDigit(c0) && IsDecimalDigit(c1) ? (c0 - '0') * 10 + (c1 - '0') : -1;
}
// The stream a data chunk id names by its first two characters: "01wb" names stream 1.
[[nodiscard]] constexpr int DataStreamNumber(uint32_t id) { return StreamNumber(FourCCChar(id, 0), FourCCChar(id, 1)); }
// The stream a standard index id names by its last two characters: "ix01" names stream 1.
[[nodiscard]] constexpr int IndexStreamNumber(uint32_t id) {
    return StreamNumber(FourCCChar(id, 2), FourCCChar(id, 3));
}

// The kind the last two characters name, whatever the first two are.
[[nodiscard]] constexpr TDataKind KindOfCode(uint32_t id) {
    const char c2 = FourCCChar(id, 2), c3 = FourCCChar(id, 3);
    if (c2 == 'd')
        return c3 == 'c' ? TDataKind::CompressedVideo : c3 == 'b' ? TDataKind::UncompressedVideo : TDataKind::None;
    if (c2 == 'w' && c3 == 'b') return TDataKind::Audio;
    if (c2 == 'p' && c3 == 'c') return TDataKind::PaletteChange;
    if (c2 == 't' && c3 == 'x') return TDataKind::Text;
    return TDataKind::None;
}
// The kind of a data chunk id: a stream number and one of the kind codes; None for anything else.
[[nodiscard]] constexpr TDataKind DataKindOf(uint32_t id) {
    return DataStreamNumber(id) >= 0 ? KindOfCode(id) : TDataKind::None;
}
[[nodiscard]] constexpr bool IsVideoKind(TDataKind kind) {
    return kind == TDataKind::CompressedVideo || kind == TDataKind::UncompressedVideo;
}
// Frames and samples (dc, db, wb): the data a reader finds in a movi and an index lists.
[[nodiscard]] constexpr bool IsFrameOrSampleId(uint32_t id) {
    const TDataKind kind = DataKindOf(id);
    return IsVideoKind(kind) || kind == TDataKind::Audio;
}
// Palette changes and text (pc, tx): data of a stream that the file model neither counts nor indexes.
[[nodiscard]] constexpr bool IsPaletteOrTextId(uint32_t id) {
    const TDataKind kind = DataKindOf(id);
    return kind == TDataKind::PaletteChange || kind == TDataKind::Text;
}
// The two letters after the stream number, as they stand: "dc", "wb", ...
[[nodiscard]] std::string KindCode(uint32_t id);

// What a reader takes for a standard index wherever it stands: any id beginning with "ix".
[[nodiscard]] constexpr bool ReadAsStdIndex(uint32_t id) {
    return FourCCChar(id, 0) == 'i' && FourCCChar(id, 1) == 'x';
}
// A standard index of a stream: "ix" and a stream number.
[[nodiscard]] constexpr bool IsStdIndexId(uint32_t id) { return ReadAsStdIndex(id) && IndexStreamNumber(id) >= 0; }

// Chunks held against no stream in a movi: JUNK and ids beginning with "7F".
[[nodiscard]] constexpr bool IsStreamlessId(uint32_t id) {
    return id == FOURCC_JUNK || (FourCCChar(id, 0) == '7' && FourCCChar(id, 1) == 'F');
}

// May these four bytes begin a chunk inside a movi? The parser passes over bytes until one does:
// a data kind code of video or audio (or "__") whatever stands before it, a standard index, JUNK,
// or "7Fxx".
[[nodiscard]] constexpr bool IsMoviSyncId(uint32_t id) {
    const char c2 = FourCCChar(id, 2), c3 = FourCCChar(id, 3);
    if ((c2 == 'd' && (c3 == 'c' || c3 == 'b')) || (c2 == 'w' && c3 == 'b') || (c2 == '_' && c3 == '_')) return true;
    if (ReadAsStdIndex(id)) return true;
    if (id == FOURCC_JUNK) return true;
    return id == MakeFourCC("7Fxx");
}

// Every byte printable ASCII (0x20-0x7E): what the repair takes for the id of a chunk head.
[[nodiscard]] constexpr bool IsPrintableId(uint32_t id) {
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(FourCCChar(id, i));
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}
// Letters, digits, blanks and '_' only (letters and digits as the C library's isalnum has them):
// an id a writer would choose, which stray bytes seldom are.
[[nodiscard]] bool IsPlausibleId(uint32_t id);

// RIFF and LIST, the chunks that hold a type and children.
[[nodiscard]] constexpr bool IsListId(uint32_t id) { return id == FOURCC_RIFF || id == FOURCC_LIST; }
[[nodiscard]] constexpr TListKind ListKindOf(uint32_t listType) {
    switch (listType) {
    case FOURCC_hdrl: return TListKind::Header;
    case FOURCC_strl: return TListKind::Stream;
    case FOURCC_odml: return TListKind::OpenDml;
    case FOURCC_movi: return TListKind::Movi;
    case FOURCC_rec: return TListKind::Record;
    default: return TListKind::Other;
    }
}
