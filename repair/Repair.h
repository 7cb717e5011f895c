#pragma once
// Repair of a damaged AVI file into a new file. The input is only read; the output is built from
// the input's own bytes (payloads copied by the kernel where it can) plus headers and indexes
// computed from the data chunks that are really there, and it replaces its target only once it is
// complete.

#include "repair/Change.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

struct TReferenceHeader; // repair/Reference.h

struct TRepairOptions {
    bool DryRun = false; // find and report the changes, write nothing
    // Recordings joined after the first whose streams differ from it are each repaired into a file
    // of their own, named after the output with -2, -3, ... before its extension (else left out).
    bool Split = false;
    const std::atomic<bool>* Stop = nullptr; // raised by another thread to give up
    // Bytes of the input dealt with, in two passes: total is twice the input's size, the first half
    // its reading, the second the copying of what is kept (a dry run stops at half).
    std::function<void(int64_t done, int64_t total)> Progress;
    // The input as a byte range of a larger file or a disk image: [RangeStart, RangeEnd), RangeEnd
    // -1 for the end of the file. The recording is looked for inside it (its RIFF AVI, or a run of
    // movi chunks); the changes name offsets of the file.
    int64_t RangeStart = 0, RangeEnd = -1;
    // A healthy recording of the same camera or writer whose header list stands in for the input's
    // when that is gone, used only when the input's chunks prove it fits: a path, or one loaded
    // already with LoadReferenceHeader (for many repairs with one reference), which goes first.
    std::string Reference;
    std::shared_ptr<const TReferenceHeader> ReferenceHeader;
};

// The output's name with -number before its extension: "out.avi", 2 -> "out-2.avi".
[[nodiscard]] std::string NumberedOutput(const std::string& output, int number);

// Never changes the input. On any outcome but Repaired nothing is left at the output's name or
// beside it (no temporary file).
[[nodiscard]] TRepairResult RepairFile(const std::string& input, const std::string& output,
                                       const TRepairOptions& options) noexcept;
