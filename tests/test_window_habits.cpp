// The main window's desktop habits driven through its actions: the keys that close the file, the
// access letters of every menu, the place it reopens in, the recent files, the validation window's size.

#include "app/TreePanel.h"
#include "app/Unit1.h"
#include "tests/AviBuilder.h"
#include "tests/ScriptedDialogs.h"
#include "tests/TempFile.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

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
