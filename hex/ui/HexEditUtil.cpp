#include "hex/ui/HexEditUtil.h"

#include "hex/HexViewUtils.h"
#include "platform/ExceptionGuard.h"
#include "widgets/ByteCells.h"
#include "widgets/Dialogs.h"
#include "widgets/WaitCursor.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr int ByteColumns = TChunkBytes::Columns;
constexpr int TextColumn = ByteColumns + 1; // grid column of the text; the model's column 16
constexpr int ClientWidth = 769;
constexpr int ClientHeight = 613;
constexpr int GridHeight = 569;


QString TwoDigits(uint8_t value) {
    static const char digits[] = "0123456789ABCDEF";
    const QChar text[2] = {QLatin1Char(digits[value >> 4]), QLatin1Char(digits[value & 0xF])};
    return QString(text, 2);
}

bool IsCellDigit(QChar c) {
    return c == QLatin1Char(' ') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

bool IsBlankCell(const QString& text) { return text.isEmpty() || text == QLatin1String("  "); }

bool IsHexDigit(QChar c) { return c != QLatin1Char(' ') && IsCellDigit(c.toUpper()); }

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

bool CellTextValue(const QString& text, uint8_t& value) {
    if (text.size() > 2) return false;
    unsigned v = 0;
    for (qsizetype i = 0; i < 2; ++i) {
        const QChar c = i < text.size() ? text[i].toUpper() : QLatin1Char(' ');
        unsigned digit = 0;
        if (c == QLatin1Char(' '))
            digit = 0;
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            digit = c.unicode() - 'A' + 10;
        else
            return false;
        v = v * 16 + digit;
    }
    value = static_cast<uint8_t>(v);
    return true;
}

// The grid's cells, read on demand from the grid: the bytes as read, the pending changes and the few
// texts the user typed. Nothing is held per cell, so a chunk of 100 MiB costs its bytes and the
// view's row geometry, not a string per cell. Edits go to the form's handler.
class THexEditModel : public QAbstractTableModel {
public:
    THexEditModel(THexEditForm* form, const TChunkBytes& bytes)
        : QAbstractTableModel(form), FForm(form), FBytes(bytes) {}

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : FBytes.Rows(); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : TextColumn; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return FForm->StringGrid1->Cells(index.column() + 1, index.row() + 1);
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Vertical) {
            if (role == Qt::DisplayRole) return FForm->StringGrid1->Cells(0, section + 1);
            if (role == Qt::TextAlignmentRole)
                return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        } else if (role == Qt::DisplayRole) {
            // The byte columns are headed by their place in the row; the text column by nothing.
            return section < ByteColumns ? QString::asprintf("%02X", section) : QString();
        }
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        // Only cells that hold a byte can be chosen; the text column and the cells past the bytes
        // read are shown like the others but never selected.
        if (FBytes.HoldsByte(index.column() + 1, index.row() + 1))
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
        return Qt::ItemIsEnabled;
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || role != Qt::EditRole) return false;
        FForm->StringGrid1->SetCells(index.column() + 1, index.row() + 1, value.toString());
        FForm->StringGrid1SetEditText(index.column() + 1, index.row() + 1, value.toString());
        return true;
    }

    void CellChanged(int col, int row) {
        const QModelIndex at = index(row - 1, col - 1);
        emit dataChanged(at, at, {Qt::DisplayRole});
    }
    void AllChanged() { emit dataChanged(index(0, 0), index(rowCount({}) - 1, columnCount({}) - 1)); }
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }

private:
    THexEditForm* FForm;
    const TChunkBytes& FBytes;
};

namespace {

// A reset of the model around a change of the bytes' range, ended also when the change throws.
class TModelReset {
public:
    explicit TModelReset(THexEditModel* model) : FModel(model) {
        if (FModel != nullptr) FModel->BeginReset();
    }
    ~TModelReset() {
        if (FModel != nullptr) FModel->EndReset();
    }
    TModelReset(const TModelReset&) = delete;
    TModelReset& operator=(const TModelReset&) = delete;

private:
    THexEditModel* FModel;
};

// Asks the form before the grid's current cell moves, as the desktop grid asks before it selects one.
class THexSelectionModel : public QItemSelectionModel {
public:
    THexSelectionModel(QAbstractItemModel* model, THexEditForm* form) : QItemSelectionModel(model, form), FForm(form) {}

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
        if (index.isValid() && index != currentIndex() &&
            !FForm->StringGrid1SelectCell(index.column() + 1, index.row() + 1))
            return;
        QItemSelectionModel::setCurrentIndex(index, command);
    }

private:
    THexEditForm* FForm;
};

