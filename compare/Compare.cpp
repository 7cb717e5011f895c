#include "compare/Compare.h"

#include "compare/Align.h"
#include "model/ChunkKinds.h"
#include "model/RecordFields.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>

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

constexpr int OtherClass = 100; // chunks that are not data of a stream: aligned by id and list type

class TTreeAligner {
public:
    explicit TTreeAligner(TDiffResult& result) : R(result) {}

    void AlignChildren(const TAVICommonChunk& a, const TAVICommonChunk& b, int32_t parent, int depth);

private:
    int32_t AddRow(const TDiffRow& row) {
        R.Rows.push_back(row);
        return static_cast<int32_t>(R.Rows.size() - 1);
    }
    void AddOneSide(const TAVICommonChunk& c, bool inA, int32_t parent, int depth, bool inside, int64_t frame);
    void AddPair(const TAVICommonChunk& a, const TAVICommonChunk& b, int32_t parent, int depth, bool moved,
                 int64_t frameA, int64_t frameB);
    // Marks the pairs (by A's order) whose B chunks stand out of order: all but a longest run in order.
    static std::vector<bool> OutOfOrder(const std::vector<int32_t>& matchA);

    TDiffResult& R;
};

void TTreeAligner::AddOneSide(const TAVICommonChunk& c, bool inA, int32_t parent, int depth, bool inside,
                              int64_t frame) {
    TDiffRow row;
    (inA ? row.A : row.B) = &c;
    row.Parent = parent;
    row.Depth = depth;
    row.Kind = inA ? TDiffKind::OnlyInA : TDiffKind::OnlyInB;
    row.Inside = inside;
    if (IsDataChunk(c)) row.Stream = DataStreamNumber(c.ChunkId);
    (inA ? row.FrameA : row.FrameB) = frame;
    const int32_t at = AddRow(row);
    for (const auto& sub : c.SubChunks) AddOneSide(*sub, inA, at, depth + 1, true, -1);
}

