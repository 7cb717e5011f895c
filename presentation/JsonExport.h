#pragma once
// The structure and the reports of a file as JSON documents, for scripts and QC pipelines. Written
// as a stream through a fixed buffer: memory stays the same whatever the number of chunks and index
// entries, and nothing is cut short.
//
// Text follows the JSON rules of platform/TextCodec.h, the same everywhere in both documents: a
// FourCC is its four bytes taken as Latin-1, free text is UTF-8 where it is valid UTF-8 and Latin-1
// where not, and bytes below 0x20 come out as JSON escapes. The output is always valid UTF-8 JSON.

#include "model/AVIReader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One report of the file model, with its type already named ("Info", "Warning", ...).
struct TJsonReport {
    int32_t Code = 0;
    std::string Type;
    std::string Message;
};

// The file offset a reader report names at its end ("... Offset 0x000004d2"); nothing when it names none.
[[nodiscard]] std::optional<int64_t> ReportMessageOffset(std::string_view message);

// Writes the export document of the loaded reader to fd (which it does not own): the file name as
// given, its size now, every chunk with its record and index entries, then reports, each with the
// offset its message names or null. Throws EExportWrite when a write fails.
void WriteJsonExport(int fd, std::string_view fileName, const TAVIReader& reader,
                     const std::vector<TJsonReport>& reports);

// The same into target through WriteFileAtomically (see ExportStructureToFile). Throws EExportWrite.
void ExportJsonToFile(const std::string& target, std::string_view fileName, const TAVIReader& reader,
                      const std::vector<TJsonReport>& reports);

// The reports document, an array of {code, type, message}, written as the reports arrive, so that
// a file that raises many keeps memory flat.
class TJsonReportsWriter {
public:
    explicit TJsonReportsWriter(int fd);
    ~TJsonReportsWriter();
    TJsonReportsWriter(const TJsonReportsWriter&) = delete;
    TJsonReportsWriter& operator=(const TJsonReportsWriter&) = delete;

    // Throws EExportWrite.
    void Add(int32_t code, std::string_view type, std::string_view message);
    // Closes the array and hands everything to fd. Throws EExportWrite.
    void Finish();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
