#include "app/RepairFlow.h"

#include "app/BackgroundWork.h"
#include "app/ProcessingFormU.h"
#include "platform/SameFile.h"
#include "repair/Repair.h"
#include "widgets/Dialogs.h"
#include "widgets/FileNames.h"

#include <QStringList>

namespace {

constexpr const char* SaveRepairedDialogFilter = "AVI Movie Files (*.avi)|*.avi|All Files (*.*)|*.*";

// The copy's name, once the user may have it written; nothing when the user gave up or it is refused.
std::optional<QString> AskTarget(QWidget* window, const std::string& source) {
    const auto chosen = Dialogs().SaveFileName(window, QString::fromLatin1(SaveRepairedDialogFilter),
                                               DialogStartPath(source, QStringLiteral("repaired.avi")));
    if (!chosen) return std::nullopt;
    RememberDialogFolder(*chosen);
    // Asked before the question about replacing it: the answer could only be no.
    if (SameFile(LocalName(*chosen), source)) {
        Dialogs().ShowError(window, QStringLiteral("The repaired copy cannot replace the file it is made from."));
        return std::nullopt;
    }
    switch (ConfirmReplace(window, *chosen, TReplaceButtons::YesNo)) {
    case TReplaceAnswer::Declined: return std::nullopt;
    case TReplaceAnswer::NotAllowed:
        Dialogs().ShowError(window, QStringLiteral("Cannot delete %1 file.").arg(*chosen));
        return std::nullopt;
    case TReplaceAnswer::NoFile:
    case TReplaceAnswer::Replace: break;
    }
    return chosen;
}

// The repair on the worker while the indicator shows the share done and offers Cancel.
TRepairResult RepairWithProgress(QWidget* window, TBackgroundWork& work, const std::string& input,
                                 const std::string& output) {
    TProcessing processing(window, &work);
    // The percentage is shown for as long as this repair runs, and by nothing else.
    const QObject shownWhileRunning;
    QObject::connect(&work, &TBackgroundWork::Progress, &shownWhileRunning,
                     [](int percent) { ShowProcessingText(QStringLiteral("Repairing... %1%").arg(percent)); });
    ShowProcessingText(QStringLiteral("Repairing... 0%"));
    TRepairResult result;
    work.Run([&](const TBackgroundWork::TReport& report) {
        TRepairOptions options;
        options.Stop = work.StopFlag();
        options.Progress = [&report](int64_t done, int64_t total) {
            if (total > 0) report(static_cast<int>(done * 100 / total));
        };
        result = RepairFile(input, output, options);
    });
    return result;
}

// The copy's changes listed under the question whether to open it.
bool OfferToOpen(QWidget* window, const QString& target, const TRepairResult& result) {
    QStringList lines;
    for (const TRepairChange& change : result.Changes) lines << QString::fromLatin1(change.Line().c_str());
    // What the repair left as it is goes under the changes, as the command line prints it.
    for (const TRepairChange& note : result.Notes) lines << QString::fromLatin1(note.Line().c_str());
    QString text = QStringLiteral("The repaired copy %1 is written: %2 change(s)")
                       .arg(target)
                       .arg(static_cast<qulonglong>(CountChanges(result.Changes)));
    if (result.GuessedKeyFrames > 0) text += QStringLiteral(", %1 key frame(s) guessed").arg(result.GuessedKeyFrames);
    if (!result.Notes.empty())
        text +=
            QStringLiteral(", %1 note(s) on what is left as it is").arg(static_cast<qulonglong>(result.Notes.size()));
    text += QStringLiteral(".\n\nOpen the repaired copy?");
    return Dialogs().ConfirmYesNoDetails(window, text, lines.join(QLatin1Char('\n')));
}

} // namespace

std::optional<std::string> SaveRepairedCopy(QWidget* window, TBackgroundWork& work, const std::string& source) {
    const std::optional<QString> chosen = AskTarget(window, source);
    if (!chosen) return std::nullopt;
    const std::string target = LocalName(*chosen);
    const TRepairResult result = RepairWithProgress(window, work, source, target);
    switch (result.Outcome) {
    case TRepairOutcome::NothingToRepair:
        Dialogs().ShowInformation(window, QStringLiteral("Save Repaired Copy"), QStringLiteral("Nothing to repair."));
        return std::nullopt;
    case TRepairOutcome::Repaired: break;
    case TRepairOutcome::Stopped: return std::nullopt;
    case TRepairOutcome::CannotRepair:
    case TRepairOutcome::InputError:
    case TRepairOutcome::OutputError:
        Dialogs().ShowError(window, QString::fromLocal8Bit(result.Message.c_str()));
        return std::nullopt;
    }
    if (!OfferToOpen(window, *chosen, result)) return std::nullopt;
    return target;
}
