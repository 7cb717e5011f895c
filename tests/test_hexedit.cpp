// The chunk editor through its real grid: layout, the typed-text rules, pending changes and their
// marks, saving in place; and Tools > Hex Edit Chunk in the main window.

#include "app/TreePanel.h"
#include "app/TreeWidgetNodes.h"
#include "app/Unit1.h"
#include "hex/HexViewUtils.h"
#include "hex/ui/HexEditUtil.h"
#include "hex/ui/HexView.h"
#include "platform/DebugOutput.h"
#include "tests/AviBuilder.h"
#include "tests/ScriptedDialogs.h"
#include "tests/TempFile.h"
#include "widgets/ByteCells.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// Used only by HexEditChunkTest's constructor, to point QSettings at the test's own directory.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Each byte is one more than the last, wrapping past 0xFF, so Bytes(3, 0xFE) is FE FF 00. With the
// default start of 0x11, file offset n holds 0x11 + n: offset 0x10 holds 0x21. The tests below
// work out their expected cells this way.
std::string Bytes(size_t count, uint8_t start = 0x11) {
    std::string s(count, '\0');
    for (size_t i = 0; i < count; ++i) s[i] = static_cast<char>((start + i) & 0xFF);
    return s;
}

// The text column's cell for these bytes.
QString TextCells(const std::string& bytes) {
    // Maps each byte through the same display table the dump uses, then builds the cell text from
    // those characters. The expected text column is therefore made the same way as the editor's,
    // whatever the table does to control bytes.
    std::string chars;
    for (unsigned char b : bytes) chars.push_back(ByteDisplayChars[b]);
    return BytesToCells(chars);
}

// Runs act on the editor once EditFile has shown it modally; the editor must be closed by act.
void WhenEditorShows(std::function<void(THexEditForm&)> act) {
    // The timer lives on the heap because it must outlive this call. EditFile blocks in its modal
    // loop, and the timer fires inside that loop. It polls every 5 ms until the active modal
    // widget is a visible editor.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* form = dynamic_cast<THexEditForm*>(QApplication::activeModalWidget());
        if (form == nullptr || !form->isVisible()) return;
        // Stopped before act runs, so events that act processes cannot fire the timer again and
        // run act twice. deleteLater frees it once control is back in the event loop.
        timer->stop();
        timer->deleteLater();
        act(*form);
    });
    timer->start();
}

// Closes any modal window that opens while it lives and remembers that one did: for the cases
// where no window may open at all.
class TModalWatcher {
public:
    // Polls every 5 ms while the watcher lives. It closes whatever modal widget is active, so a
    // test expecting none cannot hang in a modal loop, and it records that one appeared. FTimer is
    // a member, so the polling stops when the watcher goes out of scope.
    TModalWatcher() {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                Shown = true;
                modal->close();
            }
        });
        FTimer.start(5);
    }
    bool Shown = false;

private:
    QTimer FTimer;
};

// The grid's model cell of a grid cell.
QModelIndex CellIndex(const THexEditForm& form, int col, int row) {
    // Grid coordinates keep column 0 and row 0 for the offset labels and the header. The model has
    // neither, because the offsets are its row header, so both numbers drop by one. For example,
    // byte cell (1,1) is model index (0,0), and text column 17 is model column 16.
    return form.StringGrid1->model()->index(row - 1, col - 1);
}

