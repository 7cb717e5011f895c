/*
 * Draws one lane per stream, each with size bars over a bytes-per-second row, plus finding ticks,
 * a selection marker and an x axis in frame numbers or seconds. The view is two numbers: FStart,
 * the x value at the plot's left edge, and FScale, the x units per pixel. Every zoom, pan, resize
 * and axis change passes through Clamp, which keeps the view inside the domain. Painting and hit
 * testing both turn a pixel column into a frame range with ColumnFrames and read that range's
 * largest, smallest and key frame from FRuns. So a click picks the frame whose bar is drawn there.
 */
#include "app/StreamsChart.h"

#include "platform/FourCC.h"
#include "presentation/StreamFormats.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// Width of the label strip left of the plot; every plot x is offset by it, so a visible point
// never has x 0.
constexpr int LabelWidth = 120;
constexpr int AxisHeight = 22;
constexpr int LaneGap = 6;
// Zoom limits that Clamp enforces: at most 40 pixels per frame on the frame axis (scale 0.025) and
// at most 2000 pixels per second on the time axis.
constexpr double MaxPixelsPerFrame = 40;
constexpr double MinSecondsPerPixel = 0.0005;
// Pixels the pointer must move sideways with the left button held before a press becomes a pan
// instead of a click.
constexpr int DragThreshold = 3;

const QColor FrameColor(70, 110, 180);
const QColor MinColor(40, 70, 130);
const QColor KeyColor(230, 120, 20);
const QColor RateColor(60, 150, 100);
const QColor FindingColor(210, 30, 30);
const QColor SelectedColor(150, 30, 170);

// 1, 2 or 5 times a power of ten, at least value.
double NiceStep(double value) {
    // Zero or negative asks for nothing sensible, so the step is 1.
    if (value <= 0) return 1;
    // Example: value 0.037 gives power 10^floor(-1.43) = 0.01; 1 and 2 times that fall short, 5
    // gives 0.05.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= value) return m * power;
    return 10 * power;
}
// Vertical lines of one colour, ends included, as a 1-pixel pen draws them: filled rectangles take the
// raster engine's quickest path, about twice as quick as the pen's.
void DrawColumns(QPainter& p, const std::vector<QLine>& lines, const QColor& color) {
    for (const QLine& l : lines)
        p.fillRect(QRect(l.x1(), std::min(l.y1(), l.y2()), 1, std::abs(l.y1() - l.y2()) + 1), color);
}
} // namespace

TStreamsChart::TStreamsChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StreamsChart"));
    // Mouse tracking delivers moves with no button held, which the tooltip in mouseMoveEvent
    // needs; strong focus lets the key bindings work after a click or tab.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(80);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void TStreamsChart::SetData(const TStreamsData* data) {
    // Builds the runs here; the other overload takes runs already made.
    SetData(data, data != nullptr ? MakeRuns(*data) : TStreamsRuns{});
}

void TStreamsChart::SetData(const TStreamsData* data, TStreamsRuns runs) {
    FData = data;
    FRuns = std::move(runs);
    // Findings and the selection name frames of the previous data, so they are dropped, and the
    // view restarts at the start.
    FFindings.clear();
    FSelected = {};
    GoHome();
    // The scale that fits the whole domain, e.g. 3000 frames on 600 pixels gives 5 frames per
    // pixel.
    FScale = Domain() / std::max(1, PlotWidth());
    Clamp();
    update();
}

void TStreamsChart::SetTimeAxis(bool time) {
    if (time == FTime) return;
    FTime = time;
    // Frame numbers and seconds are different units, so the old start and scale mean nothing on
    // the new axis; the view again shows everything.
    FStart = 0;
    FScale = Domain() / std::max(1, PlotWidth());
    Clamp();
    update();
}

void TStreamsChart::SetSelected(TChartFrame frame) {
    FSelected = frame;
    update();
}

void TStreamsChart::SetFindings(std::vector<TChartFinding> findings) {
    FFindings = std::move(findings);
    update();
}

double TStreamsChart::Domain() const {
    double domain = 0;
    // The longest stream, in seconds or frames by axis; 1 when there is no data or all streams are
    // empty, so scales derived from it never become zero.
    if (FData == nullptr) return 1;
    for (const TStreamTable& s : FData->Streams)
        domain = std::max(domain, FTime ? s.EndTime() : static_cast<double>(s.Frames.size()));
    return domain > 0 ? domain : 1;
}

int TStreamsChart::PlotWidth() const { return std::max(1, width() - LabelWidth); }

