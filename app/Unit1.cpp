/*
 * The main window: it builds a tree pane (over a findings pane) above a byte dump, a streams dock,
 * menus and an update timer, and runs each command inside Guarded or GuardedVoid. A load runs the
 * reader and the streams tables as background work, and only a load that finishes unstopped moves
 * the reader, tables and parser findings into the window's members. The tree, dump, validation,
 * damage marks, preview, title and recent files are then filled from them. Tree clicks and keys,
 * streams clicks, validation hits and Go to Offset all end in selecting a chunk by offset and
 * moving the dump. Settings are read on the first show and saved on close, which also unloads.
 */
#include "app/Unit1.h"

#include "app/BackgroundValidation.h"
#include "app/BackgroundWork.h"
#include "app/CompareWindow.h"
#include "app/DumpPanel.h"
#include "app/FindingsPane.h"
#include "app/ProcessingFormU.h"
#include "app/RepairFlow.h"
#include "app/StreamsPanel.h"
#include "app/TreePanel.h"
#include "decode/ui/DecodeCheckForm.h"
#include "decode/ui/PreviewPanel.h"
#include "hex/HexViewUtils.h"
#include "hex/ui/HexEditUtil.h"
#include "platform/ExceptionGuard.h"
#include "presentation/StructureExport.h"
#include "update/net/UpdateCheck.h"
#include "validation/ui/MediaValidationFrm.h"
#include "widgets/Dialogs.h"
#include "widgets/FileNames.h"
#include "widgets/WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDropEvent>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMoveEvent>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {
// The starting client size and tree pane height in pixels; the dump gets the rest of the client
// height.
constexpr int DesignClientWidth = 860;
constexpr int DesignClientHeight = 417;
constexpr int DesignTreeHeight = 279;
} // namespace

TForm1::TForm1() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Ravelin"));
    QFont dialogFont(QStringLiteral("MS Sans Serif"));
    dialogFont.setPixelSize(11);
    dialogFont.setStyleHint(QFont::SansSerif);
    setFont(dialogFont);
    // The background work exists before anything that can load a file or check for updates, since
    // both consult it.
    FWork = new TBackgroundWork(this);
    // An update question waits, like any other input, until the operation has ended.
    connect(FWork, &TBackgroundWork::Finished, this, [this] {
        // tmUpdateTimer sets FUpdateDue when it finds work running; the check is then posted
        // through a zero-delay timer rather than run inside the signal, and the flag is cleared
        // either way, so a deferred check runs once.
        if (FUpdateDue) QTimer::singleShot(0, this, [this] { tmUpdateTimer(); });
        FUpdateDue = false;
    });

    CreatePanels();
    tmUpdate = new QTimer(this);
    tmUpdate->setObjectName(QStringLiteral("tmUpdate"));
    // Single-shot after ten seconds: FormShow starts it once when update checks are on.
    tmUpdate->setInterval(10000);
    tmUpdate->setSingleShot(true);
    connect(tmUpdate, &QTimer::timeout, this, [this] { tmUpdateTimer(); });
    UpdateCheck = new TUpdateCheck(this);

    CreateMenu();
    CreateNavigation();
    CreateFind();
    CreateDecodeTools();
    CreateDamageMarks();
    ConnectActions();
    // The menu bar takes part of the window's height, so the window is made that much taller to
    // keep the design client area.
    const int menuHeight = menuBar()->sizeHint().height();
    resize(DesignClientWidth, DesignClientHeight + menuHeight);
    // With the handle width of 7 set in CreatePanels, the dump starts at 417 - 279 - 7 = 131
    // pixels.
    Splitter1->setSizes({DesignTreeHeight, DesignClientHeight - DesignTreeHeight - Splitter1->handleWidth()});
}

TForm1::~TForm1() {
    // Nothing may reach the view or the records once the widgets start to go.
    TreeView1->ClearStructure();
    FDump->Close();
}

