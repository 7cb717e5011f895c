#pragma once
// Hex dump lines: the display character of each byte, the formatting of 16-byte lines and the
// reading of one page of them from a file.

#include "platform/FileStream.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int DumpBytesPerLine = 16;
inline constexpr size_t DumpHexFieldWidth = 50;
// The page buffer; a page never holds more lines than it can.
inline constexpr int DumpPageBufferSize = 10240;
inline constexpr int DumpMaxPageLines = DumpPageBufferSize / DumpBytesPerLine;

namespace hexdetail {
constexpr std::array<char, 256> MakeByteDisplayChars() {
    std::array<char, 256> table{};
    // Twenty values, not the 32 control codes: 0x14 to 0x1F show as themselves.
    for (int b = 0; b < 256; ++b) table[static_cast<size_t>(b)] = b <= 0x13 ? '.' : static_cast<char>(b);
    return table;
}
} // namespace hexdetail

// The character shown for each byte value in the text field of a dump line and in the editor.
inline constexpr std::array<char, 256> ByteDisplayChars = hexdetail::MakeByteDisplayChars();

// Appends the dump lines (hex field padded to 50 characters, then the text field; no offset prefix)
// for count bytes to lines. False, with nothing appended, when count is not positive or a pointer is
// null; false when appending fails.
bool MemToStrLines2(const uint8_t* data, int64_t count, std::vector<std::string>* lines) noexcept;

// A whole dump line: "0x", the offset as 16 digits, three blanks, then the formatted line.
[[nodiscard]] std::string DumpLine(int64_t offset, std::string_view formatted);

// Reads the page of at most lineCount lines (and never more than DumpMaxPageLines) that starts at the
// line holding offset, and replaces lines with its whole dump lines; fewer lines near the end of the
// file. False, leaving lines alone, when offset is negative or not below the file's current size;
// false with lines empty when they cannot be formatted.
bool ReadDumpPage(TFileStream& stream, int64_t offset, int lineCount, std::vector<std::string>& lines);

// A dump offset or line count as typed: decimal, or hexadecimal after "0x"/"0X", of at most INT64_MAX; no sign and
// no blanks. False, leaving value alone, for anything else.
bool ParseDumpNumber(std::string_view text, int64_t& value);
