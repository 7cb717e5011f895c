/*
 * Runs the modal editor behind EditFile: on first show it opens the file read-write, reads the
 * chunk into FBytes and lets the view rebuild its rows. The model, grid, selection model and cell
 * delegate all report back through FGridEvents to the StringGrid1 handlers, so the form alone
 * decides which cells may be chosen, how typed text is mended and which cells are painted red.
 * Each typed byte is mended to two hex digits, recorded as a pending change in FBytes, and its
 * row's text column rebuilt. Save Changes writes the pending changes into the open file; every
 * close goes through done, which frees the bytes and closes the file.
 */
#include "hex/ui/HexEditUtil.h"

#include "hex/HexViewUtils.h"
#include "hex/ui/HexCellDelegate.h"
#include "hex/ui/HexEditModel.h"
#include "platform/ExceptionGuard.h"
#include "widgets/ByteCells.h"
#include "widgets/Dialogs.h"
#include "widgets/WaitCursor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr int ByteColumns = THexEditModel::ByteColumns;
constexpr int TextColumn = THexEditModel::TextColumn;
// Only the button strip uses these: 613 - 569 = 44 pixels below the grid hold the 25-pixel
// buttons.
constexpr int ClientWidth = 769;
constexpr int ClientHeight = 613;
constexpr int GridHeight = 569;

// Only upper-case digits count, so callers upper-case the text first; a blank counts as a digit.
bool IsCellDigit(QChar c) {
    return c == QLatin1Char(' ') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

bool IsBlankCell(const QString& text) { return text.isEmpty() || text == QLatin1String("  "); }

} // namespace

bool CellTextValue(const QString& text, uint8_t& value) {
    // A missing character is read as a blank, so "" gives 0, "7" gives 0x70 and "A " gives 0xA0;
    // lower case is accepted through toUpper.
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

// --- THexEditForm ---

THexEditForm::THexEditForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HexEditForm"));
    setWindowTitle(QStringLiteral("Hex Edit"));

    // The lambdas capture this, and the model, grid, selection model and delegate keep references
    // to FGridEvents, so these must be set before any of them is created.
    FGridEvents.EditMask = [this](int col, int row) { return StringGrid1GetEditMask(col, row); };
    FGridEvents.EditText = [this](int col, int row, const QString& value) { StringGrid1SetEditText(col, row, value); };
    FGridEvents.SelectCell = [this](int col, int row) { return StringGrid1SelectCell(col, row); };
    FGridEvents.DrawCell = [this](int col, int row, const QRect& rect, QPainter* painter) {
        StringGrid1DrawCell(col, row, rect, painter);
    };
    const THexGridEvents& events = FGridEvents;
    FModel = new THexEditModel(this, FBytes, events);
    StringGrid1 = new THexGrid(this, FBytes, FModel);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    // setSelectionModel does not delete the view's previous selection model, so it is deleted
    // here; the replacement asks SelectCell before the current cell moves.
    QItemSelectionModel* given = StringGrid1->selectionModel();
    StringGrid1->setSelectionModel(new THexSelectionModel(FModel, this, events));
    delete given;
    StringGrid1->setItemDelegate(new THexCellDelegate(this, StringGrid1, events));
    // Column 0 is the row labels' width; byte columns keep the grid's default of 24.
    StringGrid1->SetColWidths(0, 180);
    StringGrid1->SetColWidths(TextColumn, 120);

    bbtnOK = new QPushButton(QStringLiteral("Save Changes"), this);
    bbtnOK->setObjectName(QStringLiteral("bbtnOK"));
    bbtnOK->setFixedSize(110, 25);
    // Without auto-default the buttons are not pressed by Enter while a cell has focus.
    bbtnOK->setAutoDefault(false);
    bbtnOK->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    bbtnOK->setToolTip(QStringLiteral("Save Changes (Ctrl+S)"));
    bbtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    bbtnCancel->setObjectName(QStringLiteral("bbtnCancel"));
    bbtnCancel->setFixedSize(110, 25);
    bbtnCancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    // (44 - 25) / 2 = 9 pixels above the buttons and (44 - 25 + 1) / 2 = 10 below, so the odd
    // pixel goes to the bottom.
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

    // The click always closes the dialog: Accepted also when nothing was saved because there were
    // no changes or the question was declined, and Rejected only after a failed write.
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
    // Spontaneous shows, such as a restore from minimised, and any later show do not read the
    // chunk again, so the caption suffix is appended once.
    if (!event->spontaneous() && !FShown) {
        FShown = true;
        FormShow();
    }
}

void THexEditForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !FBytes.Changes().empty()) {
        // Accepting stops QDialog from rejecting at once; answering No leaves the dialog open with
        // its changes. Without pending changes Escape rejects as usual.
        event->accept();
        const QString question = QStringLiteral("Discard the %1 byte(s) you changed?").arg(FBytes.Changes().size());
        if (Dialogs().ConfirmYesNo(this, question)) reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void THexEditForm::done(int result) {
    // Every way out, whether Save, Cancel or Escape, passes here, so the file is closed before
    // exec returns.
    FormClose();
    QDialog::done(result);
}

void THexEditForm::FormShow() {
    GuardedVoid("THexEditForm.FormShow", [&] {
        // The stream is opened only when not already open, and only when a file name was set.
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
        // With no file name the rows exist but nothing is read, and this throws.
        if (!FFileStream) throw std::runtime_error("file not open");
        FBytes.Read(*FFileStream);
        // Not a reset: that would rebuild the view's geometry of every row a second time.
        if (FBytes.Rows() > 0) FModel->AllChanged();

        setWindowTitle(windowTitle() + BytesToCells(FCaptionSuffix));
    });
}

void THexEditForm::FreeAll() noexcept {
    {
        // The reset makes the view drop its rows before the bytes they describe are cleared; the
        // grid is absent when the constructor did not finish.
        TModelReset reset(FModel);
        FBytes.Clear();
        if (StringGrid1 != nullptr) StringGrid1->ClearTexts();
    }
    // The stream is closed only when a file name was set, as in FormShow.
    if (!FFileName.empty() && FFileStream) {
        FFileStream->Close();
        FFileStream.reset();
    }
}

void THexEditForm::FormClose() {
    GuardedVoid("THexEditForm.FormClose", [&] { FreeAll(); });
}

// Every cell gets the same mask; the position is ignored.
QString THexEditForm::StringGrid1GetEditMask(int, int) { return QStringLiteral(">AA"); }

// Trace: "7" becomes "70" and 0x70; "G1" fails the first digit, so the cell is set to "00", the
// second digit passes and the value is 0; an empty text becomes "00". A valid pair such as "5C" is
// left as setData stored it. The value is then read back from the cell, recorded as a change and
// the row's text rebuilt.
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
        // Any failure leaves the cell reading "00".
        StringGrid1->SetCells(col, row, QStringLiteral("00"));
    }
}

bool THexEditForm::StringGrid1SelectCell(int col, int row) {
    // The cell being left is mended first, whether or not the new cell is accepted.
    if (FLastCol > 0 && FLastRow > 0) {
        QString last = StringGrid1->Cells(FLastCol, FLastRow);
        if (!IsBlankCell(last)) {
            // A blank has counted as 0 all along; now the cell says so too.
            if (last[0] == QLatin1Char(' ')) last[0] = QLatin1Char('0');
            if (last.size() > 1 && last[1] == QLatin1Char(' ')) last[1] = QLatin1Char('0');
            // Set only when a blank was replaced, so an unchanged cell is not repainted.
            if (last != StringGrid1->Cells(FLastCol, FLastRow)) StringGrid1->SetCells(FLastCol, FLastRow, last);
        }
    }
    // The offset labels, the text column and row 0 are refused; so are blank cells, such as those
    // past the bytes read.
    if (col <= 0 || row <= 0 || col >= TextColumn) return false;
    if (IsBlankCell(StringGrid1->Cells(col, row))) return false;
    // Remembered only when accepted, so the next move mends the last cell actually chosen.
    FLastCol = col;
    FLastRow = row;
    return true;
}

void THexEditForm::StringGrid1DrawCell(int col, int row, const QRect& rect, QPainter* painter) {
    if (col < 1 || col > ByteColumns || row < 1) return;
    // Only a byte with a pending change is painted here; every other cell keeps the default
    // painting.
    if (FBytes.Pending(TChunkBytes::ByteIndex(col, row)) == nullptr) return;
    painter->save();
    painter->fillRect(rect, Qt::red);
    painter->setPen(Qt::white);
    painter->setFont(StringGrid1->font());
    // The grid's font and a 2-pixel inset keep the red cell's text level with the unpainted cells.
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
        // On failure FSavedCount tells how many changes reached the file before it stopped.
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
        // The cell must hold a byte that was read; a cell past the end throws here.
        if (!FBytes.Original(col, row, value)) throw std::out_of_range("no byte read for the cell");
        return true;
    });
}

bool THexEditForm::AddChangedCell(int col, int row, uint8_t value) {
    return Guarded("THexEditForm.AddChangedCell", false, [&] {
        // A cell without a byte is told about by the look-up.
        uint8_t original = 0;
        // The original value itself is not used: the look-up only checks that the cell holds a
        // byte.
        if (!GetOriginalValue(col, row, original)) return false;
        if (!FBytes.SetChange(col, row, value)) throw std::logic_error("change not recorded");
        // Repaints the cell so StringGrid1DrawCell sees the pending change and paints it red.
        FModel->CellChanged(col, row);
        return true;
    });
}

bool THexEditForm::UpdateRow(int row) {
    return Guarded("THexEditForm.UpdateRow", false, [&] {
        if (row < 1 || row > FBytes.Rows()) throw std::out_of_range("no such row");
        char chars[ByteColumns];
        size_t count = 0;
        // Rebuilds the row from what the cells show now, typed texts included, skipping empty
        // cells past the bytes read; a "  " cell counts as 0.
        for (int col = 1; col <= ByteColumns; ++col) {
            const QString text = StringGrid1->Cells(col, row);
            if (text.isEmpty()) continue;
            uint8_t value = 0;
            if (!CellTextValue(text, value)) throw std::invalid_argument("cell text");
            chars[count++] = ByteDisplayChars[value];
        }
        // Stored as the row's text, which Cells prefers over the bytes as read.
        StringGrid1->SetCells(TextColumn, row, BytesToCells(std::string_view(chars, count)));
        return true;
    });
}

bool THexEditForm::SaveChanges() {
    // Reset before the guard, so a failure before writing reports 0 changes written.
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
        // A throwaway stream: the file is opened and closed again only to test access.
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
                // The std::max keeps the upper bound at least the lower one when the frame is
                // larger than the screen, as std::clamp requires; with room 0 to 1919 and a width
                // of 800, left is kept between 0 and 1119.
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
