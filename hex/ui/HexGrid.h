#pragma once
// The chunk editor's grid view: fixed row 0 is the horizontal header, fixed column 0 (the offsets)
// the vertical header, so model row r is grid row r + 1 and model column c grid column c + 1. It shows
// the bytes and keeps the texts typed into it; what they mean is the form's business.

#include "hex/ByteModel.h"
#include "hex/ui/HexGridEvents.h"

#include <QItemSelectionModel>
#include <QString>
#include <QTableView>

class THexEditModel;

class THexGrid : public QTableView {
public:
    THexGrid(QWidget* parent, const TChunkBytes& bytes, THexEditModel* model);

    // The number of grid rows, the fixed header row included.
    [[nodiscard]] int RowCount() const;
    // The cell's text as the grid shows it ("" for row 0, column 0 is the offset label).
    [[nodiscard]] QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);
    // Forgets every text set, so that each cell shows its byte again.
    void ClearTexts();
    // The cell the grid stands on, in grid terms; -1 and -1 when none.
    [[nodiscard]] int Col() const;
    [[nodiscard]] int Row() const;
    void SetColWidths(int col, int width);
    // Ends the edit of the in-place editor that holds a whole byte and stands on the next byte cell:
    // the next one to the right, else the first of the next row; the last byte keeps the cell.
    void MoveOnFrom(QWidget* editor, int col, int row);

protected:
    // End goes to the row's last byte, Ctrl+End to the last byte read: both sit left of the text
    // column, which the grid cannot stand on.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    // Ctrl with a key that moves the cell (Ctrl+Home, Ctrl+End) moves the highlight with it: the
    // highlighted byte is the one typing goes to.
    [[nodiscard]] QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                                       const QEvent* event) const override;

private:
    const TChunkBytes& FBytes;
    THexEditModel* FModel;
};

// Asks the form before the grid's current cell moves, as the desktop grid asks before it selects one.
class THexSelectionModel : public QItemSelectionModel {
public:
    THexSelectionModel(QAbstractItemModel* model, QObject* parent, const THexGridEvents& events);

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;

private:
    const THexGridEvents& FEvents;
};
