/*
 * Turns file bytes into text for JSON, XML and a terminal, all built on one strict UTF-8 decoder.
 * DecodeUtf8 checks one sequence and yields its code point, and AppendUtf8 writes a code point
 * back. Bytes outside valid sequences fall back to Latin-1 for JSON and to Windows-1252, through
 * ForEachCodePoint, for XML and Utf8Text. TTerminalEscaper keeps the unfinished tail of each piece
 * in FPending, so that sequences and CR LF pairs split between Put calls are judged whole; Finish
 * flushes that tail.
 */
#include "platform/TextCodec.h"

namespace {
constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr char32_t Replacement = 0xFFFD;

// Code points of the bytes 0x80-0x9F in Windows-1252. The five bytes it leaves undefined keep their
// own value, as the system's conversion does.
constexpr char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes outside 0x80-0x9F map to the code point of the same number, as Latin-1 does: 0xE9 gives
// U+00E9.
char32_t FromCp1252(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return Cp1252High[byte - 0x80];
    return byte;
}

// The length of the sequence a lead byte announces (0: it starts none), its bits and the smallest
// code point the length may carry.
size_t LeadLength(unsigned char b, char32_t& bits, char32_t& min) {
    // Each return sets bits and min through a comma expression and then yields the length.
    if (b >= 0xC2 && b <= 0xDF) return bits = b & 0x1F, min = 0x80, 2;
    if (b >= 0xE0 && b <= 0xEF) return bits = b & 0x0F, min = 0x800, 3;
    if (b >= 0xF0 && b <= 0xF4) return bits = b & 0x07, min = 0x10000, 4;
    return 0;
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// True when bytes may be the start of a sequence whose rest has not come yet.
bool CutShort(std::string_view bytes) {
    // bytes must not be empty. E2 82 at the end gives true (3 bytes are announced, 2 are present,
    // and 82 is a continuation); E2 41 gives false.
    char32_t bits = 0, min = 0;
    const size_t length = LeadLength(static_cast<unsigned char>(bytes[0]), bits, min);
    if (length == 0 || bytes.size() >= length) return false;
    for (size_t i = 1; i < bytes.size(); ++i)
        if (!IsContinuation(bytes[i])) return false;
    return true;
}

// Valid UTF-8 sequences as they are, any other byte as Windows-1252.
template <typename F> void ForEachCodePoint(std::string_view text, F&& take) {
    while (!text.empty()) {
        char32_t cp;
        // A byte that starts no valid sequence, including a lead byte whose rest is missing at the
        // end, is taken alone as Windows-1252, and decoding resumes at the next byte.
        size_t used = DecodeUtf8(text, cp);
        if (used == 0) {
            cp = FromCp1252(static_cast<unsigned char>(text[0]));
            used = 1;
        }
        text.remove_prefix(used);
        take(cp);
    }
}

bool AllowedInXml(char32_t cp) {
    // Among the C0 controls only tab, LF and CR pass; DecodeUtf8 never yields surrogates, so only
    // U+FFFE and U+FFFF need a check above.
    if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    return cp != 0xFFFE && cp != 0xFFFF;
}

// 0x1B gives \x1B.
void Escape(unsigned char byte, std::string& out) {
    out += "\\x";
    out += HexDigits[byte >> 4];
    out += HexDigits[byte & 0xF];
}
} // namespace

// bytes must not be empty, because the first byte is read unchecked.
size_t DecodeUtf8(std::string_view bytes, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    char32_t min = 0;
    // LeadLength writes the lead byte's payload bits straight into cp, and the loop then shifts in
    // six bits per continuation byte.
    const size_t length = LeadLength(b0, cp, min);
    if (length == 0 || bytes.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if (!IsContinuation(bytes[i])) return 0;
        // C3 A9: bits 0x03, then cp = 0x03 << 6 | 0x29 = 0xE9, which is at least min 0x80, so the
        // result is length 2.
        cp = (cp << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    }
    // E0 80 80 gives 0, below min 0x800 (overlong); F4 90 80 80 gives 0x110000, above the limit;
    // ED A0 80 gives 0xD800, a surrogate. Each returns 0.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // U+1F600 gives F0 9F 98 80.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Stray bytes become Latin-1 here rather than Windows-1252, and nothing is escaped; each such byte
// at 0x80 or above becomes two output bytes, so out can outgrow its reserve.
std::string JsonText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp;
        const size_t length = DecodeUtf8(bytes.substr(i), cp);
        if (length == 0) {
            char latin1[2];
            // A lone 0xE9 becomes C3 A9.
            out.append(latin1, PutLatin1(latin1, static_cast<uint8_t>(bytes[i])));
            ++i;
        } else {
            out.append(bytes.data() + i, length);
            i += length;
        }
    }
    return out;
}

size_t FourCCUtf8(uint32_t fourCC, char* out) {
    size_t n = 0;
    // Each byte gives one or two UTF-8 bytes, so four bytes need at most 8.
    for (int i = 0; i < 4; ++i) n += PutLatin1(out + n, static_cast<uint8_t>(fourCC >> (8 * i)));
    return n;
}

std::string JsonFourCC(uint32_t fourCC) {
    char text[8];
    return std::string(text, FourCCUtf8(fourCC, text));
}

void AppendJsonFourCC(std::string& out, uint32_t fourCC) {
    out.push_back('"');
    for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<uint8_t>(fourCC >> (8 * i));
        // 0x7F passes as one unescaped byte, and bytes from 0x80 up become two-byte Latin-1 UTF-8.
        if (b == '"' || b == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(b));
        } else if (b < 0x20) {
            out.append("\\u00");
            out.push_back(HexDigits[b >> 4]);
            out.push_back(HexDigits[b & 0xF]);
        } else {
            char latin1[2];
            out.append(latin1, PutLatin1(latin1, b));
        }
    }
    out.push_back('"');
}

