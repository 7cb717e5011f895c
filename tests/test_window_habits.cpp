// The main window's desktop habits driven through its actions: the keys that close the file, the
// access letters of every menu, the place it reopens in.

#include "app/TreePanel.h"
#include "app/Unit1.h"
#include "tests/AviBuilder.h"
#include "tests/ScriptedDialogs.h"
#include "tests/TempFile.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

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
