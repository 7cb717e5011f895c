#include "repair/Change.h"

#include <algorithm>
#include <cstdio>

std::string TRepairChange::Line() const {
    const std::string where = Offset < 0 ? " (new)" : " at " + repair::Hex(Offset);
    return "'" + Chunk + "'" + where + ": " + What + ": " + OldValue + " -> " + NewValue;
}

namespace repair {

std::string Hex(int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(value));
    return text;
}

std::vector<TRepairChange> TChanges::InFileOrder() const {
    std::vector<TKeyed> sorted = FList;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TKeyed& a, const TKeyed& b) { return a.Key < b.Key; });
    std::vector<TRepairChange> list;
    list.reserve(sorted.size());
    for (TKeyed& c : sorted) list.push_back(std::move(c.Change));
    return list;
}

} // namespace repair
