#include "app/TreeWidgetNodes.h"

#include "widgets/ByteCells.h"

#include <QTreeWidget>

namespace {
// The record's address, kept in the item; the window owns the record, not the item.
constexpr int ChunkDataRole = Qt::UserRole + 1;

void Attach(QTreeWidgetItem* item, TChunkNodeData* data) {
    item->setData(0, ChunkDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
}
} // namespace

TChunkNodeData* TTreeWidgetNodes::ItemData(const QTreeWidgetItem* item) {
    if (item == nullptr) return nullptr;
    return reinterpret_cast<TChunkNodeData*>(item->data(0, ChunkDataRole).value<quintptr>());
}

TTreeNode TTreeWidgetNodes::AddChild(TTreeNode parent, std::string_view text, TChunkNodeData* data) {
    // Labels are bytes of the file (FourCCs among them): one cell per byte keeps their columns.
    auto item = std::make_unique<QTreeWidgetItem>(QStringList{BytesToCells(text)});
    Attach(item.get(), data);
    QTreeWidgetItem* raw = item.get();
    if (parent != nullptr)
        Item(parent)->addChild(item.release());
    else
        FTree->addTopLevelItem(item.release());
    return Handle(raw);
}

int TTreeWidgetNodes::ChildCount(TTreeNode node) const {
    return node != nullptr ? Item(node)->childCount() : FTree->topLevelItemCount();
}

TTreeNode TTreeWidgetNodes::Child(TTreeNode node, int index) const {
    return Handle(node != nullptr ? Item(node)->child(index) : FTree->topLevelItem(index));
}

TChunkNodeData* TTreeWidgetNodes::Data(TTreeNode node) const { return ItemData(Item(node)); }

void TTreeWidgetNodes::SetData(TTreeNode node, TChunkNodeData* data) { Attach(Item(node), data); }
