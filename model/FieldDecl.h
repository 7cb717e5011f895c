#pragma once
// How a field of a record is declared (its name, JSON key, summary line, offset, width and kind) and
// what can be done by a declaration: read or write the field in a byte buffer, decode a record.
// The declarations themselves are in model/RecordFields.h.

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

// The declaration of the record type T: a static member Fields, its fields in order, and Summary,
// the head of the reader's summary lines of T (empty: T has none). Specialised in RecordFields.h.
template <typename T> struct TRecordFields;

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
