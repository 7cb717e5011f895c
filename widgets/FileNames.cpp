#include "widgets/FileNames.h"

#include "platform/AtomicFile.h"
#include "platform/FileStream.h"
#include "widgets/Dialogs.h"

#include <QFile>

std::string LocalName(const QString& name) { return QFile::encodeName(name).toStdString(); }

QString DisplayName(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }

TReplaceAnswer ConfirmReplace(QWidget* parent, const QString& name, TReplaceButtons buttons) {
    const std::string local = LocalName(name);
    if (!FileExists(local)) return TReplaceAnswer::NoFile;
    const QString question = QStringLiteral("The file %1 already exists. Do you want to replace it?").arg(name);
    const bool agreed = buttons == TReplaceButtons::OkCancel ? Dialogs().ConfirmOkCancel(parent, question)
                                                             : Dialogs().ConfirmYesNo(parent, question);
    if (!agreed) return TReplaceAnswer::Declined;
    return MayReplaceFile(local) ? TReplaceAnswer::Replace : TReplaceAnswer::NotAllowed;
}
