// The window's Find, Go to Frame, Go to Offset's selection, the dump's marks linking field lines and
// bytes, and the chunk editor opened from a field line, driven through the window's actions.

#include "app/DumpMarks.h"
#include "app/FindBar.h"
#include "app/ProcessingFormU.h"
#include "app/TreePanel.h"
#include "app/TreeWidgetNodes.h"
#include "app/Unit1.h"
#include "hex/ui/HexEditUtil.h"
#include "tests/AviBuilder.h"
#include "tests/ScriptedDialogs.h"
#include "tests/TempFile.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace avi;

QString Q(const std::string& s) { return QString::fromStdString(s); }

class FindWindowTest : public ::testing::Test {
protected:
    FindWindowTest() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(SettingsDir.Path())); }
    void TearDown() override {
        if (Form) Form->close();
        Form.reset();
    }
    void Open(const std::string& bytes) {
        Avi = Dir.File("clip.avi");
        WriteWholeFile(Avi, bytes);
        OpenFile(Avi);
    }
    void OpenFile(const std::string& path) {
        Form = std::make_unique<TForm1>();
        Form->show();
        Form->tmUpdate->stop();
        QApplication::processEvents();
        ASSERT_TRUE(Form->LoadFile(path));
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }
    // The first line whose label starts with text (after its offset, for a chunk).
    [[nodiscard]] QTreeWidgetItem* Line(const QString& text) const {
        for (QTreeWidgetItemIterator it(Form->TreeView1); *it; ++it) {
            const QString label = (*it)->text(0);
            if (label.startsWith(text) || label.mid(19).startsWith(text) || label.endsWith(" " + text)) return *it;
        }
        return nullptr;
    }
    [[nodiscard]] int64_t OffsetOf(const QTreeWidgetItem* item) const {
        return TTreeWidgetNodes::ItemData(item)->ChunkOffset;
    }
    // Types text into the find bar opened with Ctrl+F and presses Return (Shift+Return: backward).
    void FindTyped(const QString& text, bool forward = true) {
        QTest::keyClick(Form.get(), Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(Form->FindBar1->isVisible());
        EXPECT_TRUE(Form->FindBar1->FindEdit1->hasFocus());
        Form->FindBar1->FindEdit1->setText(text);
        QTest::keyClick(Form->FindBar1->FindEdit1, Qt::Key_Return, forward ? Qt::NoModifier : Qt::ShiftModifier);
    }
    [[nodiscard]] QString Status() const { return Form->FindBar1->StatusLabel1->text(); }
    [[nodiscard]] QTreeWidgetItem* Current() const { return Form->TreeView1->currentItem(); }

    TTempDir SettingsDir;
    TScriptedDialogsScope Dialogs;
    TTempDir Dir;
    std::string Avi;
    std::unique_ptr<TForm1> Form;
};

// Runs act on the chunk editor once it shows; act must close it.
void WhenEditorShows(std::function<void(THexEditForm&)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* form = dynamic_cast<THexEditForm*>(QApplication::activeModalWidget());
        if (form == nullptr || !form->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(*form);
    });
    timer->start();
}

TEST_F(FindWindowTest, HexEditChunkOnAFieldLineEditsTheChunkTheFieldBelongsTo) {
    Open(MinimalAvi());
    QTreeWidgetItem* strh = Line("strh");
    ASSERT_NE(strh, nullptr);
    strh->setExpanded(true);
    QTreeWidgetItem* handler = strh->child(1);
    ASSERT_TRUE(handler->text(0).startsWith("Handler")) << handler->text(0).toStdString();
    const TChunkNodeData data = *TTreeWidgetNodes::ItemData(strh);
    for (const bool fromPopup : {false, true}) {
        SCOPED_TRACE(fromPopup ? "context menu" : "Tools menu");
        int64_t read = -1;
        WhenEditorShows([&](THexEditForm& form) {
            read = form.BytesRead();
            form.bbtnCancel->click();
        });
        if (fromPopup) {
            Form->TreeView1->scrollToItem(handler);
            Form->TreeView1->customContextMenuRequested(Form->TreeView1->visualItemRect(handler).center());
            ASSERT_TRUE(Form->TreePopupMenu->actions().contains(Form->HexEditChunk1));
            Form->TreePopupMenu->hide();
        } else {
            Form->TreeView1->setCurrentItem(handler);
        }
        EXPECT_EQ(Current(), handler);
        Form->HexEditChunk1->trigger();
        EXPECT_EQ(read, data.ChunkSize);
        EXPECT_EQ(Current(), handler) << "the field line stays selected";
    }
    EXPECT_TRUE(Dialogs->Shown.empty()) << Dialogs->Log().join("; ").toStdString();
}

