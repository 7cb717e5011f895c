#pragma once
// The commands of ravelin-cli. Each returns the process exit status. The command line is read in
// main.cpp; a command gets its arguments already checked.

#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;

// What a command writes: the lines it has always written, or one JSON document.
enum class TOutputFormat { Text, Json };

struct TReportsArgs {
    std::string FileName;
    TOutputFormat Format = TOutputFormat::Text;
};

struct TExportArgs {
    std::string FileName;
    std::string Target; // empty: standard output
    TOutputFormat Format = TOutputFormat::Text;
};

struct THexdumpArgs {
    std::string FileName;
    int64_t Offset = 0;
    int64_t Lines = 16;
};

struct TValidateArgs {
    std::string FileName;
    std::string PluginPath; // empty: the plug-in beside the executable
    std::string XmlPath;    // empty: no XML report
};

int RunReports(const TReportsArgs& args, std::FILE* out, std::FILE* err);
int RunExport(const TExportArgs& args, std::FILE* out, std::FILE* err);
int RunHexdump(const THexdumpArgs& args, std::FILE* out, std::FILE* err);
// 0 when no error was found, 1 when one was, 2 when the plug-in or the file could not be used.
int RunValidate(const TValidateArgs& args, std::FILE* out, std::FILE* err);
int RunVersion(std::FILE* out, std::FILE* err);
// base: an address CheckWebSiteBaseArgument accepts, or empty for the product web site.
int RunCheckUpdate(const std::string& base, std::FILE* out);
// Empty when base is usable for check-update, else why not.
[[nodiscard]] std::string CheckWebSiteBaseArgument(const std::string& base);

// The checks the window makes before it loads a file, with its texts: "File not found." or
// "Invalid AVI file." on err, and false.
[[nodiscard]] bool CheckLoadable(const std::string& fileName, std::FILE* err);
