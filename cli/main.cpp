// ravelin-cli: the command-line companion of the Ravelin AVI inspector.
//
// The command line is read here, once for every command, so that they all share one --help, one form
// of usage error and its exit status; the commands themselves get checked values.

#include "cli/Commands.h"
#include "cli/TerminalText.h"
#include "hex/HexViewUtils.h"
#include "platform/DebugOutput.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <limits>
#include <sstream>

namespace {

// An option that takes a number N, from min to max.
CLI::Option* AddNumberOption(CLI::App& command, const std::string& name, int64_t& value, int64_t min, int64_t max,
                             const std::string& description) {
    const auto inRange = [min, max](std::string& text) -> std::string {
        int64_t v = 0;
        if (!ParseDumpNumber(text, v)) return "not a decimal or 0x-hex number: " + text;
        if (v < min || v > max) return text + " is not from " + std::to_string(min) + " to " + std::to_string(max);
        return {};
    };
    const auto store = [&value](const CLI::results_t& results) { return ParseDumpNumber(results.back(), value); };
    return command.add_option(name, store, description)->type_name("N")->check(CLI::Validator(inRange, ""));
}

// --format text|json; text, the lines the command has always written, when not given.
CLI::Option* AddFormatOption(CLI::App& command, TOutputFormat& format,
                             const std::string& description = "text (the default) or json: one JSON document") {
    const auto known = [](std::string& text) -> std::string {
        return text == "text" || text == "json" ? std::string() : text + " is not text or json";
    };
    const auto store = [&format](const CLI::results_t& results) {
        format = results.back() == "json" ? TOutputFormat::Json : TOutputFormat::Text;
        return true;
    };
    return command.add_option("--format", store, description)->type_name("text|json")->check(CLI::Validator(known, ""));
}

// An empty name would only fail later, and less clearly.
const CLI::Validator
    NonEmpty([](std::string& text) { return text.empty() ? std::string("must not be empty") : std::string(); }, "");

CLI::Option* AddFileArgument(CLI::App& command, std::string& fileName) {
    return command.add_option("FILE", fileName, "the file to read")->required()->type_name("");
}

// Lists each command as it is typed, "export FILE [-o OUT]", so the list alone says how to use it.
class TFormatter : public CLI::Formatter {
public:
    std::string make_subcommand(const CLI::App* command) const override {
        std::string synopsis = command->get_name();
        for (const CLI::Option* option : command->get_options()) {
            if (option == command->get_help_ptr()) continue;
            if (option->get_positional())
                synopsis += " " + option->get_name() + (option->get_items_expected_max() > 1 ? "..." : "");
            else
                synopsis += " [" + option->get_name() +
                            (option->get_type_name().empty() ? "" : " " + option->get_type_name()) + "]";
        }
        std::ostringstream out;
        CLI::detail::format_help(out, synopsis, command->get_description(), get_column_width());
        return out.str();
    }
};
} // namespace

