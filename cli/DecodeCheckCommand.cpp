// ravelin-cli decode-check: every frame and audio block of each file through its decoder, the ones
// that do not decode named by their chunk. Several files are checked jobs at a time, each by a worker
// thread of its own, and printed in the order given.

#include "cli/BatchFiles.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "decode/CheckReport.h"
#include "decode/DecodeCheck.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

struct TDecodeCheckArgs {
    std::vector<std::string> Paths;
    std::string Format = "text";
    int64_t Jobs = 0;
};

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

int RunDecodeCheck(const TDecodeCheckArgs& args, std::FILE* out, std::FILE* err) {
    const std::vector<std::string> files = FilesToValidate(args.Paths, err);
    const bool json = args.Format == "json";
    // One file named alone prints no heading; a folder or several files name each file.
    const bool headings = files.size() != 1 || std::any_of(args.Paths.begin(), args.Paths.end(), [](const auto& path) {
                              std::error_code error;
                              return std::filesystem::is_directory(path, error);
                          });
    size_t jobs = args.Jobs > 0 ? static_cast<size_t>(args.Jobs) : std::max(1u, std::thread::hardware_concurrency());
    jobs = std::max<size_t>(1, std::min(jobs, files.size()));
    TDecodeCheckTotals totals;
    CheckAll(files, jobs, [&](const TFileDecodeCheck& check) {
        totals.Add(check);
        if (json) {
            std::fprintf(out, "%s\n", CheckJson(check).c_str());
        } else {
            if (headings) std::fprintf(out, "== %s\n", check.File.c_str());
            std::fputs(CheckText(check).c_str(), out);
        }
        std::fflush(out);
    });
    if (json)
        std::fprintf(out, "%s\n", SummaryJson(totals).c_str());
    else
        std::fprintf(out, "\n%s", SummaryText(totals).c_str());
    return totals.Unreadable > 0 ? ExitUsage : totals.Damaged > 0 ? ExitFailed : ExitOk;
}

} // namespace

TCommandLineEntry RegisterDecodeCheck(CLI::App& app) {
    auto args = std::make_shared<TDecodeCheckArgs>();
    CLI::App* const command = app.add_subcommand(
        "decode-check",
        "decode every frame and audio block of each file and name the chunk of each\none that fails or "
        "decodes only with concealed errors; a PATH may be a folder");
    command->add_option("PATH", args->Paths, "files, and folders searched for .avi and .divx files")
        ->required()
        ->type_name("")
        ->check(NonEmpty());
    AddFormatOption(*command, args->Format, {"text", "json"},
                    "text (the default) or json: one JSON object a file (JSON Lines), then the summary");
    AddNumberOption(*command, "-j", args->Jobs, 1, 1024, "check N files at once (default: one per core)");
    command->footer(
        "Exit status: 0 everything decodes, 1 a frame or block does not, 2 a file cannot be read\nor a "
        "codec is not supported, or a usage error.");
    return {command, [args](std::FILE* out) { return RunDecodeCheck(*args, out, stderr); }};
}
