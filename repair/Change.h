#pragma once
// One mended fault as the repair reports it, and the list of them in the input's file order.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One mended fault: the chunk it concerns (as the input has it), what changed, from what to what.
struct TRepairChange {
    std::string Chunk;   // chunk id as printed, e.g. "RIFF", "idx1", "01wb", "avih"
    int64_t Offset = -1; // offset of that chunk in the input; -1 for a chunk the input lacks
    std::string What;    // the field or the action: "size", "TotalFrames", "dropped", "pad byte", ...
    std::string OldValue;
    std::string NewValue;
    // Above 0: no change of its own but the sum of the changes of this chunk id and field that are
    // not listed one by one.
    int64_t Further = 0;

    // "'idx1' at 0x000000000001F2A0: entries: 95 -> 107"; an added chunk has no offset:
    // "'idx1' (new): entries: none -> 107"; a sum: "'strh': Length: 312 further changes of this kind
    // not listed".
    [[nodiscard]] std::string Line() const;
};

// How many changes a list holds, those summed up in a line of their kind included.
[[nodiscard]] int64_t CountChanges(const std::vector<TRepairChange>& changes);

namespace repair {

// An offset as the change lines print it: "0x" and sixteen hexadecimal digits.
[[nodiscard]] std::string Hex(int64_t value);

// The changes of one repair, each with the input offset it sorts by (a chunk the input lacks sorts
// where it is put). Changes with the same offset keep the order they were added in.
// Past 20 changes of one kind (the same chunk id and field) the rest are only counted, and summed
// up in one line after the others, so that a file of a million damaged chunks gives a readable list
// in bounded memory.
class TChanges {
public:
    static constexpr int64_t MaxPerKind = 20;

    void Add(int64_t key, TRepairChange change);
    // Sorted by the chunk's own offset.
    void Add(TRepairChange change) {
        const int64_t key = change.Offset;
        Add(key, std::move(change));
    }
    // Every change of another list (another recording's scan of the same input) added to this one.
    void Append(const TChanges& other);
    [[nodiscard]] bool Empty() const { return FList.empty(); }
    // The changes listed one by one, then a line for each kind that had more.
    [[nodiscard]] std::vector<TRepairChange> InFileOrder() const;

private:
    struct TKeyed {
        int64_t Key;
        TRepairChange Change;
    };
    struct TKind {
        int64_t Count = 0;
        size_t First = 0; // the order kinds were first seen in
    };
    std::vector<TKeyed> FList;
    std::map<std::pair<std::string, std::string>, TKind> FKinds;
};

} // namespace repair
