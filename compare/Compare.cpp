#include "compare/Compare.h"

#include "compare/Align.h"
#include "model/ChunkKinds.h"
#include "model/RecordFields.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <sys/mman.h>

namespace {

// ---- Header fields, by the record declarations

// Tells whether two offsets name the same place: both at partner chunks, or, where neither names a
// chunk, the same number.
using TSameOffset = bool (*)(const TDiffResult& result, uint64_t a, uint64_t b);

template <typename T>
void AddFieldDiffs(const T& a, const T& b, const TDiffResult* result, std::vector<TFieldDiff>* out, bool& differs) {
    for (const TField<T>& f : TRecordFields<T>::Fields) {
        if (f.Kind == TFieldKind::Hidden || f.Kind == TFieldKind::Reserved) continue;
        bool same = true;
        for (int i = 0; i < f.Count && same; ++i) {
            const uint64_t va = f.Get(a, i), vb = f.Get(b, i);
            if (f.Kind == TFieldKind::Offset && result != nullptr)
                same = result->SameTarget(static_cast<int64_t>(va), static_cast<int64_t>(vb), true);
            else
                same = va == vb;
        }
        if (same) continue;
        differs = true;
        if (out == nullptr) return;
        TFieldDiff d;
        d.Field = &f;
        for (int i = 0; i < f.Count; ++i) {
            d.A.push_back(f.Get(a, i));
            d.B.push_back(f.Get(b, i));
        }
        out->push_back(std::move(d));
    }
}
// The legacy index has no header fields: only its entries.
void AddFieldDiffs(const TAVIidx1Chunk&, const TAVIidx1Chunk&, const TDiffResult*, std::vector<TFieldDiff>*, bool&) {}

// Calls visit(recordA, recordB) when both chunks hold a record of the same kind; false when their
// records are of different kinds or only one has one.
template <typename TVisit> bool VisitRecordPair(const TAVICommonChunk& a, const TAVICommonChunk& b, TVisit&& visit) {
#define RAVELIN_PAIR(Getter)                                                                                           \
    if (a.Getter() != nullptr || b.Getter() != nullptr) {                                                              \
        if (a.Getter() == nullptr || b.Getter() == nullptr) return false;                                              \
        visit(*a.Getter(), *b.Getter());                                                                               \
        return true;                                                                                                   \
    }
    RAVELIN_PAIR(Avih)
    RAVELIN_PAIR(Strh)
    RAVELIN_PAIR(VidStrf)
    RAVELIN_PAIR(AudStrf)
    RAVELIN_PAIR(IavsStrf)
    RAVELIN_PAIR(Dmlh)
    RAVELIN_PAIR(Indx)
    RAVELIN_PAIR(Idx1)
    RAVELIN_PAIR(IxXX)
#undef RAVELIN_PAIR
    return true;
}

// Offsets in the fields of these records point at chunks: compared once every row is known.
bool HoldsOffsets(const TAVICommonChunk& c) { return c.Indx() != nullptr || c.IxXX() != nullptr; }
bool IsIndex(const TAVICommonChunk& c) { return c.Indx() != nullptr || c.Idx1() != nullptr || c.IxXX() != nullptr; }

bool IsDataChunk(const TAVICommonChunk& c) { return !c.IsList() && DataKindOf(c.ChunkId) != TDataKind::None; }

// ---- The aligned trees

// Arrays of a row or more per chunk are filled once, front to back: on huge pages where the system
// offers them on request, filling a million rows costs a page fault per 2 MiB rather than per 4 KiB.
void AdviseHugePages(const void* data, size_t bytes) {
    constexpr uintptr_t Huge = uintptr_t{2} << 20;
    const auto at = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = (at + Huge - 1) & ~(Huge - 1), end = (at + bytes) & ~(Huge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
template <typename T> void ReserveLarge(std::vector<T>& v, size_t n) {
    if (v.capacity() >= n) return;
    v.reserve(std::max(n, 2 * v.capacity()));
    AdviseHugePages(v.data(), v.capacity() * sizeof(T));
}

constexpr int OtherClass = 100; // chunks that are not data of a stream: aligned by id and list type

// What the alignment needs of a chunk, side by side for all children of a list so that the
// alignment runs over one array rather than through the chunk objects.
struct TChunkKey {
    uint32_t Id = 0;
    uint32_t ListType = 0;      // 0 for a chunk that is no list
    uint32_t Size = 0;          // as the header holds it: 32 bits
    uint8_t Class = OtherClass; // a data chunk's stream
    bool List = false;
    bool Plain = false; // neither a record nor chunks inside: its row needs nothing more of it
    int64_t Offset = 0;

    // The same chunk in both: by id (and list type); data chunks of the same size stand for each other.
    [[nodiscard]] bool Identity(const TChunkKey& o) const { return Id == o.Id && ListType == o.ListType; }
    [[nodiscard]] bool Same(const TChunkKey& o) const { return Identity(o) && (Class == OtherClass || Size == o.Size); }
};

TChunkKey KeyOf(const TAVICommonChunk& c) {
    const bool data = IsDataChunk(c);
    return {c.ChunkId,
            c.IsList() ? c.ListType : 0,
            static_cast<uint32_t>(c.ChunkSize),
            static_cast<uint8_t>(data ? DataStreamNumber(c.ChunkId) : OtherClass),
            c.IsList(),
            !c.HasRecord() && c.SubChunks.empty(),
            c.ChunkOffset};
}

std::vector<TChunkKey> KeysOf(const std::vector<std::unique_ptr<TAVICommonChunk>>& chunks) {
    std::vector<TChunkKey> keys;
    ReserveLarge(keys, chunks.size());
    for (const auto& c : chunks) keys.push_back(KeyOf(*c));
    return keys;
}

class TTreeAligner {
public:
    explicit TTreeAligner(TDiffResult& result) : R(result) {}

    void AlignChildren(const TAVICommonChunk& a, const TAVICommonChunk& b, int32_t parent, int depth);

    std::vector<std::pair<int64_t, int32_t>> OffsetsA, OffsetsB; // chunk heads and their rows
private:
    int32_t AddRow(const TDiffRow& row, const TChunkKey* a, const TChunkKey* b) {
        const auto at = static_cast<int32_t>(R.Rows.size());
        R.Rows.push_back(row);
        if (a != nullptr) OffsetsA.emplace_back(a->Offset, at);
        if (b != nullptr) OffsetsB.emplace_back(b->Offset, at);
        return at;
    }
    void AddOneSide(const TAVICommonChunk& c, const TChunkKey& key, bool inA, int32_t parent, int depth, bool inside,
                    int64_t frame);
    void AddPair(const TAVICommonChunk& a, const TAVICommonChunk& b, const TChunkKey& ka, const TChunkKey& kb,
                 int32_t parent, int depth, bool moved, int64_t frameA, int64_t frameB);
    // Notes a one-sided data chunk at position at of keys whose equal neighbours (a run side by side)
    // are paired: which of the run the other file lacks cannot be told.
    void NoteAlike(const std::vector<TChunkKey>& keys, const std::vector<int32_t>& match, size_t at, int64_t frame);
    // Marks the pairs (by A's order) whose B chunks stand out of order: all but a longest run in order.
    static std::vector<bool> OutOfOrder(const std::vector<int32_t>& matchA);

    TDiffResult& R;
};

void TTreeAligner::AddOneSide(const TAVICommonChunk& c, const TChunkKey& key, bool inA, int32_t parent, int depth,
                              bool inside, int64_t frame) {
    TDiffRow row;
    (inA ? row.A : row.B) = &c;
    row.Parent = parent;
    row.Depth = depth;
    row.Kind = inA ? TDiffKind::OnlyInA : TDiffKind::OnlyInB;
    row.Inside = inside;
    if (key.Class != OtherClass) row.Stream = key.Class;
    (inA ? row.FrameA : row.FrameB) = frame;
    const int32_t at = AddRow(row, inA ? &key : nullptr, inA ? nullptr : &key);
    if (key.Plain) return;
    for (const auto& sub : c.SubChunks) AddOneSide(*sub, KeyOf(*sub), inA, at, depth + 1, true, -1);
}

void TTreeAligner::AddPair(const TAVICommonChunk& a, const TAVICommonChunk& b, const TChunkKey& ka, const TChunkKey& kb,
                           int32_t parent, int depth, bool moved, int64_t frameA, int64_t frameB) {
    TDiffRow row;
    row.A = &a;
    row.B = &b;
    row.Parent = parent;
    row.Depth = depth;
    if (ka.Class != OtherClass) row.Stream = ka.Class;
    row.FrameA = frameA;
    row.FrameB = frameB;
    if (ka.Size != kb.Size) row.What |= DiffSize;
    if (!ka.Plain || !kb.Plain) {
        bool differs = false;
        const bool sameKind = VisitRecordPair(a, b, [&](const auto& ra, const auto& rb) {
            // Offsets are compared once every chunk has its row (CompareIndexes).
            if (!HoldsOffsets(a)) AddFieldDiffs(ra, rb, nullptr, nullptr, differs);
        });
        if (!sameKind) row.What |= DiffRecord;
        if (differs) row.What |= DiffFields;
    }
    row.Kind = row.What != 0 ? TDiffKind::Changed : moved ? TDiffKind::Moved : TDiffKind::Equal;
    const int32_t at = AddRow(row, &ka, &kb);
    if (ka.List && kb.List) AlignChildren(a, b, at, depth + 1);
}

void TTreeAligner::NoteAlike(const std::vector<TChunkKey>& keys, const std::vector<int32_t>& match, size_t at,
                             int64_t frame) {
    const TChunkKey& key = keys[at];
    if (key.Class == OtherClass) return;
    size_t first = at, last = at;
    while (first > 0 && keys[first - 1].Same(key)) --first;
    while (last + 1 < keys.size() && keys[last + 1].Same(key)) ++last;
    bool paired = false;
    for (size_t k = first; k <= last && !paired; ++k) paired = match[k] >= 0;
    if (!paired) return;
    R.Alike.push_back({static_cast<int32_t>(R.Rows.size()), frame - static_cast<int64_t>(at - first),
                       frame + static_cast<int64_t>(last - at)});
}

std::vector<bool> TTreeAligner::OutOfOrder(const std::vector<int32_t>& matchA) {
    // Longest increasing run of B positions, by patience sorting.
    std::vector<int32_t> pairs; // A positions of the pairs
    for (size_t i = 0; i < matchA.size(); ++i)
        if (matchA[i] >= 0) pairs.push_back(static_cast<int32_t>(i));
    std::vector<int32_t> tails, tailAt, before(pairs.size(), -1);
    for (size_t k = 0; k < pairs.size(); ++k) {
        const int32_t value = matchA[static_cast<size_t>(pairs[k])];
        size_t pos = tails.size();
        if (tails.empty() || tails.back() < value) {
            tails.push_back(value);
            tailAt.push_back(static_cast<int32_t>(k));
        } else {
            pos = static_cast<size_t>(std::lower_bound(tails.begin(), tails.end(), value) - tails.begin());
            tails[pos] = value;
            tailAt[pos] = static_cast<int32_t>(k);
        }
        if (pos > 0) before[k] = tailAt[pos - 1];
    }
    std::vector<bool> out(matchA.size(), !pairs.empty());
    for (size_t i = 0; i < matchA.size(); ++i)
        if (matchA[i] < 0) out[i] = false;
    for (int32_t k = tailAt.empty() ? -1 : tailAt.back(); k >= 0; k = before[static_cast<size_t>(k)])
        out[static_cast<size_t>(pairs[static_cast<size_t>(k)])] = false;
    return out;
}

// True when the B positions of the pairs rise in A's order: nothing moved.
bool InOrder(const std::vector<int32_t>& matchA) {
    int32_t last = -1;
    for (const int32_t b : matchA) {
        if (b < 0) continue;
        if (b < last) return false;
        last = b;
    }
    return true;
}

// Pairs the children of two lists by their keys: matchA[i] the partner in B of child i of A (-1 for
// none), matchB the other way.
void MatchChildren(const std::vector<TChunkKey>& ka, const std::vector<TChunkKey>& kb, std::vector<int32_t>& matchA,
                   std::vector<int32_t>& matchB) {
    ReserveLarge(matchA, ka.size());
    ReserveLarge(matchB, kb.size());
    matchA.assign(ka.size(), -1);
    matchB.assign(kb.size(), -1);
    const auto pair = [&](int32_t ia, int32_t ib) {
        matchA[static_cast<size_t>(ia)] = ib;
        matchB[static_cast<size_t>(ib)] = ia;
    };
    // First the children in their order, where the sizes of the streams together place a chunk
    // that one side lacks: only pairs that agree are kept (a pair of different chunks where the
    // sequences changed: each stands alone).
    AlignSequencesTo(
        static_cast<int64_t>(ka.size()), static_cast<int64_t>(kb.size()),
        [&](int64_t i, int64_t j) { return ka[static_cast<size_t>(i)].Same(kb[static_cast<size_t>(j)]); },
        [&](const TAlignStep& s) {
            if (s.A >= 0 && s.B >= 0 && ka[static_cast<size_t>(s.A)].Same(kb[static_cast<size_t>(s.B)]))
                pair(static_cast<int32_t>(s.A), static_cast<int32_t>(s.B));
        });
    // Then, stream by stream, what is left is paired in order (frames that changed, a chunk written
    // in another place among the others, or where the interleaving differs).
    std::array<std::vector<int32_t>, OtherClass + 1> restA, restB;
    for (size_t i = 0; i < ka.size(); ++i)
        if (matchA[i] < 0) restA[static_cast<size_t>(ka[i].Class)].push_back(static_cast<int32_t>(i));
    for (size_t j = 0; j < kb.size(); ++j)
        if (matchB[j] < 0) restB[static_cast<size_t>(kb[j].Class)].push_back(static_cast<int32_t>(j));
    for (size_t c = 0; c <= OtherClass; ++c) {
        const std::vector<int32_t>&sa = restA[c], &sb = restB[c];
        if (sa.empty() || sb.empty()) continue;
        const auto keyA = [&](int64_t i) -> const TChunkKey& {
            return ka[static_cast<size_t>(sa[static_cast<size_t>(i)])];
        };
        const auto keyB = [&](int64_t j) -> const TChunkKey& {
            return kb[static_cast<size_t>(sb[static_cast<size_t>(j)])];
        };
        AlignSequencesTo(
            static_cast<int64_t>(sa.size()), static_cast<int64_t>(sb.size()),
            [&](int64_t i, int64_t j) { return keyA(i).Same(keyB(j)); },
            [&](const TAlignStep& s) {
                if (s.A >= 0 && s.B >= 0 && keyA(s.A).Identity(keyB(s.B)))
                    pair(sa[static_cast<size_t>(s.A)], sb[static_cast<size_t>(s.B)]);
            });
    }
}

void TTreeAligner::AlignChildren(const TAVICommonChunk& a, const TAVICommonChunk& b, int32_t parent, int depth) {
    const auto& ca = a.SubChunks;
    const auto& cb = b.SubChunks;
    const std::vector<TChunkKey> ka = KeysOf(ca), kb = KeysOf(cb);
    std::vector<int32_t> matchA, matchB;
    MatchChildren(ka, kb, matchA, matchB);
    const std::vector<bool> moved = InOrder(matchA) ? std::vector<bool>(ca.size(), false) : OutOfOrder(matchA);

    // Frame numbers within each stream: B's looked up by position, A's counted on the way.
    std::vector<int64_t> frameB;
    ReserveLarge(frameB, kb.size());
    std::array<int64_t, OtherClass + 1> countA{}, countB{};
    for (const TChunkKey& k : kb) frameB.push_back(k.Class != OtherClass ? countB[k.Class]++ : -1);
    ReserveLarge(R.Rows, R.Rows.size() + ca.size() + cb.size());
    ReserveLarge(OffsetsA, OffsetsA.size() + ca.size());
    ReserveLarge(OffsetsB, OffsetsB.size() + cb.size());
    size_t j = 0;
    const auto flushB = [&](size_t upTo) {
        for (; j < upTo; ++j)
            if (matchB[j] < 0) {
                NoteAlike(kb, matchB, j, frameB[j]);
                AddOneSide(*cb[j], kb[j], false, parent, depth, false, frameB[j]);
            }
    };
    for (size_t i = 0; i < ca.size(); ++i) {
        const auto c = static_cast<size_t>(ka[i].Class);
        const int64_t frameA = c != OtherClass ? countA[c]++ : -1;
        const int32_t mb = matchA[i];
        if (mb < 0) {
            NoteAlike(ka, matchA, i, frameA);
            AddOneSide(*ca[i], ka[i], true, parent, depth, false, frameA);
            continue;
        }
        flushB(static_cast<size_t>(mb));
        if (j == static_cast<size_t>(mb)) ++j;
        AddPair(*ca[i], *cb[static_cast<size_t>(mb)], ka[i], kb[static_cast<size_t>(mb)], parent, depth, moved[i],
                frameA, frameB[static_cast<size_t>(mb)]);
    }
    flushB(cb.size());
}

// ---- Index entries

// Chunk heads by offset (rows in A's order leave B's out of order where chunks moved).
void SortByOffset(std::vector<std::pair<int64_t, int32_t>>& table) {
    if (!std::is_sorted(table.begin(), table.end())) std::stable_sort(table.begin(), table.end());
}

TEntryValues ValuesOf(const TAVIidx1Entry& e) { return {e.ChunkId, e.Offset, e.Size, e.Flags, 0}; }
TEntryValues ValuesOf(const TAVIStdIndexEntry& e) {
    return {0, e.Offset, e.Size & TAVIStdIndexEntry::SizeMask, e.Size & ~TAVIStdIndexEntry::SizeMask, 0};
}
TEntryValues ValuesOf(const TAVIStdIndexEntryEx& e) { return {0, e.Offset, e.Size, 0, 0}; }
TEntryValues ValuesOf(const TAVISuperIndexEntry& e) { return {0, e.Offset, e.Size, 0, e.Duration}; }

// Entries aligned by what they list (id and size, or duration), then compared; headA/headB give
// the file offset of the chunk head an entry points at (-1: none to look up).
template <typename TEntry, typename THeadA, typename THeadB>
void CompareEntries(TDiffResult& r, TIndexDiff& out, const std::vector<TEntry>& ea, const std::vector<TEntry>& eb,
                    const THeadA& headA, const THeadB& headB) {
    size_t hintA = 0, hintB = 0;
    AlignSequencesTo(
        static_cast<int64_t>(ea.size()), static_cast<int64_t>(eb.size()),
        [&](int64_t i, int64_t j) {
            const TEntryValues x = ValuesOf(ea[static_cast<size_t>(i)]), y = ValuesOf(eb[static_cast<size_t>(j)]);
            return x.Id == y.Id && x.Size == y.Size && x.Duration == y.Duration;
        },
        [&](const TAlignStep& s) {
            TEntryDiff d;
            d.A = s.A;
            d.B = s.B;
            if (s.A >= 0) d.ValueA = ValuesOf(ea[static_cast<size_t>(s.A)]);
            if (s.B >= 0) d.ValueB = ValuesOf(eb[static_cast<size_t>(s.B)]);
            if (s.A < 0 || s.B < 0) {
                ++(s.A < 0 ? out.OnlyInB : out.OnlyInA);
                out.Entries.push_back(d);
                return;
            }
            const TEntryValues &x = d.ValueA, &y = d.ValueB;
            if (x.Id != y.Id) d.What |= EntryId;
            if (x.Size != y.Size) d.What |= EntrySize;
            if (x.Flags != y.Flags) d.What |= EntryFlags;
            if (x.Duration != y.Duration) d.What |= EntryDuration;
            // Partner chunks, or where neither names a chunk, the same number.
            const int64_t ha = headA(ea[static_cast<size_t>(s.A)]), hb = headB(eb[static_cast<size_t>(s.B)]);
            const int32_t ra = r.RowAt(true, ha, hintA), rb = r.RowAt(false, hb, hintB);
            const bool sameTarget = ra >= 0 || rb >= 0 ? ra == rb : ha == hb;
            if (!sameTarget && !(ra < 0 && rb < 0 && x.Offset == y.Offset)) d.What |= EntryOffset;
            if (d.What == 0) {
                ++out.Equal;
                return;
            }
            ++out.Differing;
            out.Entries.push_back(d);
        });
}

// idx1 offsets count from the movi list's type or from the file's start: the one at which the first
// entry finds its chunk.
int64_t Idx1Base(const TDiffResult& r, const TAVICommonChunk& idx1, bool sideA) {
    const TAVICommonChunk* movi = nullptr;
    if (idx1.Parent != nullptr)
        for (const auto& sub : idx1.Parent->SubChunks)
            if (sub->IsList() && sub->ListType == FOURCC_movi) {
                movi = sub.get();
                break;
            }
    const int64_t fromMovi = movi != nullptr ? movi->ChunkOffset + 8 : 0;
    const auto& entries = idx1.Idx1()->Entries;
    if (entries.empty() || r.RowAt(sideA, fromMovi + entries[0].Offset) >= 0) return fromMovi;
    return r.RowAt(sideA, entries[0].Offset) >= 0 ? 0 : fromMovi;
}

void CompareIndex(TDiffResult& r, int32_t rowIndex) {
    TDiffRow& row = r.Rows[static_cast<size_t>(rowIndex)];
    const TAVICommonChunk &a = *row.A, &b = *row.B;
    TIndexDiff out;
    out.Row = rowIndex;
    if (a.Idx1() != nullptr && b.Idx1() != nullptr) {
        const int64_t baseA = Idx1Base(r, a, true), baseB = Idx1Base(r, b, false);
        CompareEntries(
            r, out, a.Idx1()->Entries, b.Idx1()->Entries,
            [baseA](const TAVIidx1Entry& e) { return baseA + static_cast<int64_t>(e.Offset); },
            [baseB](const TAVIidx1Entry& e) { return baseB + static_cast<int64_t>(e.Offset); });
    } else if (a.IxXX() != nullptr && b.IxXX() != nullptr) {
        const TAVIStdIndexEx &xa = *a.IxXX(), &xb = *b.IxXX();
        // Each entry points at the payload, eight bytes past the chunk's head. In unsigned arithmetic:
        // the base is the file's word, anything up to 2^64.
        const uint64_t baseA = xa.BaseOffset - 8, baseB = xb.BaseOffset - 8;
        CompareEntries(
            r, out, xa.Entries, xb.Entries,
            [baseA](const TAVIStdIndexEntry& e) { return static_cast<int64_t>(baseA + e.Offset); },
            [baseB](const TAVIStdIndexEntry& e) { return static_cast<int64_t>(baseB + e.Offset); });
        CompareEntries(
            r, out, xa.EntriesEx, xb.EntriesEx,
            [](const TAVIStdIndexEntryEx& e) { return static_cast<int64_t>(e.Offset - 8); },
            [](const TAVIStdIndexEntryEx& e) { return static_cast<int64_t>(e.Offset - 8); });
    } else if (a.Indx() != nullptr && b.Indx() != nullptr) {
        const auto head = [](const TAVISuperIndexEntry& e) { return static_cast<int64_t>(e.Offset); };
        CompareEntries(r, out, a.Indx()->Entries, b.Indx()->Entries, head, head);
    }
    if (HoldsOffsets(a)) {
        bool differs = false;
        VisitRecordPair(a, b, [&](const auto& ra, const auto& rb) { AddFieldDiffs(ra, rb, &r, nullptr, differs); });
        if (differs) row.What |= DiffFields;
    }
    if (out.Differing + out.OnlyInA + out.OnlyInB > 0) row.What |= DiffEntries;
    if (row.What != 0) row.Kind = TDiffKind::Changed;
    if (!out.Entries.empty() || out.Equal > 0) r.Indexes.push_back(std::move(out));
}

} // namespace

// ---- The result

int32_t TDiffResult::RowAt(bool sideA, int64_t offset) const {
    const auto& table = sideA ? FOffsetsA : FOffsetsB;
    const auto it = std::lower_bound(table.begin(), table.end(), std::make_pair(offset, int32_t{-1}));
    return it != table.end() && it->first == offset ? it->second : -1;
}

int32_t TDiffResult::RowAt(bool sideA, int64_t offset, size_t& hint) const {
    const auto& table = sideA ? FOffsetsA : FOffsetsB;
    size_t lo = 0, hi = table.size();
    if (hint <= table.size() && (hint == 0 || table[hint - 1].first < offset)) {
        // The answer lies at hint or after it: steps doubling from there bound it.
        lo = hint;
        size_t step = 1;
        for (hi = lo; hi < table.size() && table[hi].first < offset; step *= 2) {
            lo = hi + 1;
            hi = lo + step;
        }
        hi = std::min(hi, table.size());
    }
    const auto it = std::lower_bound(table.begin() + static_cast<std::ptrdiff_t>(lo),
                                     table.begin() + static_cast<std::ptrdiff_t>(hi), offset,
                                     [](const std::pair<int64_t, int32_t>& e, int64_t v) { return e.first < v; });
    hint = static_cast<size_t>(it - table.begin());
    return it != table.end() && it->first == offset ? it->second : -1;
}

bool TDiffResult::SameTarget(int64_t a, int64_t b, bool orListType) const {
    int32_t ra = RowAt(true, a), rb = RowAt(false, b);
    // A base offset names a list by the place of its type, eight bytes into it.
    // (An offset field holds anything up to 2^64: eight back from it is taken in unsigned arithmetic.)
    if (orListType && ra < 0) ra = RowAt(true, static_cast<int64_t>(static_cast<uint64_t>(a) - 8));
    if (orListType && rb < 0) rb = RowAt(false, static_cast<int64_t>(static_cast<uint64_t>(b) - 8));
    if (ra >= 0 || rb >= 0) return ra == rb;
    return a == b;
}

const TIndexDiff* TDiffResult::IndexOf(int32_t row) const {
    const auto it =
        std::lower_bound(Indexes.begin(), Indexes.end(), row, [](const TIndexDiff& d, int32_t r) { return d.Row < r; });
    return it != Indexes.end() && it->Row == row ? &*it : nullptr;
}

const TAlikeRun* TDiffResult::AlikeOf(int32_t row) const {
    const auto it =
        std::lower_bound(Alike.begin(), Alike.end(), row, [](const TAlikeRun& d, int32_t r) { return d.Row < r; });
    return it != Alike.end() && it->Row == row ? &*it : nullptr;
}

const TPayloadDiff* TDiffResult::PayloadOf(int32_t row) const {
    const auto it = std::lower_bound(Payloads.begin(), Payloads.end(), row,
                                     [](const TPayloadDiff& d, int32_t r) { return d.Row < r; });
    return it != Payloads.end() && it->Row == row ? &*it : nullptr;
}

void TDiffResult::Count() {
    Counts = {};
    std::array<TStreamFigures, OtherClass> streams{};
    std::array<bool, OtherClass> seen{};
    for (const TDiffRow& row : Rows) {
        if (!row.Inside) {
            switch (row.Kind) {
            case TDiffKind::Equal: ++Counts.Equal; break;
            case TDiffKind::Changed: ++Counts.Changed; break;
            case TDiffKind::OnlyInA: ++Counts.OnlyInA; break;
            case TDiffKind::OnlyInB: ++Counts.OnlyInB; break;
            case TDiffKind::Moved: ++Counts.Moved; break;
            }
        }
        if (row.Stream < 0 || row.Stream >= OtherClass) continue;
        TStreamFigures& s = streams[static_cast<size_t>(row.Stream)];
        seen[static_cast<size_t>(row.Stream)] = true;
        switch (row.Kind) {
        case TDiffKind::OnlyInA: ++s.OnlyInA; break;
        case TDiffKind::OnlyInB: ++s.OnlyInB; break;
        case TDiffKind::Changed: ++s.Differing; break;
        default: ++s.Equal; break;
        }
    }
    Streams.clear();
    for (int i = 0; i < OtherClass; ++i)
        if (seen[static_cast<size_t>(i)]) {
            streams[static_cast<size_t>(i)].Stream = i;
            Streams.push_back(streams[static_cast<size_t>(i)]);
        }
}

TDiffResult CompareStructure(const TAVICommonChunk& rootA, const TAVICommonChunk& rootB) {
    TDiffResult r;
    TTreeAligner aligner(r);
    aligner.AlignChildren(rootA, rootB, -1, 0);
    r.FOffsetsA = std::move(aligner.OffsetsA);
    r.FOffsetsB = std::move(aligner.OffsetsB);
    SortByOffset(r.FOffsetsA);
    SortByOffset(r.FOffsetsB);
    for (size_t i = 0; i < r.Rows.size(); ++i) {
        const TDiffRow& row = r.Rows[i];
        // A data chunk is no index: its row is passed without going to the chunk.
        if (row.Stream < 0 && row.A != nullptr && row.B != nullptr && (IsIndex(*row.A) || IsIndex(*row.B)))
            CompareIndex(r, static_cast<int32_t>(i));
    }
    r.Count();
    return r;
}

std::vector<TFieldDiff> FieldDifferences(const TDiffResult& result, int32_t row) {
    std::vector<TFieldDiff> out;
    const TDiffRow& r = result.Rows[static_cast<size_t>(row)];
    if (r.A == nullptr || r.B == nullptr) return out;
    bool differs = false;
    VisitRecordPair(*r.A, *r.B, [&](const auto& ra, const auto& rb) { AddFieldDiffs(ra, rb, &result, &out, differs); });
    return out;
}

std::string_view RecordName(const TAVICommonChunk& c) {
    if (c.Avih() != nullptr) return "main header";
    if (c.Strh() != nullptr) return "stream header";
    if (c.VidStrf() != nullptr) return "video format";
    if (c.AudStrf() != nullptr) return "audio format";
    if (c.IavsStrf() != nullptr) return "DV format";
    if (c.Dmlh() != nullptr) return "extended header";
    if (c.Indx() != nullptr) return "super index";
    if (c.Idx1() != nullptr) return "legacy index";
    if (c.IxXX() != nullptr) return "standard index";
    return "none";
}

std::string FieldValueText(const TFieldLayout& field, const std::vector<uint64_t>& values) {
    std::string s;
    char buffer[40];
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) s += field.Kind == TFieldKind::Rect ? ", " : " ";
        const uint64_t v = values[i];
        switch (field.Kind) {
        case TFieldKind::FourCC:
            s += '\'';
            for (int k = 0; k < 4; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
            s += '\'';
            continue;
        case TFieldKind::Offset: std::snprintf(buffer, sizeof buffer, "0x%016" PRIX64, v); break;
        case TFieldKind::Hex:
        case TFieldKind::Words:
        case TFieldKind::Flags: std::snprintf(buffer, sizeof buffer, "0x%0*" PRIX64, 2 * field.Width, v); break;
        default:
            if (field.Signed)
                std::snprintf(buffer, sizeof buffer, "%" PRId64, static_cast<int64_t>(v));
            else
                std::snprintf(buffer, sizeof buffer, "%" PRIu64, v);
            break;
        }
        s += buffer;
        if (field.Kind == TFieldKind::Flags || field.Kind == TFieldKind::Enum) {
            std::string names;
            for (const TValueName& n : field.Names) {
                const bool named = field.Kind == TFieldKind::Flags ? (v & n.Value) != 0 : v == n.Value;
                if (!named) continue;
                if (!names.empty()) names += '|';
                names += n.Name;
            }
            if (!names.empty()) s += " (" + names + ")";
        }
    }
    if (field.Kind == TFieldKind::Rect) s = "{" + s + "}";
    return s;
}
