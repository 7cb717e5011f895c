/*
 * Keeps at most one indicator window in a function-local static slot. ShowProcessingForm replaces
 * whatever is there, CloseProcessingForm hides and frees it, and ProcessingForm and
 * ShowProcessingText reach it through the same slot. TProcessing shows it for a scope; with work,
 * it also shows Cancel, moves the label left and lends the work a TInputGate. The gate drops user
 * input aimed outside the indicator and turns Escape into a cancel. The destructor takes the gate
 * off the work before the member holding it frees it.
 */
#include "app/ProcessingFormU.h"

#include "app/BackgroundWork.h"
#include "platform/ExceptionGuard.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include <memory>

namespace {
// Built on first use and destroyed at program exit.
std::unique_ptr<TForm2>& Slot() {
    static std::unique_ptr<TForm2> form;
    return form;
}
} // namespace

TForm2::TForm2() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Form2"));
    // Shown without taking the activation away from the window beneath.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(262, 59);
    Label1 = new QLabel(QStringLiteral("Processing..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(16);
    Label1->setFont(font);
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    Label1->move(85, 19);
    Label1->adjustSize();
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Bottom-right corner, 8 pixels from the right and 6 from the bottom of the 262 by 59 window:
    // x 179, y 28.
    btnCancel->setGeometry(262 - 75 - 8, 59 - 25 - 6, 75, 25);
    // A click on Cancel takes no keyboard focus; Escape reaches the work through the gate instead.
    btnCancel->setFocusPolicy(Qt::NoFocus);
    btnCancel->hide();
}

void ShowProcessingForm(QWidget* center) {
    GuardedVoid("ShowProcessingForm", [center] {
        auto& slot = Slot();
        // The old indicator is freed before the new one is made, so two never exist at once.
        slot.reset();
        slot = std::make_unique<TForm2>();
        if (center != nullptr) {
            const QRect frame = center->frameGeometry();
            // Puts the indicator's centre on the frame's centre: a frame centred at (500, 400)
            // moves it to (369, 371).
            slot->move(frame.center() - QPoint(slot->width() / 2, slot->height() / 2));
        }
        slot->show();
    });
}

void CloseProcessingForm() {
    GuardedVoid("CloseProcessingForm", [] {
        auto& slot = Slot();
        if (!slot) return;
        slot->hide();
        slot.reset();
    });
}

TForm2* ProcessingForm() { return Slot().get(); }

void ShowProcessingText(const QString& text) {
    TForm2* form = Slot().get();
    // Without an indicator the text is dropped.
    if (form == nullptr) return;
    form->Label1->setText(text);
    form->Label1->adjustSize();
}

namespace {

// Sees the user input while stoppable work runs: the indicator's own goes through, Escape stops the
// work, the rest is dropped so that nothing starts in the middle of the work.
class TInputGate : public QObject {
public:
    explicit TInputGate(TBackgroundWork& work) : FWork(work) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            // Escape is consumed in both forms, so no shortcut claims it; only the KeyPress
            // cancels, so one press cancels once.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                if (event->type() == QEvent::KeyPress) FWork.Cancel();
                return true;
            }
            // Any other key falls through to the test shared with the mouse and drop events.
            [[fallthrough]];
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Close:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        // Input aimed at the indicator or anything inside it goes through; the rest of these
        // events are dropped.
        case QEvent::Drop: return !OnIndicator(watched);
        // Other events, such as paints and timers, always pass, so windows keep drawing while the
        // work runs.
        default: return false;
        }
    }

private:
    static bool OnIndicator(QObject* watched) {
        const TForm2* form = ProcessingForm();
        if (form == nullptr) return false;
        // The window system's input reaches the indicator's window before its widgets.
        if (watched == form->windowHandle()) return true;
        // Walks up the parents, so the Cancel button and the label count as the indicator.
        for (QObject* o = watched; o != nullptr; o = o->parent())
            if (o == form) return true;
        return false;
    }
    TBackgroundWork& FWork;
};

} // namespace

TProcessing::TProcessing(QWidget* center, TBackgroundWork* work) : FWork(work) {
    ShowProcessingForm(center);
    // Without a form there is no Cancel to show, and the gate is not installed either.
    if (FWork != nullptr && ProcessingForm() != nullptr) {
        QPushButton* cancel = ProcessingForm()->btnCancel;
        // The button is the connection's context, so the connection ends when the form is freed.
        QObject::connect(cancel, &QPushButton::clicked, cancel, [work] { work->Cancel(); });
        cancel->show();
        // The label makes room for the button.
        ProcessingForm()->Label1->move(16, 19);
        // Owned here and only lent to the work, which is told to let it go in the destructor.
        FGate = std::make_unique<TInputGate>(*FWork);
        FWork->SetInputGate(FGate.get());
    }
    // Only what is already waiting, and no user input: a click must not start other work in the
    // middle of this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

TProcessing::~TProcessing() {
    if (FWork != nullptr) FWork->SetInputGate(nullptr);
    CloseProcessingForm();
}
