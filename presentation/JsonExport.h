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

// Writes the export document of the loaded reader to fd (which it does not own): the file name as
// given, its size now, every chunk with its record and index entries, then reports, each with its
// type named by typeName and the offset it names or null. Throws EExportWrite when a write fails.
void WriteJsonExport(int fd, std::string_view fileName, const TAVIReader& reader, const std::vector<TReport>& reports,
                     TReportTypeName typeName);

// The reports document, an array of {code, type, message}, written as the reports arrive, so that
// a file that raises many keeps memory flat.
class TJsonReportsWriter {
public:
    explicit TJsonReportsWriter(int fd);
    ~TJsonReportsWriter();
    TJsonReportsWriter(const TJsonReportsWriter&) = delete;
    TJsonReportsWriter& operator=(const TJsonReportsWriter&) = delete;

    // Throws EExportWrite.
    void Add(const TReport& report, std::string_view typeName);
    // Closes the array and hands everything to fd. Throws EExportWrite.
    void Finish();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
