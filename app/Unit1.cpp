#include "app/Unit1.h"

#include "app/BackgroundWork.h"
#include "app/ProcessingFormU.h"
#include "app/RepairFlow.h"
#include "app/TreeWidgetNodes.h"
#include "hex/HexViewUtils.h"
#include "hex/ui/HexEditUtil.h"
#include "platform/ExceptionGuard.h"
#include "presentation/StructureExport.h"
#include "presentation/TreeBuilder.h"
#include "update/net/UpdateCheck.h"
#include "validation/ui/MediaValidationFrm.h"
#include "widgets/ByteCells.h"
#include "widgets/Dialogs.h"
#include "widgets/FileNames.h"
#include "widgets/WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMoveEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int DesignClientWidth = 860;
constexpr int DesignClientHeight = 417;
constexpr int DesignTreeHeight = 279;
constexpr int ListBoxItemPixels = 16;


// A chunk's node as it can be found again in a tree built anew: the file's own node, or a chunk by
// its offset and its id (the label's first two words), which an edit of its bytes may leave alone.
struct TChunkPlace {
    bool Root = false;
    int64_t Offset = -1;
    QString Label;
};

constexpr qsizetype ChunkLabelIdEnd = 23; // "0x" + 16 hex digits + " " + the 4 characters of the id

TChunkPlace PlaceOf(const QTreeWidgetItem* item) {
    const TChunkNodeData* data = TTreeWidgetNodes::ItemData(item);
    if (data == nullptr) return {};
    return {item->parent() == nullptr, data->ChunkOffset, item->text(0).left(ChunkLabelIdEnd)};
}

QTreeWidgetItem* FindChunkItem(const QTreeWidget* tree, const TChunkPlace& place) {
    QTreeWidgetItem* root = tree->topLevelItem(0);
    if (place.Offset < 0 || root == nullptr) return nullptr;
    if (place.Root) return root;
    for (QTreeWidgetItemIterator it(root); *it; ++it) {
        const TChunkNodeData* data = TTreeWidgetNodes::ItemData(*it);
        if (data != nullptr && data->ChunkOffset == place.Offset && (*it)->parent() != nullptr &&
            (*it)->text(0).left(ChunkLabelIdEnd) == place.Label)
            return *it;
    }
    return nullptr;
}

} // namespace

void TTreeView::keyReleaseEvent(QKeyEvent* event) {
    QTreeWidget::keyReleaseEvent(event);
    if (OnKeyUp) OnKeyUp();
}

void TTreeView::mousePressEvent(QMouseEvent* event) {
    QTreeWidget::mousePressEvent(event);
    if (OnMouseDown) OnMouseDown();
}

