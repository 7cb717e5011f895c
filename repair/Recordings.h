#pragma once
// Recordings one after another in one input (as `cat a.avi b.avi` leaves them): each further one
// whose streams match the first is joined to it as OpenDML parts; the others are left to be
// repaired on their own.

#include "repair/Plan.h"
#include "repair/Source.h"

#include <cstdint>
#include <vector>

namespace repair {

// A further recording that is not joined: where it lies in the input, and why.
struct TOtherRecording {
    int64_t Start = 0, End = 0;
    bool Repairable = false; // it has a header list, streams and data of its own
};

// Whether two recordings' streams are the same: as many, of the same kinds, codecs, rates and
// formats (the values a writer fills in from the data, the image size and the byte rate, aside).
[[nodiscard]] bool SameStreams(const TPlan& first, const TPlan& next);

// The next recording's movi lists become AVIX parts of the first, its data chunks the first's; its
// header list, indexes and other chunks are left out, as the joined file's own are rebuilt.
void JoinRecording(TPlan& into, TPlan&& next);

// Scans the input's first recording into plan and every recording after it: those whose streams
// match are joined, each with a change line; the others are returned, in file order. False when
// the input is no RIFF AVI file.
bool ScanRecordings(TSource& source, const TControl& control, TPlan& plan, std::vector<TOtherRecording>& others);

} // namespace repair
