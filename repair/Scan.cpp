#include "repair/Scan.h"

#include "model/ChunkKinds.h"
#include "platform/FourCC.h"
#include "platform/LittleEndian.h"
#include "repair/HeadSearch.h"
#include "repair/OldSizes.h"
#include "repair/ScanRecords.h"

#include <algorithm>
#include <optional>

namespace repair {

namespace {
constexpr int64_t ProgressStep = int64_t{16} << 20;

// Where the scan of one list is and what may follow.
enum class TLevel { Riff, Hdrl, Strl, Odml, OtherList, Movi };

TLevel LevelOf(uint32_t listType) {
    switch (ListKindOf(listType)) {
    case TListKind::Stream: return TLevel::Strl;
    case TListKind::OpenDml: return TLevel::Odml;
    case TListKind::Header: return TLevel::Hdrl;
    default: return TLevel::OtherList;
    }
}

// What the chunk at an offset is, when it looks like a chunk.
struct THead {
    uint32_t Id = 0, Size = 0, ListType = 0;
    bool Valid = false; // readable, printable id, and for a list its type readable
    bool Read = false;  // the eight bytes of the head are in the file
};

// A chunk this level owns for certain, so that a declared end just before it is wrong.
bool Owns(TLevel level, const THead& h) {
    const bool list = h.Id == FOURCC_LIST;
    switch (level) {
    case TLevel::Riff: return h.Id == FOURCC_idx1 || (list && h.ListType != FOURCC_rec && h.ListType != FOURCC_strl);
    case TLevel::Hdrl: return h.Id == FOURCC_avih || (list && (h.ListType == FOURCC_strl || h.ListType == FOURCC_odml));
    case TLevel::Strl:
        return h.Id == FOURCC_strh || h.Id == FOURCC_strf || h.Id == MakeFourCC("strd") || h.Id == MakeFourCC("strn") ||
               h.Id == FOURCC_indx || h.Id == MakeFourCC("vprp");
    case TLevel::Odml: return h.Id == FOURCC_dmlh;
    case TLevel::OtherList: return false;
    case TLevel::Movi:
        return IsFrameOrSampleId(h.Id) || IsPaletteOrTextId(h.Id) || IsStdIndexId(h.Id) ||
               (list && h.ListType == FOURCC_rec);
    }
    return false;
}

// A chunk that may stand at this level.
bool Admits(TLevel level, const THead& h) {
    if (!h.Valid || h.Id == FOURCC_RIFF) return false;
    const bool list = h.Id == FOURCC_LIST;
    const bool data = IsFrameOrSampleId(h.Id);
    switch (level) {
    case TLevel::Riff: return !data && !IsStdIndexId(h.Id) && !(list && h.ListType == FOURCC_strl);
    case TLevel::Hdrl:
        return !data && h.Id != FOURCC_idx1 && (!list || h.ListType == FOURCC_strl || h.ListType == FOURCC_odml);
    case TLevel::Strl:
    case TLevel::Odml: return !list && !data && h.Id != FOURCC_idx1 && h.Id != FOURCC_avih;
    case TLevel::OtherList: return !list && !data && h.Id != FOURCC_idx1 && h.Id != FOURCC_JUNK;
    case TLevel::Movi: return Owns(TLevel::Movi, h) || h.Id == FOURCC_JUNK;
    }
    return false;
}

// The state of the scan of one movi.
struct TMoviScan {
    TTopItem& Item;
    int Part;
    int64_t DeclaredEnd;
    int64_t StrayStart = -1; // where the run of stray bytes being passed over began
    // What follows the declared end is what follows a movi (or the file ends there): no chunk of
    // the movi runs past it.
    bool EndKnown = false;
};

class TScanner {
public:
    TScanner(TSource& source, const TControl& control, TPlan& plan)
        : FSource(source), FControl(control), FPlan(plan), FEnd(source.Size()) {}

