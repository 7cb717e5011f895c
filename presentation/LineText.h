#pragma once
// Internal helpers of the renderers: building one line in a reused string without formatting
// through printf, and emitting it by the one rule every line follows.

#include "platform/FourCC.h"
#include "presentation/TreeNodes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace linetext {

// Exactly digits upper-case hexadecimal digits (the low ones when the value has more).
inline void AppendHex(std::string& s, uint64_t value, int digits) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    const size_t at = s.size();
    s.resize(at + static_cast<size_t>(digits));
    for (int i = digits - 1; i >= 0; --i) {
        s[at + static_cast<size_t>(i)] = Digits[value & 0xF];
        value >>= 4;
    }
}

// At least minDigits digits, more when the value needs them.
inline void AppendHexMin(std::string& s, uint64_t value, int minDigits) {
    int digits = 1;
    for (uint64_t v = value >> 4; v != 0; v >>= 4) ++digits;
    AppendHex(s, value, digits > minDigits ? digits : minDigits);
}

inline void AppendDec(std::string& s, uint64_t value) {
    char buffer[20];
    int n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) s.push_back(buffer[--n]);
}

inline void AppendSDec(std::string& s, int64_t value) {
    if (value < 0) {
        s.push_back('-');
        AppendDec(s, 0 - static_cast<uint64_t>(value));
    } else {
        AppendDec(s, static_cast<uint64_t>(value));
    }
}

// A decimal number right-aligned in width characters (longer numbers stand as they are).
inline void AppendDecPadLeft(std::string& s, uint64_t value, size_t width) {
    char buffer[20];
    size_t n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (n < width) s.append(width - n, ' ');
    while (n > 0) s.push_back(buffer[--n]);
}

inline void AppendPadRight(std::string& s, std::string_view text, size_t width) {
    s.append(text);
    if (text.size() < width) s.append(width - text.size(), ' ');
}

inline void AppendFourCC(std::string& s, uint32_t fcc) {
    for (int i = 0; i < 4; ++i) {
        const char c = FourCCChar(fcc, i);
        s.push_back(c == '\0' ? ' ' : c);
    }
}

// 'abcd', or '' for 0.
inline void AppendQuotedFourCC(std::string& s, uint32_t fcc) {
    s.push_back('\'');
    if (fcc != 0) AppendFourCC(s, fcc);
    s.push_back('\'');
}

// Where the lines of one renderer go.
struct TLineTarget {
    TTreeNodes* Nodes;
    TTreeNode Parent;
    int Depth;
    const TStructureLineProc& LineProc;

    // A node without record under the parent, then the line procedure with the depth.
    void Emit(std::string_view text) const {
        if (Nodes != nullptr) Nodes->AddChild(Parent, text, nullptr);
        if (LineProc) LineProc(text, Depth);
    }
};

} // namespace linetext
