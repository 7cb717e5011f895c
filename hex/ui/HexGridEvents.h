#pragma once
// What the chunk editor's grid asks of the form it edits for, as a string grid calls its form's
// handlers. Cells are in grid terms: column 0 holds the offsets, columns 1 to 16 the bytes, column 17
// their text; row 0 is the heading row.

#include <QString>

#include <functional>

class QPainter;
class QRect;

struct THexGridEvents {
    // The edit mask of the in-place editor opened on the cell, in the desktop toolkit's notation.
    std::function<QString(int col, int row)> EditMask;
    // The cell's text was typed; the form may mend it.
    std::function<void(int col, int row, const QString& value)> EditText;
    // Asked before the grid's current cell moves there; false refuses the cell.
    std::function<bool(int col, int row)> SelectCell;
    // Paints over the cell once the grid has painted it.
    std::function<void(int col, int row, const QRect& rect, QPainter* painter)> DrawCell;
};
