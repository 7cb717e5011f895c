/*
 * Maps each byte to one display character through a 256-entry table built once on first use, and
 * picks a fixed-pitch font in which every character of that table has the width of the digit 0.
 * BytesToCells indexes the table once per byte. FixedPitchFontPoints and FixedPitchFontPixels
 * share one font search, differ only in how they set the size, and test each candidate against the
 * same table.
 */
#include "widgets/ByteCells.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <array>
#include <cstdint>

namespace {

std::array<char16_t, 256> MakeCellTable() {
    std::array<char16_t, 256> t{};
    // Starts as the identity, so a byte that nothing below overwrites, such as 0x41, shows as the
    // character with that code, 'A'.
    for (int b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = static_cast<char16_t>(b);
    for (int b = 0; b <= 0x13; ++b) t[static_cast<size_t>(b)] = u'.';
    // The rest of the control codes take the console glyphs, one cell each instead of none.
    constexpr char16_t low[12] = {u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8', u'\u2191', u'\u2193',
                                  u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC'};
    // Fills 0x14 to 0x1F, the twelve codes the dot loop left.
    for (int i = 0; i < 12; ++i) t[static_cast<size_t>(0x14 + i)] = low[i];
    t[0x7F] = u'\u2302';
    // 0x80 to 0x9F are invisible controls in Latin-1; Windows-1252 gives most of them a glyph, and
    // the five it leaves undefined take a shaded block.
    constexpr char16_t high[32] = {u'\u20AC', u'\u2592', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020',
                                   u'\u2021', u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u2592',
                                   u'\u017D', u'\u2592', u'\u2592', u'\u2018', u'\u2019', u'\u201C', u'\u201D',
                                   u'\u2022', u'\u2013', u'\u2014', u'\u02DC', u'\u2122', u'\u0161', u'\u203A',
                                   u'\u0153', u'\u2592', u'\u017E', u'\u0178'};
    for (int i = 0; i < 32; ++i) t[static_cast<size_t>(0x80 + i)] = high[i];
    // A soft hyphen takes no cell where no line breaks.
    t[0xAD] = u'-';
    return t;
}

const std::array<char16_t, 256>& CellTable() {
    static const std::array<char16_t, 256> table = MakeCellTable();
    return table;
}

} // namespace

QString BytesToCells(std::string_view bytes) {
    const auto& table = CellTable();
    QString s(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = s.data();
    // The cast through uint8_t stops a byte above 0x7F from giving a negative index where char is
    // signed, so 0xFF reads entry 255. The result always has exactly as many characters as the
    // input has bytes.
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = QChar(table[static_cast<uint8_t>(bytes[i])]);
    return s;
}

namespace {
bool ShowsEveryCell(const QFont& font) {
    const QFontMetricsF metrics(font);
    // The digit 0 sets the cell width; a single glyph that is missing or has any other advance
    // rejects the font.
    const qreal cell = metrics.horizontalAdvance(QChar(u'0'));
    for (const char16_t c : CellTable())
        if (!metrics.inFont(QChar(c)) || metrics.horizontalAdvance(QChar(c)) != cell) return false;
    return true;
}

template <typename SetSize> QFont FixedPitchFont(SetSize setSize) {
    static const char* const families[] = {"Courier New", "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono",
                                           "FreeMono"};
    for (const char* family : families) {
        QFont font{QString::fromLatin1(family)};
        setSize(font);
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
        if (ShowsEveryCell(font)) return font;
    }
    // Returned unchecked when no listed family passes; setSize still applies, so both callers get
    // the size they asked for.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setSize(font);
    return font;
}
} // namespace

QFont FixedPitchFontPoints(qreal pointSize) {
    return FixedPitchFont([pointSize](QFont& f) { f.setPointSizeF(pointSize); });
}

QFont FixedPitchFontPixels(int pixelSize) {
    return FixedPitchFont([pixelSize](QFont& f) { f.setPixelSize(pixelSize); });
}