// The panels, top to bottom; a new panel is one more line here.
void TForm1::CreatePanels() {
    // Splitter1 holds the tree area above the dump; TreeArea splits the tree from the findings
    // pane, and neither lets a pane collapse to nothing.
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(7);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setOpaqueResize(true);

    TreeArea = new QSplitter(Qt::Vertical, Splitter1);
    TreeArea->setObjectName(QStringLiteral("TreeArea"));
    TreeArea->setHandleWidth(7);
    TreeArea->setChildrenCollapsible(false);
    TreeView1 = new TTreeView(TreeArea);
    FindingsPane1 = new TFindingsPane(TreeArea);
    // Within the tree area, the tree takes any growth and the findings pane keeps its size.
    TreeArea->setStretchFactor(0, 1);
    TreeArea->setStretchFactor(1, 0);
    // The view calls these after it has handled the event itself, so the dump follows the newly
    // selected line.
    TreeView1->OnKeyUp = [this] { MoveDumpToSelectedNode(); };
    TreeView1->OnMouseDown = [this] { MoveDumpToSelectedNode(); };
    FDump = new TDumpPanel(Splitter1);
    // Aliases into the dump panel; ListBox1 is what Go to Offset gives the focus to.
    ListBox1 = FDump->ListBox1;
    ScrollBar1 = FDump->ScrollBar1;

    // The tree keeps its height when the window is resized; the dump takes the rest.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    setCentralWidget(Splitter1);
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
    // The dock starts hidden and FormShow sets its visibility from the settings; a chunk clicked
    // in it goes through GoToChunkAt, like a validation hit.
    StreamsPanel1 = new TStreamsPanel(this);
    addDockWidget(Qt::BottomDockWidgetArea, StreamsPanel1);
    StreamsPanel1->hide();
    StreamsPanel1->OnChunkClicked = [this](int64_t offset) { GoToChunkAt(offset); };
    connect(StreamsPanel1, &QDockWidget::visibilityChanged, this, [this](bool shown) {
        if (!shown) return;
        // A dock opened at its smallest would leave the chart no room.
        if (StreamsPanel1->height() < height() / 3) resizeDocks({StreamsPanel1}, {height() * 2 / 5}, Qt::Vertical);
        ShowStreamsOfFile();
    });
    // The chart follows the tree's selection; a field line has no record and leaves the last mark
    // in place.
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this] {
        if (const TChunkNodeData* data = TreeView1->SelectedChunk())
            StreamsPanel1->MarkChunk(data->ChunkOffset, data->ChunkSize);
    });
}

THexView* TForm1::HexView() const { return FDump->View(); }

void TForm1::UpdateTitle() {
    QString caption = QStringLiteral("Ravelin");
    // Without a loaded file the title is the bare name; with one, the file's display name follows
    // in brackets.
    if (!FCurrentFileName.empty()) caption += QStringLiteral(" (") + DisplayName(FCurrentFileName) + QLatin1Char(')');
    setWindowTitle(caption);
}

// ---- the loaded file

