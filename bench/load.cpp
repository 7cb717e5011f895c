// ravelin-bench-load: loads one file in a process of its own and prints what it cost, so that the
// peak resident set belongs to that load alone.
//   ravelin-bench-load [--repeat N] FILE
// prints one line: loaded=1 chunks=... avix=... reports=... best_s=... best_cpu_s=... peak_rss_kib=...
// With --repeat the file is loaded N times (each load replacing the last) and the best times kept.

#include "bench/BenchLoad.h"
#include "platform/DebugOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    int repeat = 1;
    int arg = 1;
    if (argc == 4 && std::strcmp(argv[1], "--repeat") == 0) {
        repeat = std::max(1, std::atoi(argv[2]));
        arg = 3;
    } else if (argc != 2) {
        std::fputs("usage: ravelin-bench-load [--repeat N] FILE\n", stderr);
        return 2;
    }
    const std::string file = argv[arg];
    SetDebugSink([](const std::string&) {});

    TAVIReader reader;
    bench::TLoadFigures figures;
    double best = 0, bestCpu = 0;
    for (int i = 0; i < repeat; ++i) {
        if (reader.Loaded) reader.UnloadFile();
        figures = bench::LoadAndCount(reader, file);
        if (!figures.Loaded) {
            std::fprintf(stderr, "ravelin-bench-load: cannot load %s\n", file.c_str());
            return 1;
        }
        best = i == 0 ? figures.Seconds : std::min(best, figures.Seconds);
        bestCpu = i == 0 ? figures.CpuSeconds : std::min(bestCpu, figures.CpuSeconds);
    }
    // Read while the tree is still held: the peak is that of a loaded file.
    const uint64_t peak = bench::PeakRssKiB();
    std::printf("loaded=1 chunks=%llu avix=%llu reports=%llu best_s=%.6f best_cpu_s=%.6f peak_rss_kib=%llu\n",
                static_cast<unsigned long long>(figures.Chunks), static_cast<unsigned long long>(figures.AvixParts),
                static_cast<unsigned long long>(figures.Reports), best, bestCpu, static_cast<unsigned long long>(peak));
    return 0;
}
