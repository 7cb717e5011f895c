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

#include "AVIReader.h"
#include "DebugOutput.h"
#include "StructureExport.h"
#include "TreeBuilder.h"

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

// Buffered little-endian file writer; the fixture is written as it is produced.
class TFixtureWriter {
public:
    explicit TFixtureWriter(const std::string& fileName) : FFile(std::fopen(fileName.c_str(), "wb")) {}
    ~TFixtureWriter() {
        if (FFile != nullptr) std::fclose(FFile);
    }
    TFixtureWriter(const TFixtureWriter&) = delete;
    TFixtureWriter& operator=(const TFixtureWriter&) = delete;

    void Bytes(const void* data, size_t size) {
        if (FFile == nullptr || std::fwrite(data, 1, size, FFile) != size) FFailed = true;
    }
    void Id(std::string_view fourCC) { Bytes(fourCC.data(), 4); }
    void U32(uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Bytes(b, 4);
    }
    void U16(uint16_t v) {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        Bytes(b, 2);
    }
    void Zeros(size_t n) {
        static const uint8_t zero[64] = {};
        for (; n > 0;) {
            const size_t k = std::min(n, sizeof zero);
            Bytes(zero, k);
            n -= k;
        }
    }
    bool Close() {
        const bool closed = FFile != nullptr && std::fclose(FFile) == 0;
        FFile = nullptr;
        return closed && !FFailed;
    }

private:
    std::FILE* FFile;
    bool FFailed = false;
};

constexpr uint32_t AvihSize = 56, StrhSize = 56, StrfSize = 40;
constexpr uint32_t StrlSize = 4 + (8 + StrhSize) + (8 + StrfSize);
constexpr uint32_t HdrlSize = 4 + (8 + AvihSize) + (8 + StrlSize);

uint32_t PayloadSize(uint32_t i) { return 1 + i % 16; }
uint32_t Padded(uint32_t size) { return size + (size & 1); }

void WriteHdrl(TFixtureWriter& w, uint32_t frames) {
    w.Id("LIST");
    w.U32(HdrlSize);
    w.Id("hdrl");
    w.Id("avih");
    w.U32(AvihSize);
    for (uint32_t v : {40000u, 1000000u, 0u, 0x10u, frames, 0u, 2u, 4096u, 64u, 48u, 0u, 0u, 0u, 0u}) w.U32(v);
    w.Id("LIST");
    w.U32(StrlSize);
    w.Id("strl");
    w.Id("strh");
    w.U32(StrhSize);
    w.Id("vids");
    w.Id("RAW ");
    for (uint32_t v : {0u, 0u, 0u, 1u, 25u, 0u, frames, 4096u, 0xFFFFFFFFu, 0u}) w.U32(v); // flags .. sample size
    w.U16(0);
    w.U16(0);
    w.U16(64);
    w.U16(48);
    w.Id("strf");
    w.U32(StrfSize);
    for (uint32_t v : {StrfSize, 64u, 48u}) w.U32(v);
    w.U16(1);
    w.U16(24);
    w.Id("RAW ");
    w.U32(64 * 48 * 3);
    w.Zeros(16);
}

bool WriteExportFixture(const std::string& fileName, uint32_t count) {
    uint64_t moviBytes = 0;
    for (uint32_t i = 0; i < count; ++i) moviBytes += 8 + Padded(PayloadSize(i));
    const uint64_t idx1Bytes = uint64_t{count} * 16;
    const uint64_t riffSize = 4 + (8 + HdrlSize) + (8 + 4 + moviBytes) + (8 + idx1Bytes);
    if (riffSize > UINT32_MAX) return false;
    TFixtureWriter w(fileName);
    w.Id("RIFF");
    w.U32(static_cast<uint32_t>(riffSize));
    w.Id("AVI ");
    WriteHdrl(w, count / 2);
    w.Id("LIST");
    w.U32(static_cast<uint32_t>(4 + moviBytes));
    w.Id("movi");
    uint8_t payload[16];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = PayloadSize(i);
        for (uint32_t k = 0; k < size; ++k) payload[k] = static_cast<uint8_t>(i + k);
        w.Id(i % 2 == 0 ? "00dc" : "01wb");
        w.U32(size);
        w.Bytes(payload, size);
        if (size & 1) w.Zeros(1);
    }
    w.Id("idx1");
    w.U32(static_cast<uint32_t>(idx1Bytes));
    uint32_t offset = 4; // from the "movi" type field, as most writers count
    for (uint32_t i = 0; i < count; ++i) {
        w.Id(i % 2 == 0 ? "00dc" : "01wb");
        w.U32(i % 50 == 0 ? 0x10 : 0); // a key frame now and then
        w.U32(offset);
        w.U32(PayloadSize(i));
        offset += 8 + Padded(PayloadSize(i));
    }
    return w.Close();
}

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
    UpdateTreeView(nullptr, nullptr, 0, [&lines](std::string_view, int) { ++lines; }, *reader.RootChunk);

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
    std::printf("lines=%llu best_s=%.6f best_cpu_s=%.6f lines_per_s=%.0f load_peak_kib=%llu export_base_kib=%llu "
                "export_peak_kib=%llu export_growth_kib=%lld\n",
                static_cast<unsigned long long>(lines), best, bestCpu, static_cast<double>(lines) / best,
                static_cast<unsigned long long>(loadPeak), static_cast<unsigned long long>(base),
                static_cast<unsigned long long>(peak), static_cast<long long>(peak) - static_cast<long long>(base));
    return reset ? 0 : 1;
}

const char* const Usage = "usage: ravelin-bench-export gen FILE COUNT\n"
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
        if (!WriteExportFixture(args[1], static_cast<uint32_t>(count))) {
            std::fprintf(stderr, "ravelin-bench-export: cannot write %s\n", args[1].c_str());
            return 1;
        }
        return 0;
    }
    if (args.size() == 2 && args[0] == "run") return Run(args[1], 1);
    if (args.size() == 4 && args[0] == "run" && args[1] == "--repeat") return Run(args[3], std::max(1, std::atoi(args[2].c_str())));
    std::fputs(Usage, stderr);
    return 2;
}