bool TForm1::LoadFile(const std::string& fileName) {
    return Guarded("TForm1.LoadFile", false, [&] {
        if (!FileExists(fileName)) {
            Dialogs().ShowMessage(this, QStringLiteral("File not found."));
            return false;
        }
        if (!IsAVIFile(fileName)) {
            Dialogs().ShowMessage(this, QStringLiteral("Invalid AVI file."));
            return false;
        }
        TProcessing processing(this, FWork);
        // A validation still running for the previous file is stopped before its reader is
        // dropped.
        FValidation->Cancel();
        FReader.reset();
        auto reader = std::make_unique<TAVIReader>();
        // The work's stop flag lets a stop by hand interrupt the read itself.
        reader->Stop = FWork->StopFlag();
        // Tables of the previous file go now, so a failed load leaves none behind.
        FStreamsReady.reset();
        FRunsReady = {};
        std::vector<TDamageFinding> damage;
        reader->ReportSink = [&damage](const TReport& report) {
            // Only reports IsPlacedDamage accepts are kept, with their offset, type and text; they
            // become the parser findings only if the load succeeds.
            if (IsPlacedDamage(report)) damage.push_back({*report.Offset, report.Type, report.Text});
            return 0;
        };
        // Starts as a failure, so a body that throws or never sets it counts as a failed load.
        int32_t loaded = E_FAIL;
        std::unique_ptr<TStreamsData> streams;
        TStreamsRuns runs;
        // The captured locals are read right after Run returns, so the body must have finished by
        // then.
        FWork->Run([&](const TBackgroundWork::TReport&) {
            loaded = reader->LoadFile(fileName);
            if (loaded != S_OK) return;
            // The streams view's tables are made with the load, so that opening the view only draws.
            streams = std::make_unique<TStreamsData>(BuildStreams(*reader, FWork->StopFlag()));
            // A stopped build leaves runs empty, and the check below rejects the whole load.
            if (!streams->Stopped) runs = MakeRuns(*streams);
        });
        // A load stopped by hand leaves nothing loaded, as if the file had not been opened.
        if (loaded != S_OK || FWork->Cancelled() || streams->Stopped) return false;
        // Both point at this call's work and its local damage list; they are cleared before the
        // reader outlives the call.
        reader->Stop = nullptr;
        reader->ReportSink = nullptr;
        FReader = std::move(reader);
        FStreamsReady = std::move(streams);
        FRunsReady = std::move(runs);
        FParserFindings = std::move(damage);

        // The tree and dump are filled from the new reader before validation and damage marks,
        // which mark lines of this tree.
        TreeView1->ShowStructure(*FReader, fileName);
        FDump->Open(fileName);
        FCurrentFileName = fileName;
        ValidateInBackground();
        ShowDamage();
        OpenPreview();
        UpdateTitle();
        FSettings.AddRecentFile(QFileInfo(DisplayName(fileName)).absoluteFilePath());
        UpdateRecentFiles();
        // The chart of the previous file is emptied; the new tables reach it only if the dock is
        // visible, otherwise they wait in FStreamsReady until it is shown.
        StreamsPanel1->ShowStreams(nullptr);
        ShowStreamsOfFile();
        return true;
    });
}

bool TForm1::UnLoadFile() {
    // The tree's records are released before the reader they came from, and the preview is closed
    // before the reader goes; ShowDamage with every finding list empty clears the marks.
    return Guarded("TForm1.UnLoadFile", false, [&] {
        TProcessing processing(this);
        FValidation->Cancel();
        FParserFindings.clear();
        FValidatorFindings.clear();
        FValidationNote.clear();
        TreeView1->ClearStructure();
        StreamsPanel1->ShowStreams(nullptr);
        FStreamsReady.reset();
        FRunsReady = {};
        Preview->Close();
        FReader.reset();
        FDump->Close();
        FCurrentFileName.clear();
        ShowDamage();
        UpdateTitle();
        return true;
    });
}

void TForm1::Open1Click() {
    GuardedVoid("TForm1.Open1Click", [&] {
        const auto chosen =
            Dialogs().OpenFileName(this, QString::fromLatin1(OpenDialog1Filter), DialogStartPath(FCurrentFileName));
        if (!chosen) return;
        RememberDialogFolder(*chosen);
        const std::string fileName = LocalName(*chosen);
        // A name that no longer exists is dropped without a message, and the current file stays
        // loaded.
        if (!FileExists(fileName)) return;
        TWaitCursor wait;
        UnLoadFile();
        LoadFile(fileName);
        // The dump is moved to the start even when the new load failed.
        FDump->MoveTo(0);
    });
}

void TForm1::Close1Click() {
    GuardedVoid("TForm1.Close1Click", [&] { UnLoadFile(); });
}

void TForm1::RecentFileClick(const QString& fileName) {
    GuardedVoid("TForm1.RecentFileClick", [&] {
        const std::string localName = LocalName(fileName);
        if (!FileExists(localName)) {
            // A vanished file is taken off the list before the user is told, so the menu is
            // already current.
            FSettings.RemoveRecentFile(fileName);
            UpdateRecentFiles();
            Dialogs().ShowMessage(
                this, QStringLiteral("%1 no longer exists; it was removed from Recent Files.").arg(fileName));
            return;
        }
        TWaitCursor wait;
        UnLoadFile();
        LoadFile(localName);
        FDump->MoveTo(0);
    });
}

void TForm1::Exit1Click() {
    GuardedVoid("TForm1.Exit1Click", [&] { close(); });
}