void TStreamsChart::Clamp() {
    // widest fits the whole domain. Taking the smaller of narrowest and widest keeps the lower
    // bound under the upper one when the domain is tiny, e.g. 5 frames on 400 pixels gives widest
    // 0.0125, below 0.025. The start is then held between 0 and the start that puts the domain's
    // end at the right edge.
    const double widest = Domain() / PlotWidth();
    const double narrowest = FTime ? MinSecondsPerPixel : 1 / MaxPixelsPerFrame;
    FScale = std::clamp(FScale, std::min(narrowest, widest), widest);
    FStart = std::clamp(FStart, 0.0, std::max(0.0, Domain() - FScale * PlotWidth()));
}

void TStreamsChart::ZoomAt(double x, double factor) {
    // Keeps the x value under pixel x in place: FStart 100, FScale 2, x 50 gives at 200; halving
    // gives FScale 1 and FStart 150. The first Clamp bounds the scale before the start is derived
    // from it, and the second bounds that start.
    const double at = FStart + x * FScale;
    FScale *= factor;
    Clamp();
    FStart = at - x * FScale;
    Clamp();
    update();
}

void TStreamsChart::PanBy(double pixels) {
    // Positive pixels move the view towards later frames.
    FStart += pixels * FScale;
    Clamp();
    update();
}

void TStreamsChart::GoHome() {
    FStart = 0;
    Clamp();
    update();
}

void TStreamsChart::GoEnd() {
    // Clamp pulls the start back until the domain's end meets the plot's right edge.
    FStart = Domain();
    Clamp();
    update();
}

TStreamsChart::TLane TStreamsChart::LaneOf(int lane) const {
    // Lanes share the height above the axis equally but are never under 40 pixels, so many streams
    // run past the bottom. Within a lane, LaneGap parts it from the next lane, a quarter of the
    // rest is the rate row, and 2 pixels part bars from rate. Example: height 222 with 2 streams
    // gives each 100, inner 94, Rate 23, Bars 69.
    const int lanes = FData != nullptr ? std::max<int>(1, static_cast<int>(FData->Streams.size())) : 1;
    const int each = std::max(40, (height() - AxisHeight) / lanes);
    TLane l;
    l.Top = lane * each;
    const int inner = each - LaneGap;
    l.Rate = inner / 4;
    l.Bars = inner - l.Rate - 2;
    return l;
}

int TStreamsChart::LaneAt(int y) const {
    if (FData == nullptr || FData->Streams.empty()) return -1;
    // Lane 1's top is one lane's height, since Top is lane times that height.
    const int each = LaneOf(1).Top;
    const int lane = each > 0 ? y / each : 0;
    return lane >= 0 && lane < static_cast<int>(FData->Streams.size()) ? lane : -1;
}

std::pair<int64_t, int64_t> TStreamsChart::ColumnFrames(const TStreamTable& s, int px) const {
    // Column px covers [u0, u1) in x units. On the frame axis each frame is one unit and last is
    // at least first + 1, so past one frame per pixel each column shows the frame it falls in.
    // FStart 0, FScale 0.25, px 5 gives u0 1.25, u1 1.5 and frames [1, 2). Clamping to the frame
    // count leaves columns past the end empty.
    const double u0 = FStart + px * FScale, u1 = u0 + FScale;
    const auto count = static_cast<int64_t>(s.Frames.size());
    if (!FTime) {
        const auto first = static_cast<int64_t>(std::floor(u0));
        const auto last = std::max(first + 1, static_cast<int64_t>(std::floor(u1)));
        return {std::clamp<int64_t>(first, 0, count), std::clamp<int64_t>(last, 0, count)};
    }
    int64_t first = s.FirstFrameFrom(u0);
    const int64_t last = s.FirstFrameFrom(u1);
    // The frame before the first one starting in the column lasts into it.
    if (first > 0 && u0 < (first < count ? s.TimeOf(first) : s.EndTime())) --first;
    return {first, std::max(first, last)};
}

double TStreamsChart::XOf(const TStreamTable& s, int64_t frame) const {
    // On the frame axis this is the middle of the frame's unit; on the time axis it is the frame's
    // start time.
    const double u = FTime ? s.TimeOf(frame) : static_cast<double>(frame) + 0.5;
    return LabelWidth + (u - FStart) / FScale;
}