TForm1::TForm1() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Ravelin"));
    QFont dialogFont(QStringLiteral("MS Sans Serif"));
    dialogFont.setPixelSize(11);
    dialogFont.setStyleHint(QFont::SansSerif);
    setFont(dialogFont);
    FWork = new TBackgroundWork(this);
    // An update question waits, like any other input, until the operation has ended.
    connect(FWork, &TBackgroundWork::Finished, this, [this] {
        if (FUpdateDue) QTimer::singleShot(0, this, [this] { tmUpdateTimer(); });
        FUpdateDue = false;
    });

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(7);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setOpaqueResize(true);

    TreeView1 = new TTreeView(Splitter1);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    TreeView1->setIndentation(19);
    TreeView1->setMinimumHeight(10);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setUniformRowHeights(true);
    TreeView1->setFont(FixedPitchFontPixels(11));
    TreeView1->OnKeyUp = [this] { TreeView1KeyUp(); };
    TreeView1->OnMouseDown = [this] { TreeView1MouseDown(); };

    auto* dumpPane = new QWidget(Splitter1);
    auto* dumpLayout = new QHBoxLayout(dumpPane);
    dumpLayout->setContentsMargins(0, 0, 0, 0);
    dumpLayout->setSpacing(0);
    ListBox1 = new QListWidget(dumpPane);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setFont(FixedPitchFontPixels(13));
    SetListBoxItemHeight(ListBox1, ListBoxItemPixels);
    // The list holds one page, which always fits: the scroll bar beside it stands for the file.
    ListBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ScrollBar1 = new QScrollBar(Qt::Vertical, dumpPane);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    ScrollBar1->setRange(0, HexScrollMax);
    ScrollBar1->setPageStep(1);
    dumpLayout->addWidget(ListBox1);
    dumpLayout->addWidget(ScrollBar1);

    // The tree keeps its height when the window is resized; the dump takes the rest.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    setCentralWidget(Splitter1);
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
    ListBox1->viewport()->installEventFilter(this);

    tmUpdate = new QTimer(this);
    tmUpdate->setObjectName(QStringLiteral("tmUpdate"));
    tmUpdate->setInterval(10000);
    tmUpdate->setSingleShot(true);
    connect(tmUpdate, &QTimer::timeout, this, [this] { tmUpdateTimer(); });
    UpdateCheck = new TUpdateCheck(this);

    CreateMenu();
    CreateNavigation();
    const int menuHeight = menuBar()->sizeHint().height();
    resize(DesignClientWidth, DesignClientHeight + menuHeight);
    Splitter1->setSizes({DesignTreeHeight, DesignClientHeight - DesignTreeHeight - Splitter1->handleWidth()});
}

TForm1::~TForm1() {
    // Nothing may reach the view or the records once the widgets start to go.
    FreeTreeRecords();
    HexView.reset();
}

void TForm1::CreateMenu() {
    auto addItem = [this](QMenu* menu, const char* name, const char* caption) {
        QAction* action = menu->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    Open1 = addItem(File1, "Open1", "Open");
    Open1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    Close1 = addItem(File1, "Close1", "Close");
    Close1->setShortcuts(QKeySequence::Close);
    File1->addSeparator();
    ExportStructure1 = addItem(File1, "ExportStructure1", "Export Structure");
    ExportStructure1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    SaveRepairedCopy1 = addItem(File1, "SaveRepairedCopy1", "Save Repaired Copy...");
    SaveRepairedCopy1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    File1->addSeparator();
    Exit1 = addItem(File1, "Exit1", "Exit");
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    Control1 = menuBar()->addMenu(QStringLiteral("&View"));
    Control1->setObjectName(QStringLiteral("Control1"));
    FullExpand1 = addItem(Control1, "FullExpand1", "Full Expand");
    FullCollapse1 = addItem(Control1, "FullCollapse1", "Full Collapse");
    // Letters rather than Ctrl++ / Ctrl+-, which need Shift on many keyboards.
    FullExpand1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    FullCollapse1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));

    ools1 = menuBar()->addMenu(QStringLiteral("&Tools"));
    ools1->setObjectName(QStringLiteral("ools1"));
    HexEditChunk1 = addItem(ools1, "HexEditChunk1", "Hex Edit Chunk");
    HexEditChunk1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    ools1->addSeparator();
    Validation1 = addItem(ools1, "Validation1", "Validation");
    Validation1->setShortcut(QKeySequence(Qt::Key_F7));

    Help1 = menuBar()->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    CheckForUpdates1 = addItem(Help1, "CheckForUpdates1", "Check For Updates");
    CheckForUpdates1->setCheckable(true);
    CheckForUpdates1->setChecked(true);
    About1 = addItem(Help1, "About1", "About");
    // The only help there is.
    About1->setShortcuts(QKeySequence::HelpContents);

    connect(Open1, &QAction::triggered, this, [this] { Open1Click(); });
    connect(Close1, &QAction::triggered, this, [this] { Close1Click(); });
    connect(ExportStructure1, &QAction::triggered, this, [this] { ExportStructure1Click(); });
    connect(SaveRepairedCopy1, &QAction::triggered, this, [this] { SaveRepairedCopy1Click(); });
    connect(HexEditChunk1, &QAction::triggered, this, [this] { HexEditChunk1Click(); });
    connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    connect(FullExpand1, &QAction::triggered, this, [this] { FullExpand1Click(); });
    connect(FullCollapse1, &QAction::triggered, this, [this] { FullCollapse1Click(); });
    connect(About1, &QAction::triggered, this, [this] { About1Click(); });
    connect(Validation1, &QAction::triggered, this, [this] { Validation1Click(); });
    connect(CheckForUpdates1, &QAction::triggered, this, [this] { CheckForUpdates1Click(); });
}

