#pragma once
// Lines of the three kinds of AVI index: idx1, the OpenDML super index (indx) and the OpenDML
// standard index chunks (ix##). The tree lists at most MaxIndexEntryNodes entries of each.

#include "model/AVICommonChunk.h"
#include "presentation/TreeNodes.h"

#include <string>

inline constexpr size_t MaxIndexEntryNodes = 1000;

// Name of an OpenDML index type; empty for unknown values.
[[nodiscard]] std::string IndexTypeToStr(uint8_t indexType);

void UpdateTreeViewidx1(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk);
void UpdateTreeViewindx(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk);
void UpdateTreeViewixXX(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk);
