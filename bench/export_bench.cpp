// ravelin-bench-export: the structure export's throughput and memory.
//   ravelin-bench-export gen FILE COUNT
//     writes a RIFF AVI whose movi holds COUNT small data chunks and whose idx1 has COUNT entries
//   ravelin-bench-export run [--repeat N] FILE
//     loads FILE, exports it N times to /dev/null and prints one line:
//     lines=... best_s=... best_cpu_s=... lines_per_s=... load_peak_kib=... export_base_kib=...
//     export_peak_kib=... export_growth_kib=...
// The export's own memory is the peak resident set while exporting (the kernel's high-water mark
// is reset once the file is loaded) less the resident set just before: it must not depend on the
// number of lines.

#include "bench/BenchFixtures.h"
#include "model/AVIReader.h"
#include "platform/DebugOutput.h"
#include "presentation/StructureExport.h"
#include "presentation/TreeBuilder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

double CpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A field of /proc/self/status in KiB, 0 when it cannot be read.
uint64_t StatusKiB(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    uint64_t kib = 0;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, length) == 0) {
            kib = std::strtoull(line + length, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kib;
}

// Resets the peak resident set to the current one; false when the kernel does not allow it.
bool ResetPeakRss() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0) return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

int Run(const std::string& file, int repeat) {
    TAVIReader reader;
    reader.ReportFunction = [](int32_t, int32_t, const char*, int32_t) { return 0; };
    if (reader.LoadFile(file) != S_OK) {
        std::fprintf(stderr, "ravelin-bench-export: cannot load %s\n", file.c_str());
        return 1;
    }
    const uint64_t loadPeak = StatusKiB("VmHWM:");

    // The header is 14 lines; the rest is one line per structure line.
    uint64_t lines = 14;
    UpdateTreeView(
        nullptr, nullptr, 0, [&lines](std::string_view, int) { ++lines; }, *reader.RootChunk);

    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) {
        std::perror("ravelin-bench-export: /dev/null");
        return 1;
    }
    const bool reset = ResetPeakRss();
    const uint64_t base = StatusKiB("VmRSS:");
    double best = 0, bestCpu = 0;
    for (int i = 0; i < repeat; ++i) {
        const double cpuStart = CpuNow();
        const auto start = std::chrono::steady_clock::now();
        try {
            WriteStructureExport(null, file, reader);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ravelin-bench-export: export failed: %s\n", e.what());
            return 1;
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = CpuNow() - cpuStart;
        best = i == 0 ? wall : std::min(best, wall);
        bestCpu = i == 0 ? cpu : std::min(bestCpu, cpu);
    }
    const uint64_t peak = StatusKiB("VmHWM:");
    ::close(null);
    if (!reset) std::fputs("ravelin-bench-export: cannot reset the peak resident set\n", stderr);
    std::printf(
        "lines=%llu best_s=%.6f best_cpu_s=%.6f lines_per_s=%.0f load_peak_kib=%llu export_base_kib=%llu "
        "export_peak_kib=%llu export_growth_kib=%lld\n",
        static_cast<unsigned long long>(lines), best, bestCpu, static_cast<double>(lines) / best,
        static_cast<unsigned long long>(loadPeak), static_cast<unsigned long long>(base),
        static_cast<unsigned long long>(peak), static_cast<long long>(peak) - static_cast<long long>(base));
    return reset ? 0 : 1;
}

const char* const Usage =
    "usage: ravelin-bench-export gen FILE COUNT\n"
    "       ravelin-bench-export run [--repeat N] FILE\n";

} // namespace

int main(int argc, char** argv) {
    SetDebugSink([](const std::string&) {});
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "gen") {
        char* end = nullptr;
        const unsigned long long count = std::strtoull(args[2].c_str(), &end, 10);
        if (end == args[2].c_str() || *end != '\0' || count > UINT32_MAX) {
            std::fputs(Usage, stderr);
            return 2;
        }
        if (!bench::WriteManyChunks(args[1], static_cast<uint32_t>(count), true)) {
            std::fprintf(stderr, "ravelin-bench-export: cannot write %s\n", args[1].c_str());
            return 1;
        }
        return 0;
    }
    if (args.size() == 2 && args[0] == "run") return Run(args[1], 1);
    if (args.size() == 4 && args[0] == "run" && args[1] == "--repeat")
        return Run(args[3], std::max(1, std::atoi(args[2].c_str())));
    std::fputs(Usage, stderr);
    return 2;
}