// An editor shown without a modal loop, over a file of the test's own.
class HexEditFormTest : public ::testing::Test {
protected:
    // Writes the bytes to a fresh file and keeps them in Original for later comparison. It then
    // sets the editor on size bytes from offset, with suffix as the tail of the title ("Hex Edit"
    // + suffix). show() rather than exec() leaves the test without a modal loop, and processEvents
    // lets the grid lay out.
    void Open(const std::string& fileBytes, int64_t offset, int64_t size, const std::string& suffix = " [    ]") {
        Original = fileBytes;
        File = Dir.File("chunk.bin");
        WriteWholeFile(File, fileBytes);
        Form = std::make_unique<THexEditForm>();
        Form->SetChunk(File, offset, size, suffix);
        Form->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // Rejects an editor that is still open, so no save is attempted before the form is
        // destroyed. Tests that closed it themselves skip this step.
        if (Form && Form->isVisible()) Form->reject();
        Form.reset();
    }
    // Types text into the cell as the grid's in-place editor reports it.
    void Type(int col, int row, const QString& text) {
        // Does both halves of what an in-place edit does: the cell gets the text, and the
        // edit-text handler is told of it. The handler then builds or drops the pending change and
        // updates the text column.
        Form->StringGrid1->SetCells(col, row, text);
        Form->StringGrid1SetEditText(col, row, text);
    }
    [[nodiscard]] QString Cell(int col, int row) const { return Form->StringGrid1->Cells(col, row); }
    // GetChangedCellIndex gives the cell's index into Changes(), or a negative value when the cell
    // has no record. PendingValue turns that case into -1, which the key cases use as "nothing
    // pending".
    [[nodiscard]] bool Pending(int col, int row) const { return Form->GetChangedCellIndex(col, row) >= 0; }
    [[nodiscard]] int PendingValue(int col, int row) const {
        const int at = Form->GetChangedCellIndex(col, row);
        return at < 0 ? -1 : Form->Bytes().Changes()[static_cast<size_t>(at)].Value;
    }
    // The in-place editor open on the grid, or null; a closed one lingers hidden until deleted.
    [[nodiscard]] QLineEdit* OpenEditor() const {
        // A closed editor stays a hidden child until it is deleted, so only a visible line edit
        // counts as open.
        for (QLineEdit* editor : Form->StringGrid1->findChildren<QLineEdit*>())
            if (editor->isVisible()) return editor;
        return nullptr;
    }
    // Stands the focused grid on the cell.
    void GoTo(int col, int row) {
        // The grid gets focus first so that the key clicks from Press reach it. The assertions
        // catch a move the grid refused, such as onto the text column or an empty cell past the
        // bytes read.
        Form->StringGrid1->setFocus();
        Form->StringGrid1->setCurrentIndex(CellIndex(*Form, col, row));
        ASSERT_EQ(Form->StringGrid1->Col(), col);
        ASSERT_EQ(Form->StringGrid1->Row(), row);
    }
    // Presses the keys as a user does: into the in-place editor while one is open, else into the grid.
    void Press(const std::vector<QKeyCombination>& keys) {
        for (const QKeyCombination key : keys) {
            // The target is chosen again for every key, because a key can open the editor (a
            // digit) or close it (Return, Escape, a whole byte typed). Flushing deferred deletes
            // and pending events lets the grid finish committing and moving before the next key
            // arrives.
            QWidget* target = OpenEditor();
            QTest::keyClick(target != nullptr ? target : Form->StringGrid1, key.key(), key.keyboardModifiers());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents();
        }
    }
    // The keys that type the characters.
    static std::vector<QKeyCombination> Keys(const std::string& typed) {
        std::vector<QKeyCombination> keys;
        // asciiToKey gives the same key for 'a' and 'A', so the case that shows in a cell comes
        // from the editor, not from the key.
        for (const char c : typed) keys.push_back(QTest::asciiToKey(c));
        return keys;
    }

    TScriptedDialogsScope Dialogs;
    TTempDir Dir;
    std::string File;
    std::string Original;
    std::unique_ptr<THexEditForm> Form;
};

