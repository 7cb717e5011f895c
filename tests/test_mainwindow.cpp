// The main window driven through its real widgets: open and drop, the tree and the dump it moves,
// the settings, File > Export Structure and File > Save Repaired Copy.

#include "app/ProcessingFormU.h"
#include "app/TreePanel.h"
#include "app/TreeWidgetNodes.h"
#include "app/Unit1.h"
#include "platform/DebugOutput.h"
#include "platform/FileStream.h"
#include "presentation/StructureExport.h"
#include "tests/AviBuilder.h"
#include "tests/ScriptedDialogs.h"
#include "tests/TempFile.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// Converts with QString::fromStdString, which reads the bytes as UTF-8, so temporary paths keep
// any non-ASCII characters.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Settings go to a folder of the test's own.
class TIsolatedSettings {
public:
    // QSettings::setPath is process-wide: every native-format, user-scope QSettings opened after
    // this reads and writes inside this object's own fresh folder, so no test sees values stored
    // by another. FDir is a member, so it is built before this body runs.
    TIsolatedSettings() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(FDir.Path())); }
    // Uses the same organisation and application names the window uses, so tests read what the
    // window wrote. QSettings cannot be copied, so this return relies on C++17 guaranteed elision,
    // and a temporary returned here writes its changes when it is destroyed.
    [[nodiscard]] QSettings Open() const { return QSettings("Quorvane", "Ravelin"); }

private:
    TTempDir FDir;
};

