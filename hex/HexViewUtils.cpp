/*
 * Turns bytes into hex dump lines, reads one page of them from a file, and parses the numbers a
 * user types for the dump. MemToStrLines2 builds each 16-byte line's hex and text fields. DumpLine
 * puts the offset in front. ReadDumpPage aligns the start to a line, reads into a fixed stack
 * buffer and joins the two.
 */
#include "hex/HexViewUtils.h"

#include "platform/ExceptionGuard.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
constexpr char HexDigits[] = "0123456789ABCDEF";

void FinishLine(std::string& hex, std::string& text, std::vector<std::string>& lines) {
    // Padding the hex field to its fixed width keeps the text fields lined up, even on a short
    // last line.
    hex.resize(DumpHexFieldWidth, ' ');
    hex.append(text);
    lines.push_back(hex);
    hex.clear();
    text.clear();
}
} // namespace

bool MemToStrLines2(const uint8_t* data, int64_t count, std::vector<std::string>* lines) noexcept {
    if (data == nullptr || lines == nullptr || count <= 0) return false;
    return Guarded("MemToStrLines2", false, [&] {
        std::string hex;
        std::string text;
        hex.reserve(DumpHexFieldWidth + DumpBytesPerLine);
        for (int64_t i = 0; i < count; ++i) {
            // A line is finished when the next byte starts a new one; the last line, possibly
            // short, is finished after the loop.
            if (i % DumpBytesPerLine == 0 && i > 0) FinishLine(hex, text, *lines);
            const uint8_t b = data[i];
            hex.push_back(HexDigits[b >> 4]);
            hex.push_back(HexDigits[b & 0xF]);
            hex.push_back(' ');
            text.push_back(ByteDisplayChars[b]);
        }
        if (!hex.empty()) FinishLine(hex, text, *lines);
        return true;
    });
}

std::string DumpLine(int64_t offset, std::string_view formatted) {
    std::string s = "0x";
    s.resize(2 + 16);
    auto v = static_cast<uint64_t>(offset);
    // Writes the digits from the right, lowest nibble first, so the offset is zero-padded to 16
    // digits.
    for (size_t i = 17; i >= 2; --i) {
        s[i] = HexDigits[v & 0xF];
        v >>= 4;
    }
    s.append("   ");
    s.append(formatted);
    return s;
}

bool ReadDumpPage(TFileStream& stream, int64_t offset, int lineCount, std::vector<std::string>& lines) {
    stream.RefreshSize();
    if (offset < 0 || offset >= stream.Size()) return false;
    const int pageLines = std::clamp(lineCount, 0, DumpMaxPageLines);
    // Example: offset 0x13 starts the page at 0x10, so the first line shows the offset's whole
    // line.
    const int64_t pageStart = offset - offset % DumpBytesPerLine;
    uint8_t buffer[DumpPageBufferSize];
    const int64_t wanted = int64_t{pageLines} * DumpBytesPerLine;
    // pageLines is clamped to DumpMaxPageLines, so wanted never exceeds the buffer: at most 640
    // lines × 16 = 10240 bytes.
    std::memset(buffer, 0, static_cast<size_t>(wanted));
    stream.Seek(pageStart);
    const int64_t got = wanted > 0 ? stream.Read(buffer, wanted) : 0;
    std::vector<std::string> formatted;
    lines.clear();
    if (got > 0 && !MemToStrLines2(buffer, got, &formatted)) return false;
    // Only the bytes actually read are formatted, so near the end of the file fewer lines come
    // back than asked.
    const size_t shown = std::min(formatted.size(), static_cast<size_t>(pageLines));
    lines.reserve(shown);
    for (size_t e = 0; e < shown; ++e)
        lines.push_back(DumpLine(pageStart + int64_t{DumpBytesPerLine} * static_cast<int64_t>(e), formatted[e]));
    return true;
}

bool ParseDumpNumber(std::string_view text, int64_t& value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t start = hex ? 2 : 0;
    const uint64_t base = hex ? 16 : 10;
    if (text.size() == start) return false;
    uint64_t v = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<uint64_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<uint64_t>(c - 'A' + 10);
        else
            return false;
        constexpr auto max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        // Checked before multiplying, so v never wraps: "0x7fffffffffffffff" fits exactly, and one
        // more digit fails.
        if (v > (max - digit) / base) return false;
        v = v * base + digit;
    }
    value = static_cast<int64_t>(v);
    return true;
}
