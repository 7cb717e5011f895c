// ravelin-bench-streams: the streams view's own costs in the window, offscreen.
//   open FILE [RUNS]   FILE loaded, then View > Streams until the chart is painted in full, best and
//                      median of RUNS (the file loaded anew each time); with the median load (from the
//                      action until the file and the view's tables are ready) and the median time of
//                      making those tables and runs alone
//   steps FILE [STEPS] zoom and pan steps of the open view (wheel notches in and out around the
//                      pointer, drags by a tenth of the chart), each until painted; median and 90th
//                      percentile
// Prints key=value figures on one line.

#include "app/StreamsPanel.h"
#include "app/Unit1.h"
#include "presentation/StreamColumns.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

bool Load(TForm1& form, const std::string& file) {
    if (!form.isVisible()) {
        form.resize(1400, 900);
        form.show();
        QApplication::processEvents();
    }
    if (form.LoadFile(file)) return true;
    std::fprintf(stderr, "ravelin-bench-streams: %s did not load\n", file.c_str());
    return false;
}

int Open(const std::string& file, int runs) {
    TForm1 form;
    std::vector<double> times, loads, prepares;
    int64_t frames = 0;
    for (int run = 0; run < runs; ++run) {
        // The load makes the view's tables and runs on its worker: the view, opened after it, only draws.
        auto start = Clock::now();
        if (!Load(form, file)) return 1;
        loads.push_back(Seconds(start));
        start = Clock::now();
        form.Streams1->trigger();
        QApplication::processEvents();
        form.StreamsPanel1->Chart->repaint();
        times.push_back(Seconds(start));
        frames = 0;
        for (const TStreamTable& s : form.StreamsPanel1->Data()->Streams) frames += s.Summary.Frames;
        form.Streams1->trigger();
        QApplication::processEvents();
        // The share of the load that is the view's: the same tables and runs made again from the loaded file.
        start = Clock::now();
        const TStreamsData data = BuildStreams(*form.Reader());
        const TStreamsRuns made = MakeRuns(data);
        prepares.push_back(Seconds(start));
        if (made.Columns.size() != data.Streams.size()) return 1;
    }
    std::printf(
        "open file=%s frames=%lld runs=%d best_ms=%.3f median_ms=%.3f load_median_ms=%.1f "
        "prepare_median_ms=%.1f\n",
        file.c_str(), static_cast<long long>(frames), runs, 1000 * *std::min_element(times.begin(), times.end()),
        1000 * Percentile(times, 0.5), 1000 * Percentile(loads, 0.5), 1000 * Percentile(prepares, 0.5));
    return 0;
}

int Steps(const std::string& file, int steps) {
    TForm1 form;
    if (!Load(form, file)) return 1;
    form.Streams1->trigger();
    QApplication::processEvents();
    TStreamsChart* chart = form.StreamsPanel1->Chart;
    chart->repaint();
    std::vector<double> times;
    for (int i = 0; i < steps; ++i) {
        const auto start = Clock::now();
        // In for a while, out again, with pans between: every zoom level from the whole file to a few frames.
        switch (i % 4) {
        case 0: chart->ZoomAt(chart->width() / 3.0, (i / 4) % 40 < 20 ? 0.8 : 1.25); break;
        case 1: chart->PanBy(chart->width() / 10.0); break;
        case 2: chart->ZoomAt(chart->width() / 2.0, (i / 4) % 40 < 20 ? 0.8 : 1.25); break;
        default: chart->PanBy(-chart->width() / 20.0); break;
        }
        chart->repaint();
        times.push_back(Seconds(start));
    }
    std::printf("steps file=%s steps=%d median_ms=%.3f p90_ms=%.3f\n", file.c_str(), steps,
                1000 * Percentile(times, 0.5), 1000 * Percentile(times, 0.9));
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window reads and writes its settings; keep the user's own out of the way.
    QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    const QStringList args = QApplication::arguments();
    if (args.size() >= 3 && args[1] == "open")
        return Open(args[2].toStdString(), args.size() > 3 ? args[3].toInt() : 5);
    if (args.size() >= 3 && args[1] == "steps")
        return Steps(args[2].toStdString(), args.size() > 3 ? args[3].toInt() : 400);
    std::fprintf(stderr, "usage: ravelin-bench-streams open FILE [RUNS] | steps FILE [STEPS]\n");
    return 2;
}
