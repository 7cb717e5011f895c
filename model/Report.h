#pragma once
// A report of the file model as data: its code, type and module, the chunk and the file offset it
// names, and its text. The callbacks that receive reports, as data or as text.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Report types, numbered as the validation report numbers them.
inline constexpr int32_t REPORT_NONE = 0;
inline constexpr int32_t REPORT_INFO = 1;
inline constexpr int32_t REPORT_WARNING = 2;
inline constexpr int32_t REPORT_ERROR = 3;
// Module id of everything the file model reports.
inline constexpr int32_t MODULE_FILE_MODEL = 2;

struct TReport {
    int32_t Code = 0;
    int32_t Type = REPORT_NONE;
    int32_t Module = MODULE_FILE_MODEL;
    std::optional<uint32_t> ChunkId; // the chunk the report is about, when one was read
    std::optional<int64_t> Offset;   // the file offset the text names
    std::string Text;
};

// Names a report type as an output shows it ("Info", "Warning", ...).
using TReportTypeName = std::string (*)(int32_t reportType);

// Receives each report as data; returns a status (0 or more: taken).
using TReportSink = std::function<int32_t(const TReport& report)>;

// Where the file model sends its findings as text: (module id, report type, message, code) -> status.
// The message is valid only during the call.
using TReportFunction = std::function<int32_t(int32_t moduleId, int32_t reportType, const char* message, int32_t code)>;

// A sink that hands each report's text to function; empty when function is.
[[nodiscard]] TReportSink TextReportSink(TReportFunction function);
