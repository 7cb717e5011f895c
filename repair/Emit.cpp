#include "repair/Emit.h"

#include "model/RecordFields.h"
#include "platform/FourCC.h"
#include "repair/Bytes.h"
#include "repair/Indexes.h"
#include "repair/Mends.h"

#include <algorithm>
#include <map>

namespace repair {

size_t TOutput::Put(std::string bytes) {
    FSize += static_cast<int64_t>(bytes.size());
    Pieces.push_back({-1, static_cast<int64_t>(bytes.size()), std::move(bytes)});
    return Pieces.size() - 1;
}

void TOutput::Copy(int64_t source, int64_t length) {
    if (length <= 0) return;
    FSize += length;
    if (!Pieces.empty() && Pieces.back().Source >= 0 && Pieces.back().Source + Pieces.back().Length == source) {
        Pieces.back().Length += length;
        return;
    }
    Pieces.push_back({source, length, {}});
}

TKnownBytes KnownBytesOf(const TOutput& out) {
    TKnownBytes known;
    size_t made = 0;
    for (const TPiece& p : out.Pieces) made += p.Bytes.size();
    known.Reserve(out.Pieces.size() + out.CopiedHeads.size(), made + 8 * out.CopiedHeads.size());
    int64_t at = 0;
    auto head = out.CopiedHeads.begin();
    std::string bytes(8, '\0');
    for (const TPiece& p : out.Pieces) {
        if (p.Source < 0) {
            known.Add(at, p.Bytes.data(), p.Bytes.size());
        } else {
            for (; head != out.CopiedHeads.end() && head->At < at + p.Length; ++head) {
                if (head->At < at) continue;
                SetU32(bytes, 0, head->Id);
                SetU32(bytes, 4, head->Size);
                known.Add(head->At, bytes.data(), bytes.size());
            }
        }
        at += p.Length;
    }
    return known;
}

namespace {
// Room in a super index made here: as many parts as common writers reserve for.
constexpr int64_t SuperIndexRoom = 256;

// The head of a list: id, a size filled in once its children are laid out, and its type.
std::string ListHead(uint32_t id, uint32_t listType) {
    std::string head;
    PutU32(head, id);
    PutU32(head, 0);
    PutU32(head, listType);
    return head;
}

class TLayout {
public:
    TLayout(TSource& source, TPlan& plan) : FSource(source), FPlan(plan), FOdml(plan.OpenDml) {}

    void Run() {
        for (size_t s = 0; s < FPlan.Streams.size(); ++s)
            FGrouped.push_back(FOdml && KeepsOldGrouping(FPlan, static_cast<int>(s)));
        for (size_t i = 0; i < FPlan.Parts.size(); ++i) EmitPart(FPlan.Parts[i], static_cast<int>(i));
        if (FOdml) FillIndexes();
    }
    TOutput Out;

private:
    struct TStdIndexOut {
        int64_t Offset = 0, Size = 0, OldOffset = -1, Key = 0, Base = 0, Duration = 0;
        size_t Piece = 0;
        int Part = 0, Stream = 0;
        TIndexedChunks Chunks;
        int64_t OldBase = -1; // of an index kept in its writer's grouping
    };
    struct TSuperIndexOut {
        size_t Piece = 0;
        int64_t OldOffset = -1, Key = 0;
    };

    void Change(int64_t key, TRepairChange change) { FPlan.Changes.Add(key, std::move(change)); }
    // A list's size once its children are laid out, and the change when it differs.
    void CloseList(size_t piece, int64_t start, const TNode& node, const std::string& name);

    void EmitNode(const TNode& node);
    void EmitList(const TNode& node);
    void EmitStrlChildren(const TNode& strl, int stream);
    void EmitLeaf(const TNode& node);
    bool PutEdited(const TNode& node, const TChunkEdit& edit);
    [[nodiscard]] bool IsOdmlRoom(const TNode& c) const;
    void PutOdmlInRoom(const TNode& junk);
    [[nodiscard]] std::string OdmlList() const;
    void PutSuperIndex(int stream, int64_t payload, int64_t oldOffset, int64_t key);
    void PutStdIndex(int part, int stream, int64_t oldOffset, int64_t key);

