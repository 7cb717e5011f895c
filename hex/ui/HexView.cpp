/*
 * Shows a file as a paged hex dump in a list box, with a separate scroll bar that stands for the
 * position in the whole file and runs from 0 to HexScrollMax. Key presses and wheel turns reach
 * the view through one event filter, and scroll bar actions reach it through two signal
 * connections into CustomScrollEvent. Each move sets FOffset and calls RefreshFileData, which
 * re-reads PageLines lines from that offset, rebuilds the list items and sets the thumb. A busy
 * mark, held as a property on the scroll bar, stops the view from handling its own thumb moves and
 * from overwriting a thumb the user is dragging. Init must run before OpenFile, because
 * RefreshFileData shows nothing without a list box.
 */
#include "hex/ui/HexView.h"

#include "hex/HexViewUtils.h"
#include "platform/ExceptionGuard.h"
#include "platform/Status.h"
#include "widgets/ByteCells.h"

#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// The line height is kept as a dynamic property on the list box; ListBoxItemHeight falls back to
// 16 when the property is unset or not positive.
constexpr char ItemHeightProperty[] = "itemHeight";
constexpr int DefaultItemHeight = 16;

// Passes every key press of the list box to the view before the list box handles it, and takes the
// wheel from the list box and the scroll bar: left to them, a notch would be a thumb move of a
// hundred-thousandth of the file, or nothing at all.
class TKeyDownHook : public QObject {
public:
    // The view removes this filter in Unhook; the QPointers turn null if a control is destroyed
    // first.
    TKeyDownHook(THexView* view, QListWidget* listBox, QScrollBar* scrollBar)
        : FView(view), FListBox(listBox), FScrollBar(scrollBar) {}
    // Key presses are never consumed, so the list box still handles the key after the view has
    // paged. Wheel events the view acts on are consumed.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched == FListBox) {
            const auto* key = static_cast<QKeyEvent*>(event);
            FView->FListBoxKeyDown(watched, key->key(), key->modifiers());
        } else if (event->type() == QEvent::Wheel) {
            const QPoint angle = static_cast<QWheelEvent*>(event)->angleDelta();
            // A sideways turn over the list box still scrolls a line wider than the box.
            if (watched != FScrollBar && (angle.y() == 0 || std::abs(angle.x()) > std::abs(angle.y()))) return false;
            // Over the scroll bar every wheel event is taken, even a purely sideways one;
            // MouseWheel then ignores its zero y.
            FView->MouseWheel(watched, angle.y());
            return true;
        }
        return false;
    }

private:
    THexView* FView;
    QPointer<QListWidget> FListBox;
    QPointer<QScrollBar> FScrollBar;
};

class TFixedHeightDelegate : public QStyledItemDelegate {
public:
    TFixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), FHeight(height) {}
    // Every line gets the same pixel height, which PageLines divides the viewport height by.
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), FHeight};
    }

private:
    int FHeight;
};

// Clears the busy mark when it goes, also when the step fails.
class TBusyMark {
public:
    // This sets the mark to 1 and the destructor sets it to 0 rather than restoring the old value,
    // so the outermost mark ends the busy state.
    TBusyMark(QScrollBar* scrollBar) : FScrollBar(scrollBar) { FScrollBar->setProperty(ScrollBarBusyProperty, 1); }
    ~TBusyMark() {
        if (FScrollBar) FScrollBar->setProperty(ScrollBarBusyProperty, 0);
    }
    TBusyMark(const TBusyMark&) = delete;
    TBusyMark& operator=(const TBusyMark&) = delete;

private:
    QPointer<QScrollBar> FScrollBar;
};

// Slider actions with no scroll code, such as SliderNoAction, give nullopt and the hook ignores
// them. ThumbPosition comes from sliderReleased instead.
std::optional<TScrollCode> ScrollCodeOfAction(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return TScrollCode::LineUp;
    case QAbstractSlider::SliderSingleStepAdd: return TScrollCode::LineDown;
    case QAbstractSlider::SliderPageStepSub: return TScrollCode::PageUp;
    case QAbstractSlider::SliderPageStepAdd: return TScrollCode::PageDown;
    case QAbstractSlider::SliderMove: return TScrollCode::ThumbTrack;
    case QAbstractSlider::SliderToMinimum: return TScrollCode::Top;
    case QAbstractSlider::SliderToMaximum: return TScrollCode::Bottom;
    default: return std::nullopt;
    }
}

} // namespace

