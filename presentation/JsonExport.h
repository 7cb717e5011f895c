#pragma once
// The structure and the reports of a file as JSON documents, for scripts and QC pipelines. Written
// as a stream through a fixed buffer: memory stays the same whatever the number of chunks and index
// entries, and nothing is cut short.
//
// Text rules, the same everywhere in both documents: a FourCC is its four bytes, each byte taken as
// the code point of the same number (Latin-1), so "AVI " stays "AVI " and no byte is lost; free text
// (the file name, report messages) is UTF-8 where it is valid UTF-8, and every byte that is not part
// of a valid UTF-8 sequence is taken as Latin-1 as well. Bytes below 0x20 come out as JSON escapes.
// The output is always valid UTF-8 JSON.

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

// Free text as valid UTF-8 by the rule above.
[[nodiscard]] std::string JsonText(std::string_view bytes);
// A FourCC as valid UTF-8 by the rule above.
[[nodiscard]] std::string JsonFourCC(uint32_t fourCC);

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
