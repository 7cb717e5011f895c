// The main window's decoding tools: the frame preview pane (a dock beside the tree and the dump,
// shown or hidden from View > Frame Preview and remembered) and Tools > Check Decoding.

#include "app/TreePanel.h"
#include "app/Unit1.h"
#include "decode/Streams.h"
#include "decode/ui/DecodeCheckForm.h"
#include "decode/ui/PreviewPanel.h"
#include "platform/ExceptionGuard.h"
#include "widgets/Dialogs.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>

void TForm1::CreateDecodeTools() {
    PreviewDock = new QDockWidget(QStringLiteral("Frame Preview"), this);
    PreviewDock->setObjectName(QStringLiteral("PreviewDock"));
    PreviewDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    Preview = new TPreviewPanel(PreviewDock);
    PreviewDock->setWidget(Preview);
    addDockWidget(Qt::RightDockWidgetArea, PreviewDock);

    // The dock's own toggle action serves as the menu item, so its check mark follows the dock
    // however it is shown or hidden, including through its close button.
    FramePreview1 = PreviewDock->toggleViewAction();
    FramePreview1->setText(QStringLiteral("Frame Pre&view"));
    FramePreview1->setObjectName(QStringLiteral("FramePreview1"));
    FramePreview1->setShortcut(QKeySequence(Qt::Key_F8));
    Control1->addAction(FramePreview1);
    // Every change of visibility is written to FSettings. On showing, the pane catches up with the
    // selection it missed while hidden, since ShowPreviewOfSelection does nothing for a hidden
    // dock.
    connect(FramePreview1, &QAction::toggled, this, [this](bool shown) {
        FSettings.FramePreview = shown;
        if (shown) ShowPreviewOfSelection();
    });

    ools1->addSeparator();
    CheckDecoding1 = ools1->addAction(QStringLiteral("Check &Decoding..."));
    CheckDecoding1->setObjectName(QStringLiteral("CheckDecoding1"));
    CheckDecoding1->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F7));
    connect(CheckDecoding1, &QAction::triggered, this, [this] { CheckDecoding1Click(); });
}

void TForm1::ApplyFramePreviewSetting() { PreviewDock->setVisible(FSettings.FramePreview); }

void TForm1::OpenPreview() {
    // Without a loaded file nothing is opened and the pane keeps what it had.
    if (FReader) Preview->Open(FCurrentFileName, CollectStreams(*FReader));
}

void TForm1::ShowPreviewOfSelection() {
    if (!PreviewDock->isVisible()) return;
    // Only a selected chunk node moves the preview, by its offset; otherwise the pane stays on
    // what it shows.
    if (const TChunkNodeData* data = TreeView1->SelectedChunk()) Preview->ShowChunk(data->ChunkOffset);
}

void TForm1::CheckDecoding1Click() {
    GuardedVoid("TForm1.CheckDecoding1Click", [&] {
        if (!FReader) {
            Dialogs().ShowError(this, QStringLiteral("There is no file loaded."));
            return;
        }
        // The same way to the chunk as a finding of the validation window.
        DecodeCheckForm = ShowDecodeCheck(this, FCurrentFileName, [this](int64_t offset) { GoToChunkAt(offset); });
    });
}