TEST_F(HexEditFormTest, SeventeenBytesGiveTwoRowsWithOneByteInTheSecond) {
    // The chunk is 17 bytes at offset 0x10 of Bytes(64). Row 1 holds 0x21 to 0x30 and row 2 holds
    // only 0x31, which shows as "1" in the text column. RowCount counts the header row too, which
    // gives 3. Row labels are file offsets, not offsets within the chunk.
    Open(Bytes(64), 0x10, 17, " [hdrl]");
    EXPECT_EQ(Form->windowTitle(), "Hex Edit [hdrl]");
    EXPECT_EQ(Form->StringGrid1->RowCount(), 3);
    EXPECT_EQ(Form->StringGrid1->model()->columnCount(), 17)
        << "16 byte columns and the text; the offsets are the row header";
    EXPECT_EQ(Form->StringGrid1->verticalHeader()->width(), 180);
    EXPECT_EQ(Form->StringGrid1->columnWidth(0), 24);
    EXPECT_EQ(Form->StringGrid1->columnWidth(16), 120);
    EXPECT_EQ(Cell(0, 1), "0x0000000000000010");
    EXPECT_EQ(Cell(0, 2), "0x0000000000000020");
    EXPECT_EQ(Form->StringGrid1->model()->headerData(1, Qt::Vertical).toString(), "0x0000000000000020");
    EXPECT_EQ(Cell(1, 1), "21");
    EXPECT_EQ(Cell(16, 1), "30");
    EXPECT_EQ(Cell(1, 2), "31");
    for (int col = 2; col <= 16; ++col) EXPECT_EQ(Cell(col, 2), "") << col;
    EXPECT_EQ(Cell(17, 1), TextCells(Original.substr(0x10, 16)));
    EXPECT_EQ(Cell(17, 2), "1");
    // Neither the empty cells nor the text column can be chosen, by the handler or by the grid.
    EXPECT_FALSE(Form->StringGrid1SelectCell(2, 2));
    EXPECT_FALSE(Form->StringGrid1SelectCell(17, 1));
    EXPECT_TRUE(Form->StringGrid1SelectCell(1, 2));
    QItemSelectionModel* selection = Form->StringGrid1->selectionModel();
    // The selection model is driven directly. The move to (3,1) sticks, while the moves to (5,2)
    // and (17,1) are refused, so the current cell stays at (3,1).
    selection->setCurrentIndex(CellIndex(*Form, 3, 1), QItemSelectionModel::ClearAndSelect);
    selection->setCurrentIndex(CellIndex(*Form, 5, 2), QItemSelectionModel::ClearAndSelect);
    selection->setCurrentIndex(CellIndex(*Form, 17, 1), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(Form->StringGrid1->Col(), 3);
    EXPECT_EQ(Form->StringGrid1->Row(), 1);
    EXPECT_FALSE(CellIndex(*Form, 5, 2).flags() & Qt::ItemIsSelectable);
    EXPECT_FALSE(CellIndex(*Form, 17, 1).flags() & Qt::ItemIsEditable);
}

TEST_F(HexEditFormTest, AChunkReachingPastTheEndGetsLabelledRowsButCellsOnlyForTheBytesRead) {
    // The file has 40 bytes but the chunk at 32 claims 40, so only offsets 32 to 39 are read
    // (values 0x31 to 0x38). The rows still span all 40 claimed bytes: labels 0x20, 0x30 and 0x40
    // plus the header give 4. Only the first 8 cells of row 1 and their text are filled.
    Open(Bytes(40), 32, 40);
    EXPECT_EQ(Form->BytesRead(), 8);
    EXPECT_EQ(Form->StringGrid1->RowCount(), 4);
    EXPECT_EQ(Cell(0, 3), "0x0000000000000040");
    EXPECT_EQ(Cell(8, 1), "38");
    EXPECT_EQ(Cell(9, 1), "");
    EXPECT_EQ(Cell(1, 3), "");
    EXPECT_EQ(Cell(17, 1), TextCells(Original.substr(32)));
    EXPECT_EQ(Cell(17, 2), "");
    EXPECT_EQ(Form->windowTitle(), "Hex Edit [    ]");
}

TEST_F(HexEditFormTest, TypedTextFollowsTheRules) {
    struct Case {
        const char* Typed;
        const char* Cell;
        uint8_t Value;
    };
    // The cell's original byte is 0x11, so every value but that one leaves a pending change.
    const Case cases[] = {
        {"G5", "00", 0x00}, {"5G", "50", 0x50}, {"A ", "A ", 0xA0}, {" A", " A", 0x0A}, {"  ", "00", 0x00},
        {"", "00", 0x00},   {"GG", "00", 0x00}, {"F", "F0", 0xF0},  {"7E", "7E", 0x7E}, {"11", "11", 0x11},
    };
    // Every case types into cell (1,1), whose original byte is 0x11. A leading non-hex character
    // gives 00, while a non-hex second character still keeps the first digit (5G gives 50). A
    // blank counts as a zero digit, and a single digit is the high nibble (F gives F0). The last
    // case types 11, the original, so no record is left afterwards.
    Open(Bytes(32), 0, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        Type(1, 1, c.Typed);
        EXPECT_EQ(Cell(1, 1), c.Cell);
        if (c.Value == 0x11) {
            EXPECT_FALSE(Pending(1, 1));
        } else {
            ASSERT_TRUE(Pending(1, 1));
            EXPECT_EQ(Form->Bytes().Changes()[static_cast<size_t>(Form->GetChangedCellIndex(1, 1))].Value, c.Value);
        }
        // The text column is expected to follow every edit: the original row with its first byte
        // replaced by the typed value.
        std::string row = Original.substr(0, 16);
        row[0] = static_cast<char>(c.Value);
        EXPECT_EQ(Cell(17, 1), TextCells(row));
    }
    EXPECT_TRUE(Form->Bytes().Changes().empty()) << "a cell has at most one record, gone once the original is back";
    // Leaving a cell spells its blanks out as the zeros they counted as.
    Type(2, 1, " A");
    EXPECT_TRUE(Form->StringGrid1SelectCell(2, 1));
    EXPECT_TRUE(Form->StringGrid1SelectCell(3, 1));
    EXPECT_EQ(Cell(2, 1), "0A");
    EXPECT_EQ(Form->Bytes().Changes().size(), 1u);
}

TEST_F(HexEditFormTest, TypingIntoTheGridMarksTheCellRedAndTypingTheOriginalBackClearsIt) {
    // Cell (2,2) is offset 17, holding 0x22. The key 'a' opens the editor already showing "A ", an
    // upper-case digit and a blank, worth 0xA0. Return then closes the editor.
    Open(Bytes(48), 0, 48);
    Form->StringGrid1->setFocus();
    Form->StringGrid1->setCurrentIndex(CellIndex(*Form, 2, 2));
    ASSERT_EQ(Form->StringGrid1->Col(), 2);
    QTest::keyClicks(Form->StringGrid1, "a");
    auto* editor = Form->StringGrid1->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->displayText(), "A ");
    EXPECT_EQ(Cell(2, 2), "A ");
    ASSERT_TRUE(Pending(2, 2));
    EXPECT_EQ(Form->Bytes().Changes()[0].Value, 0xA0);
    std::string row = Original.substr(16, 16);
    row[1] = static_cast<char>(0xA0);
    EXPECT_EQ(Cell(17, 2), TextCells(row));
    QTest::keyClick(editor, Qt::Key_Return);
    // The closed editor goes only when deferred deletions run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    ASSERT_EQ(Form->StringGrid1->findChild<QLineEdit*>(), nullptr);

    // The pixel just inside the cell's bottom-right corner is sampled, away from the text. It must
    // be red for the pending cell and not red for cell (4,2), which was left alone.
    const QRect rect = Form->StringGrid1->visualRect(CellIndex(*Form, 2, 2));
    const QImage shot = Form->StringGrid1->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(rect.right() - 1, rect.bottom() - 1), QColor(Qt::red));
    const QRect plain = Form->StringGrid1->visualRect(CellIndex(*Form, 4, 2));
    EXPECT_NE(shot.pixelColor(plain.right() - 1, plain.bottom() - 1), QColor(Qt::red));

    // The original byte typed back: no record, no mark, and nothing to save.
    Form->StringGrid1->setCurrentIndex(CellIndex(*Form, 2, 2));
    // The first '2' opens the editor as "2 ". The second makes "22", the original 0x22, so the
    // record is dropped.
    QTest::keyClick(Form->StringGrid1, Qt::Key_2);
    editor = Form->StringGrid1->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_2);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Cell(2, 2), "22");
    EXPECT_TRUE(Form->Bytes().Changes().empty());
    const QImage after = Form->StringGrid1->viewport()->grab().toImage();
    EXPECT_NE(after.pixelColor(rect.right() - 1, rect.bottom() - 1), QColor(Qt::red));
    // OK with nothing pending shows only a message and accepts; the file is not written.
    Form->bbtnOK->click();
    EXPECT_EQ(Dialogs->Log(), QStringList{"message: No changes to be saved."});
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_EQ(ReadWholeFile(File), Original);
}