TChartFrame TStreamsChart::FrameAt(const QPoint& pos) const {
    const int lane = LaneAt(pos.y());
    // Points over the labels or below the last lane hit no frame.
    if (lane < 0 || pos.x() < LabelWidth) return {};
    const TStreamTable& s = FData->Streams[static_cast<size_t>(lane)];
    const auto [first, last] = ColumnFrames(s, pos.x() - LabelWidth);
    // The column's largest frame is the one whose bar stands highest there.
    const TFrameRun run = FRuns.Columns[static_cast<size_t>(lane)].Run(first, last);
    return run.MaxFrame >= 0 ? TChartFrame{lane, run.MaxFrame} : TChartFrame{};
}

QPoint TStreamsChart::PointOf(TChartFrame frame) const {
    if (FData == nullptr || frame.Stream < 0 || static_cast<size_t>(frame.Stream) >= FData->Streams.size()) return {};
    const TStreamTable& s = FData->Streams[static_cast<size_t>(frame.Stream)];
    if (frame.Frame < 0 || frame.Frame >= static_cast<int64_t>(s.Frames.size())) return {};
    // Adding half a pixel before truncation rounds a time-axis x to the nearest column; frame-axis
    // x already sits mid-frame.
    const double x = XOf(s, frame.Frame) + (FTime ? 0.5 : 0);
    // Since a visible x is at least LabelWidth, a visible frame never yields the null point (0,
    // 0). The returned y is the bars' bottom row.
    if (x < LabelWidth || x >= width()) return {};
    const TLane lane = LaneOf(frame.Stream);
    return {static_cast<int>(x), lane.Top + lane.Bars - 1};
}

QString TStreamsChart::Describe(TChartFrame frame) const {
    if (FData == nullptr || frame.Stream < 0) return {};
    const TStreamTable& s = FData->Streams[static_cast<size_t>(frame.Stream)];
    const TStreamFrame& f = s.Frames[static_cast<size_t>(frame.Frame)];
    // The offset is written as 16 upper-case hex digits, zero padded, e.g. 00000000000000FF for
    // 255.
    const QString offset = QString::number(static_cast<qulonglong>(f.Offset), 16).toUpper().rightJustified(16, '0');
    QString text = QStringLiteral("stream %1, frame %2, %3 s, offset 0x%4, %5 bytes%6")
                       .arg(frame.Stream)
                       .arg(frame.Frame)
                       .arg(s.TimeOf(frame.Frame), 0, 'f', 3)
                       .arg(offset)
                       .arg(f.Size)
                       .arg(f.Key ? QStringLiteral(", key frame") : QString());
    // Each finding on exactly this frame adds its text on a line of its own.
    for (const TChartFinding& finding : FFindings)
        if (finding.At.Stream == frame.Stream && finding.At.Frame == frame.Frame) text += '\n' + finding.Text;
    return text;
}

void TStreamsChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (FData == nullptr || FData->Streams.empty()) {
        p.drawText(rect(), Qt::AlignCenter,
                   FData == nullptr ? QStringLiteral("No file loaded.")
                                    : QStringLiteral("No stream in the header list."));
        return;
    }
    // Lanes come first, then the marks over the bars, then the axis under all lanes.
    for (size_t lane = 0; lane < FData->Streams.size(); ++lane) {
        PaintLane(p, lane);
        PaintRate(p, lane);
    }
    PaintMarks(p);
    PaintAxis(p);
}

