#pragma once
// The formats of the reports document by name: the table `reports --format` picks from. Each
// writer takes the reports of a load as they arrive, so that memory stays flat however many come.

#include "model/Report.h"

#include <cstdio>
#include <memory>
#include <span>
#include <string_view>

class TReportWriter {
public:
    virtual ~TReportWriter() = default;
    // Throws EExportWrite.
    virtual void Add(const TReport& report) = 0;
    // After the last report. Throws EExportWrite.
    virtual void Finish() = 0;
};

struct TReportFormat {
    std::string_view Name;
    // A writer to out, or to fd for a document written by descriptor (out's own, or standard output
    // for a stream that has none); typeName names the report types.
    std::unique_ptr<TReportWriter> (*Open)(std::FILE* out, int fd, TReportTypeName typeName);
};

[[nodiscard]] std::span<const TReportFormat> ReportFormats();
// nullptr for a name no row has.
[[nodiscard]] const TReportFormat* FindReportFormat(std::string_view name);