// The typing rules with the keys themselves, one key at a time, as the in-place editor gets them.
TEST_F(HexEditFormTest, KeysTypedIntoTheGridFollowTheRules) {
    struct Case {
        std::vector<QKeyCombination> Keys;
        const char* Cell;
        int Value; // -1: no pending change
        int MovedToCol;
    };
    // Joins two key lists, so each case can end its typing with Return.
    const auto with = [](std::vector<QKeyCombination> keys, std::vector<QKeyCombination> more) {
        keys.insert(keys.end(), more.begin(), more.end());
        return keys;
    };
    // Return commits a partial byte and keeps the cell (column 1). Two digits complete a byte,
    // which moves on to column 2 with no Return.
    const Case cases[] = {
        {with(Keys("G5"), {Qt::Key_Return}), "00", 0x00, 1},
        {with(Keys("5G"), {Qt::Key_Return}), "50", 0x50, 1},
        {with(Keys("GG"), {Qt::Key_Return}), "00", 0x00, 1},
        {with(Keys("a"), {Qt::Key_Return}), "A ", 0xA0, 1},
        {with(Keys(" -a"), {Qt::Key_Return}), "A ", 0xA0, 1}, // the refused keys are not typed at all
        {Keys("7e"), "7E", 0x7E, 2},                          // a whole byte moves on
        {Keys("11"), "11", -1, 2},                            // the original byte: nothing pending
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // Each case gets a fresh file and editor, closed with reject, so no case sees another's
        // changes.
        Open(Bytes(32), 0, 32);
        GoTo(1, 1);
        Press(c.Keys);
        EXPECT_EQ(OpenEditor(), nullptr);
        EXPECT_EQ(Cell(1, 1), c.Cell);
        EXPECT_EQ(PendingValue(1, 1), c.Value);
        EXPECT_EQ(Form->Bytes().Changes().size(), c.Value < 0 ? 0u : 1u);
        EXPECT_EQ(Form->StringGrid1->Col(), c.MovedToCol);
        Form->reject();
    }
}

// A key the mask refuses, or an editor opened and closed with nothing typed, leaves the byte alone,
// also one that already has a change pending; Save then finds nothing new to write.
TEST_F(HexEditFormTest, RefusedKeysAndAnEditorLeftUntypedChangeNothing) {
    // Cell (5,2) is offset 20. 'c' and then Return leave C0 pending there. The sequences below are
    // then tried on that cell and on (2,1), which has no change, to show that neither gains or
    // loses a record.
    Open(Bytes(48), 0, 48);
    GoTo(5, 2);
    Press(Keys("c"));
    Press({Qt::Key_Return});
    ASSERT_EQ(PendingValue(5, 2), 0xC0);
    // Left, the cell spells its blank out as the zero it counted as.
    const std::vector<std::vector<QKeyCombination>> sequences = {
        {Qt::Key_Space, Qt::Key_Return},
        {Qt::Key_Minus, Qt::Key_Return},
        {Qt::Key_F2, Qt::Key_Return},
        {Qt::Key_F2, Qt::Key_Space, Qt::Key_Return},
        {Qt::Key_F2, Qt::Key_Period, Qt::Key_Escape},
    };
    // The other cell, (2,1), holds its original 0x12 and has no record; each sequence must leave
    // the text each cell already shows.
    for (const auto& [col, row, text] : {std::tuple{2, 1, "12"}, std::tuple{5, 2, "C0"}}) {
        for (const auto& keys : sequences) {
            // keys[1] is the second key of the sequence, which names the case in the trace.
            SCOPED_TRACE(testing::Message() << col << "," << row << " key " << keys[1].key());
            GoTo(col, row);
            Press(keys);
            EXPECT_EQ(OpenEditor(), nullptr);
            EXPECT_EQ(Cell(col, row), text);
            EXPECT_EQ(Form->Bytes().Changes().size(), 1u);
            EXPECT_EQ(PendingValue(5, 2), 0xC0);
        }
    }
    // After Yes at the question, only offset 20 may differ from the original file.
    Dialogs->QuestionAnswers = {true};
    Form->bbtnOK->click();
    std::string expected = Original;
    expected[16 + 4] = static_cast<char>(0xC0);
    EXPECT_EQ(ReadWholeFile(File), expected);
}

