/*
 * Renders a FourCC as four characters in file order, with NUL bytes blanked.
 */
#include "platform/FourCC.h"

std::string FourCCToStr(uint32_t fcc) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = FourCCChar(fcc, i);
        s[static_cast<size_t>(i)] = c == '\0' ? ' ' : c;
    }
    return s;
}