// Each test gets a new temp folder holding a minimal AVI, scripted dialogs and isolated settings.
// The window is created only by Show or directly by a test, so settings can be seeded before the
// window reads them.
class MainWindowTest : public ::testing::Test {
protected:
    // The file is written before any window exists, so a test can open it as its first step.
    void SetUp() override {
        Dir = std::make_unique<TTempDir>();
        Avi = Dir->File("clip.avi");
        WriteWholeFile(Avi, avi::MinimalAvi());
    }
    // Closing before destroying runs the window's close handling, which writes the settings, while
    // the settings folder and the dialog scope are still alive.
    void TearDown() override {
        if (Form) Form->close();
        Form.reset();
    }
    // processEvents lets the pending show and layout events run, so geometry, visibility and the
    // tree's size are settled before anything is checked.
    void Show() {
        Form = std::make_unique<TForm1>();
        Form->show();
        QApplication::processEvents();
    }
    // The queued path is what the scripted open dialog returns. Loading finishes within trigger(),
    // because callers check the tree and the reader right after.
    void OpenThroughDialog(const std::string& path) {
        Dialogs->OpenAnswers.push_back(Q(path));
        Form->Open1->trigger();
    }
    // Events go straight to the tree's viewport through sendEvent, so there is no drag loop. The
    // drop is sent even when the enter is expected to be refused, so a refused drop must also
    // change nothing. mime is declared before both events and so outlives them, since they only
    // point at it.
    void Drop(const QStringList& paths, bool expectTaken = true) {
        auto mime = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& p : paths) urls.push_back(QUrl::fromLocalFile(p));
        mime->setUrls(urls);
        QWidget* target = Form->TreeView1->viewport();
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_EQ(enter.isAccepted(), expectTaken);
        QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }
    // visualItemRect gives an empty rectangle for an item that is hidden or scrolled away, so the
    // item is scrolled into view first. Its parents must already be expanded, which is why tests
    // expand hdrl and avih before clicking their children.
    void Click(QTreeWidgetItem* item) {
        Form->TreeView1->scrollToItem(item);
        const QRect r = Form->TreeView1->visualItemRect(item);
        QTest::mouseClick(Form->TreeView1->viewport(), Qt::LeftButton, {}, r.center());
    }
    // The indicator and the hourglass go on every way out.
    static void ExpectIdle() {
        // No processing indicator and no override cursor may be left, whether the action
        // succeeded, failed or was refused.
        EXPECT_EQ(ProcessingForm(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
    // Returns null when no file is loaded, because the tree then has no top-level item.
    [[nodiscard]] QTreeWidgetItem* Root() const { return Form->TreeView1->topLevelItem(0); }
    // Row 0 of the dump list, not the first visible row. An empty QString when the list is empty.
    [[nodiscard]] QString FirstDumpLine() const {
        return Form->ListBox1->count() > 0 ? Form->ListBox1->item(0)->text() : QString();
    }

    // Declared first, so it is constructed before the window and destroyed after it.
    TIsolatedSettings Settings;
    TScriptedDialogsScope Dialogs;
    std::unique_ptr<TTempDir> Dir;
    std::string Avi;
    // Declared last, so it is destroyed first, while the dialogs and the settings it may use still
    // exist.
    std::unique_ptr<TForm1> Form;
};

TEST_F(MainWindowTest, OpeningAFileFillsTheTreeTheDumpAndTheCaption) {
    Show();
    // With nothing loaded the title is the bare application name. After a load it gains the path
    // in parentheses.
    EXPECT_EQ(Form->windowTitle(), "Ravelin");
    OpenThroughDialog(Avi);
    ASSERT_NE(Form->Reader(), nullptr);
    ASSERT_NE(Form->HexView(), nullptr);
    EXPECT_EQ(Form->CurrentFileName(), Avi);
    EXPECT_EQ(Form->windowTitle(), Q("Ravelin (" + Avi + ")"));
    // The log renders each shown dialog as "kind: text". Open dialogs carry their filter string.
    EXPECT_EQ(Dialogs->Log(), QStringList{"open: " + QString(TForm1::OpenDialog1Filter)});
    ASSERT_EQ(Form->TreeView1->topLevelItemCount(), 1);
    EXPECT_EQ(Root()->text(0), Q(Avi));
    // The root and the RIFF chunk are open, nothing deeper.
    EXPECT_TRUE(Root()->isExpanded());
    QTreeWidgetItem* riff = Root()->child(0);
    // Offsets in the tree are printed as 0x followed by sixteen hex digits.
    EXPECT_TRUE(riff->text(0).startsWith("0x0000000000000000 RIFF")) << riff->text(0).toStdString();
    EXPECT_TRUE(riff->isExpanded());
    for (int i = 0; i < riff->childCount(); ++i) EXPECT_FALSE(riff->child(i)->isExpanded());
    // The dump's first row starts with offset 0 and the file's first four bytes, the RIFF tag.
    EXPECT_TRUE(FirstDumpLine().startsWith("0x0000000000000000   52 49 46 46"));
    ExpectIdle();
}

TEST_F(MainWindowTest, ANonAviFileUnloadsTheCurrentOneAndIsRefused) {
    Show();
    OpenThroughDialog(Avi);
    const std::string text = Dir->File("notes.avi");
    WriteWholeFile(text, "just some text, long enough to be read\n");
    // A refused file still unloads the one that was loaded before it. Everything checked below
    // comes back to the empty state.
    OpenThroughDialog(text);
    EXPECT_EQ(Dialogs->Shown.back().Text, "Invalid AVI file.");
    EXPECT_EQ(Form->Reader(), nullptr);
    EXPECT_EQ(Form->HexView(), nullptr);
    EXPECT_EQ(Form->TreeView1->topLevelItemCount(), 0);
    EXPECT_EQ(Form->ListBox1->count(), 0);
    EXPECT_EQ(Form->windowTitle(), "Ravelin");
    ExpectIdle();

    // A cancelled dialog and a name that does not exist change nothing.
    OpenThroughDialog(Avi);
    Dialogs->Shown.clear();
    // No queued answer, so the scripted open dialog returns nothing, as a cancel would.
    Form->Open1->trigger();
    // A path from the dialog that does not exist shows no message at all: only the two open
    // dialogs are logged. Calling LoadFile directly with the same path returns false and says
    // "File not found."
    OpenThroughDialog(Dir->File("gone.avi"));
    EXPECT_EQ(Dialogs->Log(), (QStringList{"open: " + QString(TForm1::OpenDialog1Filter),
                                           "open: " + QString(TForm1::OpenDialog1Filter)}));
    EXPECT_EQ(Form->CurrentFileName(), Avi);
    EXPECT_FALSE(Form->LoadFile(Dir->File("gone.avi")));
    EXPECT_EQ(Dialogs->Shown.back().Text, "File not found.");
}

TEST_F(MainWindowTest, DroppedFilesLoadOneAfterTheOtherAndFoldersAreSkipped) {
    Show();
    const std::string second = Dir->File("second.avi");
    // A RIFF header with a WAVE form type, so it is refused as no AVI.
    WriteWholeFile(second, "RIFF....WAVEfmt ");
    const std::string third = Dir->File("third.avi");
    WriteWholeFile(third, avi::MinimalAvi());

    Drop({Q(Avi)});
    EXPECT_EQ(Form->CurrentFileName(), Avi);
    EXPECT_TRUE(Dialogs->Shown.empty());

    // The dropped files load in order: the second fails with one message, and the third is left
    // loaded.
    Drop({Q(Avi), Q(second), Q(third)});
    EXPECT_EQ(Dialogs->Log(), QStringList{"message: Invalid AVI file."});
    EXPECT_EQ(Form->CurrentFileName(), third);
    EXPECT_EQ(Form->windowTitle(), Q("Ravelin (" + third + ")"));

    // A folder among the drops is skipped without a message and without unloading the current
    // file.
    Drop({Q(Dir->Path())});
    EXPECT_EQ(Form->CurrentFileName(), third) << "a folder unloads nothing";
    EXPECT_EQ(Dialogs->Shown.size(), 1u);

    // Once the window has closed, the tree takes no drops.
    Form->close();
    // After close the drag-enter is expected to be refused, and the name is empty because closing
    // unloaded the file.
    Drop({Q(Avi)}, false);
    EXPECT_TRUE(Form->CurrentFileName().empty());
}

TEST_F(MainWindowTest, ClickingAChunkMovesTheDumpAndAFieldLineDoesNot) {
    Show();
    OpenThroughDialog(Avi);
    QTreeWidgetItem* riff = Root()->child(0);
    QTreeWidgetItem* hdrl = riff->child(0);
    ASSERT_TRUE(hdrl->text(0).contains("LIST")) << hdrl->text(0).toStdString();
    Click(hdrl);
    // The RIFF header takes 12 bytes (tag, size, form type), so the first LIST, hdrl, starts at
    // offset 12.
    EXPECT_EQ(Form->HexView()->Offset(), 12);
    EXPECT_TRUE(FirstDumpLine().startsWith("0x0000000000000000"));

    QTreeWidgetItem* avih = hdrl->child(0);
    hdrl->setExpanded(true);
    avih->setExpanded(true);
    QApplication::processEvents();
    Click(avih);
    const int64_t avihOffset = Form->HexView()->Offset();
    // hdrl's own header takes 12 bytes (LIST, size, type) from offset 12, so avih starts at 12 +
    // 12 = 24.
    EXPECT_EQ(avihOffset, 24);
    ASSERT_GT(avih->childCount(), 0);
    Click(avih->child(0)); // a field line
    // A field line carries no chunk, so clicking it leaves the dump where the avih click put it.
    EXPECT_EQ(Form->HexView()->Offset(), avihOffset);

    Click(Root());
    EXPECT_EQ(Form->HexView()->Offset(), 0);

    // The keyboard moves the dump on release.
    Form->TreeView1->setFocus();
    Form->TreeView1->setCurrentItem(riff);
    // riff is expanded and hdrl is its first child, so Down lands on hdrl and the dump follows to
    // 12.
    QTest::keyClick(Form->TreeView1, Qt::Key_Down);
    EXPECT_EQ(Form->TreeView1->currentItem(), hdrl);
    EXPECT_EQ(Form->HexView()->Offset(), 12);
}

TEST_F(MainWindowTest, CloseUnloadsAndTheViewMenuExpandsAndCollapsesEverything) {
    Show();
    // With nothing loaded, Close must leave the title as it is.
    Form->Close1->trigger(); // nothing loaded: nothing changes
    EXPECT_EQ(Form->windowTitle(), "Ravelin");
    OpenThroughDialog(Avi);
    Form->FullExpand1->trigger();
    int expanded = 0, parents = 0;
    for (QTreeWidgetItemIterator it(Form->TreeView1); *it; ++it)
        if ((*it)->childCount() > 0) ++parents, expanded += (*it)->isExpanded();
    EXPECT_EQ(expanded, parents);
    Form->FullCollapse1->trigger();
    EXPECT_FALSE(Root()->isExpanded());
    Form->Close1->trigger();
    EXPECT_EQ(Form->Reader(), nullptr);
    EXPECT_EQ(Form->TreeView1->topLevelItemCount(), 0);
    EXPECT_EQ(Form->ListBox1->count(), 0);
    EXPECT_EQ(Form->windowTitle(), "Ravelin");
    EXPECT_TRUE(Form->CurrentFileName().empty());
    // The signal is emitted directly. With nothing loaded the handler must do nothing, and the
    // test passes by not crashing.
    Form->Splitter1->splitterMoved(100, 1); // nothing loaded: nothing to refresh
}

TEST_F(MainWindowTest, MenusCarryTheirShortcutsAndEveryItemIsAvailable) {
    Show();
    EXPECT_EQ(Form->Open1->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(Form->ExportStructure1->shortcut(), QKeySequence("Ctrl+E"));
    EXPECT_EQ(Form->Exit1->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(Form->HexEditChunk1->shortcut(), QKeySequence("Ctrl+H"));
    EXPECT_TRUE(Form->Validation1->isEnabled());
    EXPECT_TRUE(Form->CheckForUpdates1->isEnabled());
    // The update check is on unless the settings say otherwise: its timer runs from the start.
    EXPECT_TRUE(Form->tmUpdate->isActive());
    // The update check's timer fires after 10000 ms, that is 10 seconds after start.
    EXPECT_EQ(Form->tmUpdate->interval(), 10000);
    EXPECT_TRUE(Form->PluginPath().isEmpty()) << "no plug-in beside the test program";
    Form->About1->trigger();
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    // The scripted About dialog is logged as "title|text".
    EXPECT_TRUE(Dialogs->Shown[0].Text.startsWith("Ravelin 2.0|Ravelin\nVersion 2.0\n"));
}

TEST_F(MainWindowTest, GoToOffsetTakesDecimalAndHexAndRefusesWhatIsNoOffsetInTheFile) {
    Show();
    EXPECT_EQ(Form->GoToOffset1->shortcut(), QKeySequence("Ctrl+G"));
    EXPECT_TRUE(Form->Control1->actions().contains(Form->GoToOffset1));
    Form->GoToOffset1->trigger();
    EXPECT_EQ(Dialogs->Log(), QStringList{"error: There is no file loaded."});

    OpenThroughDialog(Avi);
    Form->activateWindow();
    // The window must be active, or the focus checks in the loop below cannot hold.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    const int64_t size = static_cast<int64_t>(avi::MinimalAvi().size());
    const QString asked = "input: Go to Offset|Offset (decimal, or hex after 0x):";
    // The rows run in order, and a refused or cancelled entry leaves the dump where the previous
    // row put it. That is why each bad entry expects size - 1. Spaces around the text are trimmed,
    // and both 0x and 0X prefixes are accepted, so " 0x1c " goes to 28. A minus sign, a bare
    // prefix, a space inside and a 20-digit number are all refused. The file's own size is refused
    // too: valid offsets run from 0 to size - 1.
    const struct {
        std::optional<QString> Typed;
        int64_t Offset; // where the dump is afterwards
        QString Error;  // empty: none
    } cases[] = {
        {"100", 100, {}},
        {" 0x1c ", 0x1C, {}},
        {"0XaB", 0xAB, {}},
        {QString::number(size - 1), size - 1, {}},
        {"abc", size - 1, "error: \"abc\" is not an offset."},
        {"-5", size - 1, "error: \"-5\" is not an offset."},
        {"0x", size - 1, "error: \"0x\" is not an offset."},
        {"12 34", size - 1, "error: \"12 34\" is not an offset."},
        {"99999999999999999999", size - 1, "error: \"99999999999999999999\" is not an offset."},
        {QString::number(size), size - 1,
         QStringLiteral("error: Offset %1 is past the end of the file (%1 bytes).").arg(size)},
        {"0x10000", size - 1,
         QStringLiteral("error: Offset 0x10000 is past the end of the file (%1 bytes).").arg(size)},
        {std::nullopt, size - 1, {}}, // cancelled
        {"0", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed.value_or("(cancel)").toStdString());
        Dialogs->Shown.clear();
        // Exactly one answer per trigger. nullopt stands for pressing Cancel in the question.
        Dialogs->TextAnswers = {c.Typed};
        // The focus starts on the tree, so the check below shows whether a good offset moved it to
        // the dump.
        Form->TreeView1->setFocus();
        Form->GoToOffset1->trigger();
        // The key that closed the question is let go over the dump, not over the tree.
        EXPECT_EQ(Form->ListBox1->hasFocus(), c.Error.isEmpty() && c.Typed.has_value());
        QStringList expected{asked};
        if (!c.Error.isEmpty()) expected.push_back(c.Error);
        EXPECT_EQ(Dialogs->Log(), expected);
        EXPECT_EQ(Form->HexView()->Offset(), c.Offset);
    }
    // Going back to 0 leaves row 0 of the dump showing offset 0 and the RIFF tag.
    EXPECT_TRUE(FirstDumpLine().startsWith("0x0000000000000000   52 49 46 46"));
}

TEST_F(MainWindowTest, TreeContextMenuCopiesOffsetAndLineAndOffersTheChunkEditor) {
    Show();
    OpenThroughDialog(Avi);
    QTreeWidgetItem* hdrl = Root()->child(0)->child(0);
    QTreeWidgetItem* avih = hdrl->child(0);
    hdrl->setExpanded(true);
    avih->setExpanded(true);
    ASSERT_GT(avih->childCount(), 0);
    QTreeWidgetItem* field = avih->child(0);
    QApplication::processEvents();
    // A known text on the clipboard shows whether a later copy changed it.
    QApplication::clipboard()->setText("before");

    // The popup comes up on the line under the mouse, which becomes the selected one.
    Form->TreeView1->customContextMenuRequested(Form->TreeView1->visualItemRect(avih).center());
    EXPECT_EQ(Form->TreeView1->currentItem(), avih);
    EXPECT_EQ(Form->HexView()->Offset(), 24);
    EXPECT_TRUE(Form->TreePopupMenu->isVisible());
    const QList<QAction*> items = Form->TreePopupMenu->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0], Form->CopyOffset1);
    EXPECT_EQ(items[1], Form->CopyLabel1);
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3], Form->HexEditChunk1) << "the Tools item itself, so both run the same editor";
    EXPECT_TRUE(Form->CopyOffset1->isEnabled());
    // The menu is hidden, and its actions are then triggered directly rather than through the
    // popup.
    Form->TreePopupMenu->hide();
    Form->CopyOffset1->trigger();
    // 0x18 is 24, avih's offset, written in the tree's sixteen-digit form.
    EXPECT_EQ(QApplication::clipboard()->text(), "0x0000000000000018");
    Form->CopyLabel1->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), avih->text(0));
    EXPECT_TRUE(avih->text(0).startsWith("0x0000000000000018 avih"));

    // A field line is no chunk: no offset to copy, its text still is.
    Form->TreeView1->customContextMenuRequested(Form->TreeView1->visualItemRect(field).center());
    Form->TreePopupMenu->hide();
    EXPECT_EQ(Form->TreeView1->currentItem(), field);
    // On a field line, Copy Offset is disabled, and the next lines check that triggering it leaves
    // the clipboard as it was.
    EXPECT_FALSE(Form->CopyOffset1->isEnabled());
    QApplication::clipboard()->setText("before");
    Form->CopyOffset1->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    Form->CopyLabel1->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), field->text(0));
    // The chunk editor on a field line opens on the field's chunk: test_findwindow.

    // Ctrl+C in the tree copies the selected line.
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Form->TreeView1->setFocus();
    Form->TreeView1->setCurrentItem(hdrl);
    QTest::keyClick(Form->TreeView1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), hdrl->text(0));
    // Nothing above showed a dialog except the open at load time: no error or message came from
    // the copies.
    EXPECT_TRUE(Dialogs->Shown.size() == 1 && Dialogs->Shown[0].Kind == "open")
        << Dialogs->Log().join("; ").toStdString();
}

