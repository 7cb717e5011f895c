#pragma once
// The structure tree's node collection over a QTreeWidget: what the tree builder adds becomes items
// of the widget, each chunk item carrying its TChunkNodeData.

#include "presentation/TreeNodes.h"

class QTreeWidget;
class QTreeWidgetItem;

class TTreeWidgetNodes : public TTreeNodes {
public:
    explicit TTreeWidgetNodes(QTreeWidget* tree) : FTree(tree) {}

    TTreeNode AddChild(TTreeNode parent, std::string_view text, TChunkNodeData* data) override;
    [[nodiscard]] int ChildCount(TTreeNode node) const override;
    [[nodiscard]] TTreeNode Child(TTreeNode node, int index) const override;
    [[nodiscard]] TChunkNodeData* Data(TTreeNode node) const override;
    void SetData(TTreeNode node, TChunkNodeData* data) override;

    [[nodiscard]] static TTreeNode Handle(QTreeWidgetItem* item) { return reinterpret_cast<TTreeNode>(item); }
    [[nodiscard]] static QTreeWidgetItem* Item(TTreeNode node) { return reinterpret_cast<QTreeWidgetItem*>(node); }
    // The record an item carries, or nullptr.
    [[nodiscard]] static TChunkNodeData* ItemData(const QTreeWidgetItem* item);

private:
    QTreeWidget* FTree;
};
