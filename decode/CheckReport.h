#pragma once
// The decoding check of a file as decode-check prints it: text lines, or one JSON object (JSON
// Lines over several files), and the summary over all the files checked.

#include "decode/DecodeCheck.h"

#include <cstdint>
#include <string>
#include <vector>

// "failed frame 17 at 0.680 s, chunk at 0x...: message": the line of one problem.
[[nodiscard]] std::string ProblemLine(const TStreamDecodeCheck& stream, const TDecodeProblem& problem);
// The text of one file: a line a stream, its problems indented below it.
[[nodiscard]] std::string CheckText(const TFileDecodeCheck& check);
// One JSON object on one line (no line end): {"file", "streams", "status"} or {"file", "unreadable"}.
[[nodiscard]] std::string CheckJson(const TFileDecodeCheck& check);

// The counts over every file checked.
struct TDecodeCheckTotals {
    int64_t Files = 0, Clean = 0, Damaged = 0, Unreadable = 0;
    int64_t Frames = 0, Failed = 0, Concealed = 0;
    double TimeLost = 0;
    void Add(const TFileDecodeCheck& check);
};
// "Checked 2 file(s): ..." or {"summary":{...}}.
[[nodiscard]] std::string SummaryText(const TDecodeCheckTotals& totals);
[[nodiscard]] std::string SummaryJson(const TDecodeCheckTotals& totals);