void TForm1::WMDROPFILES(const QStringList& fileNames) {
    GuardedVoid("TForm1.WMDROPFILES", [&] {
        TWaitCursor wait;
        // Each existing name unloads the current file and loads itself, so the window ends with
        // the last existing name if it loads, or with nothing if that one fails.
        for (const QString& name : fileNames) {
            const std::string fileName = LocalName(name);
            if (!FileExists(fileName)) continue;
            UnLoadFile();
            LoadFile(fileName);
        }
    });
}

bool TForm1::TreeView1WindowProc(QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Returning true consumes the event, so the tree's own drag handling never sees it; only
        // drags that carry URLs are accepted.
        if (drag->mimeData() != nullptr && drag->mimeData()->hasUrls())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        QStringList names;
        if (drop->mimeData() != nullptr)
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile()) names.push_back(url.toLocalFile());
        drop->acceptProposedAction();
        WMDROPFILES(names);
        return true;
    }
    default: return false;
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // The filter acts only on the tree's viewport, and only between FormShow installing it and
    // FormClose removing it.
    if (FDropHookInstalled && watched == TreeView1->viewport()) return TreeView1WindowProc(event);
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::ExportStructure1Click() {
    GuardedVoid("TForm1.ExportStructure1Click", [&] {
        if (!FReader) {
            DebugError("TForm1.ExportStructure1Click", "there is no file loaded");
            Dialogs().ShowError(this, QStringLiteral("There is no file loaded."));
            return;
        }
        ExportStructure(this, *FWork, FCurrentFileName, *FReader);
    });
}

void TForm1::SaveRepairedCopy1Click() {
    GuardedVoid("TForm1.SaveRepairedCopy1Click", [&] {
        if (!FReader) {
            DebugError("TForm1.SaveRepairedCopy1Click", "there is no file loaded");
            Dialogs().ShowError(this, QStringLiteral("There is no file loaded."));
            return;
        }
        // A returned name is loaded through LoadFile; no name means nothing was saved and the
        // current file stays.
        if (const auto copy = SaveRepairedCopy(this, *FWork, FCurrentFileName)) LoadFile(*copy);
    });
}

// ---- the tools

void TForm1::CompareWith1Click() {
    GuardedVoid("TForm1.CompareWith1Click", [&] {
        if (!FReader) {
            Dialogs().ShowError(this, QStringLiteral("There is no file loaded."));
            return;
        }
        const auto chosen =
            Dialogs().OpenFileName(this, QString::fromLatin1(OpenDialog1Filter), DialogStartPath(FCurrentFileName));
        if (!chosen) return;
        RememberDialogFolder(*chosen);
        ShowCompareWindow(this, FCurrentFileName, LocalName(*chosen));
    });
}

void TForm1::HexEditChunk1Click() {
    GuardedVoid("TForm1.HexEditChunk1Click", [&] {
        if (!FReader) {
            Dialogs().ShowError(this, QStringLiteral("There is no file loaded."));
            return;
        }
        // A field line edits the chunk it belongs to.
        const TChunkNodeData* data = TreeView1->SelectedOrOwningChunk();
        // A field line has no record of its own; chunks with no bytes are skipped, and anything
        // over HexEditMaxSize is refused.
        if (data == nullptr || data->ChunkSize <= 0) return;
        if (data->ChunkSize > HexEditMaxSize) {
            Dialogs().ShowMessage(this, QStringLiteral("Chunk too big"));
            return;
        }
        // The editor is given the chunk's list type as a FourCC in brackets, with the chunk's
        // offset and size.
        if (!EditFile(FCurrentFileName, " [" + FourCCToStr(data->ListType) + "]", data->ChunkOffset, data->ChunkSize))
            return;
        if (!Dialogs().ConfirmYesNo(this, QStringLiteral("Do you want to reload the file with the new changes?")))
            return;
        // The records go with the tree: what finds the edited chunk again is copied first.
        const TChunkPlace edited = TreeView1->SelectedPlace();
        // The dump position is kept so the reloaded file opens where the user was; 0 when there is
        // no view.
        const int64_t dumpOffset = HexView() != nullptr ? HexView()->Offset() : 0;
        const std::string fileName = FCurrentFileName;
        UnLoadFile();
        // A reload that fails leaves the selection and dump position unrestored.
        if (!LoadFile(fileName)) return;
        TreeView1->SelectPlace(edited);
        FDump->MoveTo(dumpOffset);
    });
}

