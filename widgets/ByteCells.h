#pragma once
// Bytes as text for the fixed-pitch views (the dump, the tree, the chunk editor): one character cell
// per byte, and the font that shows every such cell at one width.

#include <QFont>
#include <QString>

#include <string_view>

// The text of a byte string with exactly one visible character cell per byte, so that dump and
// label columns stay aligned in a fixed-pitch font: printable ASCII as itself, 0x00 to 0x13 as ".",
// the other control codes as the classic console glyphs, 0x80 to 0x9F as Windows-1252 and 0xA0 to
// 0xFF as Latin-1.
[[nodiscard]] QString BytesToCells(std::string_view bytes);

// "Courier New" when the system's font of that name shows every byte of BytesToCells in one cell
// of the same width; otherwise the first fixed-pitch font that does (the common Courier clones lack
// some of the console glyphs, and a glyph taken from another font breaks the columns).
[[nodiscard]] QFont FixedPitchFontPoints(qreal pointSize);
[[nodiscard]] QFont FixedPitchFontPixels(int pixelSize);
