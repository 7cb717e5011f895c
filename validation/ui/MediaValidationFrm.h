#pragma once
// The validation window: runs the validator plug-in over the loaded file, shows the progress, lists
// the findings coloured by type and saves them as the XML report.

#include "validation/MediaValidatorBinding.h"

#include <QColor>
#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QSize;
class QGroupBox;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QStyleOptionViewItem;
class QTableWidget;
class QTimer;

class TMediaValidationForm : public QDialog {
public: // life cycle
    explicit TMediaValidationForm(QWidget* parent = nullptr);
    ~TMediaValidationForm() override;
    TMediaValidationForm(const TMediaValidationForm&) = delete;
    TMediaValidationForm& operator=(const TMediaValidationForm&) = delete;

public: // components
    QGroupBox* gbReport = nullptr;
    QTableWidget* lvReport = nullptr;
    QPushButton* btnValidation = nullptr;
    QLineEdit* edProgress = nullptr;
    QPushButton* btnSettings = nullptr;
    QPushButton* btnSaveReport = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer* Timer1 = nullptr;
    // Ctrl+C in the findings list.
    QAction* CopyFindings1 = nullptr;

    static constexpr const char* SaveDialog1Filter = "Report XML File (*.xml)|*.xml|All Files (*.*)|*.*";
    static constexpr const char* IdleCaption = "Start Validation";
    static constexpr const char* RunningCaption = "Stop Validation";

public: // the plug-in, the file and the findings
    // PluginPath and MediaFileName are set by the creator before LoadPlugin.
    TMediaValidatorBinding Binding;
    // Shows the file at an offset a finding names; set by the creator, may be empty.
    std::function<void(int64_t)> GoToOffset;
    // The findings the report list held when the window closed (closing empties the list).
    std::vector<TCustomReport> FindingsAtClose;

public: // operations
    [[nodiscard]] bool LoadPlugin() { return Binding.LoadPlugin(); }
    bool UnloadPlugin() { return Binding.UnloadPlugin(); }
    // Fills lvReport from the report list; false when an entry could not be shown (the rows before
    // it stay).
    bool VisualizeReports();
    // 0 when written, E_FAIL otherwise; an existing file is replaced only when replaceExisting is set,
    // and then only once the new one is complete.
    [[nodiscard]] int32_t SaveReportXML(const std::string& fileName, bool replaceExisting = false);
    // Idle exactly when the validation button offers to start.
    [[nodiscard]] bool IsIdle() const;

public: // handlers
    void FormShow();
    // True when the window may close: never while a run is active.
    [[nodiscard]] bool FormCloseQuery() const;
    void FormClose();
    void btnValidationClick();
    void Timer1Timer();
    void btnSettingsClick();
    void btnSaveReportClick();
    // A finding that names an offset is handed to GoToOffset; any other does nothing.
    void lvReportDblClick(int row);
    // The selected findings, one line each in list order, their columns separated by tabs.
    [[nodiscard]] QString SelectedFindingsText() const;
    // Puts SelectedFindingsText on the clipboard; nothing selected leaves the clipboard as it was.
    void CopyFindings1Click();
    // Chooses the background of one cell of lvReport from its row's Type column.
    void lvReportCustomDrawItem(const QModelIndex& index, QStyleOptionViewItem& option);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Every way of closing (Close, Escape, the title-bar button) comes through here.
    void done(int result) override;

private:
    void LayOut();
    bool FShown = false;
};

// "Progress: 42.50%": two decimals with the user's decimal separator.
[[nodiscard]] QString ProgressText(double percent);

// Background of a report row by the text of its Type column; nothing for the list's own background.
[[nodiscard]] std::optional<QColor> ReportRowColor(const QString& typeText);

// Loads the plug-in and, when that worked, shows the validation window for mediaFileName modally;
// true when the window was shown. A finding double-clicked there goes to goToOffset. With size, the
// window opens that large (when valid) and size takes the size it closed at; closed is given the
// findings of the window's run once it has closed (none without a run).
bool ShowMediaValidation(const std::string& pluginPath, const std::string& mediaFileName,
                         const std::function<void(int64_t)>& goToOffset = {}, QSize* size = nullptr,
                         const std::function<void(const std::vector<TCustomReport>&)>& closed = {});
