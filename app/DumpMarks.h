#pragma once
// Marks on the dump page: the selected chunk's extent shaded, the selected field's (or a found
// sequence's) bytes highlighted, in the hex and the text columns alike; and the byte under a click.

#include "presentation/FieldSpans.h"

#include <QStyledItemDelegate>

#include <functional>
#include <optional>

class QListWidget;

class TDumpMarks : public QStyledItemDelegate {
public:
    // Paints the lines of listBox (keeping its line height) and watches its clicks.
    explicit TDumpMarks(QListWidget* listBox);

    // Told the file offset of a byte clicked in the hex or the text column.
    std::function<void(int64_t offset)> OnByteClicked;

    // The spans marked; an empty span marks nothing.
    void SetMarks(TByteSpan extent, TByteSpan bytes);
    [[nodiscard]] TByteSpan Extent() const { return FExtent; }
    [[nodiscard]] TByteSpan Bytes() const { return FBytes; }

    // The file offset of the byte shown at pos of the list box's viewport; nothing off the bytes.
    [[nodiscard]] std::optional<int64_t> ByteAt(const QPoint& pos) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the text of a line starts and how wide one character cell is.
    [[nodiscard]] QRect TextRect(const QStyleOptionViewItem& option) const;

    QListWidget* FListBox;
    TByteSpan FExtent;
    TByteSpan FBytes;
};

// The file offset a dump line shows first ("0x" and 16 hex digits at its start); -1 for no such line.
[[nodiscard]] int64_t DumpLineOffset(const QString& line);