void SetListBoxItemHeight(QListWidget* listBox, int height) {
    listBox->setProperty(ItemHeightProperty, height);
    listBox->setUniformItemSizes(true);
    // The delegate is parented to the list box, so it lives as long as the list box does.
    listBox->setItemDelegate(new TFixedHeightDelegate(height, listBox));
}

int ListBoxItemHeight(const QListWidget* listBox) {
    bool ok = false;
    const int h = listBox->property(ItemHeightProperty).toInt(&ok);
    return ok && h > 0 ? h : DefaultItemHeight;
}

THexView::THexView() noexcept {
    GuardedVoid("THexView.Create", [] {});
}

THexView::~THexView() {
    GuardedVoid("THexView.Destroy", [this] {
        // The stream is closed before the filters go, so a late key event finds no file and
        // returns early.
        FFileStream.reset();
        Unhook();
    });
}

// The filter sits on both the list box and its viewport (see Init). Init calls this first, so
// binding again leaves no filter or connection on the previous controls.
void THexView::Unhook() noexcept {
    if (FListBox && FKeyHook) {
        FListBox->removeEventFilter(FKeyHook.get());
        FListBox->viewport()->removeEventFilter(FKeyHook.get());
    }
    if (FScrollBar && FKeyHook) FScrollBar->removeEventFilter(FKeyHook.get());
    FKeyHook.reset();
    QObject::disconnect(FScrollHook);
    QObject::disconnect(FReleaseHook);
}

int32_t THexView::Init(QListWidget* listBox, QScrollBar* scrollBar) noexcept {
    return Guarded("THexView.Init", E_FAIL, [&] {
        Unhook();
        FListBox = listBox;
        FScrollBar = scrollBar;
        FWheelAngle = 0;
        FKeyHook = std::make_unique<TKeyDownHook>(this, listBox, scrollBar);
        FListBox->installEventFilter(FKeyHook.get());
        // The wheel reaches the list box's viewport, not the list box.
        FListBox->viewport()->installEventFilter(FKeyHook.get());
        FScrollBar->installEventFilter(FKeyHook.get());
        FListBox->setFont(FixedPitchFontPoints(10));

        // Steps of 1 on a range of 100000 make the scroll bar's own moves tiny. The hook replaces
        // them with the position the view computes.
        FScrollBar->setSingleStep(1);
        FScrollBar->setPageStep(1);
        FScrollBar->setRange(0, HexScrollMax);
        FScrollBar->setValue(0);
        FScrollBar->setProperty(ScrollBarBusyProperty, 0);
        // actionTriggered comes after the slider position has moved and before the value follows
        // it, so a new slider position set here is what the scroll bar ends at, as a scroll
        // handler's position argument is.
        FScrollHook = QObject::connect(FScrollBar, &QAbstractSlider::actionTriggered, FScrollBar, [this](int action) {
            const auto code = ScrollCodeOfAction(action);
            if (!code || !FScrollBar) return;
            // CustomScrollEvent may overwrite pos; the slider is moved only when pos has changed.
            int pos = FScrollBar->sliderPosition();
            CustomScrollEvent(FScrollBar, *code, pos);
            if (FScrollBar && pos != FScrollBar->sliderPosition()) FScrollBar->setSliderPosition(pos);
        });
        // A release maps to ThumbPosition, which CustomScrollEvent ignores, because the drag has
        // already been followed through ThumbTrack.
        FReleaseHook = QObject::connect(FScrollBar, &QAbstractSlider::sliderReleased, FScrollBar, [this] {
            if (!FScrollBar) return;
            int pos = FScrollBar->sliderPosition();
            CustomScrollEvent(FScrollBar, TScrollCode::ThumbPosition, pos);
        });
        return S_OK;
    });
}

