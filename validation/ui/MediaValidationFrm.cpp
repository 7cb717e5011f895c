/*
 * A Qt dialog that runs one bound validator plug-in on one media file and lists its findings. The
 * validation button both starts and stops a run, and its caption is the window's only run state,
 * read by IsIdle. During a run, Timer1 polls progress; at completion it clicks the button to stop,
 * then fills the list from a snapshot of the binding's findings. A row delegate colours rows by
 * their type cell, and a double click hands a finding's offset to GoToOffset. ShowMediaValidation
 * builds the dialog, runs it modally and passes the findings present at close to its caller.
 */
#include "validation/ui/MediaValidationFrm.h"

#include "platform/ExceptionGuard.h"
#include "widgets/Dialogs.h"
#include "widgets/FileNames.h"

#include <QAction>
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <memory>
#include <system_error>

namespace {

// The client size that LayOut's pixel positions were designed for. LayOut subtracts from it to
// keep each control's distance to the right and bottom edges.
constexpr int DesignClientWidth = 1004;
constexpr int DesignClientHeight = 351;
// The column of the row number has no width of its own: the list's default.
constexpr int DefaultColumnWidth = 50;
// Indices into the four-column list: number, module, type and message.
constexpr int TypeColumn = 2;
constexpr int MessageColumn = 3;
// Where a message cell keeps the file offset its finding names.
constexpr int OffsetRole = Qt::UserRole + 1;

// Decodes as UTF-8 with an explicit length, so the whole byte string is converted, not just up to
// a zero byte.
QString FromBytes(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Lets the form choose each row's background as the row is painted.
class TReportRowDelegate : public QStyledItemDelegate {
public:
    // The form is the delegate's Qt parent, which owns it and deletes it.
    explicit TReportRowDelegate(TMediaValidationForm* form) : QStyledItemDelegate(form), FForm(form) {}

protected:
    // Runs after the default option is filled, so the form's background choice overrides it for
    // every cell of the row.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        FForm->lvReportCustomDrawItem(index, *option);
    }

private:
    TMediaValidationForm* FForm;
};

} // namespace

// For example, 42.5 gives "Progress: 42.50%", or "Progress: 42,50%" under a locale whose separator
// is a comma. A value whose digits do not fit in 64 chars, such as 1e100, makes to_chars fail and
// shows as "?".
QString ProgressText(double percent) {
    // "%.2f" rounding, but independent of the C library's locale, which the application sets from the
    // environment: only the separator is the user's, from the same locale as the rest of the window.
    char digits[64];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, percent, std::chars_format::fixed, 2);
    QString number = error == std::errc() ? QString::fromLatin1(digits, end - digits) : QStringLiteral("?");
    number.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return QStringLiteral("Progress: ") + number + QLatin1Char('%');
}

// Matches on the type cell's text as the delegate reads it. "None", "Unknown" or any other text
// gets no colour and keeps the default background.
std::optional<QColor> ReportRowColor(const QString& typeText) {
    if (typeText == FromBytes(ReportTypeToStr(MV_REPORT_INFO))) return QColor(238, 238, 255);
    if (typeText == FromBytes(ReportTypeToStr(MV_REPORT_WARNING))) return QColor(255, 255, 204);
    if (typeText == FromBytes(ReportTypeToStr(MV_REPORT_ERROR))) return QColor(255, 204, 204);
    return std::nullopt;
}

