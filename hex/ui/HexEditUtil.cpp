#include "hex/ui/HexEditUtil.h"

#include "widgets/Dialogs.h"
#include "platform/ExceptionGuard.h"
#include "widgets/ByteCells.h"
#include "hex/HexViewUtils.h"
#include "widgets/WaitCursor.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <stdexcept>

namespace {

constexpr int ByteColumns = 16;
constexpr int TextColumn = 17; // grid column of the text; the model's column 16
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

// The edit masks are written in the desktop toolkit's notation, where 'A' is a required letter or
// digit; Qt calls that 'N'. The case marks and the other positions read the same in both.
QString QtInputMask(const QString& toolkitMask) {
    QString mask = toolkitMask;
    for (QChar& c : mask) {
        if (c == QLatin1Char('A')) c = QLatin1Char('N');
        else if (c == QLatin1Char('a')) c = QLatin1Char('n');
    }
    return mask;
}

// The buffer the whole range is read into. Large ones are asked for in huge pages: faulting in
// 100 MiB page by page costs more than reading it from the page cache.
std::unique_ptr<uint8_t[], TByteBufferFree> AllocateBytes(int64_t size) {
    constexpr size_t hugePage = size_t{2} << 20;
    const size_t bytes = std::max<size_t>(static_cast<size_t>(size), 1);
    void* block = nullptr;
    if (bytes >= hugePage) {
        block = std::aligned_alloc(hugePage, (bytes + hugePage - 1) / hugePage * hugePage);
        if (block != nullptr) ::madvise(block, bytes, MADV_HUGEPAGE);
    } else {
        block = std::malloc(bytes);
    }
    if (block == nullptr) throw std::bad_alloc();
    return std::unique_ptr<uint8_t[], TByteBufferFree>(static_cast<uint8_t*>(block));
}

} // namespace

void TByteBufferFree::operator()(uint8_t* bytes) const noexcept { std::free(bytes); }

bool CellTextValue(const QString& text, uint8_t& value) {
    if (text.size() > 2) return false;
    unsigned v = 0;
    for (qsizetype i = 0; i < 2; ++i) {
        const QChar c = i < text.size() ? text[i].toUpper() : QLatin1Char(' ');
        unsigned digit = 0;
        if (c == QLatin1Char(' ')) digit = 0;
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digit = c.unicode() - '0';
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) digit = c.unicode() - 'A' + 10;
        else return false;
        v = v * 16 + digit;
    }
    value = static_cast<uint8_t>(v);
    return true;
}

// The grid's cells, read on demand from the form: the bytes as read, the pending changes and the few
// texts the user typed. Nothing is held per cell, so a chunk of 100 MiB costs its bytes and the
// view's row geometry, not a string per cell.
class THexEditModel : public QAbstractTableModel {
public:
    explicit THexEditModel(THexEditForm* form) : QAbstractTableModel(form), FForm(form) {}

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : FForm->DataRows(); }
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
            if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        } else if (role == Qt::DisplayRole) {
            return QString();
        }
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        // Only cells that hold a byte can be chosen; the text column and the cells past the bytes
        // read are shown like the others but never selected.
        const int64_t byte = int64_t{ByteColumns} * index.row() + index.column();
        if (index.column() < ByteColumns && byte < FForm->BytesRead())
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
};

namespace {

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
// painting after the grid's own.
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
            // A mended text reaches the editor through the cell's change (setEditorData).
        });
        return editor;
    }

    // Also called whenever the cell changes while the editor is open (every key typed): the text is
    // set only when it differs, so the cursor stays where the typing left it.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* line = static_cast<QLineEdit*>(editor);
        const QString text = index.data(Qt::EditRole).toString();
        if (line->displayText() == text) return;
        const int at = line->cursorPosition();
        line->setText(text);
        line->setCursorPosition(at);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QLineEdit*>(editor)->displayText(), Qt::EditRole);
    }

    // Qt keeps an editor open on Return while its mask is not filled; the grid takes what was typed,
    // a blank counting as 0, so Return always ends the edit.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (auto* editor = qobject_cast<QLineEdit*>(object); editor != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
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

THexGrid::THexGrid(THexEditForm* form) : QTableView(form), FForm(form) {}

int THexGrid::RowCount() const { return FForm->DataRows() + 1; }

