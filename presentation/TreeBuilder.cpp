#include "presentation/TreeBuilder.h"

#include "model/ChunkKinds.h"
#include "presentation/HeaderRenderers.h"
#include "presentation/IndexRenderers.h"
#include "presentation/LineText.h"

#include <memory>

using namespace linetext;

void AppendChunkLabel(std::string& s, const TAVICommonChunk& chunk) {
    AppendHex(s.append("0x"), static_cast<uint64_t>(chunk.ChunkOffset), 16);
    AppendFourCC(s.append(" "), chunk.ChunkId);
    AppendHexMin(s.append(" <0x"), static_cast<uint64_t>(chunk.ChunkSize), 8);
    s.push_back('>');
    if (chunk.ListType != 0) AppendFourCC(s.append(" "), chunk.ListType);
}

std::string ChunkLabel(const TAVICommonChunk& chunk) {
    std::string s;
    s.reserve(48);
    AppendChunkLabel(s, chunk);
    return s;
}

namespace {
using TRenderer = void (*)(TTreeNodes*, TTreeNode, int, const TStructureLineProc&, const TAVICommonChunk&);

// The renderer of a leaf chunk, or none. avih and strh get theirs even without a record, so that a
// header the parser could not read leaves a debug line.
TRenderer ChooseRenderer(const TAVICommonChunk& chunk) {
    const uint32_t id = chunk.ChunkId;
    if (id == FOURCC_avih) return UpdateTreeViewavih;
    if (id == FOURCC_strh) return UpdateTreeViewstrh;
    if (id == FOURCC_strf) {
        if (chunk.VidStrf() != nullptr) return UpdateTreeViewvid_strf;
        if (chunk.AudStrf() != nullptr) return UpdateTreeViewaud_strf;
        if (chunk.IavsStrf() != nullptr) return UpdateTreeViewiavs_strf;
    }
    if (id == FOURCC_dmlh && chunk.Dmlh() != nullptr) return UpdateTreeViewdmlh;
    if (id == FOURCC_idx1 && chunk.Idx1() != nullptr) return UpdateTreeViewidx1;
    if (id == FOURCC_indx && chunk.Indx() != nullptr) return UpdateTreeViewindx;
    if (ReadAsStdIndex(id) && chunk.IxXX() != nullptr) return UpdateTreeViewixXX;
    return nullptr;
}

// label is scratch space shared by the whole walk: a chunk's label is used up before its
// subtree is walked, and a million chunks then cost no million allocations.
void Walk(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
          const TAVICommonChunk& chunk, std::string& label) {
    const auto& subChunks = chunk.SubChunks;
    for (size_t i = 0; i < subChunks.size(); ++i) {
        const TAVICommonChunk& sub = *subChunks[i];
        label.clear();
        AppendChunkLabel(label, sub);
        TTreeNode node = nullptr;
        if (nodes != nullptr) {
            auto data = std::make_unique<TChunkNodeData>(TChunkNodeData{sub.ListType, sub.ChunkSize, sub.ChunkOffset});
            node = nodes->AddChild(parent, label, data.get());
            data.release(); // the node holds it now
        }
        if (lineProc) lineProc(label, depth);
        if (!sub.SubChunks.empty()) {
            Walk(nodes, node, depth + 1, lineProc, sub, label);
        } else if (const TRenderer render = ChooseRenderer(sub)) {
            render(nodes, node, depth + 1, lineProc, sub);
        }
        // The limit counts chunk nodes per parent; each shown chunk's own lists follow their own rule.
        if (nodes != nullptr && i + 1 == MaxSubChunkNodes && i + 1 < subChunks.size()) {
            nodes->AddChild(parent, TrailerEllipsis, nullptr);
            nodes->AddChild(parent, TrailerUseExport, nullptr);
            break;
        }
    }
}
} // namespace

void UpdateTreeView(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                    const TAVICommonChunk& chunk) {
    std::string label;
    label.reserve(64);
    Walk(nodes, parent, depth, lineProc, chunk, label);
}

void EmitChunkFields(const TStructureLineProc& lineProc, int depth, const TAVICommonChunk& chunk) {
    if (const TRenderer render = ChooseRenderer(chunk)) render(nullptr, nullptr, depth, lineProc, chunk);
}

void FreeChunkNodeData(TTreeNodes* nodes, TTreeNode node) noexcept {
    if (nodes == nullptr || node == nullptr) return;
    int count = 0;
    try {
        count = nodes->ChildCount(node);
    } catch (...) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        try {
            TTreeNode child = nodes->Child(node, i);
            TChunkNodeData* data = nodes->Data(child);
            // Only chunk nodes have children; a line without a record ends the descent.
            if (data == nullptr) continue;
            nodes->SetData(child, nullptr);
            delete data;
            FreeChunkNodeData(nodes, child);
        } catch (...) {
            // One node that cannot be handled must not keep the others' records alive.
        }
    }
}

namespace {
bool Holds(const TChunkNodeData* data, int64_t offset) {
    return data != nullptr && offset >= data->ChunkOffset && offset - data->ChunkOffset < 8 + data->ChunkSize;
}

// The last child of parent with a record whose chunk starts at or before offset, or nullptr. Lines
// without a record (field and trailer lines) are stepped over.
TTreeNode LastChunkStartingBy(const TTreeNodes& nodes, TTreeNode parent, int64_t offset) {
    TTreeNode best = nullptr;
    int lo = 0, hi = nodes.ChildCount(parent);
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        int at = mid;
        const TChunkNodeData* data = nullptr;
        for (; at < hi; ++at)
            if ((data = nodes.Data(nodes.Child(parent, at))) != nullptr) break;
        if (at == hi || data->ChunkOffset > offset) {
            // Nothing from mid on starts at or before offset.
            hi = mid;
        } else {
            best = nodes.Child(parent, at);
            lo = at + 1;
        }
    }
    return best;
}
} // namespace

TTreeNode FindChunkNode(const TTreeNodes& nodes, TTreeNode node, int64_t offset) {
    if (node == nullptr || !Holds(nodes.Data(node), offset)) return nullptr;
    for (;;) {
        const TTreeNode child = LastChunkStartingBy(nodes, node, offset);
        if (child == nullptr || !Holds(nodes.Data(child), offset)) return node;
        node = child;
    }
}
