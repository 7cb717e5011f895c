// The validation window driven through its real widgets, offscreen: its states and the refusal to
// close during a run, the progress text, the coloured findings, Save Report and its replace
// question, the real plug-in on a clean and a broken file, and Tools > Validation.

#include "app/TreePanel.h"
#include "app/TreeWidgetNodes.h"
#include "app/Unit1.h"
#include "platform/FileStream.h"
#include "tests/AviBuilder.h"
#include "tests/ScriptedDialogs.h"
#include "tests/TempFile.h"
#include "validation/ReportXML.h"
#include "validation/ui/MediaValidationFrm.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Decodes the std::string as UTF-8 into a QString.
QString Q(const std::string& s) { return QString::fromStdString(s); }
// Same path scheme as the binding tests: TEST_PLUGIN_DIR, the name, then ".mvl".
std::string Plugin(const char* name) { return std::string(TEST_PLUGIN_DIR) + "/" + name + ".mvl"; }

// Every cell of lvReport, row by row.
std::vector<QStringList> Rows(const TMediaValidationForm& form) {
    std::vector<QStringList> rows;
    for (int r = 0; r < form.lvReport->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < form.lvReport->columnCount(); ++c) {
            const QTableWidgetItem* item = form.lvReport->item(r, c);
            // A cell with no item reads as an empty string, so rows added by hand with only some
            // columns set still compare.
            row.push_back(item != nullptr ? item->text() : QString());
        }
        rows.push_back(row);
    }
    return rows;
}

// The state table: caption, buttons, timer, whether the window may close.
struct TState {
    QString Caption;
    bool SettingsAndCloseEnabled;
    bool TimerActive;
    bool MayClose;
    // Defaulted member-wise comparison, so a state check fails on any single difference.
    friend bool operator==(const TState&, const TState&) = default;
};
// Lets gtest print both states in full when an EXPECT_EQ on TState fails.
std::ostream& operator<<(std::ostream& os, const TState& s) {
    return os << s.Caption.toStdString() << " buttons=" << s.SettingsAndCloseEnabled << " timer=" << s.TimerActive
              << " close=" << s.MayClose;
}
// Besides building the state, checks two rules that hold in every state: Settings and Close are
// enabled together, and Save Report is always enabled.
TState StateOf(const TMediaValidationForm& form) {
    EXPECT_EQ(form.btnSettings->isEnabled(), form.btnClose->isEnabled());
    EXPECT_TRUE(form.btnSaveReport->isEnabled());
    // MayClose comes from FormCloseQuery, which answers whether the window may close now.
    return {form.btnValidation->text(), form.btnSettings->isEnabled(), form.Timer1->isActive(), form.FormCloseQuery()};
}
// Idle: start caption, buttons usable, timer stopped, closing allowed; Running is the exact
// opposite on all four.
const TState Idle{"Start Validation", true, false, true};
const TState Running{"Stop Validation", false, true, false};

class ValidationWindowTest : public ::testing::Test {
protected:
    // Redirects user-scope settings into a temporary folder and fixes the default locale to US
    // English, so progress texts use a decimal point unless a test changes it.
    void SetUp() override {
        // Save Report remembers its folder in the settings: keep them out of the user's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(SettingsDir.Path()));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Media = Dir.File("clip.avi");
        WriteWholeFile(Media, avi::MinimalAvi());
    }
    void TearDown() override {
        // The form is destroyed before the locale is restored, so nothing it does on teardown sees
        // the C locale; the C default is then restored for later tests.
        Form.reset();
        QLocale::setDefault(QLocale::c());
    }
    // Both paths are set on the binding before LoadPlugin, which needs them; processEvents lets
    // the show and first layout finish before any geometry is read.
    void Show(const std::string& plugin, const std::string& media) {
        Form = std::make_unique<TMediaValidationForm>();
        Form->Binding.PluginPath = plugin;
        Form->Binding.MediaFileName = media;
        ASSERT_TRUE(Form->LoadPlugin());
        Form->show();
        QApplication::processEvents();
    }
    // What the test plug-in was asked to do so far.
    [[nodiscard]] std::string PluginLog() const {
        // Looked up on the binding's own library handle; the real plug-in exports no such hook,
        // and then the log reads as empty.
        auto log = reinterpret_cast<const char* (*)()>(::dlsym(Form->Binding.PluginLibrary, "TestPluginLog"));
        return log != nullptr ? log() : "";
    }
    // Runs the real plug-in with the real 100 ms timer until the window is idle again.
    void RunToEnd() {
        Form->btnValidation->click();
        ASSERT_EQ(StateOf(*Form), Running);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form->IsIdle(); }, 60000)) << Form->edProgress->text().toStdString();
    }

    // Members are destroyed in reverse order, so Form goes before the temporary folders and the
    // scripted dialogs that it uses.
    TScriptedDialogsScope Dialogs;
    TTempDir SettingsDir;
    TTempDir Dir;
    std::string Media;
    std::unique_ptr<TMediaValidationForm> Form;
};

