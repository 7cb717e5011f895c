// The main window's settings without a window: what is read and written, where the window goes at
// start and what is taken back from it at close.

#include "app/WindowSettings.h"
#include "tests/TempFile.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The frame the tests' window manager draws, and two screens side by side.
const QMargins Frame(4, 24, 4, 4);
const QList<QRect> Screens = {QRect(0, 0, 1280, 900), QRect(1280, 0, 1024, 768)};

TEST(WindowSettings, ValidValuesAreTakenOthersKeepWhatTheyHeldAndEverythingRoundTrips) {
    const TTempDir dir;
    const QString file = Q(dir.File("Ravelin.conf"));
    {
        QSettings s(file, QSettings::IniFormat);
        s.setValue("FormTop", 120);
        s.setValue("FormLeft", " -40 "); // text as the native file holds it
        s.setValue("FormWidth", "wide");
        s.setValue("FormHeight", "4294967295"); // a DWORD's top value is -1
        s.setValue("TreeViewHeight", "4294967296");
        s.setValue("WindowState", 2);
        s.setValue("NormalWidth", 1.5);
        s.setValue("FrameMarginLeft", 3);
        s.setValue("FrameMarginTop", 22);
        s.setValue("FrameMarginRight", -1); // one bad width: none of them is taken
        s.setValue("FrameMarginBottom", 3);
        s.setValue("CheckForUpdates", 0);
    }
    TWindowSettings read;
    read.FormWidth = 7;
    read.TreeViewHeight = 8;
    read.NormalWidth = 9;
    read.FrameMargins = QMargins(1, 2, 1, 1);
    read.Load(QSettings(file, QSettings::IniFormat));
    EXPECT_EQ(read.FormTop, 120);
    EXPECT_EQ(read.FormLeft, -40);
    EXPECT_EQ(read.FormWidth, 7);
    EXPECT_EQ(read.FormHeight, -1);
    EXPECT_EQ(read.TreeViewHeight, 8);
    EXPECT_EQ(read.WindowState, 2);
    EXPECT_EQ(read.NormalWidth, 9);
    EXPECT_EQ(read.FrameMargins, QMargins(1, 2, 1, 1));
    EXPECT_FALSE(read.CheckForUpdates);

    read.FrameMargins = Frame;
    read.NormalLeft = 60;
    {
        QSettings s(file, QSettings::IniFormat);
        read.Save(s);
    }
    TWindowSettings again;
    again.Load(QSettings(file, QSettings::IniFormat));
    for (const auto field : {&TWindowSettings::FormTop, &TWindowSettings::FormLeft, &TWindowSettings::FormWidth,
                             &TWindowSettings::FormHeight, &TWindowSettings::TreeViewHeight,
                             &TWindowSettings::WindowState, &TWindowSettings::NormalTop, &TWindowSettings::NormalLeft,
                             &TWindowSettings::NormalWidth, &TWindowSettings::NormalHeight})
        EXPECT_EQ(again.*field, read.*field);
    EXPECT_EQ(again.FrameMargins, Frame);
    EXPECT_FALSE(again.CheckForUpdates);
}

TEST(WindowSettings, RecentFilesKeepTheLastEightNewestFirstAndRoundTrip) {
    TTempDir dir;
    const QString file = Q(dir.File("recent.conf"));
    TWindowSettings s;
    for (int i = 1; i <= 10; ++i) s.AddRecentFile(QStringLiteral("/v/%1.avi").arg(i));
    s.AddRecentFile("/v/8.avi"); // again: moves to the front, once
    EXPECT_EQ(s.RecentFiles, QStringList({"/v/8.avi", "/v/10.avi", "/v/9.avi", "/v/7.avi", "/v/6.avi", "/v/5.avi",
                                          "/v/4.avi", "/v/3.avi"}));
    s.RemoveRecentFile("/v/10.avi");
    s.ValidationWidth = 900, s.ValidationHeight = 500;
    {
        QSettings out(file, QSettings::IniFormat);
        s.Save(out);
    }
    TWindowSettings back;
    back.Load(QSettings(file, QSettings::IniFormat));
    EXPECT_EQ(back.RecentFiles, s.RecentFiles);
    EXPECT_EQ(back.ValidationWidth, 900);
    EXPECT_EQ(back.ValidationHeight, 500);
    // A shorter list leaves no old entry behind.
    back.RecentFiles = {"/v/a b&c.avi"};
    {
        QSettings out(file, QSettings::IniFormat);
        back.Save(out);
    }
    TWindowSettings again;
    again.Load(QSettings(file, QSettings::IniFormat));
    EXPECT_EQ(again.RecentFiles, QStringList{"/v/a b&c.avi"});
}

