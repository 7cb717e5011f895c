#pragma once
// The fields of every AVI record, declared once: the name the tree and the change lines show, the
// JSON key, the words of the reader's summary, where the field lies, how wide it is and what it
// holds. Decoding, the outputs and the repair's writes of header values all go by these tables.

#include "model/AVIRecords.h"
#include "platform/LittleEndian.h"

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

enum class TFieldKind : uint8_t {
    Number,   // unsigned or signed, as the record's member is
    Hex,      // a number shown in hexadecimal, two digits a byte
    Offset,   // a file offset, shown as sixteen hexadecimal digits
    FourCC,   //
    Flags,    // bits, with the names of those set
    Enum,     // one of a list of named values
    Rect,     // left, top, right, bottom
    Words,    // an array of 32-bit words, shown in hexadecimal
    Reserved, // named in the tree, its values shown nowhere
    Hidden,   // the chunk's own id and size, repeated at the start of a record
};

// The elements of a Rect field, in order.
inline constexpr std::string_view RectPartNames[] = {"left", "top", "right", "bottom"};

// A named bit of a Flags field, or a named value of an Enum field.
struct TValueName {
    uint32_t Value;
    std::string_view Name;
};

// A field's line in the reader's summary: "<record> - <Words> = <value>".
struct TSummaryLine {
    int32_t Code = 0; // 0: the summary leaves the field out
    std::string_view Words;
    bool Hex = false; // "0x%.8x" rather than "%d"
};

// Where a field lies and what it holds, whatever the record.
struct TFieldLayout {
    std::string_view Name;    // the one name of the field: tree, text export and change lines
    std::string_view JsonKey; // empty: not in the JSON export
    int Offset = 0;           // from the first byte the record is decoded from
    int Width = 0;            // bytes of one element
    int Count = 1;            // elements: the length of an array, 4 for a Rect
    TFieldKind Kind = TFieldKind::Number;
    bool Signed = false;
    std::span<const TValueName> Names; // of a Flags or Enum field
    bool NamesInTree = false;          // a Flags field's names follow its value in the tree
    bool WideGap = false;              // two blanks after the tree's equals sign
    uint64_t Mask = ~uint64_t{0};      // bits the record keeps of what it reads
    TSummaryLine Summary;
};

// A field of the record type T: its layout and the record member that holds its value.
template <typename T> struct TField : TFieldLayout {
    // The value of element i, widened to 64 bits (sign-extended for a signed member).
    uint64_t (*Get)(const T& record, int i) = nullptr;
    void (*Set)(T& record, int i, uint64_t value) = nullptr;

    // What a declaration may add to name, key, offset and kind.
    [[nodiscard]] constexpr TField InSummary(int32_t code, std::string_view words, bool hex = false) const {
        TField f = *this;
        f.Summary = {code, words, hex};
        return f;
    }
    [[nodiscard]] constexpr TField WithNames(std::span<const TValueName> names, bool inTree = false) const {
        TField f = *this;
        f.Names = names;
        f.NamesInTree = inTree;
        return f;
    }
    [[nodiscard]] constexpr TField WithWideGap() const {
        TField f = *this;
        f.WideGap = true;
        return f;
    }
    [[nodiscard]] constexpr TField WithMask(uint64_t mask) const {
        TField f = *this;
        f.Mask = mask;
        return f;
    }
};

namespace recordfields {
template <typename> struct TMember;
template <typename C, typename V> struct TMember<V C::*> {
    using Record = C;
    using Value = V;
};
template <typename V> struct TElement {
    using Type = V;
    static constexpr int Count = 1;
};
template <typename E, size_t N> struct TElement<std::array<E, N>> {
    using Type = E;
    static constexpr int Count = static_cast<int>(N);
};
template <> struct TElement<TAVIRect16> {
    using Type = int16_t;
    static constexpr int Count = 4;
};

template <typename V> constexpr auto& ElementOf(V& value, int i) {
    if constexpr (std::is_same_v<std::remove_const_t<V>, TAVIRect16>)
        return i == 0 ? value.left : i == 1 ? value.top : i == 2 ? value.right : value.bottom;
    else if constexpr (TElement<std::remove_const_t<V>>::Count > 1 || !std::is_arithmetic_v<V>)
        return value[static_cast<size_t>(i)];
    else
        return value;
}

template <auto Member> uint64_t Get(const typename TMember<decltype(Member)>::Record& record, int i) {
    const auto element = ElementOf(record.*Member, i);
    if constexpr (std::is_signed_v<decltype(element)>)
        return static_cast<uint64_t>(static_cast<int64_t>(element));
    else
        return static_cast<uint64_t>(element);
}
template <auto Member> void Set(typename TMember<decltype(Member)>::Record& record, int i, uint64_t value) {
    auto& element = ElementOf(record.*Member, i);
    element = static_cast<std::remove_reference_t<decltype(element)>>(value);
}
} // namespace recordfields

