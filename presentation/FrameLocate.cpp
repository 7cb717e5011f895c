#include "presentation/FrameLocate.h"

#include "model/ChunkKinds.h"
#include "presentation/FieldSpans.h"

#include <functional>

namespace {

void EachChunk(const TAVICommonChunk& chunk, const std::function<bool(const TAVICommonChunk&)>& visit, bool& go) {
    for (const auto& sub : chunk.SubChunks) {
        if (!go) return;
        go = visit(*sub);
        if (go && !sub->SubChunks.empty()) EachChunk(*sub, visit, go);
    }
}
void EachChunk(const TAVICommonChunk& root, const std::function<bool(const TAVICommonChunk&)>& visit) {
    bool go = true;
    EachChunk(root, visit, go);
}

bool OfStream(uint32_t id, int stream) { return IsFrameOrSampleId(id) && DataStreamNumber(id) == stream; }

// The standard indexes of stream in file order: each entry's offset from the index's base points at
// the data, eight bytes past the chunk's head.
TFrameLocation ByStdIndexes(const TAVICommonChunk& root, int stream, int64_t frame) {
    TFrameLocation at{TFrameSource::StdIndex};
    EachChunk(root, [&](const TAVICommonChunk& c) {
        const TAVIStdIndexEx* ix = c.IxXX();
        if (ix == nullptr || !IsStdIndexId(c.ChunkId) || IndexStreamNumber(c.ChunkId) != stream) return true;
        const auto count = static_cast<int64_t>(ix->LongsPerEntry == 6 ? ix->EntriesEx.size() : ix->Entries.size());
        if (at.ChunkOffset < 0 && frame >= at.Frames && frame - at.Frames < count) {
            const auto i = static_cast<size_t>(frame - at.Frames);
            const uint64_t offset = ix->LongsPerEntry == 6 ? ix->EntriesEx[i].Offset : ix->Entries[i].Offset;
            // In unsigned arithmetic: the base is the file's word, anything up to 2^64.
            at.ChunkOffset = static_cast<int64_t>(ix->BaseOffset + offset - 8);
        }
        at.Frames += count;
        return true;
    });
    return at;
}

// idx1 counts its offsets from the movi list's type, or (some writers) from the file's start: the
// first entry that names a chunk at either place tells which.
TFrameLocation ByIdx1(const TAVICommonChunk& root, int stream, int64_t frame) {
    TFrameLocation at{TFrameSource::Idx1};
    const TAVICommonChunk* idx1 = nullptr;
    const TAVICommonChunk* movi = nullptr;
    EachChunk(root, [&](const TAVICommonChunk& c) {
        if (movi == nullptr && c.ChunkId == FOURCC_LIST && c.ListType == FOURCC_movi) movi = &c;
        if (idx1 == nullptr && c.Idx1() != nullptr) idx1 = &c;
        return idx1 == nullptr || movi == nullptr;
    });
    if (idx1 == nullptr) return at;
    int64_t base = movi != nullptr ? movi->ChunkOffset + 8 : 0;
    for (const TAVIidx1Entry& e : idx1->Idx1()->Entries) {
        const auto offset = static_cast<int64_t>(e.Offset);
        const TAVICommonChunk* relative = ChunkStartingAt(root, base + offset);
        if (relative != nullptr && relative->ChunkId == e.ChunkId) break;
        const TAVICommonChunk* absolute = ChunkStartingAt(root, offset);
        if (absolute != nullptr && absolute->ChunkId == e.ChunkId) {
            base = 0;
            break;
        }
    }
    for (const TAVIidx1Entry& e : idx1->Idx1()->Entries) {
        if (!OfStream(e.ChunkId, stream)) continue;
        if (at.Frames == frame) at.ChunkOffset = base + static_cast<int64_t>(e.Offset);
        ++at.Frames;
    }
    return at;
}

TFrameLocation ByChunkOrder(const TAVICommonChunk& root, int stream, int64_t frame) {
    TFrameLocation at{TFrameSource::ChunkOrder};
    EachChunk(root, [&](const TAVICommonChunk& c) {
        if (c.SubChunks.empty() && OfStream(c.ChunkId, stream)) {
            if (at.Frames == frame) at.ChunkOffset = c.ChunkOffset;
            ++at.Frames;
        }
        return true;
    });
    return at;
}

} // namespace

TFrameLocation LocateFrame(const TAVICommonChunk& root, int stream, int64_t frame) {
    // An OpenDML file's idx1 covers its first part only: the standard indexes come first.
    TFrameLocation at = ByStdIndexes(root, stream, frame);
    if (at.Frames == 0) at = ByIdx1(root, stream, frame);
    if (at.Frames == 0) at = ByChunkOrder(root, stream, frame);
    if (frame < 0 || frame >= at.Frames) at.ChunkOffset = -1;
    return at;
}

std::string FrameSourceName(TFrameSource source) {
    switch (source) {
    case TFrameSource::StdIndex: return "the standard indexes";
    case TFrameSource::Idx1: return "idx1";
    case TFrameSource::ChunkOrder: return "the order of the chunks";
    }
    return {};
}
