#pragma once
// The paged hex dump of an open file in a list box, beside a scroll bar that stands for the position
// in the whole file. Holds one page of the file at a time and re-reads it at every move.

#include "platform/FileStream.h"

#include <QFont>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QListWidget;
class QObject;
class QScrollBar;

// The scroll codes the scroll handler takes, numbered as the desktop toolkit numbers them; the
// scroll bar's actions are mapped onto them.
enum class TScrollCode {
    LineUp = 0,
    LineDown = 1,
    PageUp = 2,
    PageDown = 3,
    ThumbPosition = 4, // thumb released
    ThumbTrack = 5,    // thumb being dragged
    Top = 6,
    Bottom = 7,
    EndScroll = 8,
};

// Lines the page moves for one notch of the mouse wheel, and the wheel's angle of one notch in the
// units of QWheelEvent::angleDelta (eighths of a degree).
inline constexpr int HexWheelLinesPerNotch = 3;
inline constexpr int HexWheelNotch = 120;

// The scroll bar runs from 0 to this, whatever the file size.
inline constexpr int HexScrollMax = 100000;
// The dynamic property of the scroll bar that holds its busy mark: 1 while the view itself moves
// the thumb or follows a drag, 0 otherwise.
inline constexpr char ScrollBarBusyProperty[] = "tag";

class THexView {
public: // life cycle
    THexView() noexcept;
    virtual ~THexView();
    THexView(const THexView&) = delete;
    THexView& operator=(const THexView&) = delete;

public: // operations
    // Binds the view to the controls: font, scroll range, key, wheel and scroll handlers.
    int32_t Init(QListWidget* listBox, QScrollBar* scrollBar) noexcept;
    // Closes any open file, opens fileName read-only and shows its first page. A name that does not
    // exist leaves the view without a file and still succeeds.
    int32_t OpenFile(const std::string& fileName) noexcept;
    int32_t CloseFile() noexcept;
    // Moves to offset and shows its page; a negative offset re-reads the page at the current offset.
    void RefreshFileData(int64_t offset) noexcept;

public: // handlers of the bound controls
    // key is a Qt::Key; the key is never consumed.
    void FListBoxKeyDown(QObject* sender, int key, Qt::KeyboardModifiers shift) noexcept;
    void CustomScrollEvent(QObject* sender, TScrollCode scrollCode, int& scrollPos) noexcept;
    int GoOneLineUp() noexcept;
    int GoOneLineDown() noexcept;
    int GoOnePageUp() noexcept;
    int GoOnePageDown() noexcept;
    // A turn of the mouse wheel over the list box or the scroll bar, angleDelta as QWheelEvent gives it
    // (positive away from the user). Small turns add up until they make a notch.
    void MouseWheel(QObject* sender, int angleDelta) noexcept;
    // Moves the page lines lines towards the end (negative: the start) within the limits of the
    // keys, and keeps the selected line where it stands in the list box.
    void MovePageLines(int lines) noexcept;

public: // state
    [[nodiscard]] int64_t Offset() const { return FOffset; }
    [[nodiscard]] bool IsFileOpen() const { return FFileStream != nullptr; }
    // Lines a page of the bound list box holds (not capped).
    [[nodiscard]] int PageLines() const;

public: // position arithmetic
    // trunc(100000 * offset / size): the product exact, the division in floating point.
    [[nodiscard]] static int ScrollPosOfOffset(int64_t offset, int64_t size) noexcept;
    // trunc(size * (pos / 100000)), never past size - 1.
    [[nodiscard]] static int64_t OffsetOfScrollPos(int pos, int64_t size) noexcept;

private:
    [[nodiscard]] int64_t CurrentFileSize() const;
    [[nodiscard]] bool FirstLineSelected() const;
    [[nodiscard]] bool LastLineSelected() const;
    void SelectLastLine();
    void SelectFirstLine();
    void SetScrollBusy(bool busy);
    [[nodiscard]] bool ScrollBusy() const;
    void Unhook() noexcept;
    [[nodiscard]] int CurrentScrollPos() const;

    QPointer<QListWidget> FListBox;
    QPointer<QScrollBar> FScrollBar;
    std::unique_ptr<TFileStream> FFileStream;
    int64_t FOffset = 0;
    // Wheel angle not yet turned into a notch.
    int FWheelAngle = 0;

    std::unique_ptr<QObject> FKeyHook;
    QMetaObject::Connection FScrollHook;
    QMetaObject::Connection FReleaseHook;
};

// The height of every line of the list box, which the view's page length is counted in.
void SetListBoxItemHeight(QListWidget* listBox, int height);
[[nodiscard]] int ListBoxItemHeight(const QListWidget* listBox);
