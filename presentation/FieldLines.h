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

// Appends the line of one index entry: its shown fields, ", " between them. Made for millions of
// entries: the fields are constants of the loop, so the choice by kind is made at compile time.
template <typename T> void AppendEntryLine(std::string& s, const T& entry) {
    bool first = true;
    ForEachField<T>([&](auto index) {
        constexpr const TField<T>& f = TRecordFields<T>::Fields[index];
        if constexpr (f.Kind != TFieldKind::Hidden) {
            constexpr auto get = f.Get;
            const uint64_t value = get(entry, 0);
            if (!first) s.append(", ");
            first = false;
            s.append(f.Name).append(": ");
            if constexpr (f.Kind == TFieldKind::FourCC) {
                s.push_back('\'');
                AppendFourCC(s, static_cast<uint32_t>(value));
                s.push_back('\'');
            } else if constexpr (f.Kind == TFieldKind::Offset) {
                AppendHex(s.append("0x"), value, 16);
            } else if constexpr (f.Kind == TFieldKind::Number) {
                AppendDecPadLeft(s, value, EntryNumberWidth);
            } else {
                AppendHex(s.append("0x"), value, 2 * f.Width);
            }
        }
    });
}

} // namespace linetext
