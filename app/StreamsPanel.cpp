/*
 * Shows a stream summary above the streams chart in a dock, the two split vertically. The panel
 * owns the stream data and the findings; the chart only points at the data. Each data change
 * therefore clears the chart first and maps the kept findings onto the new frames. A click on a
 * chart frame leaves as its chunk's offset through OnChunkClicked, and MarkChunk takes the tree's
 * selection back into the chart.
 */
#include "app/StreamsPanel.h"

#include "presentation/StreamFormats.h"
#include "widgets/ByteCells.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>

TStreamsPanel::TStreamsPanel(QWidget* parent)
    : QDockWidget(QStringLiteral("Streams"), parent), Summary(new QLabel), Axis(new QComboBox),
      Chart(new TStreamsChart(nullptr)) {
    setObjectName(QStringLiteral("StreamsPanel"));
    // The summary and the chart share the dock's height as the user drags the handle between them.
    auto* body = new QSplitter(Qt::Vertical, this);
    body->setObjectName(QStringLiteral("StreamsSplitter"));
    body->setChildrenCollapsible(false);
    auto* head = new QWidget(body);
    auto* top = new QHBoxLayout(head);
    top->setContentsMargins(4, 2, 4, 2);
    Summary->setObjectName(QStringLiteral("StreamsSummary"));
    Summary->setFont(FixedPitchFontPixels(11));
    Summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new QScrollArea(head);
    scroll->setWidget(Summary);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    top->addWidget(scroll, 1);
    Axis->setObjectName(QStringLiteral("StreamsAxis"));
    Axis->addItems({QStringLiteral("x: frame number"), QStringLiteral("x: time")});
    top->addWidget(Axis, 0, Qt::AlignTop);
    body->addWidget(head);
    body->addWidget(Chart);
    body->setStretchFactor(0, 0);
    body->setStretchFactor(1, 1);
    // Starting heights: 90 pixels for the summary, 300 for the chart.
    body->setSizes({90, 300});
    setWidget(body);
    // Index 1 is "x: time"; any other index shows frame numbers.
    connect(Axis, &QComboBox::currentIndexChanged, this, [this](int index) { Chart->SetTimeAxis(index == 1); });
    Chart->OnFrameClicked = [this](TChartFrame frame) {
        // A click hands on the offset of the clicked frame's chunk, only while data and a listener
        // exist.
        if (FData == nullptr || frame.Stream < 0 || !OnChunkClicked) return;
        OnChunkClicked(
            FData->Streams[static_cast<size_t>(frame.Stream)].Frames[static_cast<size_t>(frame.Frame)].Offset);
    };
    // With no data yet this shows "No file loaded."
    UpdateSummary();
}

// FData is freed right after this body, before the QWidget base deletes the chart, so the chart's
// pointer is cleared first.
TStreamsPanel::~TStreamsPanel() { Chart->SetData(nullptr); }

void TStreamsPanel::ShowStreams(std::unique_ptr<TStreamsData> data) {
    TStreamsRuns runs = data != nullptr ? MakeRuns(*data) : TStreamsRuns{};
    ShowStreams(std::move(data), std::move(runs));
}

void TStreamsPanel::ShowStreams(std::unique_ptr<TStreamsData> data, TStreamsRuns runs) {
    // Clearing the chart before the move-assignment frees the old data keeps the chart from ever
    // holding a freed pointer.
    Chart->SetData(nullptr, {});
    FData = std::move(data);
    // Findings belong to the file: a new one has none; the file's own are marked again.
    if (FData == nullptr) FFindings.clear();
    Chart->SetData(FData.get(), std::move(runs));
    // Maps the kept findings onto the new data's frames and refreshes the summary.
    ShowFindings(FFindings);
}

void TStreamsPanel::UpdateSummary() {
    if (FData == nullptr) {
        Summary->setText(QStringLiteral("No file loaded."));
        return;
    }
    QStringList lines;
    for (const TStreamTable& s : FData->Streams)
        for (const std::string& line : StreamSummaryLines(s)) lines.push_back(QString::fromStdString(line));
    if (FData->Streams.empty()) lines.push_back(QStringLiteral("No stream in the header list."));
    if (FData->Unassigned > 0)
        lines.push_back(QStringLiteral("Data chunks naming no stream of the header: %1").arg(FData->Unassigned));
    // Findings that fall in no frame are counted here.
    if (FFindingsElsewhere > 0)
        lines.push_back(QStringLiteral("Findings of the validation outside the frames: %1").arg(FFindingsElsewhere));
    Summary->setText(lines.join('\n'));
}

TChartFrame TStreamsPanel::FrameHolding(int64_t offset) const {
    if (FData == nullptr) return {};
    for (const TStreamTable& s : FData->Streams) {
        const int64_t frame = s.FrameHolding(offset);
        // The first stream, in list order, whose frames hold offset gives the answer.
        if (frame >= 0) return {s.Number, frame};
    }
    return {};
}

void TStreamsPanel::MarkChunk(int64_t offset, int64_t size) {
    if (FData == nullptr) return;
    const TChartFrame frame = FrameHolding(offset);
    if (frame.Stream >= 0) {
        Chart->SetSelected(frame);
        return;
    }
    const TChartFrame marked = Chart->Selected();
    if (marked.Stream >= 0) {
        const int64_t at =
            FData->Streams[static_cast<size_t>(marked.Stream)].Frames[static_cast<size_t>(marked.Frame)].Offset;
        // A chunk that is no frame keeps the selection when the selected frame's chunk starts
        // within its 8 + size bytes. Example: offset 1000 and size 400 keep frames starting at
        // 1000 to 1407.
        if (at >= offset && at - offset < 8 + size) return;
    }
    Chart->SetSelected({});
}

void TStreamsPanel::ShowFindings(std::vector<std::pair<int64_t, QString>> findings) {
    FFindings = std::move(findings);
    std::vector<TChartFinding> marks;
    FFindingsElsewhere = 0;
    // Each finding becomes a chart mark or adds one to the count shown in the summary.
    for (const auto& [offset, text] : FFindings) {
        const TChartFrame frame = FrameHolding(offset);
        if (frame.Stream >= 0)
            marks.push_back({frame, text});
        else
            ++FFindingsElsewhere;
    }
    Chart->SetFindings(std::move(marks));
    UpdateSummary();
}
