// Damage shown where it is: after a load the chunks that a reader report or a validator finding
// names are marked in the tree, and the findings pane under it lists them. The validator runs
// behind the window; a new load or a close drops a run that has not ended.

#include "app/BackgroundValidation.h"
#include "app/FindingsPane.h"
#include "app/TreePanel.h"
#include "app/Unit1.h"
#include "platform/ExceptionGuard.h"
#include "widgets/FileNames.h"

#include <QAction>
#include <QMenu>
#include <QSplitter>

#include <algorithm>

namespace {
// The pane's height when it comes up: a few lines, and never most of the tree's room.
constexpr int PaneLines = 5;
} // namespace

void TForm1::CreateDamageMarks() {
    FindingsPane1->OnGoTo = [this](int64_t offset) { GoToChunkAt(offset); };
    FindingsPane1->hide();

    Findings1 = new QAction(QStringLiteral("F&indings"), this);
    Findings1->setObjectName(QStringLiteral("Findings1"));
    Findings1->setCheckable(true);
    Findings1->setChecked(FSettings.FindingsPane);
    Control1->insertAction(Streams1, Findings1);
    connect(Findings1, &QAction::toggled, this, [this](bool shown) {
        FSettings.FindingsPane = shown;
        UpdateFindingsPane();
    });

    FValidation = new TBackgroundValidation(this);
    FValidation->OnFinished = [this](const std::vector<TCustomReport>& findings) {
        FValidatorFindings = ValidatorDamage(findings, FParserFindings);
        FValidationNote.clear();
        ShowDamage();
    };
}

void TForm1::ValidateInBackground() {
    FValidatorFindings.clear();
    switch (FValidation->Start(LocalName(FPluginPath), FCurrentFileName)) {
    case TBackgroundValidation::TStart::Started: FValidationNote = QStringLiteral("Validating..."); break;
    case TBackgroundValidation::TStart::NoPlugin:
        FValidationNote = QStringLiteral("The validator could not be loaded: only the reader's findings are listed.");
        break;
    case TBackgroundValidation::TStart::Refused:
        FValidationNote =
            QStringLiteral("The validator could not check the file: only the reader's findings are listed.");
        break;
    }
}

void TForm1::ShowDamage() {
    GuardedVoid("TForm1.ShowDamage", [&] {
        if (!FReader) {
            TreeView1->MarkFindings({});
            FindingsPane1->clear();
        } else {
            const std::vector<const TDamageFinding*> findings = InFileOrder(FParserFindings, FValidatorFindings);
            TreeView1->MarkFindings(findings);
            FindingsPane1->ShowFindings(findings, FValidationNote);
        }
        UpdateFindingsPane();
    });
}

void TForm1::UpdateFindingsPane() {
    const bool show = FReader != nullptr && FSettings.FindingsPane;
    if (show == !FindingsPane1->isHidden()) return;
    FindingsPane1->setVisible(show);
    if (!show) return;
    const int total = TreeArea->height() - TreeArea->handleWidth();
    const int line = FindingsPane1->sizeHintForRow(0) > 0 ? FindingsPane1->sizeHintForRow(0)
                                                          : FindingsPane1->fontMetrics().height() + 2;
    const int pane = std::min(PaneLines * line + 2 * FindingsPane1->frameWidth(), total * 2 / 5);
    TreeArea->setSizes({std::max(total - pane, 1), std::max(pane, 1)});
}
