#pragma once
// Turns the chunk tree of a loaded file into labelled lines: nodes of a tree collection (long lists
// cut short) and/or calls of a line procedure (everything).

#include "model/AVICommonChunk.h"
#include "presentation/TreeNodes.h"

#include <string>

// A parent shows at most this many chunk nodes before the trailer lines.
inline constexpr size_t MaxSubChunkNodes = 1002;

// "0x<offset, 16 digits> <id> <0x<size, at least 8 digits>>[ <list type>]"
[[nodiscard]] std::string ChunkLabel(const TAVICommonChunk& chunk);
// The same appended to s.
void AppendChunkLabel(std::string& s, const TAVICommonChunk& chunk);

// The field and entry lines of a chunk without sub-chunks, every one of them, to lineProc at depth;
// nothing for a chunk that has none.
void EmitChunkFields(const TStructureLineProc& lineProc, int depth, const TAVICommonChunk& chunk);

// Emits the lines of every sub-chunk of chunk (not of chunk itself), each with its whole subtree,
// labels at depth and field lines one level deeper. With nodes, every line becomes the last child
// of the node the walk names, starting at parent, and every chunk node gets a new TChunkNodeData.
// Catches nothing: whatever the collection, a renderer or the line procedure throws reaches the
// caller, and what was emitted before stays.
void UpdateTreeView(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                    const TAVICommonChunk& chunk);

// Releases the records of every node below node (node's own record is the caller's). Never throws.
void FreeChunkNodeData(TTreeNodes* nodes, TTreeNode node) noexcept;

// The deepest chunk node at or below node whose bytes (its 8-byte header to its declared end) hold
// offset; nullptr when node's own do not. A chunk past a list's cut-off yields the list's node. The
// chunk nodes of a parent lie in file order, so each level is searched by halves: a tree of a
// million nodes costs a few dozen looks.
[[nodiscard]] TTreeNode FindChunkNode(const TTreeNodes& nodes, TTreeNode node, int64_t offset);
