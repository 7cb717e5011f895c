#pragma once
// Every message box and file dialog of the windows goes through one interface, so that a test can
// answer them and read what they said.

#include <QString>

#include <memory>
#include <optional>

class QWidget;

class TDialogs {
public:
    virtual ~TDialogs() = default;

    // A plain message with OK.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // An error message with the error icon and OK.
    virtual void ShowError(QWidget* parent, const QString& text) = 0;
    // A question with OK and Cancel; true for OK.
    virtual bool ConfirmOkCancel(QWidget* parent, const QString& text) = 0;
    // A question with the question icon, Yes and No; true for Yes.
    virtual bool ConfirmYesNo(QWidget* parent, const QString& text) = 0;
    // A Yes/No question over a list the user may open below it (QMessageBox's details); true for Yes.
    virtual bool ConfirmYesNoDetails(QWidget* parent, const QString& text, const QString& details) = 0;
    // An information box with OK.
    virtual void ShowInformation(QWidget* parent, const QString& caption, const QString& text) = 0;
    // The file the user chose to open or to save into; nothing when the dialog was cancelled.
    // filter is in the desktop toolkit's form: "Name|patterns|Name|patterns". start is the folder the
    // dialog opens in, or a file name in it that the dialog proposes; empty: the dialog's own choice.
    virtual std::optional<QString> OpenFileName(QWidget* parent, const QString& filter, const QString& start) = 0;
    // Asks no question of its own when the file exists, and adds no extension.
    virtual std::optional<QString> SaveFileName(QWidget* parent, const QString& filter, const QString& start) = 0;
    // A line of text typed in answer to prompt, with OK and Cancel; nothing when cancelled.
    virtual std::optional<QString> AskText(QWidget* parent, const QString& caption, const QString& prompt) = 0;
};

// The dialogs every window uses; the real ones unless a test has installed others.
[[nodiscard]] TDialogs& Dialogs();
// Installs dialogs (nullptr: the real ones again) and returns the ones installed before.
std::unique_ptr<TDialogs> SetDialogs(std::unique_ptr<TDialogs> dialogs);

// "Name (*.a; *.b)|*.a;*.b|..." as a Qt file dialog filter: "Name (*.a *.b);;...".
[[nodiscard]] QString QtFileFilter(const QString& toolkitFilter);
