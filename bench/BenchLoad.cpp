#include "bench/BenchLoad.h"

#include "platform/FourCC.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace bench {
namespace {
// On a shared machine the wall time also holds the waits for a core; the processor time does not.
double CpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
} // namespace

TLoadFigures LoadAndCount(TAVIReader& reader, const std::string& fileName) {
    TLoadFigures figures;
    reader.ReportFunction = [&figures](int32_t, int32_t, const char*, int32_t) {
        ++figures.Reports;
        return 0;
    };
    const double cpuStart = CpuNow();
    const auto start = std::chrono::steady_clock::now();
    figures.Loaded = reader.LoadFile(fileName) == S_OK;
    figures.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.CpuSeconds = CpuNow() - cpuStart;
    reader.ReportFunction = nullptr;
    if (!figures.Loaded || !reader.RootChunk) return figures;

    // Without recursion, as the tree may be as deep as the parser allows; only lists are queued,
    // so that counting a million leaves adds nothing to the peak memory being measured.
    std::vector<const TAVICommonChunk*> pending{reader.RootChunk.get()};
    while (!pending.empty()) {
        const TAVICommonChunk* node = pending.back();
        pending.pop_back();
        figures.Chunks += node->SubChunks.size();
        for (const auto& child : node->SubChunks)
            if (!child->SubChunks.empty()) pending.push_back(child.get());
    }
    for (const auto& part : reader.RootChunk->SubChunks)
        if (part->ChunkId == FOURCC_RIFF && part->ListType == FOURCC_AVIX) ++figures.AvixParts;
    return figures;
}

uint64_t PeakRssKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    uint64_t kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kib = std::strtoull(line + 6, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kib;
}

} // namespace bench
