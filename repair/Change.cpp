/*
 * Formats change lines and hexadecimal offsets, and keeps a repair's change list bounded. Add
 * counts each kind (chunk id and field) but stores only its first MaxPerKind changes. InFileOrder
 * sorts the stored ones by key, then appends one sum line per kind that had more.
 */
#include "repair/Change.h"

#include <algorithm>
#include <cstdio>

std::string TRepairChange::Line() const {
    if (Further > 0)
        return "'" + Chunk + "': " + What + ": " + std::to_string(Further) + " further changes of this kind not listed";
    const std::string where = Offset < 0 ? " (new)" : " at " + repair::Hex(Offset);
    return "'" + Chunk + "'" + where + ": " + What + ": " + OldValue + " -> " + NewValue;
}

namespace repair {

std::string Hex(int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(value));
    return text;
}

void TChanges::Add(int64_t key, TRepairChange change) {
    TKind& kind = FKinds[{change.Chunk, change.What}];
    // FKinds.size() already includes this new kind, so kinds get 1, 2, 3… in the order first seen;
    // the sum lines follow that order.
    if (kind.Count == 0) kind.First = FKinds.size();
    if (++kind.Count <= MaxPerKind) FList.push_back({key, std::move(change)});
}

void TChanges::Append(const TChanges& other) {
    for (const TKeyed& c : other.FList) Add(c.Key, c.Change);
    // What the other list only counted is counted here too.
    for (const auto& [name, kind] : other.FKinds) {
        TKind& mine = FKinds[name];
        if (mine.Count == 0) mine.First = FKinds.size();
        mine.Count += std::max<int64_t>(0, kind.Count - MaxPerKind);
    }
}

std::vector<TRepairChange> TChanges::InFileOrder() const {
    std::vector<TKeyed> sorted = FList;
    // Stable, so changes with equal keys keep the order they were added in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TKeyed& a, const TKeyed& b) { return a.Key < b.Key; });
    std::vector<TRepairChange> list;
    list.reserve(sorted.size());
    for (TKeyed& c : sorted) list.push_back(std::move(c.Change));
    std::vector<std::pair<size_t, TRepairChange>> sums;
    for (const auto& [name, kind] : FKinds)
        if (kind.Count > MaxPerKind) {
            TRepairChange sum;
            sum.Chunk = name.first;
            sum.What = name.second;
            sum.Further = kind.Count - MaxPerKind;
            sums.emplace_back(kind.First, std::move(sum));
        }
    std::sort(sums.begin(), sums.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [first, sum] : sums) list.push_back(std::move(sum));
    return list;
}

} // namespace repair

int64_t CountChanges(const std::vector<TRepairChange>& changes) {
    int64_t count = 0;
    // Example: 20 listed changes plus a sum line with Further 5 give 25.
    for (const TRepairChange& c : changes) count += c.Further > 0 ? c.Further : 1;
    return count;
}