std::string XmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&out](char32_t cp) {
        // Forbidden code points are replaced before the switch, so they come out as EF BF BD, the
        // UTF-8 of U+FFFD.
        if (!AllowedInXml(cp)) cp = Replacement;
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: AppendUtf8(out, cp);
        }
    });
    return out;
}

std::string Utf8Text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&out](char32_t cp) { AppendUtf8(out, cp); });
    return out;
}

// The pending tail of the previous piece goes in front of the new bytes, so a split sequence is
// decoded whole; Take refills FPending with whatever it holds back this time.
void TTerminalEscaper::Put(std::string_view bytes, std::string& out) {
    if (FPending.empty()) return Take(bytes, false, out);
    std::string data = std::move(FPending);
    // A moved-from string has an unspecified state, so it is cleared before Take assigns to it
    // again.
    FPending.clear();
    data.append(bytes);
    Take(data, false, out);
}

// With last set, Take never holds bytes back, so FPending ends empty and the escaper is ready for
// a new stream.
void TTerminalEscaper::Finish(std::string& out) {
    std::string data = std::move(FPending);
    FPending.clear();
    Take(data, true, out);
}

void TTerminalEscaper::Take(std::string_view data, bool last, std::string& out) {
    size_t i = 0;
    while (i < data.size()) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b == '\n' || b == '\t' || (b >= 0x20 && b < 0x7F)) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        if (b == '\r') {
            // Pieces "a\r" and then "\nb" give "a\r\nb", while "a\r" followed by Finish gives
            // "a\x0D".
            if (i + 1 == data.size() && !last) break; // is it a line end? the next piece tells
            if (i + 1 < data.size() && data[i + 1] == '\n')
                out += '\r';
            else
                Escape(b, out);
            ++i;
            continue;
        }
        // What reaches here is 0x00-0x1F other than tab, LF and CR, and 0x7F.
        if (b < 0x80) { // the other C0 controls and DEL
            Escape(b, out);
            ++i;
            continue;
        }
        const std::string_view rest = data.substr(i);
        char32_t cp = 0;
        const size_t length = DecodeUtf8(rest, cp);
        // Only a prefix of a sequence that could still become valid waits: E2 82 at the end of a
        // piece waits, while E2 41 is handled at once.
        if (length == 0 && !last && CutShort(rest)) break; // the rest comes later
        if (length != 0) {
            // Valid UTF-8 for U+0080-U+009F (C2 80 to C2 9F) is escaped byte by byte: C2 85
            // becomes \xC2\x85.
            if (cp >= 0x80 && cp <= 0x9F) {
                for (size_t k = 0; k < length; ++k) Escape(static_cast<unsigned char>(data[i + k]), out);
            } else {
                out.append(rest.substr(0, length));
            }
            i += length;
            continue;
        }
        // A byte of no UTF-8 character: shown as it is, unless a terminal could take it for a C1 control.
        if (b <= 0x9F)
            Escape(b, out);
        else
            out += static_cast<char>(b);
        ++i;
    }
    // Everything from the first held-back byte on is kept; when the loop reached the end, this
    // leaves FPending empty.
    FPending.assign(data.substr(i));
}