TEST(WindowSettings, AFileThatCannotBeWrittenIsAnError) {
    const TTempDir dir;
    WriteWholeFile(dir.File("plain"), "a file, not a folder");
    QSettings s(Q(dir.File("plain/Ravelin.conf")), QSettings::IniFormat);
    EXPECT_THROW(TWindowSettings().Save(s), std::runtime_error);
}

TEST(WindowSettings, PlacementAtStart) {
    // The designed window before anything is applied: its client area where the system put it.
    const QRect designed(30, 40, 860, 440);
    struct Case {
        const char* Name;
        TWindowSettings Stored;
        TWindowPlacement Expected;
        QList<QRect> OnScreens = Screens;
    };
    const auto stored = [](int32_t left, int32_t top, int32_t width, int32_t height, int32_t state = 0) {
        TWindowSettings s;
        s.FormLeft = left, s.FormTop = top, s.FormWidth = width, s.FormHeight = height, s.WindowState = state;
        return s;
    };
    TWindowSettings maximised = stored(0, 0, 1280, 900, 2);
    maximised.NormalLeft = 60, maximised.NormalTop = 50, maximised.NormalWidth = 500, maximised.NormalHeight = 360;
    const Case cases[] = {
        {"nothing stored", {}, {designed, false, false, false}},
        {"a size only: the system places it", stored(0, 0, 600, 400), {{30, 40, 592, 372}, false, true, false}},
        {"no position counts below 1", stored(-40, 0, 0, 500), {{30, 40, 860, 472}, false, true, false}},
        {"outer rectangle", stored(120, 90, 700, 480), {{124, 114, 692, 452}, true, false, false}},
        {"maximised over its normal rectangle", maximised, {{64, 74, 492, 332}, true, false, true}},
        {"maximised, no normal one known", stored(0, 0, 1280, 900, 2), {{30, 40, 1272, 872}, false, true, true}},
        {"minimised comes back normal", stored(80, 70, 640, 420, 1), {{84, 94, 632, 392}, true, false, false}},
        {"closed against the top edge", stored(200, 0, 700, 480), {{204, 24, 692, 452}, true, false, false}},
        {"closed against the left edge", stored(0, 150, 700, 480), {{4, 174, 692, 452}, true, false, false}},
        {"a top stored above the screens: the title bar brought onto one",
         stored(200, 0, 700, 480),
         {{204, 54, 692, 452}, true, false, false},
         {QRect(0, 30, 1280, 870)}},
        {"off every screen: onto the nearest",
         stored(30000, 20000, 400, 300),
         {{1908, 492, 392, 272}, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TWindowPlacement got = c.Stored.Placement(designed, Frame, c.OnScreens);
        EXPECT_EQ(got.Client, c.Expected.Client);
        EXPECT_EQ(got.Move, c.Expected.Move);
        EXPECT_EQ(got.Resize, c.Expected.Resize);
        EXPECT_EQ(got.Maximised, c.Expected.Maximised);
    }
}

TEST(WindowSettings, CaptureKeepsTheNormalRectangleAndFrameThroughEveryState) {
    const QRect outer(100, 80, 708, 476), client = outer.marginsRemoved(Frame);
    TWindowSettings s;
    s.Capture({outer, client, client, Qt::WindowNoState, 279});
    EXPECT_EQ(s.FrameMargins, Frame);
    EXPECT_EQ(QRect(s.NormalLeft, s.NormalTop, s.NormalWidth, s.NormalHeight), outer);
    EXPECT_EQ(s.TreeViewHeight, 279);
    EXPECT_EQ(s.WindowState, 0);

    // Maximised, drawn without a frame: the rectangle as it stands, the normal one from the window.
    const QRect screen(0, 0, 1280, 900);
    const QRect normal = QRect(200, 150, 708, 476).marginsRemoved(Frame);
    s.Capture({screen, screen, normal, Qt::WindowMaximized, 600});
    EXPECT_EQ(QRect(s.FormLeft, s.FormTop, s.FormWidth, s.FormHeight), screen);
    EXPECT_EQ(s.FrameMargins, Frame) << "a maximised window tells nothing of its frame";
    EXPECT_EQ(QRect(s.NormalLeft, s.NormalTop, s.NormalWidth, s.NormalHeight), QRect(200, 150, 708, 476));
    EXPECT_EQ(s.WindowState, 2);
    // Reopened: maximised over exactly that normal rectangle.
    const TWindowPlacement back = s.Placement(QRect(0, 0, 860, 440), Frame, Screens);
    EXPECT_TRUE(back.Maximised);
    EXPECT_EQ(back.Client, normal);

    // Minimised: the normal rectangle seen last stays.
    s.Capture({QRect(0, 0, 160, 30), QRect(0, 0, 160, 30), QRect(), Qt::WindowMinimized, 600});
    EXPECT_EQ(s.WindowState, 1);
    EXPECT_EQ(QRect(s.NormalLeft, s.NormalTop, s.NormalWidth, s.NormalHeight), QRect(200, 150, 708, 476));
    EXPECT_EQ(s.FrameMargins, Frame);
}

TEST(WindowSettings, WindowStateAsStored) {
    EXPECT_EQ(WindowStateToSetting(Qt::WindowNoState), 0);
    EXPECT_EQ(WindowStateToSetting(Qt::WindowMinimized | Qt::WindowMaximized), 1);
    EXPECT_EQ(WindowStateToSetting(Qt::WindowMaximized), 2);
    EXPECT_EQ(WindowStateToSetting(Qt::WindowFullScreen), 0);
    EXPECT_EQ(WindowStateFromSetting(1), Qt::WindowMinimized);
    EXPECT_EQ(WindowStateFromSetting(2), Qt::WindowMaximized);
    for (const int32_t other : {0, 3, -1, 7}) EXPECT_EQ(WindowStateFromSetting(other), Qt::WindowNoState) << other;
}

TEST(OntoNearestScreen, KeepsWhatCanBeTakenHoldOfAndMovesTheRest) {
    const QList<QRect> screens = {QRect(0, 0, 1280, 900), QRect(1280, 0, 1024, 768)};
    struct Case {
        QRect Frame, Expected;
    };
    const Case cases[] = {
        {{100, 100, 600, 400}, {100, 100, 600, 400}},     // on the first screen
        {{1300, 10, 600, 400}, {1300, 10, 600, 400}},     // on the second
        {{-500, 50, 600, 400}, {-500, 50, 600, 400}},     // partly off, still in reach
        {{-590, 50, 600, 400}, {0, 50, 600, 400}},        // only a sliver left: onto the first
        {{5000, 300, 600, 400}, {1704, 300, 600, 400}},   // far right: onto the second, in full
        {{1700, 1000, 600, 400}, {1700, 368, 600, 400}},  // below the second
        {{-9000, -9000, 2000, 1200}, {0, 0, 2000, 1200}}, // larger than the screen: its corner on it
    };
    for (const Case& c : cases) EXPECT_EQ(OntoNearestScreen(c.Frame, screens), c.Expected) << c.Frame.x();
    EXPECT_EQ(OntoNearestScreen(QRect(5000, 5000, 10, 10), {}), QRect(5000, 5000, 10, 10));
}

TEST(TitleBarOnScreen, BringsATopEdgeOffEveryScreenDown) {
    // A panel along the top of the first screen; the second is shorter and starts lower.
    const QList<QRect> screens = {QRect(0, 30, 1280, 870), QRect(1280, 100, 1024, 668)};
    struct Case {
        QRect Frame, Expected;
    };
    const Case cases[] = {
        {{100, 100, 600, 400}, {100, 100, 600, 400}},  // in reach
        {{100, 0, 600, 400}, {100, 30, 600, 400}},     // under the panel
        {{100, -300, 600, 400}, {100, 30, 600, 400}},  // above the screen
        {{1400, 50, 600, 400}, {1400, 100, 600, 400}}, // above the second screen
        {{1000, 50, 600, 400}, {1000, 50, 600, 400}},  // its left part on the first screen
    };
    for (const Case& c : cases) EXPECT_EQ(TitleBarOnScreen(c.Frame, screens), c.Expected) << c.Frame.x();
    EXPECT_EQ(TitleBarOnScreen(QRect(5, -50, 10, 10), {}), QRect(5, -50, 10, 10));
}

} // namespace
