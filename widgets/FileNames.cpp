/*
 * Converts file names between Qt strings and the local 8-bit form, chooses where file dialogs
 * open, and asks before an existing file is replaced. DialogStartPath reads, and
 * RememberDialogFolder writes, the LastFolder value in the application's settings.
 */
#include "widgets/FileNames.h"

#include "platform/AtomicFile.h"
#include "platform/FileStream.h"
#include "widgets/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString LastFolderKey = QStringLiteral("LastFolder");
QSettings WindowSettings() { return QSettings(QStringLiteral("Quorvane"), QStringLiteral("Ravelin")); }
} // namespace

std::string LocalName(const QString& name) { return QFile::encodeName(name).toStdString(); }

QString DisplayName(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }

QString DialogStartPath(const std::string& loadedFile, const QString& extension) {
    QString folder;
    if (!loadedFile.empty()) {
        const QFileInfo loaded(DisplayName(loadedFile));
        // The loaded file's folder comes before the remembered one, but only while it still
        // exists.
        if (loaded.dir().exists()) folder = loaded.absolutePath();
    }
    if (folder.isEmpty()) {
        const QString last = WindowSettings().value(LastFolderKey).toString();
        if (!last.isEmpty() && QDir(last).exists()) folder = last;
    }
    if (extension.isEmpty() || loadedFile.empty()) return folder;
    // For loadedFile "/data/clip.mp4" and extension "xml", with /data existing, this gives
    // "/data/clip.xml"; with no usable folder it gives just "clip.xml". completeBaseName drops
    // only the last suffix, so "a.b.mp4" gives "a.b.xml".
    const QString name = QFileInfo(DisplayName(loadedFile)).completeBaseName() + QLatin1Char('.') + extension;
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

void RememberDialogFolder(const QString& chosen) {
    const QString folder = QFileInfo(chosen).absolutePath();
    if (!folder.isEmpty()) WindowSettings().setValue(LastFolderKey, folder);
}

TReplaceAnswer ConfirmReplace(QWidget* parent, const QString& name, TReplaceButtons buttons) {
    const std::string local = LocalName(name);
    // A missing file asks nothing; an existing one is replaced only after the user agrees and
    // MayReplaceFile allows it.
    if (!FileExists(local)) return TReplaceAnswer::NoFile;
    const QString question = QStringLiteral("The file %1 already exists. Do you want to replace it?").arg(name);
    const bool agreed = buttons == TReplaceButtons::OkCancel ? Dialogs().ConfirmOkCancel(parent, question)
                                                             : Dialogs().ConfirmYesNo(parent, question);
    if (!agreed) return TReplaceAnswer::Declined;
    return MayReplaceFile(local) ? TReplaceAnswer::Replace : TReplaceAnswer::NotAllowed;
}
