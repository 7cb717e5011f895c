/*
 * Checks the OpenDML parts of an AVI file: the extended header, each stream's super index, the
 * ix## chunks it points at, and those chunks against the movi data. CheckFarvish runs these steps
 * in a fixed order. The super index checks mark each ix## chunk they reach in a shared set. The
 * loop over all ix## chunks then checks each one and warns about any left unmarked. Last, each
 * RIFF part's data is held against its ix## chunks. All lookups go by header offset, through
 * IndexChunks and FindData.
 */
#include "plugin/Checks.h"
#include "plugin/IndexCoverage.h"
#include "validation/MediaValidatorControlInterface.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {
// Every finding made here goes to the OpenDML module of the report.
constexpr int32_t Module = MV_MODULE_OPENDML;

using TReferenced = std::unordered_set<const TAVICommonChunk*>;

// Both helpers pass kind on to TFindings, which counts findings per kind and lists only the first
// MaxFindingsPerKind of each.
void Error(TFindings& out, const char* kind, const std::string& message) {
    out.Add(Module, MV_REPORT_ERROR, kind, message);
}
void Warning(TFindings& out, const char* kind, const std::string& message) {
    out.Add(Module, MV_REPORT_WARNING, kind, message);
}

// A file in several RIFF parts needs the extended header and a super index for every stream.
void CheckExtendedHeader(const TFileFacts& facts, TFindings& out) {
    // Parts only exceeds 1 once at least two RIFF chunks were seen, so Riffs[1] exists and the
    // finding is named after that second part.
    if (facts.Parts > 1) {
        if (facts.Dmlh == nullptr)
            Warning(out, "no dmlh",
                    TChunkAt(*facts.Riffs[1]).Name() + ": the file has 'AVIX' parts, but no 'dmlh' extended header");
        for (const TStreamFacts& s : facts.Streams)
            if (s.IndxChunk == nullptr)
                Warning(out, "no indx",
                        TChunkAt(FOURCC_LIST, s.Strl->ChunkOffset).Name() +
                            Format(": the file has 'AVIX' parts, but stream %d has no 'indx' index", s.Number));
    }
    const int video = facts.FirstVideoStream();
    // Without a readable dmlh or a stream of type vids there is no frame count to compare; iavs
    // streams do not count as video here.
    if (facts.Dmlh == nullptr || facts.Dmlh->Dmlh() == nullptr || video < 0) return;
    const uint32_t grandFrames = facts.Dmlh->Dmlh()->GrandFrames;
    // mencoder writes the first RIFF's frame count here, as in avih TotalFrames; readers take the
    // length of a file in parts from its indexes and its strh Length, and play it whole.
    const bool firstPartCount = facts.Parts > 1 && grandFrames == facts.Streams[video].ChunksFirstRiff &&
                                facts.Avih != nullptr && facts.Avih->TotalFrames == grandFrames;
    // Example: two parts, 1000 video chunks in the first RIFF and 1800 in all, GrandFrames 1000
    // and avih TotalFrames 1000: firstPartCount holds and nothing is reported; GrandFrames 1500
    // would warn.
    if (grandFrames != facts.Streams[video].Chunks && !firstPartCount)
        Warning(out, "grand frames",
                TChunkAt(*facts.Dmlh).Name() +
                    Format(": GrandFrames is %u, the file holds %lld frames of video stream %d", grandFrames,
                           static_cast<long long>(facts.Streams[video].Chunks), video));
}

// The duration an ix## chunk covers in the stream's Scale/Rate units.
int64_t Duration(const TStreamFacts& s, const TAVIStdIndexEx& sx) {
    // Without a sample size each entry counts as one unit, so the duration is the entry count.
    if (s.Strh == nullptr || s.Strh->SampleSize == 0) return static_cast<int64_t>(sx.Entries.size());
    int64_t bytes = 0;
    for (const auto& x : sx.Entries) bytes += x.Size & TAVIStdIndexEntry::SizeMask;
    // Integer division drops a remainder: entries of 4000 and 2001 bytes with SampleSize 4 give
    // 1500.
    return bytes / s.Strh->SampleSize;
}