QString THexGrid::Cells(int col, int row) const {
    const THexEditForm& f = *FForm;
    if (row <= 0 || row > f.DataRows() || col < 0 || col > TextColumn) return {};
    const int64_t rowStart = int64_t{ByteColumns} * (row - 1);
    if (col == 0) return QString::asprintf("0x%016llX", static_cast<unsigned long long>(f.FOffset + rowStart));
    if (col == TextColumn) {
        if (const auto it = f.FRowTexts.find(row); it != f.FRowTexts.end()) return it->second;
        const int64_t count = std::clamp<int64_t>(f.FBytesRead - rowStart, 0, ByteColumns);
        char chars[ByteColumns];
        for (int64_t i = 0; i < count; ++i) chars[i] = ByteDisplayChars[f.FOriginalData[static_cast<size_t>(rowStart + i)]];
        return BytesToCells(std::string_view(chars, static_cast<size_t>(count)));
    }
    const int64_t byte = rowStart + (col - 1);
    if (byte >= f.FBytesRead) return {};
    if (const auto it = f.FCellTexts.find(byte); it != f.FCellTexts.end()) return it->second;
    const uint8_t* pending = f.PendingValue(byte);
    return TwoDigits(pending != nullptr ? *pending : f.FOriginalData[static_cast<size_t>(byte)]);
}

void THexGrid::SetCells(int col, int row, const QString& text) {
    THexEditForm& f = *FForm;
    if (row <= 0 || row > f.DataRows() || col <= 0 || col > TextColumn) return;
    if (col == TextColumn) {
        f.FRowTexts[row] = text;
    } else {
        const int64_t byte = int64_t{ByteColumns} * (row - 1) + (col - 1);
        // A cell past the bytes read has no text to change.
        if (byte >= f.FBytesRead) return;
        f.FCellTexts[byte] = text;
    }
    if (f.FModel != nullptr) f.FModel->CellChanged(col, row);
}

int THexGrid::Col() const { return currentIndex().isValid() ? currentIndex().column() + 1 : -1; }
int THexGrid::Row() const { return currentIndex().isValid() ? currentIndex().row() + 1 : -1; }

void THexGrid::SetColWidths(int col, int width) {
    if (col == 0) verticalHeader()->setFixedWidth(width);
    else horizontalHeader()->resizeSection(col - 1, width);
}

// --- THexEditForm ---

THexEditForm::THexEditForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HexEditForm"));
    setWindowTitle(QStringLiteral("Hex Edit"));

    FModel = new THexEditModel(this);
    StringGrid1 = new THexGrid(this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setFont(FixedPitchFontPixels(11));
    // Uniform, fixed rows: the view then never measures a row, whatever their number.
    QHeaderView* rows = StringGrid1->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(QFontMetrics(StringGrid1->font()).height() + 6);
    rows->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rows->setFont(StringGrid1->font());
    rows->setSectionsClickable(false);
    rows->setHighlightSections(false);
    QHeaderView* columns = StringGrid1->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setMinimumSectionSize(1);
    columns->setDefaultSectionSize(24);
    columns->setFixedHeight(rows->defaultSectionSize());
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    StringGrid1->setModel(FModel);
    QItemSelectionModel* given = StringGrid1->selectionModel();
    StringGrid1->setSelectionModel(new THexSelectionModel(FModel, this));
    delete given;
    StringGrid1->setItemDelegate(new THexCellDelegate(this));
    StringGrid1->setShowGrid(true);
    StringGrid1->setWordWrap(false);
    StringGrid1->setTextElideMode(Qt::ElideNone);
    StringGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    StringGrid1->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                                 QAbstractItemView::EditKeyPressed);
    StringGrid1->setTabKeyNavigation(false);
    StringGrid1->setCornerButtonEnabled(false);
    StringGrid1->SetColWidths(0, 180);
    StringGrid1->SetColWidths(TextColumn, 120);

    bbtnOK = new QPushButton(QStringLiteral("Save Changes"), this);
    bbtnOK->setObjectName(QStringLiteral("bbtnOK"));
    bbtnOK->setFixedSize(110, 25);
    bbtnOK->setAutoDefault(false);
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

const uint8_t* THexEditForm::PendingValue(int64_t index) const {
    const auto it = FPendingValues.find(index);
    return it == FPendingValues.end() ? nullptr : &it->second;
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
        FChangedCells.clear();
        FPendingValues.clear();
        FCellTexts.clear();
        FRowTexts.clear();
        FSaveFailed = false;
        StringGrid1->SetColWidths(0, 180);
        StringGrid1->SetColWidths(TextColumn, 120);

        if (FSize < 0 || (FSize + 15) / 16 > INT_MAX - 1) throw std::length_error("range too large for the grid");
        // The rows stand, labelled, whatever happens to the reading.
        FModel->BeginReset();
        FDataRows = static_cast<int>((FSize + 15) / 16);
        FBytesRead = 0;
        FModel->EndReset();

        FOriginalData = AllocateBytes(FSize);
        if (!FFileStream || !FFileStream->Seek(FOffset)) throw std::runtime_error("file not positioned");
        FBytesRead = FFileStream->Read(FOriginalData.get(), FSize);
        // Not a reset: that would rebuild the view's geometry of every row a second time.
        if (FDataRows > 0) FModel->AllChanged();

        setWindowTitle(windowTitle() + BytesToCells(FCaptionSuffix));
    });
}

