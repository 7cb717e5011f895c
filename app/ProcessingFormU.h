#pragma once
// The borderless "Processing..." indicator shown while long work blocks the window.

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
