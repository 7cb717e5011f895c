#include "app/DumpMarks.h"

#include "hex/HexViewUtils.h"
#include "hex/ui/HexView.h"

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {
// The columns of a dump line: "0x", 16 digits, 3 blanks, then two digits and a blank a byte, the
// hex field padded to DumpHexFieldWidth, then one character a byte.
constexpr int HexColumn = 2 + 16 + 3;
constexpr int TextColumn = HexColumn + static_cast<int>(DumpHexFieldWidth);

const QColor ExtentColour(90, 140, 230, 45);
const QColor BytesColour(255, 170, 0, 120);
} // namespace

int64_t DumpLineOffset(const QString& line) {
    if (line.size() < HexColumn || !line.startsWith(QLatin1String("0x"))) return -1;
    bool ok = false;
    const qulonglong offset = line.mid(2, 16).toULongLong(&ok, 16);
    return ok ? static_cast<int64_t>(offset) : -1;
}

TDumpMarks::TDumpMarks(QListWidget* listBox) : QStyledItemDelegate(listBox), FListBox(listBox) {
    listBox->setItemDelegate(this);
    listBox->viewport()->installEventFilter(this);
}

void TDumpMarks::SetMarks(TByteSpan extent, TByteSpan bytes) {
    if (extent == FExtent && bytes == FBytes) return;
    FExtent = extent;
    FBytes = bytes;
    FListBox->viewport()->update();
}

QSize TDumpMarks::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {QStyledItemDelegate::sizeHint(option, index).width(), ListBoxItemHeight(FListBox)};
}

QRect TDumpMarks::TextRect(const QStyleOptionViewItem& option) const {
    const QStyle* style = FListBox->style();
    // The style draws the text inside a margin of the focus frame's width and one pixel.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FListBox) + 1;
    return style->subElementRect(QStyle::SE_ItemViewItemText, &option, FListBox).adjusted(margin, 0, -margin, 0);
}

void TDumpMarks::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    const QString line = index.data(Qt::DisplayRole).toString();
    const int64_t first = DumpLineOffset(line);
    if (first < 0) return;
    const int count = std::clamp<int>(static_cast<int>(line.size()) - TextColumn, 0, DumpBytesPerLine);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QRect text = TextRect(opt);
    // The style leaves a margin before the text; the cells follow at the font's advance.
    const QFontMetricsF metrics(opt.font);
    const qreal cell = metrics.horizontalAdvance(QLatin1Char('0'));
    const auto cellX = [&](int column) { return text.left() + cell * column; };
    const auto mark = [&](TByteSpan span, const QColor& colour) {
        if (span.Size <= 0) return;
        const int64_t from = std::max<int64_t>(span.Offset, first);
        const int64_t to = std::min<int64_t>(span.Offset + (span.Size - 1), first + count - 1);
        if (from > to) return;
        const int a = static_cast<int>(from - first), b = static_cast<int>(to - first);
        const QRectF hex(cellX(HexColumn + 3 * a), option.rect.top(), cell * (3 * (b - a) + 2), option.rect.height());
        const QRectF chars(cellX(TextColumn + a), option.rect.top(), cell * (b - a + 1), option.rect.height());
        painter->fillRect(hex, colour);
        painter->fillRect(chars, colour);
    };
    mark(FExtent, ExtentColour);
    mark(FBytes, BytesColour);
}

std::optional<int64_t> TDumpMarks::ByteAt(const QPoint& pos) const {
    const QModelIndex index = FListBox->indexAt(pos);
    if (!index.isValid()) return std::nullopt;
    const QString line = index.data(Qt::DisplayRole).toString();
    const int64_t first = DumpLineOffset(line);
    if (first < 0) return std::nullopt;
    QStyleOptionViewItem opt;
    opt.initFrom(FListBox);
    opt.rect = FListBox->visualRect(index);
    opt.font = FListBox->font();
    initStyleOption(&opt, index);
    const QRect text = TextRect(opt);
    const qreal cell = QFontMetricsF(opt.font).horizontalAdvance(QLatin1Char('0'));
    if (cell <= 0) return std::nullopt;
    const qreal x = pos.x() - text.left();
    if (x < 0) return std::nullopt;
    const int column = static_cast<int>(x / cell);
    const int count = std::clamp<int>(static_cast<int>(line.size()) - TextColumn, 0, DumpBytesPerLine);
    int byte = -1;
    if (column >= HexColumn && column < HexColumn + 3 * count) byte = (column - HexColumn) / 3;
    if (column >= TextColumn && column < TextColumn + count) byte = column - TextColumn;
    if (byte < 0) return std::nullopt;
    return first + byte;
}

bool TDumpMarks::eventFilter(QObject* watched, QEvent* event) {
    // The type first: the list box also reports events while it is being destroyed, when its
    // viewport can no longer be asked for.
    if (event->type() == QEvent::MouseButtonPress && OnByteClicked && watched == FListBox->viewport()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            if (const auto at = ByteAt(mouse->position().toPoint())) {
                // The list box takes the press first, so that its line is selected as before.
                FListBox->setCurrentIndex(FListBox->indexAt(mouse->position().toPoint()));
                OnByteClicked(*at);
            }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}
