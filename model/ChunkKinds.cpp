/*
 * Implements the two id helpers that use the C library: the two kind letters, and the plausible-id
 * test.
 */
#include "model/ChunkKinds.h"

#include <cctype>

std::string KindCode(uint32_t id) { return {FourCCChar(id, 2), FourCCChar(id, 3)}; }

bool IsPlausibleId(uint32_t id) {
    for (int i = 0; i < 4; ++i) {
        const char c = FourCCChar(id, i);
        // The cast to unsigned char keeps bytes above 0x7F from reaching isalnum as negative
        // values.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ' && c != '_') return false;
    }
    return true;
}