int32_t THexView::OpenFile(const std::string& fileName) noexcept {
    return Guarded("THexView.OpenFile", E_FAIL, [&] {
        // A file that is missing leaves the view closed and still returns S_OK.
        if (CloseFile() != S_OK) return E_FAIL;
        if (!FileExists(fileName)) return S_OK;
        auto stream = std::make_unique<TFileStream>();
        if (!stream->Open(fileName, TFileMode::Read)) {
            DebugError("THexView.OpenFile", "cannot open file");
            return E_FAIL;
        }
        FFileStream = std::move(stream);
        RefreshFileData(0);
        return S_OK;
    });
}

int32_t THexView::CloseFile() noexcept {
    return Guarded("THexView.CloseFile", E_FAIL, [&] {
        FFileStream.reset();
        FWheelAngle = 0;
        // The scroll bar keeps its value; the next RefreshFileData sets it again.
        if (FListBox) FListBox->clear();
        return S_OK;
    });
}

int THexView::PageLines() const {
    if (!FListBox) return 0;
    // Integer division counts only whole lines: a 200-pixel viewport with 16-pixel lines holds 12.
    return FListBox->viewport()->height() / ListBoxItemHeight(FListBox);
}

int64_t THexView::CurrentFileSize() const {
    // The size is refreshed at each call, so growth or shrinkage of the open file is seen. The
    // stream must be open.
    FFileStream->RefreshSize();
    return FFileStream->Size();
}

void THexView::RefreshFileData(int64_t offset) noexcept {
    GuardedVoid("THexView.RefreshFileData", [&] {
        if (!FFileStream || !FListBox) return;
        const int64_t size = CurrentFileSize();
        // An offset at or past the end leaves the page as it is; this includes every offset into
        // an empty file.
        if (offset >= size) return;
        if (offset < 0) offset = FOffset;

        std::vector<std::string> lines;
        const bool read = ReadDumpPage(*FFileStream, offset, PageLines(), lines);
        QStringList items;
        items.reserve(static_cast<qsizetype>(lines.size()));
        for (const std::string& line : lines) items.push_back(BytesToCells(line));
        FListBox->clear();
        FListBox->addItems(items);
        // A file that shrank below the current offset shows an empty page, as a read past its end does.
        if (!read && offset < size) throw std::runtime_error("page not read");

        FOffset = offset;
        // While busy, for example during a thumb drag, the thumb stays where the user put it.
        // Otherwise a file of 1000 bytes at offset 500 puts it at 50000.
        if (FScrollBar && !ScrollBusy()) {
            TBusyMark busy(FScrollBar);
            FScrollBar->setValue(ScrollPosOfOffset(FOffset, size));
        }
    });
}

bool THexView::FirstLineSelected() const { return FListBox->currentRow() == 0; }

// With no current row, currentRow is -1, so this is also true for an empty list.
bool THexView::LastLineSelected() const { return FListBox->currentRow() == FListBox->count() - 1; }

void THexView::SelectLastLine() {
    if (FListBox->count() > 0) FListBox->setCurrentRow(FListBox->count() - 1);
}

void THexView::SelectFirstLine() {
    if (FListBox->count() > 0) FListBox->setCurrentRow(0);
}

void THexView::SetScrollBusy(bool busy) { FScrollBar->setProperty(ScrollBarBusyProperty, busy ? 1 : 0); }

bool THexView::ScrollBusy() const { return FScrollBar->property(ScrollBarBusyProperty).toInt() == 1; }

int THexView::CurrentScrollPos() const { return FScrollBar ? FScrollBar->sliderPosition() : 0; }

