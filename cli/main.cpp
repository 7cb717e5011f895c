// ravelin-cli: the command-line companion of the Ravelin AVI inspector.
//
// The command line is read here, once for every command, so that they all share one --help, one form
// of usage error and its exit status. Each command registers its own arguments and options
// (cli/CommandLine.h) and gets checked values; main only reads the line and dispatches.

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/TerminalText.h"
#include "platform/DebugOutput.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <memory>
#include <optional>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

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

// The program's own options and its commands, in the order --help lists them.
struct TCommandLine {
    CLI::App App{"Inspects RIFF AVI files.", "ravelin-cli"};
    std::shared_ptr<TFormatter> Formatter = std::make_shared<TFormatter>();
    bool Debug = false;
    bool Version = false;
    CLI::App* Help = nullptr;
    std::vector<TCommandLineEntry> Commands;
};

void Declare(TCommandLine& line) {
    CLI::App& app = line.App;
    line.Formatter->column_width(18);
    line.Formatter->label("SUBCOMMAND", "COMMAND");
    app.formatter(line.Formatter);
    app.footer("Exit status: 0 success, 1 the file could not be used, 2 usage error.");
    app.require_subcommand(0, 1);
    app.add_flag("--debug", line.Debug, "also write the program's diagnostic lines to standard error");
    CLI::Option* const versionFlag = app.add_flag("--version", line.Version, "print the version of ravelin-cli");
    for (const auto add : {RegisterReports, RegisterExport, RegisterHexdump, RegisterCheckUpdate, RegisterValidate,
                           RegisterRepair, RegisterDiff, RegisterCarve, RegisterStreams, RegisterDecodeCheck})
        line.Commands.push_back(add(app));
    for (CLI::App* command : app.get_subcommands({})) {
        command->group("Commands");
        command->excludes(versionFlag);
    }
    // The bare word works as --help, as it always has; not listed.
    line.Help = app.add_subcommand("help")->group("");
    // An unknown word where the command belongs gets its own message; extras after a command are still
    // refused by the command.
    app.allow_extras();
}

// Reads the command line: nothing when a command (or --version, or help) is to run, else the exit
// status, --help having been shown or a usage error told.
std::optional<int> Parse(TCommandLine& line, int argc, char** argv) {
    CLI::App& app = line.App;
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const auto commands = app.get_subcommands();
        return UsageError(commands.empty() ? "ravelin-cli" : "ravelin-cli " + commands.front()->get_name(), e.what());
    }
    // What follows an unknown command is its arguments; only the first word is worth a message.
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty()) {
        const std::string& word = extras.front();
        return UsageError("ravelin-cli", word.rfind('-', 0) == 0 ? "The following argument was not expected: " + word
                                                                 : "unknown command '" + word + "'");
    }
    if (!line.Version && app.get_subcommands().empty()) return UsageError("ravelin-cli", "COMMAND is required");
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    // Past a file size limit (ulimit -f) a write then fails with EFBIG, which every output reports and
    // cleans up after, rather than the signal killing the program with its temporary file left.
    std::signal(SIGXFSZ, SIG_IGN);
    // On a terminal, a name or a value that a message echoes is shown with its control bytes escaped,
    // by the same rule as standard output.
    const TCommandOutput errors(stderr, STDERR_FILENO);
    SetErrorStream(errors.Stream());
    TCommandLine line;
    Declare(line);
    if (const auto status = Parse(line, argc, argv)) return *status;
    // Diagnostic lines are for whoever debugs the program, not for the user of a command.
    if (!line.Debug) SetDebugSink([](const std::string&) {});
    if (line.Version) return RunVersion(stdout, ErrorStream());
    if (line.Help->parsed()) {
        std::fputs(line.Formatter->make_help(&line.App, "ravelin-cli", CLI::AppFormatMode::Normal).c_str(), stdout);
        return ExitOk;
    }
    // On a terminal, what a file holds is shown with its control bytes escaped.
    const TCommandOutput output(stdout, STDOUT_FILENO);
    for (const TCommandLineEntry& command : line.Commands)
        if (command.Command->parsed()) return command.Run(output.Stream());
    return ExitUsage;
}
