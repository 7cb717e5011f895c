#pragma once
// The borderless "Processing..." indicator shown while long work blocks the window.

#include "widgets/WaitCursor.h"

#include <QWidget>

class QLabel;

class TForm2 : public QWidget {
public:
    TForm2();
    QLabel* Label1 = nullptr;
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
class TProcessing {
public:
    explicit TProcessing(QWidget* center);
    ~TProcessing() { CloseProcessingForm(); }
    TProcessing(const TProcessing&) = delete;
    TProcessing& operator=(const TProcessing&) = delete;

private:
    TWaitCursor FWait;
};
