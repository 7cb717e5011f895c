#pragma once
// Field lines of the AVI header records (avih, strh, the three strf kinds, dmlh), with the labels
// padded so that the values line up in a fixed-pitch font; the fields are the model's declarations.

#include "model/AVICommonChunk.h"
#include "presentation/TreeNodes.h"

#include <string>
#include <string_view>

// text followed by blanks up to width; never cut.
[[nodiscard]] std::string PadRight(std::string_view text, size_t width);
// Blanks up to width followed by text; never cut.
[[nodiscard]] std::string PadLeft(std::string_view text, size_t width);
// Names of the set main-header flags, joined as "HASINDEX| ISINTERLEAVED".
[[nodiscard]] std::string AVIFlagsToStr(uint32_t flags);

// Each emits its field lines under parent (with nodes) and/or to lineProc at depth. A chunk
// without the renderer's record gets a debug line and no field line.
void UpdateTreeViewavih(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk);
void UpdateTreeViewstrh(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk);
void UpdateTreeViewvid_strf(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                            const TAVICommonChunk& chunk);
void UpdateTreeViewaud_strf(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                            const TAVICommonChunk& chunk);
void UpdateTreeViewiavs_strf(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                             const TAVICommonChunk& chunk);
void UpdateTreeViewdmlh(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk);
