/*
 * Reports what the chunk reader met, under MV_MODULE_PARSER. CorvathParserRelay turns the parser's
 * own reports into findings while the file is read. Afterwards, CheckCorvath walks the whole chunk
 * tree for odd-sized chunks whose pad byte was left out. It then lists each run of stray bytes the
 * reader skipped inside a movi list.
 */
#include "plugin/Checks.h"
#include "validation/MediaValidatorControlInterface.h"

#include <vector>

// The parser's report types go out as they are.
static_assert(REPORT_INFO == MV_REPORT_INFO && REPORT_WARNING == MV_REPORT_WARNING && REPORT_ERROR == MV_REPORT_ERROR);

namespace {
constexpr int32_t Module = MV_MODULE_PARSER;

// Is the pad byte after the odd-sized children[i] of parent missing?
bool PadByteMissing(const TFileFacts& facts, const TAVICommonChunk& parent, size_t i) {
    const auto& children = parent.SubChunks;
    const TAVICommonChunk& c = *children[i];
    const int64_t end = c.ChunkOffset + 8 + c.ChunkSize;
    // For the last child, the pad byte would have to fit before its parent's end, or the file's
    // end for the root. Ending exactly there, within the file, leaves no room. For example, a
    // parent at 0 of size 21 ends at 29, and a child at 12 of size 9 ends there too.
    if (i + 1 >= children.size()) {
        const int64_t parentEnd = parent.Parent == nullptr ? facts.FileSize : parent.ChunkOffset + 8 + parent.ChunkSize;
        return end == parentEnd && end <= facts.FileSize;
    }
    const TAVICommonChunk& next = *children[i + 1];
    // In movi, a next chunk that starts right at the odd end means no pad byte lay between them.
    if (parent.ListType == FOURCC_movi) return next.ChunkOffset == end;
    if (next.ChunkOffset != end + 1 || IsPlausibleId(next.ChunkId)) return false;
    // Outside movi the reader steps over the pad byte; when the next header makes sense only
    // without that step, the writer left the pad byte out.
    const auto word = facts.WordsAtPadBytes.find(end);
    return word != facts.WordsAtPadBytes.end() && IsPlausibleId(word->second);
}
} // namespace

TReportFunction CorvathParserRelay(TFindings& out) {
    // The parser's report type passes through unchanged, as the static_assert above requires. The
    // first argument is ignored, and the lambda always returns 0.
    return [&out](int32_t, int32_t type, const char* message, int32_t code) {
        out.Add(Module, type, "chunk parser reports", Format("%s (parser report %d)", message, code));
        return 0;
    };
}

void CheckCorvath(const TFileFacts& facts, TFindings& out) {
    // Uses an explicit stack rather than recursion. Each list found is pushed, and its own
    // children are checked when it is popped.
    std::vector<const TAVICommonChunk*> pending{&facts.Root};
    size_t visited = 0;
    while (!pending.empty()) {
        const TAVICommonChunk& parent = *pending.back();
        pending.pop_back();
        for (size_t i = 0; i < parent.SubChunks.size(); ++i) {
            const TAVICommonChunk& c = *parent.SubChunks[i];
            out.Poll(++visited);
            if (!c.SubChunks.empty()) pending.push_back(&c);
            if ((c.ChunkSize & 1) != 0 && PadByteMissing(facts, parent, i))
                out.Add(Module, MV_REPORT_WARNING, "missing pad byte", c,
                        Format(": odd size %lld without the pad byte that must follow it",
                               static_cast<long long>(c.ChunkSize)));
        }
    }
    for (size_t i = 0; i < facts.StrayRuns.size(); ++i) {
        out.Poll(i);
        const TStrayRun& run = facts.StrayRuns[i];
        out.Add(Module, MV_REPORT_WARNING, "stray bytes in movi", *run.Movi,
                Format(": %lld stray bytes at 0x%016llX, which the reader passes over to the next chunk",
                       static_cast<long long>(run.Count), static_cast<unsigned long long>(run.Offset)));
    }
}