void TStreamsChart::PaintLane(QPainter& p, size_t lane) const {
    const TStreamTable& s = FData->Streams[lane];
    const TLane l = LaneOf(static_cast<int>(lane));
    p.setPen(palette().color(QPalette::WindowText));
    const QRect label(2, l.Top, LabelWidth - 6, std::max(0, l.Bars - 2));
    const QString title = QStringLiteral("%1 %2").arg(s.Number).arg(QString::fromStdString(StreamTitle(s)));
    p.drawText(label, Qt::AlignLeft | Qt::AlignTop, fontMetrics().elidedText(title, Qt::ElideRight, label.width()));
    // The "bytes/s" label appears only when the rate row is at least half a text line tall.
    if (l.Rate >= fontMetrics().height() / 2)
        p.drawText(QRect(2, l.Top + l.Bars, LabelWidth - 6, l.Rate + 2), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("bytes/s"));
    // Bars are scaled to the stream's largest frame, not the view's; the floor of 1 keeps the
    // division defined.
    const int64_t largest = std::max<int64_t>(1, s.Summary.LargestSize);
    const int base = l.Top + l.Bars;
    const TStreamColumns& columns = FRuns.Columns[lane];
    // Every column is one line of each kind; the lines of a kind are drawn together.
    std::vector<QLine> bars, mins, keys;
    const int plot = PlotWidth();
    bars.reserve(static_cast<size_t>(plot));
    // Gaps apply only on the frame axis at 4 or more pixels per frame (FScale 0.25 or less).
    const bool gaps = FScale <= 0.25 && !FTime;
    for (int px = 0; px < plot; ++px) {
        const auto [first, last] = ColumnFrames(s, px);
        if (first >= last) continue;
        // A frame several pixels wide keeps a gap before it, so that neighbours stay apart.
        if (gaps && static_cast<int64_t>(std::floor(FStart + (px - 1) * FScale)) != first) continue;
        const TFrameRun run = columns.Run(first, last);
        if (run.MaxFrame < 0) continue;
        const int x = LabelWidth + px;
        // Example: with largest 10000 and Bars 69, 5000 bytes gives lround(5000 × 67 / 10000) = 34
        // pixels.
        const auto height = [&](int64_t size) {
            return static_cast<int>(
                std::lround(static_cast<double>(size) * (l.Bars - 2) / static_cast<double>(largest)));
        };
        // A bar is at least 1 pixel so tiny frames stay visible. The smallest frame's line is
        // added only when the column holds several frames. It is drawn over the largest in a
        // darker colour, and key-frame lines are drawn last, over both.
        bars.emplace_back(x, base, x, base - std::max(1, height(run.MaxSize)));
        if (last - first > 1) mins.emplace_back(x, base, x, base - height(run.MinSize));
        if (run.KeyMaxFrame >= 0) keys.emplace_back(x, base, x, base - std::max(1, height(run.KeyMaxSize)));
    }
    DrawColumns(p, bars, FrameColor);
    DrawColumns(p, mins, MinColor);
    DrawColumns(p, keys, KeyColor);
    p.setPen(Qt::lightGray);
    p.drawLine(LabelWidth, base, width(), base);
}

void TStreamsChart::PaintRate(QPainter& p, size_t lane) const {
    const TStreamTable& s = FData->Streams[lane];
    // A stream with no seconds or a zero peak draws no rate, which also keeps the division by the
    // peak defined.
    if (s.Seconds.empty() || FRuns.PeakSecond[lane] <= 0) return;
    const TLane l = LaneOf(static_cast<int>(lane));
    const int base = l.Top + l.Bars + l.Rate;
    const int64_t firstSecond = s.Seconds.front().Second;
    // Index into Seconds for time t, counted in whole seconds from the first entry and clamped to
    // the table, e.g. first second 10 and t 12.7 give index 2.
    const auto bucket = [&](double t) {
        return std::clamp<int64_t>(static_cast<int64_t>(std::floor(t)) - firstSecond, 0,
                                   static_cast<int64_t>(s.Seconds.size()) - 1);
    };
    std::vector<QLine> lines;
    for (int px = 0; px < PlotWidth(); ++px) {
        int64_t a = 0, b = 0;
        if (FTime) {
            const double t0 = FStart + px * FScale;
            // Past the stream's end no later column has data.
            if (t0 >= s.EndTime()) break;
            a = bucket(t0);
            b = bucket(t0 + FScale);
        } else {
            const auto [first, last] = ColumnFrames(s, px);
            if (first >= last) continue;
            // On the frame axis the column spans the seconds from its first frame's start to its
            // last frame's start.
            a = bucket(s.TimeOf(first));
            b = bucket(s.TimeOf(last - 1));
        }
        int64_t bytes = 0;
        // The column shows its busiest second, scaled to Rate - 1 pixels against the stream's
        // peak; a height of zero adds no line.
        for (int64_t k = a; k <= b; ++k) bytes = std::max(bytes, s.Seconds[static_cast<size_t>(k)].Bytes);
        const int h = static_cast<int>(std::lround(static_cast<double>(bytes) * (l.Rate - 1) / FRuns.PeakSecond[lane]));
        if (h > 0) lines.emplace_back(LabelWidth + px, base, LabelWidth + px, base - h);
    }
    DrawColumns(p, lines, RateColor);
}

void TStreamsChart::PaintMarks(QPainter& p) const {
    // Each finding shows as a short tick at its lane's top with "!" beside it; findings off the
    // view are skipped.
    p.setPen(QPen(FindingColor, 1));
    for (const TChartFinding& f : FFindings) {
        const QPoint at = PointOf(f.At);
        if (at.isNull()) continue;
        const TLane l = LaneOf(f.At.Stream);
        p.drawLine(at.x(), l.Top, at.x(), l.Top + 5);
        p.drawText(at.x() + 2, l.Top + 10, QStringLiteral("!"));
    }
    // The selection is drawn after the findings so it lies over them: a dashed line through bars
    // and rate row, with a triangle at the top.
    const QPoint at = PointOf(FSelected);
    if (at.isNull()) return;
    const TLane l = LaneOf(FSelected.Stream);
    p.setPen(QPen(SelectedColor, 1, Qt::DashLine));
    p.drawLine(at.x(), l.Top, at.x(), l.Top + l.Bars + l.Rate);
    p.setBrush(SelectedColor);
    p.setPen(Qt::NoPen);
    const QPoint tip[] = {{at.x() - 4, l.Top}, {at.x() + 4, l.Top}, {at.x(), l.Top + 6}};
    p.drawPolygon(tip, 3);
}