void THexView::FListBoxKeyDown(QObject*, int key, Qt::KeyboardModifiers) noexcept {
    GuardedVoid("THexView.FListBoxKeyDown", [&] {
        if (!FFileStream || !FListBox) return;
        const int64_t size = CurrentFileSize();
        // A page step is one page of lines, as many as the list box holds now.
        const int64_t page = int64_t{DumpBytesPerLine} * PageLines();
        switch (key) {
        case Qt::Key_Up:
            if (!FirstLineSelected()) return;
            FOffset = std::max<int64_t>(FOffset - DumpBytesPerLine, 0);
            RefreshFileData(FOffset);
            return;
        case Qt::Key_Down:
            // Down and PageDown page only from the last line; within the page the list box moves
            // the selection itself.
            if (!LastLineSelected()) return;
            // The offset stops at size - 1, so the last page can start at the final byte and show
            // a single line.
            FOffset = std::min<int64_t>(FOffset + DumpBytesPerLine, size - 1);
            RefreshFileData(FOffset);
            SelectLastLine();
            return;
        case Qt::Key_PageUp:
            if (!FirstLineSelected()) return;
            FOffset = std::max<int64_t>(FOffset - page, 0);
            RefreshFileData(FOffset);
            return;
        case Qt::Key_PageDown:
            if (!LastLineSelected()) return;
            FOffset = std::min<int64_t>(FOffset + page, size - 1);
            RefreshFileData(FOffset);
            SelectLastLine();
            return;
        case Qt::Key_Home:
            FOffset = 0;
            RefreshFileData(FOffset);
            return;
        // Home and End act wherever the selection stands; End shows the page that starts at the
        // last byte.
        case Qt::Key_End:
            FOffset = size - 1;
            RefreshFileData(FOffset);
            SelectLastLine();
            return;
        default: return;
        }
    });
}

// scrollPos goes in and out: the hook moves the slider to whatever this leaves in it.
void THexView::CustomScrollEvent(QObject*, TScrollCode scrollCode, int& scrollPos) noexcept {
    GuardedVoid("THexView.CustomScrollEvent", [&] {
        if (!FFileStream || !FScrollBar || ScrollBusy()) return;
        switch (scrollCode) {
        case TScrollCode::LineUp: scrollPos = GoOneLineUp(); return;
        case TScrollCode::LineDown: scrollPos = GoOneLineDown(); return;
        case TScrollCode::PageUp: scrollPos = GoOnePageUp(); return;
        case TScrollCode::PageDown: scrollPos = GoOnePageDown(); return;
        case TScrollCode::ThumbTrack: {
            // The busy mark keeps RefreshFileData from writing back the thumb position, which is
            // rounded from FOffset. Focus returns to the list box so that keys go on paging.
            FOffset = OffsetOfScrollPos(scrollPos, CurrentFileSize());
            {
                TBusyMark busy(FScrollBar);
                RefreshFileData(FOffset);
            }
            if (FListBox) FListBox->setFocus();
            return;
        }
        case TScrollCode::ThumbPosition:
        // Top and Bottom change nothing here; the slider stays where the scroll bar put it.
        case TScrollCode::Top:
        case TScrollCode::Bottom:
        case TScrollCode::EndScroll: return;
        }
    });
}

int THexView::GoOneLineUp() noexcept {
    // The fallback value is the slider position read before the step, returned if the step throws.
    return Guarded("THexView.GoOneLineUp", CurrentScrollPos(), [&] {
        if (!FFileStream || !FListBox) return CurrentScrollPos();
        // At the top line the page moves back one line and the selection stays at the top;
        // otherwise only the selection moves.
        if (FirstLineSelected()) {
            FOffset = std::max<int64_t>(FOffset - DumpBytesPerLine, 0);
            RefreshFileData(FOffset);
            SelectFirstLine();
        } else if (FListBox->currentRow() < 0) {
            SelectFirstLine();
        } else {
            FListBox->setCurrentRow(FListBox->currentRow() - 1);
        }
        const int pos = ScrollPosOfOffset(FOffset, CurrentFileSize());
        FListBox->setFocus();
        return pos;
    });
}

int THexView::GoOneLineDown() noexcept {
    return Guarded("THexView.GoOneLineDown", CurrentScrollPos(), [&] {
        if (!FFileStream || !FListBox) return CurrentScrollPos();
        const int64_t size = CurrentFileSize();
        if (LastLineSelected()) {
            FOffset = std::min<int64_t>(FOffset + DumpBytesPerLine, size - 1);
            RefreshFileData(FOffset);
            SelectLastLine();
        } else if (FListBox->currentRow() < 0) {
            SelectFirstLine();
        } else {
            FListBox->setCurrentRow(std::min(FListBox->currentRow() + 1, FListBox->count() - 1));
        }
        const int pos = ScrollPosOfOffset(FOffset, CurrentFileSize());
        FListBox->setFocus();
        return pos;
    });
}