void THexEditForm::FreeAll() noexcept {
    if (FModel != nullptr) FModel->BeginReset();
    FDataRows = 0;
    FBytesRead = 0;
    FOriginalData.reset();
    FChangedCells.clear();
    FPendingValues.clear();
    FCellTexts.clear();
    FRowTexts.clear();
    if (FModel != nullptr) FModel->EndReset();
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
        if (text.size() < 2 || !IsCellDigit(text[1])) StringGrid1->SetCells(col, row, QString(first) + QLatin1Char('0'));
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
    if (PendingValue(int64_t{ByteColumns} * (row - 1) + (col - 1)) == nullptr) return;
    painter->save();
    painter->fillRect(rect, Qt::red);
    painter->setPen(Qt::white);
    painter->setFont(StringGrid1->font());
    painter->drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, StringGrid1->Cells(col, row));
    painter->restore();
}

void THexEditForm::bbtnOKClick() {
    GuardedVoid("THexEditForm.bbtnOKClick", [&] {
        if (FChangedCells.empty()) {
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
                                          .arg(FChangedCells.size()));
        }
    });
}

int THexEditForm::GetChangedCellIndex(int col, int row) {
    return Guarded("THexEditForm.GetChangedCellIndex", -1, [&] {
        for (size_t i = 0; i < FChangedCells.size(); ++i)
            if (FChangedCells[i].Col == col && FChangedCells[i].Row == row) return static_cast<int>(i);
        return -1;
    });
}

bool THexEditForm::GetOriginalValue(int col, int row, uint8_t& value) {
    return Guarded("THexEditForm.GetOriginalValue", false, [&] {
        const int64_t byte = int64_t{ByteColumns} * (row - 1) + (col - 1);
        if (col < 1 || col > ByteColumns || row < 1 || byte >= FBytesRead || !FOriginalData)
            throw std::out_of_range("no byte read for the cell");
        value = FOriginalData[static_cast<size_t>(byte)];
        return true;
    });
}

bool THexEditForm::AddChangedCell(int col, int row, uint8_t value) {
    return Guarded("THexEditForm.AddChangedCell", false, [&] {
        const int at = GetChangedCellIndex(col, row);
        uint8_t original = 0;
        if (!GetOriginalValue(col, row, original)) return false;
        const int64_t byte = int64_t{ByteColumns} * (row - 1) + (col - 1);
        if (at >= 0) {
            if (value == original) {
                FChangedCells.erase(FChangedCells.begin() + at);
                FPendingValues.erase(byte);
            } else {
                FChangedCells[static_cast<size_t>(at)].Value = value;
                FPendingValues[byte] = value;
            }
        } else if (value != original) {
            FChangedCells.push_back({col, row, value});
            FPendingValues[byte] = value;
        }
        FModel->CellChanged(col, row);
        return true;
    });
}

bool THexEditForm::UpdateRow(int row) {
    return Guarded("THexEditForm.UpdateRow", false, [&] {
        if (row < 1 || row > FDataRows) throw std::out_of_range("no such row");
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
        // The editor only overwrites: should the file have shrunk meanwhile, a byte now past its end
        // is not written, as that would make the file longer.
        FFileStream->RefreshSize();
        for (const TChangedCell& change : FChangedCells) {
            const int64_t at = FOffset + int64_t{ByteColumns} * (change.Row - 1) + (change.Col - 1);
            if (at >= FFileStream->Size()) throw std::out_of_range("byte past the end of the file");
            if (!FFileStream->Seek(at) || FFileStream->Write(&change.Value, 1) != 1)
                throw std::runtime_error("byte not written");
            ++FSavedCount;
        }
        // Saved means on the disk, before the user is told it is done.
        if (!FFileStream->Flush()) throw std::runtime_error("not flushed");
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
        form->FFileName = fileName;
        form->FOffset = offset;
        form->FSize = size;
        form->FCaptionSuffix = captionSuffix;
        // No owner, yet centred on the window it was opened from.
        if (const QWidget* over = QApplication::activeWindow(); over != nullptr) {
            QRect frame = form->frameGeometry();
            frame.moveCenter(over->frameGeometry().center());
            // A small main window must not push the dialog off the screen.
            if (const QScreen* screen = over->screen(); screen != nullptr) {
                const QRect room = screen->availableGeometry();
                frame.moveLeft(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width())));
                frame.moveTop(std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height())));
            }
            form->move(frame.topLeft());
        }
        return form->exec() == QDialog::Accepted;
    });
}
