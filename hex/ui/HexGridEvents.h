#pragma once
// What the chunk editor's grid asks of the form it edits for, as a string grid calls its form's
// handlers. Cells are in grid terms: column 0 holds the offsets, columns 1 to 16 the bytes, column 17
// their text; row 0 is the heading row.

#include <QString>

class QPainter;
class QRect;

class THexGridEvents {
public:
    virtual ~THexGridEvents() = default;

    // The edit mask of the in-place editor opened on the cell, in the desktop toolkit's notation.
    [[nodiscard]] virtual QString EditMask(int col, int row) = 0;
    // The cell's text was typed; the form may mend it.
    virtual void EditText(int col, int row, const QString& value) = 0;
    // Asked before the grid's current cell moves there; false refuses the cell.
    [[nodiscard]] virtual bool SelectCell(int col, int row) = 0;
    // Paints over the cell once the grid has painted it.
    virtual void DrawCell(int col, int row, const QRect& rect, QPainter* painter) = 0;
};
