#pragma once
// The commands of ravelin-cli. Each returns the process exit status.

#include <cstdio>
#include <string>
#include <vector>

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;

int RunReports(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int RunExport(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int RunHexdump(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
// 0 when no error was found, 1 when one was, 2 when the plug-in or the file could not be used.
int RunValidate(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int RunVersion(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int RunCheckUpdate(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The checks the window makes before it loads a file, with its texts: "File not found." or
// "Invalid AVI file." on err, and false.
[[nodiscard]] bool CheckLoadable(const std::string& fileName, std::FILE* err);