// The in-place editor with the form's mask, reporting every change of its text; and the form's
// painting after the grid's own. The editor shows what is typed into it: the form's rules mend the
// cell, not the text still being typed, so "G5" is taken as a whole, not as "00" then "5".
class THexCellDelegate : public QStyledItemDelegate {
public:
    explicit THexCellDelegate(THexEditForm* form) : QStyledItemDelegate(form), FForm(form) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int col = index.column() + 1;
        const int row = index.row() + 1;
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        editor->setInputMask(QtInputMask(FForm->StringGrid1GetEditMask(col, row)));
        QObject::connect(editor, &QLineEdit::textEdited, editor, [form = FForm, editor, col, row] {
            // The grid keeps the editor's text in the cell, then tells the form, which may mend it.
            const QString typed = editor->displayText();
            form->StringGrid1->SetCells(col, row, typed);
            form->StringGrid1SetEditText(col, row, typed);
            // A whole byte typed: on to the next one, as the fingers already are.
            if (editor->cursorPosition() >= typed.size() && typed.size() == 2 && IsHexDigit(typed[0]) &&
                IsHexDigit(typed[1]))
                form->StringGrid1->MoveOnFrom(editor, col, row);
        });
        return editor;
    }

    // Also called whenever the cell changes while the editor is open: once the user has typed, the
    // editor keeps the typed text, which the cell's mended text would otherwise replace.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* line = static_cast<QLineEdit*>(editor);
        if (line->isModified()) return;
        const QString text = index.data(Qt::EditRole).toString();
        if (line->displayText() == text) return;
        line->setText(text);
    }

    // An editor opened and closed again without a character typed leaves the cell as it was.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* line = static_cast<QLineEdit*>(editor);
        if (line->isModified()) model->setData(index, line->displayText(), Qt::EditRole);
    }

    // A key the mask refuses opens no editor on the grid.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (index.isValid() &&
            MaskRefusesKey(QtInputMask(FForm->StringGrid1GetEditMask(index.column() + 1, index.row() + 1)), event))
            return true;
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

    bool eventFilter(QObject* object, QEvent* event) override {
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

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        FForm->StringGrid1DrawCell(index.column() + 1, index.row() + 1, option.rect, painter);
    }

private:
    THexEditForm* FForm;
};

} // namespace

// --- THexGrid ---

THexGrid::THexGrid(QWidget* parent, const TChunkBytes& bytes, THexEditModel* model)
    : QTableView(parent), FBytes(bytes), FModel(model) {
    setFont(FixedPitchFontPixels(11));
    // Uniform, fixed rows: the view then never measures a row, whatever their number.
    QHeaderView* rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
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

int THexGrid::RowCount() const { return FBytes.Rows() + 1; }

QString THexGrid::Cells(int col, int row) const {
    if (row <= 0 || row > FBytes.Rows() || col < 0 || col > TextColumn) return {};
    if (col == 0) return QString::asprintf("0x%016llX", static_cast<unsigned long long>(FBytes.RowOffset(row)));
    if (col == TextColumn) {
        if (const auto it = FRowTexts.find(row); it != FRowTexts.end()) return it->second;
        const int count = FBytes.RowBytesRead(row);
        const int64_t rowStart = TChunkBytes::ByteIndex(1, row);
        char chars[ByteColumns];
        for (int i = 0; i < count; ++i) chars[i] = ByteDisplayChars[FBytes.OriginalAt(rowStart + i)];
        return BytesToCells(std::string_view(chars, static_cast<size_t>(count)));
    }
    if (!FBytes.HoldsByte(col, row)) return {};
    const int64_t byte = TChunkBytes::ByteIndex(col, row);
    if (const auto it = FCellTexts.find(byte); it != FCellTexts.end()) return it->second;
    return TwoDigits(FBytes.Current(byte));
}

void THexGrid::SetCells(int col, int row, const QString& text) {
    if (row <= 0 || row > FBytes.Rows() || col <= 0 || col > TextColumn) return;
    if (col == TextColumn) {
        FRowTexts[row] = text;
    } else {
        // A cell past the bytes read has no text to change.
        if (!FBytes.HoldsByte(col, row)) return;
        FCellTexts[TChunkBytes::ByteIndex(col, row)] = text;
    }
    FModel->CellChanged(col, row);
}

void THexGrid::ClearTexts() {
    FCellTexts.clear();
    FRowTexts.clear();
}

void THexGrid::MoveOnFrom(QWidget* editor, int col, int row) {
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    int nextCol = col + 1;
    int nextRow = row;
    if (nextCol > ByteColumns) {
        nextCol = 1;
        ++nextRow;
    }
    if (FBytes.HoldsByte(nextCol, nextRow)) setCurrentIndex(FModel->index(nextRow - 1, nextCol - 1));
}

QModelIndex THexGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    if (cursorAction != MoveEnd || FBytes.BytesRead() <= 0) return QTableView::moveCursor(cursorAction, modifiers);
    const int64_t last = FBytes.BytesRead() - 1;
    int row = static_cast<int>(last / ByteColumns);
    if (!(modifiers & Qt::ControlModifier) && currentIndex().isValid()) row = std::min(currentIndex().row(), row);
    const int64_t rowEnd = std::min<int64_t>(last, int64_t{row} * ByteColumns + ByteColumns - 1);
    return FModel->index(row, static_cast<int>(rowEnd % ByteColumns));
}