// The declaration of the record member Member: width, count and sign come from its type.
template <auto Member>
constexpr TField<typename recordfields::TMember<decltype(Member)>::Record>
Field(std::string_view name, std::string_view jsonKey, int offset, TFieldKind kind) {
    using TValue = typename recordfields::TMember<decltype(Member)>::Value;
    using TElement = recordfields::TElement<TValue>;
    TField<typename recordfields::TMember<decltype(Member)>::Record> f;
    f.Name = name;
    f.JsonKey = jsonKey;
    f.Offset = offset;
    f.Width = static_cast<int>(sizeof(typename TElement::Type));
    f.Count = TElement::Count;
    f.Kind = kind;
    f.Signed = std::is_signed_v<typename TElement::Type>;
    f.Get = &recordfields::Get<Member>;
    f.Set = &recordfields::Set<Member>;
    return f;
}

// The declarations, in a namespace of their own so that the kinds can be named short.
namespace fields {
using enum TFieldKind;

// ---- Names of flag bits and values

inline constexpr TValueName MainHeaderFlagNames[] = {
    {AVIF_HASINDEX, "AVIF_HASINDEX"}, {0x00000020, "AVIF_MUSTUSEINDEX"},   {0x00000100, "AVIF_ISINTERLEAVED"},
    {0x00000800, "AVIF_TRUSTCKTYPE"}, {0x00010000, "AVIF_WASCAPTUREFILE"}, {0x00020000, "AVIF_COPYRIGHTED"}};
inline constexpr TValueName StreamHeaderFlagNames[] = {{0x00000001, "AVISF_DISABLED"},
                                                       {0x00010000, "AVISF_VIDEO_PALCHANGES"}};
inline constexpr TValueName IndexEntryFlagNames[] = {
    {AVIIF_LIST, "AVIIF_LIST"}, {AVIIF_KEYFRAME, "AVIIF_KEYFRAME"}, {0x00000100, "AVIIF_NO_TIME"}};
inline constexpr TValueName IndexTypeNames[] = {{0x00, "INDEX_OF_INDEXES"},
                                                {0x01, "INDEX_OF_CHUNKS"},
                                                {0x02, "INDEX_OF_TIMED_CHUNKS"},
                                                {0x03, "INDEX_OF_SUB_2FIELD"},
                                                {0x80, "INDEX_IS_DATA"}};

// ---- The records. Offsets of avih, strh, dmlh and the index headers count from the chunk's id,
// those of the stream formats from the payload, those of index entries from the entry.

inline constexpr TField<AVIMAINHEADER> MainHeader[] = {
    Field<&AVIMAINHEADER::fcc>("fcc", "", 0, Hidden),
    Field<&AVIMAINHEADER::cb>("cb", "", 4, Hidden),
    Field<&AVIMAINHEADER::MicroSecPerFrame>("MicroSecPerFrame", "dwMicroSecPerFrame", 8, Number)
        .InSummary(301, "MicroSeconds Per Frame"),
    Field<&AVIMAINHEADER::MaxBytesPerSec>("MaxBytesPerSec", "dwMaxBytesPerSec", 12, Number)
        .InSummary(302, "Maximum Bytes Per Second"),
    Field<&AVIMAINHEADER::PaddingGranularity>("PaddingGranularity", "dwPaddingGranularity", 16, Number)
        .InSummary(303, "Padding Granularity"),
    Field<&AVIMAINHEADER::Flags>("Flags", "dwFlags", 20, Flags).WithNames(MainHeaderFlagNames, true),
    Field<&AVIMAINHEADER::TotalFrames>("TotalFrames", "dwTotalFrames", 24, Number).InSummary(304, "Total Frames"),
    Field<&AVIMAINHEADER::InitialFrames>("InitialFrames", "dwInitialFrames", 28, Number)
        .InSummary(305, "Initial Frames"),
    Field<&AVIMAINHEADER::Streams>("Streams", "dwStreams", 32, Number).InSummary(306, "Streams Count"),
    Field<&AVIMAINHEADER::SuggestedBufferSize>("SuggestedBufferSize", "dwSuggestedBufferSize", 36, Number)
        .InSummary(307, "Suggested Buffer Size"),
    Field<&AVIMAINHEADER::Width>("Width", "dwWidth", 40, Number).InSummary(308, "Width"),
    Field<&AVIMAINHEADER::Height>("Height", "dwHeight", 44, Number).InSummary(309, "Height"),
    Field<&AVIMAINHEADER::Reserved>("Reserved", "dwReserved", 48, Words).WithWideGap(),
};

inline constexpr TField<AVISTREAMHEADER> StreamHeader[] = {
    Field<&AVISTREAMHEADER::fcc>("fcc", "", 0, Hidden),
    Field<&AVISTREAMHEADER::cb>("cb", "", 4, Hidden),
    Field<&AVISTREAMHEADER::Type>("Type", "fccType", 8, FourCC).InSummary(311, "Type"),
    Field<&AVISTREAMHEADER::Handler>("Handler", "fccHandler", 12, FourCC).InSummary(312, "Handler"),
    Field<&AVISTREAMHEADER::Flags>("Flags", "dwFlags", 16, Flags).WithNames(StreamHeaderFlagNames),
    Field<&AVISTREAMHEADER::Priority>("Priority", "wPriority", 20, Number).InSummary(313, "Priority"),
    Field<&AVISTREAMHEADER::Language>("Language", "wLanguage", 22, Hex).InSummary(314, "Language"),
    Field<&AVISTREAMHEADER::InitialFrames>("InitialFrames", "dwInitialFrames", 24, Number)
        .InSummary(315, "Initial Frames"),
    Field<&AVISTREAMHEADER::Scale>("Scale", "dwScale", 28, Number).InSummary(316, "Scale"),
    Field<&AVISTREAMHEADER::Rate>("Rate", "dwRate", 32, Number).InSummary(317, "Rate"),
    Field<&AVISTREAMHEADER::Start>("Start", "dwStart", 36, Number).InSummary(318, "Start"),
    Field<&AVISTREAMHEADER::Length>("Length", "dwLength", 40, Number).InSummary(319, "Length"),
    Field<&AVISTREAMHEADER::SuggestedBufferSize>("SuggestedBufferSize", "dwSuggestedBufferSize", 44, Number)
        .InSummary(320, "Suggested Buffer Size"),
    Field<&AVISTREAMHEADER::Quality>("Quality", "dwQuality", 48, Number).InSummary(321, "Quality"),
    Field<&AVISTREAMHEADER::SampleSize>("SampleSize", "dwSampleSize", 52, Number).InSummary(322, "Sample Size"),
    Field<&AVISTREAMHEADER::Frame>("Frame", "rcFrame", 56, Rect),
};

inline constexpr TField<BITMAPINFOHEADER> BitmapInfoHeader[] = {
    Field<&BITMAPINFOHEADER::Size>("Size", "biSize", 0, Number).InSummary(323, "Size"),
    Field<&BITMAPINFOHEADER::Width>("Width", "biWidth", 4, Number).InSummary(324, "Width"),
    Field<&BITMAPINFOHEADER::Height>("Height", "biHeight", 8, Number).InSummary(325, "Height"),
    Field<&BITMAPINFOHEADER::Planes>("Planes", "biPlanes", 12, Number).InSummary(326, "Planes"),
    Field<&BITMAPINFOHEADER::BitCount>("BitCount", "biBitCount", 14, Number).InSummary(385, "Bit Count"),
    Field<&BITMAPINFOHEADER::Compression>("Compression", "biCompression", 16, FourCC).InSummary(327, "Compression"),
    Field<&BITMAPINFOHEADER::SizeImage>("SizeImage", "biSizeImage", 20, Number).InSummary(328, "Size Image"),
    Field<&BITMAPINFOHEADER::XPelsPerMeter>("XPelsPerMeter", "biXPelsPerMeter", 24, Number)
        .InSummary(329, "X Pels Per Meter"),
    Field<&BITMAPINFOHEADER::YPelsPerMeter>("YPelsPerMeter", "biYPelsPerMeter", 28, Number)
        .InSummary(330, "Y Pels Per Meter"),
    Field<&BITMAPINFOHEADER::ClrUsed>("ClrUsed", "biClrUsed", 32, Number).InSummary(331, "Clr Used"),
    Field<&BITMAPINFOHEADER::ClrImportant>("ClrImportant", "biClrImportant", 36, Number)
        .InSummary(332, "Clr Important"),
};

inline constexpr TField<WAVEFORMATEX> WaveFormatEx[] = {
    Field<&WAVEFORMATEX::FormatTag>("FormatTag", "wFormatTag", 0, Number).InSummary(333, "Format Tag"),
    Field<&WAVEFORMATEX::Channels>("Channels", "nChannels", 2, Number).InSummary(334, "Channels"),
    Field<&WAVEFORMATEX::SamplesPerSec>("SamplesPerSec", "nSamplesPerSec", 4, Number)
        .InSummary(335, "Samples Per Second"),
    Field<&WAVEFORMATEX::AvgBytesPerSec>("AvgBytesPerSec", "nAvgBytesPerSec", 8, Number)
        .InSummary(336, "Average Bytes Per Second"),
    Field<&WAVEFORMATEX::BlockAlign>("BlockAlign", "nBlockAlign", 12, Number).InSummary(337, "Block Align"),
    Field<&WAVEFORMATEX::BitsPerSample>("BitsPerSample", "wBitsPerSample", 14, Number)
        .InSummary(338, "Bits Per Sample"),
    Field<&WAVEFORMATEX::Size>("Size", "cbSize", 16, Number),
};

inline constexpr TField<DVINFO> DVInfo[] = {
    Field<&DVINFO::DVAAuxSrc>("DVAAuxSrc", "dwDVAAuxSrc", 0, Hex).InSummary(339, "DVAAuxSrc", true),
    Field<&DVINFO::DVAAuxCtl>("DVAAuxCtl", "dwDVAAuxCtl", 4, Hex).InSummary(340, "DVAAuxCtl", true),
    Field<&DVINFO::DVAAuxSrc1>("DVAAuxSrc1", "dwDVAAuxSrc1", 8, Hex).InSummary(341, "DVAAuxSrc1", true),
    Field<&DVINFO::DVAAuxCtl1>("DVAAuxCtl1", "dwDVAAuxCtl1", 12, Hex).InSummary(342, "DVAAuxCtl1", true),
    Field<&DVINFO::DVVAuxSrc>("DVVAuxSrc", "dwDVVAuxSrc", 16, Hex).InSummary(343, "DVVAuxSrc", true),
    Field<&DVINFO::DVVAuxCtl>("DVVAuxCtl", "dwDVVAuxCtl", 20, Hex).InSummary(344, "DVVAuxCtl", true),
    Field<&DVINFO::DVReserved>("DVReserved", "dwDVReserved", 24, Words),
};

inline constexpr TField<AVIEXTHEADER> ExtHeader[] = {
    Field<&AVIEXTHEADER::fcc>("fcc", "", 0, Hidden),
    Field<&AVIEXTHEADER::cb>("cb", "", 4, Hidden),
    Field<&AVIEXTHEADER::GrandFrames>("GrandFrames", "dwGrandFrames", 8, Number).InSummary(310, "Grand Frames Count"),
    Field<&AVIEXTHEADER::Future>("Future", "", 12, Reserved),
};

inline constexpr TField<TAVIindxChunk> SuperIndexHeader[] = {
    Field<&TAVIindxChunk::fcc>("fcc", "", 0, Hidden),
    Field<&TAVIindxChunk::cb>("cb", "", 4, Hidden),
    Field<&TAVIindxChunk::LongsPerEntry>("LongsPerEntry", "wLongsPerEntry", 8, Number),
    Field<&TAVIindxChunk::IndexSubType>("IndexSubType", "bIndexSubType", 10, Number),
    Field<&TAVIindxChunk::IndexType>("IndexType", "bIndexType", 11, Enum).WithNames(IndexTypeNames),
    Field<&TAVIindxChunk::EntriesInUse>("EntriesInUse", "nEntriesInUse", 12, Number),
    Field<&TAVIindxChunk::ChunkId>("ChunkId", "dwChunkId", 16, FourCC),
    Field<&TAVIindxChunk::Reserved>("Reserved", "dwReserved", 20, Words),
};

inline constexpr TField<TAVISuperIndexEntry> SuperIndexEntry[] = {
    Field<&TAVISuperIndexEntry::Offset>("Offset", "qwOffset", 0, Offset),
    Field<&TAVISuperIndexEntry::Size>("Size", "dwSize", 8, Number),
    Field<&TAVISuperIndexEntry::Duration>("Duration", "dwDuration", 12, Number),
};

inline constexpr TField<TAVIidx1Entry> Idx1Entry[] = {
    // "ChunkID" with a capital D, unlike the OpenDML headers.
    Field<&TAVIidx1Entry::ChunkId>("ChunkID", "ckid", 0, FourCC),
    Field<&TAVIidx1Entry::Flags>("Flags", "dwFlags", 4, Flags).WithNames(IndexEntryFlagNames),
    Field<&TAVIidx1Entry::Offset>("Offset", "dwChunkOffset", 8, Offset),
    Field<&TAVIidx1Entry::Size>("Size", "dwChunkLength", 12, Number),
};

inline constexpr TField<TAVIStdIndexEx> StdIndexHeader[] = {
    Field<&TAVIStdIndexEx::fcc>("fcc", "", 0, Hidden),
    Field<&TAVIStdIndexEx::cb>("cb", "", 4, Hidden),
    Field<&TAVIStdIndexEx::LongsPerEntry>("LongsPerEntry", "wLongsPerEntry", 8, Number),
    Field<&TAVIStdIndexEx::IndexSubType>("IndexSubType", "bIndexSubType", 10, Number),
    // A plain number here, where the super index names the type.
    Field<&TAVIStdIndexEx::IndexType>("IndexType", "bIndexType", 11, Number),
    Field<&TAVIStdIndexEx::EntriesInUse>("EntriesInUse", "nEntriesInUse", 12, Number),
    Field<&TAVIStdIndexEx::ChunkId>("ChunkId", "dwChunkId", 16, FourCC),
    Field<&TAVIStdIndexEx::BaseOffset>("BaseOffset", "qwBaseOffset", 20, Offset),
    Field<&TAVIStdIndexEx::Reserved>("Reserved", "dwReserved", 28, Hex),
};

inline constexpr TField<TAVIStdIndexEntry> StdIndexEntry[] = {
    Field<&TAVIStdIndexEntry::Offset>("Offset", "dwOffset", 0, Offset),
    // As stored: bit 31 set marks a frame that is not a key frame, and makes the number large.
    Field<&TAVIStdIndexEntry::Size>("Size", "dwSize", 4, Number),
};

inline constexpr TField<TAVIStdIndexEntryEx> StdIndexEntryEx[] = {
    Field<&TAVIStdIndexEntryEx::Offset>("Offset", "qwOffset", 0, Offset),
    Field<&TAVIStdIndexEntryEx::Size>("Size", "dwSize", 8, Number).WithMask(TAVIStdIndexEntryEx::SizeMask),
    Field<&TAVIStdIndexEntryEx::FrameIndex>("FrameIndex", "dwFrameIndex", 12, Number),
    Field<&TAVIStdIndexEntryEx::RealLocation>("RealLocation", "dwRealLocation", 16, Number),
    Field<&TAVIStdIndexEntryEx::Reserved>("Reserved", "", 20, Hidden),
};

} // namespace fields

