/*
 * A dialog that runs CheckDecoding on a std::thread and lists what did not decode. While the check
 * runs, its progress callback posts each per-mille value to the progress bar on the GUI thread.
 * When the check returns, the thread posts a closure that joins it, enables Start again and fills
 * the table and summary. FStop is handed to the check as its stop flag, and closing or destroying
 * the dialog sets it and then joins the thread. Every row carries its problem's file offset, which
 * a double-click passes to goToChunk.
 */
#include "decode/ui/DecodeCheckForm.h"

#include "decode/CheckReport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// The colours of the validation window's warnings and errors.
const QColor ConcealedColor(255, 255, 204);
const QColor FailedColor(255, 204, 204);
// A role past Qt::UserRole, so the offset stored on the cells does not clash with the roles Qt
// itself uses.
constexpr int OffsetRole = Qt::UserRole + 1;
} // namespace

// The progress bar runs from 0 to 1000, so a done-over-total fraction is shown in tenths of a
// percent. The connections use this as their context, so they end with the dialog.
TDecodeCheckForm::TDecodeCheckForm(QWidget* parent, std::string fileName, std::function<void(int64_t)> goToChunk)
    : QDialog(parent), FFileName(std::move(fileName)), FGoToChunk(std::move(goToChunk)) {
    setObjectName(QStringLiteral("DecodeCheckForm"));
    setWindowTitle(QStringLiteral("Check Decoding - ") + QString::fromLocal8Bit(FFileName.c_str()));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    btnStart = new QPushButton(QStringLiteral("&Start Check"), this);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    pbProgress = new QProgressBar(this);
    pbProgress->setRange(0, 1000);
    pbProgress->setValue(0);
    top->addWidget(btnStart);
    top->addWidget(pbProgress, 1);
    layout->addLayout(top);
    lvProblems = new QTableWidget(0, 6, this);
    lvProblems->setObjectName(QStringLiteral("lvProblems"));
    lvProblems->setHorizontalHeaderLabels({QStringLiteral("Result"), QStringLiteral("Stream"), QStringLiteral("Frame"),
                                           QStringLiteral("Time"), QStringLiteral("Offset"),
                                           QStringLiteral("Message")});
    lvProblems->horizontalHeader()->setStretchLastSection(true);
    lvProblems->verticalHeader()->hide();
    lvProblems->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    lvProblems->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvProblems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(lvProblems, 1);
    lbSummary = new QLabel(this);
    lbSummary->setObjectName(QStringLiteral("lbSummary"));
    lbSummary->setWordWrap(true);
    lbSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lbSummary);
    resize(760, 420);
    connect(btnStart, &QPushButton::clicked, this, [this] { Start(); });
    connect(lvProblems, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { ProblemDoubleClicked(row); });
}

// The thread's closures use this, so the check is told to stop and waited for before any member is
// destroyed.
TDecodeCheckForm::~TDecodeCheckForm() {
    FStop = true;
    Join();
}

// The joinable test makes a second call harmless, as when the destructor follows closeEvent or the
// posted closure.
void TDecodeCheckForm::Join() {
    if (FWorker.joinable()) FWorker.join();
}

// A second Start while a check runs does nothing. FStop is cleared, so a stop left over from an
// earlier run does not end the new one at once.
void TDecodeCheckForm::Start() {
    if (IsRunning()) return;
    btnStart->setEnabled(false);
    lvProblems->setRowCount(0);
    lbSummary->setText(QStringLiteral("Checking..."));
    pbProgress->setValue(0);
    FStop = false;
    FWorker = std::thread([this] {
        TDecodeCheckControl control;
        control.Stop = &FStop;
        // For example, 250 done of 2000 gives 125, and a total of 0 gives 1000. The bar is the
        // invokeMethod context, so setValue runs on the GUI thread.
        control.Progress = [this](int64_t done, int64_t total) {
            const int value = total > 0 ? static_cast<int>(done * 1000 / total) : 1000;
            QMetaObject::invokeMethod(pbProgress, [bar = pbProgress, value] { bar->setValue(value); });
        };
        // Held by a shared_ptr, so the closure posted to the GUI thread shares the result instead
        // of copying it.
        auto check = std::make_shared<TFileDecodeCheck>(CheckDecoding(FFileName, control));
        QMetaObject::invokeMethod(this, [this, check] {
            // The join runs on the GUI thread, and it waits only for the worker's lambda to
            // return, which it does right after posting this. IsRunning is false from then on.
            Join();
            btnStart->setEnabled(true);
            Show(*check);
        });
    });
}