int THexGrid::Col() const { return currentIndex().isValid() ? currentIndex().column() + 1 : -1; }
int THexGrid::Row() const { return currentIndex().isValid() ? currentIndex().row() + 1 : -1; }

void THexGrid::SetColWidths(int col, int width) {
    if (col == 0)
        verticalHeader()->setFixedWidth(width);
    else
        horizontalHeader()->resizeSection(col - 1, width);
}

// --- THexEditForm ---

THexEditForm::THexEditForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HexEditForm"));
    setWindowTitle(QStringLiteral("Hex Edit"));

    FModel = new THexEditModel(this, FBytes);
    StringGrid1 = new THexGrid(this, FBytes, FModel);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    QItemSelectionModel* given = StringGrid1->selectionModel();
    StringGrid1->setSelectionModel(new THexSelectionModel(FModel, this));
    delete given;
    StringGrid1->setItemDelegate(new THexCellDelegate(this));
    StringGrid1->SetColWidths(0, 180);
    StringGrid1->SetColWidths(TextColumn, 120);

    bbtnOK = new QPushButton(QStringLiteral("Save Changes"), this);
    bbtnOK->setObjectName(QStringLiteral("bbtnOK"));
    bbtnOK->setFixedSize(110, 25);
    bbtnOK->setAutoDefault(false);
    bbtnOK->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    bbtnOK->setToolTip(QStringLiteral("Save Changes (Ctrl+S)"));
    bbtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    bbtnCancel->setObjectName(QStringLiteral("bbtnCancel"));
    bbtnCancel->setFixedSize(110, 25);
    bbtnCancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, (ClientHeight - GridHeight - 25) / 2, 8, (ClientHeight - GridHeight - 25 + 1) / 2);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(bbtnOK);
    buttons->addWidget(bbtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(StringGrid1, 1);
    layout->addLayout(buttons);
    resize(ClientWidth, ClientHeight);

    connect(bbtnOK, &QPushButton::clicked, this, [this] {
        bbtnOKClick();
        // A save that failed was told; the file then is not what the caller would reload.
        done(FSaveFailed ? QDialog::Rejected : QDialog::Accepted);
    });
    connect(bbtnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

THexEditForm::~THexEditForm() { FreeAll(); }

void THexEditForm::SetChunk(const std::string& fileName, int64_t offset, int64_t size,
                            const std::string& captionSuffix) {
    FFileName = fileName;
    FOffset = offset;
    FSize = size;
    FCaptionSuffix = captionSuffix;
}

void THexEditForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous() && !FShown) {
        FShown = true;
        FormShow();
    }
}

void THexEditForm::done(int result) {
    FormClose();
    QDialog::done(result);
}

