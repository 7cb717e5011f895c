// ravelin-cli validate: runs the validator plug-in over a file, prints its findings and can save
// them as the XML report. Several files, or folders, go to RunValidateBatch.

#include "cli/BatchFiles.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ProgressBar.h"
#include "cli/TerminalText.h"
#include "platform/ExePath.h"
#include "platform/FileStream.h"
#include "platform/SameFile.h"
#include "platform/Status.h"
#include "validation/FindingFormats.h"
#include "validation/MediaValidatorBinding.h"
#include "validation/ReportXML.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// The window polls every 100 ms; a command line waits on nobody, so it looks more often.
constexpr auto PollInterval = std::chrono::milliseconds(10);

// Falls back to the name as given when realpath cannot resolve it.
std::string FullPath(const std::string& fileName) {
    char resolved[PATH_MAX];
    return ::realpath(fileName.c_str(), resolved) != nullptr ? std::string(resolved) : fileName;
}

// Validates one file in order: existence, the XML target, then loading the plug-in and starting
// it. It then polls progress, streaming findings while the bar runs, and at the end saves the XML
// report. Unusable input, plug-in or report exits 2, an Error finding exits 1, and otherwise it
// exits 0.
int ValidateOneFile(const TValidateArgs& args, const std::string& fileName, std::FILE* out, std::FILE* err) {
    const std::string& xmlPath = args.XmlPath;
    const bool haveXml = !xmlPath.empty();
    if (!FileExists(fileName)) {
        std::fputs("File not found.\n", err);
        return ExitUsage;
    }
    if (haveXml && SameFile(fileName, xmlPath)) {
        std::fprintf(err, "ravelin-cli: will not replace the file being validated: %s\n", xmlPath.c_str());
        return ExitUsage;
    }
    // Without --plugin, the plug-in file is taken from the folder of this executable.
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

    const TFindingFormat* format = FindFindingFormat(args.Format);
    if (format == nullptr) return ExitUsage; // the option lets no other name through
    // The bar writes to err, which TProgressBar shows only when the descriptor of err is a
    // terminal.
    TProgressBar bar(err);
    const auto findings = format->Open(out, fileName);
    size_t printed = 0;
    bool errorFound = false;
    bool notReadCompletely = false;
    // Fetches the reports after the first printed ones, hides the bar before printing them so that
    // lines and bar do not mix, and counts them as printed.
    const auto printNew = [&] {
        const auto fresh = binding.ReportsFrom(printed);
        if (fresh.empty()) return;
        bar.Hide();
        for (const TCustomReport& r : fresh) {
            // Said on standard error once the run is over (the exit status follows from it alone).
            notReadCompletely =
                notReadCompletely || (r.ModuleId == MV_MODULE_PARSER && r.Message == MV_MESSAGE_NOT_READ_COMPLETELY);
            findings->Add(r);
            errorFound = errorFound || r.ReportType == MV_REPORT_ERROR;
        }
        findings->Flush();
        printed += fresh.size();
    };
    // Progress is read before the new findings are printed. Findings that arrive after the read
    // are still printed by the final printNew.
    while (true) {
        const double percent = binding.GetProgress();
        printNew();
        bar.Show(percent);
        if (IsProgressComplete(percent)) break;
        std::this_thread::sleep_for(PollInterval);
    }
    // The last printNew after the stop catches findings added since the final poll.
    binding.StopValidation();
    printNew();
    bar.Hide();
    findings->Finish();

    std::string writeFailure;
    // The report is saved while the plug-in is still loaded, before UnloadPlugin.
    if (haveXml && binding.SaveReportXML(xmlPath, true, &writeFailure) != S_OK) {
        if (!writeFailure.empty())
            std::fprintf(err, "ravelin-cli: %s\n", writeFailure.c_str());
        else
            std::fprintf(err, "ravelin-cli: cannot write the report %s%s\n", xmlPath.c_str(),
                         binding.ReportCount() == 0 ? " (the report list is empty)" : "");
        return ExitUsage;
    }
    binding.UnloadPlugin();
    // Findings over part of a file are no validation of it: the class of an unreadable file.
    if (notReadCompletely) {
        PrintNotReadCompletely("validate", fileName, err);
        return ExitUsage;
    }
    // An Error finding exits 1, and only a complete run with no Error exits 0.
    return errorFound ? ExitFailed : ExitOk;
}

// Prints the message in the validate form with the hint to --help, and gives the usage exit
// status.
int UsageError(std::FILE* err, const std::string& what) {
    std::fprintf(err, "ravelin-cli validate: %s. Run with --help for more information.\n", what.c_str());
    return ExitUsage;
}
} // namespace

// A single path that is no folder, with no --xml-dir, is validated in this process. Anything else
// goes to the batch, which refuses --xml.
int RunValidate(const TValidateArgs& args, std::FILE* out, std::FILE* err) {
    bool folderGiven = false;
    for (const std::string& path : args.Paths) {
        std::error_code ec;
        // Errors are swallowed through ec, so a path that cannot be examined counts as no folder.
        folderGiven = folderGiven || fs::is_directory(path, ec);
    }
    if (args.Paths.size() == 1 && !folderGiven && args.XmlDir.empty())
        return ValidateOneFile(args, args.Paths.front(), out, err);

    if (!args.XmlPath.empty()) return UsageError(err, "--xml takes a single FILE; use --xml-dir for several");
    return RunValidateBatch(args, FilesToValidate(args.Paths, err), out, err);
}

TCommandLineEntry RegisterValidate(CLI::App& app) {
    auto args = std::make_shared<TValidateArgs>();
    CLI::App* const command = app.add_subcommand(
        "validate",
        "run the validator plug-in (default: Caldrith.mvl beside ravelin-cli)\nover each file and print one "
        "line per finding: <Type> [<module>] <message>;\na folder is searched for .avi and .divx files; "
        "several files are\nvalidated -j at a time, each in its own process, and end with a summary;\n--xml "
        "also writes the findings of FILE as an XML report to OUT,\n--xml-dir those of each file to "
        "DIR/<name>.xml; exit status 0 when\nno Error was found, 1 when one was, 2 when the plug-in or a "
        "file\ncould not be used");
    command->add_option("PATH", args->Paths, "the files and folders to validate")
        ->required()
        ->type_name("")
        ->check(NonEmpty());
    command->add_option("--plugin", args->PluginPath, "the validator plug-in to run")
        ->type_name("PATH")
        ->check(NonEmpty());
    command->add_option("--xml", args->XmlPath, "also write the findings as an XML report to OUT")
        ->type_name("OUT")
        ->check(NonEmpty());
    AddFormatOption(*command, args->Format, FormatNames(FindingFormats()),
                    "text (default): lines of text; json: one JSON object a line for each\nfile, and after "
                    "several files the summary object");
    // -j takes 1 through 1024.
    AddNumberOption(*command, "-j", args->Jobs, 1, 1024, "validate N files at once (default: one per core)");
    command->add_option("--xml-dir", args->XmlDir, "write each file's XML report into DIR")
        ->type_name("DIR")
        ->check(NonEmpty());
    command->footer(
        "Exit status: 0 no Error found, 1 an Error found, 2 the plug-in or a file could not be used "
        "or a usage error.");
    return {command, [args](std::FILE* out) { return RunValidate(*args, out, ErrorStream()); }};
}
