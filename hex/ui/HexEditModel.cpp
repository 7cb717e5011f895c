/*
 * Serves the editor's table from TChunkBytes on demand, holding nothing per cell but the texts
 * typed or rebuilt. Each view query is shifted from model coordinates to grid coordinates and
 * answered by Cells, which builds the offset label, a byte's two digits or the row's text column.
 * setData stores the text through SetCells, which repaints the cell, and then hands the same text
 * to the form's EditText handler.
 */
#include "hex/ui/HexEditModel.h"

#include "hex/HexViewUtils.h"
#include "widgets/ByteCells.h"

namespace {

constexpr int ByteColumns = THexEditModel::ByteColumns;
constexpr int TextColumn = THexEditModel::TextColumn;

// High nibble, then low nibble: 0xA7 gives "A7".
QString TwoDigits(uint8_t value) {
    static const char digits[] = "0123456789ABCDEF";
    const QChar text[2] = {QLatin1Char(digits[value >> 4]), QLatin1Char(digits[value & 0xF])};
    return QString(text, 2);
}

} // namespace

THexEditModel::THexEditModel(QObject* parent, const TChunkBytes& bytes, const THexGridEvents& events)
    : QAbstractTableModel(parent), FBytes(bytes), FEvents(events) {}

int THexEditModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FBytes.Rows(); }

int THexEditModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : TextColumn; }

QVariant THexEditModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // Model row 0, column 0 is grid cell (1, 1), the chunk's first byte.
    if (role == Qt::DisplayRole || role == Qt::EditRole) return Cells(index.column() + 1, index.row() + 1);
    return {};
}

QVariant THexEditModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        // Each row is labelled by the grid's column 0, the row's file offset.
        if (role == Qt::DisplayRole) return Cells(0, section + 1);
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    } else if (role == Qt::DisplayRole) {
        // The byte columns are headed by their place in the row; the text column by nothing.
        return section < ByteColumns ? QString::asprintf("%02X", section) : QString();
    }
    return {};
}

Qt::ItemFlags THexEditModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Only cells that hold a byte can be chosen; the text column and the cells past the bytes read are
    // shown like the others but never selected.
    if (FBytes.HoldsByte(index.column() + 1, index.row() + 1))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled;
}

bool THexEditModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    SetCells(index.column() + 1, index.row() + 1, value.toString());
    FEvents.EditText(index.column() + 1, index.row() + 1, value.toString());
    return true;
}

QString THexEditModel::Cells(int col, int row) const {
    // Row 0 and anything outside the grid yield an empty text; column 0 is readable here, though
    // SetCells refuses it.
    if (row <= 0 || row > FBytes.Rows() || col < 0 || col > TextColumn) return {};
    if (col == 0) return QString::asprintf("0x%016llX", static_cast<unsigned long long>(FBytes.RowOffset(row)));
    if (col == TextColumn) {
        // A text the form rebuilt for the row wins; otherwise the column shows the bytes as read,
        // not the pending values.
        if (const auto it = FRowTexts.find(row); it != FRowTexts.end()) return it->second;
        const int count = FBytes.RowBytesRead(row);
        const int64_t rowStart = TChunkBytes::ByteIndex(1, row);
        char chars[ByteColumns];
        for (int i = 0; i < count; ++i) chars[i] = ByteDisplayChars[FBytes.OriginalAt(rowStart + i)];
        return BytesToCells(std::string_view(chars, static_cast<size_t>(count)));
    }
    if (!FBytes.HoldsByte(col, row)) return {};
    const int64_t byte = TChunkBytes::ByteIndex(col, row);
    // A typed text wins over the byte's value, so a half-typed cell keeps showing what was typed.
    if (const auto it = FCellTexts.find(byte); it != FCellTexts.end()) return it->second;
    return TwoDigits(FBytes.Current(byte));
}

void THexEditModel::SetCells(int col, int row, const QString& text) {
    // Column 0 and row 0 cannot be set, only read.
    if (row <= 0 || row > FBytes.Rows() || col <= 0 || col > TextColumn) return;
    if (col == TextColumn) {
        FRowTexts[row] = text;
    } else {
        // A cell past the bytes read has no text to change.
        if (!FBytes.HoldsByte(col, row)) return;
        FCellTexts[TChunkBytes::ByteIndex(col, row)] = text;
    }
    // Only the view is told; EditText is not called again, so the form's handler can mend a cell
    // without re-entering itself.
    CellChanged(col, row);
}

void THexEditModel::ClearTexts() {
    FCellTexts.clear();
    FRowTexts.clear();
}

void THexEditModel::CellChanged(int col, int row) {
    // Grid (col, row) is model (row - 1, col - 1).
    const QModelIndex at = index(row - 1, col - 1);
    emit dataChanged(at, at, {Qt::DisplayRole});
}

// One signal spans every cell; with zero rows the bottom-right index is invalid, and the form
// calls this only when there are rows.
void THexEditModel::AllChanged() { emit dataChanged(index(0, 0), index(rowCount({}) - 1, columnCount({}) - 1)); }