void THexEditForm::FormShow() {
    GuardedVoid("THexEditForm.FormShow", [&] {
        if (!FFileName.empty() && !(FFileStream && FFileStream->IsOpen())) {
            auto stream = std::make_unique<TFileStream>();
            // The reader and the dump view keep their handles on the file meanwhile.
            if (!stream->Open(FFileName, TFileMode::ReadWrite)) throw std::runtime_error("file not opened");
            FFileStream = std::move(stream);
        }
        TWaitCursor wait;
        StringGrid1->ClearTexts();
        FSaveFailed = false;
        StringGrid1->SetColWidths(0, 180);
        StringGrid1->SetColWidths(TextColumn, 120);
        {
            // The rows stand, labelled, whatever happens to the reading.
            TModelReset reset(FModel);
            FBytes.SetRange(FOffset, FSize);
        }
        if (!FFileStream) throw std::runtime_error("file not open");
        FBytes.Read(*FFileStream);
        // Not a reset: that would rebuild the view's geometry of every row a second time.
        if (FBytes.Rows() > 0) FModel->AllChanged();

        setWindowTitle(windowTitle() + BytesToCells(FCaptionSuffix));
    });
}

void THexEditForm::FreeAll() noexcept {
    {
        TModelReset reset(FModel);
        FBytes.Clear();
        if (StringGrid1 != nullptr) StringGrid1->ClearTexts();
    }
    if (!FFileName.empty() && FFileStream) {
        FFileStream->Close();
        FFileStream.reset();
    }
}

void THexEditForm::FormClose() {
    GuardedVoid("THexEditForm.FormClose", [&] { FreeAll(); });
}

QString THexEditForm::StringGrid1GetEditMask(int, int) { return QStringLiteral(">AA"); }

void THexEditForm::StringGrid1SetEditText(int col, int row, const QString& value) {
    try {
        const QString text = value.toUpper();
        QChar first = text.isEmpty() ? QChar() : text[0];
        if (!IsCellDigit(first)) {
            StringGrid1->SetCells(col, row, QStringLiteral("00"));
            first = QLatin1Char('0');
        }
        if (text.size() < 2 || !IsCellDigit(text[1]))
            StringGrid1->SetCells(col, row, QString(first) + QLatin1Char('0'));
        if (IsBlankCell(text)) StringGrid1->SetCells(col, row, QStringLiteral("00"));
        uint8_t cellValue = 0;
        if (!CellTextValue(StringGrid1->Cells(col, row), cellValue)) throw std::invalid_argument("cell text");
        if (!AddChangedCell(col, row, cellValue)) throw std::runtime_error("change not recorded");
        if (!UpdateRow(row)) throw std::runtime_error("row not rebuilt");
    } catch (...) {
        StringGrid1->SetCells(col, row, QStringLiteral("00"));
    }
}

bool THexEditForm::StringGrid1SelectCell(int col, int row) {
    if (FLastCol > 0 && FLastRow > 0) {
        QString last = StringGrid1->Cells(FLastCol, FLastRow);
        if (!IsBlankCell(last)) {
            // A blank has counted as 0 all along; now the cell says so too.
            if (last[0] == QLatin1Char(' ')) last[0] = QLatin1Char('0');
            if (last.size() > 1 && last[1] == QLatin1Char(' ')) last[1] = QLatin1Char('0');
            if (last != StringGrid1->Cells(FLastCol, FLastRow)) StringGrid1->SetCells(FLastCol, FLastRow, last);
        }
    }
    if (col <= 0 || row <= 0 || col >= TextColumn) return false;
    if (IsBlankCell(StringGrid1->Cells(col, row))) return false;
    FLastCol = col;
    FLastRow = row;
    return true;
}

void THexEditForm::StringGrid1DrawCell(int col, int row, const QRect& rect, QPainter* painter) {
    if (col < 1 || col > ByteColumns || row < 1) return;
    if (FBytes.Pending(TChunkBytes::ByteIndex(col, row)) == nullptr) return;
    painter->save();
    painter->fillRect(rect, Qt::red);
    painter->setPen(Qt::white);
    painter->setFont(StringGrid1->font());
    painter->drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, StringGrid1->Cells(col, row));
    painter->restore();
}

