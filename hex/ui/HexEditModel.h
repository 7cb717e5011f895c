#pragma once
// The chunk editor's grid as a table model: the bytes as read, the pending changes and the few texts
// typed into cells, all read on demand. Nothing is held per cell, so a chunk of 100 MiB costs its
// bytes and the view's row geometry, not a string per cell. Model row r is grid row r + 1 and model
// column c grid column c + 1; the model's own interface below speaks in grid terms.

#include "hex/ByteModel.h"
#include "hex/ui/HexGridEvents.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <unordered_map>

class THexEditModel : public QAbstractTableModel {
public:
    static constexpr int ByteColumns = TChunkBytes::Columns;
    static constexpr int TextColumn = ByteColumns + 1; // grid column of the text; the model's column 16

    // Edits typed into a cell are told to events.
    THexEditModel(QObject* parent, const TChunkBytes& bytes, const THexGridEvents& events);

public: // the table
    [[nodiscard]] int rowCount(const QModelIndex& parent) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

public: // cell texts, in grid terms
    // The cell's text as the grid shows it ("" for row 0, column 0 is the offset label).
    [[nodiscard]] QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);
    // Forgets every text set, so that each cell shows its byte again.
    void ClearTexts();

public: // telling the view
    void CellChanged(int col, int row);
    void AllChanged();
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }

private:
    const TChunkBytes& FBytes;
    const THexGridEvents& FEvents;
    // Texts the user typed, by byte index; every other byte cell shows its value's two digits.
    std::unordered_map<int64_t, QString> FCellTexts;
    // Text columns rebuilt by the form, by grid row; the others show the bytes as read.
    std::unordered_map<int, QString> FRowTexts;
};

// A reset of the model around a change of the bytes' range, ended also when the change throws.
class TModelReset {
public:
    explicit TModelReset(THexEditModel* model) : FModel(model) {
        if (FModel != nullptr) FModel->BeginReset();
    }
    ~TModelReset() {
        if (FModel != nullptr) FModel->EndReset();
    }
    TModelReset(const TModelReset&) = delete;
    TModelReset& operator=(const TModelReset&) = delete;

private:
    THexEditModel* FModel;
};