void TForm1::UpdateTitle() {
    QString caption = QStringLiteral("Ravelin");
    if (!CurrentFileName.empty()) caption += QStringLiteral(" (") + DisplayName(CurrentFileName) + QLatin1Char(')');
    setWindowTitle(caption);
}

void TForm1::FreeTreeRecords() noexcept {
    GuardedVoid("TForm1.FreeTreeRecords", [this] {
        if (TreeView1->topLevelItemCount() == 0) return;
        TTreeWidgetNodes nodes(TreeView1);
        const TTreeNode root = TTreeWidgetNodes::Handle(TreeView1->topLevelItem(0));
        FreeChunkNodeData(&nodes, root);
        delete nodes.Data(root);
        nodes.SetData(root, nullptr);
    });
}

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
        TProcessing processing(this);
        Reader.reset();
        auto reader = std::make_unique<TAVIReader>();
        int32_t loaded = E_FAIL;
        FWork->Run([&](const TBackgroundWork::TReport&) { loaded = reader->LoadFile(fileName); });
        if (loaded != S_OK) return false;
        Reader = std::move(reader);

        FreeTreeRecords();
        TreeView1->clear();
        TTreeWidgetNodes nodes(TreeView1);
        auto rootData = std::make_unique<TChunkNodeData>();
        rootData->ListType = 0;
        rootData->ChunkSize = Reader->Stream->Size();
        rootData->ChunkOffset = 0;
        // The root goes into the widget only when the tree below it is built: items added to a
        // detached parent cost no view updates.
        auto* root = new QTreeWidgetItem(QStringList{DisplayName(fileName)});
        TTreeWidgetNodes detached(nullptr);
        detached.SetData(TTreeWidgetNodes::Handle(root), rootData.release());
        try {
            UpdateTreeView(&nodes, TTreeWidgetNodes::Handle(root), 0, TStructureLineProc(), *Reader->RootChunk);
        } catch (...) {
            // Whatever was added stays in the tree, so that unloading releases its records.
            TreeView1->insertTopLevelItem(0, root);
            throw;
        }
        TreeView1->insertTopLevelItem(0, root);

        HexView = std::make_unique<THexView>();
        HexView->Init(ListBox1, ScrollBar1);
        HexView->OpenFile(fileName);

        CurrentFileName = fileName;
        UpdateTitle();
        root->setExpanded(true);
        if (root->childCount() > 0) root->child(0)->setExpanded(true);
        return true;
    });
}

bool TForm1::UnLoadFile() {
    return Guarded("TForm1.UnLoadFile", false, [&] {
        TProcessing processing(this);
        FreeTreeRecords();
        TreeView1->clear();
        Reader.reset();
        ListBox1->clear();
        HexView.reset();
        CurrentFileName.clear();
        UpdateTitle();
        return true;
    });
}

void TForm1::Open1Click() {
    GuardedVoid("TForm1.Open1Click", [&] {
        const auto chosen =
            Dialogs().OpenFileName(this, QString::fromLatin1(OpenDialog1Filter), DialogStartPath(CurrentFileName));
        if (!chosen) return;
        RememberDialogFolder(*chosen);
        const std::string fileName = LocalName(*chosen);
        if (!FileExists(fileName)) return;
        TWaitCursor wait;
        UnLoadFile();
        LoadFile(fileName);
        if (HexView) HexView->RefreshFileData(0);
    });
}

void TForm1::Close1Click() {
    GuardedVoid("TForm1.Close1Click", [&] { UnLoadFile(); });
}