void THexEditForm::bbtnOKClick() {
    GuardedVoid("THexEditForm.bbtnOKClick", [&] {
        if (FBytes.Changes().empty()) {
            Dialogs().ShowMessage(this, QStringLiteral("No changes to be saved."));
            return;
        }
        if (!Dialogs().ConfirmYesNo(this, QStringLiteral("This action will permanently change the file content. "
                                                         "Are you sure you want to save all changes?")))
            return;
        if (!SaveChanges()) {
            FSaveFailed = true;
            Dialogs().ShowError(this, QStringLiteral("The changes could not be saved to %1.\n\n"
                                                     "%2 of %3 changed bytes were written before the failure.")
                                          .arg(QString::fromLocal8Bit(FFileName.c_str()))
                                          .arg(FSavedCount)
                                          .arg(FBytes.Changes().size()));
        }
    });
}

int THexEditForm::GetChangedCellIndex(int col, int row) {
    return Guarded("THexEditForm.GetChangedCellIndex", -1, [&] { return FBytes.ChangeIndex(col, row); });
}

bool THexEditForm::GetOriginalValue(int col, int row, uint8_t& value) {
    return Guarded("THexEditForm.GetOriginalValue", false, [&] {
        if (!FBytes.Original(col, row, value)) throw std::out_of_range("no byte read for the cell");
        return true;
    });
}

bool THexEditForm::AddChangedCell(int col, int row, uint8_t value) {
    return Guarded("THexEditForm.AddChangedCell", false, [&] {
        // A cell without a byte is told about by the look-up.
        uint8_t original = 0;
        if (!GetOriginalValue(col, row, original)) return false;
        if (!FBytes.SetChange(col, row, value)) throw std::logic_error("change not recorded");
        FModel->CellChanged(col, row);
        return true;
    });
}

bool THexEditForm::UpdateRow(int row) {
    return Guarded("THexEditForm.UpdateRow", false, [&] {
        if (row < 1 || row > FBytes.Rows()) throw std::out_of_range("no such row");
        char chars[ByteColumns];
        size_t count = 0;
        for (int col = 1; col <= ByteColumns; ++col) {
            const QString text = StringGrid1->Cells(col, row);
            if (text.isEmpty()) continue;
            uint8_t value = 0;
            if (!CellTextValue(text, value)) throw std::invalid_argument("cell text");
            chars[count++] = ByteDisplayChars[value];
        }
        StringGrid1->SetCells(TextColumn, row, BytesToCells(std::string_view(chars, count)));
        return true;
    });
}

bool THexEditForm::SaveChanges() {
    FSavedCount = 0;
    return Guarded("THexEditForm.SaveChanges", false, [&] {
        if (!FFileStream || !FFileStream->IsOpen()) throw std::runtime_error("file not open");
        if (!FBytes.Save(*FFileStream, FSavedCount)) throw std::runtime_error("changes not saved");
        return true;
    });
}

// --- free functions ---

bool CanOpenReadWriteFile(const std::string& fileName) noexcept {
    return Guarded("CanOpenReadWriteFile", false, [&] {
        TFileStream stream;
        const bool opened = stream.Open(fileName, TFileMode::ReadWrite);
        stream.Close();
        return opened;
    });
}

bool EditFile(const std::string& fileName, const std::string& captionSuffix, int64_t offset, int64_t size) noexcept {
    return Guarded("EditFile", false, [&] {
        if (!FileExists(fileName)) {
            DebugOutput("kzt: Error in EditFile - file not found");
            return false;
        }
        if (!CanOpenReadWriteFile(fileName)) {
            DebugOutput("kzt: Error in EditFile - can not read/write file");
            return false;
        }
        auto form = std::make_unique<THexEditForm>();
        form->SetChunk(fileName, offset, size, captionSuffix);
        // No owner, yet centred on the window it was opened from.
        if (const QWidget* over = QApplication::activeWindow(); over != nullptr) {
            QRect frame = form->frameGeometry();
            frame.moveCenter(over->frameGeometry().center());
            // A small main window must not push the dialog off the screen.
            if (const QScreen* screen = over->screen(); screen != nullptr) {
                const QRect room = screen->availableGeometry();
                frame.moveLeft(
                    std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width())));
                frame.moveTop(
                    std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height())));
            }
            form->move(frame.topLeft());
        }
        return form->exec() == QDialog::Accepted;
    });
}