// ---- Record types to their declarations

template <typename T> struct TRecordFields;
#define RAVELIN_RECORD_FIELDS(Type, Table, SummaryName)                                                                \
    template <> struct TRecordFields<Type> {                                                                           \
        static constexpr const auto& Fields = Table;                                                                   \
        static constexpr std::string_view Summary = SummaryName;                                                       \
    }
RAVELIN_RECORD_FIELDS(AVIMAINHEADER, fields::MainHeader, "AVI avih");
RAVELIN_RECORD_FIELDS(AVISTREAMHEADER, fields::StreamHeader, "AVI strl strh");
RAVELIN_RECORD_FIELDS(BITMAPINFOHEADER, fields::BitmapInfoHeader, "AVI strl strf");
RAVELIN_RECORD_FIELDS(WAVEFORMATEX, fields::WaveFormatEx, "AVI strl strf");
RAVELIN_RECORD_FIELDS(DVINFO, fields::DVInfo, "AVI strl strf");
RAVELIN_RECORD_FIELDS(AVIEXTHEADER, fields::ExtHeader, "AVI odml dmlh");
RAVELIN_RECORD_FIELDS(TAVIindxChunk, fields::SuperIndexHeader, "");
RAVELIN_RECORD_FIELDS(TAVISuperIndexEntry, fields::SuperIndexEntry, "");
RAVELIN_RECORD_FIELDS(TAVIidx1Entry, fields::Idx1Entry, "");
RAVELIN_RECORD_FIELDS(TAVIStdIndexEx, fields::StdIndexHeader, "");
RAVELIN_RECORD_FIELDS(TAVIStdIndexEntry, fields::StdIndexEntry, "");
RAVELIN_RECORD_FIELDS(TAVIStdIndexEntryEx, fields::StdIndexEntryEx, "");
#undef RAVELIN_RECORD_FIELDS

