#pragma once
// The tree panel: the loaded file's structure, one node per chunk carrying its record and the
// decoded fields under it, and the ways to find a chunk in it.

#include "app/DamageFindings.h"
#include "model/AVIReader.h"
#include "presentation/TreeNodes.h"

#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A chunk's node as it can be found again in a tree built anew: the file's own node, or a chunk by
// its offset and its id (the label's first two words), which an edit of its bytes may leave alone.
struct TChunkPlace {
    bool Root = false;
    int64_t Offset = -1;
    QString Label;
};

// Tells of key releases and mouse presses after it has handled them itself, so that the node they
// selected is the current one.
class TTreeView : public QTreeWidget {
public:
    explicit TTreeView(QWidget* parent);
    ~TTreeView() override;
    TTreeView(const TTreeView&) = delete;
    TTreeView& operator=(const TTreeView&) = delete;

    std::function<void()> OnKeyUp;
    std::function<void()> OnMouseDown;

    // Shows reader's structure under a root named after fileName, the root and its first chunk open.
    void ShowStructure(const TAVIReader& reader, const std::string& fileName);
    // Removes every node and releases the records.
    void ClearStructure() noexcept;

    // The record of the selected line; nullptr for a field line or no selection.
    [[nodiscard]] const TChunkNodeData* SelectedChunk() const;
    // The record of the selected chunk, or of the chunk the selected field line belongs to.
    [[nodiscard]] const TChunkNodeData* SelectedOrOwningChunk() const;
    // Selects the deepest chunk that holds offset (or the list it lies in, past the list's cut-off),
    // opening its parents; false, changing nothing, when no chunk holds it.
    bool SelectChunkAt(int64_t offset);
    // The place of the selected chunk, or of the chunk the selected field line belongs to.
    [[nodiscard]] TChunkPlace SelectedPlace() const;
    // Selects the chunk at place again, if the tree still has it.
    void SelectPlace(const TChunkPlace& place);
    // The selected chunk's offset as its line shows it; a null string for no chunk.
    [[nodiscard]] QString SelectedOffsetText() const;
    // Marks the line of the chunk each finding (sorted by offset) names with the standard icon of
    // the worst type there and a tooltip of its messages; the line is the one SelectChunkAt selects
    // (past a list's cut-off, the list's; no chunk at all, the file's). Earlier marks go.
    void MarkFindings(const std::vector<const TDamageFinding*>& findings);
    // The lines MarkFindings marked, in the order of their first finding.
    [[nodiscard]] const std::vector<QTreeWidgetItem*>& MarkedItems() const { return FMarked; }

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::vector<QTreeWidgetItem*> FMarked;
};