// The window's captions, the state table's idle row, the list's columns and modes, and how the
// layout follows a resize.
TEST_F(ValidationWindowTest, LayoutColumnsAndCaption) {
    Show(Plugin("tp_basic"), Media);
    EXPECT_EQ(Form->windowTitle(), Q("Media Validation - " + Media + " [Gorsley Extended Validator]"));
    EXPECT_EQ(StateOf(*Form), Idle);
    EXPECT_EQ(Form->edProgress->text(), "Progress:");
    EXPECT_FALSE(Form->edProgress->isEnabled());
    EXPECT_EQ(Form->gbReport->title(), "Report");
    EXPECT_EQ(Form->btnSettings->text(), "Settings");
    EXPECT_EQ(Form->btnSaveReport->text(), "Save Report");
    EXPECT_EQ(Form->btnClose->text(), "Close");
    EXPECT_EQ(Form->Timer1->interval(), 100);

    QTableWidget* list = Form->lvReport;
    ASSERT_EQ(list->columnCount(), 4);
    const QStringList headers{"#", "Module", "Type", "Message"};
    // The first three columns are fixed at 50, 160 and 60, which is 270 pixels in all; the message
    // column stretches into the rest.
    const int widths[] = {50, 160, 60, 680};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(list->horizontalHeaderItem(c)->text(), headers[c]);
        // The message column takes what the others leave, and never less than its own width.
        if (c < 3)
            EXPECT_EQ(list->columnWidth(c), widths[c]) << c;
        else
            EXPECT_GE(list->columnWidth(c), widths[c]);
    }
    EXPECT_TRUE(list->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);

    // Design size, then larger: the list grows with the window, the buttons stay on their edges.
    const struct { int W, H; } sizes[] = {{1004, 351}, {1300, 600}};
    for (const auto& size : sizes) {
        Form->resize(size.W, size.H);
        QApplication::processEvents();
        ASSERT_EQ(Form->size(), QSize(size.W, size.H));
        // At the design size of 1004 by 351 the report group is QRect(7, 8, 989, 305), the list
        // QRect(5, 14, 978, 286), and the buttons sit at y = 319.
        EXPECT_EQ(Form->gbReport->geometry(), QRect(7, 8, size.W - 15, size.H - 46));
        EXPECT_EQ(list->geometry(), QRect(5, 14, size.W - 26, size.H - 65));
        // The message column takes the viewport width minus the 270 pixels the other three columns
        // use.
        EXPECT_EQ(list->columnWidth(3), list->viewport()->width() - 270);
        EXPECT_EQ(Form->btnValidation->geometry(), QRect(8, size.H - 32, 97, 25));
        EXPECT_EQ(Form->edProgress->geometry(), QRect(111, size.H - 30, 110, 21));
        EXPECT_EQ(Form->btnSettings->geometry(), QRect(227, size.H - 32, 75, 25));
        EXPECT_EQ(Form->btnSaveReport->geometry(), QRect(308, size.H - 32, 75, 25));
        EXPECT_EQ(Form->btnClose->geometry(), QRect(size.W - 83, size.H - 32, 75, 25));
    }
}

