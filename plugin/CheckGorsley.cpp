/*
 * Adds the two summary lines of the report: what the load gathered, and the error and warning
 * totals at that point.
 */
#include "plugin/Checks.h"
#include "validation/MediaValidatorControlInterface.h"

void ReportGorsley(const TFileFacts& facts, TFindings& out) {
    int64_t dataChunks = 0;
    // Only data chunks that name an existing stream of the recording are summed, as CollectData
    // tallies them.
    for (const TStreamFacts& s : facts.Streams) dataChunks += s.Chunks;
    const std::string idx1 = facts.Idx1DataEntries >= 0
                                 ? Format("idx1 with %lld entries", static_cast<long long>(facts.Idx1DataEntries))
                                 : std::string("no idx1");
    out.Add(MV_MODULE_SUMMARY, MV_REPORT_INFO, "summary",
            Format("Checked %lld chunks in %zu RIFF part(s): %zu stream(s), %lld data chunks, %s, %zu OpenDML "
                   "standard index chunk(s)",
                   static_cast<long long>(facts.ChunkCount), facts.Riffs.size(), facts.Streams.size(),
                   static_cast<long long>(dataChunks), idx1.c_str(), facts.IndexChunks.size()));
    // The totals include findings past the per-kind limit, because TFindings counts each one
    // before deciding whether to list it. Findings added later are missing from them, so this must
    // run last.
    out.Add(MV_MODULE_SUMMARY, MV_REPORT_INFO, "summary",
            Format("Found %lld error(s) and %lld warning(s)", static_cast<long long>(out.Errors()),
                   static_cast<long long>(out.Warnings())));
}
