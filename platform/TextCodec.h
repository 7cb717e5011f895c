#pragma once
// Text from a file as every output needs it: the one UTF-8 decoder, and the rules built on it for
// JSON (bytes that are not UTF-8 read as Latin-1), XML (read as Windows-1252, forbidden characters
// replaced) and a terminal (control characters shown as escapes).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Length of the well-formed UTF-8 sequence at the start of bytes (no overlong forms, no surrogates,
// nothing above U+10FFFF) and its code point; 0 when bytes does not start with one.
[[nodiscard]] size_t DecodeUtf8(std::string_view bytes, char32_t& cp);
// Appends cp (at most U+10FFFF) as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// Byte b as the UTF-8 of the code point of the same number (Latin-1) into out (room for 2); returns
// the length.
inline size_t PutLatin1(char* out, uint8_t b) {
    if (b < 0x80) {
        out[0] = static_cast<char>(b);
        return 1;
    }
    out[0] = static_cast<char>(0xC0 | (b >> 6));
    out[1] = static_cast<char>(0x80 | (b & 0x3F));
    return 2;
}

// JSON: free text as valid UTF-8, every byte that is part of no valid UTF-8 sequence taken as Latin-1.
[[nodiscard]] std::string JsonText(std::string_view bytes);
// JSON: a FourCC's four bytes, each taken as Latin-1 (never as text), into out (room for 8); returns the length.
size_t FourCCUtf8(uint32_t fourCC, char* out);
[[nodiscard]] std::string JsonFourCC(uint32_t fourCC);
// JSON: the FourCC as a quoted string appended to out, '"', '\' and bytes below 0x20 escaped ("\u001B").
void AppendJsonFourCC(std::string& out, uint32_t fourCC);

// XML: text as character data in UTF-8: valid UTF-8 is kept, any other byte is read as Windows-1252,
// characters XML 1.0 forbids become U+FFFD, and &, <, > become entity references.
[[nodiscard]] std::string XmlText(std::string_view text);
// Text as UTF-8 by the same reading, with nothing escaped or replaced: for writers that quote text themselves.
[[nodiscard]] std::string Utf8Text(std::string_view text);

// Terminal: the escaping rule, over text that may arrive in pieces: 0x00-0x1F and 0x7F become "\xHH"
// except LF, tab and the CR of a CR LF line end; so do the C1 controls U+0080-U+009F written as UTF-8
// and the bytes 0x80-0x9F that belong to no UTF-8 character. Everything else (UTF-8 text, other
// bytes) stays.
class TTerminalEscaper {
public:
    // Appends the shown form of bytes to out; a UTF-8 sequence or a CR cut off at the end of bytes
    // waits for the next piece.
    void Put(std::string_view bytes, std::string& out);
    // Appends what still waits, as bytes that end there.
    void Finish(std::string& out);

private:
    void Take(std::string_view data, bool last, std::string& out);
    std::string FPending;
};
