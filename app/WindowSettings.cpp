#include "app/WindowSettings.h"

#include <QSettings>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// A stored value that is an integer; anything else counts as missing. The native settings file on
// Linux holds every value as text, so text that is a whole decimal number counts as well.
bool ReadSetting(const QSettings& settings, const char* key, int32_t& value) {
    const QVariant v = settings.value(QLatin1String(key));
    if (!v.isValid()) return false;
    qlonglong n = 0;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: n = v.toLongLong(); break;
    case QMetaType::QString: {
        bool ok = false;
        n = v.toString().trimmed().toLongLong(&ok, 10);
        if (!ok) return false;
        break;
    }
    default: return false;
    }
    // A 32-bit value, signed or not, as the registry's DWORD holds it.
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<uint32_t>::max()) return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(n));
    return true;
}

QSettings ApplicationSettings() { return QSettings(QStringLiteral("Quorvane"), QStringLiteral("Ravelin")); }

} // namespace

void TWindowSettings::Load(const QSettings& settings) {
    ReadSetting(settings, "FormTop", FormTop);
    ReadSetting(settings, "FormLeft", FormLeft);
    ReadSetting(settings, "FormWidth", FormWidth);
    ReadSetting(settings, "FormHeight", FormHeight);
    ReadSetting(settings, "TreeViewHeight", TreeViewHeight);
    ReadSetting(settings, "WindowState", WindowState);
    ReadSetting(settings, "NormalTop", NormalTop);
    ReadSetting(settings, "NormalLeft", NormalLeft);
    ReadSetting(settings, "NormalWidth", NormalWidth);
    ReadSetting(settings, "NormalHeight", NormalHeight);
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (ReadSetting(settings, "FrameMarginLeft", left) && ReadSetting(settings, "FrameMarginTop", top) &&
        ReadSetting(settings, "FrameMarginRight", right) && ReadSetting(settings, "FrameMarginBottom", bottom) &&
        left >= 0 && top >= 0 && right >= 0 && bottom >= 0)
        FrameMargins = QMargins(left, top, right, bottom);
    int32_t check = 0;
    if (ReadSetting(settings, "CheckForUpdates", check)) CheckForUpdates = check != 0;
    if (ReadSetting(settings, "FramePreview", check)) FramePreview = check != 0;
    ReadSetting(settings, "ValidationWidth", ValidationWidth);
    ReadSetting(settings, "ValidationHeight", ValidationHeight);
    // One value a file, RecentFile1 the last loaded: the list reads back the same in every format.
    if (settings.contains(QStringLiteral("RecentFile1"))) {
        QStringList recent;
        for (int i = 1; i <= MaxRecentFiles; ++i) {
            const QString name = settings.value(QStringLiteral("RecentFile%1").arg(i)).toString();
            if (!name.isEmpty() && !recent.contains(name)) recent.push_back(name);
        }
        RecentFiles = recent;
    }
    int32_t streams = 0;
    if (ReadSetting(settings, "StreamsView", streams)) StreamsView = streams != 0;
    if (ReadSetting(settings, "FindingsPane", check)) FindingsPane = check != 0;
}

