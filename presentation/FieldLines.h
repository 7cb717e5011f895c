#pragma once
// The lines of a record's fields, made from the model's field declarations: "<name padded> = <value>"
// for a header field, "Name: value, Name: value" for an index entry.

#include "model/RecordFields.h"
#include "presentation/LineText.h"

#include <string>
#include <string_view>
#include <vector>

// Width every field label is padded to.
inline constexpr size_t FieldLabelWidth = 20;
// Width the decimal numbers of entry lines are right-aligned to.
inline constexpr size_t EntryNumberWidth = 8;

namespace linetext {

// The names of the set bits as the tree shows them: without their prefix ("AVIF_"), every name but
// the table's first after its own bar, joined as they stand ("HASINDEX| ISINTERLEAVED").
void AppendTreeFlagNames(std::string& s, std::span<const TValueName> names, uint64_t value);
// The name of value in names; empty for a value without one.
[[nodiscard]] std::string_view ValueName(std::span<const TValueName> names, uint64_t value);

// The line of one header field with the values of its elements; false for a field the tree does
// not show.
bool HeaderFieldLine(std::string& line, const TFieldLayout& field, std::span<const uint64_t> values);

// Emits the line of every shown field of record.
template <typename T> void EmitFieldLines(const TLineTarget& target, const T& record) {
    std::string line;
    std::vector<uint64_t> values;
    for (const TField<T>& f : TRecordFields<T>::Fields) {
        values.clear();
        if (f.Kind != TFieldKind::Hidden && f.Kind != TFieldKind::Reserved)
            for (int i = 0; i < f.Count; ++i) values.push_back(f.Get(record, i));
        if (HeaderFieldLine(line, f, values)) target.Emit(line);
    }
}

// What stands between the values of an entry line, made at compile time: before the value of
// field I, the quote that closes a FourCC before it, ", " after an earlier shown field, the name,
// ": ", and "'" or "0x" as the kind asks; after the last value (I the number of fields), the quote
// that closes a FourCC there.
struct TEntryText {
    char Text[48] = {};
    size_t Size = 0;

    constexpr void Append(std::string_view text) {
        for (const char c : text) Text[Size++] = c;
    }
};
template <typename T, size_t I> constexpr TEntryText EntryTextBefore() {
    const auto& fields = TRecordFields<T>::Fields;
    TEntryText t;
    bool shownBefore = false;
    TFieldKind last = TFieldKind::Hidden;
    for (size_t i = 0; i < I; ++i)
        if (fields[i].Kind != TFieldKind::Hidden) {
            shownBefore = true;
            last = fields[i].Kind;
        }
    if (last == TFieldKind::FourCC) t.Append("'");
    if (I == std::size(fields)) return t;
    if (shownBefore) t.Append(", ");
    t.Append(fields[I].Name);
    t.Append(": ");
    const TFieldKind kind = fields[I].Kind;
    if (kind == TFieldKind::FourCC) t.Append("'");
    if (kind != TFieldKind::FourCC && kind != TFieldKind::Number) t.Append("0x");
    return t;
}

// Appends the line of one index entry: its shown fields, ", " between them. Made for millions of
// entries: the fields are constants of the loop, so the choice by kind is made at compile time.
template <typename T> void AppendEntryLine(std::string& s, const T& entry) {
    ForEachField<T>([&](auto index) {
        constexpr const TField<T>& f = TRecordFields<T>::Fields[index];
        if constexpr (f.Kind != TFieldKind::Hidden) {
            static constexpr TEntryText before = EntryTextBefore<T, index>();
            constexpr auto get = f.Get;
            const uint64_t value = get(entry, 0);
            s.append(before.Text, before.Size);
            if constexpr (f.Kind == TFieldKind::FourCC)
                AppendFourCC(s, static_cast<uint32_t>(value));
            else if constexpr (f.Kind == TFieldKind::Offset)
                AppendHex(s, value, 16);
            else if constexpr (f.Kind == TFieldKind::Number)
                AppendDecPadLeft(s, value, EntryNumberWidth);
            else
                AppendHex(s, value, 2 * f.Width);
        }
    });
    static constexpr TEntryText after = EntryTextBefore<T, std::size(TRecordFields<T>::Fields)>();
    if constexpr (after.Size > 0) s.append(after.Text, after.Size);
}

} // namespace linetext