// The ix## chunk a super index entry points at, against the entry and the super index.
void CheckPointedIndex(const TStreamFacts& s, const TAVISuperIndexEntry& e, const TAVICommonChunk& ix,
                       const std::string& entry, TFindings& out) {
    // Writers count the size with or without the chunk header.
    if (e.Size != ix.ChunkSize + 8 && e.Size != ix.ChunkSize)
        Warning(out, "indx entry size",
                entry + Format(" gives size %u, the index chunk holds %lld bytes", e.Size,
                               static_cast<long long>(ix.ChunkSize + 8)));
    // An unreadable ix## body gets only the size check above.
    const TAVIStdIndexEx* sx = ix.IxXX();
    if (sx == nullptr) return;
    // Indx() is not null here, since CheckFarvish only checks streams whose super index reads.
    const uint32_t indexedId = s.IndxChunk->Indx()->ChunkId;
    if (sx->ChunkId != indexedId)
        Error(out, "ix chunk id",
              TChunkAt(ix).Name() + Format(": indexes '%s' chunks, its super index '%s' chunks",
                                           FourCCToStr(sx->ChunkId).c_str(), FourCCToStr(indexedId).c_str()));
    // Only ix## chunks with two longs per entry get their duration checked, the same filter the
    // other ix## checks use.
    if (sx->LongsPerEntry != 2) return;
    const int64_t duration = Duration(s, *sx);
    if (e.Duration != duration)
        Warning(out, "indx duration",
                entry + Format(" gives duration %u, its index chunk %s covers %lld", e.Duration,
                               TChunkAt(ix).Name().c_str(), static_cast<long long>(duration)));
}

// An entry must give the header offset of an ix## chunk of the same stream; only then is that
// chunk checked in detail.
void CheckSuperIndexEntry(const TFileFacts& facts, const TStreamFacts& s, size_t j, TReferenced& referenced,
                          TFindings& out) {
    const TAVISuperIndexEntry& e = s.IndxChunk->Indx()->Entries[j];
    const std::string entry = TChunkAt(*s.IndxChunk).Name() +
                              Format(": entry %zu (offset 0x%016llX)", j, static_cast<unsigned long long>(e.Offset));
    // IndexChunks is keyed by the chunk header's offset, so an entry pointing into the chunk's
    // data finds nothing.
    const auto found = facts.IndexChunks.find(static_cast<int64_t>(e.Offset));
    if (found == facts.IndexChunks.end()) {
        Error(out, "indx entry target", entry + " points where no 'ix##' chunk starts");
        return;
    }
    const TAVICommonChunk& ix = *found->second;
    // The chunk is marked even when it belongs to another stream, so the wrong-stream error is not
    // followed by an unreferenced warning as well.
    referenced.insert(&ix);
    if (IndexStreamNumber(ix.ChunkId) != s.Number)
        Error(out, "indx entry target",
              entry +
                  Format(" points at '%s', not at an index of stream %d", FourCCToStr(ix.ChunkId).c_str(), s.Number));
    else
        CheckPointedIndex(s, e, ix, entry, out);
}

void CheckSuperIndex(const TFileFacts& facts, const TStreamFacts& s, TReferenced& referenced, TFindings& out) {
    const TAVIindxChunk& indx = *s.IndxChunk->Indx();
    const std::string where = TChunkAt(*s.IndxChunk).Name();
    if (DataStreamNumber(indx.ChunkId) != s.Number)
        Error(out, "indx chunk id",
              where + Format(": indexes '%s' chunks, which are not of stream %d", FourCCToStr(indx.ChunkId).c_str(),
                             s.Number));
    // A 64-bit sum keeps many 32-bit durations from wrapping; entries of 100 and 150 add to 250,
    // and a Length of 250 passes.
    int64_t durations = 0;
    for (size_t j = 0; j < indx.Entries.size(); ++j) {
        out.Poll(j);
        durations += indx.Entries[j].Duration;
        CheckSuperIndexEntry(facts, s, j, referenced, out);
    }
    // Without a readable strh the total goes unchecked.
    if (s.Strh != nullptr && durations != s.Strh->Length)
        Warning(out, "indx total duration",
                where + Format(": the durations add up to %lld, the stream's Length is %u",
                               static_cast<long long>(durations), s.Strh->Length));
}

