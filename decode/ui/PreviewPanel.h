#pragma once
// The frame preview: the picture of the selected video chunk (decoded from the key frame before it,
// scaled to the panel) with its frame number, time and picture type, or the selected audio chunk's
// samples as a small waveform. Decoding runs on the panel's own worker: of requests that pile up
// while it works only the newest is answered, and the pictures around the one shown are made ready.

#include "decode/PreviewWorker.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTimer;

class TPreviewPanel : public QWidget {
public: // life cycle
    explicit TPreviewPanel(QWidget* parent);
    ~TPreviewPanel() override;

public: // components
    QLabel* lbPicture = nullptr;
    QLabel* lbCaption = nullptr;
    QLabel* lbBusy = nullptr; // shown under the last answer while a slow one is on its way

public: // operations
    // The file whose chunks are shown from now on (the streams as its model holds them).
    void Open(const std::string& fileName, std::vector<TDecodeStream> streams);
    void Close();
    // Shows the data chunk whose head is at offset; anything else clears the panel.
    void ShowChunk(int64_t offset);
    // True while a request is being decoded or waits (tests).
    [[nodiscard]] bool IsBusy() const;
    // What is shown: the picture as decoded (scaled down to the pane when larger), or the waveform.
    [[nodiscard]] const QImage& Shown() const { return FImage; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Answer(uint64_t number, QImage image, QString caption);
    void Rescale();
    [[nodiscard]] TPreviewFit Fit() const;

    std::unique_ptr<TPreviewWorker> FWorker;
    uint64_t FAnswered = 0; // the number of the newest answer shown
    int64_t FOffset = -1;   // of the chunk shown or asked for
    TPreviewFit FFit;       // the box the shown picture was asked to fit
    QTimer* FBusyTimer = nullptr;
    QImage FImage;
};
