#pragma once
// The modal editor of one chunk's bytes: a grid of 16 bytes a row over the bytes read when it opens,
// changed bytes kept pending and shown in red, and written back in place, one byte each, on Save
// Changes. The file never changes length.

#include "hex/ByteModel.h"
#include "hex/ui/HexGrid.h"
#include "hex/ui/HexGridEvents.h"
#include "platform/FileStream.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class QPainter;
class QPushButton;
class QRect;
class THexEditModel;

class THexEditForm : public QDialog {
public: // life cycle
    explicit THexEditForm(QWidget* parent = nullptr);
    ~THexEditForm() override;
    THexEditForm(const THexEditForm&) = delete;
    THexEditForm& operator=(const THexEditForm&) = delete;
    // What to show, before the form is: size bytes of fileName from offset, and the caption's end.
    void SetChunk(const std::string& fileName, int64_t offset, int64_t size, const std::string& captionSuffix);

public: // components
    THexGrid* StringGrid1 = nullptr;
    QPushButton* bbtnOK = nullptr;
    QPushButton* bbtnCancel = nullptr;

public: // handlers
    void FormShow();
    void FormClose();
    [[nodiscard]] QString StringGrid1GetEditMask(int col, int row);
    void StringGrid1SetEditText(int col, int row, const QString& value);
    // False refuses the cell.
    [[nodiscard]] bool StringGrid1SelectCell(int col, int row);
    void StringGrid1DrawCell(int col, int row, const QRect& rect, QPainter* painter);
    void bbtnOKClick();

public: // operations
    bool AddChangedCell(int col, int row, uint8_t value);
    [[nodiscard]] int GetChangedCellIndex(int col, int row);
    bool GetOriginalValue(int col, int row, uint8_t& value);
    bool UpdateRow(int row);
    bool SaveChanges();

public: // state
    // The bytes read when the dialog opened and the changes pending on them.
    [[nodiscard]] const TChunkBytes& Bytes() const { return FBytes; }
    [[nodiscard]] int64_t BytesRead() const { return FBytes.BytesRead(); }
    // True while the dialog holds the file open.
    [[nodiscard]] bool FileOpen() const { return FFileStream != nullptr; }
    // Changes written by the last SaveChanges.
    [[nodiscard]] size_t SavedCount() const { return FSavedCount; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    // Escape with typed changes pending asks before it throws them away; Cancel drops them as it says.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FreeAll() noexcept;

    std::string FFileName;
    std::string FCaptionSuffix;
    int64_t FOffset = 0;
    int64_t FSize = 0;
    std::unique_ptr<TFileStream> FFileStream;
    TChunkBytes FBytes;
    // The grid's questions, each sent to its handler above.
    THexGridEvents FGridEvents;
    THexEditModel* FModel = nullptr;
    int FLastCol = -1;
    int FLastRow = -1;
    bool FShown = false;
    bool FSaveFailed = false;
    size_t FSavedCount = 0;
};

// The value of a byte cell's text: two hexadecimal digits, a blank counting as 0 in its place.
// False when the text is longer than two characters or holds anything else.
[[nodiscard]] bool CellTextValue(const QString& text, uint8_t& value);

// True when the existing file can be opened for reading and writing beside other handles.
[[nodiscard]] bool CanOpenReadWriteFile(const std::string& fileName) noexcept;

// Shows the editor modally over size bytes of fileName from offset; true when it closed through Save
// Changes. Nothing is shown when the file is missing or cannot be opened for writing.
bool EditFile(const std::string& fileName, const std::string& captionSuffix, int64_t offset, int64_t size) noexcept;

// The largest range the editor takes: it holds the whole range in memory.
inline constexpr int64_t HexEditMaxSize = 104857600;
