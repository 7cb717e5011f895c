#pragma once
// The frame preview: the picture of the selected video chunk (decoded from the key frame before it,
// scaled to the panel) with its frame number, time and picture type, or the selected audio chunk's
// samples as a small waveform. Decoding runs on a worker of the panel's own; of requests that pile
// up while it works, only the newest is answered.

#include "decode/FramePreview.h"

#include <QImage>
#include <QWidget>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QLabel;

class TPreviewPanel : public QWidget {
public: // life cycle
    explicit TPreviewPanel(QWidget* parent);
    ~TPreviewPanel() override;

public: // components
    QLabel* lbPicture = nullptr;
    QLabel* lbCaption = nullptr;

public: // operations
    // The file whose chunks are shown from now on (the streams as its model holds them).
    void Open(const std::string& fileName, std::vector<TDecodeStream> streams);
    void Close();
    // Shows the data chunk whose head is at offset; anything else clears the panel.
    void ShowChunk(int64_t offset);
    // True while a request is being decoded or waits (tests).
    [[nodiscard]] bool IsBusy() const;
    // What is shown: the picture at full size, or the waveform as drawn.
    [[nodiscard]] const QImage& Shown() const { return FImage; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TRequest {
        uint64_t Number = 0;
        int64_t Offset = -1;
    };
    void Work();
    void Answer(uint64_t number, QImage image, QString caption);
    void Rescale();

    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::unique_ptr<TFramePreview> FPreview; // the worker's, guarded by FLock while it is replaced
    TRequest FPending;                       // Offset -1: none waits
    uint64_t FNewest = 0;                    // the number of the newest request
    uint64_t FAnswered = 0;                  // the number of the newest answer shown
    bool FWorking = false;
    bool FQuit = false;
    std::thread FWorker;
    QImage FImage;
};