// While running, every way of closing is refused and the plug-in stays loaded; a stop by hand
// lists nothing and shows no dialog.
TEST_F(ValidationWindowTest, ARunRefusesEveryWayOfClosingAndAStopByHandShowsNoFindings) {
    // Progress 0, 50, then 100.02 for ever: never complete, so only the user ends the run.
    Show(Plugin("tp_jump"), Media);
    Form->btnValidation->click();
    EXPECT_EQ(StateOf(*Form), Running);

    // close() itself answers false; Escape, the Close button and reject() are then tried, and the
    // visibility check covers all of them.
    EXPECT_FALSE(Form->close());
    QTest::keyClick(Form.get(), Qt::Key_Escape);
    Form->btnClose->click();
    Form->reject();
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Form->Binding.IsLoaded());

    // Timer1Timer is called by hand so each poll can be checked in turn; the fourth poll repeats
    // 100.02, and the run stays open.
    for (const char* text : {"Progress: 0.00%", "Progress: 50.00%", "Progress: 100.02%", "Progress: 100.02%"}) {
        Form->Timer1Timer();
        EXPECT_EQ(Form->edProgress->text(), text);
        EXPECT_EQ(StateOf(*Form), Running);
    }
    // The reports arrived, but a run stopped by hand lists none of them.
    EXPECT_EQ(Form->Binding.ReportCount(), 3u);
    Form->btnValidation->click();
    EXPECT_EQ(StateOf(*Form), Idle);
    EXPECT_EQ(Form->lvReport->rowCount(), 0);
    EXPECT_EQ(Form->Binding.ReportCount(), 3u);
    // A stop by hand brings up no dialog, not even "Done".
    EXPECT_TRUE(Dialogs->Shown.empty()) << Dialogs->Log().join('\n').toStdString();
    // On a stop the plug-in is told Stop and then UnloadMediaFile, in that order.
    EXPECT_NE(PluginLog().find("Start;Stop;UnloadMediaFile;"), std::string::npos) << PluginLog();

    // Idle, it closes, and closing lets go of the findings and the plug-in.
    EXPECT_TRUE(Form->close());
    EXPECT_FALSE(Form->isVisible());
    EXPECT_FALSE(Form->Binding.IsLoaded());
    EXPECT_EQ(Form->Binding.ReportCount(), 0u);
}

// A poll that comes within 0.01 of 100 ends the run, fills the list and reports Done.
TEST_F(ValidationWindowTest, ProgressCloseEnoughToHundredEndsTheRunListsTheFindingsAndSaysDone) {
    // A locale with a decimal comma: the progress follows the user's separator.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Show(Plugin("tp_short"), Media);
    Form->btnValidation->click();
    for (const char* text : {"Progress: 0,00%", "Progress: 50,00%"}) {
        Form->Timer1Timer();
        EXPECT_EQ(Form->edProgress->text(), text);
        EXPECT_EQ(StateOf(*Form), Running);
        EXPECT_EQ(Form->lvReport->rowCount(), 0);
    }
    Form->Timer1Timer(); // 99.995: within 0.01 of 100
    // 99.995 printed with two decimals rounds to 100,00, while the run's state is decided by the
    // 0.01 tolerance.
    EXPECT_EQ(Form->edProgress->text(), "Progress: 100,00%");
    EXPECT_EQ(StateOf(*Form), Idle);
    // Exactly one dialog: the "Done" message, with nothing else before or after it.
    EXPECT_EQ(Dialogs->Log(), QStringList{"message: Done"});
    // The # column counts from 1; the module names come from the report-name table and the types
    // from their names.
    const std::vector<QStringList> expected{
        {"1", "Corvath Validator", "Error", "first"},
        {"2", "Gorsley Extended Validator", "Info", "second"},
        {"3", "Gorsley Extended Validator", "Info", "second"},
    };
    EXPECT_EQ(Rows(*Form), expected);

    // A new run empties the list at once; the progress keeps the last text until the first poll.
    Form->btnValidation->click();
    EXPECT_EQ(Form->lvReport->rowCount(), 0);
    EXPECT_EQ(Form->edProgress->text(), "Progress: 100,00%");
    Form->Timer1Timer();
    EXPECT_EQ(Form->edProgress->text(), "Progress: 0,00%");
    // Ends the second run, so the window is idle again before the fixture tears it down.
    Form->btnValidation->click();
}