TEST_F(MainWindowTest, GoToChunkAtSelectsTheDeepestChunkAndOpensItsParents) {
    Show();
    // With nothing loaded there is no chunk to find, so it returns false.
    EXPECT_FALSE(Form->GoToChunkAt(0)) << "nothing loaded";
    OpenThroughDialog(Avi);
    Form->FullCollapse1->trigger();
    QTreeWidgetItem* hdrl = Root()->child(0)->child(0);
    // hdrl's second child is the video strl, and that strl's second child is its strf.
    QTreeWidgetItem* strf = hdrl->child(1)->child(1); // the video stream's format
    const int64_t at = TTreeWidgetNodes::ItemData(strf)->ChunkOffset;
    // An offset three bytes inside strf's header picks strf, the deepest chunk containing it. The
    // dump goes to the exact offset, not to the chunk's start, and every collapsed parent is
    // opened.
    EXPECT_TRUE(Form->GoToChunkAt(at + 3));
    EXPECT_EQ(Form->TreeView1->currentItem(), strf);
    EXPECT_EQ(Form->HexView()->Offset(), at + 3);
    for (QTreeWidgetItem* p = strf->parent(); p != nullptr; p = p->parent()) EXPECT_TRUE(p->isExpanded());

    const int64_t size = static_cast<int64_t>(avi::MinimalAvi().size());
    // Past the end of the file: false, and both the selection and the dump stay as they were.
    EXPECT_FALSE(Form->GoToChunkAt(size + 8));
    EXPECT_EQ(Form->TreeView1->currentItem(), strf);
    EXPECT_EQ(Form->HexView()->Offset(), at + 3);
}

