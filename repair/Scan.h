#pragma once
// The tolerant reading of a damaged input into a repair plan: every chunk where it really is, cut
// off, stray and out-of-place bytes noted as changes, the headers and the old indexes' key flags.

#include "repair/Plan.h"
#include "repair/Source.h"

namespace repair {

// Reads the input into a plan. The first RIFF must be 'AVI '; otherwise false and nothing planned.
// The scan ends at a further 'RIFF AVI ' (a second recording joined after the first), whose offset
// it leaves in plan.NextRecording; start: where the recording to read begins.
bool ScanInput(TSource& source, const TControl& control, TPlan& plan, int64_t start = 0);

} // namespace repair