// ProgressText follows the default locale's decimal separator, always shows two decimals, and
// never groups digits.
TEST(ValidationProgress, TextUsesTheLocalesSeparatorAndTwoDecimals) {
    const struct {
        QLocale Locale;
        double Percent;
        const char* Text;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 42.5, "Progress: 42.50%"},
        {QLocale(QLocale::German, QLocale::Germany), 42.5, "Progress: 42,50%"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 0, "Progress: 0.00%"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 100, "Progress: 100.00%"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 100.02, "Progress: 100.02%"},
        // A plug-in beyond its range still reads plainly: no digit grouping.
        {QLocale(QLocale::English, QLocale::UnitedStates), 1234.567, "Progress: 1234.57%"},
    };
    for (const auto& c : cases) {
        // Each case sets the locale process-wide; without a fixture, the C default is put back by
        // hand after the loop.
        QLocale::setDefault(c.Locale);
        EXPECT_EQ(ProgressText(c.Percent), c.Text);
    }
    QLocale::setDefault(QLocale::c());
}

// A start the plug-in refuses leaves the window idle with one message.
TEST_F(ValidationWindowTest, AStartThePlugInRefusesSaysCannotValidateFile) {
    const std::string refused = Dir.File("refuse.avi"); // the test plug-in will not load this name
    WriteWholeFile(refused, avi::MinimalAvi());
    Show(Plugin("tp_basic"), refused);
    Form->btnValidation->click();
    EXPECT_EQ(StateOf(*Form), Idle);
    EXPECT_EQ(Dialogs->Log(), QStringList{"message: Cannot validate file."});
    // The file the plug-in could not prepare is offered again on the next click.
    Form->btnValidation->click();
    const std::string load = "LoadMediaFile:" + refused + ";";
    const std::string log = PluginLog();
    // From the first load on, the log must hold exactly two loads and nothing else: no unload
    // between them and no other call after them.
    const auto first = log.find(load);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.substr(first), load + load) << log;
}

// The Settings button reaches the plug-in while idle, and only then.
TEST_F(ValidationWindowTest, SettingsGoToThePlugInOnlyWhileIdle) {
    Show(Plugin("tp_jump"), Media);
    Form->btnSettings->click();
    EXPECT_NE(PluginLog().find("ShowSettings:0;"), std::string::npos) << PluginLog();
    Form->btnValidation->click();
    Form->btnSettings->click(); // disabled during the run
    Form->btnValidation->click();
    const std::string log = PluginLog();
    // The first and last positions are the same only if "ShowSettings:0;" appears exactly once, so
    // the click during the run reached nothing.
    EXPECT_EQ(log.find("ShowSettings:0;"), log.rfind("ShowSettings:0;")) << log;
}

// Row colours depend on the exact text in the Type column: Error, Info and Warning get their own
// background, and every other text keeps the base colour.
TEST_F(ValidationWindowTest, RowsAreColouredByTheTextOfTheirTypeColumn) {
    Show(Plugin("tp_basic"), Media);
    Form->btnValidation->click();
    Form->Timer1Timer(); // this plug-in is done at once: Error, Info, Info
    ASSERT_EQ(Form->lvReport->rowCount(), 3);
    // Rows of other types, as a plug-in could send them.
    for (const char* type : {"Warning", "Unknown", "None", "error"}) {
        const int row = Form->lvReport->rowCount();
        Form->lvReport->insertRow(row);
        Form->lvReport->setItem(row, 2, new QTableWidgetItem(QString::fromLatin1(type)));
        Form->lvReport->setItem(row, 3, new QTableWidgetItem(QStringLiteral("x")));
    }
    // Clearing the selection and the current index keeps any highlight from painting over the row
    // colours that are sampled below.
    Form->lvReport->clearSelection();
    Form->lvReport->setCurrentIndex(QModelIndex());
    QApplication::processEvents();

    const QColor base = Form->lvReport->palette().color(QPalette::Base);
    // The seven rows in order are Error, Info, Info, Warning, Unknown, None and error, so only the
    // first four get a colour of their own.
    const QColor expected[] = {{255, 204, 204}, {238, 238, 255}, {238, 238, 255}, {255, 255, 204}, base, base, base};
    const QImage shot = Form->lvReport->viewport()->grab().toImage();
    // visualRect is in logical pixels while the grabbed image may be scaled, so each sample point
    // is multiplied by the device pixel ratio.
    const qreal scale = shot.devicePixelRatio();
    for (int row = 0; row < 7; ++row) {
        // Inside every column, clear of the text and of the grid lines.
        for (int column : {0, 1, 3}) {
            const QRect cell = Form->lvReport->visualRect(Form->lvReport->model()->index(row, column));
            // The sample point is 4 pixels inside the cell's right edge, at its vertical centre.
            const QPoint at(cell.right() - 4, cell.center().y());
            EXPECT_EQ(shot.pixelColor(at * scale).rgb(), expected[row].rgb()) << "row " << row << " column " << column;
        }
    }
}

