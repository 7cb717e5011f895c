#pragma once
// Key-frame flags of the plan's data chunks, for rebuilding an index whose flags cannot be trusted.

#include "model/KeyFrameRules.h"
#include "repair/Plan.h"
#include "repair/Source.h"

namespace repair {

// Key-frame flags of every data chunk of the plan: from the data where the codec tells, else from an
// agreeing old index entry, else a guessed key frame.
void DecideKeyFrames(TSource& source, const TControl& control, TPlan& plan);

} // namespace repair