TEST_F(HexEditFormTest, AWholeByteMovesOnToTheNextByteAcrossRowsAndStopsAtTheLast) {
    // 40 bytes give rows of 16, 16 and 8. From (15,1), "a1" fills 15 and moves to 16, "b2" moves
    // on to (1,2), and "c3" moves to (2,2). At (7,3), "01" moves to (8,3), the last byte, where
    // "02", "03" and "04" overwrite each other. That makes five records: A1, B2, C3, 01 and 04.
    Open(Bytes(64), 0, 40); // rows of 16, 16 and 8 bytes
    GoTo(15, 1);
    Press(Keys("a1b2c3"));
    EXPECT_EQ(Cell(15, 1), "A1");
    EXPECT_EQ(Cell(16, 1), "B2");
    EXPECT_EQ(Cell(1, 2), "C3");
    EXPECT_EQ(Form->StringGrid1->Col(), 2);
    EXPECT_EQ(Form->StringGrid1->Row(), 2);
    EXPECT_EQ(Cell(17, 2), TextCells(std::string("\xC3") + Original.substr(17, 15)));
    GoTo(7, 3);
    Press(Keys("01020304"));
    EXPECT_EQ(Cell(7, 3), "01");
    EXPECT_EQ(Cell(8, 3), "04") << "the last byte keeps the cell and takes the typing again";
    EXPECT_EQ(Form->StringGrid1->Col(), 8);
    EXPECT_EQ(Form->StringGrid1->Row(), 3);
    EXPECT_EQ(Form->Bytes().Changes().size(), 5u);
}

TEST_F(HexEditFormTest, HomeAndEndKeysGoToTheFirstAndLastBytes) {
    Open(Bytes(64), 0, 40);
    struct Case {
        int FromCol, FromRow;
        QKeyCombination Key;
        int Col, Row;
    };
    // End goes to the last byte of its row, which is column 8 on the short row 3. Ctrl+End goes to
    // the last byte of all, (8,3). Home goes to column 1, and Ctrl+Home to (1,1).
    const Case cases[] = {
        {3, 1, Qt::Key_End, 16, 1},           {3, 3, Qt::Key_End, 8, 3},
        {3, 1, Qt::CTRL | Qt::Key_End, 8, 3}, {16, 2, Qt::CTRL | Qt::Key_End, 8, 3},
        {5, 3, Qt::Key_Home, 1, 3},           {5, 3, Qt::CTRL | Qt::Key_Home, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.FromCol << "," << c.FromRow << " key " << c.Key.toCombined());
        GoTo(c.FromCol, c.FromRow);
        Press({c.Key});
        EXPECT_EQ(Form->StringGrid1->Col(), c.Col);
        EXPECT_EQ(Form->StringGrid1->Row(), c.Row);
        // The highlight goes with the focus frame, Ctrl or not.
        EXPECT_EQ(Form->StringGrid1->selectionModel()->selectedIndexes(),
                  QModelIndexList{CellIndex(*Form, c.Col, c.Row)});
    }
    // What is typed next lands on the highlighted byte.
    GoTo(5, 3);
    // After Ctrl+Home from (5,3), the typed AB must land on (1,1), and (5,3) must stay untouched.
    Press({Qt::CTRL | Qt::Key_Home});
    Press(Keys("AB"));
    EXPECT_EQ(PendingValue(1, 1), 0xAB);
    EXPECT_FALSE(Pending(5, 3));
}

TEST_F(HexEditFormTest, TheByteColumnsAreHeadedByTheirPlaceInTheRowAndCtrlSSaves) {
    Open(Bytes(32), 0, 32);
    QAbstractItemModel* model = Form->StringGrid1->model();
    // Model columns 0 to 15 are headed 00 to 0F; model column 16, the text, has an empty header.
    for (int col = 0; col < 16; ++col)
        EXPECT_EQ(model->headerData(col, Qt::Horizontal).toString(), QString::asprintf("%02X", col));
    EXPECT_EQ(model->headerData(16, Qt::Horizontal).toString(), "");

    EXPECT_EQ(Form->bbtnOK->shortcut(), QKeySequence("Ctrl+S"));
    // The shortcut only works in the active window. Ctrl+S pressed inside the open editor still
    // reaches OK. The '5' left "5 " pending, worth 0x50.
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    GoTo(1, 1);
    Press(Keys("5"));
    ASSERT_NE(OpenEditor(), nullptr);
    Dialogs->QuestionAnswers = {true};
    QTest::keyClick(OpenEditor(), Qt::Key_S, Qt::ControlModifier);
    // The save is started from the key event, so the test waits until the question has been shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialogs->Shown.empty(); }));
    EXPECT_EQ(Dialogs->Shown[0].Kind, "question");
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    std::string expected = Original;
    expected[0] = static_cast<char>(0x50);
    EXPECT_EQ(ReadWholeFile(File), expected);
}

