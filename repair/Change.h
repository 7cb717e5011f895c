#pragma once
// One mended fault as the repair reports it, and the list of them in the input's file order.

#include <cstdint>
#include <string>
#include <vector>

// One mended fault: the chunk it concerns (as the input has it), what changed, from what to what.
struct TRepairChange {
    std::string Chunk;   // chunk id as printed, e.g. "RIFF", "idx1", "01wb", "avih"
    int64_t Offset = -1; // offset of that chunk in the input; -1 for a chunk the input lacks
    std::string What;    // the field or the action: "size", "TotalFrames", "dropped", "pad byte", ...
    std::string OldValue;
    std::string NewValue;

    // "'idx1' at 0x000000000001F2A0: entries: 95 -> 107"; an added chunk has no offset:
    // "'idx1' (new): entries: none -> 107".
    [[nodiscard]] std::string Line() const;
};

namespace repair {

// An offset as the change lines print it: "0x" and sixteen hexadecimal digits.
[[nodiscard]] std::string Hex(int64_t value);

// The changes of one repair, each with the input offset it sorts by (a chunk the input lacks sorts
// where it is put). Changes with the same offset keep the order they were added in.
class TChanges {
public:
    void Add(int64_t key, TRepairChange change) { FList.push_back({key, std::move(change)}); }
    // Sorted by the chunk's own offset.
    void Add(TRepairChange change) {
        const int64_t key = change.Offset;
        Add(key, std::move(change));
    }
    // Every change of another list (another recording's scan of the same input) added to this one.
    void Append(const TChanges& other) { FList.insert(FList.end(), other.FList.begin(), other.FList.end()); }
    [[nodiscard]] bool Empty() const { return FList.empty(); }
    [[nodiscard]] std::vector<TRepairChange> InFileOrder() const;

private:
    struct TKeyed {
        int64_t Key;
        TRepairChange Change;
    };
    std::vector<TKeyed> FList;
};

} // namespace repair
