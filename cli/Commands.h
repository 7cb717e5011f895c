#pragma once
// The commands of ravelin-cli. Each returns the process exit status. The command line is read in
// main.cpp; a command gets its arguments already checked.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;

// A command's --format names a row of its format table: "text", the lines it has always written,
// by default.
struct TReportsArgs {
    std::string FileName;
    std::string Format = "text"; // a row of ReportFormats()
};

struct TExportArgs {
    std::string FileName;
    std::string Target;          // empty: standard output
    std::string Format = "text"; // a row of ExportFormats()
};

struct THexdumpArgs {
    std::string FileName;
    int64_t Offset = 0;
    int64_t Lines = 16;
};

struct TValidateArgs {
    std::vector<std::string> Paths; // files, and folders searched for .avi and .divx files
    std::string PluginPath;         // empty: the plug-in beside the executable
    std::string XmlPath;            // empty: no XML report
    std::string Format = "text";    // a row of FindingFormats()
    int64_t Jobs = 0;               // files validated at once; 0: one per core
    std::string XmlDir;             // empty: no XML reports of a batch
};

struct TRepairArgs {
    std::string Input;
    std::string Output; // may be empty on a dry run
    bool DryRun = false;
    bool Split = false;                    // recordings unlike the first each into a file of their own
    std::string Reference;                 // a recording whose header list stands in for IN's lost one
    int64_t RangeStart = 0, RangeEnd = -1; // IN as a byte range of the file; -1: to its end
};

int RunReports(const TReportsArgs& args, std::FILE* out, std::FILE* err);
int RunExport(const TExportArgs& args, std::FILE* out, std::FILE* err);
int RunHexdump(const THexdumpArgs& args, std::FILE* out, std::FILE* err);
// 0 when no error was found, 1 when one was, 2 when the plug-in or a file could not be used. One file
// is validated in this process; several, or a folder, each in a child process of their own.
int RunValidate(const TValidateArgs& args, std::FILE* out, std::FILE* err);
// The batch: every file as its own `validate --format json` run of this executable, jobs at a time.
int RunValidateBatch(const TValidateArgs& args, const std::vector<std::string>& files, std::FILE* out, std::FILE* err);
// 0 repaired or nothing to repair, 1 the file cannot be repaired, 2 the input cannot be read or the
// output cannot be written (or is the input).
int RunRepair(const TRepairArgs& args, std::FILE* out, std::FILE* err);
int RunVersion(std::FILE* out, std::FILE* err);
// base: an address CheckWebSiteBaseArgument accepts, or empty for the product web site.
int RunCheckUpdate(const std::string& base, std::FILE* out);
// Empty when base is usable for check-update, else why not.
[[nodiscard]] std::string CheckWebSiteBaseArgument(const std::string& base);

// The descriptor a command writes a JSON document to: out's own, or standard output for the escaping
// stream of a terminal, which has none (JSON escapes control characters itself).
[[nodiscard]] int OutputFd(std::FILE* out);

class TAVIReader;
// After a load: when the program could not read the whole file (memory ran out), says so in one line
// on err, naming command and file, and gives true; the command then fails rather than print part of
// the file as if it were all of it.
[[nodiscard]] bool ReportUnfinishedLoad(const char* command, const TAVIReader& reader, const std::string& fileName,
                                        std::FILE* err);
// That line alone.
void PrintNotReadCompletely(const char* command, const std::string& fileName, std::FILE* err);

// The checks the window makes before it loads a file, with its texts: "File not found." or
// "Invalid AVI file." on err, and false.
[[nodiscard]] bool CheckLoadable(const std::string& fileName, std::FILE* err);