void TWindowSettings::Save(QSettings& settings) const {
    settings.setValue(QStringLiteral("FormTop"), FormTop);
    settings.setValue(QStringLiteral("FormLeft"), FormLeft);
    settings.setValue(QStringLiteral("FormWidth"), FormWidth);
    settings.setValue(QStringLiteral("FormHeight"), FormHeight);
    settings.setValue(QStringLiteral("TreeViewHeight"), TreeViewHeight);
    settings.setValue(QStringLiteral("WindowState"), WindowState);
    settings.setValue(QStringLiteral("CheckForUpdates"), CheckForUpdates ? 1 : 0);
    settings.setValue(QStringLiteral("StreamsView"), StreamsView ? 1 : 0);
    settings.setValue(QStringLiteral("FindingsPane"), FindingsPane ? 1 : 0);
    settings.setValue(QStringLiteral("FramePreview"), FramePreview ? 1 : 0);
    settings.setValue(QStringLiteral("NormalTop"), NormalTop);
    settings.setValue(QStringLiteral("NormalLeft"), NormalLeft);
    settings.setValue(QStringLiteral("NormalWidth"), NormalWidth);
    settings.setValue(QStringLiteral("NormalHeight"), NormalHeight);
    settings.setValue(QStringLiteral("FrameMarginLeft"), FrameMargins.left());
    settings.setValue(QStringLiteral("FrameMarginTop"), FrameMargins.top());
    settings.setValue(QStringLiteral("FrameMarginRight"), FrameMargins.right());
    settings.setValue(QStringLiteral("FrameMarginBottom"), FrameMargins.bottom());
    settings.setValue(QStringLiteral("ValidationWidth"), ValidationWidth);
    settings.setValue(QStringLiteral("ValidationHeight"), ValidationHeight);
    for (int i = 1; i <= MaxRecentFiles; ++i) {
        const QString key = QStringLiteral("RecentFile%1").arg(i);
        if (i <= RecentFiles.size())
            settings.setValue(key, RecentFiles.at(i - 1));
        else
            settings.remove(key);
    }
    settings.sync();
    if (settings.status() != QSettings::NoError) throw std::runtime_error("settings not written");
}

void TWindowSettings::Load() { Load(ApplicationSettings()); }

void TWindowSettings::Save() const {
    QSettings settings = ApplicationSettings();
    Save(settings);
}

void TWindowSettings::AddRecentFile(const QString& fileName) {
    RecentFiles.removeAll(fileName);
    RecentFiles.push_front(fileName);
    while (RecentFiles.size() > MaxRecentFiles) RecentFiles.pop_back();
}

void TWindowSettings::RemoveRecentFile(const QString& fileName) { RecentFiles.removeAll(fileName); }

QMargins TWindowSettings::KnownFrame(const QMargins& reported) const {
    // Before the window is mapped the window system knows no frame yet: the last one seen stands in.
    return reported.isNull() ? FrameMargins : reported;
}

TWindowPlacement TWindowSettings::Placement(const QRect& current, const QMargins& frame,
                                            const QList<QRect>& screens) const {
    // A window that closed maximised is laid out in its normal rectangle underneath, so that leaving
    // the maximised state gives that back and not a window the size of the screen.
    const bool maximised = WindowState == 2;
    const bool fromNormal = maximised && NormalWidth > 0 && NormalHeight > 0;
    const int32_t left = fromNormal ? NormalLeft : FormLeft;
    const int32_t top = fromNormal ? NormalTop : FormTop;
    const int32_t width = fromNormal ? NormalWidth : FormWidth;
    const int32_t height = fromNormal ? NormalHeight : FormHeight;

    // The stored values are the outer rectangle; the widget is placed and sized by its client area.
    // A position below 1 on both axes is none; with the other one stored it is the screen's edge, where
    // a window closed against that edge stored it. Taking it for none instead left that coordinate to
    // the client area's, which put the frame, title bar and all, past the edge.
    const bool positioned = left > 0 || top > 0;
    QRect outer = current.marginsAdded(frame);
    if (positioned) outer.moveTopLeft(QPoint(std::max(left, 0), std::max(top, 0)));
    if (width > 0) outer.setWidth(width);
    if (height > 0) outer.setHeight(height);
    const QRect placed = TitleBarOnScreen(OntoNearestScreen(outer, screens), screens);
    TWindowPlacement result;
    result.Client = placed.marginsRemoved(frame);
    // Only a stored position moves the window; otherwise the window system places it.
    result.Move = positioned || placed.topLeft() != outer.topLeft();
    result.Resize = !result.Move && (width > 0 || height > 0);
    // A window closed while minimised would come back as nothing but a task bar entry.
    result.Maximised = maximised;
    return result;
}

