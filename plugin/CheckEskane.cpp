/*
 * Checks the legacy 'idx1' index under MV_MODULE_IDX1, against the main header's AVIF_HASINDEX
 * flag and against the data chunks of the first movi list. CheckEskane runs the flag check first,
 * since it needs no index. It stops there when there is no parsed index or no movi list. Otherwise
 * CheckEntries follows each data entry to the chunk it points at, the entry count is compared, and
 * CheckCoverage checks that each data chunk is listed once and in file order. Both derive the same
 * offset base from OffsetBase, so their positions agree.
 */
#include "plugin/Checks.h"
#include "plugin/IndexCoverage.h"
#include "validation/MediaValidatorControlInterface.h"

#include <vector>

namespace {
constexpr int32_t Module = MV_MODULE_IDX1;

// Entries for 'rec ' groups, or flagged as lists, name no data chunk; every check here passes them
// over.
bool NamesData(const TAVIidx1Entry& e) { return e.ChunkId != FOURCC_rec && (e.Flags & AVIIF_LIST) == 0; }

void CheckHasIndexFlag(const TFileFacts& facts, TFindings& out) {
    if (facts.Avih == nullptr) return;
    const bool flag = (facts.Avih->Flags & AVIF_HASINDEX) != 0;
    if (flag && facts.Idx1 == nullptr)
        out.Add(Module, MV_REPORT_WARNING, "has index flag", *facts.AvihChunk,
                ": AVIF_HASINDEX is set, but the file has no 'idx1' index");
    if (!flag && facts.Idx1 != nullptr)
        out.Add(Module, MV_REPORT_WARNING, "has index flag", *facts.Idx1,
                ": the file has an index, but AVIF_HASINDEX is not set");
}

// Writers give offsets from the 'movi' list type or from the start of the file; the first entry
// that names a data chunk tells which, as readers decide it.
int64_t OffsetBase(const TFileFacts& facts, const TAVIidx1Chunk& idx1) {
    // Adding 8 steps past the LIST id and size to the 'movi' list type that relative offsets count
    // from. A movi LIST at 0x800 gives base 0x808, so an entry offset of 4 means 0x80C.
    const int64_t moviBase = facts.Movis.front()->ChunkOffset + 8;
    for (const auto& e : idx1.Entries) {
        if (!NamesData(e)) continue;
        const TDataRef* relative = facts.FindData(moviBase + e.Offset);
        const TDataRef* absolute = facts.FindData(e.Offset);
        // File-start offsets are chosen only when the relative reading misses and the absolute one
        // hits the right id. When both hit or both miss, the movi base is kept.
        const bool fromFileStart =
            (relative == nullptr || relative->Id != e.ChunkId) && absolute != nullptr && absolute->Id == e.ChunkId;
        return fromFileStart ? 0 : moviBase;
    }
    // With no data entry at all, the movi base is kept.
    return moviBase;
}

// entry() names the entry; it is called only for a finding that is listed.
template <typename TEntryName>
void CheckEntry(const TFileFacts& facts, const TAVIidx1Entry& e, const TEntryName& entry, int64_t at, TFindings& out) {
    const TDataRef* ref = facts.FindData(at);
    // Each entry yields at most one finding: a missing chunk, then a wrong id, then a wrong size,
    // whichever applies first.
    if (ref == nullptr)
        out.AddMade(Module, MV_REPORT_ERROR, "idx1 entry target", [&] {
            return entry() + Format(" points at 0x%016llX, where no chunk starts", static_cast<unsigned long long>(at));
        });
    else if (ref->Id != e.ChunkId)
        out.AddMade(Module, MV_REPORT_ERROR, "idx1 entry target",
                    [&] { return entry() + Format(" points at a '%s' chunk", FourCCToStr(ref->Id).c_str()); });
    else if (ref->Size != e.Size)
        out.AddMade(Module, MV_REPORT_ERROR, "idx1 entry size", [&] {
            return entry() +
                   Format(" gives size %u, the chunk holds %lld bytes", e.Size, static_cast<long long>(ref->Size));
        });
}

// The chunks of the first movi list an idx1 stands for: neither padding nor index chunks.
std::vector<const TAVICommonChunk*> FirstMoviData(const TFileFacts& facts) {
    std::vector<const TAVICommonChunk*> chunks;
    // Only direct children are collected; lists, and so the chunks nested inside them, are left
    // out.
    for (const auto& child : facts.Movis.front()->SubChunks)
        if (!child->IsList() && child->ChunkId != FOURCC_JUNK && !ReadAsStdIndex(child->ChunkId))
            chunks.push_back(child.get());
    return chunks;
}

void CheckEntries(const TFileFacts& facts, const TAVIidx1Chunk& idx1, TFindings& out) {
    const int64_t base = OffsetBase(facts, idx1);
    const std::string where = TChunkAt(*facts.Idx1).Name();
    // A negative value turns the key frame test off.
    const int video = facts.FirstVideoStream();
    bool firstVideoSeen = false;
    for (size_t i = 0; i < idx1.Entries.size(); ++i) {
        out.Poll(i);
        const TAVIidx1Entry& e = idx1.Entries[i];
        if (!NamesData(e)) continue;
        const auto entry = [&] {
            return where + Format(": entry %zu ('%s', offset 0x%08X)", i, FourCCToStr(e.ChunkId).c_str(), e.Offset);
        };
        CheckEntry(facts, e, entry, base + e.Offset, out);
        // Only the first entry of that stream with a video chunk code is tested; every later one
        // skips this.
        if (firstVideoSeen || video < 0 || DataStreamNumber(e.ChunkId) != video || !IsVideoKind(KindOfCode(e.ChunkId)))
            continue;
        firstVideoSeen = true;
        if ((e.Flags & AVIIF_KEYFRAME) == 0)
            out.Add(Module, MV_REPORT_WARNING, "first frame key",
                    entry() + ": the first video frame is not marked as a key frame");
    }
}

// Each data chunk of the first movi list listed once, the entries in the order of the file.
void CheckCoverage(const TFileFacts& facts, const TAVIidx1Chunk& idx1, TFindings& out) {
    const int64_t base = OffsetBase(facts, idx1);
    const std::string where = TChunkAt(*facts.Idx1).Name();
    TIndexCoverage coverage(FirstMoviData(facts));
    TEntryOrder order;
    for (size_t i = 0; i < idx1.Entries.size(); ++i) {
        out.Poll(i);
        const TAVIidx1Entry& e = idx1.Entries[i];
        if (!NamesData(e)) continue;
        // Each data entry's position goes both to the coverage, built from the first movi's data
        // chunks, and to the order check. The order check also keeps the entry's index, so it can
        // name the entry when reporting.
        coverage.Listed(base + e.Offset);
        order.Next(i, base + e.Offset);
    }
    coverage.Report(out, Module, "idx1 chunk not listed", "idx1 chunk listed twice", where,
                    "data chunks of the first 'movi' list");
    order.Report(out, Module, "idx1 entry order", where, [&](size_t i) {
        const TAVIidx1Entry& e = idx1.Entries[i];
        return Format("entry %zu ('%s', offset 0x%08X)", i, FourCCToStr(e.ChunkId).c_str(), e.Offset);
    });
}
} // namespace

void CheckEskane(const TFileFacts& facts, TFindings& out) {
    if (facts.FirstRiff == nullptr) return;
    CheckHasIndexFlag(facts, out);
    // When the idx1 chunk holds no parsed index, only the flag check has run.
    if (facts.Idx1 == nullptr || facts.Idx1->Idx1() == nullptr) return;
    if (facts.Movis.front() == nullptr) {
        out.Add(Module, MV_REPORT_ERROR, "idx1 without movi", *facts.Idx1,
                ": an index, but the first RIFF has no 'movi' list");
        return;
    }
    CheckEntries(facts, *facts.Idx1->Idx1(), out);
    if (facts.Idx1DataEntries != facts.DataChunksFirstMovi)
        out.Add(Module, MV_REPORT_WARNING, "idx1 entry count", *facts.Idx1,
                Format(": %lld entries, the first 'movi' list holds %lld data chunks",
                       static_cast<long long>(facts.Idx1DataEntries),
                       static_cast<long long>(facts.DataChunksFirstMovi)));
    CheckCoverage(facts, *facts.Idx1->Idx1(), out);
}
