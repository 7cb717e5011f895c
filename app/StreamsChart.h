#pragma once
// The chart of the streams view: one lane per stream, a bar per frame (height = size, key frames in
// their own colour) over a row of bytes per second, x as frame number or time. Each pixel column is
// drawn from the stream's precomputed runs, so zooming and panning cost the same at any file size.

#include "presentation/StreamColumns.h"
#include "presentation/StreamTable.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A frame of a stream, as the chart points at one.
struct TChartFrame {
    int Stream = -1; // index into the data's streams; -1 for none
    int64_t Frame = -1;
};

// A finding of the validator that names a place in a stream.
struct TChartFinding {
    TChartFrame At;
    QString Text;
};

class TStreamsChart : public QWidget {
public:
    explicit TStreamsChart(QWidget* parent);

    // Shows data (which must outlive the chart or be replaced first); nullptr shows nothing.
    void SetData(const TStreamsData* data);
    // As SetData, with the runs made for data beforehand.
    void SetData(const TStreamsData* data, TStreamsRuns runs);
    void SetTimeAxis(bool time);
    [[nodiscard]] bool TimeAxis() const { return FTime; }
    void SetSelected(TChartFrame frame);
    [[nodiscard]] TChartFrame Selected() const { return FSelected; }
    void SetFindings(std::vector<TChartFinding> findings);

    // The view: the x value at the left edge and the x units per pixel.
    [[nodiscard]] double ViewStart() const { return FStart; }
    [[nodiscard]] double ViewScale() const { return FScale; }
    // Zooms by factor (below 1: in) around pixel x of the plot.
    void ZoomAt(double x, double factor);
    void PanBy(double pixels);
    void GoHome();
    void GoEnd();
    // The frame a click at pos would take (the largest in its pixel column); Stream -1 for none.
    [[nodiscard]] TChartFrame FrameAt(const QPoint& pos) const;
    // Where frame's bar stands in the widget; a null point when it is off the view.
    [[nodiscard]] QPoint PointOf(TChartFrame frame) const;
    // "frame 12, 0.480 s, offset 0x..., 7292 bytes, key frame".
    [[nodiscard]] QString Describe(TChartFrame frame) const;

    // Called with the clicked frame.
    std::function<void(TChartFrame)> OnFrameClicked;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct TLane {
        int Top = 0, Bars = 0, Rate = 0; // the lane's top, the height of its bars and of its rate row
    };
    [[nodiscard]] TLane LaneOf(int lane) const;
    [[nodiscard]] int LaneAt(int y) const;
    [[nodiscard]] int PlotWidth() const;
    [[nodiscard]] double Domain() const;
    // The frames [first, last) pixel column px of the plot covers in stream s.
    [[nodiscard]] std::pair<int64_t, int64_t> ColumnFrames(const TStreamTable& s, int px) const;
    [[nodiscard]] double XOf(const TStreamTable& s, int64_t frame) const;
    void Clamp();
    void PaintLane(class QPainter& p, size_t lane) const;
    void PaintRate(class QPainter& p, size_t lane) const;
    void PaintAxis(class QPainter& p) const;
    void PaintMarks(class QPainter& p) const;

    const TStreamsData* FData = nullptr;
    TStreamsRuns FRuns;
    std::vector<TChartFinding> FFindings;
    TChartFrame FSelected;
    bool FTime = false;
    double FStart = 0, FScale = 1;
    bool FDragging = false, FDragged = false;
    QPoint FPressAt;
    double FPressStart = 0;
};
