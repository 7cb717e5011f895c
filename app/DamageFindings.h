#pragma once
// The findings of a load and of the validator that name a place in the file, put in file order for
// the tree's marks and the findings pane.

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

// Whether a parser report is a warning or an error that names an offset.
[[nodiscard]] bool IsPlacedDamage(const TReport& report);
// The validator's warnings and errors that name an offset. The validator repeats the parser's own
// reports with "(parser report N)" after them: those the parser gave at the same offset are left out.
[[nodiscard]] std::vector<TDamageFinding> ValidatorDamage(const std::vector<TCustomReport>& validator,
                                                          const std::vector<TDamageFinding>& parser);
// Both lists by offset (equal offsets in the order given, the parser's first), without copying a finding.
[[nodiscard]] std::vector<const TDamageFinding*> InFileOrder(const std::vector<TDamageFinding>& parser,
                                                             const std::vector<TDamageFinding>& validator);