TEST_F(HexEditFormTest, ASaveThatFailsIsToldAndTheFileKeepsItsLength) {
    // Changes are made at offset 0 (1,1) and at offset 48 (1,4). Truncating to 32 bytes puts the
    // second past the end. The save writes the first byte, reports 1 of 2, and ends rejected. The
    // file stays 32 bytes long, with byte 0 now 0.
    Open(Bytes(64), 0, 64);
    Type(1, 1, "00");
    Type(1, 4, "00");
    // The file shrinks under the editor: the second byte now lies past its end.
    ASSERT_EQ(::truncate(File.c_str(), 32), 0);
    TDebugRecorder debug;
    Dialogs->QuestionAnswers = {true};
    Form->bbtnOK->click();
    ASSERT_EQ(Dialogs->Shown.size(), 2u);
    EXPECT_EQ(Dialogs->Shown[1].Kind, "error");
    EXPECT_TRUE(Dialogs->Shown[1].Text.contains("1 of 2 changed bytes")) << Dialogs->Shown[1].Text.toStdString();
    EXPECT_TRUE(debug.Contains("kzt: Error in THexEditForm.SaveChanges call..."));
    EXPECT_EQ(Form->result(), QDialog::Rejected) << "no reload question after a failed save";
    std::string expected = Original.substr(0, 32);
    expected[0] = '\0';
    EXPECT_EQ(ReadWholeFile(File), expected);
}

TEST_F(HexEditFormTest, ClosingFreesTheBytesTheChangesAndTheFile) {
    // Rejecting with a change pending frees the buffer and the records, closes the file and
    // empties the grid. The file keeps its original bytes.
    Open(Bytes(32), 0, 32);
    Type(1, 1, "00");
    Form->reject();
    EXPECT_FALSE(Form->Bytes().HasBuffer());
    EXPECT_TRUE(Form->Bytes().Changes().empty());
    EXPECT_FALSE(Form->FileOpen());
    EXPECT_EQ(Form->StringGrid1->model()->rowCount(), 0);
    EXPECT_EQ(ReadWholeFile(File), Original);
}

// EditFile with its modal loop, over a file of the test's own.
class EditFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 100 bytes counting up from 0x40, kept in Original for comparison.
        Original = Bytes(100, 0x40);
        File = Dir.File("clip.avi");
        WriteWholeFile(File, Original);
    }
    TScriptedDialogsScope Dialogs;
    TTempDir Dir;
    std::string File;
    std::string Original;
};

// The arguments are file, suffix, offset 10 and size 60. Cell (3,1) is chunk byte 2, at file
// offset 12. Cell (16,3) is chunk byte 32 + 15, at file offset 57. Nothing else may change.
TEST_F(EditFileTest, TwoChangesInDifferentRowsAreWrittenAtTheirOwnOffsetsAndNothingElse) {
    WhenEditorShows([](THexEditForm& form) {
        form.StringGrid1->SetCells(3, 1, "E1");
        form.StringGrid1SetEditText(3, 1, "E1");
        form.StringGrid1->SetCells(16, 3, "7F");
        form.StringGrid1SetEditText(16, 3, "7F");
        form.bbtnOK->click();
    });
    Dialogs->QuestionAnswers = {true};
    EXPECT_TRUE(EditFile(File, " [    ]", 10, 60));
    EXPECT_EQ(Dialogs->Log(), QStringList{"question: This action will permanently change the file content. Are you "
                                          "sure you want to save all changes?"});
    std::string expected = Original;
    expected[10 + 2] = static_cast<char>(0xE1);
    expected[10 + 32 + 15] = static_cast<char>(0x7F);
    EXPECT_EQ(ReadWholeFile(File), expected);
}

TEST_F(EditFileTest, NoAtTheQuestionWritesNothingButClosesWithOkAndCancelWritesNothing) {
    // Save followed by No still closes through OK, so EditFile returns true after one question.
    // Cancel returns false with no dialog. In neither case is the file written.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "Cancel" : "Save Changes, then No");
        Dialogs->Shown.clear();
        WhenEditorShows([cancel](THexEditForm& form) {
            form.StringGrid1->SetCells(1, 1, "00");
            form.StringGrid1SetEditText(1, 1, "00");
            (cancel ? form.bbtnCancel : form.bbtnOK)->click();
        });
        EXPECT_EQ(EditFile(File, " [    ]", 0, 100), !cancel);
        EXPECT_EQ(Dialogs->Shown.size(), cancel ? 0u : 1u);
        EXPECT_EQ(ReadWholeFile(File), Original);
    }
}

TEST_F(EditFileTest, AFileThatCannotBeOpenedForWritingShowsNothing) {
    // Permission bits do not stop root; the kernel's read-only settings do.
    const std::string readOnly = "/proc/sys/kernel/ostype";
    // The skip also covers systems where the file is absent.
    if (!FileExists(readOnly) || CanOpenReadWriteFile(readOnly)) GTEST_SKIP() << readOnly << " is writable here";
    struct Case {
        std::string Name;
        const char* Line;
    };
    for (const Case& c : {Case{readOnly, "kzt: Error in EditFile - can not read/write file"},
                          Case{Dir.File("missing.avi"), "kzt: Error in EditFile - file not found"}}) {
        TDebugRecorder debug;
        TModalWatcher modal;
        // Each failing name must give exactly one debug line, no modal window and no dialog.
        EXPECT_FALSE(EditFile(c.Name, " [    ]", 0, 16));
        EXPECT_FALSE(modal.Shown);
        EXPECT_EQ(debug.Lines(), std::vector<std::string>{c.Line});
        EXPECT_TRUE(Dialogs->Shown.empty());
    }
    // The test's own file still opens read-write, so both failures come from the names given.
    EXPECT_TRUE(CanOpenReadWriteFile(File));
}