void TForm1::Validation1Click() {
    GuardedVoid("TForm1.Validation1Click", [&] {
        if (!FReader) {
            Dialogs().ShowError(this, QStringLiteral("There is no file loaded."));
            return;
        }
        // Without a plug-in nothing is shown: the window needs one to be of any use.
        QSize size(FSettings.ValidationWidth, FSettings.ValidationHeight);
        ShowMediaValidation(
            LocalName(FPluginPath), FCurrentFileName, [this](int64_t offset) { GoToChunkAt(offset); }, &size,
            [this](const std::vector<TCustomReport>& findings) {
                // No findings at all is no run: the summary always says something.
                if (!findings.empty()) {
                    // Findings from this run replace any from background validation, which is
                    // stopped so it cannot overwrite them.
                    FValidation->Cancel();
                    FValidatorFindings = ValidatorDamage(findings, FParserFindings);
                    FValidationNote.clear();
                    ShowDamage();
                }
                // Only findings with an offset can be placed on the chart; an empty list is sent
                // too, clearing earlier ones.
                std::vector<std::pair<int64_t, QString>> placed;
                for (const TCustomReport& f : findings)
                    if (f.Offset) placed.emplace_back(*f.Offset, QString::fromStdString(f.Message));
                StreamsPanel1->ShowFindings(std::move(placed));
            });
        FSettings.ValidationWidth = size.width();
        FSettings.ValidationHeight = size.height();
    });
}

void TForm1::About1Click() {
    const QString web = QString::fromLatin1(ExportWebAddress.data(), static_cast<qsizetype>(ExportWebAddress.size()));
    const QStringList lines = {
        QStringLiteral("Ravelin"),
        QStringLiteral("Version 2.0"),
        QStringLiteral("Copyright (c) Quorvane Ltd. All rights reserved."),
        QStringLiteral("This program is provided as is, without warranty of any kind."),
        QString(),
        web,
        QStringLiteral("support@quorvane.example"),
    };
    Dialogs().ShowInformation(this, QStringLiteral("Ravelin 2.0"), lines.join(QLatin1Char('\n')));
}

void TForm1::tmUpdateTimer() {
    GuardedVoid("TForm1.tmUpdateTimer", [&] {
        // Any pending timeout is cancelled, so one check cannot be offered twice.
        tmUpdate->stop();
        if (FWork->IsRunning()) {
            FUpdateDue = true;
            return;
        }
        // The answer comes back through the event loop, so the window stays responsive meanwhile.
        UpdateCheck->OfferUpdate(
            [this](const QString& question) {
                // Each callback runs later from the event loop, outside the outer guard, so each
                // has its own.
                return Guarded("TForm1.tmUpdateTimer", false, [&] { return Dialogs().ConfirmYesNo(this, question); });
            },
            [](const QUrl& page) { GuardedVoid("TForm1.tmUpdateTimer", [&] { QDesktopServices::openUrl(page); }); });
    });
}

void TForm1::CheckForUpdates1Click() {
    GuardedVoid("TForm1.CheckForUpdates1Click", [&] {
        // Only the setting and the menu check change; the timer is started by FormShow alone, so
        // the choice counts from the next start.
        FSettings.CheckForUpdates = !FSettings.CheckForUpdates;
        CheckForUpdates1->setChecked(FSettings.CheckForUpdates);
    });
}

// ---- the tree and the dump

void TForm1::FullExpand1Click() {
    GuardedVoid("TForm1.FullExpand1Click", [&] {
        TWaitCursor wait;
        TreeView1->expandAll();
    });
}

void TForm1::FullCollapse1Click() {
    GuardedVoid("TForm1.FullCollapse1Click", [&] {
        TWaitCursor wait;
        TreeView1->collapseAll();
    });
}

void TForm1::Splitter1Moved() {
    GuardedVoid("TForm1.Splitter1Moved", [&] { FDump->MoveTo(-1); });
}

