// The main window's desktop habits driven through its actions: the keys that close the file, the
// access letters of every menu, the place it reopens in, the recent files, the validation window's size,
// and stopping long operations from the processing indicator.

#include "app/BackgroundWork.h"
#include "app/ProcessingFormU.h"
#include "app/TreePanel.h"
#include "app/Unit1.h"
#include "tests/AviBuilder.h"
#include "tests/ScriptedDialogs.h"
#include "tests/TempFile.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

class WindowHabitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(SettingsDir.Path()));
        Avi = Dir.File("clip.avi");
        WriteWholeFile(Avi, avi::MinimalAvi());
    }
    void TearDown() override {
        if (Form) Form->close();
        Form.reset();
    }
    void Show() {
        Form = std::make_unique<TForm1>();
        Form->show();
        QApplication::processEvents();
    }
    void Open(const std::string& path) {
        Dialogs->OpenAnswers.push_back(Q(path));
        Form->Open1->trigger();
    }
    // The window active and the tree focused, as after a click into it.
    void FocusTree() {
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        Form->TreeView1->setFocus();
    }

    TTempDir SettingsDir;
    TTempDir Dir;
    TScriptedDialogsScope Dialogs;
    std::string Avi;
    std::unique_ptr<TForm1> Form;
};

} // namespace

// Both keys on every desktop: X11's own list for Close has Ctrl+W alone (run this under xcb to see it).
TEST_F(WindowHabitsTest, CtrlF4AndCtrlWCloseTheFile) {
    Show();
    EXPECT_TRUE(Form->Close1->shortcuts().contains(QKeySequence("Ctrl+F4")));
    EXPECT_TRUE(Form->Close1->shortcuts().contains(QKeySequence("Ctrl+W")));
    for (const Qt::Key key : {Qt::Key_F4, Qt::Key_W}) {
        Open(Avi);
        ASSERT_NE(Form->Reader(), nullptr);
        FocusTree();
        QTest::keyClick(Form->TreeView1, key, Qt::ControlModifier);
        EXPECT_EQ(Form->Reader(), nullptr) << QKeySequence(key).toString().toStdString();
        EXPECT_EQ(Form->TreeView1->topLevelItemCount(), 0);
    }
}

// Every item of every menu of a window (its bar, its context menus) has an access letter, and no two
// items of one menu share it; separators and the titles of submenus count as items too.
static void ExpectAccessLetters(const QWidget& window) {
    const QList<QMenu*> menus = window.findChildren<QMenu*>();
    for (const QMenu* menu : menus) {
        QSet<QChar> letters;
        for (const QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            const QString text = action->text();
            const QString where = (menu->title() + " > " + text).toStdString().c_str();
            qsizetype amp = text.indexOf('&');
            while (amp >= 0 && amp + 1 < text.size() && text.at(amp + 1) == '&') amp = text.indexOf('&', amp + 2);
            ASSERT_TRUE(amp >= 0 && amp + 1 < text.size()) << where.toStdString() << " has no access letter";
            const QChar letter = text.at(amp + 1).toUpper();
            EXPECT_TRUE(letter.isLetterOrNumber()) << where.toStdString();
            EXPECT_FALSE(letters.contains(letter))
                << where.toStdString() << ": " << QString(letter).toStdString() << " is taken in this menu";
            letters.insert(letter);
        }
    }
}

TEST_F(WindowHabitsTest, EveryMenuItemHasAnAccessLetterOfItsOwn) {
    Show();
    ASSERT_GE(Form->findChildren<QMenu*>().size(), 5);
    ExpectAccessLetters(*Form);

    // With File open, a letter runs its item: C closes the loaded file.
    Open(Avi);
    ASSERT_NE(Form->Reader(), nullptr);
    FocusTree();
    QTest::keyClick(Form.get(), Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->File1->isVisible(); }, 2000));
    QTest::keyClick(Form->File1, Qt::Key_C);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->Reader() == nullptr; }, 2000));
    EXPECT_FALSE(Form->File1->isVisible());
}