// Save Report asks before replacing a file, writes what the binding received, and reports each way
// a save can fail.
TEST_F(ValidationWindowTest, SaveReportAsksBeforeReplacingAndWritesTheFindingsReceived) {
    Show(Plugin("tp_basic"), Media);
    const QString filter = TMediaValidationForm::SaveDialog1Filter;
    Form->btnSaveReport->click();
    // Before any run the report list is empty, and the save is refused before any file dialog
    // opens.
    EXPECT_EQ(Dialogs->Log(), QStringList{"message: Report list is empty."});

    Form->btnValidation->click();
    Form->Timer1Timer();
    const std::string expected = BuildReportXML(Media, Form->Binding.ReportsSnapshot());
    ASSERT_FALSE(expected.empty());
    const std::string target = Dir.File("report.xml");
    // Queues the answer for the file dialog and, optionally, for the replace question, then
    // clicks; Shown is cleared first, so Log returns only this click's dialogs.
    const auto save = [&](const std::string& name, std::optional<bool> replace = std::nullopt) {
        Dialogs->Shown.clear();
        Dialogs->SaveAnswers.push_back(Q(name));
        if (replace) Dialogs->QuestionAnswers.push_back(*replace);
        Form->btnSaveReport->click();
        return Dialogs->Log();
    };
    const auto question = [&](const std::string& name) {
        return "question: The file " + Q(name) + " already exists. Do you want to replace it?";
    };

    // Cancelled: nothing written.
    Dialogs->Shown.clear();
    // A nullopt answer cancels the file dialog: only the dialog itself is logged and no file
    // appears.
    Dialogs->SaveAnswers.push_back(std::nullopt);
    Form->btnSaveReport->click();
    EXPECT_EQ(Dialogs->Log(), QStringList{"save: " + filter});
    EXPECT_FALSE(FileExists(target));

    EXPECT_EQ(save(target), (QStringList{"save: " + filter, "message: Done"}));
    // The dialog proposes the media file's name in its folder.
    EXPECT_EQ(Dialogs->StartPaths.back(), Q(Dir.File("clip.xml")));
    EXPECT_EQ(ReadWholeFile(target), expected);

    WriteWholeFile(target, "keep me");
    EXPECT_EQ(save(target, false), (QStringList{"save: " + filter, question(target)}));
    EXPECT_EQ(ReadWholeFile(target), "keep me");
    EXPECT_EQ(save(target, true), (QStringList{"save: " + filter, question(target), "message: Done"}));
    EXPECT_EQ(ReadWholeFile(target), expected);

    // A folder that does not exist cannot take the file.
    EXPECT_EQ(save(Dir.File("missing/report.xml")), (QStringList{"save: " + filter, "message: Error saving report."}));

    // A file its folder does not let us remove stays, and nothing is written.
    const std::string fixed = "/proc/self/stat";
    EXPECT_EQ(save(fixed, true),
              (QStringList{"save: " + filter, question(fixed), "message: Cannot delete destination file."}));
    if (::geteuid() != 0) { // the superuser may write any file
        WriteWholeFile(target, "read-only");
        ::chmod(target.c_str(), 0444);
        EXPECT_EQ(save(target, true),
                  (QStringList{"save: " + filter, question(target), "message: Cannot delete destination file."}));
        EXPECT_EQ(ReadWholeFile(target), "read-only");
    }

    // A run stopped by hand lists nothing, but its findings can still be saved.
    Form->btnValidation->click();
    Form->btnValidation->click();
    ASSERT_EQ(Form->lvReport->rowCount(), 0);
    const std::string stopped = Dir.File("stopped.xml");
    EXPECT_EQ(save(stopped), (QStringList{"save: " + filter, "message: Done"}));
    EXPECT_EQ(ReadWholeFile(stopped), expected);
}

