#pragma once
// The structure export formats by name: the one table the CLI and the window choose an export
// format from. A new format is a writer in a file of its own (a visitor over WalkStructure) and
// one row of the table in ExportFormats.cpp.

#include "model/AVIReader.h"
#include "model/Report.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a format is given to write.
struct TExportSource {
    std::string_view FileName;           // shown as given
    const TAVIReader& Reader;            // with a file loaded
    const std::vector<TReport>& Reports; // the reports of the load, for the formats that carry them
    TReportTypeName TypeName = nullptr;  // names their types
};

struct TExportFormat {
    std::string_view Name;
    bool CarriesReports;  // the document lists the reports of the load
    bool EscapesControls; // holds no raw control byte, so it may reach a terminal unfiltered
    // Writes the whole export to fd, which it does not own. Throws EExportWrite.
    void (*Write)(int fd, const TExportSource& source);
};

[[nodiscard]] std::span<const TExportFormat> ExportFormats();
// nullptr for a name no row has.
[[nodiscard]] const TExportFormat* FindExportFormat(std::string_view name);
// Writes the export to target through WriteExportAtomically. Throws EExportWrite.
void ExportToFile(const TExportFormat& format, const std::string& target, const TExportSource& source);
