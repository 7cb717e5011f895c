// ravelin-bench-editor: the chunk editor's own costs, offscreen.
//   open FILE [RUNS]       opens the editor on the whole file (at most 104,857,600 bytes) until its first
//                          page is painted; best and median of RUNS, then 500 page moves to spread rows
//   naive FILE BYTES       the same first BYTES shown as a grid of one item per cell, for comparison
// Prints key=value figures on one line; peak_rss_mb is the process's peak resident size.

#include "hex/ui/HexEditUtil.h"

#include <QApplication>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// This takes the element at floor(p·(n−1)) of a sorted copy, without interpolation: with 500
// values, p = 0.9 picks index 449.
double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux, ru_maxrss is in KiB, so dividing by 1024 gives MiB.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double CurrentRssMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

int64_t FileSize(const std::string& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    // The file is opened at its end, so tellg gives the size; an unopenable file gives −1, which
    // Open reports as missing.
    return in ? static_cast<int64_t>(in.tellg()) : -1;
}

// Shown and its first page painted.
void PaintFirstPage(QWidget& window, QAbstractItemView& grid) {
    window.show();
    // processEvents lets the show and layout events run; the repaint then paints the viewport at
    // once, so the timing includes the first paint.
    QApplication::processEvents();
    grid.viewport()->repaint();
}

int Open(const std::string& file, int runs) {
    const int64_t size = std::min(FileSize(file), HexEditMaxSize);
    if (size <= 0) {
        std::fprintf(stderr, "ravelin-bench-editor: %s is empty or missing\n", file.c_str());
        return 1;
    }
    const double baseline = CurrentRssMb();
    std::vector<double> opens;
    std::vector<double> moves;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        THexEditForm form;
        form.SetChunk(file, 0, size, " [    ]");
        PaintFirstPage(form, *form.StringGrid1);
        opens.push_back(Seconds(start));
        // A run that read fewer bytes than the size it was asked for ends the benchmark with an
        // error.
        if (form.BytesRead() != size) {
            std::fprintf(stderr, "ravelin-bench-editor: read %lld of %lld bytes\n",
                         static_cast<long long>(form.BytesRead()), static_cast<long long>(size));
            return 1;
        }
        // Page moves are measured only in the first run. The fixed seed 7 gives the same scroll
        // positions on every invocation.
        if (run == 0) {
            QScrollBar* bar = form.StringGrid1->verticalScrollBar();
            std::mt19937 random(7);
            for (int i = 0; i < 500; ++i) {
                const auto at = Clock::now();
                bar->setValue(std::uniform_int_distribution<int>(0, bar->maximum())(random));
                form.StringGrid1->viewport()->repaint();
                moves.push_back(Seconds(at) * 1000.0);
            }
        }
        // The dialog is closed before the form goes out of scope at the end of the run.
        form.reject();
    }
    // peak_over_chunk is the whole process's peak in bytes divided by the chunk size, so a peak of
    // 300 MiB on a 100 MiB file prints 3.00.
    std::printf(
        "open bytes=%lld runs=%d best_s=%.4f median_s=%.4f page_median_ms=%.3f page_p90_ms=%.3f "
        "baseline_rss_mb=%.1f peak_rss_mb=%.1f peak_over_chunk=%.2f\n",
        static_cast<long long>(size), runs, *std::min_element(opens.begin(), opens.end()), Percentile(opens, 0.5),
        Percentile(moves, 0.5), Percentile(moves, 0.9), baseline, PeakRssMb(),
        PeakRssMb() * 1048576.0 / static_cast<double>(size));
    return 0;
}

// One item and one text per cell, as a plain string grid holds them.
int Naive(const std::string& file, int64_t bytes) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> data(static_cast<size_t>(bytes));
    in.read(data.data(), bytes);
    const double before = CurrentRssMb();
    const auto start = Clock::now();
    // Rows round up, so 17 bytes take 2 rows; the 17 columns are 16 hex cells and one text cell.
    const int rows = static_cast<int>((bytes + 15) / 16);
    QStandardItemModel model(rows, 17);
    for (int r = 0; r < rows; ++r) {
        model.setVerticalHeaderItem(
            r, new QStandardItem(QString::asprintf("0x%016llX", 16ULL * static_cast<unsigned>(r))));
        QString text;
        // The last row stops at bytes, which leaves its remaining hex cells without items.
        for (int c = 0; c < 16 && int64_t{16} * r + c < bytes; ++c) {
            const auto b = static_cast<unsigned char>(data[static_cast<size_t>(16 * r + c)]);
            model.setItem(r, c, new QStandardItem(QString::asprintf("%02X", b)));
            text.push_back(QLatin1Char(b < 0x20 || b > 0x7E ? '.' : static_cast<char>(b)));
        }
        model.setItem(r, 16, new QStandardItem(text));
    }
    QTableView view;
    view.setModel(&model);
    PaintFirstPage(view, view);
    const double seconds = Seconds(start);
    const double grown = CurrentRssMb() - before;
    std::printf("naive bytes=%lld open_s=%.3f rss_growth_mb=%.1f per_100mib_gb=%.2f\n", static_cast<long long>(bytes),
                seconds, grown, grown * (104857600.0 / static_cast<double>(bytes)) / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The variable has to be set before QApplication is constructed; a value already set in the
    // environment takes precedence.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    // RUNS defaults to 5.
    if (args.size() >= 2 && args[0] == "open") return Open(args[1], args.size() > 2 ? std::atoi(args[2].c_str()) : 5);
    if (args.size() == 3 && args[0] == "naive") return Naive(args[1], std::atoll(args[2].c_str()));
    std::fprintf(stderr, "usage: ravelin-bench-editor open FILE [RUNS] | naive FILE BYTES\n");
    return 2;
}