TEST_F(MainWindowTest, EveryMenuOpensFromTheKeyboardAndNoTwoItemsShareAKey) {
    Show();
    QSet<QChar> mnemonics;
    for (QMenu* menu : {Form->File1, Form->Control1, Form->ools1, Form->Help1}) {
        const QString title = menu->title();
        const qsizetype amp = title.indexOf('&');
        ASSERT_GE(amp, 0) << title.toStdString();
        // The letter after the first '&' is taken in upper case. Each menu's letter must be a
        // letter and must differ from those of the menus before it.
        const QChar key = title.at(amp + 1).toUpper();
        EXPECT_TRUE(key.isLetter() && !mnemonics.contains(key)) << title.toStdString();
        mnemonics.insert(key);
    }
    EXPECT_TRUE(Form->Close1->shortcuts().contains(QKeySequence(QKeySequence::Close)));
    EXPECT_EQ(Form->FullExpand1->shortcut(), QKeySequence("Ctrl+Shift+E"));
    EXPECT_EQ(Form->FullCollapse1->shortcut(), QKeySequence("Ctrl+Shift+C"));
    EXPECT_EQ(Form->Validation1->shortcut(), QKeySequence("F7"));
    EXPECT_TRUE(Form->About1->shortcuts().contains(QKeySequence(QKeySequence::HelpContents)));
    // QKeySequence has an ordering, so it can key a QMap. A repeat is caught across actions and
    // also within one action's own list of shortcuts.
    QMap<QKeySequence, QString> owners;
    for (const QAction* action : Form->findChildren<QAction*>())
        for (const QKeySequence& key : action->shortcuts()) {
            EXPECT_FALSE(owners.contains(key))
                << key.toString().toStdString() << " is also " << owners.value(key).toStdString();
            owners.insert(key, action->objectName());
        }

    // Ctrl+Shift+E reaches Full Expand through the window.
    OpenThroughDialog(Avi);
    // The processing indicator took the focus for a moment.
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Form->TreeView1->setFocus();
    QTest::keyClick(Form->TreeView1, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    for (QTreeWidgetItemIterator it(Form->TreeView1); *it; ++it) {
        if ((*it)->childCount() > 0) {
            EXPECT_TRUE((*it)->isExpanded()) << (*it)->text(0).toStdString();
        }
    }
    // Alt+F opens the File menu, Escape closes it.
    QTest::keyClick(Form.get(), Qt::Key_F, Qt::AltModifier);
    // qWaitFor keeps processing events until the menu shows, for at most 2000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->File1->isVisible(); }, 2000));
    QTest::keyClick(Form->File1, Qt::Key_Escape);
}

TEST(FileFilter, ToolkitFiltersBecomeQtFilters) {
    // The expected result separates filter groups with ";;" and the patterns inside a group with
    // spaces.
    EXPECT_EQ(QtFileFilter(TForm1::OpenDialog1Filter),
              "RIFF Media Files (*.avi *.divx);;AVI Movie Files (*.avi);;DivX Movie Files (*.divx);;"
              "All Files (*.*)");
    EXPECT_EQ(QtFileFilter(TForm1::SaveTextFileDialog1Filter), "Text File (*.txt);;All Files (*.*)");
}

// ---- settings

TEST_F(MainWindowTest, FirstStartKeepsTheDesignedGeometryAndSavesAllSevenValuesAtClose) {
    Show();
    EXPECT_TRUE(Form->CheckForUpdates());
    EXPECT_TRUE(Form->CheckForUpdates1->isChecked());
    // 279 is the tree's height as designed, kept when no settings exist yet.
    EXPECT_EQ(Form->TreeView1->height(), 279);
    Form->close();
    const QSettings s = Settings.Open();
    for (const char* key :
         {"FormTop", "FormLeft", "FormWidth", "FormHeight", "TreeViewHeight", "WindowState", "CheckForUpdates"})
        EXPECT_TRUE(s.contains(key)) << key;
    EXPECT_EQ(s.value("TreeViewHeight").toInt(), 279);
    EXPECT_EQ(s.value("WindowState").toInt(), 0);
    EXPECT_EQ(s.value("CheckForUpdates").toInt(), 1);
    // The stored width is that of the outer frame, not of the client area.
    EXPECT_EQ(s.value("FormWidth").toInt(), Form->frameGeometry().width());
}

TEST_F(MainWindowTest, StoredValuesAreAppliedOnlyWhenValid) {
    {
        // Its own scope destroys the QSettings, which writes the values before the window reads
        // them.
        QSettings s = Settings.Open();
        s.setValue("FormTop", 0);
        s.setValue("FormLeft", -40);
        s.setValue("FormWidth", "wide");
        s.setValue("FormHeight", 500);
        s.setValue("TreeViewHeight", 120);
        s.setValue("WindowState", 7);
        s.setValue("CheckForUpdates", 5);
    }
    // The window is built without Show, so its designed position and width can be recorded before
    // showing applies the settings.
    Form = std::make_unique<TForm1>();
    const QPoint designedAt = Form->pos();
    const int designedWidth = Form->width();
    Form->show();
    QApplication::processEvents();
    // Neither stored coordinate is used: the pair with -40 leaves the designed position as it is.
    EXPECT_EQ(Form->pos(), designedAt);
    EXPECT_EQ(Form->width(), designedWidth);
    EXPECT_EQ(Form->frameGeometry().height(), 500);
    EXPECT_EQ(Form->TreeView1->height(), 120);
    EXPECT_EQ(Form->windowState(), Qt::WindowNoState);
    // 5 is not read as off. The check stays on, and 1 is stored at close.
    EXPECT_TRUE(Form->CheckForUpdates());
    Form->close();
    const QSettings s = Settings.Open();
    EXPECT_EQ(s.value("CheckForUpdates").toInt(), 1);
    EXPECT_EQ(s.value("TreeViewHeight").toInt(), 120);
    EXPECT_EQ(s.value("FormHeight").toInt(), 500);
}

TEST_F(MainWindowTest, SettingsRoundTripThroughCloseAndShow) {
    {
        QSettings s = Settings.Open();
        // A stored state of 2 reopens the window maximised, and 0 turns the update check off.
        s.setValue("WindowState", 2);
        s.setValue("CheckForUpdates", 0);
        s.setValue("FormLeft", 33);
        s.setValue("FormTop", 44);
    }
    Show();
    EXPECT_EQ(Form->windowState(), Qt::WindowMaximized);
    EXPECT_FALSE(Form->CheckForUpdates());
    EXPECT_FALSE(Form->CheckForUpdates1->isChecked());
    Form->close();
    {
        const QSettings s = Settings.Open();
        EXPECT_EQ(s.value("WindowState").toInt(), 2);
        EXPECT_EQ(s.value("CheckForUpdates").toInt(), 0);
    }
    // Values read from the settings one by one.
    TWindowSettings stored;
    // Load reads the same isolated settings the window wrote at close.
    stored.Load();
    EXPECT_EQ(stored.WindowState, 2);
    EXPECT_FALSE(stored.CheckForUpdates);
}

// The window manager's frame is outside the widget's geometry: the settings hold the outer rectangle,
// and a window has to reopen exactly where it closed. The offscreen platform draws a frame of its own.
class WindowGeometryTest : public MainWindowTest {
protected:
    // Places the window so that its outer rectangle is outer; returns that rectangle as it came out.
    QRect PlaceOuter(const QRect& outer) {
        // The margins are the frame's width on each side, outer rectangle minus client rectangle.
        // With, say, 5 on the sides and bottom and 25 on top, an outer QRect(120, 90, 700, 480)
        // gives a client geometry of (125, 115, 690, 450).
        const QRect frame = Form->frameGeometry(), client = Form->geometry();
        const QMargins m(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                         frame.bottom() - client.bottom());
        EXPECT_FALSE(m.isNull()) << "without a frame this shows nothing";
        Form->setGeometry(outer.marginsRemoved(m));
        QApplication::processEvents();
        EXPECT_EQ(Form->frameGeometry(), outer);
        return Form->frameGeometry();
    }
    // Close writes the settings. The new window then built by Show must restore exactly what was
    // written.
    void Reopen() {
        Form->close();
        Form.reset();
        Show();
    }
};

TEST_F(WindowGeometryTest, TheWindowReopensWhereAndAsLargeAsItClosed) {
    Show();
    // PlaceOuter itself checks that the frame came out exactly as asked.
    const QRect outer = PlaceOuter(QRect(120, 90, 700, 480));
    Reopen();
    {
        const QSettings s = Settings.Open();
        EXPECT_EQ(QRect(s.value("FormLeft").toInt(), s.value("FormTop").toInt(), s.value("FormWidth").toInt(),
                        s.value("FormHeight").toInt()),
                  outer);
    }
    EXPECT_EQ(Form->frameGeometry(), outer);
    // And again: nothing creeps from one run to the next.
    Reopen();
    EXPECT_EQ(Form->frameGeometry(), outer);
}

TEST_F(WindowGeometryTest, AMaximisedWindowReopensMaximisedOverItsNormalRectangle) {
    Show();
    const QRect outer = PlaceOuter(QRect(60, 50, 500, 360));
    // The normal rectangle set just before is what the window must return to once un-maximised.
    Form->showMaximized();
    QApplication::processEvents();
    ASSERT_TRUE(Form->isMaximized());
    const QRect maximised = Form->frameGeometry();
    Reopen();
    {
        const QSettings s = Settings.Open();
        EXPECT_EQ(s.value("WindowState").toInt(), 2);
        // The settings keep both the maximised frame size and, under Normal keys, the rectangle to
        // restore.
        EXPECT_EQ(s.value("FormWidth").toInt(), maximised.width()) << "the window as it stood";
        EXPECT_EQ(s.value("NormalWidth").toInt(), outer.width());
    }
    EXPECT_TRUE(Form->isMaximized());
    // Leaving the maximised state restores the normal rectangle saved from the previous run.
    Form->showNormal();
    QApplication::processEvents();
    EXPECT_EQ(Form->frameGeometry(), outer);
}

TEST_F(WindowGeometryTest, AMinimisedWindowReopensNormalWhereItWas) {
    Show();
    const QRect outer = PlaceOuter(QRect(80, 70, 640, 420));
    Form->showMinimized();
    QApplication::processEvents();
    Reopen();
    // A minimised window stores state 1 but reopens in the normal state, at its last normal
    // rectangle.
    EXPECT_EQ(Settings.Open().value("WindowState").toInt(), 1);
    EXPECT_EQ(Form->windowState(), Qt::WindowNoState);
    EXPECT_EQ(Form->frameGeometry(), outer);
}

TEST_F(WindowGeometryTest, APositionOffEveryScreenIsMovedOntoTheNearestOne) {
    {
        QSettings s = Settings.Open();
        // Far beyond any screen, so the position must be moved. The stored size must be kept.
        s.setValue("FormLeft", 30000);
        s.setValue("FormTop", 20000);
        s.setValue("FormWidth", 400);
        s.setValue("FormHeight", 300);
    }
    Show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(Form->frameGeometry()))
        << Form->frameGeometry().x() << "," << Form->frameGeometry().y();
    EXPECT_EQ(Form->frameGeometry().size(), QSize(400, 300));
}