TEST_F(EditFileTest, ManyRandomEditsRoundTripExactlyAtTheEditedBytes) {
    // The chunk starts at 0x123 in a 0x3000-byte file, so saved bytes must land at offset + byte,
    // with bytes on both sides left unchanged.
    constexpr int64_t offset = 0x123;
    constexpr int64_t size = 0x2000;
    const std::string original = Bytes(0x3000, 0x5A);
    WriteWholeFile(File, original);
    // A fixed seed makes every run type the same edits.
    std::mt19937 random(20240517);
    // 3000 edits over 0x2000 bytes hit some bytes more than once. Keeping only the last value per
    // byte gives what the save must write.
    std::map<int64_t, uint8_t> last; // byte offset -> the value typed last
    WhenEditorShows([&](THexEditForm& form) {
        static const char digits[] = "0123456789ABCDEF";
        for (int i = 0; i < 3000; ++i) {
            const int64_t byte = std::uniform_int_distribution<int64_t>(0, size - 1)(random);
            const auto value = static_cast<uint8_t>(random() & 0xFF);
            // A chunk byte maps to a 1-based cell: byte 0x25 is column 6, row 3.
            const int col = static_cast<int>(byte % 16) + 1;
            const int row = static_cast<int>(byte / 16) + 1;
            // Two upper-case digits from the high and low nibbles: 0x7F gives "7F".
            const QString text = QString(QLatin1Char(digits[value >> 4])) + QLatin1Char(digits[value & 0xF]);
            form.StringGrid1->SetCells(col, row, text);
            form.StringGrid1SetEditText(col, row, text);
            last[offset + byte] = value;
        }
        form.bbtnOK->click();
    });
    Dialogs->QuestionAnswers = {true};
    ASSERT_TRUE(EditFile(File, " [    ]", offset, size));
    const std::string saved = ReadWholeFile(File);
    ASSERT_EQ(saved.size(), original.size());
    std::string expected = original;
    for (const auto& [at, value] : last) expected[static_cast<size_t>(at)] = static_cast<char>(value);
    size_t differing = 0;
    for (size_t i = 0; i < saved.size(); ++i) differing += saved[i] != original[i];
    EXPECT_EQ(saved, expected);
    // A random value can equal a byte's original, which leaves nothing to save for it. Over 2000
    // differing bytes shows that the save really wrote many of them.
    EXPECT_GT(differing, 2000u);
}

// Tools > Hex Edit Chunk in the main window.
class HexEditChunkTest : public ::testing::Test {
protected:
    // The window's settings go to a temporary directory, not the user's.
    HexEditChunkTest() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(SettingsDir.Path())); }
    void Show() {
        Form = std::make_unique<TForm1>();
        Form->show();
        // tmUpdate is stopped so it does not fire while the test drives the window.
        Form->tmUpdate->stop();
        QApplication::processEvents();
    }
    void TearDown() override {
        if (Form) Form->close();
        Form.reset();
    }
    // The first node below the root whose label holds text.
    [[nodiscard]] QTreeWidgetItem* Node(const QString& text) const {
        // contains is case-sensitive, so Node("Hdrl") finds only the list whose type byte was
        // edited.
        for (QTreeWidgetItemIterator it(Form->TreeView1); *it; ++it)
            if ((*it)->text(0).contains(text)) return *it;
        return nullptr;
    }
    // An AVI file of exactly size bytes, most of it one sparse JUNK chunk.
    [[nodiscard]] std::string SparseAvi(int64_t size) const {
        // The RIFF size is the file size less 8. The JUNK size is the file size less 20 (the
        // 12-byte RIFF head plus the 8-byte JUNK head), so the chunk ends exactly at the file's
        // end. resize_file fills the rest with zeros.
        const std::string name = Dir.File("big-" + std::to_string(size) + ".avi");
        WriteWholeFile(name, "RIFF" + avi::U32(static_cast<uint32_t>(size - 8)) + "AVI JUNK" +
                                 avi::U32(static_cast<uint32_t>(size - 20)));
        std::filesystem::resize_file(name, static_cast<uintmax_t>(size));
        return name;
    }

    TTempDir SettingsDir;
    TScriptedDialogsScope Dialogs;
    TTempDir Dir;
    std::unique_ptr<TForm1> Form;
};