TMediaValidationForm::TMediaValidationForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MediaValidationForm"));
    setWindowTitle(QStringLiteral("Media Validation"));
    QFont tahoma(QStringLiteral("Tahoma"), 8);
    tahoma.setStyleHint(QFont::SansSerif);
    setFont(tahoma);

    gbReport = new QGroupBox(QStringLiteral("Report"), this);
    gbReport->setObjectName(QStringLiteral("gbReport"));

    // Starts with zero rows and four columns; rows are added only by VisualizeReports.
    lvReport = new QTableWidget(0, 4, gbReport);
    lvReport->setObjectName(QStringLiteral("lvReport"));
    lvReport->setHorizontalHeaderLabels(
        {QStringLiteral("#"), QStringLiteral("Module"), QStringLiteral("Type"), QStringLiteral("Message")});
    lvReport->verticalHeader()->hide();
    lvReport->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows get a fixed height of the font's line height plus 4 pixels.
    lvReport->verticalHeader()->setDefaultSectionSize(lvReport->fontMetrics().height() + 4);
    lvReport->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lvReport->horizontalHeader()->setHighlightSections(false);
    lvReport->horizontalHeader()->setStretchLastSection(false);
    lvReport->setColumnWidth(0, DefaultColumnWidth);
    lvReport->setColumnWidth(1, 160);
    lvReport->setColumnWidth(2, 60);
    lvReport->setColumnWidth(3, 680);
    lvReport->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvReport->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvReport->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvReport->setWordWrap(false);
    lvReport->setCornerButtonEnabled(false);
    // Grid lines come on when the window is shown.
    lvReport->setShowGrid(false);
    // The selected row stays marked when the list loses the focus.
    QPalette listPalette = lvReport->palette();
    // Copying the active highlight colours into the inactive group keeps selected rows marked the
    // same way without focus.
    listPalette.setColor(QPalette::Inactive, QPalette::Highlight,
                         listPalette.color(QPalette::Active, QPalette::Highlight));
    listPalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         listPalette.color(QPalette::Active, QPalette::HighlightedText));
    lvReport->setPalette(listPalette);
    lvReport->setItemDelegate(new TReportRowDelegate(this));
    // Messages are long: theirs is the width the other columns leave.
    lvReport->horizontalHeader()->setStretchLastSection(true);
    CopyFindings1 = new QAction(QStringLiteral("Copy"), lvReport);
    CopyFindings1->setObjectName(QStringLiteral("CopyFindings1"));
    CopyFindings1->setShortcut(QKeySequence::Copy);
    // With the widget context, the copy shortcut fires only while the list itself has the focus.
    CopyFindings1->setShortcutContext(Qt::WidgetShortcut);
    lvReport->addAction(CopyFindings1);

    btnValidation = new QPushButton(QString::fromLatin1(IdleCaption), this);
    btnValidation->setObjectName(QStringLiteral("btnValidation"));
    // The progress field is disabled so it cannot be edited. Its disabled base colour is replaced
    // with the button colour just below.
    edProgress = new QLineEdit(QStringLiteral("Progress:"), this);
    edProgress->setObjectName(QStringLiteral("edProgress"));
    edProgress->setEnabled(false);
    QPalette progressPalette = edProgress->palette();
    progressPalette.setColor(QPalette::Disabled, QPalette::Base, progressPalette.color(QPalette::Button));
    edProgress->setPalette(progressPalette);
    btnSettings = new QPushButton(QStringLiteral("Settings"), this);
    btnSettings->setObjectName(QStringLiteral("btnSettings"));
    btnSaveReport = new QPushButton(QStringLiteral("Save Report"), this);
    btnSaveReport->setObjectName(QStringLiteral("btnSaveReport"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Progress is polled every 100 ms; the timer is started only once a run has begun.
    Timer1->setInterval(100);

    connect(btnValidation, &QPushButton::clicked, this, [this] { btnValidationClick(); });
    connect(btnSettings, &QPushButton::clicked, this, [this] { btnSettingsClick(); });
    connect(btnSaveReport, &QPushButton::clicked, this, [this] { btnSaveReportClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { accept(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // The column is ignored: a double click anywhere on a row looks at that row's message cell.
    connect(lvReport, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { lvReportDblClick(row); });
    connect(CopyFindings1, &QAction::triggered, this, [this] { CopyFindings1Click(); });

    setMinimumSize(400, 150);
    // The window is sized to the design size and laid out once; resizeEvent keeps it laid out
    // after that.
    resize(DesignClientWidth, DesignClientHeight);
    LayOut();
}

// Stopping the timer keeps further timeouts from reaching the form while it is being destroyed.
TMediaValidationForm::~TMediaValidationForm() {
    // The plug-in may still run when the window goes without having been closed; the binding's
    // own destructor stops and releases it.
    Timer1->stop();
}

// The controls keep their design-time distances to the edges they are anchored to.
void TMediaValidationForm::LayOut() {
    const int w = width();
    const int h = height();
    // At the design size of 1004 x 351, the group box is 989 x 305 and the list 978 x 286. Both
    // grow one pixel for each pixel the window grows.
    gbReport->setGeometry(7, 8, w - (DesignClientWidth - 989), h - (DesignClientHeight - 305));
    lvReport->setGeometry(5, 14, gbReport->width() - (989 - 978), gbReport->height() - (305 - 286));
    // The button row sits 32 pixels above the bottom edge, at y 319 for the design height. The
    // Close button keeps 83 pixels to the right edge.
    const int bottomRow = h - (DesignClientHeight - 319);
    btnValidation->setGeometry(8, bottomRow, 97, 25);
    edProgress->setGeometry(111, h - (DesignClientHeight - 321), 110, 21);
    btnSettings->setGeometry(227, bottomRow, 75, 25);
    btnSaveReport->setGeometry(308, bottomRow, 75, 25);
    btnClose->setGeometry(w - (DesignClientWidth - 921), bottomRow, 75, 25);
}

void TMediaValidationForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOut();
}

void TMediaValidationForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. FShown limits FormShow to the first programmatic show.
    if (!event->spontaneous() && !FShown) {
        FShown = true;
        FormShow();
    }
}

void TMediaValidationForm::done(int result) {
    // During a run the caption is not idle, so any close that goes through done, including Escape,
    // is refused.
    if (!FormCloseQuery()) return;
    // Closing frees the report list; the creator still hands the findings on.
    FindingsAtClose = Binding.ReportsSnapshot();
    FormClose();
    QDialog::done(result);
}

bool TMediaValidationForm::IsIdle() const { return btnValidation->text() == QLatin1String(IdleCaption); }

void TMediaValidationForm::FormShow() {
    GuardedVoid("TMediaValidationForm.FormShow", [&] {
        // The component object model needs no apartment here.
        lvReport->setShowGrid(true);
        // Each showing starts with an empty list. The title shows the media file's display name
        // and the plug-in's module name in brackets.
        Binding.ClearReports();
        setWindowTitle(QStringLiteral("Media Validation - ") + DisplayName(Binding.MediaFileName) +
                       QStringLiteral(" [") + FromBytes(Binding.ModuleName) + QLatin1Char(']'));
    });
}

bool TMediaValidationForm::FormCloseQuery() const { return IsIdle(); }

void TMediaValidationForm::FormClose() {
    GuardedVoid("TMediaValidationForm.FormClose", [&] {
        Binding.ClearReports();
        Binding.UnloadPlugin();
    });
}

void TMediaValidationForm::btnValidationClick() {
    GuardedVoid("TMediaValidationForm.btnValidationClick", [&] {
        // With no plug-in bound, the button does nothing.
        if (!Binding.IsLoaded()) return;
        if (IsIdle()) {
            // The controls are locked and the caption switched before StartValidation, so IsIdle
            // already reports a run while it starts. On failure, all three are restored and the
            // user is told.
            btnSettings->setEnabled(false);
            btnClose->setEnabled(false);
            btnValidation->setText(QString::fromLatin1(RunningCaption));
            // The previous run's rows are removed here; the new ones appear only when the run
            // completes.
            lvReport->setRowCount(0);
            if (Binding.StartValidation()) {
                Timer1->start();
                return;
            }
            btnSettings->setEnabled(true);
            btnClose->setEnabled(true);
            btnValidation->setText(QString::fromLatin1(IdleCaption));
            Dialogs().ShowMessage(this, QStringLiteral("Cannot validate file."));
        } else {
            // The timer is stopped first, so no poll runs against a file that is being unloaded.
            Timer1->stop();
            // Whether the plug-in stopped cleanly changes nothing for the window.
            Binding.StopValidation();
            btnSettings->setEnabled(true);
            btnClose->setEnabled(true);
            btnValidation->setText(QString::fromLatin1(IdleCaption));
        }
    });
}

void TMediaValidationForm::Timer1Timer() {
    GuardedVoid("TMediaValidationForm.Timer1Timer", [&] {
        if (!Binding.IsLoaded()) return;
        const double progress = Binding.GetProgress();
        edProgress->setText(ProgressText(progress));
        // click() takes the stop branch of btnValidationClick because the caption shows a run, and
        // the clicked signal runs it directly. The list is therefore filled only after
        // StopValidation has returned.
        if (IsProgressComplete(progress)) {
            btnValidation->click();
            VisualizeReports();
            Dialogs().ShowMessage(this, QStringLiteral("Done"));
        }
    });
}

bool TMediaValidationForm::VisualizeReports() {
    // Updates stay off while rows are inserted one by one. They are turned back on outside the
    // guard, so the list repaints even when filling fails.
    lvReport->setUpdatesEnabled(false);
    const bool shown = Guarded("TMediaValidationForm.VisualizeReports", false, [&] {
        const std::vector<TCustomReport> reports = Binding.ReportsSnapshot();
        for (size_t i = 0; i < reports.size(); ++i) {
            const TCustomReport& entry = reports[i];
            const int row = lvReport->rowCount();
            lvReport->insertRow(row);
            // Numbering starts at 1, and the copy to the clipboard takes this cell's text.
            lvReport->setItem(row, 0, new QTableWidgetItem(QString::number(i + 1)));
            lvReport->setItem(row, 1, new QTableWidgetItem(FromBytes(ReportModuleName(entry.ModuleId))));
            lvReport->setItem(row, 2, new QTableWidgetItem(FromBytes(ReportTypeToStr(entry.ReportType))));
            auto* message = new QTableWidgetItem(FromBytes(entry.Message));
            message->setToolTip(message->text());
            // Only a finding whose message named an offset gets the role set. Other rows leave it
            // invalid, which lvReportDblClick checks.
            if (entry.Offset) message->setData(OffsetRole, QVariant::fromValue<qlonglong>(*entry.Offset));
            lvReport->setItem(row, MessageColumn, message);
        }
        return true;
    });
    lvReport->setUpdatesEnabled(true);
    return shown;
}

void TMediaValidationForm::lvReportCustomDrawItem(const QModelIndex& index, QStyleOptionViewItem& option) {
    GuardedVoid("TMediaValidationForm.lvReportCustomDrawItem", [&] {
        // An invalid index, or a model without a type column, leaves the option as the default
        // styling set it.
        if (!index.isValid() || index.model()->columnCount(index.parent()) <= TypeColumn) return;
        const QString type = index.siblingAtColumn(TypeColumn).data(Qt::DisplayRole).toString();
        if (const auto color = ReportRowColor(type)) option.backgroundBrush = QBrush(*color);
    });
}

void TMediaValidationForm::lvReportDblClick(int row) {
    GuardedVoid("TMediaValidationForm.lvReportDblClick", [&] {
        const QTableWidgetItem* message = lvReport->item(row, MessageColumn);
        // A row without a message cell, or a form without a GoToOffset callback, does nothing.
        if (message == nullptr || !GoToOffset) return;
        const QVariant offset = message->data(OffsetRole);
        if (offset.isValid()) GoToOffset(offset.toLongLong());
    });
}

QString TMediaValidationForm::SelectedFindingsText() const {
    // Selection order is click order; the copy follows the list.
    QList<int> rows;
    // Rows are selected whole, so each selected row gives one index; a missing cell copies as
    // empty text.
    for (const QModelIndex& index : lvReport->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    QString text;
    for (const int row : rows) {
        QStringList cells;
        for (int c = 0; c < lvReport->columnCount(); ++c) {
            const QTableWidgetItem* item = lvReport->item(row, c);
            cells.push_back(item != nullptr ? item->text() : QString());
        }
        // Each row becomes its cells joined by tabs and ended by a newline, so three selected rows
        // give three lines.
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

void TMediaValidationForm::CopyFindings1Click() {
    GuardedVoid("TMediaValidationForm.CopyFindings1Click", [&] {
        const QString text = SelectedFindingsText();
        // No selection gives empty text, and the clipboard is left as it was.
        if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
    });
}

void TMediaValidationForm::btnSettingsClick() {
    GuardedVoid("TMediaValidationForm.btnSettingsClick", [&] {
        if (Binding.IsLoaded()) Binding.ShowSettings();
    });
}

int32_t TMediaValidationForm::SaveReportXML(const std::string& fileName, bool replaceExisting) {
    return Binding.SaveReportXML(fileName, replaceExisting);
}

void TMediaValidationForm::btnSaveReportClick() {
    GuardedVoid("TMediaValidationForm.btnSaveReportClick", [&] {
        // The binding's count decides, not the list's rows. After a run stopped early, the list is
        // empty but its findings can still be saved.
        if (Binding.ReportCount() == 0) {
            Dialogs().ShowMessage(this, QStringLiteral("Report list is empty."));
            return;
        }
        const auto chosen = Dialogs().SaveFileName(this, QString::fromLatin1(SaveDialog1Filter),
                                                   DialogStartPath(Binding.MediaFileName, QStringLiteral("xml")));
        if (!chosen) return;
        RememberDialogFolder(*chosen);
        // Declined ends quietly, and NotAllowed is reported to the user. Only Replace lets the
        // save overwrite an existing file.
        const TReplaceAnswer answer = ConfirmReplace(this, *chosen, TReplaceButtons::YesNo);
        if (answer == TReplaceAnswer::Declined) return;
        if (answer == TReplaceAnswer::NotAllowed) {
            DebugError("TMediaValidationForm.btnSaveReportClick", "cannot delete destination file");
            Dialogs().ShowMessage(this, QStringLiteral("Cannot delete destination file."));
            return;
        }
        // 0 is success from the binding's save; any other result shows the same error message.
        if (SaveReportXML(LocalName(*chosen), answer == TReplaceAnswer::Replace) == 0)
            Dialogs().ShowMessage(this, QStringLiteral("Done"));
        else
            Dialogs().ShowMessage(this, QStringLiteral("Error saving report."));
    });
}

bool ShowMediaValidation(const std::string& pluginPath, const std::string& mediaFileName,
                         const std::function<void(int64_t)>& goToOffset, QSize* size,
                         const std::function<void(const std::vector<TCustomReport>&)>& closed) {
    return Guarded("ShowMediaValidation", false, [&] {
        auto form = std::make_unique<TMediaValidationForm>();
        form->GoToOffset = goToOffset;
        form->Binding.PluginPath = pluginPath;
        form->Binding.MediaFileName = mediaFileName;
        // A plug-in that cannot be loaded ends the call with false before the dialog is shown.
        if (!form->LoadPlugin()) return false;
        // size is read and written back. A non-empty size is applied after being grown to the
        // minimum, so 300 x 100 becomes 400 x 150. The final size is stored once the dialog
        // closes.
        if (size != nullptr && !size->isEmpty()) form->resize(size->expandedTo(form->minimumSize()));
        form->exec();
        if (size != nullptr) *size = form->size();
        // Closing the window released the plug-in already; this finds nothing left.
        form->UnloadPlugin();
        // closed receives the snapshot taken in done, which may be empty.
        if (closed) closed(form->FindingsAtClose);
        return true;
    });
}
