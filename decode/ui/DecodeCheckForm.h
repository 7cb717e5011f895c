#pragma once
// Tools > Check Decoding: the decoding check of the loaded file in a window of its own, run on a
// worker with its progress, the frames and blocks that did not decode listed like the validation
// window's findings; double-click leads to the chunk.

#include "decode/DecodeCheck.h"

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

class TDecodeCheckForm : public QDialog {
public: // life cycle
    TDecodeCheckForm(QWidget* parent, std::string fileName, std::function<void(int64_t)> goToChunk);
    ~TDecodeCheckForm() override;

public: // components
    QPushButton* btnStart = nullptr;
    QProgressBar* pbProgress = nullptr;
    QTableWidget* lvProblems = nullptr;
    QLabel* lbSummary = nullptr;

public: // operations
    void Start();
    [[nodiscard]] bool IsRunning() const { return FWorker.joinable(); }
    // Waits for a running check to end (tests).
    void WaitForCheck();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Show(const TFileDecodeCheck& check);
    void ProblemDoubleClicked(int row);
    void Join();

    std::string FFileName;
    std::function<void(int64_t)> FGoToChunk;
    std::atomic<bool> FStop{false};
    std::thread FWorker;
};

// Shows the window over parent for fileName and starts the check.
TDecodeCheckForm* ShowDecodeCheck(QWidget* parent, const std::string& fileName, std::function<void(int64_t)> goToChunk);
