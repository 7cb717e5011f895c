/*
 * Maps the names of the reports document's formats to factories: text prints one line per report
 * through a FILE stream, and json hands each report to TJsonReportsWriter on a descriptor.
 * FindReportFormat looks a name up in the table, and the row's Open builds the writer. The caller
 * then calls Add once for each report and Finish once at the end, and any failed write comes back
 * as EExportWrite.
 */
#include "presentation/ReportFormats.h"

#include "presentation/JsonExport.h"
#include "presentation/StructureExport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// "<code> <Type>: <message>", one line each.
class TReportLines final : public TReportWriter {
public:
    TReportLines(std::FILE* out, TReportTypeName typeName) : FOut(out), FTypeName(typeName) {}
    void Add(const TReport& r) override {
        // fprintf returns a negative count on an error, which becomes EExportWrite at once instead
        // of waiting for Finish.
        if (std::fprintf(FOut, "%d %s: %s\n", r.Code, FTypeName(r.Type).c_str(), r.Text.c_str()) < 0) Failed();
    }
    // A full disk or a file size limit shows only once the buffer goes out.
    void Finish() override {
        if (std::fflush(FOut) != 0 || std::ferror(FOut)) Failed();
    }

private:
    // When a stream failed but left errno at zero, EIO is used, so the message still names an
    // error.
    [[noreturn]] static void Failed() { throw EExportWrite(std::strerror(errno != 0 ? errno : EIO)); }

    std::FILE* FOut;
    TReportTypeName FTypeName;
};

// One JSON array of {code, type, message}.
class TReportJson final : public TReportWriter {
public:
    TReportJson(int fd, TReportTypeName typeName) : FJson(fd), FTypeName(typeName) {}
    void Add(const TReport& r) override { FJson.Add(r, FTypeName(r.Type)); }
    void Finish() override { FJson.Finish(); }

private:
    TJsonReportsWriter FJson;
    TReportTypeName FTypeName;
};

// The text row ignores fd and the json row ignores out; both lambdas capture nothing, so they
// convert to the Open function pointer and the table can be constexpr.
constexpr TReportFormat Formats[] = {
    {"text",
     [](std::FILE* out, int, TReportTypeName typeName) -> std::unique_ptr<TReportWriter> {
         return std::make_unique<TReportLines>(out, typeName);
     }},
    {"json",
     [](std::FILE*, int fd, TReportTypeName typeName) -> std::unique_ptr<TReportWriter> {
         return std::make_unique<TReportJson>(fd, typeName);
     }},
};
} // namespace

std::span<const TReportFormat> ReportFormats() { return Formats; }

const TReportFormat* FindReportFormat(std::string_view name) {
    const auto it =
        std::find_if(std::begin(Formats), std::end(Formats), [name](const TReportFormat& f) { return f.Name == name; });
    // find_if gives end when no row has the name, and that becomes nullptr.
    return it != std::end(Formats) ? it : nullptr;
}
