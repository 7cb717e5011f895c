/*
 * Renders the idx1, indx and ix## index chunks. Each function fetches its record from the chunk
 * and reports through GuardFailed when it is absent. Otherwise it emits any header fields (indx
 * and ix## here, not idx1) and then the entries through EmitEntries. EmitEntries caps how many
 * entries go into the tree, while without a tree the line procedure receives every entry.
 */
#include "presentation/IndexRenderers.h"

#include "platform/ExceptionGuard.h"
#include "presentation/FieldLines.h"

#include <algorithm>

using namespace linetext;

std::string IndexTypeToStr(uint8_t indexType) { return std::string(ValueName(fields::IndexTypeNames, indexType)); }

namespace {
// Lists the entries; the tree gets at most MaxIndexEntryNodes of them and the two trailer lines
// when more exist, the line procedure alone gets them all.
template <typename TEntries> void EmitEntries(const TLineTarget& target, const TEntries& entries) {
    // With a tree, 2500 entries become 1000 emitted lines plus the two trailer lines below.
    // Without a tree (Nodes null), all 2500 are emitted.
    const size_t count = target.Nodes != nullptr ? std::min(entries.size(), MaxIndexEntryNodes) : entries.size();
    std::string line;
    for (size_t i = 0; i < count; ++i) {
        // One buffer is reused for every entry, so it is cleared before each line is appended.
        line.clear();
        AppendEntryLine(line, entries[i]);
        target.Emit(line);
    }
    // The trailers go straight to the tree through AddChild rather than through Emit, so the line
    // procedure never receives them.
    if (target.Nodes != nullptr && entries.size() > MaxIndexEntryNodes) {
        target.Nodes->AddChild(target.Parent, TrailerEllipsis, nullptr);
        target.Nodes->AddChild(target.Parent, TrailerUseExport, nullptr);
    }
}
} // namespace

void UpdateTreeViewidx1(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk) {
    const TAVIidx1Chunk* idx1 = chunk.Idx1();
    if (idx1 == nullptr) {
        GuardFailed("UpdateTreeViewidx1");
        return;
    }
    // idx1 gets entries only, with no field lines before them.
    EmitEntries(TLineTarget{nodes, parent, depth, lineProc}, idx1->Entries);
}

void UpdateTreeViewindx(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk) {
    const TAVIindxChunk* indx = chunk.Indx();
    if (indx == nullptr) {
        GuardFailed("UpdateTreeViewindx");
        return;
    }
    const TLineTarget target{nodes, parent, depth, lineProc};
    EmitFieldLines(target, *indx);
    EmitEntries(target, indx->Entries);
}

void UpdateTreeViewixXX(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk) {
    const TAVIStdIndexEx* ix = chunk.IxXX();
    if (ix == nullptr) {
        GuardFailed("UpdateTreeViewixXX");
        return;
    }
    const TLineTarget target{nodes, parent, depth, lineProc};
    // Header fields are emitted first, so they come before the entry lines under the same parent.
    EmitFieldLines(target, *ix);
    // The model reads entries only for these two entry sizes.
    if (ix->LongsPerEntry == 2)
        EmitEntries(target, ix->Entries);
    else if (ix->LongsPerEntry == 6)
        EmitEntries(target, ix->EntriesEx);
}