// The offscreen platform draws a frame of its own around the window, as a window manager does.
TEST_F(WindowHabitsTest, AWindowClosedAgainstTheTopOrLeftEdgeReopensWhereItWasTitleBarOnScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QRect& outer :
         {QRect(screen.left() + 150, screen.top(), 700, 480), QRect(screen.left(), screen.top() + 120, 700, 480)}) {
        SCOPED_TRACE(testing::Message() << outer.x() << "," << outer.y());
        Show();
        const QRect frame = Form->frameGeometry(), client = Form->geometry();
        const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                               frame.bottom() - client.bottom());
        ASSERT_GT(margins.top(), 0) << "without a frame this shows nothing";
        Form->setGeometry(outer.marginsRemoved(margins));
        QApplication::processEvents();
        ASSERT_EQ(Form->frameGeometry(), outer);
        Form->close();
        // Wherever the window system first puts the new window, the stored place wins.
        Form = std::make_unique<TForm1>();
        Form->move(screen.center() - QPoint(100, 100));
        Form->show();
        QApplication::processEvents();
        EXPECT_EQ(Form->frameGeometry(), outer);
        EXPECT_GE(Form->frameGeometry().top(), screen.top()) << "the title bar is on the screen";
        Form->close();
        Form.reset();
    }
}

TEST_F(WindowHabitsTest, RecentFilesListsTheLastLoadedAndDropsOnesGoneWithANote) {
    const std::string second = Dir.File("second.avi"), third = Dir.File("third & more.avi");
    WriteWholeFile(second, avi::MinimalAvi());
    WriteWholeFile(third, avi::MinimalAvi());
    Show();
    EXPECT_FALSE(Form->RecentFiles1->isEnabled()) << "nothing loaded yet";
    Open(Avi);
    Open(second);
    Open(third);
    Open(Avi);
    const auto captions = [this] {
        QStringList list;
        for (const QAction* action : Form->RecentFiles1->actions()) list.push_back(action->text());
        return list;
    };
    const QStringList expected = {"&1 " + Q(Avi), "&2 " + Q(third).replace("&", "&&"), "&3 " + Q(second)};
    EXPECT_EQ(captions(), expected);

    // Kept beside the other settings: the next start lists the same.
    Form->close();
    Show();
    ASSERT_TRUE(Form->RecentFiles1->isEnabled());
    EXPECT_EQ(captions(), expected);
    Form->RecentFiles1->actions().at(1)->trigger();
    EXPECT_EQ(Form->CurrentFileName(), third);
    EXPECT_EQ(captions().first(), "&1 " + Q(third).replace("&", "&&"));

    // A file gone since: told, taken off the list, nothing loaded in its stead.
    std::remove(second.c_str());
    Form->RecentFiles1->actions().at(2)->trigger();
    ASSERT_FALSE(Dialogs->Shown.empty());
    EXPECT_EQ(Dialogs->Shown.back().Text, Q(second) + " no longer exists; it was removed from Recent Files.");
    EXPECT_EQ(Form->CurrentFileName(), third);
    EXPECT_EQ(captions(), QStringList({"&1 " + Q(third).replace("&", "&&"), "&2 " + Q(Avi)}));
    Form->close();
    const QSettings stored("Quorvane", "Ravelin");
    EXPECT_EQ(stored.value("RecentFile2").toString(), Q(Avi));
    EXPECT_FALSE(stored.contains("RecentFile3"));
}

// The validation window opens as large as it last closed, in this run and the next.
TEST_F(WindowHabitsTest, TheValidationWindowRemembersItsSize) {
    const auto validate = [this](const std::function<void(QDialog&)>& act) {
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) return;
            timer.stop();
            act(*dialog);
            dialog->reject();
        });
        timer.start(5);
        Form->Validation1->trigger();
    };
    Show();
    Form->SetPluginPath(CALDRITH);
    Open(Avi);
    QSize first;
    validate([&](QDialog& dialog) {
        first = dialog.size();
        EXPECT_LT(dialog.minimumSize().width(), dialog.maximumSize().width()) << "the window can be resized";
        dialog.resize(first + QSize(120, 90));
    });
    EXPECT_EQ(first, QSize(1004, 351)) << "nothing stored yet: the designed size";
    QSize again;
    validate([&](QDialog& dialog) { again = dialog.size(); });
    EXPECT_EQ(again, first + QSize(120, 90));
    Form->close();
    Show();
    Form->SetPluginPath(CALDRITH);
    Open(Avi);
    QSize next;
    validate([&](QDialog& dialog) { next = dialog.size(); });
    EXPECT_EQ(next, first + QSize(120, 90));
}

