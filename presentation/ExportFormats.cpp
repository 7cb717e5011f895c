#include "presentation/ExportFormats.h"

#include "presentation/JsonExport.h"
#include "presentation/StructureExport.h"

#include <algorithm>

// The writers of the rows that have no header of their own.
void WriteCsvExport(int fd, const TExportSource& source); // CsvExport.cpp

namespace {
constexpr TExportFormat Formats[] = {
    {"text", false, false, [](int fd, const TExportSource& s) { WriteStructureExport(fd, s.FileName, s.Reader); }},
    // JSON escapes C0 controls, but U+0080-U+009F are characters to it and go out raw.
    {"json", true, false,
     [](int fd, const TExportSource& s) { WriteJsonExport(fd, s.FileName, s.Reader, s.Reports, s.TypeName); }},
    {"csv", false, false, WriteCsvExport},
};
} // namespace

std::span<const TExportFormat> ExportFormats() { return Formats; }

const TExportFormat* FindExportFormat(std::string_view name) {
    const auto it =
        std::find_if(std::begin(Formats), std::end(Formats), [name](const TExportFormat& f) { return f.Name == name; });
    return it != std::end(Formats) ? it : nullptr;
}

void ExportToFile(const TExportFormat& format, const std::string& target, const TExportSource& source) {
    WriteExportAtomically(target, [&](int fd) { format.Write(fd, source); });
}
