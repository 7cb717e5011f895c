/*
 * Finds where the recording lies in a byte range of the file, and maps the repair's offsets back
 * to the file. Locate first accepts a RIFF AVI head at the range's start. It then looks for one
 * further in, before the first run of chunks. Only then does it fall back to that run, and takes
 * it only with a reference whose header list fits. In that case the view is the reference's header
 * prefix followed by the run. A TSource on that view reads the prefix as if it were input, so the
 * ToFileOffsets overloads turn view offsets back into file offsets, with -1 for what the prefix
 * made.
 */
#include "repair/Locate.h"

#include "platform/FourCC.h"
#include "platform/LittleEndian.h"
#include "repair/HeadSearch.h"

#include <algorithm>

namespace repair {

namespace {
bool RiffAviAt(TSource& source, int64_t at) {
    uint8_t b[12];
    return source.Read(at, b, sizeof b) && GetU32LE(b) == FOURCC_RIFF && GetU32LE(b + 8) == FOURCC_AVI;
}

std::string Bytes(int64_t n) { return std::to_string(n) + " bytes"; }
} // namespace

TLocated Locate(int fd, int64_t fileSize, int64_t start, int64_t end, const TReferenceHeader* reference,
                const TControl& control, bool afterRiff) {
    TLocated found;
    found.View = {start, end - start, {}};
    TSource source(fd, fileSize, found.View);
    if (!afterRiff && RiffAviAt(source, 0)) return found;
    const int64_t size = source.Size();
    // With afterRiff the run is sought past the 12-byte RIFF AVI head.
    const int64_t run = FindChunkRun(source, control, afterRiff ? 12 : 0, size);
    if (!afterRiff) {
        // A recording with its header after bytes that are none: from its RIFF on.
        const int64_t riff = FindHead(source, control, 1, std::min(run < 0 ? size : run, size - 11),
                                      [&](int64_t at) { return RiffAviAt(source, at); });
        // The search starts at 1 because offset 0 was already tested, and a head found before the
        // run wins over the run.
        if (riff > 0) {
            found.View = {start + riff, end - start - riff, {}};
            found.Changes.push_back({"stray bytes", start, "before the RIFF", Bytes(riff), "dropped"});
            return found;
        }
    }
    if (run < 0) return found;
    // From here there is a run but no RIFF head before it, so HeaderGone holds even when no
    // reference is given or it is refused.
    found.HeaderGone = true;
    found.RunStart = start + run;
    if (reference == nullptr) return found;
    found.Refused = ReferenceMismatch(source, run, *reference);
    if (!found.Refused.empty()) return found;
    found.View = {start + run, end - start - run, ReferencePrefix(*reference, end - start - run)};
    if (run > 0) found.Changes.push_back({"stray bytes", start, "before the first chunk", Bytes(run), "dropped"});
    size_t streams = 0;
    for (const TStreamInfo& s : reference->Streams) streams += s.HasStrh;
    found.Changes.push_back({"LIST hdrl", -1, "header list", "none",
                             "from " + reference->Path + ", " + std::to_string(streams) + " stream(s)"});
    return found;
}

void ToFileOffsets(const TSource& source, std::vector<TRepairChange>& changes) {
    const auto prefix = static_cast<int64_t>(source.Prefix().size());
    std::vector<TRepairChange> out;
    out.reserve(changes.size());
    for (TRepairChange& c : changes) {
        if (c.Offset >= prefix) {
            c.Offset = source.FileOffset(c.Offset);
        } else if (c.Offset >= 0) {
            // The sizes of the RIFF and movi heads made here are no change to anything the input had.
            if (c.What == "size" && (c.Chunk == "RIFF" || c.Chunk == "LIST movi")) continue;
            // A change inside the made prefix has no place in the file.
            c.Offset = -1;
        }
        out.push_back(std::move(c));
    }
    changes = std::move(out);
}

void ToFileOffsets(const TSource& source, std::vector<TPiece>& pieces) {
    const auto prefix = static_cast<int64_t>(source.Prefix().size());
    std::vector<TPiece> out;
    out.reserve(pieces.size() + 1);
    for (TPiece& p : pieces) {
        if (p.Source >= 0 && p.Source < prefix) {
            // With a prefix of 100 and a piece at 90 of length 30, 10 bytes become literal prefix
            // bytes and the piece goes on at 100 with 20.
            const int64_t made = std::min(p.Length, prefix - p.Source);
            out.push_back({-1, made, source.Prefix().substr(static_cast<size_t>(p.Source), static_cast<size_t>(made))});
            if (made == p.Length) continue;
            p = {prefix, p.Length - made, {}};
        }
        // Negative Source marks made bytes, which keep it.
        if (p.Source >= 0) p.Source = source.FileOffset(p.Source);
        out.push_back(std::move(p));
    }
    pieces = std::move(out);
}

} // namespace repair
