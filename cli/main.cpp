// ravelin-cli: the command-line companion of the Ravelin AVI inspector.

#include "cli/Commands.h"
#include "platform/DebugOutput.h"

#include <cstring>
#include <functional>
#include <map>

namespace {
const char* const Usage =
    "usage: ravelin-cli [--debug] COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  reports FILE    load FILE and print every report of the file model, one per line:\n"
    "                  <code> <Type>: <message>\n"
    "  export FILE [-o OUT]\n"
    "                  write the structure export of FILE (CR LF lines) to standard output, or\n"
    "                  to OUT, which is replaced only once the export is complete\n"
    "  hexdump FILE [--offset N] [--lines N]\n"
    "                  print the hex dump page that starts at the line holding offset N\n"
    "                  (default 0), N lines long (default 16, at most 640); N is decimal or\n"
    "                  0x-hex; an offset at or past the end prints nothing\n"
    "  check-update [--base URL]\n"
    "                  look up the version published for ravelin-cli on the product web site\n"
    "                  (or at the https:// base URL; http:// only for a loopback address) and\n"
    "                  say whether it is newer than this one\n"
    "  --version       print the version of ravelin-cli\n"
    "  validate FILE [--plugin PATH] [--xml OUT]\n"
    "                  run the validator plug-in (default: Caldrith.mvl beside ravelin-cli)\n"
    "                  over FILE and print one line per finding: <Type> [<module>] <message>;\n"
    "                  --xml also writes the findings as an XML report to OUT; exit status 0\n"
    "                  when no Error was found, 1 when one was, 2 when the plug-in or the\n"
    "                  file could not be used\n"
    "  --help          show this text\n"
    "\n"
    "Options:\n"
    "  --debug         also write the program's diagnostic lines to standard error\n"
    "\n"
    "Exit status: 0 success, 1 the file could not be used, 2 usage error.\n";

using TCommand = std::function<int(const std::vector<std::string>&, std::FILE*, std::FILE*)>;

const std::map<std::string, TCommand>& Commands() {
    static const std::map<std::string, TCommand> commands = {
        {"check-update", RunCheckUpdate},
        {"--version", RunVersion},
        {"export", RunExport},
        {"hexdump", RunHexdump},
        {"reports", RunReports},
        {"validate", RunValidate},
    };
    return commands;
}
} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool debug = false;
    if (!args.empty() && args.front() == "--debug") {
        debug = true;
        args.erase(args.begin());
    }
    // Diagnostic lines are for whoever debugs the program, not for the user of a command.
    if (!debug) SetDebugSink([](const std::string&) {});
    if (args.empty()) {
        std::fputs(Usage, stderr);
        return ExitUsage;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(Usage, stdout);
        return ExitOk;
    }
    const auto found = Commands().find(command);
    if (found == Commands().end()) {
        std::fprintf(stderr, "ravelin-cli: unknown command '%s'\n\n%s", command.c_str(), Usage);
        return ExitUsage;
    }
    return found->second(args, stdout, stderr);
}
