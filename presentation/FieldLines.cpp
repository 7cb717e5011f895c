/*
 * Builds the text of one header field from its layout and its element values, formatting the value
 * according to the field's kind. Flag and enum names come from the layout's name table. A hidden
 * field gives no line, and a reserved field gives its name alone.
 */
#include "presentation/FieldLines.h"

namespace linetext {

void AppendTreeFlagNames(std::string& s, std::span<const TValueName> names, uint64_t value) {
    for (size_t i = 0; i < names.size(); ++i) {
        // A name counts as set when its Value shares any bit with value, so an entry that covers
        // several bits is shown when only one of them is set.
        if ((value & names[i].Value) == 0) continue;
        // Whether a bar is written depends on the name's place in the table, not on whether
        // anything was written before it. With only the names at positions 1 and 2 set, the text
        // starts with "| ".
        if (i > 0) s.append("| ");
        const std::string_view name = names[i].Name;
        // For a name without '_', find returns npos and npos + 1 wraps to 0, so the whole name is
        // kept.
        s.append(name.substr(name.find('_') + 1));
    }
}

std::string_view ValueName(std::span<const TValueName> names, uint64_t value) {
    for (const TValueName& n : names)
        if (n.Value == value) return n.Name;
    return {};
}

bool HeaderFieldLine(std::string& line, const TFieldLayout& field, std::span<const uint64_t> values) {
    if (field.Kind == TFieldKind::Hidden) return false;
    line.clear();
    if (field.Kind == TFieldKind::Reserved) {
        // The reserved words are named but never listed.
        line.append(field.Name);
        return true;
    }
    AppendPadRight(line, field.Name, FieldLabelWidth);
    // Every kind that reaches this point reads values[0], so the caller must pass at least one
    // value; EmitFieldLines passes Count values.
    const uint64_t value = values[0];
    // Width is in bytes, and each byte takes two hex digits: a 4-byte field prints as 8 digits.
    const int digits = 2 * field.Width;
    switch (field.Kind) {
    case TFieldKind::Number:
        if (field.Signed)
            AppendSDec(line.append(" = "), static_cast<int64_t>(value));
        else
            AppendDec(line.append(" = "), value);
        break;
    case TFieldKind::Hex: AppendHex(line.append(" = 0x"), value, digits); break;
    // An offset always prints as 16 digits, whatever its declared width.
    case TFieldKind::Offset: AppendHex(line.append(" = 0x"), value, 16); break;
    case TFieldKind::FourCC: AppendQuotedFourCC(line.append(" = "), static_cast<uint32_t>(value)); break;
    case TFieldKind::Flags:
        AppendHex(line.append(" = 0x"), value, digits);
        if (field.NamesInTree) AppendTreeFlagNames(line.append(" "), field.Names, value);
        break;
    case TFieldKind::Enum:
        AppendHex(line.append(" = 0x"), value, digits);
        // When the value has no name, ValueName gives an empty view and only the blank is
        // appended.
        line.append(" ").append(ValueName(field.Names, value));
        break;
    case TFieldKind::Rect:
        line.append(" = (");
        for (size_t i = 0; i < values.size(); ++i)
            AppendSDec(line.append(i == 0 ? "" : ", "), static_cast<int64_t>(values[i]));
        line.push_back(')');
        break;
    case TFieldKind::Words:
        // Two blanks after the equals sign where the declaration asks for them (the main header's).
        line.append(field.WideGap ? " =  0x" : " = 0x");
        for (size_t i = 0; i < values.size(); ++i) AppendHex(line.append(i == 0 ? "" : ", 0x"), values[i], digits);
        break;
    case TFieldKind::Reserved:
    case TFieldKind::Hidden: return false;
    }
    return true;
}

} // namespace linetext
