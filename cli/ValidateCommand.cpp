// ravelin-cli validate: runs the validator plug-in over a file, prints its findings and can save
// them as the XML report.

#include "cli/Commands.h"
#include "platform/ExePath.h"
#include "platform/FileStream.h"
#include "platform/Status.h"
#include "validation/MediaValidatorBinding.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {
// The window polls every 100 ms; a command line waits on nobody, so it looks more often.
constexpr auto PollInterval = std::chrono::milliseconds(10);

std::string FullPath(const std::string& fileName) {
    char resolved[PATH_MAX];
    return ::realpath(fileName.c_str(), resolved) != nullptr ? std::string(resolved) : fileName;
}

// A one-line progress bar on a terminal, taken down before other lines are written.
class TProgressBar {
public:
    explicit TProgressBar(std::FILE* err) : FErr(err), FShown(::isatty(fileno(err)) != 0) {}
    void Show(double percent) {
        if (!FShown) return;
        const int width = 40;
        const int filled = static_cast<int>(std::clamp(percent, 0.0, 100.0) * width / 100.0);
        std::fprintf(FErr, "\r[%.*s%*s] %6.2f%%", filled, "########################################", width - filled,
                     "", percent);
        std::fflush(FErr);
        FVisible = true;
    }
    void Hide() {
        if (!FVisible) return;
        std::fputs("\r\033[K", FErr);
        std::fflush(FErr);
        FVisible = false;
    }

private:
    std::FILE* FErr;
    bool FShown;
    bool FVisible = false;
};
} // namespace

int RunValidate(const TValidateArgs& args, std::FILE* out, std::FILE* err) {
    const std::string& fileName = args.FileName;
    const std::string& xmlPath = args.XmlPath;
    const bool haveXml = !xmlPath.empty();
    if (!FileExists(fileName)) {
        std::fputs("File not found.\n", err);
        return ExitUsage;
    }
    const std::string pluginPath =
        args.PluginPath.empty() ? ExecutableFolder() + "/" + PluginFileName : args.PluginPath;

    TMediaValidatorBinding binding;
    binding.PluginPath = pluginPath;
    binding.MediaFileName = FullPath(fileName);
    if (!binding.LoadPlugin()) {
        std::fprintf(err, "ravelin-cli: cannot load the validator plug-in %s\n", pluginPath.c_str());
        return ExitUsage;
    }
    if (!binding.StartValidation()) {
        std::fputs("Cannot validate file.\n", err);
        return ExitUsage;
    }

    TProgressBar bar(err);
    size_t printed = 0;
    bool errorFound = false;
    const auto printNew = [&] {
        const auto fresh = binding.ReportsFrom(printed);
        if (fresh.empty()) return;
        bar.Hide();
        for (const TCustomReport& r : fresh) {
            std::fprintf(out, "%s [%s] %s\n", ReportTypeToStr(r.ReportType).c_str(),
                         ReportModuleName(r.ModuleId).c_str(), r.Message.c_str());
            errorFound = errorFound || r.ReportType == MV_REPORT_ERROR;
        }
        std::fflush(out);
        printed += fresh.size();
    };
    while (true) {
        const double percent = binding.GetProgress();
        printNew();
        bar.Show(percent);
        if (IsProgressComplete(percent)) break;
        std::this_thread::sleep_for(PollInterval);
    }
    binding.StopValidation();
    printNew();
    bar.Hide();

    if (haveXml && binding.SaveReportXML(xmlPath, true) != S_OK) {
        std::fprintf(err, "ravelin-cli: cannot write the report %s%s\n", xmlPath.c_str(),
                     binding.ReportCount() == 0 ? " (the report list is empty)" : "");
        return ExitUsage;
    }
    binding.UnloadPlugin();
    return errorFound ? ExitFailed : ExitOk;
}
