#pragma once
// The main window: owns the one loaded file and composes the tree panel, the dump panel and the
// menu entries of the tools.

#include "app/DamageFindings.h"
#include "app/ExportFlow.h"
#include "app/WindowSettings.h"
#include "hex/ui/HexView.h"
#include "model/AVIReader.h"
#include "presentation/StreamColumns.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QDockWidget;
class QListWidget;
class QMenu;
class QScrollBar;
class QSplitter;
class QTimer;
class TBackgroundValidation;
class TBackgroundWork;
class TDumpMarks;
class TDumpPanel;
class TFindingsPane;
class TFindBar;
struct TFindHit;
class QTreeWidgetItem;
class TStreamsPanel;
class TDecodeCheckForm;
class TPreviewPanel;
class TTreeView;
class TUpdateCheck;

class TForm1 : public QMainWindow {
public: // life cycle
    TForm1();
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

public: // components
    TTreeView* TreeView1 = nullptr;
    // The tree above the findings pane, the two in a splitter of their own.
    QSplitter* TreeArea = nullptr;
    // The findings of the load and of the validator that name a place; the tree marks their chunks.
    TFindingsPane* FindingsPane1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Close1 = nullptr;
    QAction* ExportStructure1 = nullptr;
    // The repair into a new file beside the loaded one, its changes listed, then the offer to open it.
    QAction* SaveRepairedCopy1 = nullptr;
    // The last files loaded, newest first, each under its number; a file gone since is removed with a
    // note. Disabled while the list is empty.
    QMenu* RecentFiles1 = nullptr;
    // Another file beside the loaded one, both trees aligned line for line (app/CompareWindow.h).
    QAction* CompareWith1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Control1 = nullptr;
    QAction* FullExpand1 = nullptr;
    QAction* FullCollapse1 = nullptr;
    // Asks for an offset, decimal or 0x hex, and moves the dump there; an answer that is no offset
    // in the file is told and moves nothing.
    QAction* GoToOffset1 = nullptr;
    // Find (Ctrl+F) opens the find bar; F3 and Shift+F3 find the next and the previous hit.
    QAction* Find1 = nullptr;
    QAction* FindNext1 = nullptr;
    QAction* FindPrevious1 = nullptr;
    // Asks for a frame of a stream and selects its chunk.
    QAction* GoToFrame1 = nullptr;
    TFindBar* FindBar1 = nullptr;
    // The selected chunk's extent and field (or the found bytes) marked in the dump.
    TDumpMarks* DumpMarks1 = nullptr;
    // Shows or hides the streams view (the dock's own toggle), remembered beside the other settings.
    QAction* Streams1 = nullptr;
    TStreamsPanel* StreamsPanel1 = nullptr;
    // Shows or hides the findings pane while a file is loaded, remembered beside the other settings.
    QAction* Findings1 = nullptr;
    QMenu* ools1 = nullptr;
    // The tools, each with its own window. The chunk editor works on the selected chunk, then
    // offers to reload.
    QAction* HexEditChunk1 = nullptr;
    QAction* Validation1 = nullptr;
    // The decoding check of the loaded file in its own window (DecodeTools.cpp).
    QAction* CheckDecoding1 = nullptr;
    // The window last opened; it deletes itself when closed.
    QPointer<TDecodeCheckForm> DecodeCheckForm;
    // The frame preview pane beside the tree and the dump, and View's item that shows or hides it.
    QDockWidget* PreviewDock = nullptr;
    TPreviewPanel* Preview = nullptr;
    QAction* FramePreview1 = nullptr;
    QMenu* Help1 = nullptr;
    // Switches the update check for the next start; the timer of this run is left as it is.
    QAction* CheckForUpdates1 = nullptr;
    QAction* About1 = nullptr;
    // The tree's context menu: Copy Offset, Copy Label (Ctrl+C in the tree) and Tools > Hex Edit Chunk.
    QMenu* TreePopupMenu = nullptr;
    QAction* CopyOffset1 = nullptr;
    QAction* CopyLabel1 = nullptr;
    // The update check's start-up timer: fires once, 10 s after the window is shown.
    QTimer* tmUpdate = nullptr;
    // Asks the product web site for a newer version; tests point it at a server of their own.
    TUpdateCheck* UpdateCheck = nullptr;

