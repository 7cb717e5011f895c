#pragma once
// File names between the windows (text) and the file system (bytes in the local 8-bit encoding),
// and the one question every window asks before it writes over an existing file.

#include <QString>

#include <string>

class QWidget;

[[nodiscard]] std::string LocalName(const QString& name);
[[nodiscard]] QString DisplayName(const std::string& name);

// The buttons the question is asked with; each window keeps the ones its users know.
enum class TReplaceButtons { OkCancel, YesNo };

enum class TReplaceAnswer {
    NoFile,     // nothing of that name exists: write without asking
    Replace,    // it exists and the user agreed
    Declined,   // the user said no: stop without a word
    NotAllowed, // agreed, but it may not be replaced (read-only, or its folder is): the window says so
};

// Where a file dialog starts: the folder of the loaded file, or else the folder a dialog was last
// confirmed in (kept with the window's settings), or else empty. With an extension, the path names
// the file the dialog proposes there: the loaded file's name with that extension.
[[nodiscard]] QString DialogStartPath(const std::string& loadedFile, const QString& extension = QString());
// Keeps the folder of a file chosen in a dialog for the next dialogs, in this run and the next.
void RememberDialogFolder(const QString& chosen);

// When name exists (and is no folder), asks "The file <name> already exists. Do you want to replace
// it?" through the dialog layer, and on agreement checks that the file may be given new content.
[[nodiscard]] TReplaceAnswer ConfirmReplace(QWidget* parent, const QString& name, TReplaceButtons buttons);