// On a clean file the real plug-in finishes at exactly 100.00%, and every row, the summary
// included, is Info.
TEST_F(ValidationWindowTest, RealPlugInFindsNothingWrongInACleanFfmpegFile) {
    const std::string clean = MakeFfmpegAvi(Dir, "clean.avi");
    Show(CALDRITH, clean);
    EXPECT_EQ(Form->windowTitle(), Q("Media Validation - " + clean + " [Gorsley Extended Validator]"));
    RunToEnd();
    EXPECT_EQ(Form->edProgress->text(), "Progress: 100.00%");
    EXPECT_EQ(Dialogs->Log(), QStringList{"message: Done"});
    const auto rows = Rows(*Form);
    ASSERT_FALSE(rows.empty());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], QString::number(i + 1));
        EXPECT_EQ(rows[i][2], "Info") << rows[i].join(" | ").toStdString();
    }
    EXPECT_EQ(rows.back()[1], "Gorsley Extended Validator");
    EXPECT_EQ(rows.back()[3], "Found 0 error(s) and 0 warning(s)");
}

TEST_F(ValidationWindowTest, RealPlugInListsTheDamageOfACutFile) {
    const std::string clean = MakeFfmpegAvi(Dir, "cut.avi");
    // Cuts the last 3000 bytes off the file, so the size its RIFF header declares runs past the
    // real end of the file.
    ASSERT_EQ(::truncate(clean.c_str(), static_cast<off_t>(ReadWholeFile(clean).size() - 3000)), 0);
    Show(CALDRITH, clean);
    RunToEnd();
    EXPECT_EQ(Dialogs->Log(), QStringList{"message: Done"});
    bool riffShort = false;
    int errors = 0;
    for (const QStringList& row : Rows(*Form)) {
        if (row[2] == "Error") ++errors;
        // One of the rows must be an error that names the 3000 missing bytes.
        if (row[1] == "Brenmoor Validator" && row[2] == "Error" &&
            row[3].contains("the file ends 3000 bytes before its end"))
            riffShort = true;
    }
    EXPECT_TRUE(riffShort);
    EXPECT_GT(errors, 0);
    // The summary counts what the list shows.
    const QStringList summary = Rows(*Form).back();
    EXPECT_EQ(summary[1], "Gorsley Extended Validator");
    // The count in the summary must equal the number of Error rows the list shows.
    EXPECT_TRUE(summary[3].startsWith(QStringLiteral("Found %1 error(s) and ").arg(errors)))
        << summary[3].toStdString();
}

TEST_F(ValidationWindowTest, MessagesShowWholeAsTooltipsAndCtrlCCopiesTheSelectedFindingsInListOrder) {
    Show(Plugin("tp_basic"), Media);
    Form->btnValidation->click();
    Form->Timer1Timer(); // Error, Info, Info
    QTableWidget* list = Form->lvReport;
    ASSERT_EQ(list->rowCount(), 3);
    // Each message cell's tooltip repeats its full text.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(list->item(r, 3)->toolTip(), list->item(r, 3)->text()) << r;

    // Key clicks reach the list only once the window is active and the list has focus.
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    list->setFocus();
    // A known text in the clipboard beforehand shows whether Ctrl+C with no selection leaves it
    // untouched.
    QApplication::clipboard()->setText("before");
    list->clearSelection();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before") << "nothing selected, nothing copied";

    // Selected last row first: the copy still follows the list.
    list->selectionModel()->select(list->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              "1\tCorvath Validator\tError\tfirst\n3\tGorsley Extended Validator\tInfo\tsecond\n");
}

