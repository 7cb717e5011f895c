#pragma once
// The main window's stored settings and the rules that turn them into a placement at start and take
// them back from the window at close; plain values, no widget.

#include <QList>
#include <QMargins>
#include <QRect>
#include <QStringList>

#include <cstdint>

class QSettings;

// Where the window goes at start. The rectangle is the client area.
struct TWindowPlacement {
    QRect Client;
    // Move: the whole rectangle is set; Resize: only its size (the window system places the window).
    bool Move = false;
    bool Resize = false;
    bool Maximised = false;
};

// The window as it stands when it closes.
struct TWindowSnapshot {
    QRect Outer;  // the frame included
    QRect Client; // the client area
    QRect Normal; // the client area of the normal state, invalid when unknown
    Qt::WindowStates State;
    int32_t TreeHeight = 0;
};

class TWindowSettings {
public: // the stored values; 0 is "none stored" for the geometry
    int32_t FormTop = 0;
    int32_t FormLeft = 0;
    int32_t FormWidth = 0;
    int32_t FormHeight = 0;
    int32_t TreeViewHeight = 0;
    int32_t WindowState = 0; // 0 normal, 1 minimised, 2 maximised
    // The outer rectangle the window has in the normal state, kept beside the one it closed in: a
    // window that closed maximised comes back to this size when it leaves the maximised state.
    int32_t NormalTop = 0;
    int32_t NormalLeft = 0;
    int32_t NormalWidth = 0;
    int32_t NormalHeight = 0;
    // The window manager's frame around the client area in the normal state. The frame is only
    // known once the window is on screen, but the outer geometry has to be turned into a client
    // area before that.
    QMargins FrameMargins;
    bool CheckForUpdates = true;
    // The frame preview pane is shown.
    bool FramePreview = true;
    // File > Recent Files, the last loaded first; at most MaxRecentFiles.
    QStringList RecentFiles;
    static constexpr int MaxRecentFiles = 8;
    // The validation window's size when it last closed; 0 for none.
    int32_t ValidationWidth = 0;
    int32_t ValidationHeight = 0;
    // View > Streams was open at close.
    bool StreamsView = false;
    // View > Findings: the findings pane under the tree is shown while a file is loaded.
    bool FindingsPane = true;

public: // storage
    // Takes every value that is stored and valid; the others keep what they hold.
    void Load(const QSettings& settings);
    // Writes every value; throws std::runtime_error when they could not be written.
    void Save(QSettings& settings) const;
    // The same with the application's own settings file.
    void Load();
    void Save() const;

public: // recent files
    // Puts fileName first, once.
    void AddRecentFile(const QString& fileName);
    void RemoveRecentFile(const QString& fileName);

public: // geometry
    // The frame the window system reports, or the one seen last while it reports none.
    [[nodiscard]] QMargins KnownFrame(const QMargins& reported) const;
    // The stored geometry applied to a window whose client area is now current, given its frame and
    // the screens' available areas.
    [[nodiscard]] TWindowPlacement Placement(const QRect& current, const QMargins& frame,
                                             const QList<QRect>& screens) const;
    // The values to store for the window as it stands.
    void Capture(const TWindowSnapshot& window);
};

// Qt's window state as the setting stores it, and back; a value other than 0, 1 or 2 is normal.
[[nodiscard]] int32_t WindowStateToSetting(Qt::WindowStates state);
[[nodiscard]] Qt::WindowStates WindowStateFromSetting(int32_t value);
// A window's outer rectangle moved onto the screen nearest to it when no part of it that one could
// take hold of lies on any of screens; otherwise as it is.
[[nodiscard]] QRect OntoNearestScreen(const QRect& frame, const QList<QRect>& screens);
// A window's outer rectangle moved down so that its top edge, where the title bar is, lies on a
// screen when none of it does; otherwise as it is.
[[nodiscard]] QRect TitleBarOnScreen(const QRect& frame, const QList<QRect>& screens);