    static constexpr const char* OpenDialog1Filter =
        "RIFF Media Files (*.avi; *.divx)|*.avi;*.divx|AVI Movie Files (*.avi)|*.avi|DivX Movie Files "
        "(*.divx)|*.divx|All Files (*.*)|*.*";
    static constexpr const char* SaveTextFileDialog1Filter = ExportDialogFilter;

public: // operations
    bool LoadFile(const std::string& fileName);
    bool UnLoadFile();
    // Selects the deepest chunk that holds offset (or the list it lies in, past the list's cut-off),
    // opening its parents, and moves the dump to offset; false, changing nothing, when no chunk
    // holds it.
    bool GoToChunkAt(int64_t offset);
    // Looks for what the find bar holds, forward or backward from the selection (or the last hit),
    // and selects the hit; false when nothing was found.
    bool FindAgain(bool forward);
    // Selects the deepest chunk that holds offset and the field line there, if it shows one.
    bool SelectByteOwner(int64_t offset);
    // The validator plug-in Tools > Validation runs; found beside the program when the window starts.
    void SetPluginPath(const QString& path) { FPluginPath = path; }

public: // state
    [[nodiscard]] const TAVIReader* Reader() const { return FReader.get(); }
    [[nodiscard]] THexView* HexView() const;
    [[nodiscard]] const std::string& CurrentFileName() const { return FCurrentFileName; }
    [[nodiscard]] const QString& PluginPath() const { return FPluginPath; }
    // Whether the update check runs at the next start.
    [[nodiscard]] bool CheckForUpdates() const { return FSettings.CheckForUpdates; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private: // building
    void CreatePanels();
    void CreateMenu();
    void CreateNavigation();
    void ConnectActions();
    // Find, Go to Frame and the marks of the dump (Unit1Find.cpp).
    void CreateFind();
    void CreateDecodeTools();
    // The damage marks, the findings pane and the validator run after each load (Unit1Damage.cpp).
    void CreateDamageMarks();
    // Starts the validator over the file just loaded, or notes why it cannot run.
    void ValidateInBackground();
    // The tree's marks and the pane made anew from the findings held.
    void ShowDamage();
    // The pane is shown while a file is loaded and View > Findings is on.
    void UpdateFindingsPane();
    void ApplyFramePreviewSetting();
    void OpenPreview();
    void ShowPreviewOfSelection();

private: // handlers
    void Open1Click();
    void Close1Click();
    void ExportStructure1Click();
    void SaveRepairedCopy1Click();
    void CompareWith1Click();
    void HexEditChunk1Click();
    void Exit1Click();
    void RecentFileClick(const QString& fileName);
    // The Recent Files menu made anew from the list in the settings.
    void UpdateRecentFiles();
    void FullExpand1Click();
    void FullCollapse1Click();
    void About1Click();
    void Validation1Click();
    void CheckDecoding1Click();
    void CheckForUpdates1Click();
    void GoToOffset1Click();
    void Find1Click();
    void GoToFrame1Click();
    // The marks of the dump follow the tree's selection; a field off the page brings the dump to it.
    void TreeSelectionChanged();
    void ShowHit(const TFindHit& hit);
    // Where a search starts: the last hit while it is still selected, else the selected line.
    [[nodiscard]] int64_t FindAnchor(bool forward) const;
    // The selected chunk's offset, as its line shows it.
    void CopyOffset1Click();
    // The selected line's text, chunk or field.
    void CopyLabel1Click();
    // Makes the line under pos the selected one and pops the context menu up there.
    void TreeView1ContextPopup(const QPoint& pos);
    void Splitter1Moved();
    void MoveDumpToSelectedNode();
    // Fills the streams view from the loaded file when it is shown and has nothing yet.
    void ShowStreamsOfFile();
    // Sees the events of the tree's viewport while the window is shown; true when it took one.
    bool TreeView1WindowProc(QEvent* event);
    // Loads the dropped files one after the other; names that are no existing file are skipped.
    void WMDROPFILES(const QStringList& fileNames);
    // Once per run: a newer published version is offered with a Yes/No question.
    void tmUpdateTimer();
    void FormShow();
    void FormClose();

private: // settings
    void LoadRegistry();
    void SaveRegistry();
    void ApplyStoredGeometry();
    void CaptureGeometry();
    [[nodiscard]] QMargins CurrentFrameMargins() const;
    void UpdateTitle();

private:
    TDumpPanel* FDump = nullptr;
    TBackgroundWork* FWork = nullptr;
    std::unique_ptr<TAVIReader> FReader;
    // The loaded file's streams tables and chart runs, made with the load, until the streams view takes them.
    std::unique_ptr<TStreamsData> FStreamsReady;
    TStreamsRuns FRunsReady;
    std::string FCurrentFileName;
    QString FPluginPath;
    TWindowSettings FSettings;
    bool FDropHookInstalled = false;
    TBackgroundValidation* FValidation = nullptr;
    std::vector<TDamageFinding> FParserFindings;
    std::vector<TDamageFinding> FValidatorFindings;
    // Said under the findings: the validator's run going on, or why there is none.
    QString FValidationNote;
    // The update check came due while an operation ran: it runs once the operation has ended.
    bool FUpdateDue = false;
    // The line the last hit selected and the hit's offset.
    const QTreeWidgetItem* FLastHitItem = nullptr;
    int64_t FLastHitOffset = -1;
};
