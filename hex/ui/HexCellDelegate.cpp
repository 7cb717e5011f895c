#include "hex/ui/HexCellDelegate.h"

#include "hex/ui/HexGrid.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace {

bool IsHexDigit(QChar c) {
    const QChar upper = c.toUpper();
    return (upper >= QLatin1Char('0') && upper <= QLatin1Char('9')) ||
           (upper >= QLatin1Char('A') && upper <= QLatin1Char('F'));
}

// Whether a position of a Qt input mask takes the character. Only the kinds of position the editor's
// masks use are known; any other takes nothing.
bool MaskPositionTakes(QChar position, QChar c) {
    switch (position.unicode()) {
    case 'A':
    case 'a': return c.isLetter();
    case 'N':
    case 'n': return c.isLetterOrNumber();
    case '9':
    case '0': return c.isDigit();
    case 'X':
    case 'x': return c.isPrint();
    default: return false;
    }
}

// True when the key would type something the mask has no position for. Qt's masked line edit drops
// such a key, but only after it has cleared the selection, and so the editor's whole text with it.
bool MaskRefusesKey(const QString& qtMask, const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const QString text = static_cast<const QKeyEvent*>(event)->text();
    if (text.isEmpty() || !text[0].isPrint()) return false;
    for (const QChar c : text) {
        if (!std::any_of(qtMask.begin(), qtMask.end(), [c](QChar position) { return MaskPositionTakes(position, c); }))
            return true;
    }
    return false;
}

// The edit masks are written in the desktop toolkit's notation, where 'A' is a required letter or
// digit; Qt calls that 'N'. The case marks and the other positions read the same in both.
QString QtInputMask(const QString& toolkitMask) {
    QString mask = toolkitMask;
    for (QChar& c : mask) {
        if (c == QLatin1Char('A'))
            c = QLatin1Char('N');
        else if (c == QLatin1Char('a'))
            c = QLatin1Char('n');
    }
    return mask;
}

} // namespace

THexCellDelegate::THexCellDelegate(QObject* parent, THexGrid* grid, const THexGridEvents& events)
    : QStyledItemDelegate(parent), FGrid(grid), FEvents(events) {}

// The editor shows what is typed into it: the form's rules mend the cell, not the text still being
// typed, so "G5" is taken as a whole, not as "00" then "5".
QWidget* THexCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int col = index.column() + 1;
    const int row = index.row() + 1;
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setInputMask(QtInputMask(FEvents.EditMask(col, row)));
    QObject::connect(editor, &QLineEdit::textEdited, editor, [grid = FGrid, &events = FEvents, editor, col, row] {
        // The grid keeps the editor's text in the cell, then tells the form, which may mend it.
        const QString typed = editor->displayText();
        grid->SetCells(col, row, typed);
        events.EditText(col, row, typed);
        // A whole byte typed: on to the next one, as the fingers already are.
        if (editor->cursorPosition() >= typed.size() && typed.size() == 2 && IsHexDigit(typed[0]) &&
            IsHexDigit(typed[1]))
            grid->MoveOnFrom(editor, col, row);
    });
    return editor;
}

void THexCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* line = static_cast<QLineEdit*>(editor);
    if (line->isModified()) return;
    const QString text = index.data(Qt::EditRole).toString();
    if (line->displayText() == text) return;
    line->setText(text);
}

void THexCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* line = static_cast<QLineEdit*>(editor);
    if (line->isModified()) model->setData(index, line->displayText(), Qt::EditRole);
}

bool THexCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    if (index.isValid() && MaskRefusesKey(QtInputMask(FEvents.EditMask(index.column() + 1, index.row() + 1)), event))
        return true;
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool THexCellDelegate::eventFilter(QObject* object, QEvent* event) {
    if (auto* editor = qobject_cast<QLineEdit*>(object); editor != nullptr && event->type() == QEvent::KeyPress) {
        // Refused in the editor too, before it clears its selection for it.
        if (MaskRefusesKey(editor->inputMask(), event)) return true;
        // Qt keeps an editor open on Return while its mask is not filled; the grid takes what was
        // typed, a blank counting as 0, so Return always ends the edit.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void THexCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    FEvents.DrawCell(index.column() + 1, index.row() + 1, option.rect, painter);
}