// Where a standard index entry points: at the data, past the chunk header. A hostile base offset
// near 2^64 wraps round, in unsigned arithmetic, to a place where no chunk starts.
int64_t EntryTarget(const TAVIStdIndexEx& sx, const TAVIStdIndexEntry& e) {
    // Example: BaseOffset 0x1000 and Offset 0x20 give 0x1018, the header offset that Data and
    // FindData are keyed by.
    return static_cast<int64_t>(sx.BaseOffset + e.Offset - 8);
}

// The entries of an ix## chunk against the data chunks they point at.
void CheckStdIndex(const TFileFacts& facts, const TAVICommonChunk& ix, TFindings& out) {
    const TAVIStdIndexEx* sx = ix.IxXX();
    // Unreadable chunks and entry layouts other than two longs are passed over.
    if (sx == nullptr || sx->LongsPerEntry != 2) return;
    for (size_t i = 0; i < sx->Entries.size(); ++i) {
        out.Poll(i);
        const TAVIStdIndexEntry& e = sx->Entries[i];
        const int64_t at = EntryTarget(*sx, e);
        const TDataRef* ref = facts.FindData(at);
        const uint32_t size = e.Size & TAVIStdIndexEntry::SizeMask;
        const std::string entry = TChunkAt(ix).Name() + Format(": entry %zu (offset 0x%08X)", i, e.Offset);
        // Only the first failing test is reported for each entry: no chunk at the target, then
        // another chunk id, then another size. The message gives the data address, which is 8
        // bytes past the header offset that was looked up.
        if (ref == nullptr)
            Error(out, "ix entry target",
                  entry + Format(" points at data at 0x%016llX, where no chunk starts",
                                 static_cast<unsigned long long>(sx->BaseOffset + e.Offset)));
        else if (ref->Id != sx->ChunkId)
            Error(out, "ix entry target", entry + Format(" points at a '%s' chunk", FourCCToStr(ref->Id).c_str()));
        else if (ref->Size != size)
            Error(out, "ix entry size",
                  entry +
                      Format(" gives size %u, the chunk holds %lld bytes", size, static_cast<long long>(ref->Size)));
    }
}
// The number of the RIFF part a chunk lies in, among facts.Riffs; -1 when it lies in none.
int RiffPartOf(const TFileFacts& facts, const TAVICommonChunk& chunk) {
    const TAVICommonChunk* top = &chunk;
    while (top->Parent != nullptr && top->Parent->Parent != nullptr) top = top->Parent;
    const auto it = std::find(facts.Riffs.begin(), facts.Riffs.end(), top);
    return it != facts.Riffs.end() ? static_cast<int>(it - facts.Riffs.begin()) : -1;
}

// Each entry's header offset is fed to TEntryOrder in entry order, and findings go out under 'ix
// entry order' with each entry named by index and offset.
void CheckEntryOrder(const TAVICommonChunk& ix, const TAVIStdIndexEx& sx, TFindings& out) {
    TEntryOrder order;
    for (size_t i = 0; i < sx.Entries.size(); ++i) {
        out.Poll(i);
        order.Next(i, EntryTarget(sx, sx.Entries[i]));
    }
    order.Report(out, Module, "ix entry order", TChunkAt(ix).Name(),
                 [&](size_t i) { return Format("entry %zu (offset 0x%08X)", i, sx.Entries[i].Offset); });
}

