#pragma once
// What the structure tree builder needs of a tree: a node collection that the window adapts to its
// tree widget, the record carried by every chunk node, and the line procedure of the export.

#include <cstdint>
#include <functional>
#include <string_view>

// The record on each chunk node: copies of the chunk's values, never a reference into the chunk tree.
struct TChunkNodeData {
    uint32_t ListType = 0; // form or list type of a RIFF or LIST chunk, 0 for every other chunk
    int64_t ChunkSize = 0;
    int64_t ChunkOffset = 0; // file offset of the chunk's 8-byte header
};

// The two lines that end a list cut short in the tree; they never reach the line procedure.
inline constexpr std::string_view TrailerEllipsis = "...";
inline constexpr std::string_view TrailerUseExport = "(Use \"Export\" in order to see the full list of items)";

// A node of the collection. What it points at is the adapter's business; the builder only hands it back.
struct TTreeNodeHandle;
using TTreeNode = TTreeNodeHandle*;

// The node collection of a tree. A node owns the record attached to it until FreeChunkNodeData
// releases it; nodes without a record are lines that are no chunk (field and trailer lines).
class TTreeNodes {
public:
    virtual ~TTreeNodes() = default;

    // Adds text as the last child of parent (nullptr: a top-level node) with data attached (may be
    // null) and returns the new node. May throw; data then stays with the caller.
    virtual TTreeNode AddChild(TTreeNode parent, std::string_view text, TChunkNodeData* data) = 0;

    // What FreeChunkNodeData walks.
    [[nodiscard]] virtual int ChildCount(TTreeNode node) const = 0;
    [[nodiscard]] virtual TTreeNode Child(TTreeNode node, int index) const = 0;
    [[nodiscard]] virtual TChunkNodeData* Data(TTreeNode node) const = 0;
    virtual void SetData(TTreeNode node, TChunkNodeData* data) = 0;
};

// Receives one line of text with its depth. Reports a failure by throwing; the exception passes
// through the builder to its caller. An empty function stands for "no line procedure".
using TStructureLineProc = std::function<void(std::string_view text, int depth)>;
