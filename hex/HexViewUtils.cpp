#include "hex/HexViewUtils.h"

#include "platform/ExceptionGuard.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr char HexDigits[] = "0123456789ABCDEF";

void FinishLine(std::string& hex, std::string& text, std::vector<std::string>& lines) {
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
    const int64_t pageStart = offset - offset % DumpBytesPerLine;
    uint8_t buffer[DumpPageBufferSize];
    const int64_t wanted = int64_t{pageLines} * DumpBytesPerLine;
    std::memset(buffer, 0, static_cast<size_t>(wanted));
    stream.Seek(pageStart);
    const int64_t got = wanted > 0 ? stream.Read(buffer, wanted) : 0;
    std::vector<std::string> formatted;
    lines.clear();
    if (got > 0 && !MemToStrLines2(buffer, got, &formatted)) return false;
    const size_t shown = std::min(formatted.size(), static_cast<size_t>(pageLines));
    lines.reserve(shown);
    for (size_t e = 0; e < shown; ++e)
        lines.push_back(DumpLine(pageStart + int64_t{DumpBytesPerLine} * static_cast<int64_t>(e), formatted[e]));
    return true;
}
