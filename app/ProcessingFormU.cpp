#include "app/ProcessingFormU.h"

#include "platform/ExceptionGuard.h"

#include <QCoreApplication>
#include <QLabel>

#include <memory>

namespace {
std::unique_ptr<TForm2>& Slot() {
    static std::unique_ptr<TForm2> form;
    return form;
}
} // namespace

TForm2::TForm2() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Form2"));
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
}

void ShowProcessingForm(QWidget* center) {
    GuardedVoid("ShowProcessingForm", [center] {
        auto& slot = Slot();
        slot.reset();
        slot = std::make_unique<TForm2>();
        if (center != nullptr) {
            const QRect frame = center->frameGeometry();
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
    if (form == nullptr) return;
    form->Label1->setText(text);
    form->Label1->adjustSize();
}

TProcessing::TProcessing(QWidget* center) {
    ShowProcessingForm(center);
    // Only what is already waiting, and no user input: a click must not start other work in the
    // middle of this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
