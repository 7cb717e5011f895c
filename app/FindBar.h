#pragma once
// The find bar under the dump: what to find, how to read it, Next and Previous, and what the last
// search came to.

#include "presentation/Find.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

class TFindBar : public QWidget {
public:
    explicit TFindBar(QWidget* parent);

    QLineEdit* FindEdit1 = nullptr;
    QComboBox* FindAs1 = nullptr;
    QToolButton* FindNextButton1 = nullptr;
    QToolButton* FindPreviousButton1 = nullptr;
    QToolButton* CloseButton1 = nullptr;
    QLabel* StatusLabel1 = nullptr;

    // Told forward (true) or backward when the user asks for the next or the previous hit.
    std::function<void(bool forward)> OnFind;
    // Told when the user closes the bar (Close, or Escape in the text); the holder hides it.
    std::function<void()> OnClose;

    // Shows the bar with the text selected and the focus in it.
    void Open();
    [[nodiscard]] TFindAs As() const;
    // What the last search came to; failed in red.
    void SetStatus(const QString& text, bool failed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
