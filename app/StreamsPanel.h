#pragma once
// View > Streams: a dock under the main window's panels with a summary of every stream above the
// chart of its frames (app/StreamsChart.h), the x axis switched between frame number and time.

#include "app/StreamsChart.h"
#include "presentation/StreamTable.h"

#include <QDockWidget>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;

class TStreamsPanel : public QDockWidget {
public:
    explicit TStreamsPanel(QWidget* parent);
    ~TStreamsPanel() override;
    TStreamsPanel(const TStreamsPanel&) = delete;
    TStreamsPanel& operator=(const TStreamsPanel&) = delete;

    QLabel* const Summary;
    QComboBox* const Axis; // 0 frame number, 1 time
    TStreamsChart* const Chart;

    // Shows data; nullptr shows that nothing is loaded.
    void ShowStreams(std::unique_ptr<TStreamsData> data);
    // As ShowStreams, with the chart's runs made for data beforehand.
    void ShowStreams(std::unique_ptr<TStreamsData> data, TStreamsRuns runs);
    [[nodiscard]] const TStreamsData* Data() const { return FData.get(); }
    // Marks the frame whose chunk the tree has selected (offset and size of that chunk); a chunk
    // that is no frame keeps the mark of a frame inside it (a list past its cut-off) and clears any other.
    void MarkChunk(int64_t offset, int64_t size);
    // Marks the frames that hold the findings' offsets (kept for the file until another is shown);
    // the others are counted in the summary.
    void ShowFindings(std::vector<std::pair<int64_t, QString>> findings);
    // The frame whose chunk holds offset; Stream -1 for none.
    [[nodiscard]] TChartFrame FrameHolding(int64_t offset) const;

    // Called with the offset of the chunk of a clicked frame.
    std::function<void(int64_t offset)> OnChunkClicked;

private:
    void UpdateSummary();

    std::unique_ptr<TStreamsData> FData;
    std::vector<std::pair<int64_t, QString>> FFindings;
    int64_t FFindingsElsewhere = 0;
};