void TForm1::Exit1Click() {
    GuardedVoid("TForm1.Exit1Click", [&] { close(); });
}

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

void TForm1::ExportStructure1Click() {
    GuardedVoid("TForm1.ExportStructure1Click", [&] {
        if (!Reader) {
            DebugError("TForm1.ExportStructure1Click", "there is no file loaded");
            Dialogs().ShowError(this, QStringLiteral("There is no file loaded."));
            return;
        }
        ExportStructure(this, *FWork, CurrentFileName, *Reader);
    });
}

void TForm1::SaveRepairedCopy1Click() {
    GuardedVoid("TForm1.SaveRepairedCopy1Click", [&] {
        if (!Reader) {
            DebugError("TForm1.SaveRepairedCopy1Click", "there is no file loaded");
            Dialogs().ShowError(this, QStringLiteral("There is no file loaded."));
            return;
        }
        if (const auto copy = SaveRepairedCopy(this, *FWork, CurrentFileName)) LoadFile(*copy);
    });
}

void TForm1::HexEditChunk1Click() {
    GuardedVoid("TForm1.HexEditChunk1Click", [&] {
        if (!Reader) {
            Dialogs().ShowError(this, QStringLiteral("There is no file loaded."));
            return;
        }
        // Field lines carry no record: there is no chunk to edit.
        const TChunkNodeData* data = TTreeWidgetNodes::ItemData(TreeView1->currentItem());
        if (data == nullptr || data->ChunkSize <= 0) return;
        if (data->ChunkSize > HexEditMaxSize) {
            Dialogs().ShowMessage(this, QStringLiteral("Chunk too big"));
            return;
        }
        if (!EditFile(CurrentFileName, " [" + FourCCToStr(data->ListType) + "]", data->ChunkOffset, data->ChunkSize))
            return;
        if (!Dialogs().ConfirmYesNo(this, QStringLiteral("Do you want to reload the file with the new changes?")))
            return;
        // The records go with the tree: what finds the edited chunk again is copied first.
        const TChunkPlace edited = PlaceOf(TreeView1->currentItem());
        const int64_t dumpOffset = HexView ? HexView->Offset() : 0;
        const std::string fileName = CurrentFileName;
        UnLoadFile();
        if (!LoadFile(fileName)) return;
        if (QTreeWidgetItem* again = FindChunkItem(TreeView1, edited)) {
            TreeView1->setCurrentItem(again);
            TreeView1->scrollToItem(again);
        }
        if (HexView) HexView->RefreshFileData(dumpOffset);
    });
}

void TForm1::Splitter1Moved() {
    GuardedVoid("TForm1.Splitter1Moved", [&] {
        if (HexView) HexView->RefreshFileData(-1);
    });
}

void TForm1::MoveDumpToSelectedNode() {
    const TChunkNodeData* data = TTreeWidgetNodes::ItemData(TreeView1->currentItem());
    if (data != nullptr && HexView) HexView->RefreshFileData(data->ChunkOffset);
}

void TForm1::TreeView1KeyUp() { MoveDumpToSelectedNode(); }

void TForm1::TreeView1MouseDown() { MoveDumpToSelectedNode(); }

