/*
 * Builds the find bar's row of widgets and turns the user's actions into two callbacks. Next,
 * Previous, Return and Shift+Return call OnFind with the direction, and Close and Escape call
 * OnClose. An unset callback makes its action do nothing. As reads how to take the text from the
 * combo box's index, so the items' order must match TFindAs.
 */
#include "app/FindBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

TFindBar::TFindBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FindBar1"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    auto* caption = new QLabel(QStringLiteral("Find:"), this);
    FindEdit1 = new QLineEdit(this);
    FindEdit1->setObjectName(QStringLiteral("FindEdit1"));
    FindEdit1->setPlaceholderText(QStringLiteral("00dc, Handler = FMP4, FF D8 FF or text"));
    FindEdit1->setClearButtonEnabled(true);
    FindEdit1->setMinimumWidth(260);
    caption->setBuddy(FindEdit1);
    FindAs1 = new QComboBox(this);
    FindAs1->setObjectName(QStringLiteral("FindAs1"));
    // In the order of TFindAs.
    FindAs1->addItems({QStringLiteral("Anything"), QStringLiteral("Chunk Id or List Type"),
                       QStringLiteral("Field Value"), QStringLiteral("Hex Bytes"), QStringLiteral("Text")});
    // Makes one tool button with its object name, text and tooltip; the bar is its parent and owns
    // it.
    const auto button = [this](const char* name, const QString& text, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(tip);
        return b;
    };
    FindNextButton1 = button("FindNextButton1", QStringLiteral("Next"), QStringLiteral("Find Next (F3)"));
    FindPreviousButton1 =
        button("FindPreviousButton1", QStringLiteral("Previous"), QStringLiteral("Find Previous (Shift+F3)"));
    CloseButton1 = button("CloseButton1", QStringLiteral("Close"), QStringLiteral("Close the find bar (Escape)"));
    StatusLabel1 = new QLabel(this);
    StatusLabel1->setObjectName(QStringLiteral("StatusLabel1"));
    StatusLabel1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(caption);
    // The edit and the status label share the spare width equally; the other widgets keep their
    // natural size.
    layout->addWidget(FindEdit1, 1);
    layout->addWidget(FindAs1);
    layout->addWidget(FindNextButton1);
    layout->addWidget(FindPreviousButton1);
    layout->addWidget(StatusLabel1, 1);
    layout->addWidget(CloseButton1);
    connect(FindNextButton1, &QToolButton::clicked, this, [this] {
        if (OnFind) OnFind(true);
    });
    connect(FindPreviousButton1, &QToolButton::clicked, this, [this] {
        if (OnFind) OnFind(false);
    });
    connect(CloseButton1, &QToolButton::clicked, this, [this] {
        if (OnClose) OnClose();
    });
    // The bar filters the edit's keys so Return and Escape act before the line edit handles them.
    FindEdit1->installEventFilter(this);
}

void TFindBar::Open() {
    FindEdit1->setFocus(Qt::ShortcutFocusReason);
    FindEdit1->selectAll();
}

// currentIndex is -1 when no item is chosen; that is read as index 0, the first item.
TFindAs TFindBar::As() const { return static_cast<TFindAs>(std::max(FindAs1->currentIndex(), 0)); }

void TFindBar::SetStatus(const QString& text, bool failed) {
    StatusLabel1->setText(text);
    // An empty style sheet puts back the label's default colour after a failure turned it red.
    StatusLabel1->setStyleSheet(failed ? QStringLiteral("color: #B00000;") : QString());
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FindEdit1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift with Return or keypad Enter searches backward, either key alone forward; the
            // key is consumed even when OnFind is unset.
            if (OnFind) OnFind(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            // Escape is consumed too, so it goes no further than the bar.
            if (OnClose) OnClose();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