void TTreeAligner::AddPair(const TAVICommonChunk& a, const TAVICommonChunk& b, int32_t parent, int depth, bool moved,
                           int64_t frameA, int64_t frameB) {
    TDiffRow row;
    row.A = &a;
    row.B = &b;
    row.Parent = parent;
    row.Depth = depth;
    if (IsDataChunk(a)) row.Stream = DataStreamNumber(a.ChunkId);
    row.FrameA = frameA;
    row.FrameB = frameB;
    if (a.ChunkSize != b.ChunkSize) row.What |= DiffSize;
    bool differs = false;
    const bool sameKind = VisitRecordPair(a, b, [&](const auto& ra, const auto& rb) {
        // Offsets are compared once every chunk has its row (CompareIndexes).
        if (!HoldsOffsets(a)) AddFieldDiffs(ra, rb, nullptr, nullptr, differs);
    });
    if (!sameKind) row.What |= DiffRecord;
    if (differs) row.What |= DiffFields;
    row.Kind = row.What != 0 ? TDiffKind::Changed : moved ? TDiffKind::Moved : TDiffKind::Equal;
    const int32_t at = AddRow(row);
    if (a.IsList() && b.IsList()) AlignChildren(a, b, at, depth + 1);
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

void TTreeAligner::AlignChildren(const TAVICommonChunk& a, const TAVICommonChunk& b, int32_t parent, int depth) {
    const auto& ca = a.SubChunks;
    const auto& cb = b.SubChunks;
    // The same chunk in both: by id (and list type); data chunks of the same size stand for each other.
    const auto identity = [](const TAVICommonChunk& x, const TAVICommonChunk& y) {
        return x.ChunkId == y.ChunkId && (!x.IsList() || x.ListType == y.ListType);
    };
    const auto same = [&](const TAVICommonChunk& x, const TAVICommonChunk& y) {
        return identity(x, y) && (!IsDataChunk(x) || x.ChunkSize == y.ChunkSize);
    };
    std::vector<int32_t> matchA(ca.size(), -1), matchB(cb.size(), -1);
    std::vector<TAlignStep> steps;
    const auto take = [&](const std::vector<int32_t>& sa, const std::vector<int32_t>& sb, bool exactOnly) {
        for (const TAlignStep& s : steps) {
            if (s.A < 0 || s.B < 0) continue;
            const int32_t ia = sa[static_cast<size_t>(s.A)], ib = sb[static_cast<size_t>(s.B)];
            const TAVICommonChunk &x = *ca[static_cast<size_t>(ia)], &y = *cb[static_cast<size_t>(ib)];
            // A pair of different chunks where the sequences changed: each stands alone.
            if (exactOnly ? !same(x, y) : !identity(x, y)) continue;
            matchA[static_cast<size_t>(ia)] = ib;
            matchB[static_cast<size_t>(ib)] = ia;
        }
    };
    const auto align = [&](const std::vector<int32_t>& sa, const std::vector<int32_t>& sb, bool exactOnly) {
        steps.clear();
        AlignSequences(
            static_cast<int64_t>(sa.size()), static_cast<int64_t>(sb.size()),
            [&](int64_t i, int64_t j) {
                return same(*ca[static_cast<size_t>(sa[static_cast<size_t>(i)])],
                            *cb[static_cast<size_t>(sb[static_cast<size_t>(j)])]);
            },
            steps);
        take(sa, sb, exactOnly);
    };
    // First the children in their order, where the sizes of the streams together place a chunk
    // that one side lacks: only pairs that agree are kept. Then, stream by stream, what is left is
    // paired in order (frames that changed, a chunk written in another place among the others, or
    // where the interleaving differs).
    std::vector<int32_t> allA(ca.size()), allB(cb.size());
    for (size_t i = 0; i < ca.size(); ++i) allA[i] = static_cast<int32_t>(i);
    for (size_t j = 0; j < cb.size(); ++j) allB[j] = static_cast<int32_t>(j);
    align(allA, allB, true);
    const auto classOf = [](const TAVICommonChunk& c) {
        return IsDataChunk(c) ? DataStreamNumber(c.ChunkId) : OtherClass;
    };
    std::array<std::vector<int32_t>, OtherClass + 1> restA, restB;
    std::vector<int64_t> frameA(ca.size(), -1), frameB(cb.size(), -1);
    std::array<int64_t, OtherClass + 1> countA{}, countB{};
    for (size_t i = 0; i < ca.size(); ++i) {
        const auto c = static_cast<size_t>(classOf(*ca[i]));
        if (c != OtherClass) frameA[i] = countA[c]++;
        if (matchA[i] < 0) restA[c].push_back(static_cast<int32_t>(i));
    }
    for (size_t j = 0; j < cb.size(); ++j) {
        const auto c = static_cast<size_t>(classOf(*cb[j]));
        if (c != OtherClass) frameB[j] = countB[c]++;
        if (matchB[j] < 0) restB[c].push_back(static_cast<int32_t>(j));
    }
    for (size_t c = 0; c <= OtherClass; ++c)
        if (!restA[c].empty() && !restB[c].empty()) align(restA[c], restB[c], false);
    const std::vector<bool> moved = OutOfOrder(matchA);

    size_t j = 0;
    const auto flushB = [&](size_t upTo) {
        for (; j < upTo; ++j)
            if (matchB[j] < 0) AddOneSide(*cb[j], false, parent, depth, false, frameB[j]);
    };
    for (size_t i = 0; i < ca.size(); ++i) {
        const int32_t mb = matchA[i];
        if (mb < 0) {
            AddOneSide(*ca[i], true, parent, depth, false, frameA[i]);
            continue;
        }
        flushB(static_cast<size_t>(mb));
        if (j == static_cast<size_t>(mb)) ++j;
        AddPair(*ca[i], *cb[static_cast<size_t>(mb)], parent, depth, moved[i], frameA[i],
                frameB[static_cast<size_t>(mb)]);
    }
    flushB(cb.size());
}

// ---- Index entries

// Where each chunk head of one file lies, and its row.
using TOffsetTable = std::vector<std::pair<int64_t, int32_t>>;

TOffsetTable OffsetTable(const TDiffResult& r, bool sideA) {
    TOffsetTable table;
    table.reserve(r.Rows.size());
    for (size_t i = 0; i < r.Rows.size(); ++i) {
        const TAVICommonChunk* c = sideA ? r.Rows[i].A : r.Rows[i].B;
        if (c != nullptr) table.emplace_back(c->ChunkOffset, static_cast<int32_t>(i));
    }
    if (!std::is_sorted(table.begin(), table.end())) std::stable_sort(table.begin(), table.end());
    return table;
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
    std::vector<TAlignStep> steps;
    steps.reserve(std::max(ea.size(), eb.size()));
    AlignSequences(
        static_cast<int64_t>(ea.size()), static_cast<int64_t>(eb.size()),
        [&](int64_t i, int64_t j) {
            const TEntryValues x = ValuesOf(ea[static_cast<size_t>(i)]), y = ValuesOf(eb[static_cast<size_t>(j)]);
            return x.Id == y.Id && x.Size == y.Size && x.Duration == y.Duration;
        },
        steps);
    for (const TAlignStep& s : steps) {
        TEntryDiff d;
        d.A = s.A;
        d.B = s.B;
        if (s.A >= 0) d.ValueA = ValuesOf(ea[static_cast<size_t>(s.A)]);
        if (s.B >= 0) d.ValueB = ValuesOf(eb[static_cast<size_t>(s.B)]);
        if (s.A < 0 || s.B < 0) {
            ++(s.A < 0 ? out.OnlyInB : out.OnlyInA);
            out.Entries.push_back(d);
            continue;
        }
        const TEntryValues &x = d.ValueA, &y = d.ValueB;
        if (x.Id != y.Id) d.What |= EntryId;
        if (x.Size != y.Size) d.What |= EntrySize;
        if (x.Flags != y.Flags) d.What |= EntryFlags;
        if (x.Duration != y.Duration) d.What |= EntryDuration;
        const int64_t ha = headA(ea[static_cast<size_t>(s.A)]), hb = headB(eb[static_cast<size_t>(s.B)]);
        if (!r.SameTarget(ha, hb, false) && !(r.RowAt(true, ha) < 0 && r.RowAt(false, hb) < 0 && x.Offset == y.Offset))
            d.What |= EntryOffset;
        if (d.What == 0) {
            ++out.Equal;
            continue;
        }
        ++out.Differing;
        out.Entries.push_back(d);
    }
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
        // Each entry points at the payload, eight bytes past the chunk's head.
        const int64_t baseA = static_cast<int64_t>(xa.BaseOffset) - 8, baseB = static_cast<int64_t>(xb.BaseOffset) - 8;
        CompareEntries(
            r, out, xa.Entries, xb.Entries, [baseA](const TAVIStdIndexEntry& e) { return baseA + e.Offset; },
            [baseB](const TAVIStdIndexEntry& e) { return baseB + e.Offset; });
        CompareEntries(
            r, out, xa.EntriesEx, xb.EntriesEx,
            [](const TAVIStdIndexEntryEx& e) { return static_cast<int64_t>(e.Offset) - 8; },
            [](const TAVIStdIndexEntryEx& e) { return static_cast<int64_t>(e.Offset) - 8; });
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

bool TDiffResult::SameTarget(int64_t a, int64_t b, bool orListType) const {
    int32_t ra = RowAt(true, a), rb = RowAt(false, b);
    // A base offset names a list by the place of its type, eight bytes into it.
    if (orListType && ra < 0) ra = RowAt(true, a - 8);
    if (orListType && rb < 0) rb = RowAt(false, b - 8);
    if (ra >= 0 || rb >= 0) return ra == rb;
    return a == b;
}

const TIndexDiff* TDiffResult::IndexOf(int32_t row) const {
    const auto it =
        std::lower_bound(Indexes.begin(), Indexes.end(), row, [](const TIndexDiff& d, int32_t r) { return d.Row < r; });
    return it != Indexes.end() && it->Row == row ? &*it : nullptr;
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
    TTreeAligner(r).AlignChildren(rootA, rootB, -1, 0);
    r.FOffsetsA = OffsetTable(r, true);
    r.FOffsetsB = OffsetTable(r, false);
    for (size_t i = 0; i < r.Rows.size(); ++i) {
        const TDiffRow& row = r.Rows[i];
        if (row.A != nullptr && row.B != nullptr && (IsIndex(*row.A) || IsIndex(*row.B)))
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
