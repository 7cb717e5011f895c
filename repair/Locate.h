#pragma once
// Where the recording to repair lies in the input: a RIFF AVI at the start of the range, one after
// bytes that are none, or a run of movi chunks whose header list is gone, to be put behind a
// reference's. And the way back from the offsets the repair worked with to the file's.

#include "repair/Change.h"
#include "repair/Emit.h"
#include "repair/Reference.h"
#include "repair/Source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace repair {

struct TLocated {
    TInputView View;
    std::vector<TRepairChange> Changes; // bytes passed over, a header list taken from the reference
    bool HeaderGone = false;            // no header list, but a run of chunks: a reference is needed
    int64_t RunStart = -1;              // where that run begins in the file
    std::string Refused;                // why the reference does not fit
};

// In the range [start, end) of the file fd (fileSize bytes). afterRiff: the range begins with a
// RIFF AVI head but no header list could be read from it, so only a run of chunks after it counts.
[[nodiscard]] TLocated Locate(int fd, int64_t fileSize, int64_t start, int64_t end, const TReferenceHeader* reference,
                              const TControl& control, bool afterRiff);

// The offsets of changes and pieces, which count in the input as the source reads it, as offsets of
// the file: a chunk of a header made here has none.
void ToFileOffsets(const TSource& source, std::vector<TRepairChange>& changes);
void ToFileOffsets(const TSource& source, std::vector<TPiece>& pieces);

} // namespace repair