TEST_F(FindWindowTest, FindTakesIdsFieldValuesHexAndTextForwardBackwardAndRoundTheFile) {
    Open(MinimalAvi());
    EXPECT_FALSE(Form->FindBar1->isVisible());
    EXPECT_EQ(Form->Find1->shortcut(), QKeySequence("Ctrl+F"));
    EXPECT_EQ(Form->FindNext1->shortcut(), QKeySequence("F3"));
    EXPECT_EQ(Form->FindPrevious1->shortcut(), QKeySequence("Shift+F3"));

    // A chunk id: its line selected, the dump on it, its head marked.
    QTreeWidgetItem* video = Line("00dc");
    FindTyped("00dc");
    EXPECT_EQ(Current(), video);
    EXPECT_EQ(Form->HexView()->Offset(), OffsetOf(video));
    EXPECT_EQ(Form->DumpMarks1->Bytes(), (TByteSpan{OffsetOf(video), 8}));
    EXPECT_EQ(Status(),
              QStringLiteral("Found chunk '00dc' at 0x%1.").arg(QString::number(OffsetOf(video), 16).toUpper()));
    // The only one: F3 goes round the file to it again and says so.
    QTest::keyClick(Form.get(), Qt::Key_F3);
    EXPECT_EQ(Current(), video);
    EXPECT_TRUE(Status().endsWith("Went on from the start.")) << Status().toStdString();

    // A list type, then a field value: the field's line, its bytes marked.
    FindTyped("movi");
    EXPECT_EQ(Current(), Line("movi"));
    FindTyped("Handler = FMP4");
    QTreeWidgetItem* strh = Line("strh");
    ASSERT_NE(Current(), nullptr);
    EXPECT_EQ(Current()->parent(), strh);
    EXPECT_TRUE(Current()->text(0).startsWith("Handler")) << Current()->text(0).toStdString();
    EXPECT_EQ(Form->DumpMarks1->Bytes(), (TByteSpan{OffsetOf(strh) + 12, 4}));
    EXPECT_EQ(Form->DumpMarks1->Extent(), (TByteSpan{OffsetOf(strh), 8 + TTreeWidgetNodes::ItemData(strh)->ChunkSize}));
    // From the file's own line: the first of two, then Shift+F3 goes round from the end of the file.
    Form->TreeView1->setCurrentItem(Form->TreeView1->topLevelItem(0));
    FindTyped("Width = 64");
    QTreeWidgetItem* first = Current();
    ASSERT_TRUE(first != nullptr && first->parent() == Line("avih")) << "the main header's comes first";
    QTest::keyClick(Form.get(), Qt::Key_F3);
    EXPECT_EQ(Current()->parent(), Line("strf"));
    QTest::keyClick(Form.get(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(Current(), first);
    QTest::keyClick(Form.get(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(Current()->parent(), Line("strf"));
    EXPECT_TRUE(Status().endsWith("Went on from the end.")) << Status().toStdString();

    // Bytes in hex, and text: the deepest chunk holding them selected, the dump on them.
    Form->TreeView1->setCurrentItem(Form->TreeView1->topLevelItem(0));
    FindTyped("76 76 76");
    EXPECT_EQ(Current(), video);
    EXPECT_EQ(Form->HexView()->Offset(), OffsetOf(video) + 8);
    EXPECT_EQ(Form->DumpMarks1->Bytes(), (TByteSpan{OffsetOf(video) + 8, 3}));
    // F3 steps one byte on, not past the next overlapping hit.
    QTest::keyClick(Form.get(), Qt::Key_F3);
    EXPECT_EQ(Form->DumpMarks1->Bytes(), (TByteSpan{OffsetOf(video) + 9, 3}));
    Form->FindBar1->FindAs1->setCurrentIndex(static_cast<int>(TFindAs::Text));
    FindTyped("aaaa");
    EXPECT_EQ(Current(), Line("01wb"));
    Form->FindBar1->FindAs1->setCurrentIndex(static_cast<int>(TFindAs::Anything));
    // An id no chunk has is looked for as text.
    FindTyped("vvvv");
    EXPECT_EQ(Current(), video);

    // Said plainly when there is nothing, and what was typed is not understood.
    const QTreeWidgetItem* before = Current();
    FindTyped("zzzz");
    EXPECT_EQ(Status(), "Not found: chunk 'zzzz', nor the text zzzz.");
    FindTyped("Width = 721");
    EXPECT_EQ(Status(), "Not found: Width = 721.");
    Form->FindBar1->FindAs1->setCurrentIndex(static_cast<int>(TFindAs::HexBytes));
    FindTyped("F");
    EXPECT_EQ(Status(), "Type bytes as pairs of hex digits, e.g. FF D8 FF.");
    EXPECT_EQ(Current(), before);
    EXPECT_TRUE(Dialogs->Shown.empty());

    // Escape in the bar closes it.
    QTest::keyClick(Form->FindBar1->FindEdit1, Qt::Key_Escape);
    EXPECT_FALSE(Form->FindBar1->isVisible());
    Form->UnLoadFile();
    Form->FindNext1->trigger();
    EXPECT_EQ(Dialogs->Log(), QStringList{"error: There is no file loaded."});
}

TEST_F(FindWindowTest, AChunkPastAListsCutOffIsFoundAndItsListSelected) {
    std::vector<std::string> chunks;
    for (int i = 0; i < 1500; ++i) chunks.push_back(Chunk(i == 1234 ? "02wb" : "00dc", "xy"));
    chunks.push_back(Chunk("00dc", "\xFF\xD8\xFF"));
    const std::string hdrl = List("hdrl", {Avih(), List("strl", {Strh(), StrfVideo()})});
    Open(Riff("AVI ", {hdrl, List("movi", chunks)}));
    const int64_t moviAt = 12 + static_cast<int64_t>(hdrl.size());
    FindTyped("02wb");
    EXPECT_EQ(Current(), Line("movi"));
    const int64_t at = moviAt + 12 + 1234 * 10;
    EXPECT_EQ(Form->HexView()->Offset(), at);
    EXPECT_EQ(Form->DumpMarks1->Bytes(), (TByteSpan{at, 8}));
    // The last bytes of the file.
    FindTyped("FF D8 FF");
    EXPECT_EQ(Current(), Line("movi"));
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(Avi));
    EXPECT_EQ(Form->DumpMarks1->Bytes(), (TByteSpan{size - 4, 3}));
}

TEST_F(FindWindowTest, ALongByteSearchShowsTheIndicatorAndEscapeStopsIt) {
    // Sparse: a RIFF head and a JUNK chunk over 512 MiB of zeros.
    const int64_t size = int64_t{512} << 20;
    const std::string name = Dir.File("sparse.avi");
    WriteWholeFile(name,
                   "RIFF" + U32(static_cast<uint32_t>(size - 8)) + "AVI JUNK" + U32(static_cast<uint32_t>(size - 20)));
    std::filesystem::resize_file(name, static_cast<uintmax_t>(size));
    OpenFile(name);
    // Escape while the indicator shows, until the search has seen one.
    bool indicatorShown = false;
    QTimer escape;
    QObject::connect(&escape, &QTimer::timeout, [&] {
        if (ProcessingForm() == nullptr) return;
        indicatorShown = true;
        QTest::keyClick(Form->TreeView1, Qt::Key_Escape);
    });
    escape.start(20);
    FindTyped("01 02 03");
    escape.stop();
    EXPECT_TRUE(indicatorShown);
    EXPECT_EQ(Status(), "Stopped.");
    EXPECT_EQ(ProcessingForm(), nullptr);
    EXPECT_TRUE(Form->FindBar1->isVisible()) << "the Escape was the search's, not the bar's";
}

TEST_F(FindWindowTest, FieldLinesMarkTheirBytesAndAClickedByteSelectsItsField) {
    Open(MinimalAvi());
    QTreeWidgetItem* strf = Line("strf");
    strf->setExpanded(true);
    // Size, Width, Height: the height's four bytes, inside the chunk's extent.
    Form->TreeView1->setCurrentItem(strf->child(2));
    const int64_t at = OffsetOf(strf);
    EXPECT_EQ(Form->DumpMarks1->Bytes(), (TByteSpan{at + 16, 4}));
    EXPECT_EQ(Form->DumpMarks1->Extent(), (TByteSpan{at, 8 + 40}));
    // A chunk line: its extent only; the file's own line: nothing.
    Form->TreeView1->setCurrentItem(strf);
    EXPECT_EQ(Form->DumpMarks1->Bytes(), TByteSpan{});
    EXPECT_EQ(Form->DumpMarks1->Extent(), (TByteSpan{at, 48}));
    Form->TreeView1->setCurrentItem(Form->TreeView1->topLevelItem(0));
    EXPECT_EQ(Form->DumpMarks1->Extent(), TByteSpan{});

    // Clicks on the dump: each byte of a line is three cells of the hex column and one of the text.
    Form->HexView()->RefreshFileData(at + 16);
    QApplication::processEvents();
    const QRect row = Form->ListBox1->visualItemRect(Form->ListBox1->item(0));
    const int64_t lineStart = (at + 16) / 16 * 16;
    std::vector<int64_t> hexBytes, textBytes;
    int64_t last = -1;
    for (int x = row.left(); x < row.right(); ++x) {
        const auto byte = Form->DumpMarks1->ByteAt({x, row.center().y()});
        if (byte && *byte != last)
            (hexBytes.size() < 16 && (textBytes.empty()) ? hexBytes : textBytes).push_back(*byte);
        last = byte.value_or(-1);
    }
    ASSERT_EQ(hexBytes.size(), 16u);
    ASSERT_EQ(textBytes.size(), 16u);
    for (int64_t i = 0; i < 16; ++i) EXPECT_EQ(hexBytes[static_cast<size_t>(i)], lineStart + i);
    EXPECT_EQ(textBytes, hexBytes);
    // A click on the height's third byte, in the middle of its cell, selects the height's line.
    int clickX = -1;
    for (int x = row.left(); x < row.right() && clickX < 0; ++x)
        if (Form->DumpMarks1->ByteAt({x, row.center().y()}) == at + 18) clickX = x + 4;
    Form->TreeView1->setCurrentItem(Form->TreeView1->topLevelItem(0));
    QTest::mouseClick(Form->ListBox1->viewport(), Qt::LeftButton, {}, {clickX, row.center().y()});
    EXPECT_EQ(Current(), strf->child(2));
    EXPECT_EQ(Form->HexView()->Offset(), at + 16) << "a click leaves the page where it is";
    // A byte of a chunk's head selects the chunk.
    EXPECT_TRUE(Form->SelectByteOwner(at + 1));
    EXPECT_EQ(Current(), strf);
    // A field off the page brings the dump to it.
    Form->HexView()->RefreshFileData(static_cast<int64_t>(MinimalAvi().size()) - 1);
    Form->TreeView1->setCurrentItem(Line("avih")->child(0));
    EXPECT_EQ(Form->HexView()->Offset(), OffsetOf(Line("avih")) + 8);
}

TEST_F(FindWindowTest, GoToOffsetSelectsTheDeepestChunkAndGoToFrameTheFramesChunk) {
    Open(MinimalAvi());
    QTreeWidgetItem* strf = Line("strf");
    const int64_t at = OffsetOf(strf);
    Dialogs->TextAnswers = {QString::number(at + 20)};
    Form->GoToOffset1->trigger();
    EXPECT_EQ(Current(), strf);
    EXPECT_EQ(Form->HexView()->Offset(), at + 20);

    EXPECT_EQ(Form->GoToFrame1->shortcut(), QKeySequence("Ctrl+Shift+G"));
    EXPECT_TRUE(Form->Control1->actions().contains(Form->GoToFrame1));
    const QString asked =
        "input: Go to Frame|Frame, from 0, of stream 0; or stream:frame (1:250 is frame 250 of stream 1):";
    const struct {
        QString Typed;
        QString Selected; // the chunk line selected afterwards
        QString Error;
    } cases[] = {
        {"0", "00dc", {}},
        {"1:0", "01wb", {}},
        {" 0 : 0 ", "00dc", {}},
        {"1", "00dc", "error: Stream 0 has 1 frame(s) (0 to 0, by idx1)."},
        {"3:0", "00dc", "error: Stream 3 has no frames."},
        {"x", "00dc", "error: \"x\" is no frame: type a frame number, or stream:frame."},
        {"1:2:3", "00dc", "error: \"1:2:3\" is no frame: type a frame number, or stream:frame."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        Dialogs->Shown.clear();
        Dialogs->TextAnswers = {c.Typed};
        Form->GoToFrame1->trigger();
        QStringList expected{asked};
        if (!c.Error.isEmpty()) expected.push_back(c.Error);
        EXPECT_EQ(Dialogs->Log(), expected);
        EXPECT_EQ(Current(), Line(c.Selected));
        EXPECT_EQ(Form->HexView()->Offset(), OffsetOf(Line(c.Selected)));
    }
}

TEST_F(FindWindowTest, TheNewItemsHaveAccessLettersOfTheirOwnInTheViewMenu) {
    Open(MinimalAvi());
    QSet<QChar> letters;
    for (const QAction* action :
         {Form->Find1, Form->FindNext1, Form->FindPrevious1, Form->GoToFrame1, Form->GoToOffset1}) {
        const QString text = action->text();
        const qsizetype amp = text.indexOf('&');
        ASSERT_GE(amp, 0) << text.toStdString();
        const QChar key = text.at(amp + 1).toUpper();
        EXPECT_FALSE(letters.contains(key)) << text.toStdString();
        letters.insert(key);
    }
    // The letters of the other items of the menu, where they have one, differ from these.
    for (const QAction* action : Form->Control1->actions()) {
        const qsizetype amp = action->text().indexOf('&');
        if (amp < 0 || action == Form->Find1 || action == Form->FindNext1 || action == Form->FindPrevious1 ||
            action == Form->GoToFrame1 || action == Form->GoToOffset1)
            continue;
        EXPECT_FALSE(letters.contains(action->text().at(amp + 1).toUpper())) << action->text().toStdString();
    }
}

} // namespace
