#pragma once
// Repair of a damaged AVI file into a new file. The input is only read; the output is built from
// the input's own bytes (payloads copied by the kernel where it can) plus headers and indexes
// computed from the data chunks that are really there, and it replaces its target only once it is
// complete.

#include <atomic>
#include <cstdint>
#include <functional>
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

enum class TRepairOutcome {
    Repaired,        // the output was written (or, on a dry run, would be)
    NothingToRepair, // the input needs no change; nothing written
    CannotRepair,    // no header list, no stream or no data: nothing written
    InputError,      // the input cannot be read
    OutputError,     // the output cannot be written, or is the input itself
    Stopped,         // the caller's stop flag was raised; nothing written
};

struct TRepairResult {
    TRepairOutcome Outcome = TRepairOutcome::InputError;
    std::vector<TRepairChange> Changes; // in file order of the input
    // Key frames marked without evidence from the data or an old index entry.
    int64_t GuessedKeyFrames = 0;
    // Conflicts between header fields that the data cannot settle (the frame rate against
    // MicroSecPerFrame, ...): each says "left as it is". They are no repair on their own.
    std::vector<TRepairChange> Notes;
    int64_t OutputSize = 0;
    // For CannotRepair, InputError and OutputError: one line saying why, naming the file and reason.
    std::string Message;
};

struct TRepairOptions {
    bool DryRun = false;                     // find and report the changes, write nothing
    const std::atomic<bool>* Stop = nullptr; // raised by another thread to give up
    // Bytes of the input dealt with, in two passes: total is twice the input's size, the first half
    // its reading, the second the copying of what is kept (a dry run stops at half).
    std::function<void(int64_t done, int64_t total)> Progress;
};

// Never changes the input. On any outcome but Repaired nothing is left at the output's name or
// beside it (no temporary file).
[[nodiscard]] TRepairResult RepairFile(const std::string& input, const std::string& output,
                                       const TRepairOptions& options) noexcept;