bool TForm1::TreeView1WindowProc(QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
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

void TForm1::WMDROPFILES(const QStringList& fileNames) {
    GuardedVoid("TForm1.WMDROPFILES", [&] {
        TWaitCursor wait;
        for (const QString& name : fileNames) {
            const std::string fileName = LocalName(name);
            if (!FileExists(fileName)) continue;
            UnLoadFile();
            LoadFile(fileName);
        }
    });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (FDropHookInstalled && watched == TreeView1->viewport()) return TreeView1WindowProc(event);
    // The page holds as many lines as the list box shows: when it grows or shrinks with the
    // window, the page is read again from the same first line.
    if (watched == ListBox1->viewport() && event->type() == QEvent::Resize && HexView) HexView->RefreshFileData(-1);
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::LoadRegistry() {
    GuardedVoid("TForm1.LoadRegistry", [&] { FSettings.Load(); });
}

void TForm1::SaveRegistry() {
    GuardedVoid("TForm1.SaveRegistry", [&] { FSettings.Save(); });
}

QMargins TForm1::CurrentFrameMargins() const {
    return FSettings.KnownFrame(windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins());
}

void TForm1::ApplyStoredGeometry() {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->availableGeometry());
    const TWindowPlacement placement = FSettings.Placement(geometry(), CurrentFrameMargins(), screens);
    if (placement.Move)
        setGeometry(placement.Client);
    else if (placement.Resize)
        resize(placement.Client.size());
    if (FSettings.TreeViewHeight > 0) {
        const int total = Splitter1->height() - Splitter1->handleWidth();
        Splitter1->setSizes({FSettings.TreeViewHeight, std::max(total - FSettings.TreeViewHeight, 1)});
    }
    setWindowState(placement.Maximised ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TForm1::CaptureGeometry() {
    FSettings.Capture({frameGeometry(), geometry(), normalGeometry(), windowState(), TreeView1->height()});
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
        PluginPath.clear();
        FSettings.CheckForUpdates = true;
        LoadRegistry();

        ApplyStoredGeometry();

        TreeView1->viewport()->installEventFilter(this);
        TreeView1->viewport()->setAcceptDrops(true);
        FDropHookInstalled = true;

        UpdateTitle();

        QString folder = QCoreApplication::applicationDirPath();
        if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
        const QString plugin = folder + QStringLiteral("Caldrith.mvl");
        if (QFileInfo::exists(plugin)) PluginPath = plugin;

        CheckForUpdates1->setChecked(FSettings.CheckForUpdates);
        if (FSettings.CheckForUpdates) tmUpdate->start();
    });
}

void TForm1::FormClose() {
    if (FDropHookInstalled) {
        TreeView1->viewport()->removeEventFilter(this);
        TreeView1->viewport()->setAcceptDrops(false);
        FDropHookInstalled = false;
    }
    GuardedVoid("TForm1.FormClose", [&] {
        CaptureGeometry();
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
    event->accept();
}

void TForm1::Validation1Click() {
    GuardedVoid("TForm1.Validation1Click", [&] {
        if (!Reader) {
            Dialogs().ShowError(this, QStringLiteral("There is no file loaded."));
            return;
        }
        // Without a plug-in nothing is shown: the window needs one to be of any use.
        ShowMediaValidation(LocalName(PluginPath), CurrentFileName, [this](int64_t offset) { GoToChunkAt(offset); });
    });
}

void TForm1::tmUpdateTimer() {
    GuardedVoid("TForm1.tmUpdateTimer", [&] {
        tmUpdate->stop();
        if (FWork->IsRunning()) {
            FUpdateDue = true;
            return;
        }
        // The answer comes back through the event loop, so the window stays responsive meanwhile.
        UpdateCheck->OfferUpdate(
            [this](const QString& question) {
                return Guarded("TForm1.tmUpdateTimer", false, [&] { return Dialogs().ConfirmYesNo(this, question); });
            },
            [](const QUrl& page) { GuardedVoid("TForm1.tmUpdateTimer", [&] { QDesktopServices::openUrl(page); }); });
    });
}

void TForm1::CheckForUpdates1Click() {
    GuardedVoid("TForm1.CheckForUpdates1Click", [&] {
        FSettings.CheckForUpdates = !FSettings.CheckForUpdates;
        CheckForUpdates1->setChecked(FSettings.CheckForUpdates);
    });
}

void TForm1::CreateNavigation() {
    Control1->addSeparator();
    GoToOffset1 = Control1->addAction(QStringLiteral("&Go to Offset..."));
    GoToOffset1->setObjectName(QStringLiteral("GoToOffset1"));
    GoToOffset1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    connect(GoToOffset1, &QAction::triggered, this, [this] { GoToOffset1Click(); });

    TreePopupMenu = new QMenu(TreeView1);
    TreePopupMenu->setObjectName(QStringLiteral("TreePopupMenu"));
    CopyOffset1 = TreePopupMenu->addAction(QStringLiteral("Copy &Offset"));
    CopyOffset1->setObjectName(QStringLiteral("CopyOffset1"));
    CopyLabel1 = TreePopupMenu->addAction(QStringLiteral("Copy &Label"));
    CopyLabel1->setObjectName(QStringLiteral("CopyLabel1"));
    CopyLabel1->setShortcut(QKeySequence::Copy);
    // Ctrl+C belongs to the tree only: the dump and the other windows keep their own.
    CopyLabel1->setShortcutContext(Qt::WidgetShortcut);
    TreeView1->addAction(CopyLabel1);
    TreePopupMenu->addSeparator();
    // The very item of the Tools menu, so that both run the same editor with the same checks.
    TreePopupMenu->addAction(HexEditChunk1);
    connect(CopyOffset1, &QAction::triggered, this, [this] { CopyOffset1Click(); });
    connect(CopyLabel1, &QAction::triggered, this, [this] { CopyLabel1Click(); });

    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TreeView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { TreeView1ContextPopup(pos); });
}

bool TForm1::GoToChunkAt(int64_t offset) {
    return Guarded("TForm1.GoToChunkAt", false, [&] {
        if (!Reader || TreeView1->topLevelItemCount() == 0) return false;
        const TTreeWidgetNodes nodes(TreeView1);
        QTreeWidgetItem* item =
            TTreeWidgetNodes::Item(FindChunkNode(nodes, TTreeWidgetNodes::Handle(TreeView1->topLevelItem(0)), offset));
        if (item == nullptr) return false;
        for (QTreeWidgetItem* parent = item->parent(); parent != nullptr; parent = parent->parent())
            parent->setExpanded(true);
        TreeView1->setCurrentItem(item);
        TreeView1->scrollToItem(item);
        if (HexView) HexView->RefreshFileData(offset);
        return true;
    });
}

void TForm1::GoToOffset1Click() {
    GuardedVoid("TForm1.GoToOffset1Click", [&] {
        if (!Reader || !HexView) {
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
        const int64_t size = Reader->Stream->Size();
        if (offset >= size) {
            const QString text = QStringLiteral("Offset %1 is past the end of the file (%2 bytes).");
            Dialogs().ShowError(this, text.arg(typed).arg(size));
            return;
        }
        HexView->RefreshFileData(offset);
        // The dump takes the focus: the release of the Return that closed the question would
        // otherwise reach the tree, which moves the dump back to its selected chunk.
        ListBox1->setFocus();
    });
}

void TForm1::CopyOffset1Click() {
    GuardedVoid("TForm1.CopyOffset1Click", [&] {
        const TChunkNodeData* data = TTreeWidgetNodes::ItemData(TreeView1->currentItem());
        if (data == nullptr) return;
        const QString digits = QString::number(static_cast<qulonglong>(data->ChunkOffset), 16).toUpper();
        QGuiApplication::clipboard()->setText(QStringLiteral("0x") + digits.rightJustified(16, QLatin1Char('0')));
    });
}

void TForm1::CopyLabel1Click() {
    GuardedVoid("TForm1.CopyLabel1Click", [&] {
        if (const QTreeWidgetItem* item = TreeView1->currentItem())
            QGuiApplication::clipboard()->setText(item->text(0));
    });
}

void TForm1::TreeView1ContextPopup(const QPoint& pos) {
    GuardedVoid("TForm1.TreeView1ContextPopup", [&] {
        QTreeWidgetItem* item = TreeView1->itemAt(pos);
        if (item == nullptr) return;
        TreeView1->setCurrentItem(item);
        MoveDumpToSelectedNode();
        const TChunkNodeData* data = TTreeWidgetNodes::ItemData(item);
        // Field lines are no chunk: only their text can be copied.
        CopyOffset1->setEnabled(data != nullptr);
        TreePopupMenu->popup(TreeView1->viewport()->mapToGlobal(pos));
    });
}