void TForm1::MoveDumpToSelectedNode() {
    // Only a chunk line moves the dump; the preview is updated for any selection.
    if (const TChunkNodeData* data = TreeView1->SelectedChunk()) FDump->MoveTo(data->ChunkOffset);
    ShowPreviewOfSelection();
}

void TForm1::ShowStreamsOfFile() {
    GuardedVoid("TForm1.ShowStreamsOfFile", [&] {
        // The tables were made with the load (a file without an index was read there for its key
        // frames): the view takes them as they are.
        if (FStreamsReady == nullptr || !StreamsPanel1->isVisible()) return;
        // The tables are moved into the panel, so they are handed over once per load; later
        // openings of the dock find FStreamsReady empty and only draw.
        StreamsPanel1->ShowStreams(std::move(FStreamsReady), std::move(FRunsReady));
        FRunsReady = {};
        // A chunk chosen before the dock opened gets its mark now.
        if (const TChunkNodeData* selected = TreeView1->SelectedChunk())
            StreamsPanel1->MarkChunk(selected->ChunkOffset, selected->ChunkSize);
    });
}

bool TForm1::GoToChunkAt(int64_t offset) {
    return Guarded("TForm1.GoToChunkAt", false, [&] {
        // False, with the dump left where it is, when no file is loaded or no chunk holds the
        // offset.
        if (!FReader || !TreeView1->SelectChunkAt(offset)) return false;
        FDump->MoveTo(offset);
        return true;
    });
}

void TForm1::GoToOffset1Click() {
    GuardedVoid("TForm1.GoToOffset1Click", [&] {
        if (!FReader || HexView() == nullptr) {
            Dialogs().ShowError(this, QStringLiteral("There is no file loaded."));
            return;
        }
        const auto answer = Dialogs().AskText(this, QStringLiteral("Go to Offset"),
                                              QStringLiteral("Offset (decimal, or hex after 0x):"));
        if (!answer) return;
        const QString typed = answer->trimmed();
        int64_t offset = 0;
        if (!ParseDumpNumber(typed.toStdString(), offset)) {
            Dialogs().ShowError(this, QStringLiteral("\"%1\" is not an offset.").arg(typed));
            return;
        }
        // For a file of 1000 bytes, 999 is accepted while 1000 or 0x3E8 is refused.
        const int64_t size = FReader->Stream->Size();
        if (offset >= size) {
            const QString text = QStringLiteral("Offset %1 is past the end of the file (%2 bytes).");
            Dialogs().ShowError(this, text.arg(typed).arg(size));
            return;
        }
        // The dump moves even when no chunk holds the offset; the tree then keeps its selection.
        TreeView1->SelectChunkAt(offset);
        FDump->MoveTo(offset);
        // The dump takes the focus: the release of the Return that closed the question would
        // otherwise reach the tree, which moves the dump back to its selected chunk.
        ListBox1->setFocus();
    });
}

void TForm1::CopyOffset1Click() {
    GuardedVoid("TForm1.CopyOffset1Click", [&] {
        const QString offset = TreeView1->SelectedOffsetText();
        // A null string means no chunk is selected, and the clipboard is left unchanged.
        if (!offset.isNull()) QGuiApplication::clipboard()->setText(offset);
    });
}

void TForm1::CopyLabel1Click() {
    GuardedVoid("TForm1.CopyLabel1Click", [&] {
        // Any line's label is copied, field lines included.
        if (const QTreeWidgetItem* item = TreeView1->currentItem())
            QGuiApplication::clipboard()->setText(item->text(0));
    });
}

void TForm1::TreeView1ContextPopup(const QPoint& pos) {
    GuardedVoid("TForm1.TreeView1ContextPopup", [&] {
        QTreeWidgetItem* item = TreeView1->itemAt(pos);
        if (item == nullptr) return;
        // The line under the pointer is selected first, so the menu's commands act on it and the
        // dump follows it.
        TreeView1->setCurrentItem(item);
        MoveDumpToSelectedNode();
        // Field lines are no chunk: only their text can be copied.
        CopyOffset1->setEnabled(TreeView1->SelectedChunk() != nullptr);
        TreePopupMenu->popup(TreeView1->viewport()->mapToGlobal(pos));
    });
}

