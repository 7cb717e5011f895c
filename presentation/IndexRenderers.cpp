#include "presentation/IndexRenderers.h"

#include "platform/ExceptionGuard.h"
#include "presentation/HeaderRenderers.h"
#include "presentation/LineText.h"
#include "presentation/TreeBuilder.h"

#include <algorithm>

using namespace linetext;

std::string IndexTypeToStr(uint8_t indexType) {
    switch (indexType) {
    case 0x00: return "INDEX_OF_INDEXES";
    case 0x01: return "INDEX_OF_CHUNKS";
    case 0x02: return "INDEX_OF_TIMED_CHUNKS";
    case 0x03: return "INDEX_OF_SUB_2FIELD";
    case 0x80: return "INDEX_IS_DATA";
    default: return "";
    }
}

namespace {
std::string& StartField(std::string& line, std::string_view label) {
    line.clear();
    AppendPadRight(line, label, FieldLabelWidth);
    return line;
}

// Lists the entries through format(line, entry); the tree gets at most MaxIndexEntryNodes of them
// and the two trailer lines when more exist, the line procedure alone gets them all.
template <typename TEntry, typename TFormat>
void EmitEntries(const TLineTarget& target, const std::vector<TEntry>& entries, TFormat format) {
    const size_t count = target.Nodes != nullptr ? std::min(entries.size(), MaxIndexEntryNodes) : entries.size();
    std::string line;
    for (size_t i = 0; i < count; ++i) {
        line.clear();
        format(line, entries[i]);
        target.Emit(line);
    }
    if (target.Nodes != nullptr && entries.size() > MaxIndexEntryNodes) {
        target.Nodes->AddChild(target.Parent, TrailerEllipsis, nullptr);
        target.Nodes->AddChild(target.Parent, TrailerUseExport, nullptr);
    }
}

// The header lines the super index and the standard index share, up to ChunkId.
void EmitIndexHeader(const TLineTarget& target, std::string& line, uint16_t longsPerEntry, uint8_t subType,
                     uint32_t entriesInUse, uint32_t chunkId, const std::string& indexTypeLine) {
    AppendDec(StartField(line, "LongsPerEntry").append(" = "), longsPerEntry);
    target.Emit(line);
    AppendDec(StartField(line, "IndexSubType").append(" = "), subType);
    target.Emit(line);
    target.Emit(indexTypeLine);
    AppendDec(StartField(line, "EntriesInUse").append(" = "), entriesInUse);
    target.Emit(line);
    AppendQuotedFourCC(StartField(line, "ChunkId").append(" = "), chunkId);
    target.Emit(line);
}
} // namespace

void UpdateTreeViewidx1(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk) {
    const TAVIidx1Chunk* idx1 = chunk.Idx1();
    if (idx1 == nullptr) {
        GuardFailed("UpdateTreeViewidx1");
        return;
    }
    const TLineTarget target{nodes, parent, depth, lineProc};
    EmitEntries(target, idx1->Entries, [](std::string& s, const TAVIidx1Entry& e) {
        // "ChunkID" with a capital D, unlike the OpenDML headers.
        s.append("ChunkID: '");
        AppendFourCC(s, e.ChunkId);
        AppendHex(s.append("', Flags: 0x"), e.Flags, 8);
        AppendHex(s.append(", Offset: 0x"), e.Offset, 16);
        AppendDecPadLeft(s.append(", Size: "), e.Size, EntryNumberWidth);
    });
}

void UpdateTreeViewindx(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk) {
    const TAVIindxChunk* indx = chunk.Indx();
    if (indx == nullptr) {
        GuardFailed("UpdateTreeViewindx");
        return;
    }
    const TLineTarget target{nodes, parent, depth, lineProc};
    std::string line;
    std::string typeLine;
    AppendHex(StartField(typeLine, "IndexType").append(" = 0x"), indx->IndexType, 2);
    typeLine.append(" ").append(IndexTypeToStr(indx->IndexType));
    EmitIndexHeader(target, line, indx->LongsPerEntry, indx->IndexSubType, indx->EntriesInUse, indx->ChunkId, typeLine);
    StartField(line, "Reserved").append(" = 0x");
    AppendHex(line, indx->Reserved[0], 8);
    AppendHex(line.append(", 0x"), indx->Reserved[1], 8);
    AppendHex(line.append(", 0x"), indx->Reserved[2], 8);
    target.Emit(line);
    EmitEntries(target, indx->Entries, [](std::string& s, const TAVISuperIndexEntry& e) {
        AppendHex(s.append("Offset: 0x"), e.Offset, 16);
        AppendDecPadLeft(s.append(", Size: "), e.Size, EntryNumberWidth);
        AppendDecPadLeft(s.append(", Duration: "), e.Duration, EntryNumberWidth);
    });
}

void UpdateTreeViewixXX(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk) {
    const TAVIStdIndexEx* ix = chunk.IxXX();
    if (ix == nullptr) {
        GuardFailed("UpdateTreeViewixXX");
        return;
    }
    const TLineTarget target{nodes, parent, depth, lineProc};
    std::string line;
    std::string typeLine;
    // A plain number here, where the super index names the type.
    AppendDec(StartField(typeLine, "IndexType").append(" = "), ix->IndexType);
    EmitIndexHeader(target, line, ix->LongsPerEntry, ix->IndexSubType, ix->EntriesInUse, ix->ChunkId, typeLine);
    AppendHex(StartField(line, "BaseOffset").append(" = 0x"), ix->BaseOffset, 16);
    target.Emit(line);
    AppendHex(StartField(line, "Reserved").append(" = 0x"), ix->Reserved, 8);
    target.Emit(line);
    if (ix->LongsPerEntry == 2) {
        EmitEntries(target, ix->Entries, [](std::string& s, const TAVIStdIndexEntry& e) {
            AppendHex(s.append("Offset: 0x"), e.Offset, 16);
            // The whole stored value: the top bit (not a key frame) makes the number large.
            AppendDecPadLeft(s.append(", Size: "), e.Size, EntryNumberWidth);
        });
    } else if (ix->LongsPerEntry == 6) {
        EmitEntries(target, ix->EntriesEx, [](std::string& s, const TAVIStdIndexEntryEx& e) {
            AppendHex(s.append("Offset: 0x"), e.Offset, 16);
            AppendDecPadLeft(s.append(", Size: "), e.Size, EntryNumberWidth);
            AppendDecPadLeft(s.append(", FrameIndex: "), e.FrameIndex, EntryNumberWidth);
            AppendDecPadLeft(s.append(", RealLocation: "), e.RealLocation, EntryNumberWidth);
        });
    }
}
