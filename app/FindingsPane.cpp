/*
 * Fills a list with one line per finding: the type icon, the offset as "0x" and 16 upper-case hex
 * digits, and the message. The offset is kept in the line's data under OffsetRole. Lines without
 * that data are notes: the overflow count, the caller's note and the empty marker. A double click
 * or Return/Enter reads the offset back through RowOffset and passes it to OnGoTo, which notes
 * never reach.
 */
#include "app/FindingsPane.h"

#include "platform/ExceptionGuard.h"
#include "widgets/ByteCells.h"

#include <QKeyEvent>
#include <QStyle>

namespace {
// Where a line keeps the offset its finding names.
constexpr int OffsetRole = Qt::UserRole + 1;

// Example: 0x1A2B is shown as 0x0000000000001A2B.
QString OffsetText(int64_t offset) {
    return QStringLiteral("0x") +
           QString::number(static_cast<qulonglong>(offset), 16).toUpper().rightJustified(16, QLatin1Char('0'));
}

// A line that names no place: greyed, and nothing to go to.
void AddNote(QListWidget* list, const QString& text) {
    auto* item = new QListWidgetItem(text, list);
    // Only enabled, not selectable, so a click leaves no selection on a note.
    item->setFlags(Qt::ItemIsEnabled);
    item->setForeground(list->palette().color(QPalette::Disabled, QPalette::Text));
}
} // namespace

QIcon FindingIcon(const QWidget& widget, int32_t type) {
    return widget.style()->standardIcon(type == REPORT_ERROR ? QStyle::SP_MessageBoxCritical
                                                             : QStyle::SP_MessageBoxWarning);
}

TFindingsPane::TFindingsPane(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("FindingsPane1"));
    setFont(FixedPitchFontPixels(11));
    // Every line is one line of one fixed-pitch font, so the view may take one size for all lines.
    setUniformItemSizes(true);
    // Icons are square and as tall as a line of text.
    setIconSize(QSize(fontMetrics().height(), fontMetrics().height()));
    setMinimumHeight(fontMetrics().height() + 8);
    connect(this, &QListWidget::itemDoubleClicked, this, [this](const QListWidgetItem* item) { GoToItem(item); });
}

void TFindingsPane::ShowFindings(const std::vector<const TDamageFinding*>& findings, const QString& note) {
    // Painting is held off while up to MaxRows + 2 lines are rebuilt, so the list is drawn once at
    // the end.
    setUpdatesEnabled(false);
    clear();
    const QIcon warning = FindingIcon(*this, REPORT_WARNING);
    const QIcon error = FindingIcon(*this, REPORT_ERROR);
    // Example: with 1500 findings, 1000 lines are listed and a note says "500 further findings not
    // listed".
    const size_t shown = std::min(findings.size(), static_cast<size_t>(MaxRows));
    for (size_t i = 0; i < shown; ++i) {
        const TDamageFinding& f = *findings[i];
        const QString message = QString::fromUtf8(f.Text.data(), static_cast<qsizetype>(f.Text.size()));
        auto* item = new QListWidgetItem(f.Type == REPORT_ERROR ? error : warning,
                                         OffsetText(f.Offset) + QStringLiteral("  ") + message, this);
        item->setData(OffsetRole, QVariant::fromValue<qlonglong>(f.Offset));
        item->setToolTip(message);
    }
    if (findings.size() > shown)
        AddNote(this, QStringLiteral("%1 further findings not listed").arg(findings.size() - shown));
    if (!note.isEmpty()) AddNote(this, note);
    // Reached only when there were no findings and no note.
    if (count() == 0) AddNote(this, QStringLiteral("No findings."));
    setUpdatesEnabled(true);
}

int64_t TFindingsPane::RowOffset(int row) const {
    const QListWidgetItem* line = item(row);
    const QVariant offset = line != nullptr ? line->data(OffsetRole) : QVariant();
    // Gives -1 for a row out of range, where item returns null, and for a note line, whose
    // OffsetRole data is unset.
    return offset.isValid() ? offset.toLongLong() : -1;
}

void TFindingsPane::GoToItem(const QListWidgetItem* item) {
    GuardedVoid("TFindingsPane.GoToItem", [&] {
        const int64_t offset = item != nullptr ? RowOffset(row(item)) : -1;
        // Offset 0 is a valid place to go to; only the -1 of a note or of no item is ignored.
        if (offset >= 0 && OnGoTo) OnGoTo(offset);
    });
}

void TFindingsPane::keyPressEvent(QKeyEvent* event) {
    // Return and Enter go to the current line as a double click would; other keys keep the list's
    // own handling, such as moving the current line.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        GoToItem(currentItem());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}