// Tools > Validation in the main window.
class ValidationMenuTest : public ::testing::Test {
protected:
    // The same settings redirect as the validation-window fixture, then a fresh main window shown
    // for each test.
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(SettingsDir.Path()));
        // No update check from these windows.
        QSettings("Quorvane", "Ravelin").setValue("CheckForUpdates", 0);
        Avi = Dir.File("clip.avi");
        WriteWholeFile(Avi, avi::MinimalAvi());
        Form = std::make_unique<TForm1>();
        Form->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // Closed before destruction, so the window's own close handling runs while the fixtures it
        // relies on are still alive.
        Form->close();
        Form.reset();
    }
    TTempDir SettingsDir;
    TTempDir Dir;
    TScriptedDialogsScope Dialogs;
    std::string Avi;
    std::unique_ptr<TForm1> Form;
};

// Tools > Validation needs a loaded file and a plug-in path, and then shows the validation window
// modally.
TEST_F(ValidationMenuTest, NeedsAFileAndAPlugInThenShowsTheWindowModally) {
    EXPECT_TRUE(Form->Validation1->isEnabled());
    Form->Validation1->trigger();
    EXPECT_EQ(Dialogs->Log(), QStringList{"error: There is no file loaded."});

    ASSERT_TRUE(Form->LoadFile(Avi));
    Dialogs->Shown.clear();
    Form->SetPluginPath({}); // no plug-in beside the program: nothing happens
    Form->Validation1->trigger();
    EXPECT_TRUE(Dialogs->Shown.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    Form->SetPluginPath(Q(Plugin("tp_basic")));
    QString title;
    std::vector<QStringList> rows;
    bool refusedWhileRunning = false;
    // trigger() blocks while the modal window runs, so this single shot, run by the modal event
    // loop, drives the window from inside.
    QTimer::singleShot(0, [&] {
        auto* window = dynamic_cast<TMediaValidationForm*>(QApplication::activeModalWidget());
        if (window == nullptr) return;
        title = window->windowTitle();
        window->btnValidation->click();
        // A close during the run must be refused, so the window is still visible right after it.
        window->close();
        refusedWhileRunning = window->isVisible();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->IsIdle(); }, 10000));
        rows = Rows(*window);
        window->btnClose->click();
    });
    // Returns only after the single shot has clicked Close, so everything it recorded is ready for
    // the checks below.
    Form->Validation1->trigger();
    EXPECT_EQ(title, Q("Media Validation - " + Avi + " [Gorsley Extended Validator]"));
    EXPECT_TRUE(refusedWhileRunning);
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(Dialogs->Log(), QStringList{"message: Done"});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A file whose movi holds data of streams that do not exist: one early, one past the tree's cut-off.
std::string FileWithStrayData(size_t& earlyOffset, size_t& lateOffset) {
    using namespace avi;
    // A second, audio stream header: the file declares streams 0 and 1 only, so "07dc" and "05dc"
    // data belong to streams that do not exist.
    TStreamHeader audio;
    audio.Type = "auds";
    audio.Handler = std::string(4, '\0');
    audio.SampleSize = 4;
    const std::string hdrl =
        List("hdrl", {Avih(), List("strl", {Strh(), StrfVideo()}), List("strl", {Strh(audio), StrfAudio()})});
    // 1100 data chunks, each an 8-byte header plus 10 bytes of data, so 18 bytes apiece; index 1
    // and index 1050 are the stray ones.
    std::vector<std::string> data(1100, Chunk("00dc", std::string(10, 'v')));
    data[1] = Chunk("07dc", std::string(10, 'v'));
    data[1050] = Chunk("05dc", std::string(10, 'v'));
    // 12 bytes for the RIFF header, then hdrl, then 12 for the movi LIST header; chunk n starts at
    // firstData + 18 × n, so the late one is at firstData + 18900.
    const size_t firstData = 12 + hdrl.size() + 12;
    earlyOffset = firstData + 18 * 1;
    lateOffset = firstData + 18 * 1050;
    return Riff("AVI ", {hdrl, List("movi", data)});
}