TEST_F(MainWindowTest, FileDialogsStartInTheLoadedFilesFolderOrTheOneLastUsed) {
    Show();
    // Nothing loaded and nothing used before: the start path is empty.
    Form->Open1->trigger(); // cancelled; nothing known yet
    ASSERT_EQ(Dialogs->StartPaths, QStringList{QString()});

    const TTempDir other;
    const std::string elsewhere = other.File("take two.divx");
    WriteWholeFile(elsewhere, avi::MinimalAvi());
    OpenThroughDialog(elsewhere);
    Form->ExportStructure1->trigger(); // proposes the loaded file's name as text
    OpenThroughDialog(Avi);            // starts in the loaded file's folder
    Form->ExportStructure1->trigger();
    Form->Close1->trigger();
    Form->Open1->trigger(); // nothing loaded: the folder last used
    // mid(1) drops the first cancelled open. Export proposes the loaded file's name with .txt in
    // place of its extension. Open starts in the loaded file's folder, and with nothing loaded in
    // the folder last used, here Dir.
    EXPECT_EQ(Dialogs->StartPaths.mid(1), (QStringList{QString(), Q(other.File("take two.txt")), Q(other.Path()),
                                                       Q(Dir->File("clip.txt")), Q(Dir->Path())}));

    // The folder last used is remembered for the next run; a folder that has gone is not offered.
    Form->close();
    EXPECT_EQ(Settings.Open().value("LastFolder").toString(), Q(Dir->Path()));
    Show();
    Dialogs->StartPaths.clear();
    Form->Open1->trigger();
    EXPECT_EQ(Dialogs->StartPaths, QStringList{Q(Dir->Path())});
    // The temporary QSettings writes this value when it is destroyed at the end of the statement.
    Settings.Open().setValue("LastFolder", Q(Dir->File("gone")));
    Form->Open1->trigger();
    // A remembered folder that no longer exists gives an empty start path.
    EXPECT_EQ(Dialogs->StartPaths.back(), QString());
}

