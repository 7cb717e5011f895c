#pragma once
// The borderless "Processing..." indicator shown while long work blocks the window; with work that
// can be stopped it offers Cancel, and Escape anywhere in the program does the same.

#include "widgets/WaitCursor.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class TBackgroundWork;

class TForm2 : public QWidget {
public:
    TForm2();
    QLabel* Label1 = nullptr;
    // Shown only while work that can be stopped runs.
    QPushButton* btnCancel = nullptr;
};

// Shows the indicator, centred on center when given, without waiting. At most one exists.
void ShowProcessingForm(QWidget* center = nullptr);
// Hides and releases the indicator, if there is one.
void CloseProcessingForm();
// The indicator now shown, or nullptr.
[[nodiscard]] TForm2* ProcessingForm();
// Puts text on the indicator now shown, if there is one.
void ShowProcessingText(const QString& text);

// The indicator, painted before the work starts, and the hourglass, for as long as it lives; both go
// on every way out.
// With work, the indicator offers Cancel for it, and while it runs user input goes only to the
// indicator: Escape anywhere, or the button, asks the work to stop; anything else is dropped.
class TProcessing {
public:
    explicit TProcessing(QWidget* center, TBackgroundWork* work = nullptr);
    ~TProcessing();
    TProcessing(const TProcessing&) = delete;
    TProcessing& operator=(const TProcessing&) = delete;

private:
    TWaitCursor FWait;
    TBackgroundWork* FWork;
    std::unique_ptr<QObject> FGate;
};
