// The dump view over a real list box and scroll bar: paging, keys, scroll bar steps and drags.

#include "hex/HexViewUtils.h"
#include "hex/ui/HexView.h"
#include "platform/DebugOutput.h"
#include "tests/TempFile.h"
#include "widgets/ByteCells.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Tests the hex dump view against a real QListWidget and QScrollBar. Each fixture test sizes the
// list box to a whole number of lines, hands both widgets to the view through Init and opens a
// temporary file. It then drives keys, scroll bar actions, slider drags and wheel events. Results
// are read back as the current offset, the offsets parsed from the shown lines, the selected row
// and the scroll bar value. One test checks the scroll position arithmetic without widgets.
constexpr int ItemPixels = 16;

// Byte i holds i modulo 256, so a line's bytes echo its offset: the line at 0x60 starts with 60 61
// 62 63, shown as "`abc" in the text column.
std::string Bytes(size_t count) {
    std::string s(count, '\0');
    for (size_t i = 0; i < count; ++i) s[i] = static_cast<char>(i & 0xFF);
    return s;
}

class HexViewTest : public ::testing::Test {
protected:
    // A list box with room for exactly `lines` lines, and a scroll bar.
    void SetUpControls(int lines) {
        List = std::make_unique<QListWidget>();
        // With no frame and no scroll bars, the viewport is the whole widget, so `lines` rows of
        // ItemPixels fill it exactly, as the assert below checks.
        List->setFrameShape(QFrame::NoFrame);
        List->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        List->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        SetListBoxItemHeight(List.get(), ItemPixels);
        List->resize(800, lines * ItemPixels);
        List->show();
        Bar = std::make_unique<QScrollBar>(Qt::Vertical);
        Bar->resize(16, 200);
        Bar->show();
        // Lets the show and resize take effect before the viewport height is checked and before
        // the view reads it to count its lines.
        QApplication::processEvents();
        ASSERT_EQ(List->viewport()->height(), lines * ItemPixels);
        View = std::make_unique<THexView>();
        ASSERT_EQ(View->Init(List.get(), Bar.get()), 0);
    }
    void Open(const std::string& bytes, int lines = 5) {
        SetUpControls(lines);
        // Kept in File so the file outlives OpenFile; CloseFileEmptiesTheList reopens the same
        // path later.
        File = std::make_unique<TTempFile>(bytes, ".bin");
        ASSERT_EQ(View->OpenFile(File->Path()), 0);
    }
    // The offsets the lines shown start at.
    [[nodiscard]] std::vector<int64_t> LineOffsets() const {
        std::vector<int64_t> offsets;
        // Each line starts with "0x" and 16 hex digits; mid(2, 16) takes the digits, so
        // "0x0000000000000060 ..." parses to 0x60.
        for (int i = 0; i < List->count(); ++i)
            offsets.push_back(std::stoll(List->item(i)->text().mid(2, 16).toStdString(), nullptr, 16));
        return offsets;
    }
    void Key(int key) { QTest::keyClick(List.get(), static_cast<Qt::Key>(key)); }
    // A turn of the wheel over the widget, as the window system delivers it; true when taken.
    static bool Wheel(QWidget* over, int angleY, int angleX = 0) {
        // The event carries only an angle delta at the widget's centre, with an empty pixel delta;
        // 120 is one notch, and sendEvent's result is returned.
        const QPointF at(over->width() / 2.0, over->height() / 2.0);
        QWheelEvent event(at, over->mapToGlobal(at), QPoint(), QPoint(angleX, angleY), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        return QApplication::sendEvent(over, &event);
    }

    // Declared before the view: the view is destroyed first, as the main window does it.
    std::unique_ptr<QListWidget> List;
    std::unique_ptr<QScrollBar> Bar;
    std::unique_ptr<TTempFile> File;
    std::unique_ptr<THexView> View;

    // Destroying the view here runs its teardown while List and Bar still exist; in tests that
    // already reset View it does nothing.
    void TearDown() override { View.reset(); }
};

using Offsets = std::vector<int64_t>;

// Five lines of 16 show bytes 0 to 0x4F. End goes to byte 99, whose line starts at 99 & ~15 = 0x60
// and holds only 0x60 to 0x63. The text is 21 chars of "0x", 16 digits and 3 spaces, a hex column
// padded to 50, then 4 cells.
TEST_F(HexViewTest, HundredByteFileInFiveLinesOpensAtZeroAndEndShowsTheShortLastLineSelected) {
    Open(Bytes(100));
    EXPECT_EQ(LineOffsets(), (Offsets{0x00, 0x10, 0x20, 0x30, 0x40}));
    EXPECT_EQ(List->item(0)->text(),
              "0x0000000000000000   00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F   "
              "................");
    Key(Qt::Key_End);
    EXPECT_EQ(View->Offset(), 99);
    ASSERT_EQ(LineOffsets(), (Offsets{0x60}));
    const QString last = List->item(0)->text();
    EXPECT_EQ(last.size(), 21 + 50 + 4);
    EXPECT_EQ(last.mid(21), QString("60 61 62 63").leftJustified(50, ' ') + "`abc");
    EXPECT_EQ(List->currentRow(), 0);
    Key(Qt::Key_Home);
    EXPECT_EQ(View->Offset(), 0);
    EXPECT_EQ(LineOffsets().front(), 0);
}

// From the last row, each Down adds 16 to the offset. At 96 the next step would reach 112, past
// the last byte, so it stops at 99 with the page starting at 0x60.
TEST_F(HexViewTest, DownOnTheLastLineMovesTheFileLineByLineAndStopsAtTheLastByte) {
    Open(Bytes(100));
    List->setCurrentRow(4);
    const std::vector<std::pair<int64_t, int64_t>> steps = {{16, 0x10}, {32, 0x20}, {48, 0x30}, {64, 0x40},
                                                            {80, 0x50}, {96, 0x60}, {99, 0x60}, {99, 0x60}};
    for (const auto& [offset, first] : steps) {
        Key(Qt::Key_Down);
        EXPECT_EQ(View->Offset(), offset);
        EXPECT_EQ(LineOffsets().front(), first) << "offset " << offset;
        EXPECT_EQ(List->currentRow(), List->count() - 1);
    }
    EXPECT_EQ(LineOffsets(), (Offsets{0x60}));
}

TEST_F(HexViewTest, UpAndPageKeysMoveOnlyFromTheEdgeLines) {
    Open(Bytes(0x2000));
    // Up on the first line at offset 0 reads the same page again.
    List->setCurrentRow(0);
    Key(Qt::Key_Up);
    EXPECT_EQ(View->Offset(), 0);
    EXPECT_EQ(LineOffsets().front(), 0);

    View->RefreshFileData(0x1234);
    EXPECT_EQ(View->Offset(), 0x1234);
    EXPECT_EQ(LineOffsets().front(), 0x1230);
    EXPECT_EQ(List->currentRow(), -1) << "a move selects nothing";
    List->setCurrentRow(0);
    Key(Qt::Key_Up);
    EXPECT_EQ(View->Offset(), 0x1224);
    EXPECT_EQ(LineOffsets().front(), 0x1220);

    // Not on an edge line: the keys only move the selection.
    List->setCurrentRow(2);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(View->Offset(), 0x1224);
    List->setCurrentRow(4);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(View->Offset(), 0x1224 + 5 * 16);
    EXPECT_EQ(List->currentRow(), 4);
    List->setCurrentRow(0);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(View->Offset(), 0x1224);
    View->RefreshFileData(0x20);
    List->setCurrentRow(0);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(View->Offset(), 0) << "never below 0";
}

// Offsets of 100 or more in a 100-byte file leave the offset, the page and the thumb as they were.
// -1 rereads the current offset with the new height. Nine lines of room still show only five,
// since the file ends in the line at 0x60.
TEST_F(HexViewTest, OffsetsAtOrPastTheEndChangeNothingAndMinusOneRereadsWithTheNewHeight) {
    Open(Bytes(100));
    View->RefreshFileData(0x22);
    const int position = Bar->value();
    for (const int64_t offset : {int64_t{100}, int64_t{101}, int64_t{1} << 40}) {
        View->RefreshFileData(offset);
        EXPECT_EQ(View->Offset(), 0x22);
        EXPECT_EQ(LineOffsets(), (Offsets{0x20, 0x30, 0x40, 0x50, 0x60}));
        EXPECT_EQ(Bar->value(), position);
    }
    List->resize(800, 3 * ItemPixels);
    QApplication::processEvents();
    View->RefreshFileData(-1);
    EXPECT_EQ(LineOffsets(), (Offsets{0x20, 0x30, 0x40}));
    List->resize(800, 9 * ItemPixels);
    QApplication::processEvents();
    View->RefreshFileData(-1);
    EXPECT_EQ(View->Offset(), 0x22);
    EXPECT_EQ(LineOffsets(), (Offsets{0x20, 0x30, 0x40, 0x50, 0x60}));
}

// 20000 bytes make 1250 lines and the viewport has room for 700, so only DumpMaxPageLines can
// limit the count.
TEST_F(HexViewTest, ThePageNeverHoldsMoreThanTheBufferOf640Lines) {
    SetUpControls(700);
    File = std::make_unique<TTempFile>(Bytes(20000), ".bin");
    ASSERT_EQ(View->OpenFile(File->Path()), 0);
    EXPECT_EQ(List->count(), DumpMaxPageLines);
}

// The examples scale an offset to 0..100000 by truncation: 500000 * 100000 / 1000000 = 50000, and
// 999999 gives 99999.9, so 99999. Back the other way, the top position gives the last byte, size -
// 1. With size 2^40 the product is near 1.1e17, beyond 32 bits.
TEST(HexViewArithmetic, ScrollPositionAndOffsetConvertBothWays) {
    EXPECT_EQ(THexView::ScrollPosOfOffset(500000, 1000000), 50000);
    EXPECT_EQ(THexView::ScrollPosOfOffset(999999, 1000000), 99999);
    EXPECT_EQ(THexView::ScrollPosOfOffset(0, 1000000), 0);
    // The product stays exact past 32 bits.
    EXPECT_EQ(THexView::ScrollPosOfOffset((int64_t{1} << 40) - 1, int64_t{1} << 40), 99999);
    EXPECT_EQ(THexView::OffsetOfScrollPos(50000, 1000000), 500000);
    EXPECT_EQ(THexView::OffsetOfScrollPos(100000, 1000000), 999999);
    EXPECT_EQ(THexView::OffsetOfScrollPos(100000, 100), 99);
    EXPECT_EQ(THexView::OffsetOfScrollPos(0, 100), 0);
}

// resize_file gives a 1000000-byte file of zeros without writing them. After each refresh the busy
// property is back to 0.
TEST_F(HexViewTest, AMillionByteFileSetsTheThumbFromTheOffset) {
    SetUpControls(5);
    TTempDir dir;
    const std::string path = dir.File("sparse.bin");
    { std::ofstream(path, std::ios::binary); }
    std::filesystem::resize_file(path, 1000000);
    ASSERT_EQ(View->OpenFile(path), 0);
    View->RefreshFileData(500000);
    EXPECT_EQ(Bar->value(), 50000);
    View->RefreshFileData(999999);
    EXPECT_EQ(Bar->value(), 99999);
    EXPECT_EQ(Bar->property(ScrollBarBusyProperty).toInt(), 0);
}

// The scroll bar's arrows and trough, as the toolkit triggers them.
TEST_F(HexViewTest, ArrowsAndTroughFirstMoveTheSelectionToTheEdgeThenThePage) {
    Open(Bytes(100));
    Bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(List->currentRow(), 0) << "no selection: the first line";
    Bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(List->currentRow(), 1);
    EXPECT_EQ(View->Offset(), 0);
    EXPECT_EQ(Bar->value(), 0) << "the position is the one of the offset, not the toolkit's step";

    Bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(List->currentRow(), 4);
    EXPECT_EQ(View->Offset(), 0);
    Bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(View->Offset(), 80);
    EXPECT_EQ(LineOffsets(), (Offsets{0x50, 0x60}));
    EXPECT_EQ(List->currentRow(), 1);
    EXPECT_EQ(Bar->value(), 80000);

    Bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(List->currentRow(), 0);
    Bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(View->Offset(), 64);
    EXPECT_EQ(List->currentRow(), 0);
    EXPECT_EQ(Bar->value(), 64000);
    Bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(View->Offset(), 0);
    EXPECT_EQ(List->currentRow(), 0);
    EXPECT_EQ(Bar->value(), 0);
}

TEST_F(HexViewTest, DraggingTheThumbMovesThePageUnderTheBusyMarkAndLeavesTheThumbWhereDragged) {
    Open(Bytes(100));
    std::vector<int> marksDuringRefresh;
    // Records the busy property each time the view inserts rows into the list, so the drag's
    // refill can be seen running under the mark.
    QObject::connect(List->model(), &QAbstractItemModel::rowsInserted,
                     [&] { marksDuringRefresh.push_back(Bar->property(ScrollBarBusyProperty).toInt()); });
    Bar->setSliderDown(true);
    // The top position maps to byte 99; exactly one refill happens and it sees the mark at 1.
    Bar->setSliderPosition(HexScrollMax);
    EXPECT_EQ(marksDuringRefresh, std::vector<int>{1});
    EXPECT_EQ(Bar->property(ScrollBarBusyProperty).toInt(), 0);
    EXPECT_EQ(View->Offset(), 99);
    EXPECT_EQ(LineOffsets(), (Offsets{0x60}));
    EXPECT_EQ(Bar->value(), HexScrollMax);

    // 50000 maps to offset 50 = 0x32, whose line starts at 0x30.
    Bar->setSliderPosition(50000);
    EXPECT_EQ(View->Offset(), 50);
    EXPECT_EQ(LineOffsets().front(), 0x30);
    Bar->setSliderDown(false); // released: the page stays where the drag left it
    EXPECT_EQ(View->Offset(), 50);
    EXPECT_EQ(Bar->value(), 50000);

    // The scroll bar's own top and bottom move the thumb, not the page.
    Bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(Bar->value(), 0);
    EXPECT_EQ(View->Offset(), 50);
    Bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(Bar->value(), HexScrollMax);
    EXPECT_EQ(LineOffsets().front(), 0x30);
}

// The wheel over the list box and over the scroll bar moves the page three lines a notch, within the
// limits of the arrow keys, and leaves the selected line where it is.
TEST_F(HexViewTest, TheWheelMovesThePageThreeLinesANotchAndKeepsTheSelectedLine) {
    // Every notch of 120 is three lines, 48 bytes, over either widget, and partial turns add up
    // across both. Three -40 turns make one notch at the third: 96 to 144. After -60 with no move,
    // +120 still moves a whole notch back to 96. Seven notches from 96 give 432. From 480, one
    // more would reach 528, past the last byte 511, so it stops there.
    constexpr int64_t size = 0x200;
    Open(Bytes(size));
    List->setCurrentRow(2);
    struct Step {
        bool OverBar;
        int Angle;
        int64_t Offset;
    };
    const Step steps[] = {
        {false, -120, 48},     {true, -120, 96},   {false, 120, 48},       {true, 120, 0},
        {false, 120, 0},                                             // at the start
        {true, -240, 96},                                            // two notches
        {false, -40, 96},      {false, -40, 96},   {true, -40, 144}, // a fine wheel
        {false, -60, 144},     {false, 120, 96},                     // turned back
        {true, -120 * 7, 432}, {false, -120, 480}, {true, -120, size - 1}, {false, -120, size - 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << (step.OverBar ? "bar " : "list ") << step.Angle);
        EXPECT_TRUE(Wheel(step.OverBar ? static_cast<QWidget*>(Bar.get()) : List->viewport(), step.Angle));
        EXPECT_EQ(View->Offset(), step.Offset);
        EXPECT_EQ(LineOffsets().front(), step.Offset & ~int64_t{15});
        EXPECT_EQ(List->currentRow(), std::min(2, List->count() - 1));
        EXPECT_EQ(Bar->value(), THexView::ScrollPosOfOffset(step.Offset, size)) << "the thumb follows the page";
    }
    // The keys stop at the same last byte.
    View->RefreshFileData(size - 1 - 48);
    List->setCurrentRow(List->count() - 1);
    for (int i = 0; i < 4; ++i) Key(Qt::Key_Down);
    EXPECT_EQ(View->Offset(), size - 1);

    // A sideways turn over the list box is the list box's own; the page stays.
    Wheel(List->viewport(), 0, -120);
    EXPECT_EQ(View->Offset(), size - 1);
}

// With no file, both turns are taken yet the thumb stays at 50000. Once the view is destroyed, the
// bar handles the wheel itself and its value changes.
TEST_F(HexViewTest, WithoutAFileTheWheelMovesNothingAndAnUnhookedBarTurnsAsItsOwn) {
    SetUpControls(5);
    Bar->setValue(50000);
    EXPECT_TRUE(Wheel(Bar.get(), -120));
    EXPECT_TRUE(Wheel(List->viewport(), -120));
    EXPECT_EQ(Bar->value(), 50000) << "a notch is no longer a thumb move";
    EXPECT_EQ(List->count(), 0);
    View.reset();
    Wheel(Bar.get(), -120);
    EXPECT_NE(Bar->value(), 50000);
}

TEST_F(HexViewTest, ScrollEventsWhileMarkedBusyAreIgnored) {
    Open(Bytes(100));
    // While the bar carries the busy mark, a drag to the top position must not refill the page.
    // The mark is cleared afterwards so later input is handled.
    Bar->setProperty(ScrollBarBusyProperty, 1);
    Bar->setSliderPosition(HexScrollMax);
    EXPECT_EQ(View->Offset(), 0);
    EXPECT_EQ(LineOffsets().front(), 0);
    Bar->setProperty(ScrollBarBusyProperty, 0);
}

TEST_F(HexViewTest, WithoutAFileOrWithoutRoomForALineNothingIsShown) {
    SetUpControls(5);
    // A missing path still returns 0 but leaves no file open; every input below must then leave
    // the list empty and the offset at 0.
    EXPECT_EQ(View->OpenFile("/nonexistent/file.bin"), 0);
    EXPECT_FALSE(View->IsFileOpen());
    Key(Qt::Key_End);
    Bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    Bar->setSliderPosition(70000);
    View->RefreshFileData(0);
    EXPECT_EQ(List->count(), 0);
    EXPECT_EQ(View->Offset(), 0);

    // Room for less than one line.
    List->resize(800, ItemPixels - 1);
    QApplication::processEvents();
    File = std::make_unique<TTempFile>(Bytes(100), ".bin");
    ASSERT_EQ(View->OpenFile(File->Path()), 0);
    EXPECT_EQ(List->count(), 0);
    Key(Qt::Key_End);
    Key(Qt::Key_Down);
    Bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(List->count(), 0);
}

TEST_F(HexViewTest, CloseFileEmptiesTheListAndTheDestroyedViewIsUnhooked) {
    Open(Bytes(100));
    ASSERT_EQ(View->CloseFile(), 0);
    EXPECT_EQ(List->count(), 0);
    ASSERT_EQ(View->OpenFile(File->Path()), 0);
    // The list is emptied by hand before the view goes, so any line seen afterwards could only
    // come from a handler still attached.
    List->clear();
    View.reset();
    Key(Qt::Key_End);
    Bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    Bar->setSliderPosition(90000);
    EXPECT_EQ(List->count(), 0);
    EXPECT_EQ(Bar->value(), 90000) << "the toolkit's own position, no handler changed it";
}

// BytesToCells maps each of the 256 bytes to one character. 0x13 becomes '.' while 0x14 does not,
// 0x41 stays 'A' and 0xE9 becomes U+00E9. Every cell must be printable and not a format character.
TEST_F(HexViewTest, EveryByteIsOneVisibleCellOfTheListBoxFont) {
    SetUpControls(5);
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b) all[static_cast<size_t>(b)] = static_cast<char>(b);
    const QString cells = BytesToCells(all);
    ASSERT_EQ(cells.size(), 256);
    EXPECT_EQ(cells[0x13], QChar('.'));
    EXPECT_NE(cells[0x14], QChar('.'));
    EXPECT_EQ(cells[0x41], QChar('A'));
    EXPECT_EQ(cells[0xE9], QChar(0xE9));
    for (int b = 0; b < 256; ++b) {
        const QChar c = cells[b];
        EXPECT_TRUE(c.isPrint() && c.category() != QChar::Other_Format) << "byte " << b;
    }
    // The font the view gave the list box, and the tree's size of it, hold every cell themselves.
    for (const QFont& font : {List->font(), FixedPitchFontPixels(11)}) {
        const QFontMetricsF metrics(font);
        const qreal cell = metrics.horizontalAdvance(QChar('0'));
        for (int b = 0; b < 256; ++b) {
            EXPECT_TRUE(metrics.inFont(cells[b])) << "byte " << b << " comes from another font";
            EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(cells.mid(b, 1)), cell) << "byte " << b;
        }
        EXPECT_NEAR(metrics.horizontalAdvance(cells), 256 * cell, 0.5);
    }
}

} // namespace
