#pragma once
// The findings of a load and of the validator that name a place in the file, merged into one list
// in file order for the tree's marks and the findings pane.

#include "model/Report.h"
#include "validation/MediaValidatorControlInterface.h"

#include <cstdint>
#include <string>
#include <vector>

struct TDamageFinding {
    int64_t Offset = 0;
    int32_t Type = REPORT_WARNING; // REPORT_WARNING or REPORT_ERROR
    std::string Text;
};

// The warnings and errors among the parser's reports that name an offset, in the order raised.
[[nodiscard]] bool IsPlacedDamage(const TReport& report);
// The parser's placed findings and the validator's placed warnings and errors, sorted by offset
// (equal offsets in the order given, the parser's first). The validator repeats the parser's own
// reports with "(parser report N)" after them: those already given by the parser are left out.
[[nodiscard]] std::vector<TDamageFinding> MergeFindings(const std::vector<TDamageFinding>& parser,
                                                        const std::vector<TCustomReport>& validator);
