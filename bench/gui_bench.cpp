// ravelin-bench-gui: the window's own costs, offscreen.
//   open FILE [RUNS]  LoadFile until the structure tree is painted, best and median of RUNS
//   page FILE [MOVES] RefreshFileData of a 640-line page at MOVES spread offsets, median and 90th percentile
// Prints key=value figures on one line.

#include "hex/ui/HexView.h"
#include "hex/HexViewUtils.h"
#include "app/Unit1.h"

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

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

int Page(const std::string& file, int moves) {
    QListWidget list;
    list.setFrameShape(QFrame::NoFrame);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetListBoxItemHeight(&list, 16);
    list.resize(900, DumpMaxPageLines * 16);
    list.show();
    QScrollBar bar(Qt::Vertical);
    QApplication::processEvents();
    THexView view;
    view.Init(&list, &bar);
    if (view.OpenFile(file) != 0 || !view.IsFileOpen()) {
        std::fprintf(stderr, "ravelin-bench-gui: cannot open %s\n", file.c_str());
        return 1;
    }
    if (view.PageLines() < DumpMaxPageLines) {
        std::fprintf(stderr, "ravelin-bench-gui: the list box holds only %d lines\n", view.PageLines());
        return 1;
    }
    TFileStream probe;
    if (!probe.Open(file, TFileMode::Read)) return 1;
    const int64_t size = probe.Size();
    std::vector<double> times;
    times.reserve(static_cast<size_t>(moves));
    for (int i = 0; i < moves; ++i) {
        // Spread over the file, never on a line boundary, so every move reads a new page.
        const int64_t offset = (size / moves) * i + 7;
        const auto start = Clock::now();
        view.RefreshFileData(std::min(offset, size - 1));
        times.push_back(Seconds(start));
    }
    std::printf("page file=%s lines=%d moves=%d median_ms=%.4f p90_ms=%.4f\n", file.c_str(), list.count(), moves,
                Percentile(times, 0.5) * 1e3, Percentile(times, 0.9) * 1e3);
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
    std::fprintf(stderr, "usage: ravelin-bench-gui open FILE [RUNS] | page FILE [MOVES]\n");
    return 2;
}
