#pragma once
// The dump panel: one page of the loaded file's hex dump in a list box, beside a scroll bar that
// stands for the whole file.

#include "hex/ui/HexView.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QListWidget;
class QScrollBar;

class TDumpPanel : public QWidget {
public:
    explicit TDumpPanel(QWidget* parent);
    ~TDumpPanel() override;
    TDumpPanel(const TDumpPanel&) = delete;
    TDumpPanel& operator=(const TDumpPanel&) = delete;

    QListWidget* const ListBox1;
    QScrollBar* const ScrollBar1;

    // Shows fileName from its first page.
    void Open(const std::string& fileName);
    // Empties the list and lets the file go.
    void Close();
    // Moves the page to offset; a negative offset reads the page at the current offset again.
    // Nothing without a file.
    void MoveTo(int64_t offset);
    // The view over the open file, or nullptr.
    [[nodiscard]] THexView* View() const { return FView.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<THexView> FView;
};
