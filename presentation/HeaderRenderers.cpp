/*
 * Turns a chunk's decoded AVI header record into field lines. Each of the six UpdateTreeView
 * functions fetches its record through the chunk's accessor and passes it to Render, along with a
 * string naming the function. Render either reports a missing record through GuardFailed or sends
 * the record to EmitFieldLines, using a TLineTarget that bundles the tree, parent, depth and line
 * procedure. The padding and flag helpers each build into a fresh local string and return it.
 */
#include "presentation/HeaderRenderers.h"

#include "platform/ExceptionGuard.h"
#include "presentation/FieldLines.h"

using namespace linetext;

std::string PadRight(std::string_view text, size_t width) {
    std::string s;
    AppendPadRight(s, text, width);
    return s;
}

// The size check keeps width - text.size() from wrapping when text is already wider. For example,
// "42" at width 5 gives three blanks and then "42", while "123456" at width 5 comes back whole.
std::string PadLeft(std::string_view text, size_t width) {
    std::string s;
    if (text.size() < width) s.assign(width - text.size(), ' ');
    s.append(text);
    return s;
}

// Set bits are named from the main header's flag table, in the same form the tree shows.
std::string AVIFlagsToStr(uint32_t flags) {
    std::string s;
    AppendTreeFlagNames(s, fields::MainHeaderFlagNames, flags);
    return s;
}

namespace {
// The lines of a header record, or a debug line naming the renderer when the chunk lacks the record.
template <typename T>
void Render(const T* record, const char* where, TTreeNodes* nodes, TTreeNode parent, int depth,
            const TStructureLineProc& lineProc) {
    // The check comes before EmitFieldLines, which dereferences the record. The where string names
    // the calling renderer in the debug line.
    if (record == nullptr) {
        GuardFailed(where);
        return;
    }
    EmitFieldLines(TLineTarget{nodes, parent, depth, lineProc}, *record);
}
} // namespace

void UpdateTreeViewavih(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk) {
    Render(chunk.Avih(), "UpdateTreeViewavih", nodes, parent, depth, lineProc);
}

void UpdateTreeViewstrh(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk) {
    Render(chunk.Strh(), "UpdateTreeViewstrh", nodes, parent, depth, lineProc);
}

void UpdateTreeViewvid_strf(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                            const TAVICommonChunk& chunk) {
    Render(chunk.VidStrf(), "UpdateTreeViewvid_strf", nodes, parent, depth, lineProc);
}

void UpdateTreeViewaud_strf(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                            const TAVICommonChunk& chunk) {
    Render(chunk.AudStrf(), "UpdateTreeViewaud_strf", nodes, parent, depth, lineProc);
}

void UpdateTreeViewiavs_strf(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                             const TAVICommonChunk& chunk) {
    Render(chunk.IavsStrf(), "UpdateTreeViewiavs_strf", nodes, parent, depth, lineProc);
}

void UpdateTreeViewdmlh(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk) {
    Render(chunk.Dmlh(), "UpdateTreeViewdmlh", nodes, parent, depth, lineProc);
}