// ---- showing, closing and the settings

void TForm1::LoadRegistry() {
    GuardedVoid("TForm1.LoadRegistry", [&] { FSettings.Load(); });
}

void TForm1::SaveRegistry() {
    GuardedVoid("TForm1.SaveRegistry", [&] { FSettings.Save(); });
}

QMargins TForm1::CurrentFrameMargins() const {
    // Without a native window there are no margins to give; KnownFrame decides what the settings
    // make of them.
    return FSettings.KnownFrame(windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins());
}

void TForm1::ApplyStoredGeometry() {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->availableGeometry());
    // Placement is worked out against the available area of every screen.
    const TWindowPlacement placement = FSettings.Placement(geometry(), CurrentFrameMargins(), screens);
    if (placement.Move)
        setGeometry(placement.Client);
    else if (placement.Resize)
        resize(placement.Client.size());
    if (FSettings.TreeViewHeight > 0) {
        const int total = Splitter1->height() - Splitter1->handleWidth();
        // The dump gets the rest, at least one pixel: a splitter 400 tall with a 7-pixel handle
        // and a stored height of 279 leaves 114.
        Splitter1->setSizes({FSettings.TreeViewHeight, std::max(total - FSettings.TreeViewHeight, 1)});
    }
    // The maximised state is set last, so the geometry restored above is the normal one.
    setWindowState(placement.Maximised ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TForm1::CaptureGeometry() {
    // The captured height is the whole tree area, tree and findings pane together, which is what
    // ApplyStoredGeometry gives back to Splitter1's first pane.
    FSettings.Capture({frameGeometry(), geometry(), normalGeometry(), windowState(), TreeArea->height()});
}

void TForm1::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // The frame of the normal state, as the window manager drew it; a maximised window may be drawn
    // without some of it.
    // None at all is a frame not drawn yet, as before the window manager has taken the window.
    if (isVisible() && (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) == 0 &&
        windowHandle() != nullptr && !windowHandle()->frameMargins().isNull())
        FSettings.FrameMargins = windowHandle()->frameMargins();
}

void TForm1::FormShow() {
    GuardedVoid("TForm1.FormShow", [&] {
        // The plug-in path and the update setting are reset before the settings are read, so
        // stored values override these defaults.
        FPluginPath.clear();
        FSettings.CheckForUpdates = true;
        LoadRegistry();
        ApplyStoredGeometry();
        ApplyFramePreviewSetting();

        TreeView1->viewport()->installEventFilter(this);
        TreeView1->viewport()->setAcceptDrops(true);
        // The flag also marks FormShow as done, so showEvent runs it once.
        FDropHookInstalled = true;
        UpdateTitle();

        QString folder = QCoreApplication::applicationDirPath();
        if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
        const QString plugin = folder + QStringLiteral("Caldrith.mvl");
        // The plug-in is looked for next to the executable only; without it the path stays empty.
        if (QFileInfo::exists(plugin)) FPluginPath = plugin;

        CheckForUpdates1->setChecked(FSettings.CheckForUpdates);
        Findings1->setChecked(FSettings.FindingsPane);
        if (FSettings.CheckForUpdates) tmUpdate->start();
        UpdateRecentFiles();
        StreamsPanel1->setVisible(FSettings.StreamsView);
    });
}

void TForm1::FormClose() {
    // The filter is removed outside the guard, so it goes even if saving or unloading throws.
    if (FDropHookInstalled) {
        TreeView1->viewport()->removeEventFilter(this);
        TreeView1->viewport()->setAcceptDrops(false);
        FDropHookInstalled = false;
    }
    GuardedVoid("TForm1.FormClose", [&] {
        CaptureGeometry();
        // The dock's shown state is read from the Streams1 action's check.
        FSettings.StreamsView = Streams1->isChecked();
        SaveRegistry();
        UnLoadFile();
    });
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window restored from the task bar is shown again by the window system; that is no new start.
    if (!event->spontaneous() && !FDropHookInstalled) FormShow();
}

void TForm1::closeEvent(QCloseEvent* event) {
    FormClose();
    // Closing is always accepted; FormClose has already saved the settings and unloaded the file.
    event->accept();
}