    bool Run(int64_t start);

private:
    // The head at offset; the last one read is kept, as the scan of movi reads each head twice: as
    // the end of the chunk before it, and as the next chunk.
    THead HeadAt(int64_t offset);
    THead ReadHeadAt(int64_t offset);
    // Whether a chunk of this size at offset ends inside the file (offset no further than FEnd - 8).
    [[nodiscard]] bool Whole(int64_t offset, uint32_t size) const {
        return static_cast<int64_t>(size) <= FEnd - offset - 8;
    }
    // Pad handling after a payload that ends at offset: whether a pad byte is there.
    bool PadAt(TLevel level, int64_t offset, int64_t listEnd);
    // A whole chunk that may stand at this level, or one that ends the list.
    bool FitsAt(TLevel level, int64_t offset);
    // A leaf chunk whose id is no text (00 00 00 00, control bytes) that lies inside its list as the
    // list declares it and is followed by a chunk or the list's end: the model reads it as a chunk,
    // and so it is kept as one rather than taken for the end of the list.
    bool KeptAsDeclared(TLevel level, const THead& h, int64_t offset, int64_t declaredEnd);

    void Change(const std::string& chunk, int64_t offset, const std::string& what, const std::string& from,
                const std::string& to) {
        FPlan.Changes.Add({chunk, offset, what, from, to});
    }
    void CutOff(const THead& h, int64_t offset) {
        Change(FourCCToStr(h.Id), offset, "cut off by the end of the file",
               std::to_string(FEnd - offset - 8) + " of " + std::to_string(h.Size) + " bytes", "dropped");
    }
    // Reads the children of a list from start on; returns where the list really ends.
    int64_t ParseChildren(TNode& list, TLevel level, int64_t start, int64_t declaredEnd);
    // A chunk of the list at pos, which it leaves after the chunk (and its pad byte).
    TNode ParseChild(const THead& h, TLevel level, int64_t& pos, int64_t declaredEnd);

    void ParseMovi(TTopItem& item, int part);
    bool MoviStep(TMoviScan& scan, int64_t& pos);
    [[nodiscard]] bool OfExistingStream(const THead& h) const;
    bool PlausibleAfter(const TMoviScan& scan, int64_t at);
    bool EndsAtHead(const TMoviScan& scan, int64_t pos, int64_t size);
    bool ResyncAt(const TMoviScan& scan, int64_t at);
    int64_t NextResync(const TMoviScan& scan, int64_t from, int64_t to);
    bool EndsStray(const TMoviScan& scan, int64_t at);
    int64_t StrayEnd(const TMoviScan& scan, int64_t from);
    int64_t MoviChunkSize(const TMoviScan& scan, const THead& h, int64_t pos);
    bool KeepWholeSamples(TMoviScan& scan, const THead& h, int64_t pos);
    void TakeMoviChunk(TMoviScan& scan, const THead& h, uint32_t size, int64_t& pos);
    bool ClassifyMoviChunk(int part, TMoviItem& m);
    void EndStray(TMoviScan& scan, int64_t at);

    // An index cut off by the end of the file is dropped, but the entries that survive still tell
    // which of their chunks are key frames.
    void KeepCutIdx1(int64_t pos);
    void KeepCutStdIndex(const THead& h, int64_t pos);

    void ScanPart(int64_t& pos);
    void DropEmptyMoviBefore(TPart& part);
    TTopItem TopItem(TNode node, const TPart& part, int partIndex);
    bool NextPart(int64_t& pos);

