#pragma once
// The chunk editor's in-place cell editor: a line edit with the form's mask that reports every change
// of its text, moves on once a whole byte is typed, and lets the form paint over each cell.

#include "hex/ui/HexGridEvents.h"

#include <QStyledItemDelegate>

class THexGrid;

class THexCellDelegate : public QStyledItemDelegate {
public:
    THexCellDelegate(QObject* parent, THexGrid* grid, const THexGridEvents& events);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Also called whenever the cell changes while the editor is open: once the user has typed, the
    // editor keeps the typed text, which the cell's mended text would otherwise replace.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // An editor opened and closed again without a character typed leaves the cell as it was.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // A key the mask refuses opens no editor on the grid.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    THexGrid* FGrid;
    const THexGridEvents& FEvents;
};
