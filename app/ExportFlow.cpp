/*
 * Asks for a text file name, remembers its folder and settles whether an existing file may be
 * replaced. Then it writes the structure export on the background work while the processing
 * indicator offers Cancel. A stop ends quietly; any other exception is logged under Where and
 * shown.
 */
#include "app/ExportFlow.h"

#include "app/BackgroundWork.h"
#include "app/ProcessingFormU.h"
#include "platform/ExceptionGuard.h"
#include "presentation/StructureExport.h"
#include "widgets/Dialogs.h"
#include "widgets/FileNames.h"

#include <exception>

namespace {
// The name the window's debug output gives every step of the export.
constexpr const char* Where = "TForm1.ExportStructure1Click";
} // namespace

void ExportStructure(QWidget* window, TBackgroundWork& work, const std::string& loaded, const TAVIReader& reader) {
    const auto chosen = Dialogs().SaveFileName(window, QString::fromLatin1(ExportDialogFilter),
                                               DialogStartPath(loaded, QStringLiteral("txt")));
    if (!chosen) return;
    RememberDialogFolder(*chosen);
    // Only NoFile and Replace go on to the export; a decline ends without a word, and a file that
    // cannot be deleted is logged and shown.
    switch (ConfirmReplace(window, *chosen, TReplaceButtons::OkCancel)) {
    case TReplaceAnswer::Declined: return;
    case TReplaceAnswer::NotAllowed:
        DebugError(Where, "cannot delete existing file");
        Dialogs().ShowError(window, QStringLiteral("Cannot delete %1 file.").arg(*chosen));
        return;
    case TReplaceAnswer::NoFile:
    case TReplaceAnswer::Replace: break;
    }
    const std::string target = LocalName(*chosen);
    // Kept rather than shown in the catch, so the error dialog comes only after the indicator and
    // its input gate have gone at the end of the try block.
    QString failure;
    try {
        TProcessing processing(window, &work);
        // A stop by the user is expected to come out of the run as EExportStopped, caught below.
        work.Run(
            [&](const TBackgroundWork::TReport&) { ExportStructureToFile(target, loaded, reader, work.StopFlag()); });
    } catch (const EExportStopped&) {
        // Stopped by the user: the target is as it was, and that needs no word.
    } catch (const std::exception& e) {
        // Logged under the same name as the rest of the export before the message is kept for the
        // dialog.
        GuardFailed(Where);
        failure = QString::fromLocal8Bit(e.what());
    }
    if (!failure.isNull())
        Dialogs().ShowError(window, QStringLiteral("Cannot write %1 file.\n\n%2").arg(*chosen, failure));
}