TEST_F(HexEditChunkTest, WithoutAFileOrAChunkThereIsNothingToEdit) {
    // The action stays enabled without a file and reports the missing file as an error.
    Show();
    EXPECT_TRUE(Form->HexEditChunk1->isEnabled());
    EXPECT_EQ(Form->HexEditChunk1->shortcut(), QKeySequence("Ctrl+H"));
    Form->HexEditChunk1->trigger();
    EXPECT_EQ(Dialogs->Log(), QStringList{"error: There is no file loaded."});

    const std::string avi = Dir.File("clip.avi");
    WriteWholeFile(avi, avi::MinimalAvi());
    ASSERT_TRUE(Form->LoadFile(avi));
    Dialogs->Shown.clear();
    TModalWatcher modal;
    // No node, a field line, and a chunk of size 0.
    Form->TreeView1->setCurrentItem(nullptr);
    Form->HexEditChunk1->trigger();
    QTreeWidgetItem* avih = Node("avih");
    ASSERT_NE(avih, nullptr);
    ASSERT_GT(avih->childCount(), 0);
    ASSERT_EQ(TTreeWidgetNodes::ItemData(avih->child(0)), nullptr);
    Form->TreeView1->setCurrentItem(avih->child(0));
    Form->HexEditChunk1->trigger();
    // The node's size is changed in place, giving a chunk of size 0 without building a file for
    // it.
    TTreeWidgetNodes::ItemData(avih)->ChunkSize = 0;
    Form->TreeView1->setCurrentItem(avih);
    Form->HexEditChunk1->trigger();
    EXPECT_FALSE(modal.Shown);
    EXPECT_TRUE(Dialogs->Shown.empty());
}

TEST_F(HexEditChunkTest, ThePaddedListShowsItsTypeAndASavedEditIsReloadedOnYes) {
    Show();
    const std::string avi = Dir.File("clip.avi");
    const std::string original = avi::MinimalAvi();
    WriteWholeFile(avi, original);
    ASSERT_TRUE(Form->LoadFile(avi));
    QTreeWidgetItem* hdrl = Node("hdrl");
    ASSERT_NE(hdrl, nullptr);
    const TChunkNodeData data = *TTreeWidgetNodes::ItemData(hdrl);
    QString caption;
    WhenEditorShows([&](THexEditForm& form) {
        caption = form.windowTitle();
        EXPECT_EQ(form.BytesRead(), data.ChunkSize);
        // The first byte of the list type: "hdrl" becomes "Hdrl".
        form.StringGrid1->SetCells(9, 1, "48");
        form.StringGrid1SetEditText(9, 1, "48");
        form.bbtnOK->click();
    });
    // Yes to save, then Yes to reload.
    Dialogs->QuestionAnswers = {true, true};
    Form->TreeView1->setCurrentItem(hdrl);
    // The dump is moved into the chunk first, so the test can check that the same page comes back
    // after the reload.
    Form->HexView()->RefreshFileData(data.ChunkOffset + 40);
    const QString page = Form->ListBox1->item(0)->text();
    Form->HexEditChunk1->trigger();
    EXPECT_EQ(caption, "Hex Edit [hdrl]");
    ASSERT_EQ(Dialogs->Shown.size(), 2u);
    EXPECT_EQ(Dialogs->Shown[1].Text, "Do you want to reload the file with the new changes?");
    std::string expected = original;
    expected[static_cast<size_t>(data.ChunkOffset + 8)] = 'H';
    EXPECT_EQ(ReadWholeFile(avi), expected);
    EXPECT_EQ(Form->CurrentFileName(), avi);
    EXPECT_NE(Node("Hdrl"), nullptr) << "the tree was built again from the changed file";
    // The edited chunk is selected again and the dump shows the page it showed.
    ASSERT_NE(Form->TreeView1->currentItem(), nullptr);
    EXPECT_EQ(Form->TreeView1->currentItem(), Node("Hdrl"));
    EXPECT_EQ(Form->HexView()->Offset(), data.ChunkOffset + 40);
    EXPECT_EQ(Form->ListBox1->item(0)->text(), page);
}

TEST_F(HexEditChunkTest, TheLargestChunkOpensAndOneByteMoreIsTooBig) {
    Show();
    // The top-level line spans the whole file, so a file of HexEditMaxSize + 1 bytes gives a chunk
    // one byte too big. The one of HexEditMaxSize bytes is read whole.
    ASSERT_TRUE(Form->LoadFile(SparseAvi(HexEditMaxSize + 1)));
    Form->TreeView1->setCurrentItem(Form->TreeView1->topLevelItem(0));
    Form->HexEditChunk1->trigger();
    EXPECT_EQ(Dialogs->Log(), QStringList{"message: Chunk too big"});

    Dialogs->Shown.clear();
    Form->UnLoadFile();
    ASSERT_TRUE(Form->LoadFile(SparseAvi(HexEditMaxSize)));
    Form->TreeView1->setCurrentItem(Form->TreeView1->topLevelItem(0));
    int64_t read = -1;
    QString caption;
    WhenEditorShows([&](THexEditForm& form) {
        read = form.BytesRead();
        caption = form.windowTitle();
        form.bbtnCancel->click();
    });
    Form->HexEditChunk1->trigger();
    EXPECT_EQ(read, HexEditMaxSize);
    EXPECT_EQ(caption, "Hex Edit [    ]");
    EXPECT_TRUE(Dialogs->Shown.empty()) << "Cancel: no reload question";
}

} // namespace
