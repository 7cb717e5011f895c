// The main window's menus, their shortcuts and the tree's context menu, each item tied to its handler.

#include "app/TreePanel.h"
#include "app/Unit1.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

// Builds the four menu bar menus. Each object name matches its member's name, and the later Create
// functions add to Control1 and reuse HexEditChunk1, so this must run first.
void TForm1::CreateMenu() {
    // Adds an item with its caption and object name and returns it, so the caller can add
    // shortcuts.
    auto addItem = [this](QMenu* menu, const char* name, const char* caption) {
        QAction* action = menu->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    Open1 = addItem(File1, "Open1", "&Open");
    Open1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    Close1 = addItem(File1, "Close1", "&Close");
    // Ctrl+W and Ctrl+F4 whatever the desktop: the platform's own list for Close leaves Ctrl+F4 out
    // on most Linux desktops.
    QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
    for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_F4)})
        if (!closeKeys.contains(key)) closeKeys.push_back(key);
    Close1->setShortcuts(closeKeys);
    File1->addSeparator();
    ExportStructure1 = addItem(File1, "ExportStructure1", "&Export Structure");
    ExportStructure1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    SaveRepairedCopy1 = addItem(File1, "SaveRepairedCopy1", "Save &Repaired Copy...");
    SaveRepairedCopy1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    File1->addSeparator();
    RecentFiles1 = File1->addMenu(QStringLiteral("Recent &Files"));
    RecentFiles1->setObjectName(QStringLiteral("RecentFiles1"));
    // UpdateRecentFiles enables it once the list has an entry.
    RecentFiles1->setEnabled(false);
    File1->addSeparator();
    Exit1 = addItem(File1, "Exit1", "E&xit");
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Captioned View, though it is the Control1 member. Find, Go to Offset and Findings are added
    // to it later.
    Control1 = menuBar()->addMenu(QStringLiteral("&View"));
    Control1->setObjectName(QStringLiteral("Control1"));
    FullExpand1 = addItem(Control1, "FullExpand1", "Full &Expand");
    FullCollapse1 = addItem(Control1, "FullCollapse1", "Full &Collapse");
    // Letters rather than Ctrl++ / Ctrl+-, which need Shift on many keyboards.
    FullExpand1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    FullCollapse1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));

    ools1 = menuBar()->addMenu(QStringLiteral("&Tools"));
    ools1->setObjectName(QStringLiteral("ools1"));
    HexEditChunk1 = addItem(ools1, "HexEditChunk1", "&Hex Edit Chunk");
    HexEditChunk1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    ools1->addSeparator();
    Validation1 = addItem(ools1, "Validation1", "&Validation");
    Validation1->setShortcut(QKeySequence(Qt::Key_F7));

    Help1 = menuBar()->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    CheckForUpdates1 = addItem(Help1, "CheckForUpdates1", "Check For &Updates");
    CheckForUpdates1->setCheckable(true);
    // Starts checked.
    CheckForUpdates1->setChecked(true);
    About1 = addItem(Help1, "About1", "&About");
    // The only help there is.
    About1->setShortcuts(QKeySequence::HelpContents);
}

// Needs TreeView1, Control1 and HexEditChunk1, so it must run after CreateMenu.
void TForm1::CreateNavigation() {
    Control1->addSeparator();
    GoToOffset1 = Control1->addAction(QStringLiteral("&Go to Offset..."));
    GoToOffset1->setObjectName(QStringLiteral("GoToOffset1"));
    GoToOffset1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));

    TreePopupMenu = new QMenu(TreeView1);
    TreePopupMenu->setObjectName(QStringLiteral("TreePopupMenu"));
    CopyOffset1 = TreePopupMenu->addAction(QStringLiteral("Copy &Offset"));
    CopyOffset1->setObjectName(QStringLiteral("CopyOffset1"));
    CopyLabel1 = TreePopupMenu->addAction(QStringLiteral("Copy &Label"));
    CopyLabel1->setObjectName(QStringLiteral("CopyLabel1"));
    CopyLabel1->setShortcut(QKeySequence::Copy);
    // Ctrl+C belongs to the tree only: the dump and the other windows keep their own.
    CopyLabel1->setShortcutContext(Qt::WidgetShortcut);
    // A widget-context shortcut fires only from an action added to that widget, so the action must
    // sit on the tree as well as in the popup.
    TreeView1->addAction(CopyLabel1);
    TreePopupMenu->addSeparator();
    // The very item of the Tools menu, so that both run the same editor with the same checks.
    TreePopupMenu->addAction(HexEditChunk1);
    // The tree's menu requests go to TreeView1ContextPopup, which selects the line under the
    // pointer first.
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TreeView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { TreeView1ContextPopup(pos); });
}

void TForm1::ConnectActions() {
    // Ties each action's trigger to a member handler through a pointer to member. Every action
    // must already exist, so this runs after CreateMenu and CreateNavigation.
    const auto on = [this](QAction* action, void (TForm1::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    on(Open1, &TForm1::Open1Click);
    on(Close1, &TForm1::Close1Click);
    on(ExportStructure1, &TForm1::ExportStructure1Click);
    on(SaveRepairedCopy1, &TForm1::SaveRepairedCopy1Click);
    on(HexEditChunk1, &TForm1::HexEditChunk1Click);
    on(Exit1, &TForm1::Exit1Click);
    on(FullExpand1, &TForm1::FullExpand1Click);
    on(FullCollapse1, &TForm1::FullCollapse1Click);
    on(About1, &TForm1::About1Click);
    on(Validation1, &TForm1::Validation1Click);
    on(CheckForUpdates1, &TForm1::CheckForUpdates1Click);
    on(GoToOffset1, &TForm1::GoToOffset1Click);
    on(CopyOffset1, &TForm1::CopyOffset1Click);
    on(CopyLabel1, &TForm1::CopyLabel1Click);
}

void TForm1::UpdateRecentFiles() {
    RecentFiles1->clear();
    int number = 0;
    for (const QString& fileName : FSettings.RecentFiles) {
        ++number;
        // The number is the item's access letter; a name's own ampersands are shown as they are.
        QString caption = QStringLiteral("&%1 ").arg(number);
        // The second file named "a&b.avi" gets the caption "&2 a&&b.avi": it shows as "2 a&b.avi"
        // with 2 as its access key.
        caption += QString(fileName).replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = RecentFiles1->addAction(caption);
        action->setObjectName(QStringLiteral("RecentFile%1").arg(number));
        // The name is captured by value, so the item opens that file even after the settings' list
        // changes.
        connect(action, &QAction::triggered, this, [this, fileName] { RecentFileClick(fileName); });
    }
    RecentFiles1->setEnabled(number > 0);
}