// ---- File > Export Structure

TEST_F(MainWindowTest, ExportWithoutAFileSaysSoAndWritesNothing) {
    Show();
    // Captures the program's debug output, so the text written to it can be checked.
    TDebugRecorder debug;
    Form->ExportStructure1->trigger();
    EXPECT_EQ(Dialogs->Log(), QStringList{"error: There is no file loaded."});
    EXPECT_TRUE(debug.Contains("kzt: Error in TForm1.ExportStructure1Click - there is no file loaded."));
}

TEST_F(MainWindowTest, ExportCancelledOrRefusedLeavesEverythingAsItWas) {
    Show();
    OpenThroughDialog(Avi);
    Dialogs->Shown.clear();
    // No queued save answer, so the save dialog is cancelled and nothing else is shown.
    Form->ExportStructure1->trigger(); // save dialog cancelled
    EXPECT_EQ(Dialogs->Log(), QStringList{"save: " + QString(TForm1::SaveTextFileDialog1Filter)});

    const std::string existing = Dir->File("old.txt");
    WriteWholeFile(existing, "keep me");
    Dialogs->Shown.clear();
    Dialogs->SaveAnswers.push_back(Q(existing));
    // Refusing to replace leaves the existing file's bytes untouched.
    Dialogs->ConfirmAnswers.push_back(false);
    Form->ExportStructure1->trigger();
    EXPECT_EQ(Dialogs->Log(),
              (QStringList{"save: " + QString(TForm1::SaveTextFileDialog1Filter),
                           Q("confirm: The file " + existing + " already exists. Do you want to replace it?")}));
    EXPECT_EQ(ReadWholeFile(existing), "keep me");
}

