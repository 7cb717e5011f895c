#pragma once
// The main window: owns the one loaded file, shows its structure tree and its hex dump, and hosts
// the menu entries of the tools.

#include "app/ExportFlow.h"
#include "app/WindowSettings.h"
#include "hex/ui/HexView.h"
#include "model/AVIReader.h"

#include <QMainWindow>
#include <QStringList>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QListWidget;
class QMenu;
class QScrollBar;
class QSplitter;
class QTimer;
class TBackgroundWork;
class TUpdateCheck;

// The structure tree; tells of key releases and mouse presses after it has handled them itself, so
// that the node they selected is the current one.
class TTreeView : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    std::function<void()> OnKeyUp;
    std::function<void()> OnMouseDown;

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class TForm1 : public QMainWindow {
public: // life cycle
    TForm1();
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

public: // components
    TTreeView* TreeView1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Close1 = nullptr;
    QAction* ExportStructure1 = nullptr;
    QAction* SaveRepairedCopy1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Control1 = nullptr;
    QAction* FullExpand1 = nullptr;
    QAction* FullCollapse1 = nullptr;
    QMenu* ools1 = nullptr;
    // The tools, each with its own window.
    QAction* HexEditChunk1 = nullptr;
    QAction* Validation1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* CheckForUpdates1 = nullptr;
    QAction* About1 = nullptr;
    // The update check's start-up timer: fires once, 10 s after the window is shown.
    QTimer* tmUpdate = nullptr;
    // Asks the product web site for a newer version; tests point it at a server of their own.
    TUpdateCheck* UpdateCheck = nullptr;

    static constexpr const char* OpenDialog1Filter =
        "RIFF Media Files (*.avi; *.divx)|*.avi;*.divx|AVI Movie Files (*.avi)|*.avi|DivX Movie Files "
        "(*.divx)|*.divx|All Files (*.*)|*.*";
    static constexpr const char* SaveTextFileDialog1Filter = ExportDialogFilter;

public: // fields
    std::unique_ptr<THexView> HexView;
    std::string CurrentFileName;
    std::unique_ptr<TAVIReader> Reader;
    QString PluginPath;

public: // operations
    bool LoadFile(const std::string& fileName);
    bool UnLoadFile();
    void UpdateTitle();
    void LoadRegistry();
    void SaveRegistry();
    // Whether the update check runs at the next start.
    [[nodiscard]] bool CheckForUpdates() const { return FSettings.CheckForUpdates; }

public: // handlers
    void Open1Click();
    void Close1Click();
    void ExportStructure1Click();
    // File > Save Repaired Copy: the repair into a new file beside the loaded one, its changes
    // listed, then the offer to open the copy.
    void SaveRepairedCopy1Click();
    // Tools > Hex Edit Chunk: the editor on the selected chunk, then the offer to reload.
    void HexEditChunk1Click();
    void Exit1Click();
    void FullExpand1Click();
    void FullCollapse1Click();
    void About1Click();
    void Splitter1Moved();
    void TreeView1KeyUp();
    void TreeView1MouseDown();
    // Sees the events of the tree's viewport while the window is shown; true when it took one.
    bool TreeView1WindowProc(QEvent* event);
    // Loads the dropped files one after the other; names that are no existing file are skipped.
    void WMDROPFILES(const QStringList& fileNames);
    void FormShow();
    void FormClose();
    void Validation1Click();
    // Once per run: a newer published version is offered with a Yes/No question.
    void tmUpdateTimer();
    // Switches the setting for the next start; the timer of this run is left as it is.
    void CheckForUpdates1Click();

public: // finding places in the file
    // Go to Offset (Ctrl+G) in the View menu.
    QAction* GoToOffset1 = nullptr;
    // The tree's context menu: Copy Offset, Copy Label (Ctrl+C in the tree) and Tools > Hex Edit Chunk.
    QMenu* TreePopupMenu = nullptr;
    QAction* CopyOffset1 = nullptr;
    QAction* CopyLabel1 = nullptr;

    // Selects the deepest chunk that holds offset (or the list it lies in, past the list's cut-off),
    // opening its parents, and moves the dump to offset; false, changing nothing, when no chunk
    // holds it.
    bool GoToChunkAt(int64_t offset);
    // Asks for an offset, decimal or 0x hex, and moves the dump there; an answer that is no offset
    // in the file is told and moves nothing.
    void GoToOffset1Click();
    // The selected chunk's offset, as its line shows it.
    void CopyOffset1Click();
    // The selected line's text, chunk or field.
    void CopyLabel1Click();
    // Makes the line under pos the selected one and pops the context menu up there.
    void TreeView1ContextPopup(const QPoint& pos);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // Geometry settings to the window and back.
    void ApplyStoredGeometry();
    void CaptureGeometry();
    [[nodiscard]] QMargins CurrentFrameMargins() const;
    void CreateMenu();
    void CreateNavigation();
    void MoveDumpToSelectedNode();
    void FreeTreeRecords() noexcept;

    bool FDropHookInstalled = false;
    TWindowSettings FSettings;
    // Load, export and repair run on it.
    TBackgroundWork* FWork = nullptr;
    // The update check came due while an operation ran: it runs once the operation has ended.
    bool FUpdateDue = false;
};
