/*
 * Checks an index against the chunks it should list. The constructor gives every chunk a count of
 * zero. Listed is called once per index entry and adds one to the count of the chunk that starts
 * exactly at the entry's offset. Report is called after the last entry and turns the counts into
 * warnings in a single pass.
 */
#include "plugin/IndexCoverage.h"

#include <algorithm>

TIndexCoverage::TIndexCoverage(std::vector<const TAVICommonChunk*> chunks)
    : FChunks(std::move(chunks)), FTimes(FChunks.size(), 0) {}

void TIndexCoverage::Listed(int64_t offset) {
    // The binary search needs FChunks sorted by ChunkOffset. An offset that falls between two
    // chunks lands on the later one and then fails the equality test, so it counts nothing.
    const auto it = std::lower_bound(FChunks.begin(), FChunks.end(), offset,
                                     [](const TAVICommonChunk* c, int64_t o) { return c->ChunkOffset < o; });
    if (it != FChunks.end() && (*it)->ChunkOffset == offset) ++FTimes[static_cast<size_t>(it - FChunks.begin())];
}

void TIndexCoverage::Report(TFindings& out, int32_t module, const char* missingKind, const char* twiceKind,
                            const std::string& index, const char* what) const {
    int64_t missing = 0, twice = 0;
    size_t firstMissing = 0, firstTwice = 0;
    for (size_t i = 0; i < FChunks.size(); ++i) {
        out.Poll(i);
        // The post-increment is zero only the first time, so only the first chunk of each group is
        // remembered. Counts {1, 0, 2, 0} give missing 2 with firstMissing 1, and twice 1 with
        // firstTwice 2.
        if (FTimes[i] == 0 && missing++ == 0) firstMissing = i;
        if (FTimes[i] > 1 && twice++ == 0) firstTwice = i;
    }
    if (missing > 0)
        out.Add(module, MV_REPORT_WARNING, missingKind,
                index + Format(": %lld %s are not listed; the first is %s", static_cast<long long>(missing), what,
                               TChunkAt(*FChunks[firstMissing]).Name().c_str()));
    if (twice > 0)
        out.Add(module, MV_REPORT_WARNING, twiceKind,
                index + Format(": %lld %s are listed more than once; the first is %s, listed %u times",
                               static_cast<long long>(twice), what, TChunkAt(*FChunks[firstTwice]).Name().c_str(),
                               FTimes[firstTwice]));
}
