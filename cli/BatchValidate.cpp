// ravelin-cli validate over many files: each file is validated by a child run of this executable, so
// that a plug-in that crashes on one file costs that file alone. Results are printed in the order the
// files were given, each file's lines together, then a summary.

#include "cli/BatchFiles.h"
#include "cli/BatchPrint.h"
#include "cli/BatchRun.h"
#include "cli/Commands.h"
#include "platform/ExePath.h"

#include <algorithm>
#include <thread>

int RunValidateBatch(const TValidateArgs& args, const std::vector<std::string>& files, std::FILE* out, std::FILE* err) {
    const std::string exe = ExecutablePath();
    if (exe.empty()) {
        std::fputs("ravelin-cli: cannot find its own executable to validate the files with\n", err);
        return ExitUsage;
    }
    std::vector<std::string> xmlPaths(files.size());
    if (!args.XmlDir.empty()) {
        auto reports = ReportPathsIn(args.XmlDir, files, err);
        if (!reports) return ExitUsage;
        xmlPaths = std::move(*reports);
    }
    size_t jobs = args.Jobs > 0 ? static_cast<size_t>(args.Jobs) : std::max(1u, std::thread::hardware_concurrency());
    jobs = std::max<size_t>(1, std::min(jobs, files.size()));

    const TBatchCommand command = [&](size_t index) {
        std::vector<std::string> argv = {exe, "validate", "--format", "json", files[index]};
        if (!args.PluginPath.empty()) argv.insert(argv.end(), {"--plugin", args.PluginPath});
        if (!xmlPaths[index].empty()) argv.insert(argv.end(), {"--xml", xmlPaths[index]});
        return argv;
    };
    std::vector<TBatchOutcome> outcomes(files.size());
    TBatchPrinter printer(files, args.Format == "json", out, err);
    printer.ShowProgress(0);
    const std::string failed =
        RunChildren(exe, command, jobs, outcomes, [&](size_t done) { printer.PrintReady(outcomes, done); });
    if (!failed.empty()) {
        std::fprintf(err, "ravelin-cli: %s\n", failed.c_str());
        return ExitUsage;
    }
    printer.PrintSummary();
    return printer.ExitStatus();
}