// A double-clicked finding selects the tree node of its chunk and moves the hex dump to that
// chunk's offset.
TEST_F(ValidationMenuTest, ADoubleClickedFindingSelectsItsChunkAndMovesTheDumpThere) {
    size_t early = 0, late = 0;
    WriteWholeFile(Avi, FileWithStrayData(early, late));
    ASSERT_TRUE(Form->LoadFile(Avi));
    Form->SetPluginPath(Q(CALDRITH));
    // The path to the movi list inside the tree, checked by the assertion below.
    QTreeWidgetItem* movi = Form->TreeView1->topLevelItem(0)->child(0)->child(1);
    ASSERT_TRUE(movi->text(0).endsWith("movi")) << movi->text(0).toStdString();
    // movi starts collapsed, so its expansion later can only come from a double-click.
    ASSERT_FALSE(movi->isExpanded());

    struct TSeen {
        QTreeWidgetItem* Current = nullptr;
        int64_t DumpOffset = -1;
    };
    std::map<QString, TSeen> seen; // by the start of the finding's message
    QTimer::singleShot(0, [&] {
        auto* window = dynamic_cast<TMediaValidationForm*>(QApplication::activeModalWidget());
        if (window == nullptr) return;
        window->btnValidation->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->IsIdle(); }, 60000));
        QTableWidget* list = window->lvReport;
        for (int row = 0; row < list->rowCount(); ++row) {
            const QString message = list->item(row, 3)->text();
            // Chunk findings start with "'0" and are keyed by six characters, for example
            // "'07dc'", quotes included; every other message is keyed by its first five, for
            // example "Found".
            const QString key = message.startsWith("'0") ? message.left(6) : message.left(5);
            list->scrollToItem(list->item(row, 3));
            const QRect cell = list->visualItemRect(list->item(row, 3));
            // As the system delivers a double click: a click, then the second press.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
            // Records where the tree and the dump stand after each double-click; a later row with
            // the same key overwrites the earlier one.
            seen[key] = {Form->TreeView1->currentItem(), Form->HexView()->Offset()};
        }
        window->btnClose->click();
    });
    // The tree starts at movi and the dump at offset 4, so values that equal the chunk offsets can
    // only come from a double-click.
    Form->TreeView1->setCurrentItem(movi);
    Form->HexView()->RefreshFileData(4);
    Form->Validation1->trigger();

    ASSERT_TRUE(seen.count("'07dc'")) << "no finding for the stray chunk within the cut-off";
    const TSeen& early7 = seen["'07dc'"];
    ASSERT_NE(early7.Current, nullptr);
    // The tree node selected for the early stray finding is the one whose stored chunk offset
    // matches that chunk's offset.
    EXPECT_EQ(TTreeWidgetNodes::ItemData(early7.Current)->ChunkOffset, static_cast<int64_t>(early));
    EXPECT_TRUE(early7.Current->text(0).contains(" 07dc ")) << early7.Current->text(0).toStdString();
    EXPECT_EQ(early7.DumpOffset, static_cast<int64_t>(early));
    EXPECT_TRUE(movi->isExpanded());

    // Past the 1002 chunks the tree shows: the list is selected, the dump still goes to the chunk.
    ASSERT_TRUE(seen.count("'05dc'"));
    // The late chunk has no node of its own, so the current item stays on movi.
    EXPECT_EQ(seen["'05dc'"].Current, movi);
    EXPECT_EQ(seen["'05dc'"].DumpOffset, static_cast<int64_t>(late));

    // The summary names no offset: whatever the finding before it chose stays.
    ASSERT_TRUE(seen.count("Found"));
    EXPECT_EQ(seen["Found"].Current, seen["Check"].Current);
    EXPECT_EQ(seen["Found"].DumpOffset, seen["Check"].DumpOffset);
}

} // namespace
