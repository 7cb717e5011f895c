/*
 * Builds TFileFacts from a file in three stages. The stoppable load builds the chunk tree, a walk
 * over the tree reads back the bytes the tree does not keep, and then lookups find the RIFF parts,
 * streams, movi data and idx1 entry count. ReadFileFacts fixes that order: the stream lookup needs
 * the header list found by FindParts, and the data tally needs the streams. A stop request ends
 * the load or the walk and makes ReadFileFacts return false.
 */
#include "plugin/FileFacts.h"

#include "model/AVIReader.h"
#include "platform/FileStream.h"
#include "platform/LittleEndian.h"

#include <algorithm>

namespace {
bool StopAsked(const std::atomic<bool>& stop, size_t i) {
    // The flag is read only when i is a multiple of 4096, so the atomic load stays rare: i = 4096
    // checks, 4097 does not.
    return (i & 4095) == 0 && stop.load(std::memory_order_relaxed);
}

bool Load(TFileStream& stream, const TReportFunction& report, const std::atomic<bool>& stop,
          const std::function<void(double)>& reached, TFileFacts& facts) {
    // A size of zero falls back to 1 so that the progress share never divides by zero.
    const double fileSize = facts.FileSize > 0 ? static_cast<double>(facts.FileSize) : 1.0;
    TLoadControl control;
    control.Stop = &stop;
    control.Unfinished = &facts.LoadUnfinished;
    control.Reached = [&reached, fileSize](int64_t position) { reached(static_cast<double>(position) / fileSize); };
    facts.Root.SetReportFunction(report);
    stream.EnableReadBuffer(ParserReadWindow);
    facts.Root.LoadChunk(&stream, &control);
    stream.DisableReadBuffer();
    // The result tells only whether the load was stopped; LoadUnfinished is written separately,
    // through control.
    return !control.Stopped();
}

// The four bytes after an odd-sized chunk outside movi, when the reader stepped over the first of them
// and found the next chunk right behind it.
void ReadWordAtPadByte(TFileStream& stream, const TAVICommonChunk& parent, size_t i, TFileFacts& facts) {
    const auto& children = parent.SubChunks;
    const TAVICommonChunk& c = *children[i];
    // Even sizes need no pad, movi lists are covered by the stray-run scan, and the last child has
    // no next chunk to compare against.
    if ((c.ChunkSize & 1) == 0 || parent.ListType == FOURCC_movi || i + 1 >= children.size()) return;
    const int64_t end = c.ChunkOffset + 8 + c.ChunkSize;
    // Example: a chunk at 100 of size 7 ends at 115. A next chunk at 116 means the reader stepped
    // over byte 115, and the word read from 115 is kept under that offset.
    if (children[i + 1]->ChunkOffset != end + 1) return;
    uint8_t bytes[4];
    stream.Seek(end);
    if (stream.Read(bytes, 4) == 4) facts.WordsAtPadBytes.emplace(end, GetU32LE(bytes));
}

bool RecListHeadAt(TFileStream& stream, int64_t offset) {
    uint8_t bytes[12];
    stream.Seek(offset);
    // True when the 12 bytes read there are 'LIST', a size, and 'rec '.
    return stream.Read(bytes, 12) == 12 && GetU32LE(bytes) == FOURCC_LIST && GetU32LE(bytes + 8) == FOURCC_rec;
}

void AddStrayRun(TFileStream& stream, const TAVICommonChunk& movi, int64_t from, int64_t to, bool beforeChunk,
                 TFileFacts& facts) {
    // The scan passes over the head of a 'rec ' list as it does over junk, and the tree keeps no trace
    // of it; only the bytes tell it apart, and only where it stands right before the list's first chunk.
    if (beforeChunk && to - from >= 12 && RecListHeadAt(stream, to - 12)) to -= 12;
    // Overlapping children make to fall below from, and such gaps are dropped.
    if (to > from) facts.StrayRuns.push_back({&movi, from, to - from});
}

// The gaps between the children of a movi list, after the list type and before the list's end.
void CollectStrayRuns(TFileStream& stream, const TAVICommonChunk& movi, TFileFacts& facts) {
    // Starts after the 12 bytes of 'LIST', size and list type.
    int64_t at = movi.ChunkOffset + 12;
    for (const auto& child : movi.SubChunks) {
        AddStrayRun(stream, movi, at, child->ChunkOffset, true, facts);
        // The next child is expected after the header, the data and any pad byte: a child at 0x100
        // of size 5 leads to 0x10E.
        at = child->ChunkOffset + 8 + child->ChunkSize + (child->ChunkSize & 1);
    }
    // The last gap ends at the list's end or at the file's end, whichever comes first.
    const int64_t end = std::min(movi.ChunkOffset + 8 + movi.ChunkSize, facts.FileSize);
    AddStrayRun(stream, movi, at, end, false, facts);
}

// Every chunk, walked without recursion so that no tree can exhaust the stack.
bool WalkTree(TFileStream& stream, const std::atomic<bool>& stop, TFileFacts& facts) {
    std::vector<const TAVICommonChunk*> pending{&facts.Root};
    size_t visited = 0;
    while (!pending.empty()) {
        const TAVICommonChunk* chunk = pending.back();
        pending.pop_back();
        if (StopAsked(stop, ++visited)) return false;
        if (chunk->IsList() && chunk->ListType == FOURCC_movi) CollectStrayRuns(stream, *chunk, facts);
        for (size_t i = 0; i < chunk->SubChunks.size(); ++i) {
            const TAVICommonChunk* child = chunk->SubChunks[i].get();
            // Each chunk is counted once, when its parent is visited; the root itself is not
            // counted.
            ++facts.ChunkCount;
            // Only non-list chunks with an index id are kept. emplace leaves the first chunk in
            // place when two share an offset.
            if (ReadAsStdIndex(child->ChunkId) && !child->IsList())
                facts.IndexChunks.emplace(child->ChunkOffset, child);
            if (!child->SubChunks.empty()) pending.push_back(child);
            ReadWordAtPadByte(stream, *chunk, i, facts);
        }
    }
    // The stack visits movi lists out of file order, so the runs are sorted afterwards to keep
    // them in offset order.
    std::sort(facts.StrayRuns.begin(), facts.StrayRuns.end(),
              [](const TStrayRun& a, const TStrayRun& b) { return a.Offset < b.Offset; });
    return true;
}

const TAVICommonChunk* Find(const TAVICommonChunk* in, uint32_t id, bool recursive) {
    TAVICommonChunk* found = nullptr;
    // Gives null when in is null or nothing matches.
    if (in != nullptr) in->FindChunkByName(id, recursive, found);
    return found;
}

void FindParts(TFileFacts& facts) {
    for (const auto& top : facts.Root.SubChunks) {
        if (top->ChunkId != FOURCC_RIFF) continue;
        facts.Riffs.push_back(top.get());
        TAVICommonChunk* movi = nullptr;
        top->FindChunkByNameAndType(FOURCC_LIST, FOURCC_movi, false, movi);
        facts.Movis.push_back(movi);
        // The first later RIFF of form 'AVI ' starts the next recording, and Parts stops growing
        // from that RIFF on. Example: AVI, AVIX, AVIX, AVI, AVIX gives five Riffs, the fourth as
        // NextRecording, and Parts 3.
        if (facts.Riffs.size() > 1 && top->ListType == FOURCC_AVI && facts.NextRecording == nullptr)
            facts.NextRecording = top.get();
        if (facts.NextRecording == nullptr) facts.Parts = facts.Riffs.size();
    }
    const auto& top = facts.Root.SubChunks;
    // FirstRiff is set only when the very first top chunk is a RIFF of form AVI; otherwise no
    // header lookups are made.
    if (!top.empty() && top.front()->ChunkId == FOURCC_RIFF && top.front()->ListType == FOURCC_AVI)
        facts.FirstRiff = top.front().get();
    if (facts.FirstRiff == nullptr) return;
    TAVICommonChunk* hdrl = nullptr;
    facts.FirstRiff->FindChunkByNameAndType(FOURCC_LIST, FOURCC_hdrl, false, hdrl);
    facts.Hdrl = hdrl;
    facts.AvihChunk = Find(facts.Hdrl, FOURCC_avih, false);
    facts.Avih = facts.AvihChunk != nullptr ? facts.AvihChunk->Avih() : nullptr;
    // dmlh is searched at any depth of the header list, avih only among its direct children.
    facts.Dmlh = Find(facts.Hdrl, FOURCC_dmlh, true);
    facts.Idx1 = Find(facts.FirstRiff, FOURCC_idx1, false);
}

TStreamFacts StreamFacts(const TAVICommonChunk& strl, int number) {
    TStreamFacts stream;
    stream.Number = number;
    stream.Strl = &strl;
    for (const auto& item : strl.SubChunks) {
        // Only the first strh, strf and indx of the list are kept.
        if (item->ChunkId == FOURCC_strh && stream.StrhChunk == nullptr) stream.StrhChunk = item.get();
        if (item->ChunkId == FOURCC_strf && stream.StrfChunk == nullptr) stream.StrfChunk = item.get();
        if (item->ChunkId == FOURCC_indx && stream.IndxChunk == nullptr) stream.IndxChunk = item.get();
    }
    stream.Strh = stream.StrhChunk != nullptr ? stream.StrhChunk->Strh() : nullptr;
    stream.Type = stream.Strh != nullptr ? stream.Strh->Type : 0;
    return stream;
}

void CollectStreams(TFileFacts& facts) {
    if (facts.Hdrl == nullptr) return;
    for (const auto& child : facts.Hdrl->SubChunks)
        if (child->ChunkId == FOURCC_LIST && child->ListType == FOURCC_strl)
            facts.Streams.push_back(StreamFacts(*child, static_cast<int>(facts.Streams.size())));
}

void CollectData(TFileFacts& facts) {
    for (size_t r = 0; r < facts.Movis.size(); ++r) {
        if (facts.Movis[r] == nullptr) continue;
        for (const auto& child : facts.Movis[r]->SubChunks) {
            if (child->IsList()) continue;
            // Data takes every non-list child, JUNK and ix## included, so FindData finds any chunk
            // an index entry points at.
            facts.Data.push_back({child->ChunkOffset, child->ChunkId, child->ChunkSize});
            if (child->ChunkId == FOURCC_JUNK || ReadAsStdIndex(child->ChunkId)) continue;
            if (r == 0) ++facts.DataChunksFirstMovi;
            const int number = DataStreamNumber(child->ChunkId);
            // Another recording's chunks are not counted against this one's headers.
            if (facts.StreamOf(number) == nullptr || r >= facts.Parts) continue;
            TStreamFacts& stream = facts.Streams[number];
            ++stream.Chunks;
            if (r == 0) ++stream.ChunksFirstRiff;
            stream.Bytes += child->ChunkSize;
            stream.MaxSize = std::max(stream.MaxSize, child->ChunkSize);
            // MinSize starts at -1 to mean no chunk yet, so the first chunk sets it.
            stream.MinSize = stream.MinSize < 0 ? child->ChunkSize : std::min(stream.MinSize, child->ChunkSize);
        }
    }
    // Damaged files may hold RIFF chunks whose lists overlap; lookups need the order.
    std::sort(facts.Data.begin(), facts.Data.end(),
              [](const TDataRef& a, const TDataRef& b) { return a.Offset < b.Offset; });
}

void CountIdx1DataEntries(TFileFacts& facts) {
    // Idx1DataEntries stays -1 without a readable idx1 or a movi list in the first RIFF.
    if (facts.Idx1 == nullptr || facts.Idx1->Idx1() == nullptr || facts.Movis.empty() || facts.Movis.front() == nullptr)
        return;
    facts.Idx1DataEntries = 0;
    for (const auto& e : facts.Idx1->Idx1()->Entries)
        if (e.ChunkId != FOURCC_rec && (e.Flags & AVIIF_LIST) == 0) ++facts.Idx1DataEntries;
}
} // namespace

const TDataRef* TFileFacts::FindData(int64_t headerOffset) const {
    // A binary search over Data, which CollectData sorted. Only an exact header offset matches; an
    // offset inside a chunk gives null.
    const auto it = std::lower_bound(Data.begin(), Data.end(), headerOffset,
                                     [](const TDataRef& r, int64_t o) { return r.Offset < o; });
    return it != Data.end() && it->Offset == headerOffset ? &*it : nullptr;
}

int TFileFacts::FirstVideoStream() const {
    for (const auto& s : Streams)
        if (s.Type == FOURCC_vids) return s.Number;
    return -1;
}

bool ReadFileFacts(const std::string& fileName, const TReportFunction& report, const std::atomic<bool>& stop,
                   const std::function<void(double share)>& reached, TFileFacts& facts) {
    TFileStream stream;
    if (!stream.Open(fileName, TFileMode::Read)) return false;
    // FileSize must be set before Load, because the progress share and the end of the last stray
    // run both use it.
    facts.FileSize = stream.Size();
    if (!Load(stream, report, stop, reached, facts) || !WalkTree(stream, stop, facts)) return false;
    FindParts(facts);
    CollectStreams(facts);
    CollectData(facts);
    CountIdx1DataEntries(facts);
    return true;
}
