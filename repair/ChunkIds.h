#pragma once
// What the repair takes a chunk id for: the data kinds of a movi, standard indexes, a readable head.

#include "platform/FourCC.h"

#include <cstdint>

namespace repair {

[[nodiscard]] constexpr bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// The stream two characters name ("01" is 1); -1 when they are not two decimal digits.
[[nodiscard]] constexpr int StreamNumber(char c0, char c1) {
    return IsDigitChar(c0) && IsDigitChar(c1) ? (c0 - '0') * 10 + (c1 - '0') : -1;
}
// "01wb" names stream 1.
[[nodiscard]] constexpr int DataStreamNumber(uint32_t id) { return StreamNumber(FourCCChar(id, 0), FourCCChar(id, 1)); }
// "ix01" names stream 1.
[[nodiscard]] constexpr int IndexStreamNumber(uint32_t id) {
    return StreamNumber(FourCCChar(id, 2), FourCCChar(id, 3));
}

// Frames and samples (dc, db, wb): only these a reader finds in a movi; an index entry for another
// kind would point where a reader sees no chunk.
[[nodiscard]] constexpr bool IsFrameOrSampleId(uint32_t id) {
    const char c2 = FourCCChar(id, 2), c3 = FourCCChar(id, 3);
    return DataStreamNumber(id) >= 0 && ((c2 == 'd' && (c3 == 'c' || c3 == 'b')) || (c2 == 'w' && c3 == 'b'));
}
// Palette changes (pc) and text (tx): data of a stream that is neither counted nor indexed.
[[nodiscard]] constexpr bool IsPaletteOrTextId(uint32_t id) {
    const char c2 = FourCCChar(id, 2), c3 = FourCCChar(id, 3);
    return DataStreamNumber(id) >= 0 && ((c2 == 'p' && c3 == 'c') || (c2 == 't' && c3 == 'x'));
}

// What readers take for a standard index wherever it stands: any id beginning with "ix".
[[nodiscard]] constexpr bool ReadAsStdIndex(uint32_t id) {
    return FourCCChar(id, 0) == 'i' && FourCCChar(id, 1) == 'x';
}
// A standard index of a stream: "ix" and a stream number.
[[nodiscard]] constexpr bool IsStdIndexId(uint32_t id) { return ReadAsStdIndex(id) && IndexStreamNumber(id) >= 0; }

// Every byte printable ASCII (0x20-0x7E): what the repair takes for the id of a chunk head.
[[nodiscard]] constexpr bool IsPrintableId(uint32_t id) {
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(FourCCChar(id, i));
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

} // namespace repair
