/*
 * A table view over THexEditModel that speaks in grid terms: column 0 is the row labels, columns 1
 * to 16 the bytes, column 17 the text, and row 0 the header. Its helpers pass cell texts straight
 * to the model, MoveOnFrom lets the delegate advance after a whole byte, and End is kept to the
 * bytes read. THexSelectionModel asks the form's SelectCell before the current cell moves, so
 * every route to a cell, whether mouse, key or MoveOnFrom, can be refused.
 */
#include "hex/ui/HexGrid.h"

#include "hex/ui/HexEditModel.h"
#include "widgets/ByteCells.h"

#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>

namespace {

constexpr int ByteColumns = THexEditModel::ByteColumns;

} // namespace

THexGrid::THexGrid(QWidget* parent, const TChunkBytes& bytes, THexEditModel* model)
    : QTableView(parent), FBytes(bytes), FModel(model) {
    setFont(FixedPitchFontPixels(11));
    // Uniform, fixed rows: the view then never measures a row, whatever their number.
    QHeaderView* rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    // Six pixels over the font's height; the column header gets the same height.
    rows->setDefaultSectionSize(QFontMetrics(font()).height() + 6);
    rows->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rows->setFont(font());
    rows->setSectionsClickable(false);
    rows->setHighlightSections(false);
    QHeaderView* columns = horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setMinimumSectionSize(1);
    columns->setDefaultSectionSize(24);
    columns->setFixedHeight(rows->defaultSectionSize());
    columns->setFont(font());
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    setModel(FModel);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                    QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
}

// One more than the byte rows, for the header row 0.
int THexGrid::RowCount() const { return FBytes.Rows() + 1; }

QString THexGrid::Cells(int col, int row) const { return FModel->Cells(col, row); }

void THexGrid::SetCells(int col, int row, const QString& text) { FModel->SetCells(col, row, text); }

void THexGrid::ClearTexts() { FModel->ClearTexts(); }

void THexGrid::MoveOnFrom(QWidget* editor, int col, int row) {
    // Commits before closing, so the typed text reaches setData and the form's handler before the
    // cursor moves.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    int nextCol = col + 1;
    int nextRow = row;
    // Past column 16 the cursor wraps: column 16 of row 3 moves to column 1 of row 4.
    if (nextCol > ByteColumns) {
        nextCol = 1;
        ++nextRow;
    }
    // Past the last byte read the cursor stays put; the move itself still goes through
    // THexSelectionModel.
    if (FBytes.HoldsByte(nextCol, nextRow)) setCurrentIndex(FModel->index(nextRow - 1, nextCol - 1));
}

QModelIndex THexGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    // Every other move, and End in an empty chunk, takes the default path.
    if (cursorAction != MoveEnd || FBytes.BytesRead() <= 0) return QTableView::moveCursor(cursorAction, modifiers);
    const int64_t last = FBytes.BytesRead() - 1;
    int row = static_cast<int>(last / ByteColumns);
    // Plain End stays on the current row; Ctrl+End, or End with no current cell, goes to the last
    // row.
    if (!(modifiers & Qt::ControlModifier) && currentIndex().isValid()) row = std::min(currentIndex().row(), row);
    // With 40 bytes read, last is 39, so Ctrl+End gives row 2 and rowEnd 39, that is model column
    // 7; from row 0, plain End gives rowEnd 15, that is column 15.
    const int64_t rowEnd = std::min<int64_t>(last, int64_t{row} * ByteColumns + ByteColumns - 1);
    return FModel->index(row, static_cast<int>(rowEnd % ByteColumns));
}

QItemSelectionModel::SelectionFlags THexGrid::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    const QItemSelectionModel::SelectionFlags command = QTableView::selectionCommand(index, event);
    // An extended selection keeps its cells when Ctrl moves the current one; Shift still extends.
    if (event != nullptr && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // Ctrl with an arrow would move the current cell and leave the old selection; here it
        // selects the new cell alone.
        if ((key->modifiers() & Qt::ControlModifier) && !(key->modifiers() & Qt::ShiftModifier) &&
            command == QItemSelectionModel::NoUpdate)
            return QItemSelectionModel::ClearAndSelect;
    }
    return command;
}

// Both return -1 when there is no current cell.
int THexGrid::Col() const { return currentIndex().isValid() ? currentIndex().column() + 1 : -1; }
int THexGrid::Row() const { return currentIndex().isValid() ? currentIndex().row() + 1 : -1; }

void THexGrid::SetColWidths(int col, int width) {
    // Column 0 is the vertical header, so its width is set there; every other grid column c is
    // header section c - 1.
    if (col == 0)
        verticalHeader()->setFixedWidth(width);
    else
        horizontalHeader()->resizeSection(col - 1, width);
}

THexSelectionModel::THexSelectionModel(QAbstractItemModel* model, QObject* parent, const THexGridEvents& events)
    : QItemSelectionModel(model, parent), FEvents(events) {}

void THexSelectionModel::setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) {
    // Only a move to a different, valid cell is asked about; clearing the current index always
    // passes.
    if (index.isValid() && index != currentIndex() && !FEvents.SelectCell(index.column() + 1, index.row() + 1)) return;
    QItemSelectionModel::setCurrentIndex(index, command);
}
