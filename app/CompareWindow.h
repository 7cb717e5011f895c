#pragma once
// File > Compare With: the loaded file (A) and another (B) side by side, their chunk trees aligned
// line for line with the differences coloured, a dump of each below, F8 / Shift+F8 to the next or
// previous difference; selecting a chunk on one side selects its partner on the other.

#include "compare/Compare.h"
#include "model/AVIReader.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class TDumpPanel;

class TCompareWindow : public QDialog {
public:
    // Loads both files; IsLoaded says whether that worked (why in LoadError).
    TCompareWindow(QWidget* parent, const std::string& fileA, const std::string& fileB);
    ~TCompareWindow() override;
    TCompareWindow(const TCompareWindow&) = delete;
    TCompareWindow& operator=(const TCompareWindow&) = delete;

    [[nodiscard]] bool IsLoaded() const { return FLoaded; }
    [[nodiscard]] const QString& LoadError() const { return FLoadError; }
    [[nodiscard]] const TDiffResult& Result() const { return FResult; }

    QTreeWidget* TreeA = nullptr;
    QTreeWidget* TreeB = nullptr;
    TDumpPanel* DumpA = nullptr;
    TDumpPanel* DumpB = nullptr;
    QLabel* Summary = nullptr;
    QAction* NextDifference = nullptr;     // F8
    QAction* PreviousDifference = nullptr; // Shift+F8

    // The row of the selected line (-1 for none, or for a field line of a changed chunk's).
    [[nodiscard]] int32_t SelectedRow() const;
    // Selects row on both sides, opening its parents, and moves both dumps to its chunks.
    void SelectRow(int32_t row);
    // The lines of row in each tree; nullptr for a row not shown.
    [[nodiscard]] QTreeWidgetItem* ItemA(int32_t row) const;
    [[nodiscard]] QTreeWidgetItem* ItemB(int32_t row) const;

private:
    bool Load(const std::string& fileA, const std::string& fileB);
    void BuildTrees();
    void ConnectTrees();
    void StepDifference(int direction);
    void Follow(QTreeWidget* from, QTreeWidgetItem* current);

    std::unique_ptr<TAVIReader> FReaderA, FReaderB;
    TDiffResult FResult;
    bool FLoaded = false;
    QString FLoadError;
    std::vector<QTreeWidgetItem*> FItemsA, FItemsB; // by row
    std::vector<int32_t> FDifferences;              // rows shown that differ, in order
    bool FFollowing = false;
};

// Opens the window over fileA and fileB (told and nothing opened when one cannot be loaded); it
// deletes itself when closed. The window, or nullptr.
TCompareWindow* ShowCompareWindow(QWidget* parent, const std::string& fileA, const std::string& fileB);