TEST_F(MainWindowTest, ExportWritesTheWholeStructureAndReplacesAnAcceptedFile) {
    Show();
    OpenThroughDialog(Avi);
    const std::string target = Dir->File("structure.txt");
    Dialogs->SaveAnswers.push_back(Q(target));
    Form->ExportStructure1->trigger();
    const std::string first = ReadWholeFile(target);
    // rfind with position 0 tests for a prefix: the text must begin with 54 slashes and a CRLF.
    EXPECT_EQ(first.rfind(std::string(54, '/') + "\r\n", 0), 0u);
    EXPECT_NE(first.find("FileName: " + Avi + "\r\n"), std::string::npos);
    EXPECT_NE(first.find("AVI Chunk Structure\r\n\r\n0x0000000000000000 RIFF"), std::string::npos);

    Dialogs->Shown.clear();
    WriteWholeFile(target, "old");
    Dialogs->SaveAnswers.push_back(Q(target));
    Dialogs->ConfirmAnswers.push_back(true);
    Form->ExportStructure1->trigger();
    EXPECT_EQ(Dialogs->Shown.size(), 2u) << "save and confirm, no message on success";
    // After confirmation the old file is replaced by the same text as the first export.
    EXPECT_EQ(ReadWholeFile(target), first);
}

TEST_F(MainWindowTest, AFailedExportIsToldInAnErrorBoxNamingTheFile) {
    Show();
    OpenThroughDialog(Avi);
    Dialogs->Shown.clear();
    // The folder does not exist, so the write fails.
    const std::string target = Dir->File("no-such-folder/structure.txt");
    Dialogs->SaveAnswers.push_back(Q(target));
    TDebugRecorder debug;
    Form->ExportStructure1->trigger();
    ASSERT_EQ(Dialogs->Shown.size(), 2u);
    EXPECT_EQ(Dialogs->Shown[1].Kind, "error");
    EXPECT_TRUE(Dialogs->Shown[1].Text.startsWith(Q("Cannot write " + target + " file.")))
        << Dialogs->Shown[1].Text.toStdString();
    EXPECT_TRUE(debug.Contains("kzt: Error in TForm1.ExportStructure1Click call..."));
    // A failed export keeps the loaded file.
    EXPECT_EQ(Form->Reader() != nullptr, true) << "the loaded file stays";
    ExpectIdle();
}

} // namespace

