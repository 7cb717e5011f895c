#include "presentation/FieldSpans.h"

#include "model/RecordFields.h"

#include <algorithm>
#include <span>
#include <vector>

namespace {

// The header part of a chunk's lines: the shown fields of its record and where the record starts.
struct THeaderFields {
    std::span<const TFieldLayout> Fields;
    int64_t Base = 0;
};

// The shown fields of T's declaration, as plain layouts, made once.
template <typename T> std::span<const TFieldLayout> ShownFields() {
    static const std::vector<TFieldLayout> shown = [] {
        std::vector<TFieldLayout> v;
        for (const TField<T>& f : TRecordFields<T>::Fields)
            if (f.Kind != TFieldKind::Hidden) v.push_back(f);
        return v;
    }();
    return shown;
}

// The entry part: how many, where the first starts and how wide each is.
struct TEntryRun {
    size_t Count = 0;
    int64_t Base = 0;
    int64_t Stride = 0;
};

struct TLineLayout {
    THeaderFields Header;
    TEntryRun Entries;
};

// Follows the tree builder's choice of renderer: only a chunk without children shows its record.
TLineLayout LayoutOf(const TAVICommonChunk& c) {
    TLineLayout l;
    if (!c.SubChunks.empty()) return l;
    const int64_t at = c.ChunkOffset;
    // Header records count from the chunk's id, stream formats from its payload.
    if (c.Avih() != nullptr) l.Header = {ShownFields<AVIMAINHEADER>(), at};
    if (c.Strh() != nullptr) l.Header = {ShownFields<AVISTREAMHEADER>(), at};
    if (c.VidStrf() != nullptr) l.Header = {ShownFields<BITMAPINFOHEADER>(), at + 8};
    if (c.AudStrf() != nullptr) l.Header = {ShownFields<WAVEFORMATEX>(), at + 8};
    if (c.IavsStrf() != nullptr) l.Header = {ShownFields<DVINFO>(), at + 8};
    if (c.Dmlh() != nullptr) l.Header = {ShownFields<AVIEXTHEADER>(), at};
    if (const TAVIidx1Chunk* idx1 = c.Idx1()) l.Entries = {idx1->Entries.size(), at + 8, TAVIidx1Entry::ByteSize};
    if (const TAVIindxChunk* indx = c.Indx()) {
        l.Header = {ShownFields<TAVIindxChunk>(), at};
        l.Entries = {indx->Entries.size(), at + TAVIindxChunk::HeaderSize, TAVISuperIndexEntry::ByteSize};
    }
    if (const TAVIStdIndexEx* ix = c.IxXX()) {
        l.Header = {ShownFields<TAVIStdIndexEx>(), at};
        if (ix->LongsPerEntry == 2)
            l.Entries = {ix->Entries.size(), at + TAVIStdIndexEx::HeaderSize, TAVIStdIndexEntry::ByteSize};
        else if (ix->LongsPerEntry == 6)
            l.Entries = {ix->EntriesEx.size(), at + TAVIStdIndexEx::HeaderSize, TAVIStdIndexEntryEx::ByteSize};
    }
    return l;
}

// The last child of parent starting at or before offset, or nullptr; children lie in file order.
const TAVICommonChunk* LastChildStartingBy(const TAVICommonChunk& parent, int64_t offset) {
    const auto& subs = parent.SubChunks;
    const auto after = std::upper_bound(subs.begin(), subs.end(), offset,
                                        [](int64_t at, const auto& sub) { return at < sub->ChunkOffset; });
    return after == subs.begin() ? nullptr : std::prev(after)->get();
}

bool Holds(const TAVICommonChunk& c, int64_t offset) {
    return offset >= c.ChunkOffset && offset - c.ChunkOffset < 8 + std::max<int64_t>(c.ChunkSize, 0);
}

} // namespace

TByteSpan CutToChunk(const TAVICommonChunk& chunk, TByteSpan span) {
    const int64_t end = chunk.ChunkOffset + 8 + std::max<int64_t>(chunk.ChunkSize, 0);
    if (span.Offset >= end) return {span.Offset, 0};
    span.Size = std::min(span.Size, end - span.Offset);
    return span;
}

size_t FieldLineCount(const TAVICommonChunk& chunk) {
    const TLineLayout l = LayoutOf(chunk);
    return l.Header.Fields.size() + l.Entries.Count;
}

std::optional<TByteSpan> FieldLineSpan(const TAVICommonChunk& chunk, size_t line) {
    const TLineLayout l = LayoutOf(chunk);
    if (line < l.Header.Fields.size()) {
        const TFieldLayout& f = l.Header.Fields[line];
        return CutToChunk(chunk, {l.Header.Base + f.Offset, int64_t{f.Width} * f.Count});
    }
    line -= l.Header.Fields.size();
    if (line >= l.Entries.Count) return std::nullopt;
    return CutToChunk(chunk, {l.Entries.Base + static_cast<int64_t>(line) * l.Entries.Stride, l.Entries.Stride});
}

std::optional<size_t> FieldLineAt(const TAVICommonChunk& chunk, int64_t offset) {
    const TLineLayout l = LayoutOf(chunk);
    if (!Holds(chunk, offset)) return std::nullopt;
    for (size_t i = 0; i < l.Header.Fields.size(); ++i) {
        const TFieldLayout& f = l.Header.Fields[i];
        if (TByteSpan{l.Header.Base + f.Offset, int64_t{f.Width} * f.Count}.Holds(offset)) return i;
    }
    if (l.Entries.Count == 0 || offset < l.Entries.Base) return std::nullopt;
    const auto entry = static_cast<uint64_t>((offset - l.Entries.Base) / l.Entries.Stride);
    if (entry >= l.Entries.Count) return std::nullopt;
    return l.Header.Fields.size() + static_cast<size_t>(entry);
}

const TAVICommonChunk* ChunkStartingAt(const TAVICommonChunk& root, int64_t offset) {
    const TAVICommonChunk* node = &root;
    for (;;) {
        const TAVICommonChunk* child = LastChildStartingBy(*node, offset);
        if (child == nullptr || !Holds(*child, offset)) return nullptr;
        // A list's children start after its type, so no two chunks of one branch start together.
        if (child->ChunkOffset == offset) return child;
        node = child;
    }
}

const TAVICommonChunk* DeepestChunkAt(const TAVICommonChunk& root, int64_t offset) {
    if (!Holds(root, offset)) return nullptr;
    const TAVICommonChunk* node = &root;
    for (;;) {
        const TAVICommonChunk* child = LastChildStartingBy(*node, offset);
        if (child == nullptr || !Holds(*child, offset)) return node;
        node = child;
    }
}
