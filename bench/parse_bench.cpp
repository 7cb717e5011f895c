// ravelin-bench: parser throughput under Google Benchmark. The fixtures live in $RAVELIN_BENCH_DIR
// (default /tmp/ravelin-bench) and are written there when missing; after the first iteration
// every load reads from the page cache.

#include "bench/BenchFixtures.h"
#include "bench/BenchLoad.h"
#include "platform/DebugOutput.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
constexpr uint32_t ManyChunks = 1'000'000;
constexpr uint32_t JunkBytes = 256u << 20;

std::string FixtureDir() {
    const char* dir = std::getenv("RAVELIN_BENCH_DIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp/ravelin-bench";
}

// Path of a fixture, written first when it is not there yet (the script normally has written it).
template <typename TWrite> std::string Fixture(const std::string& name, TWrite write) {
    const std::string dir = FixtureDir();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name;
    if (!std::filesystem::exists(path) && !write(path)) return {};
    return path;
}

void Load(benchmark::State& state, const std::string& path, uint64_t expectedChunks) {
    if (path.empty()) {
        state.SkipWithError("cannot write the fixture");
        return;
    }
    SetDebugSink([](const std::string&) {});
    uint64_t chunks = 0;
    for (auto _ : state) {
        TAVIReader reader;
        const bench::TLoadFigures figures = bench::LoadAndCount(reader, path);
        if (!figures.Loaded || figures.Chunks != expectedChunks) {
            state.SkipWithError("the fixture did not load as written");
            return;
        }
        chunks = figures.Chunks;
        // The tree goes away with the reader, inside the timed region: freeing it is part of a load's cost.
    }
    state.counters["chunks"] = static_cast<double>(chunks);
    // Google Benchmark divides rates by processor time, which a busy machine does not inflate.
    state.counters["chunks/s"] =
        benchmark::Counter(static_cast<double>(chunks), benchmark::Counter::kIsIterationInvariantRate);
}

// RIFF + hdrl + avih + strl + strh + strf + movi: seven chunks around the data.
constexpr uint64_t FrameChunks = 7;

void BM_LoadManyChunks(benchmark::State& state) {
    const std::string path =
        Fixture("many-1000000.avi", [](const std::string& p) { return bench::WriteManyChunks(p, ManyChunks); });
    Load(state, path, ManyChunks + FrameChunks);
}
BENCHMARK(BM_LoadManyChunks)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MoviResyncScan(benchmark::State& state) {
    const std::string path =
        Fixture("junk-256MiB.avi", [](const std::string& p) { return bench::WriteMoviJunk(p, JunkBytes); });
    Load(state, path, 1 + FrameChunks);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * JunkBytes);
}
BENCHMARK(BM_MoviResyncScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

BENCHMARK_MAIN();
