// ravelin-bench-gui: the window's own costs, offscreen.
//   open FILE [RUNS]  LoadFile until the structure tree is painted, best and median of RUNS
//   page FILE [MOVES] RefreshFileData of a 640-line page at MOVES spread offsets, median and 90th percentile
//   wheel FILE [NOTCHES] one wheel notch over a 640-line page, NOTCHES times down from the middle of
//                     the file, median and 90th percentile
// Prints key=value figures on one line.

#include "app/TreePanel.h"
#include "app/Unit1.h"
#include "hex/HexViewUtils.h"
#include "hex/ui/HexView.h"

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

int Open(const std::string& file, int runs) {
    std::vector<double> times;
    size_t nodes = 0;
    for (int run = 0; run < runs; ++run) {
        TForm1 form;
        form.show();
        QApplication::processEvents();
        const auto start = Clock::now();
        if (!form.LoadFile(file)) {
            std::fprintf(stderr, "ravelin-bench-gui: %s did not load\n", file.c_str());
            return 1;
        }
        // Shown: laid out and painted once.
        form.TreeView1->viewport()->repaint();
        QApplication::processEvents();
        times.push_back(Seconds(start));
        nodes = 0;
        for (QTreeWidgetItemIterator it(form.TreeView1); *it; ++it) ++nodes;
        form.UnLoadFile();
    }
    std::printf("open file=%s nodes=%zu runs=%d best_s=%.4f median_s=%.4f\n", file.c_str(), nodes, runs,
                *std::min_element(times.begin(), times.end()), Percentile(times, 0.5));
    return 0;
}

// A 640-line dump page over the file, as the window shows it.
struct TDumpPage {
    QListWidget List;
    QScrollBar Bar{Qt::Vertical};
    THexView View;
    int64_t Size = 0;

    bool Open(const std::string& file) {
        List.setFrameShape(QFrame::NoFrame);
        List.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        SetListBoxItemHeight(&List, 16);
        List.resize(900, DumpMaxPageLines * 16);
        List.show();
        QApplication::processEvents();
        View.Init(&List, &Bar);
        if (View.OpenFile(file) != 0 || !View.IsFileOpen()) {
            std::fprintf(stderr, "ravelin-bench-gui: cannot open %s\n", file.c_str());
            return false;
        }
        if (View.PageLines() < DumpMaxPageLines) {
            std::fprintf(stderr, "ravelin-bench-gui: the list box holds only %d lines\n", View.PageLines());
            return false;
        }
        TFileStream probe;
        if (!probe.Open(file, TFileMode::Read)) return false;
        Size = probe.Size();
        return true;
    }
};

int Page(const std::string& file, int moves) {
    TDumpPage page;
    if (!page.Open(file)) return 1;
    const int64_t size = page.Size;
    std::vector<double> times;
    times.reserve(static_cast<size_t>(moves));
    for (int i = 0; i < moves; ++i) {
        // Spread over the file, never on a line boundary, so every move reads a new page.
        const int64_t offset = (size / moves) * i + 7;
        const auto start = Clock::now();
        page.View.RefreshFileData(std::min(offset, size - 1));
        times.push_back(Seconds(start));
    }
    std::printf("page file=%s lines=%d moves=%d median_ms=%.4f p90_ms=%.4f\n", file.c_str(), page.List.count(), moves,
                Percentile(times, 0.5) * 1e3, Percentile(times, 0.9) * 1e3);
    return 0;
}

int Wheel(const std::string& file, int notches) {
    TDumpPage page;
    if (!page.Open(file)) return 1;
    page.View.RefreshFileData(page.Size / 2);
    QWidget* viewport = page.List.viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    std::vector<double> times;
    times.reserve(static_cast<size_t>(notches));
    for (int i = 0; i < notches; ++i) {
        // The event as the window system delivers it, through the view's filter.
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        const int64_t before = page.View.Offset();
        const auto start = Clock::now();
        QApplication::sendEvent(viewport, &event);
        times.push_back(Seconds(start));
        if (page.View.Offset() == before) {
            std::fprintf(stderr, "ravelin-bench-gui: a wheel notch did not move the page\n");
            return 1;
        }
    }
    std::printf("wheel file=%s lines=%d notches=%d median_ms=%.4f p90_ms=%.4f\n", file.c_str(), page.List.count(),
                notches, Percentile(times, 0.5) * 1e3, Percentile(times, 0.9) * 1e3);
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
    if (args.size() >= 3 && args[1] == "page")
        return Page(args[2].toStdString(), args.size() > 3 ? args[3].toInt() : 1000);
    if (args.size() >= 3 && args[1] == "wheel")
        return Wheel(args[2].toStdString(), args.size() > 3 ? args[3].toInt() : 1000);
    std::fprintf(stderr, "usage: ravelin-bench-gui open FILE [RUNS] | page FILE [MOVES] | wheel FILE [NOTCHES]\n");
    return 2;
}
