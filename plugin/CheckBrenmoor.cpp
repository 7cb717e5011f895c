/*
 * Checks the file's RIFF framing under MV_MODULE_RIFF. The first top-level chunk must be a RIFF of
 * form 'AVI '. Every chunk in facts.Riffs must end within the file, and any after the first should
 * be of form 'AVIX'. Bytes past the furthest RIFF end are reported. CheckRiff returns each RIFF's
 * padded end, and the caller keeps the furthest.
 */
#include "plugin/Checks.h"
#include "validation/MediaValidatorControlInterface.h"

#include <algorithm>

namespace {
constexpr int32_t Module = MV_MODULE_RIFF;

void CheckFirstChunk(const TAVICommonChunk& first, TFindings& out) {
    if (first.ChunkId != FOURCC_RIFF)
        out.Add(Module, MV_REPORT_ERROR, "no RIFF", first, ": the file does not begin with a RIFF chunk");
    else if (first.ListType != FOURCC_AVI)
        out.Add(Module, MV_REPORT_ERROR, "not AVI", first,
                Format(": the first RIFF chunk is of form '%s', not 'AVI '", FourCCToStr(first.ListType).c_str()));
}

// Returns where the RIFF ends, its pad byte included.
int64_t CheckRiff(const TFileFacts& facts, const TAVICommonChunk& riff, TFindings& out) {
    // 8 counts the id and size fields ahead of the data, so a RIFF at 0 declaring 101 bytes ends
    // at 109.
    const int64_t end = riff.ChunkOffset + 8 + riff.ChunkSize;
    if (end > facts.FileSize)
        out.Add(Module, MV_REPORT_ERROR, "file shorter than RIFF", riff,
                Format(": the chunk declares %lld bytes, the file ends %lld bytes before its end",
                       static_cast<long long>(riff.ChunkSize), static_cast<long long>(end - facts.FileSize)));
    // Compared by address, so only the chunk object at the front of the root's list counts as the
    // first RIFF.
    const bool first = &riff == facts.Root.SubChunks.front().get();
    if (!first && riff.ListType == FOURCC_AVI)
        out.Add(Module, MV_REPORT_WARNING, "another recording", riff,
                ": a further RIFF chunk of form 'AVI ': another recording starts here, as when two files are "
                "joined end to end; its chunks are not counted with the first one's");
    else if (!first && riff.ListType != FOURCC_AVIX)
        out.Add(Module, MV_REPORT_WARNING, "unexpected RIFF form", riff,
                Format(": a further RIFF chunk of form '%s', not 'AVIX'", FourCCToStr(riff.ListType).c_str()));
    // An odd size adds the pad byte, so 109 becomes 110.
    return end + (riff.ChunkSize & 1);
}
} // namespace

void CheckBrenmoor(const TFileFacts& facts, TFindings& out) {
    if (facts.Root.SubChunks.empty()) {
        out.Add(Module, MV_REPORT_ERROR, "empty file",
                Format("The file holds no chunk (%lld bytes)", static_cast<long long>(facts.FileSize)));
        return;
    }
    CheckFirstChunk(*facts.Root.SubChunks.front(), out);
    int64_t lastEnd = 0;
    // The maximum is kept, not the last end seen, so the trailing-bytes check holds whatever order
    // facts.Riffs has.
    for (const TAVICommonChunk* riff : facts.Riffs) lastEnd = std::max(lastEnd, CheckRiff(facts, *riff, out));
    // With no entry in facts.Riffs there is no end to measure from, so no trailing bytes are
    // reported.
    if (!facts.Riffs.empty() && lastEnd < facts.FileSize)
        out.Add(Module, MV_REPORT_WARNING, "bytes after last RIFF",
                Format("%lld bytes follow the end of the last RIFF chunk, from 0x%016llX to the end of the file",
                       static_cast<long long>(facts.FileSize - lastEnd), static_cast<unsigned long long>(lastEnd)));
}
