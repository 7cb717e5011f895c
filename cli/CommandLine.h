#pragma once
// How the commands of ravelin-cli put themselves on its command line (CLI11): each command file
// registers its own arguments and options and says how it runs; main only reads the line and
// dispatches, so that every command shares one --help, one form of usage error and its exit status.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// A command on the command line: its subcommand, and what runs it once the line has been read. out
// is standard output as the commands write to it (escaped on a terminal).
struct TCommandLineEntry {
    CLI::App* Command = nullptr;
    std::function<int(std::FILE* out)> Run;
};

// The commands in the order --help lists them, each registered by the file that runs it.
TCommandLineEntry RegisterReports(CLI::App& app);     // Commands.cpp
TCommandLineEntry RegisterExport(CLI::App& app);      // ExportCommand.cpp
TCommandLineEntry RegisterHexdump(CLI::App& app);     // HexdumpCommand.cpp
TCommandLineEntry RegisterCheckUpdate(CLI::App& app); // UpdateCommand.cpp
TCommandLineEntry RegisterValidate(CLI::App& app);    // ValidateCommand.cpp
TCommandLineEntry RegisterRepair(CLI::App& app);      // RepairCommand.cpp
TCommandLineEntry RegisterDiff(CLI::App& app);        // DiffCommand.cpp
TCommandLineEntry RegisterCarve(CLI::App& app);       // CarveCommand.cpp
TCommandLineEntry RegisterStreams(CLI::App& app);     // StreamsCommand.cpp
TCommandLineEntry RegisterDecodeCheck(CLI::App& app); // DecodeCheckCommand.cpp

// "<where>: <what>. Run with --help for more information." on standard error; gives ExitUsage.
int UsageError(const std::string& where, const std::string& what);

// Refuses an empty value, which would only fail later and less clearly.
[[nodiscard]] const CLI::Validator& NonEmpty();
// The FILE argument of the commands that read one file.
CLI::Option* AddFileArgument(CLI::App& command, std::string& fileName);
// An option that takes a number N, decimal or 0x hex, from min to max.
CLI::Option* AddNumberOption(CLI::App& command, const std::string& name, int64_t& value, int64_t min, int64_t max,
                             const std::string& description);
// --format NAME, one of names, shown as "text|json"; the command's default (text) when not given.
CLI::Option* AddFormatOption(CLI::App& command, std::string& format, const std::vector<std::string>& names,
                             const std::string& description = "text (the default) or json: one JSON document");

// The names of the rows of a format table, in the table's order.
template <typename TTable> [[nodiscard]] std::vector<std::string> FormatNames(const TTable& table) {
    std::vector<std::string> names;
    for (const auto& row : table) names.emplace_back(row.Name);
    return names;
}