// The thread is joined only by the closure posted to the GUI thread, so the event loop must keep
// running in 20 ms slices. Blocking without it would wait forever.
void TDecodeCheckForm::WaitForCheck() {
    while (IsRunning()) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// An unreadable file shows only its message, with no rows and no per-stream lines.
void TDecodeCheckForm::Show(const TFileDecodeCheck& check) {
    pbProgress->setValue(1000);
    TDecodeCheckTotals totals;
    totals.Add(check);
    if (!check.Unreadable.empty()) {
        lbSummary->setText(QString::fromUtf8(check.Unreadable.c_str()));
        return;
    }
    QStringList lines;
    for (const TStreamDecodeCheck& stream : check.Streams) {
        // Each stream's line is the first line of CheckText for a report holding that stream
        // alone.
        std::string text = CheckText({check.File, {}, {stream}});
        lines << QString::fromUtf8(text.substr(0, text.find('\n')).c_str());
        for (const TDecodeProblem& p : stream.Problems) {
            const int row = lvProblems->rowCount();
            lvProblems->insertRow(row);
            char offset[24];
            // As 16 hex digits; for example, 4780 becomes 0x00000000000012AC.
            std::snprintf(offset, sizeof offset, "0x%016llX", static_cast<unsigned long long>(p.Offset));
            const QStringList cells = {p.Concealed ? QStringLiteral("Concealed") : QStringLiteral("Failed"),
                                       QString::number(stream.Number) + QLatin1Char(' ') +
                                           QString::fromStdString(stream.Kind),
                                       QString::number(p.Frame),
                                       QString::number(p.Time, 'f', 3) + QStringLiteral(" s"),
                                       QString::fromLatin1(offset),
                                       QString::fromUtf8(p.Message.c_str())};
            // Every cell gets the row's colour and offset, though a double-click reads column 0
            // only. The message, in the stretched last column, may be cut, so it is also its own
            // tooltip.
            for (int column = 0; column < cells.size(); ++column) {
                auto* item = new QTableWidgetItem(cells[column]);
                item->setBackground(p.Concealed ? ConcealedColor : FailedColor);
                item->setData(OffsetRole, QVariant::fromValue<qlonglong>(p.Offset));
                if (column == 5) item->setToolTip(cells[column]);
                lvProblems->setItem(row, column, item);
            }
        }
    }
    lines << QString::fromUtf8(SummaryText(totals).c_str()).trimmed();
    lbSummary->setText(lines.join(QLatin1Char('\n')));
    lvProblems->resizeColumnsToContents();
}

// Whichever cell was double-clicked, the offset comes from column 0 of its row.
void TDecodeCheckForm::ProblemDoubleClicked(int row) {
    const QTableWidgetItem* item = lvProblems->item(row, 0);
    if (item && FGoToChunk) FGoToChunk(item->data(OffsetRole).toLongLong());
}

// This blocks the GUI thread until the check has seen FStop and returned.
void TDecodeCheckForm::closeEvent(QCloseEvent* event) {
    // A check that runs is stopped first; its window goes once it has.
    FStop = true;
    Join();
    event->accept();
}

// WA_DeleteOnClose makes the dialog delete itself once closed, so the returned pointer is valid
// only until then.
TDecodeCheckForm* ShowDecodeCheck(QWidget* parent, const std::string& fileName,
                                  std::function<void(int64_t)> goToChunk) {
    auto* form = new TDecodeCheckForm(parent, fileName, std::move(goToChunk));
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
    form->Start();
    return form;
}