void TStreamsChart::PaintAxis(QPainter& p) const {
    const int y = height() - AxisHeight;
    p.setPen(palette().color(QPalette::WindowText));
    p.drawLine(LabelWidth, y, width(), y);
    p.drawText(QRect(2, y, LabelWidth - 6, AxisHeight), Qt::AlignLeft | Qt::AlignVCenter,
               FTime ? QStringLiteral("time (s)") : QStringLiteral("frame"));
    // The step aims at about one tick per 100 pixels, e.g. FScale 0.02 s per pixel asks for 2 and
    // gets a 2 s step. On the frame axis the step is never under one frame.
    double step = NiceStep(FScale * 100);
    if (!FTime) step = std::max(1.0, step);
    // Counted rather than stepped until past the end: far from zero (a header's start can put a
    // stream millions of years in) a fine step no longer changes u.
    const double first = std::ceil(FStart / step) * step, last = FStart + FScale * PlotWidth();
    // At most 1001 ticks are drawn, whatever the scale.
    const auto ticks = static_cast<int>(std::min(std::floor((last - first) / step), 1000.0));
    for (int k = 0; k <= ticks; ++k) {
        const double u = first + k * step;
        const int x = LabelWidth + static_cast<int>(std::lround((u - FStart) / FScale));
        p.drawLine(x, y, x, y + 4);
        // Time steps under 1 s show 3 decimals below 0.1 s and 1 decimal otherwise; all other
        // labels are whole numbers.
        const QString text = FTime && step < 1 ? QString::number(u, 'f', step < 0.1 ? 3 : 1)
                                               : QString::number(static_cast<qlonglong>(std::llround(u)));
        p.drawText(x + 2, y + AxisHeight - 5, text);
    }
}

void TStreamsChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width changes PlotWidth, and so the widest scale and the last start; the scale is kept
    // and only clamped.
    Clamp();
}

void TStreamsChart::wheelEvent(QWheelEvent* event) {
    // 120 angle units make one notch. Each notch scales by 0.8, so turning forward zooms in and
    // back zooms out. Over the labels, x 0 centres the zoom on the plot's left edge.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) return;
    ZoomAt(std::max(0.0, event->position().x() - LabelWidth), std::pow(0.8, notches));
    event->accept();
}

void TStreamsChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus();
    FDragging = true;
    FDragged = false;
    // The press point and start let each move pan from where the press began, not step by step.
    FPressAt = event->position().toPoint();
    FPressStart = FStart;
}

void TStreamsChart::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (FDragging) {
        if (std::abs(at.x() - FPressAt.x()) > DragThreshold) FDragged = true;
        if (FDragged) {
            // The content follows the pointer: 50 pixels right at 2 frames per pixel moves the
            // start back 100 frames.
            FStart = FPressStart - (at.x() - FPressAt.x()) * FScale;
            Clamp();
            update();
        }
        return;
    }
    // With no button held, the tooltip describes the frame under the pointer and is hidden over
    // empty space.
    const QString text = Describe(FrameAt(at));
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), text, this);
}

void TStreamsChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !FDragging) return;
    FDragging = false;
    // A drag ends without selecting, and a click on nothing changes nothing.
    if (FDragged) return;
    const TChartFrame frame = FrameAt(event->position().toPoint());
    if (frame.Stream < 0) return;
    SetSelected(frame);
    if (OnFrameClicked) OnFrameClicked(frame);
}

void TStreamsChart::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Home: GoHome(); break;
    case Qt::Key_End: GoEnd(); break;
    // Arrows pan a tenth of the plot; plus or equals halves the scale around the plot's centre and
    // minus doubles it. Other keys go to QWidget unaccepted.
    case Qt::Key_Left: PanBy(-PlotWidth() / 10.0); break;
    case Qt::Key_Right: PanBy(PlotWidth() / 10.0); break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomAt(PlotWidth() / 2.0, 0.5); break;
    case Qt::Key_Minus: ZoomAt(PlotWidth() / 2.0, 2); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}