// Calls visit(std::integral_constant<size_t, I>) for the index I of every field of T in order,
// unrolled at compile time: the visitor can take the field as a constant, and the calls of its
// accessors come out straight, as a hand-written decoder would make them.
template <typename T, typename TVisit> inline void ForEachField(TVisit&& visit) {
    constexpr const auto& fields = TRecordFields<T>::Fields;
    [&]<size_t... I>(std::index_sequence<I...>) { (visit(std::integral_constant<size_t, I>{}), ...); }
    (std::make_index_sequence<std::size(fields)>{});
}

// ---- Values in a byte buffer, by the declaration

// Element i of the field from bytes, which hold the record from the field's offset base on: the
// declaration's mask applied, a signed value sign-extended.
[[nodiscard]] inline uint64_t ReadField(const uint8_t* bytes, const TFieldLayout& field, int i = 0) {
    const uint8_t* p = bytes + field.Offset + i * field.Width;
    uint64_t value = 0;
    switch (field.Width) {
    case 1: value = GetU8(p); break;
    case 2: value = GetU16LE(p); break;
    case 4: value = GetU32LE(p); break;
    default: value = GetU64LE(p); break;
    }
    if (field.Signed && field.Width < 8) {
        const uint64_t sign = uint64_t{1} << (8 * field.Width - 1);
        value = (value ^ sign) - sign;
    }
    return value & field.Mask;
}
// Writes the low Width bytes of value as element i of the field into bytes, little-endian.
inline void WriteField(uint8_t* bytes, const TFieldLayout& field, uint64_t value, int i = 0) {
    uint8_t* p = bytes + field.Offset + i * field.Width;
    for (int b = 0; b < field.Width; ++b) p[b] = static_cast<uint8_t>(value >> (8 * b));
}

// The field of T by its name; throws std::out_of_range for a name T does not declare (at compile
// time where the call is evaluated there).
template <typename T> constexpr const TField<T>& FieldNamed(std::string_view name) {
    for (const TField<T>& f : TRecordFields<T>::Fields)
        if (f.Name == name) return f;
    throw std::out_of_range("no such field");
}

// Decodes every field of T from bytes (at least the extent of the last field).
template <typename T> inline void DecodeRecordInto(const uint8_t* bytes, T& record) {
    ForEachField<T>([&](auto index) {
        constexpr const TField<T>& f = TRecordFields<T>::Fields[index];
        constexpr auto set = f.Set;
        for (int i = 0; i < f.Count; ++i) set(record, i, ReadField(bytes, f, i));
    });
}
template <typename T> [[nodiscard]] inline T DecodeRecord(const uint8_t* bytes) {
    T record;
    DecodeRecordInto(bytes, record);
    return record;
}