void TWindowSettings::Capture(const TWindowSnapshot& window) {
    FormTop = window.Outer.y();
    FormLeft = window.Outer.x();
    FormWidth = window.Outer.width();
    FormHeight = window.Outer.height();
    TreeViewHeight = window.TreeHeight;
    WindowState = WindowStateToSetting(window.State);
    if ((window.State & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) == 0) {
        const QRect& outer = window.Outer;
        const QRect& client = window.Client;
        FrameMargins = QMargins(client.left() - outer.left(), client.top() - outer.top(),
                                outer.right() - client.right(), outer.bottom() - client.bottom());
        NormalTop = FormTop;
        NormalLeft = FormLeft;
        NormalWidth = FormWidth;
        NormalHeight = FormHeight;
    } else if ((window.State & (Qt::WindowMaximized | Qt::WindowFullScreen)) && window.Normal.isValid()) {
        const QRect normalOuter = window.Normal.marginsAdded(FrameMargins);
        NormalTop = normalOuter.y();
        NormalLeft = normalOuter.x();
        NormalWidth = normalOuter.width();
        NormalHeight = normalOuter.height();
    }
    // Minimised: the normal rectangle read at start, or seen last, stays.
}

int32_t WindowStateToSetting(Qt::WindowStates state) {
    if (state & Qt::WindowMinimized) return 1;
    if (state & Qt::WindowMaximized) return 2;
    return 0;
}

Qt::WindowStates WindowStateFromSetting(int32_t value) {
    switch (value) {
    case 1: return Qt::WindowMinimized;
    case 2: return Qt::WindowMaximized;
    default: return Qt::WindowNoState;
    }
}

QRect OntoNearestScreen(const QRect& frame, const QList<QRect>& screens) {
    if (screens.isEmpty()) return frame;
    // Enough of the window to take hold of it with the mouse.
    const int holdWidth = std::min(frame.width(), 64);
    const int holdHeight = std::min(frame.height(), 32);
    for (const QRect& screen : screens) {
        const QRect shared = screen.intersected(frame);
        if (shared.width() >= holdWidth && shared.height() >= holdHeight) return frame;
    }
    const auto distance = [&frame](const QRect& screen) {
        const int dx = std::max({screen.left() - frame.right(), frame.left() - screen.right(), 0});
        const int dy = std::max({screen.top() - frame.bottom(), frame.top() - screen.bottom(), 0});
        return static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy;
    };
    const QRect nearest = *std::min_element(screens.begin(), screens.end(),
                                            [&](const QRect& a, const QRect& b) { return distance(a) < distance(b); });
    // Inside the screen where it fits; a window larger than the screen keeps its top left corner on it.
    QRect placed = frame;
    placed.moveLeft(std::max(nearest.left(), std::min(frame.left(), nearest.right() + 1 - frame.width())));
    placed.moveTop(std::max(nearest.top(), std::min(frame.top(), nearest.bottom() + 1 - frame.height())));
    return placed;
}

QRect TitleBarOnScreen(const QRect& frame, const QList<QRect>& screens) {
    const auto onScreen = [&screens](const QPoint& point) {
        return std::any_of(screens.begin(), screens.end(), [&point](const QRect& s) { return s.contains(point); });
    };
    // The title bar runs along the top of the frame; any of it on a screen can be taken hold of.
    const int step = std::max(frame.width() / 8, 1);
    for (int x = frame.left(); x <= frame.right(); x += step)
        if (onScreen(QPoint(x, frame.top()))) return frame;
    if (onScreen(QPoint(frame.right(), frame.top()))) return frame;
    // Down to the top of the screen that shows most of the window.
    const QRect* best = nullptr;
    int64_t bestArea = 0;
    for (const QRect& screen : screens) {
        const QRect shared = screen.intersected(frame);
        const int64_t area = static_cast<int64_t>(shared.width()) * shared.height();
        if (best == nullptr || area > bestArea) best = &screen, bestArea = area;
    }
    if (best == nullptr || frame.top() >= best->top()) return frame;
    return frame.translated(0, best->top() - frame.top());
}
