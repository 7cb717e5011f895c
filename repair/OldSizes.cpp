#include "repair/OldSizes.h"

#include "model/AVIRecords.h"
#include "model/ChunkKinds.h"
#include "platform/FourCC.h"
#include "repair/Idx1Slices.h"

#include <algorithm>
#include <limits>

namespace repair {

namespace {
// The entries an idx1 is tried on to tell whether its offsets count from movi or from the file's start.
constexpr int64_t BaseProbes = 16;
constexpr uint8_t IndexOfIndexes = 0, IndexOfChunks = 1;
} // namespace

void TOldSizes::NoteIdx1(int64_t offset, uint32_t size, int64_t moviFourCC) {
    if (FIdx1 >= 0) return;
    FIdx1 = offset;
    FIdx1Size = size;
    FMoviFourCC = moviFourCC;
}

int64_t TOldSizes::SizeOf(int64_t offset, uint32_t id) {
    Load();
    auto it = std::lower_bound(FEntries.begin(), FEntries.end(), offset,
                               [](const TEntry& e, int64_t o) { return e.Offset < o; });
    for (; it != FEntries.end() && it->Offset == offset; ++it)
        if (it->Id == id) return it->Size;
    return -1;
}

void TOldSizes::Load() {
    if (FLoaded) return;
    FLoaded = true;
    LoadIdx1();
    for (const TStreamInfo& s : FPlan.Streams)
        if (s.IndxOffset >= 0) LoadSuperIndex(s.IndxOffset);
    std::stable_sort(FEntries.begin(), FEntries.end(),
                     [](const TEntry& a, const TEntry& b) { return a.Offset < b.Offset; });
}

void TOldSizes::LoadIdx1() {
    if (FIdx1 < 0) return;
    const int64_t room = std::max<int64_t>(0, FSource.Size() - FIdx1 - 8);
    const int64_t count = std::min<int64_t>(FIdx1Size, room) / TAVIidx1Entry::ByteSize;
    TIdx1Slices entries(FSource, FIdx1 + 8, count);
    TAVIidx1Entry e;
    if (count == 0 || !entries.At(0, e)) return;
    const int64_t base = Idx1Base(entries);
    // Room for as many entries as the file could hold chunks, not as many as the index claims.
    FEntries.reserve(static_cast<size_t>(std::min(count, FSource.Size() / 8)));
    for (int64_t i = 0; i < count; ++i) {
        if (!entries.At(i, e)) break;
        if ((e.Flags & AVIIF_LIST) != 0) continue;
        const TEntry entry{base + static_cast<int64_t>(e.Offset), e.ChunkId, e.Size};
        // A run of one entry repeated (an index zeroed or padded) answers no lookup the first does not.
        if (!FEntries.empty() && FEntries.back().Offset == entry.Offset && FEntries.back().Id == entry.Id &&
            FEntries.back().Size == entry.Size)
            continue;
        FEntries.push_back(entry);
    }
}

// Whether the entries name chunks where they stand from the movi fourcc or from the file's start,
// by the first entries whose chunk head is found at one of the two.
int64_t TOldSizes::Idx1Base(TIdx1Slices& entries) {
    TAVIidx1Entry e;
    for (int64_t i = 0, probes = 0; i < entries.Count() && probes < BaseProbes && entries.At(i, e); ++i) {
        if (e.Flags & AVIIF_LIST) continue;
        ++probes;
        for (const int64_t base : {FMoviFourCC, int64_t{0}}) {
            uint32_t id = 0, size = 0;
            if (base >= 0 && FSource.Head(base + static_cast<int64_t>(e.Offset), id, size) && id == e.ChunkId)
                return base;
        }
    }
    return std::max<int64_t>(FMoviFourCC, 0);
}

void TOldSizes::LoadSuperIndex(int64_t offset) {
    uint8_t head[TAVIindxChunk::HeaderSize];
    if (!FSource.Read(offset, head, sizeof head)) return;
    TAVIindxChunk indx;
    DecodeIndxHeader(head, indx);
    if (indx.fcc != FOURCC_indx || indx.LongsPerEntry != 4 || indx.IndexType != IndexOfIndexes) return;
    const int64_t room = (std::min<int64_t>(indx.cb, FSource.Size() - offset - 8) - 24) / TAVISuperIndexEntry::ByteSize;
    const int64_t count = std::min<int64_t>(indx.EntriesInUse, room);
    if (count <= 0) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(count * TAVISuperIndexEntry::ByteSize));
    if (!FSource.Read(offset + TAVIindxChunk::HeaderSize, bytes.data(), bytes.size())) return;
    for (int64_t i = 0; i < count; ++i) {
        const TAVISuperIndexEntry e = DecodeSuperIndexEntry(bytes.data() + i * TAVISuperIndexEntry::ByteSize);
        if (e.Offset < static_cast<uint64_t>(FSource.Size())) LoadStdIndex(static_cast<int64_t>(e.Offset));
    }
}

void TOldSizes::LoadStdIndex(int64_t offset) {
    uint8_t head[TAVIStdIndexEx::HeaderSize];
    if (!FSource.Read(offset, head, sizeof head)) return;
    TAVIStdIndexEx ix;
    DecodeStdIndexHeader(head, ix);
    if (!IsStdIndexId(ix.fcc) || ix.LongsPerEntry != 2 || ix.IndexType != IndexOfChunks) return;
    const int64_t room = (std::min<int64_t>(ix.cb, FSource.Size() - offset - 8) - 24) / TAVIStdIndexEntry::ByteSize;
    const int64_t count = std::min<int64_t>(ix.EntriesInUse, room);
    if (count <= 0) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(count * TAVIStdIndexEntry::ByteSize));
    if (!FSource.Read(offset + TAVIStdIndexEx::HeaderSize, bytes.data(), bytes.size())) return;
    for (int64_t i = 0; i < count; ++i) {
        const TAVIStdIndexEntry e = DecodeStdIndexEntry(bytes.data() + i * TAVIStdIndexEntry::ByteSize);
        // In unsigned arithmetic: the base is the file's word, anything up to 2^64.
        const uint64_t at = ix.BaseOffset + e.Offset - 8;
        if (at < static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            FEntries.push_back({static_cast<int64_t>(at), ix.ChunkId, e.Size & TAVIStdIndexEntry::SizeMask});
    }
}

} // namespace repair
