// ravelin-decode: the decoding of ravelin-cli decode-check, run by it as a child process. It is the
// one program here linked with the decoders, so that ravelin-cli itself starts without loading them
// (under a tight memory limit their libraries alone would keep it from starting).
//
// ravelin-decode [--debug] --format text|json -j N -- PATH...
// Prints what decode-check prints and ends with its exit status; the arguments come checked from
// ravelin-cli, so a line that is not of this form is only told and refused.

#include "cli/BatchFiles.h"
#include "cli/Commands.h"
#include "decode/CheckReport.h"
#include "decode/DecodeCheck.h"
#include "platform/DebugOutput.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TDecodeArgs {
    std::vector<std::string> Paths;
    bool Json = false;
    size_t Jobs = 0;
    bool Debug = false;
};

std::optional<TDecodeArgs> ReadArgs(int argc, char** argv) {
    TDecodeArgs args;
    int i = 1;
    for (; i < argc && std::string(argv[i]) != "--"; ++i) {
        const std::string arg = argv[i];
        if (arg == "--debug") {
            args.Debug = true;
        } else if (arg == "--format" && i + 1 < argc) {
            const std::string format = argv[++i];
            if (format != "text" && format != "json") return std::nullopt;
            args.Json = format == "json";
        } else if (arg == "-j" && i + 1 < argc) {
            char* end = nullptr;
            const long jobs = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || jobs < 0 || jobs > 1024) return std::nullopt;
            args.Jobs = static_cast<size_t>(jobs);
        } else {
            return std::nullopt;
        }
    }
    if (i >= argc - 1) return std::nullopt;
    args.Paths.assign(argv + i + 1, argv + argc);
    return args;
}

// Checks files[i] on jobs worker threads; hands each result to print in the files' order.
void CheckAll(const std::vector<std::string>& files, size_t jobs,
              const std::function<void(const TFileDecodeCheck&)>& print) {
    std::vector<std::optional<TFileDecodeCheck>> results(files.size());
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (size_t j = 0; j < jobs; ++j)
        workers.emplace_back([&] {
            for (size_t i = next++; i < files.size(); i = next++) {
                TFileDecodeCheck check = CheckDecoding(files[i]);
                std::lock_guard<std::mutex> hold(lock);
                results[i] = std::move(check);
                ready.notify_all();
            }
        });
    for (size_t i = 0; i < files.size(); ++i) {
        std::unique_lock<std::mutex> hold(lock);
        ready.wait(hold, [&] { return results[i].has_value(); });
        const TFileDecodeCheck check = std::move(*results[i]);
        results[i].reset();
        hold.unlock();
        print(check);
    }
    for (std::thread& worker : workers) worker.join();
}

int RunDecode(const TDecodeArgs& args, std::FILE* out, std::FILE* err) {
    const std::vector<std::string> files = FilesToValidate(args.Paths, err);
    // One file named alone prints no heading; a folder or several files name each file.
    const bool headings = files.size() != 1 || std::any_of(args.Paths.begin(), args.Paths.end(), [](const auto& path) {
                              std::error_code error;
                              return std::filesystem::is_directory(path, error);
                          });
    size_t jobs = args.Jobs > 0 ? args.Jobs : std::max(1u, std::thread::hardware_concurrency());
    jobs = std::max<size_t>(1, std::min(jobs, files.size()));
    TDecodeCheckTotals totals;
    CheckAll(files, jobs, [&](const TFileDecodeCheck& check) {
        totals.Add(check);
        if (args.Json) {
            std::fprintf(out, "%s\n", CheckJson(check).c_str());
        } else {
            if (headings) std::fprintf(out, "== %s\n", check.File.c_str());
            std::fputs(CheckText(check).c_str(), out);
        }
        std::fflush(out);
    });
    if (args.Json)
        std::fprintf(out, "%s\n", SummaryJson(totals).c_str());
    else
        std::fprintf(out, "\n%s", SummaryText(totals).c_str());
    return totals.Unreadable > 0 ? ExitUsage : totals.Damaged > 0 ? ExitFailed : ExitOk;
}

} // namespace

int main(int argc, char** argv) {
    // Output goes to ravelin-cli, which tells a write error; a closed pipe just ends the run.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::optional<TDecodeArgs> args = ReadArgs(argc, argv);
    if (!args) {
        std::fputs("ravelin-decode: run by ravelin-cli decode-check; use that command\n", stderr);
        return ExitUsage;
    }
    if (!args->Debug) SetDebugSink([](const std::string&) {});
    return RunDecode(*args, stdout, stderr);
}
