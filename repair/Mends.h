#pragma once
// The mends: each takes the scanned plan and adds what it changes to it as data (a chunk's edit, a
// part, a change line), before anything of the output is laid out. A new mend is one more function
// here, called in its place from ApplyMends.

#include "repair/Plan.h"
#include "repair/Source.h"

#include <algorithm>
#include <cstdint>

namespace repair {

// Every mend in turn, in the order they build on each other.
void ApplyMends(TSource& source, const TControl& control, TPlan& plan);

// A RIFF holds one movi; the chunks of any further one in the same RIFF are left out.
void DropSecondMovis(TPlan& plan);
// Data that does not fit a first RIFF of 1 GiB goes on in AVIX parts, as OpenDML lays it out.
void SplitIntoParts(TPlan& plan);
// Chunks, bytes and the largest chunk of each stream, and the frame counts of avih and dmlh.
void CountStreams(TPlan& plan);
// The header values that follow from the data: avih Flags, TotalFrames and Streams, each strh
// Length and a SuggestedBufferSize below the largest chunk, dmlh GrandFrames.
void MendHeaderValues(TPlan& plan);
// Headers and stream formats shorter than readers take them to be, made that long.
void MendShortChunks(TPlan& plan);
// Conflicts between header fields that the data cannot settle: noted, left as they are.
void FindNotes(TPlan& plan);

// Samples or blocks for a stream of fixed-size samples, chunks for any other.
[[nodiscard]] int64_t Duration(const TStreamInfo& s, int64_t chunks, int64_t bytes);
// A count as a 32-bit field holds it.
[[nodiscard]] inline uint32_t Clamp(int64_t v) { return static_cast<uint32_t>(std::min<int64_t>(v, UINT32_MAX)); }

// The OpenDML header's payload as common writers make it.
inline constexpr int64_t DmlhPayload = 248;

} // namespace repair