// While stoppable work runs, the indicator's Cancel and Escape anywhere stop it; other input is
// dropped, so that nothing else starts in the middle of the work.
TEST_F(WindowHabitsTest, TheIndicatorsCancelAndEscapeStopTheWorkAndNothingElseGetsThrough) {
    Show();
    TBackgroundWork work;
    const auto runUntilStopped = [&work] {
        bool stopped = false;
        work.Run([&](const TBackgroundWork::TReport&) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!work.StopFlag()->load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            stopped = work.StopFlag()->load();
        });
        return stopped;
    };
    {
        TProcessing processing(Form.get(), &work);
        ASSERT_NE(ProcessingForm(), nullptr);
        QPushButton* cancel = ProcessingForm()->btnCancel;
        EXPECT_TRUE(cancel->isVisible());
        QTimer::singleShot(30, [&] {
            // Ctrl+O on the window would open a file dialog: dropped while the work runs.
            QTest::keyClick(Form->TreeView1, Qt::Key_O, Qt::ControlModifier);
            // Through the indicator's window, as the window system delivers a click.
            QTest::mouseClick(cancel->window()->windowHandle(), Qt::LeftButton, {},
                              cancel->mapTo(cancel->window(), cancel->rect().center()));
        });
        EXPECT_TRUE(runUntilStopped());
        EXPECT_TRUE(work.Cancelled());
    }
    EXPECT_TRUE(Dialogs->Shown.empty()) << Dialogs->Log().join(", ").toStdString();
    EXPECT_EQ(ProcessingForm(), nullptr);
    {
        TProcessing processing(Form.get(), &work);
        QTimer::singleShot(30, [&] { QTest::keyClick(Form->TreeView1, Qt::Key_Escape); });
        EXPECT_TRUE(runUntilStopped());
    }
    // Work that cannot be stopped shows no Cancel.
    TProcessing plain(Form.get());
    EXPECT_FALSE(ProcessingForm()->btnCancel->isVisible());
}

// Each long operation of the window stopped as it starts: by Escape, or the indicator's Cancel.
class CancelTest : public WindowHabitsTest {
protected:
    // Stops the next run of the window's worker the moment it starts, as the user would.
    void StopNextRun(bool byEscape) {
        auto* work = Form->findChild<TBackgroundWork*>();
        ASSERT_NE(work, nullptr);
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(work, &TBackgroundWork::Started, [this, byEscape, connection] {
            QObject::disconnect(*connection);
            if (byEscape)
                QTest::keyClick(Form->TreeView1, Qt::Key_Escape);
            else
                QTest::mouseClick(ProcessingForm()->btnCancel, Qt::LeftButton);
        });
    }
    [[nodiscard]] QStringList Files() const { return QDir(Q(Dir.Path())).entryList(QDir::Files, QDir::Name); }
};

TEST_F(CancelTest, AStoppedLoadLeavesNothingLoaded) {
    Show();
    for (const bool byEscape : {true, false}) {
        StopNextRun(byEscape);
        Open(Avi);
        EXPECT_EQ(Form->Reader(), nullptr);
        EXPECT_EQ(Form->TreeView1->topLevelItemCount(), 0);
        EXPECT_EQ(Form->windowTitle(), "Ravelin");
        EXPECT_EQ(ProcessingForm(), nullptr);
    }
    Open(Avi); // and the next load is whole
    EXPECT_NE(Form->Reader(), nullptr);
}

TEST_F(CancelTest, AStoppedExportOrRepairLeavesTheTargetAsItWasAndNoTemporaryFile) {
    const std::string target = Dir.File("out.txt"), copy = Dir.File("copy.avi");
    WriteWholeFile(target, "old");
    Show();
    Open(Avi);
    ASSERT_NE(Form->Reader(), nullptr);
    const QStringList before = Files();

    StopNextRun(false);
    Dialogs->SaveAnswers.push_back(Q(target));
    Dialogs->ConfirmAnswers.push_back(true); // replace it
    Form->ExportStructure1->trigger();
    EXPECT_EQ(ReadWholeFile(target), "old");
    EXPECT_EQ(Files(), before);

    StopNextRun(true);
    Dialogs->SaveAnswers.push_back(Q(copy));
    Form->SaveRepairedCopy1->trigger();
    EXPECT_EQ(Files(), before);
    // Stopped by hand: no error, no offer, nothing told.
    for (const auto& shown : Dialogs->Shown)
        EXPECT_TRUE(shown.Kind == "open" || shown.Kind == "save" || shown.Kind == "confirm")
            << shown.Text.toStdString();
    EXPECT_EQ(ProcessingForm(), nullptr);
    EXPECT_NE(Form->Reader(), nullptr) << "the loaded file stays";
}