// ---- File > Save Repaired Copy

TEST_F(MainWindowTest, SaveRepairedCopyWritesTheMendedFileListsTheChangesAndOpensIt) {
    const std::string original = MakeFfmpegAvi(*Dir, "take.avi");
    const std::string damaged = Dir->File("damaged.avi");
    // 300 bytes after the last RIFF, which the repair is expected to drop.
    WriteWholeFile(damaged, ReadWholeFile(original) + std::string(300, 'x')); // bytes after the last RIFF
    Show();
    Form->SaveRepairedCopy1->trigger();
    EXPECT_EQ(Dialogs->Log(), QStringList{"error: There is no file loaded."});

    OpenThroughDialog(damaged);
    // The loaded file itself is refused before anything is asked or written.
    Dialogs->Shown.clear();
    // The loaded file's own path is refused with an error before any question is asked or any byte
    // written.
    Dialogs->SaveAnswers.push_back(Q(damaged));
    Form->SaveRepairedCopy1->trigger();
    EXPECT_EQ(Dialogs->Log().last(), "error: The repaired copy cannot replace the file it is made from.");
    EXPECT_EQ(ReadWholeFile(damaged).size(), ReadWholeFile(original).size() + 300);

    const std::string copy = Dir->File("damaged.repaired.avi");
    Dialogs->Shown.clear();
    Dialogs->StartPaths.clear();
    Dialogs->SaveAnswers.push_back(Q(copy));
    // Answering yes to the closing question loads the copy.
    Dialogs->QuestionAnswers.push_back(true);
    Form->SaveRepairedCopy1->trigger();
    ExpectIdle();
    // The save dialog's start path is the proposed name: the loaded file's name with .repaired
    // before its extension.
    EXPECT_EQ(Dialogs->StartPaths, QStringList{Q(copy)});
    ASSERT_EQ(Dialogs->Shown.size(), 2u) << Dialogs->Log().join('\n').toStdString();
    const QString question = Dialogs->Shown[1].Text;
    // One change for the trailing bytes. The text goes on to the question and the list of changes.
    EXPECT_TRUE(question.startsWith(Q("The repaired copy " + copy + " is written: 1 change(s).")))
        << question.toStdString();
    EXPECT_TRUE(question.contains("Open the repaired copy?\n--\n'")) << question.toStdString();
    // Only the trailing bytes were wrong: the copy is the writer's own file again, and it is loaded.
    EXPECT_EQ(ReadWholeFile(copy), ReadWholeFile(original));
    EXPECT_EQ(Form->CurrentFileName(), copy);

    // A sound file: told so, and nothing written.
    const std::string again = Dir->File("again.avi");
    Dialogs->Shown.clear();
    Dialogs->SaveAnswers.push_back(Q(again));
    // The loaded file is now the repaired copy, so there is nothing to repair and no file is
    // written.
    Form->SaveRepairedCopy1->trigger();
    EXPECT_EQ(Dialogs->Log().last(), "information: Save Repaired Copy|Nothing to repair.");
    EXPECT_FALSE(FileExists(again));
}

// A repair that leaves something as it is says so beside its changes, as the command line does.
TEST_F(MainWindowTest, SaveRepairedCopyListsWhatItLeftAsItIs) {
    std::string bytes = ReadWholeFile(MakeFfmpegAvi(*Dir, "take.avi"));
    const size_t avih = bytes.find("avih");
    ASSERT_NE(avih, std::string::npos);
    // 8 skips avih's tag and size, and the width sits 32 bytes into the header's payload.
    bytes.replace(avih + 8 + 32, 4, avi::U32(999)); // the main header's width against the video format's
    const std::string damaged = Dir->File("damaged.avi");
    WriteWholeFile(damaged, bytes + std::string(300, 'x'));
    Show();
    OpenThroughDialog(damaged);
    Dialogs->Shown.clear();
    Dialogs->SaveAnswers.push_back(Q(Dir->File("copy.avi")));
    // No to the question, so the copy is not loaded. Only the text of the question is checked.
    Dialogs->QuestionAnswers.push_back(false);
    Form->SaveRepairedCopy1->trigger();
    ExpectIdle();
    ASSERT_EQ(Dialogs->Shown.size(), 2u) << Dialogs->Log().join('\n').toStdString();
    const QString question = Dialogs->Shown[1].Text;
    EXPECT_TRUE(question.contains("1 change(s), 1 note(s) on what is left as it is.")) << question.toStdString();
    EXPECT_TRUE(question.contains("frame size against the video format")) << question.toStdString();
}