// The ix## chunks of one stream in one RIFF part together list each of the stream's chunks of that
// part once; writers may split them over several index chunks.
void CheckCoverage(const TAVICommonChunk& movi, int stream, const std::vector<const TAVICommonChunk*>& indexes,
                   TFindings& out) {
    // Only direct non-list children of the movi list are expected, so chunks inside 'rec ' lists
    // are not in the set the entries are held against.
    std::vector<const TAVICommonChunk*> chunks;
    for (const auto& child : movi.SubChunks)
        if (!child->IsList() && DataStreamNumber(child->ChunkId) == stream) chunks.push_back(child.get());
    TIndexCoverage coverage(std::move(chunks));
    // The entries of every index chunk in the group go into one coverage. A chunk split over two
    // ix## chunks therefore counts once, and one listed by both counts twice.
    for (const TAVICommonChunk* ix : indexes) {
        const TAVIStdIndexEx& sx = *ix->IxXX();
        for (size_t i = 0; i < sx.Entries.size(); ++i) {
            out.Poll(i);
            coverage.Listed(EntryTarget(sx, sx.Entries[i]));
        }
    }
    const std::string what = Format("data chunks of stream %d in this RIFF part", stream);
    // The report is named after the group's first index chunk, the lowest by offset, because the
    // caller adds them in sorted order.
    coverage.Report(out, Module, "ix chunk not listed", "ix chunk listed twice", TChunkAt(*indexes.front()).Name(),
                    what.c_str());
}

void CheckStdIndexCoverage(const TFileFacts& facts, TFindings& out) {
    std::vector<const TAVICommonChunk*> indexes;
    for (const auto& [offset, ix] : facts.IndexChunks)
        if (ix->IxXX() != nullptr && ix->IxXX()->LongsPerEntry == 2) indexes.push_back(ix);
    // IndexChunks is unordered; sorting by offset fixes the order of findings and of each group.
    std::sort(indexes.begin(), indexes.end(),
              [](const TAVICommonChunk* a, const TAVICommonChunk* b) { return a->ChunkOffset < b->ChunkOffset; });
    std::map<std::pair<int, int>, std::vector<const TAVICommonChunk*>> byPartAndStream;
    for (const TAVICommonChunk* ix : indexes) {
        CheckEntryOrder(*ix, *ix->IxXX(), out);
        const int part = RiffPartOf(facts, *ix), stream = IndexStreamNumber(ix->ChunkId);
        // Movis grows together with Riffs, so part indexes it directly. Chunks outside any RIFF,
        // without a stream number, or in a part without movi are left out of coverage, though
        // their entry order was still checked.
        if (part >= 0 && stream >= 0 && facts.Movis[part] != nullptr) byPartAndStream[{part, stream}].push_back(ix);
    }
    // The map visits groups by part, then by stream.
    for (const auto& [key, group] : byPartAndStream) CheckCoverage(*facts.Movis[key.first], key.second, group, out);
}
} // namespace

void CheckFarvish(const TFileFacts& facts, TFindings& out) {
    // Without a first RIFF of form AVI and its header list, none of these checks run.
    if (facts.FirstRiff == nullptr || facts.Hdrl == nullptr) return;
    CheckExtendedHeader(facts, out);
    // The super index checks fill this set and the loop below reads it, so they must run first.
    TReferenced referenced;
    for (const TStreamFacts& s : facts.Streams)
        if (s.IndxChunk != nullptr && s.IndxChunk->Indx() != nullptr) CheckSuperIndex(facts, s, referenced, out);
    size_t n = 0;
    for (const auto& [offset, ix] : facts.IndexChunks) {
        out.Poll(++n);
        CheckStdIndex(facts, *ix, out);
        // An unreadable ix## chunk, or a file without streams, gets no unreferenced warning.
        if (referenced.count(ix) == 0 && !facts.Streams.empty() && ix->IxXX() != nullptr)
            Warning(out, "unreferenced ix", TChunkAt(*ix).Name() + ": no super index points at this index chunk");
    }
    CheckStdIndexCoverage(facts, out);
}