    TSource& FSource;
    const TControl& FControl;
    TPlan& FPlan;
    int64_t FEnd;
    std::vector<std::pair<TNode, int64_t>> FOldIdx1; // with the movi fourcc offset before it
    std::vector<TMoviItem> FOldStdIndexes;
    std::optional<TNode> FCutIdx1; // a cut idx1 of the part being scanned, its whole entries
    TOldSizes FOldSizes{FSource, FPlan};
    int64_t FLastHeadAt = -1;
    THead FLastHead;
};

THead TScanner::HeadAt(int64_t offset) {
    if (offset != FLastHeadAt) {
        FLastHead = ReadHeadAt(offset);
        FLastHeadAt = offset;
    }
    return FLastHead;
}

THead TScanner::ReadHeadAt(int64_t offset) {
    THead h;
    if (offset < 0 || offset > FEnd - 8 || !FSource.Head(offset, h.Id, h.Size)) return h;
    h.Read = true;
    if (!IsPrintableId(h.Id)) return h;
    if (h.Id == FOURCC_LIST || h.Id == FOURCC_RIFF) {
        uint8_t type[4];
        if (h.Size < 4 || !FSource.Read(offset + 8, type, 4)) return h;
        h.ListType = GetU32LE(type);
        if (!IsPrintableId(h.ListType)) return h;
    }
    h.Valid = true;
    return h;
}

bool TScanner::FitsAt(TLevel level, int64_t offset) {
    const THead h = HeadAt(offset);
    if (!h.Valid || !Whole(offset, h.Size)) return false;
    return Admits(level, h) || h.Id == FOURCC_idx1 || h.Id == FOURCC_LIST || h.Id == FOURCC_RIFF;
}

bool TScanner::KeptAsDeclared(TLevel level, const THead& h, int64_t offset, int64_t declaredEnd) {
    if (h.Valid || !h.Read || level == TLevel::Movi || h.Id == FOURCC_LIST || h.Id == FOURCC_RIFF) return false;
    if (declaredEnd > FEnd || offset >= declaredEnd || static_cast<int64_t>(h.Size) > declaredEnd - offset - 8)
        return false;
    const int64_t end = offset + 8 + static_cast<int64_t>(h.Size) + (h.Size % 2);
    if (end >= declaredEnd) return end - declaredEnd <= 1;
    const THead next = HeadAt(end);
    return next.Valid && Whole(end, next.Size) && next.Size <= declaredEnd - end - 8;
}

bool TScanner::PadAt(TLevel level, int64_t offset, int64_t listEnd) {
    if (offset >= FEnd) return false;
    if (offset == FEnd - 1 || offset == listEnd - 1 || FitsAt(level, offset + 1)) return true;
    return !FitsAt(level, offset);
}

int64_t TScanner::ParseChildren(TNode& list, TLevel level, int64_t start, int64_t declaredEnd) {
    int64_t pos = start;
    while (pos < FEnd) {
        THead h = HeadAt(pos);
        if (KeptAsDeclared(level, h, pos, declaredEnd)) h.Valid = true;
        if (pos == declaredEnd && !(h.Valid && Owns(level, h))) break;
        if (!Admits(level, h)) break;
        if (!Whole(pos, h.Size) && !(h.Id == FOURCC_LIST && h.ListType == FOURCC_movi)) {
            if (level == TLevel::Riff && h.Id == FOURCC_idx1) KeepCutIdx1(pos);
            CutOff(h, pos);
            pos = FEnd;
            break;
        }
        if (ReadAsStdIndex(h.Id)) {
            // A standard index belongs in a movi, where the repair writes new ones; elsewhere it is a
            // stale copy that readers would still take for an index.
            Change(FourCCToStr(h.Id), pos, "index out of place", std::to_string(h.Size) + " bytes", "dropped");
            pos += 8 + static_cast<int64_t>(h.Size);
            if (h.Size % 2 != 0 && PadAt(level, pos, declaredEnd)) ++pos;
            continue;
        }
        list.Children.push_back(ParseChild(h, level, pos, declaredEnd));
        if (list.Children.back().ListType == FOURCC_movi) return pos; // the caller reads movi itself
    }
    return pos;
}

TNode TScanner::ParseChild(const THead& h, TLevel level, int64_t& pos, int64_t declaredEnd) {
    TNode node;
    node.Offset = pos;
    node.Id = h.Id;
    node.Declared = h.Size;
    node.Payload = static_cast<int64_t>(h.Size);
    if (h.Id == FOURCC_LIST) {
        node.ListType = h.ListType;
        if (h.ListType == FOURCC_movi) {
            node.Payload = 4;
            return node;
        }
        const int64_t end = ParseChildren(node, LevelOf(h.ListType), pos + 12, pos + 8 + node.Payload);
        node.Payload = end - pos - 8;
    }
    pos += 8 + node.Payload;
    if (node.Payload % 2 != 0) {
        node.PadPresent = PadAt(level, pos, declaredEnd);
        if (node.PadPresent)
            ++pos;
        else
            Change(FourCCToStr(node.Id), node.Offset, "pad byte", "missing", "added");
    }
    return node;
}

void TScanner::EndStray(TMoviScan& scan, int64_t at) {
    if (scan.StrayStart < 0) return;
    Change("stray bytes", scan.StrayStart, "in movi", std::to_string(at - scan.StrayStart) + " bytes", "dropped");
    scan.StrayStart = -1;
}

void TScanner::ParseMovi(TTopItem& item, int part) {
    TMoviScan scan{item, part, item.Node.Offset + 8 + static_cast<int64_t>(item.Node.Declared)};
    // The old idx1 after the movi tells how many chunks to expect, which spares growing the lists
    // entry by entry in a file of many chunks; no more than the movi can hold, though, however long
    // the index claims to be.
    const THead after = HeadAt(scan.DeclaredEnd);
    scan.EndKnown =
        scan.DeclaredEnd == FEnd || (after.Valid && Whole(scan.DeclaredEnd, after.Size) &&
                                     (after.Id == FOURCC_idx1 || after.Id == FOURCC_JUNK || after.Id == FOURCC_RIFF ||
                                      (after.Id == FOURCC_LIST && after.ListType != FOURCC_rec)));
    if (const THead& idx1 = after; idx1.Valid && idx1.Id == FOURCC_idx1) {
        FOldSizes.NoteIdx1(scan.DeclaredEnd, idx1.Size, item.Node.Offset + 8);
        const int64_t moviRoom = std::max<int64_t>(0, std::min(scan.DeclaredEnd, FEnd) - (item.Node.Offset + 12)) / 8;
        const size_t expected =
            static_cast<size_t>(std::min<int64_t>({idx1.Size / TAVIidx1Entry::ByteSize, FEnd / 16, moviRoom}));
        FPlan.Data.reserve(FPlan.Data.size() + expected);
        item.Movi.reserve(expected);
    }
    int64_t pos = item.Node.Offset + 12;
    int64_t lastProgress = 0;
    while (pos < FEnd) {
        if (pos - lastProgress >= ProgressStep) {
            FControl.Check(pos, FEnd);
            lastProgress = pos;
        }
        if (!MoviStep(scan, pos)) break;
    }
    EndStray(scan, pos);
    item.MoviEnd = pos;
}

// One step of the movi scan from pos: a chunk taken, a rec list passed or a stray byte passed over;
// false at the end of the movi.
bool TScanner::MoviStep(TMoviScan& scan, int64_t& pos) {
    const THead h = HeadAt(pos);
    if (scan.StrayStart < 0 && pos > FEnd - 8) {
        Change("chunk head", pos, "cut off by the end of the file", std::to_string(FEnd - pos) + " bytes", "dropped");
        pos = FEnd;
        return false;
    }
    if (scan.StrayStart < 0 && pos == scan.DeclaredEnd && !(h.Valid && Owns(TLevel::Movi, h))) return false;
    const bool whole = h.Valid && Whole(pos, h.Size);
    if (Admits(TLevel::Movi, h) && h.Id != FOURCC_LIST) {
        // Only a chunk head that fits counts as the end of a stray run.
        if (scan.StrayStart >= 0 && !whole) {
            pos = StrayEnd(scan, pos + 1);
            return true;
        }
        if (const int64_t size = MoviChunkSize(scan, h, pos); size >= 0) {
            EndStray(scan, pos);
            TakeMoviChunk(scan, h, static_cast<uint32_t>(size), pos);
            return true;
        }
        if (h.Valid && IsStdIndexId(h.Id)) KeepCutStdIndex(h, pos);
        if (!KeepWholeSamples(scan, h, pos)) CutOff(h, pos);
        pos = FEnd;
        return false;
    }
    if (whole && h.Id == FOURCC_LIST && h.ListType == FOURCC_rec) {
        // The grouping adds nothing a player needs; its chunks are kept, one after another.
        EndStray(scan, pos);
        Change("LIST rec ", pos, "grouping", "list", "dropped (its chunks kept)");
        pos += 12;
        return true;
    }
    // The end of movi: the chunks that follow it in a RIFF, or the next RIFF.
    if (whole && (h.Id == FOURCC_idx1 || h.Id == FOURCC_LIST || h.Id == FOURCC_JUNK)) return false;
    if (h.Valid && h.Id == FOURCC_RIFF && h.ListType == FOURCC_AVIX) return false;
    if (scan.StrayStart < 0) scan.StrayStart = pos;
    pos = StrayEnd(scan, pos + 1);
    return true;
}

// Whether a run of stray bytes ends at a head: one the scan may go on from (it ends where a
// plausible head follows), a data chunk whose size an old index gives, or the next RIFF part.
// Runs of garbage hold ids with sizes that fit by chance; their neighbours tell them apart.
bool TScanner::EndsStray(const TMoviScan& scan, int64_t at) {
    const THead h = HeadAt(at);
    if (!h.Valid) return false;
    if (h.Id == FOURCC_RIFF) return h.ListType == FOURCC_AVIX;
    if (ResyncAt(scan, at)) return true;
    return IsFrameOrSampleId(h.Id) && OfExistingStream(h) && Whole(at, h.Size) && FOldSizes.SizeOf(at, h.Id) >= 0;
}

// Where the run of stray bytes going on at `from` ends: the first head that ends it, else the known
// end of the movi, else the end of the file.
int64_t TScanner::StrayEnd(const TMoviScan& scan, int64_t from) {
    const bool toDeclared = scan.EndKnown && scan.DeclaredEnd >= from;
    const int64_t end = toDeclared ? scan.DeclaredEnd : FEnd;
    const int64_t at =
        FindHead(FSource, FControl, from, std::min(end, FEnd - 7), [&](int64_t a) { return EndsStray(scan, a); });
    return at >= 0 ? at : end;
}

// Chunks of streams, indexes and JUNK: what a movi holds.
bool TScanner::OfExistingStream(const THead& h) const {
    const int streams = static_cast<int>(FPlan.Streams.size());
    if (IsFrameOrSampleId(h.Id) || IsPaletteOrTextId(h.Id)) return DataStreamNumber(h.Id) < streams;
    if (IsStdIndexId(h.Id)) return IndexStreamNumber(h.Id) < streams;
    return IsStreamlessId(h.Id);
}

// What may follow a chunk of movi: the end of the movi or of the file, a chunk of movi, a rec group,
// or what follows a movi (idx1, a list, the next RIFF).
bool TScanner::PlausibleAfter(const TMoviScan& scan, int64_t at) {
    if (at == scan.DeclaredEnd) return true;
    if ((scan.EndKnown && at > scan.DeclaredEnd) || at > FEnd) return false;
    if (at == FEnd) return true;
    const THead h = HeadAt(at);
    return h.Valid && (OfExistingStream(h) || h.Id == FOURCC_idx1 || IsListId(h.Id));
}

// Whether a chunk of this size at pos lies in the file with a plausible head after it (after its pad
// byte, or without one).
bool TScanner::EndsAtHead(const TMoviScan& scan, int64_t pos, int64_t size) {
    if (size > FEnd - pos - 8) return false;
    const int64_t end = pos + 8 + size;
    return (size % 2 != 0 && PlausibleAfter(scan, end + 1)) || PlausibleAfter(scan, end);
}

// A head the scan may go on from after a damaged size: a chunk that itself ends at a plausible
// head, or a rec group whose first chunk is one.
bool TScanner::ResyncAt(const TMoviScan& scan, int64_t at) {
    const THead h = HeadAt(at);
    if (!h.Valid || !Whole(at, h.Size)) return false;
    if (h.Id == FOURCC_LIST && h.ListType == FOURCC_rec) return PlausibleAfter(scan, at + 12);
    return (OfExistingStream(h) || h.Id == FOURCC_idx1 || IsListId(h.Id)) && EndsAtHead(scan, at, h.Size);
}

// The first head from `from` on, before `to`, the scan may go on from, or a known end of the movi
// there; -1 when there is none. Only the offsets whose four bytes may begin a head are looked at
// closer.
int64_t TScanner::NextResync(const TMoviScan& scan, int64_t from, int64_t to) {
    // A chunk that runs past the end of the file where the movi ends too was cut off, not damaged.
    const bool toEnd = scan.EndKnown && scan.DeclaredEnd < FEnd && scan.DeclaredEnd >= from && scan.DeclaredEnd < to;
    to = std::min({to, FEnd - 7, scan.EndKnown ? scan.DeclaredEnd : FEnd});
    const int64_t at = FindHead(FSource, FControl, from, to, [&](int64_t a) {
        const uint32_t id = HeadAt(a).Id;
        return (IsMoviSyncId(id) || IsListId(id) || id == FOURCC_idx1) && ResyncAt(scan, a);
    });
    if (at >= 0) return at;
    return toEnd ? scan.DeclaredEnd : -1;
}

// The size of the chunk of movi at pos: the declared one where a plausible head follows it; else
// the one an old index gives, where one follows that; else up to the first plausible head inside
// the range the declared size claims; else the declared one. -1: the chunk runs past the end of the
// file. Each size other than the declared one is a change.
int64_t TScanner::MoviChunkSize(const TMoviScan& scan, const THead& h, int64_t pos) {
    if (EndsAtHead(scan, pos, h.Size)) return h.Size;
    const bool whole = Whole(pos, h.Size);
    if (IsFrameOrSampleId(h.Id)) {
        const int64_t old = FOldSizes.SizeOf(pos, h.Id);
        if (old == h.Size) return whole ? old : -1;
        if (old >= 0 && EndsAtHead(scan, pos, old)) {
            Change(FourCCToStr(h.Id), pos, "size", std::to_string(h.Size), std::to_string(old) + " (from the index)");
            return old;
        }
    }
    if (const int64_t next = NextResync(scan, pos + 8, pos + 8 + static_cast<int64_t>(h.Size)); next >= 0) {
        const int64_t size = next - pos - 8;
        Change(FourCCToStr(h.Id), pos, "size", std::to_string(h.Size),
               std::to_string(size) +
                   (next == scan.DeclaredEnd ? " (up to the end of movi)" : " (up to the next chunk head)"));
        return size;
    }
    return whole ? static_cast<int64_t>(h.Size) : -1;
}

// A chunk of audio of fixed-size samples cut off by the end of the file keeps its whole sample
// blocks, as a shorter chunk.
bool TScanner::KeepWholeSamples(TMoviScan& scan, const THead& h, int64_t pos) {
    const int stream = DataStreamNumber(h.Id);
    if (DataKindOf(h.Id) != TDataKind::Audio || stream >= static_cast<int>(FPlan.Streams.size())) return false;
    const TStreamInfo& s = FPlan.Streams[static_cast<size_t>(stream)];
    if (!s.HasStrh || s.Strh.Type != FOURCC_auds || s.Strh.SampleSize == 0 || s.BlockAlign == 0) return false;
    const int64_t present = FEnd - pos - 8;
    const int64_t kept = present / s.BlockAlign * s.BlockAlign;
    if (kept <= 0) return false;
    Change(FourCCToStr(h.Id), pos, "cut off by the end of the file",
           std::to_string(present) + " of " + std::to_string(h.Size) + " bytes",
           std::to_string(kept) + " bytes kept (whole samples)");
    TMoviItem m;
    m.Offset = pos;
    m.Id = h.Id;
    m.Size = static_cast<uint32_t>(kept);
    m.SizeMended = true;
    m.PadPresent = kept % 2 == 0;
    if (ClassifyMoviChunk(scan.Part, m)) scan.Item.Movi.push_back(m);
    return true;
}

void TScanner::TakeMoviChunk(TMoviScan& scan, const THead& h, uint32_t size, int64_t& pos) {
    TMoviItem m;
    m.Offset = pos;
    m.Id = h.Id;
    m.Size = size;
    m.SizeMended = size != h.Size;
    pos += 8 + static_cast<int64_t>(size);
    if (size % 2 != 0) {
        m.PadPresent = PadAt(TLevel::Movi, pos, scan.DeclaredEnd);
        if (m.PadPresent)
            ++pos;
        else
            Change(FourCCToStr(h.Id), m.Offset, "pad byte", "missing", "added");
    }
    if (ClassifyMoviChunk(scan.Part, m)) scan.Item.Movi.push_back(m);
}

// Gives a chunk of a movi its kind and its stream; false when the stream does not exist and the
// chunk is dropped. Palette changes and text are kept where they are but neither counted nor
// indexed, as the file model does not take them for chunks of a movi.
bool TScanner::ClassifyMoviChunk(int part, TMoviItem& m) {
    int stream = -1;
    if (IsFrameOrSampleId(m.Id) || IsPaletteOrTextId(m.Id)) {
        stream = DataStreamNumber(m.Id);
    } else if (IsStdIndexId(m.Id)) {
        m.Kind = TMoviItem::TKind::StdIndex;
        m.Stream = stream = IndexStreamNumber(m.Id);
        FPlan.OpenDml = true;
        FOldStdIndexes.push_back(m);
    }
    if (stream >= static_cast<int>(FPlan.Streams.size())) {
        Change(FourCCToStr(m.Id), m.Offset, "stream " + std::to_string(stream) + " does not exist",
               std::to_string(m.Size) + " bytes", "dropped");
        return false;
    }
    if (IsFrameOrSampleId(m.Id)) {
        m.Kind = TMoviItem::TKind::Data;
        m.Data = FPlan.Data.size();
        TDataChunk d;
        d.Offset = m.Offset;
        d.Id = m.Id;
        d.Size = m.Size;
        d.Stream = stream;
        d.Part = part;
        d.PadPresent = m.PadPresent;
        FPlan.Data.push_back(d);
    }
    return true;
}

void TScanner::KeepCutIdx1(int64_t pos) {
    TNode node;
    node.Offset = pos;
    node.Id = FOURCC_idx1;
    node.Payload = (FEnd - pos - 8) / TAVIidx1Entry::ByteSize * TAVIidx1Entry::ByteSize;
    FCutIdx1 = node;
}

void TScanner::KeepCutStdIndex(const THead& h, int64_t pos) {
    TMoviItem m;
    m.Offset = pos;
    m.Id = h.Id;
    m.Size = static_cast<uint32_t>(FEnd - pos - 8);
    m.Stream = IndexStreamNumber(h.Id);
    FOldStdIndexes.push_back(m);
}

bool TScanner::NextPart(int64_t& pos) {
    // Past the end of a part: the next RIFF, with whatever lies before it dropped. A RIFF of form
    // AVI begins another recording, which the scan leaves to the caller.
    const int64_t from = pos;
    uint8_t b[12];
    bool recording = false;
    int64_t at = FindHead(FSource, FControl, from, FEnd - 11, [&](int64_t a) {
        if (!FSource.Read(a, b, 12) || GetU32LE(b) != FOURCC_RIFF) return false;
        recording = GetU32LE(b + 8) == FOURCC_AVI;
        return recording || GetU32LE(b + 8) == FOURCC_AVIX;
    });
    if (at < 0) at = FEnd;
    if (at > from)
        Change(at == FEnd ? "trailing bytes" : "stray bytes", from,
               at == FEnd ? "after the last RIFF" : "between RIFF parts", std::to_string(at - from) + " bytes",
               "dropped");
    pos = at;
    if (recording) {
        FPlan.NextRecording = at;
        return false;
    }
    return at < FEnd;
}

// The offset of the movi fourcc of the part's last movi so far (what idx1 offsets count from), or -1.
int64_t LastMoviFourCC(const TPart& part) {
    for (auto it = part.Items.rbegin(); it != part.Items.rend(); ++it)
        if (it->Kind == TTopItem::TKind::Movi) return it->Node.Offset + 8;
    return -1;
}

TTopItem TScanner::TopItem(TNode node, const TPart& part, int partIndex) {
    TTopItem item;
    const bool movi = node.IsList() && node.ListType == FOURCC_movi;
    const bool hdrl = node.IsList() && node.ListType == FOURCC_hdrl && !FPlan.HasHdrl && partIndex == 0;
    item.Kind = movi                     ? TTopItem::TKind::Movi
                : hdrl                   ? TTopItem::TKind::Hdrl
                : node.Id == FOURCC_idx1 ? TTopItem::TKind::Idx1
                                         : TTopItem::TKind::Copy;
    item.Node = std::move(node);
    if (hdrl) ReadHeaders(FSource, item.Node, FPlan);
    if (item.Kind == TTopItem::TKind::Idx1) FOldIdx1.emplace_back(item.Node, LastMoviFourCC(part));
    if (movi) {
        FPlan.HasMovi = true;
        ParseMovi(item, partIndex);
    }
    return item;
}

// An empty movi before the part's movi that holds the chunks would be taken for the movi, and the
// one with the chunks dropped as a second movi: the empty one goes.
void TScanner::DropEmptyMoviBefore(TPart& part) {
    const auto isMovi = [](const TTopItem& i) { return i.Kind == TTopItem::TKind::Movi; };
    const auto first = std::find_if(part.Items.begin(), part.Items.end(), isMovi);
    if (first == part.Items.end() - 1 || !first->Movi.empty() || part.Items.back().Movi.empty()) return;
    Change("LIST movi", first->Node.Offset, "an empty movi before the one with the chunks", "0 chunks", "dropped");
    part.Items.erase(first);
}

// One RIFF part from its head at pos; pos is left where the part's chunks end.
void TScanner::ScanPart(int64_t& pos) {
    uint8_t head[12];
    TPart part;
    part.Offset = pos;
    FSource.Read(pos, head, 12);
    part.Declared = GetU32LE(head + 4);
    part.Form = GetU32LE(head + 8);
    const int64_t declaredEnd = pos + 8 + static_cast<int64_t>(part.Declared);
    const int partIndex = static_cast<int>(FPlan.Parts.size());
    pos += 12;
    while (pos < FEnd) {
        TNode holder;
        const int64_t before = pos;
        pos = ParseChildren(holder, TLevel::Riff, pos, declaredEnd);
        for (TNode& n : holder.Children) {
            part.Items.push_back(TopItem(std::move(n), part, partIndex));
            if (part.Items.back().Kind == TTopItem::TKind::Movi) {
                pos = part.Items.back().MoviEnd;
                DropEmptyMoviBefore(part);
            }
        }
        // After a movi the part goes on with what follows it.
        const bool afterMovi =
            !part.Items.empty() && part.Items.back().Kind == TTopItem::TKind::Movi && part.Items.back().MoviEnd == pos;
        if (pos == before || !afterMovi) break;
    }
    if (FCutIdx1) {
        FOldIdx1.emplace_back(*FCutIdx1, LastMoviFourCC(part));
        FCutIdx1.reset();
    }
    FPlan.Parts.push_back(std::move(part));
}

bool TScanner::Run(int64_t start) {
    uint8_t head[12];
    if (!FSource.Read(start, head, 12) || GetU32LE(head) != FOURCC_RIFF || GetU32LE(head + 8) != FOURCC_AVI)
        return false;
    FPlan.Start = start;
    int64_t pos = start;
    do {
        ScanPart(pos);
        FControl.Check(pos, FEnd);
    } while (pos < FEnd && NextPart(pos));

    // An AVIX part makes a file OpenDML, whether or not its indexes survived.
    if (FPlan.Parts.size() > 1) FPlan.OpenDml = true;
    for (const auto& [node, moviFourCC] : FOldIdx1) ReadOldIdx1(FSource, node, moviFourCC, FPlan);
    for (const TMoviItem& ix : FOldStdIndexes) ReadOldStdIndex(FSource, ix, FPlan);
    return true;
}
} // namespace

bool ScanInput(TSource& source, const TControl& control, TPlan& plan, int64_t start) {
    TScanner scanner(source, control, plan);
    return scanner.Run(start);
}

} // namespace repair