    void EmitPart(const TPart& part, int index);
    void EmitEmptyFirstMovi(const TPart& part, int index);
    void EmitMovi(const TTopItem& item, int part);
    void PutOldStdIndex(const TTopItem& item, const TMoviItem& m, int part, std::vector<bool>& indexed);
    void PutGroupedStdIndex(const TMoviItem& m);
    [[nodiscard]] int64_t GroupedBase(const TStdIndexOut& ix) const;
    void EmitIdx1(const TNode* old, int64_t key);
    void FillIndexes();

    TSource& FSource;
    TPlan& FPlan;
    const bool FOdml;
    int64_t FMoviFourCC = 0, FFirstMoviFourCC = 0;
    bool FOdmlDone = false;
    std::vector<TStdIndexOut> FStdIndexes;
    std::vector<bool> FGrouped; // by stream: its old indexes keep their writer's grouping
    std::map<int, TSuperIndexOut> FIndx;
};

void TLayout::CloseList(size_t piece, int64_t start, const TNode& node, const std::string& name) {
    const int64_t size = Out.Size() - start - 8;
    SetU32(Out.Pieces[piece].Bytes, 4, static_cast<uint32_t>(size));
    if (node.Offset >= 0 && size != node.Declared)
        Change(node.Offset, {name, node.Offset, "size", std::to_string(node.Declared), std::to_string(size)});
}

void TLayout::EmitNode(const TNode& node) {
    if (node.IsList())
        EmitList(node);
    else
        EmitLeaf(node);
}

void TLayout::EmitList(const TNode& node) {
    const size_t piece = Out.Put(ListHead(node.Id, node.ListType));
    const int64_t start = Out.Size() - 12;
    const bool hdrl = node.ListType == FOURCC_hdrl;
    const int stream = node.ListType == FOURCC_strl ? StreamOfStrl(FPlan, node.Offset) : -1;
    if (stream >= 0) {
        EmitStrlChildren(node, stream);
    } else {
        for (const TNode& c : node.Children) {
            if (hdrl && IsOdmlRoom(c))
                PutOdmlInRoom(c);
            else
                EmitNode(c);
        }
    }
    if (hdrl && FOdml && FPlan.DmlhOffset < 0 && !FOdmlDone) {
        Out.Put(OdmlList());
        FOdmlDone = true;
        Change(node.Offset + 8 + node.Payload,
               {"LIST odml", -1, "GrandFrames", "none", std::to_string(FPlan.GrandFrames)});
    }
    CloseList(piece, start, node, "LIST " + FourCCToStr(node.ListType));
}

// The super index goes where the strl has one, or room for one; else after strf.
void TLayout::EmitStrlChildren(const TNode& strl, int stream) {
    const TStreamInfo& s = FPlan.Streams[static_cast<size_t>(stream)];
    const int64_t indxAt = s.IndxOffset >= 0 ? s.IndxOffset : s.JunkOffset;
    const bool wantIndx = FOdml && indxAt < 0;
    bool indxDone = false;
    for (const TNode& c : strl.Children) {
        if (FOdml && c.Offset == indxAt && c.Payload >= 24) {
            PutSuperIndex(stream, c.Payload + (c.Payload % 2), c.Offset, c.Offset);
            continue;
        }
        EmitNode(c);
        if (wantIndx && !indxDone && c.Id == FOURCC_strf) {
            PutSuperIndex(stream, 0, -1, c.Offset);
            indxDone = true;
        }
    }
    if (wantIndx && !indxDone) PutSuperIndex(stream, 0, -1, strl.Offset);
}

void TLayout::EmitLeaf(const TNode& node) {
    if (const auto edit = FPlan.Edits.find(node.Offset); edit != FPlan.Edits.end() && PutEdited(node, edit->second))
        return;
    const bool odd = node.Payload % 2 != 0;
    Out.Copy(node.Offset, 8 + node.Payload + (odd && node.PadPresent ? 1 : 0));
    if (odd && !node.PadPresent) Out.Put(std::string(1, '\0'));
}

// The chunk's bytes with the edit applied: its values written, its length made up with zeros, an
// odd payload's pad byte a zero.
bool TLayout::PutEdited(const TNode& node, const TChunkEdit& edit) {
    std::string bytes(static_cast<size_t>(8 + node.Payload), '\0');
    if (!FSource.Read(node.Offset, bytes.data(), bytes.size())) return false;
    if (edit.Length >= 0) bytes.resize(static_cast<size_t>(8 + edit.Length), '\0');
    for (const TFieldWrite& w : edit.Writes)
        WriteField(reinterpret_cast<uint8_t*>(bytes.data()) + w.At, *w.Field, w.Value);
    if (edit.Length >= 0)
        SetU32(bytes, 4, static_cast<uint32_t>(edit.Length));
    else if (node.Payload % 2 != 0)
        bytes += '\0';
    for (const TRepairChange& c : edit.Changes) Change(node.Offset, c);
    Out.Put(std::move(bytes));
    return true;
}

// The room a writer reserved in the header list for the OpenDML header.
bool TLayout::IsOdmlRoom(const TNode& c) const {
    return FOdml && FPlan.DmlhOffset < 0 && !FOdmlDone && c.Id == FOURCC_JUNK &&
           (c.Payload == 4 + 8 + DmlhPayload || c.Payload >= 4 + 16 + DmlhPayload);
}

void TLayout::PutOdmlInRoom(const TNode& junk) {
    Out.Put(OdmlList());
    if (junk.Payload > 4 + 8 + DmlhPayload) {
        std::string rest = "JUNK";
        const int64_t left = junk.Payload - (4 + 8 + DmlhPayload) - 8;
        PutU32(rest, static_cast<uint32_t>(left));
        rest.append(static_cast<size_t>(left + left % 2), '\0');
        Out.Put(std::move(rest));
    }
    FOdmlDone = true;
    Change(junk.Offset, {"JUNK", junk.Offset, "OpenDML header", "room",
                         "'LIST odml', GrandFrames " + std::to_string(FPlan.GrandFrames)});
}

// The OpenDML header: GrandFrames and room as common writers leave it.
std::string TLayout::OdmlList() const {
    std::string bytes = ListHead(FOURCC_LIST, MakeFourCC("odml"));
    SetU32(bytes, 4, static_cast<uint32_t>(4 + 8 + DmlhPayload));
    bytes += "dmlh";
    PutU32(bytes, static_cast<uint32_t>(DmlhPayload));
    PutU32(bytes, Clamp(FPlan.GrandFrames));
    bytes.append(static_cast<size_t>(DmlhPayload - 4), '\0');
    return bytes;
}

// A super index of a stream, filled in once the standard indexes have their places.
void TLayout::PutSuperIndex(int stream, int64_t payload, int64_t oldOffset, int64_t key) {
    const int64_t need = 24 + 16 * static_cast<int64_t>(FPlan.Parts.size());
    if (payload < need) payload = 24 + 16 * std::max<int64_t>(SuperIndexRoom, FPlan.Parts.size());
    FIndx[stream] = {Out.Put(std::string(static_cast<size_t>(8 + payload), '\0')), oldOffset, key};
}

// A standard index of one stream in one part, filled in once every chunk has its place.
void TLayout::PutStdIndex(int part, int stream, int64_t oldOffset, int64_t key) {
    TStdIndexOut ix;
    ix.Offset = Out.Size();
    ix.Size = StdIndexSize(FPlan, part, stream);
    ix.Piece = Out.Put(std::string(static_cast<size_t>(ix.Size), '\0'));
    ix.OldOffset = oldOffset;
    ix.Key = key;
    ix.Base = FMoviFourCC;
    ix.Part = part;
    ix.Stream = stream;
    ix.Chunks.Part = part;
    FStdIndexes.push_back(ix);
}

void TLayout::EmitPart(const TPart& part, int index) {
    const size_t piece = Out.Put(ListHead(FOURCC_RIFF, part.Form));
    const int64_t start = Out.Size() - 12;
    // Only an idx1 after the movi takes the rebuilt index's place.
    const auto firstMovi = std::find_if(part.Items.begin(), part.Items.end(),
                                        [](const TTopItem& i) { return i.Kind == TTopItem::TKind::Movi; });
    const bool hasIdx1 =
        std::any_of(firstMovi, part.Items.end(), [](const TTopItem& i) { return i.Kind == TTopItem::TKind::Idx1; });
    bool idx1Done = false, moviDone = false;
    for (const TTopItem& item : part.Items) {
        switch (item.Kind) {
        case TTopItem::TKind::Hdrl:
        case TTopItem::TKind::Copy: EmitNode(item.Node); break;
        case TTopItem::TKind::Movi:
            if (moviDone) break; // dropped by DropSecondMovis
            EmitMovi(item, index);
            moviDone = true;
            if (index == 0 && !hasIdx1 && !idx1Done) {
                EmitIdx1(nullptr, item.MoviEnd);
                idx1Done = true;
            }
            break;
        case TTopItem::TKind::Idx1:
            if (index == 0 && !idx1Done && moviDone) {
                EmitIdx1(&item.Node, item.Node.Offset);
                idx1Done = true;
            } else {
                Change(item.Node.Offset, {"idx1", item.Node.Offset, "index out of place",
                                          std::to_string(item.Node.Payload / 16) + " entries", "dropped"});
            }
            break;
        }
    }
    if (index == 0 && !moviDone && FPlan.Parts.size() > 1) EmitEmptyFirstMovi(part, index);
    if (part.Offset < 0) {
        SetU32(Out.Pieces[piece].Bytes, 4, static_cast<uint32_t>(Out.Size() - start - 8));
        Change(part.Items.front().Movi.front().Offset,
               {"RIFF AVIX", -1, "OpenDML part", "none", std::to_string(part.Items.front().Movi.size()) + " chunks"});
        return;
    }
    TNode riff;
    riff.Offset = part.Offset;
    riff.Declared = part.Declared;
    CloseList(piece, start, riff, "RIFF");
}

// All data is in AVIX parts; the first RIFF still holds a movi and an idx1, empty, as readers look
// for them there.
void TLayout::EmitEmptyFirstMovi(const TPart& part, int index) {
    const TTopItem& last = part.Items.back();
    const int64_t key = last.Node.Offset + 8 + last.Node.Payload;
    TTopItem empty;
    empty.Kind = TTopItem::TKind::Movi;
    empty.Node.Offset = -1;
    Change(key, {"LIST movi", -1, "chunks", "none", "0"});
    EmitMovi(empty, index);
    EmitIdx1(nullptr, key);
}

void TLayout::EmitMovi(const TTopItem& item, int part) {
    const size_t piece = Out.Put(ListHead(FOURCC_LIST, FOURCC_movi));
    const int64_t start = Out.Size() - 12;
    FMoviFourCC = Out.Size() - 4;
    if (part == 0) FFirstMoviFourCC = FMoviFourCC;
    std::vector<bool> indexed(FPlan.Streams.size(), false);
    for (const TMoviItem& m : item.Movi) {
        if (m.Kind == TMoviItem::TKind::StdIndex) {
            if (FGrouped[static_cast<size_t>(m.Stream)])
                PutGroupedStdIndex(m);
            else
                PutOldStdIndex(item, m, part, indexed);
            continue;
        }
        const bool odd = m.Size % 2 != 0;
        if (m.Kind == TMoviItem::TKind::Data) FPlan.Data[m.Data].OutOffset = Out.Size();
        if (m.SizeMended) {
            std::string head;
            PutU32(head, m.Id);
            PutU32(head, m.Size);
            Out.Put(std::move(head));
            Out.Copy(m.Offset + 8, static_cast<int64_t>(m.Size) + (odd && m.PadPresent ? 1 : 0));
        } else {
            // Its size as declared, or the scan would have mended it.
            Out.CopiedHeads.push_back({Out.Size(), m.Id, m.Size});
            Out.Copy(m.Offset, 8 + static_cast<int64_t>(m.Size) + (odd && m.PadPresent ? 1 : 0));
        }
        if (odd && !m.PadPresent) Out.Put(std::string(1, '\0'));
    }
    if (FOdml) {
        // Where common writers put them: at the end of the part's movi, one per stream.
        for (size_t s = 0; s < FPlan.Streams.size(); ++s) {
            if (indexed[s] || FGrouped[s]) continue;
            const bool hasData = std::any_of(FPlan.Data.begin(), FPlan.Data.end(), [&](const TDataChunk& d) {
                return d.Part == part && d.Stream == static_cast<int>(s);
            });
            if (hasData || FPlan.Split) PutStdIndex(part, static_cast<int>(s), -1, item.MoviEnd);
        }
    }
    CloseList(piece, start, item.Node, "LIST movi");
}

// A standard index the movi had is rebuilt where it stood; a second one of its stream is dropped.
void TLayout::PutOldStdIndex(const TTopItem& item, const TMoviItem& m, int part, std::vector<bool>& indexed) {
    if (!FOdml || indexed[static_cast<size_t>(m.Stream)]) {
        Change(m.Offset, {FourCCToStr(m.Id), m.Offset, "a second standard index of its stream here",
                          std::to_string(m.Size) + " bytes", "dropped"});
        return;
    }
    indexed[static_cast<size_t>(m.Stream)] = true;
    PutStdIndex(part, m.Stream, m.Offset, m.Offset);
    // A writer's own base, kept where it is from the movi as before.
    if (m.OldBase >= 0 && item.Node.Offset >= 0) {
        // Compared before it is added: the old base may be anything up to 2^63.
        const int64_t shift = m.OldBase - (item.Node.Offset + 8);
        if (shift >= -FMoviFourCC && shift <= 12) FStdIndexes.back().Base = FMoviFourCC + shift;
    }
}

// An index of a stream whose writer grouped them its own way, rebuilt where it stood over the chunks
// it listed.
void TLayout::PutGroupedStdIndex(const TMoviItem& m) {
    TStdIndexOut ix;
    ix.Chunks.OldIndex = m.Offset;
    ix.Offset = Out.Size();
    ix.Size = StdIndexSize(FPlan, ix.Chunks, m.Stream);
    ix.Piece = Out.Put(std::string(static_cast<size_t>(ix.Size), '\0'));
    ix.OldOffset = ix.Key = m.Offset;
    ix.OldBase = m.OldBase;
    ix.Part = -1;
    ix.Stream = m.Stream;
    FStdIndexes.push_back(ix);
}

// The writer's base, moved as the index's first chunk moved, where its entries still reach every
// chunk; else the first chunk's head.
int64_t TLayout::GroupedBase(const TStdIndexOut& ix) const {
    const TDataChunk *first = nullptr, *last = nullptr;
    for (const TDataChunk& d : FPlan.Data) {
        if (d.Stream != ix.Stream || !ix.Chunks.Lists(d)) continue;
        if (first == nullptr) first = &d;
        last = &d;
    }
    if (first == nullptr) return 0;
    if (ix.OldBase < 0 || ix.OldBase > first->Offset + 8) return first->OutOffset;
    const int64_t base = first->OutOffset - (first->Offset - ix.OldBase);
    return base >= 0 && last->OutOffset + 8 - base <= int64_t{UINT32_MAX} ? base : first->OutOffset;
}

// idx1 of the first part, rebuilt from its data chunks; old: the idx1 it replaces, or null.
void TLayout::EmitIdx1(const TNode* old, int64_t key) {
    std::string bytes = BuildIdx1(FPlan, FPlan.Idx1Absolute ? 0 : FFirstMoviFourCC);
    if (auto change = CompareIdx1(FSource, old, bytes)) Change(key, std::move(*change));
    Out.Put(std::move(bytes));
}

// The OpenDML indexes, now that every chunk and every standard index has its place.
void TLayout::FillIndexes() {
    for (TStdIndexOut& ix : FStdIndexes) {
        if (ix.Chunks.OldIndex >= 0) ix.Base = GroupedBase(ix);
        std::string bytes = BuildStdIndex(FPlan, ix.Chunks, ix.Stream, ix.Base, ix.Duration);
        const int64_t entries = (ix.Size - 32) / TAVIStdIndexEntry::ByteSize;
        if (auto change = CompareIndex(FSource, bytes.substr(0, 4), ix.OldOffset, bytes, 8, 32, entries))
            Change(ix.Key, std::move(*change));
        Out.Pieces[ix.Piece].Bytes = std::move(bytes);
    }
    for (auto& [stream, indx] : FIndx) {
        std::vector<TSuperIndexEntryOut> entries;
        for (const TStdIndexOut& ix : FStdIndexes)
            if (ix.Stream == stream) entries.push_back({ix.Offset, ix.Size, ix.Duration});
        std::string& bytes = Out.Pieces[indx.Piece].Bytes;
        bytes = BuildSuperIndex(ChunkIdOf(FPlan, stream), entries, bytes.size());
        if (auto change =
                CompareIndex(FSource, "indx", indx.OldOffset, bytes, 16, 32, static_cast<int64_t>(entries.size())))
            Change(indx.Key, std::move(*change));
    }
}
} // namespace

TOutput LayOut(TSource& source, TPlan& plan) {
    TLayout layout(source, plan);
    layout.Run();
    return std::move(layout.Out);
}

} // namespace repair
