#include "app/DumpPanel.h"

#include "widgets/ByteCells.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollBar>

namespace {
constexpr int ListBoxItemPixels = 16;
} // namespace

TDumpPanel::TDumpPanel(QWidget* parent)
    : QWidget(parent), ListBox1(new QListWidget(this)), ScrollBar1(new QScrollBar(Qt::Vertical, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setFont(FixedPitchFontPixels(13));
    SetListBoxItemHeight(ListBox1, ListBoxItemPixels);
    // The list holds one page, which always fits: the scroll bar beside it stands for the file.
    ListBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    ScrollBar1->setRange(0, HexScrollMax);
    ScrollBar1->setPageStep(1);
    layout->addWidget(ListBox1);
    layout->addWidget(ScrollBar1);
    ListBox1->viewport()->installEventFilter(this);
}

TDumpPanel::~TDumpPanel() {
    // The view lets go of the list box before the widgets go.
    FView.reset();
}

void TDumpPanel::Open(const std::string& fileName) {
    FView = std::make_unique<THexView>();
    FView->Init(ListBox1, ScrollBar1);
    FView->OpenFile(fileName);
}

void TDumpPanel::Close() {
    ListBox1->clear();
    FView.reset();
}

void TDumpPanel::MoveTo(int64_t offset) {
    if (FView) FView->RefreshFileData(offset);
}

bool TDumpPanel::eventFilter(QObject* watched, QEvent* event) {
    // The page holds as many lines as the list box shows: when it grows or shrinks with the window,
    // the page is read again from the same first line.
    if (watched == ListBox1->viewport() && event->type() == QEvent::Resize) MoveTo(-1);
    return QWidget::eventFilter(watched, event);
}