int THexView::GoOnePageUp() noexcept {
    return Guarded("THexView.GoOnePageUp", CurrentScrollPos(), [&] {
        if (!FFileStream || !FListBox) return CurrentScrollPos();
        // From a line other than the first, one step only selects the first line, and a second
        // step moves the page.
        if (FirstLineSelected()) {
            FOffset = std::max<int64_t>(FOffset - int64_t{DumpBytesPerLine} * PageLines(), 0);
            RefreshFileData(FOffset);
        }
        SelectFirstLine();
        const int pos = ScrollPosOfOffset(FOffset, CurrentFileSize());
        FListBox->setFocus();
        return pos;
    });
}

int THexView::GoOnePageDown() noexcept {
    return Guarded("THexView.GoOnePageDown", CurrentScrollPos(), [&] {
        if (!FFileStream || !FListBox) return CurrentScrollPos();
        const int64_t size = CurrentFileSize();
        // As with page up, the page moves only when the last line is already selected.
        if (LastLineSelected()) {
            FOffset = std::min<int64_t>(FOffset + int64_t{DumpBytesPerLine} * PageLines(), size - 1);
            RefreshFileData(FOffset);
        }
        SelectLastLine();
        const int pos = ScrollPosOfOffset(FOffset, CurrentFileSize());
        FListBox->setFocus();
        return pos;
    });
}

// The angle is signed, and positive means away from the user. Two turns of +60 give 120, one
// notch, so the page moves 3 lines up. A later -200 resets the sum, gives -1 notch (truncated
// toward zero) and keeps -80 for later.
void THexView::MouseWheel(QObject*, int angleDelta) noexcept {
    GuardedVoid("THexView.MouseWheel", [&] {
        if (angleDelta == 0) return;
        // A turn the other way starts afresh rather than first paying back what the last one left.
        if ((angleDelta > 0) != (FWheelAngle > 0)) FWheelAngle = 0;
        FWheelAngle += angleDelta;
        const int notches = FWheelAngle / HexWheelNotch;
        FWheelAngle -= notches * HexWheelNotch;
        // Turning the wheel away from the user goes towards the start of the file.
        MovePageLines(-notches * HexWheelLinesPerNotch);
    });
}

void THexView::MovePageLines(int lines) noexcept {
    GuardedVoid("THexView.MovePageLines", [&] {
        if (!FFileStream || !FListBox || lines == 0) return;
        // While the scroll bar is marked busy its own moves are ignored too.
        if (FScrollBar && ScrollBusy()) return;
        const int64_t size = CurrentFileSize();
        if (size <= 0) return;
        // The target is clamped to 0 and to size - 1, the same limits the keys use.
        const int64_t by = int64_t{DumpBytesPerLine} * lines;
        const int64_t offset =
            lines < 0 ? std::max<int64_t>(FOffset + by, 0) : std::min<int64_t>(FOffset + by, size - 1);
        if (offset == FOffset) return;
        const int row = FListBox->currentRow();
        RefreshFileData(offset);
        // The row index is kept but capped, since a page near the end may have fewer lines.
        if (row >= 0 && FListBox->count() > 0) FListBox->setCurrentRow(std::min(row, FListBox->count() - 1));
    });
}

int THexView::ScrollPosOfOffset(int64_t offset, int64_t size) noexcept {
    if (size <= 0) return 0;
    // The product is exact in 64 bits. Because offsets stay below size, the result stays below
    // 100000: offset 999 of 1000 gives 99900.
    const int64_t product = int64_t{HexScrollMax} * offset;
    return static_cast<int>(std::trunc(static_cast<double>(product) / static_cast<double>(size)));
}

int64_t THexView::OffsetOfScrollPos(int pos, int64_t size) noexcept {
    if (size <= 0) return 0;
    // Position 50000 of a 1000-byte file gives offset 500, and 100000 gives 1000, which the clamp
    // turns into 999. In a file larger than 100000 bytes, small offsets map back to 0.
    const auto offset = static_cast<int64_t>(
        std::trunc(static_cast<double>(size) * (static_cast<double>(pos) / static_cast<double>(HexScrollMax))));
    return std::clamp<int64_t>(offset, 0, size - 1);
}
