#include "validation/FindingOffset.h"

#include "validation/MediaValidatorControlInterface.h"

#include <limits>

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The hex number right after the first occurrence of marker that has one.
std::optional<int64_t> NumberAfter(std::string_view message, std::string_view marker) {
    for (size_t at = message.find(marker); at != std::string_view::npos; at = message.find(marker, at + 1)) {
        uint64_t value = 0;
        size_t digits = 0;
        for (size_t i = at + marker.size(); i < message.size(); ++i, ++digits) {
            const int d = HexDigitValue(message[i]);
            if (d < 0) break;
            if (value > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - static_cast<uint64_t>(d)) / 16) {
                digits = 0; // too large to be an offset in a file
                break;
            }
            value = value * 16 + static_cast<uint64_t>(d);
        }
        if (digits > 0) return static_cast<int64_t>(value);
    }
    return std::nullopt;
}

} // namespace

std::optional<int64_t> FindingOffset(std::string_view message) {
    // The chunk comes first in the plug-in's own findings; entry offsets later in the same message
    // ("offset 0x00000004") are relative to a list and are no file offset.
    static constexpr std::string_view Markers[] = {"' at 0x", "Offset 0x", "from 0x"};
    for (std::string_view marker : Markers)
        if (const auto offset = NumberAfter(message, marker)) return offset;
    return std::nullopt;
}

std::optional<std::string> FindingChunk(std::string_view message) {
    static constexpr std::string_view Marker = "' at 0x";
    for (size_t at = message.find(Marker); at != std::string_view::npos; at = message.find(Marker, at + 1))
        if (at >= 5 && message[at - 5] == '\'' && at + Marker.size() < message.size() &&
            HexDigitValue(message[at + Marker.size()]) >= 0)
            return std::string(message.substr(at - 4, 4));
    return std::nullopt;
}

void ReadFindingPlace(TCustomReport& entry) {
    entry.Chunk = FindingChunk(entry.Message);
    entry.Offset = FindingOffset(entry.Message);
}