int main(int argc, char** argv) {
    CLI::App app("Inspects RIFF AVI files.", "ravelin-cli");
    auto formatter = std::make_shared<TFormatter>();
    formatter->column_width(18);
    formatter->label("SUBCOMMAND", "COMMAND");
    app.formatter(formatter);
    app.footer("Exit status: 0 success, 1 the file could not be used, 2 usage error.");
    app.require_subcommand(0, 1);

    bool debug = false;
    app.add_flag("--debug", debug, "also write the program's diagnostic lines to standard error");
    bool version = false;
    CLI::Option* const versionFlag = app.add_flag("--version", version, "print the version of ravelin-cli");

    TReportsArgs reportsArgs;
    CLI::App* const reports = app.add_subcommand("reports",
                                                 "load FILE and print every report of the file model, "
                                                 "one per line:\n<code> <Type>: <message>");
    AddFileArgument(*reports, reportsArgs.FileName);
    AddFormatOption(*reports, reportsArgs.Format);

    TExportArgs exportArgs;
    CLI::App* const exportCommand =
        app.add_subcommand("export",
                           "write the structure export of FILE (CR LF lines) to standard output, or\nto OUT, which is "
                           "replaced only once the export is complete");
    AddFileArgument(*exportCommand, exportArgs.FileName);
    exportCommand->add_option("-o", exportArgs.Target, "write the export to OUT")->type_name("OUT")->check(NonEmpty);
    AddFormatOption(*exportCommand, exportArgs.Format);

    THexdumpArgs hexdumpArgs;
    CLI::App* const hexdump = app.add_subcommand(
        "hexdump",
        "print the hex dump page that starts at the line holding offset N\n(default 0), N lines long "
        "(default 16, at most 640); N is decimal or\n0x-hex; an offset at or past the end prints nothing");
    AddFileArgument(*hexdump, hexdumpArgs.FileName);
    AddNumberOption(*hexdump, "--offset", hexdumpArgs.Offset, 0, std::numeric_limits<int64_t>::max(),
                    "the offset of the first byte to show (default 0)");
    AddNumberOption(*hexdump, "--lines", hexdumpArgs.Lines, 1, DumpMaxPageLines, "the number of lines (default 16)");

    std::string base;
    CLI::App* const checkUpdate =
        app.add_subcommand("check-update",
                           "look up the version published for ravelin-cli on the product web site\n(or at the https:// "
                           "base URL; http:// only for a loopback address) and\nsay whether it is newer than this one");
    checkUpdate->add_option("--base", base, "the web site to ask")
        ->type_name("URL")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(CLI::Validator([](std::string& text) { return CheckWebSiteBaseArgument(text); }, ""));
    checkUpdate->footer("Exit status: 0, also when the site cannot be reached; 2 usage error.");

    TValidateArgs validateArgs;
    CLI::App* const validate = app.add_subcommand(
        "validate",
        "run the validator plug-in (default: Caldrith.mvl beside ravelin-cli)\nover each file and print one "
        "line per finding: <Type> [<module>] <message>;\na folder is searched for .avi and .divx files; "
        "several files are\nvalidated -j at a time, each in its own process, and end with a summary;\n--xml "
        "also writes the findings of FILE as an XML report to OUT,\n--xml-dir those of each file to "
        "DIR/<name>.xml; exit status 0 when\nno Error was found, 1 when one was, 2 when the plug-in or a "
        "file\ncould not be used");
    validate->add_option("PATH", validateArgs.Paths, "the files and folders to validate")
        ->required()
        ->type_name("")
        ->check(NonEmpty);
    validate->add_option("--plugin", validateArgs.PluginPath, "the validator plug-in to run")
        ->type_name("PATH")
        ->check(NonEmpty);
    validate->add_option("--xml", validateArgs.XmlPath, "also write the findings as an XML report to OUT")
        ->type_name("OUT")
        ->check(NonEmpty);
    TOutputFormat validateFormat = TOutputFormat::Text;
    AddFormatOption(*validate, validateFormat,
                    "text (default): lines of text; json: one JSON object a line for each\nfile, and after "
                    "several files the summary object");
    AddNumberOption(*validate, "-j", validateArgs.Jobs, 1, 1024, "validate N files at once (default: one per core)");
    validate->add_option("--xml-dir", validateArgs.XmlDir, "write each file's XML report into DIR")
        ->type_name("DIR")
        ->check(NonEmpty);
    validate->footer(
        "Exit status: 0 no Error found, 1 an Error found, 2 the plug-in or a file could not be used "
        "or a usage error.");

    TRepairArgs repairArgs;
    CLI::App* const repair = app.add_subcommand(
        "repair",
        "write a repaired copy of the damaged file IN to OUT and list each change\n(IN is never changed; OUT "
        "appears only once it is complete); --dry-run\nlists the changes and writes nothing");
    repair->add_option("IN", repairArgs.Input, "the file to repair")->required()->type_name("")->check(NonEmpty);
    CLI::Option* const repairOut = repair->add_option("-o", repairArgs.Output, "write the repaired copy to OUT")
                                       ->type_name("OUT")
                                       ->check(NonEmpty);
    repair->add_flag("--dry-run", repairArgs.DryRun, "list the changes, write nothing");
    repair->add_flag("--split", repairArgs.Split,
                     "write each further recording whose streams differ from the first to OUT-2, OUT-3, ...");
    repair->footer(
        "Exit status: 0 repaired or nothing to repair, 1 the file cannot be repaired, 2 IN cannot be "
        "read,\nOUT cannot be written or is IN, or a usage error.");

    for (CLI::App* command : app.get_subcommands({})) {
        command->group("Commands");
        command->excludes(versionFlag);
    }
    // The bare word works as --help, as it always has; not listed.
    CLI::App* const help = app.add_subcommand("help")->group("");
    // An unknown word where the command belongs gets its own message; extras after a command are still
    // refused by the command.
    app.allow_extras();

    const auto usageError = [](const std::string& where, const std::string& what) {
        std::fprintf(stderr, "%s: %s. Run with --help for more information.\n", where.c_str(), what.c_str());
        return ExitUsage;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const auto commands = app.get_subcommands();
        return usageError(commands.empty() ? "ravelin-cli" : "ravelin-cli " + commands.front()->get_name(), e.what());
    }
    // What follows an unknown command is its arguments; only the first word is worth a message.
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty()) {
        const std::string& word = extras.front();
        return usageError("ravelin-cli", word.rfind('-', 0) == 0 ? "The following argument was not expected: " + word
                                                                 : "unknown command '" + word + "'");
    }
    if (!version && app.get_subcommands().empty()) return usageError("ravelin-cli", "COMMAND is required");

    // Diagnostic lines are for whoever debugs the program, not for the user of a command.
    if (!debug) SetDebugSink([](const std::string&) {});
    if (version) return RunVersion(stdout, stderr);
    if (help->parsed()) {
        std::fputs(formatter->make_help(&app, "ravelin-cli", CLI::AppFormatMode::Normal).c_str(), stdout);
        return ExitOk;
    }
    // On a terminal, what a file holds is shown with its control bytes escaped.
    const TCommandOutput output;
    std::FILE* const out = output.Stream();
    if (reports->parsed()) return RunReports(reportsArgs, out, stderr);
    if (exportCommand->parsed()) return RunExport(exportArgs, out, stderr);
    if (hexdump->parsed()) return RunHexdump(hexdumpArgs, out, stderr);
    if (checkUpdate->parsed()) return RunCheckUpdate(base, stdout);
    if (repair->parsed()) {
        if (repairOut->count() == 0 && !repairArgs.DryRun) return usageError("ravelin-cli repair", "-o is required");
        return RunRepair(repairArgs, stdout, stderr);
    }
    validateArgs.Json = validateFormat == TOutputFormat::Json;
    return RunValidate(validateArgs, out, stderr);
}
