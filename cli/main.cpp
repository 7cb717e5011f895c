// ravelin-cli: the command-line companion of the Ravelin AVI inspector.

#include "Commands.h"

#include <cstring>

namespace {
const char* const Usage =
    "usage: ravelin-cli COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  reports FILE    load FILE and print every report of the file model, one per line:\n"
    "                  <code> <Type>: <message>\n"
    "  --help          show this text\n"
    "\n"
    "Exit status: 0 success, 1 the file could not be used, 2 usage error.\n";
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(Usage, stderr);
        return ExitUsage;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(Usage, stdout);
        return ExitOk;
    }
    if (command == "reports") return RunReports(args, stdout, stderr);
    std::fprintf(stderr, "ravelin-cli: unknown command '%s'\n\n%s", command.c_str(), Usage);
    return ExitUsage;
}
