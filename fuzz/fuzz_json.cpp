// libFuzzer target: the JSON export and the JSON reports document. The input is loaded as a file;
// its first 32 bytes also stand for the file's name as given (free text of any bytes). Both documents
// are written to an in-memory file and parsed back with RapidJSON, which must find one valid JSON
// document in valid UTF-8 with the chunks and reports the writer was given.

#include "fuzz/FuzzSupport.h"
#include "model/AVIReader.h"
#include "platform/DebugOutput.h"
#include "platform/TextCodec.h"
#include "presentation/JsonExport.h"
#include "presentation/StructureExport.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <string>
#include <vector>

namespace {
std::unique_ptr<TMemoryFile> Input;
std::unique_ptr<TMemoryFile> Output;

rapidjson::Document ParseJson(const std::string& text) {
    rapidjson::Document doc;
    // Without kParseStopWhenDoneFlag anything but blanks after the document is an error as well.
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    if (doc.HasParseError()) {
        std::fprintf(stderr, "JSON error at %zu: %s\n", doc.GetErrorOffset(),
                     rapidjson::GetParseError_En(doc.GetParseError()));
        FuzzFail("the JSON output does not parse");
    }
    return doc;
}

std::string TypeName(int32_t type) {
    static const char* const names[] = {"None", "Info", "Warning", "Error"};
    return type >= 0 && type <= 3 ? names[type] : "Unknown";
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Input = std::make_unique<TMemoryFile>("ravelin-fuzz-json-in");
    Output = std::make_unique<TMemoryFile>("ravelin-fuzz-json-out");
    SetDebugSink([](const std::string& line) { FuzzSink(line.size()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input->Assign(data, size);
    const std::string_view givenName(reinterpret_cast<const char*>(data), size < 32 ? size : 32);
    std::vector<TReport> reports;
    TAVIReader reader;
    reader.ReportSink = [&reports](const TReport& report) -> int32_t {
        reports.push_back(report);
        return 0;
    };
    if (reader.LoadFile(Input->Path()) != S_OK) return 0;

    Output->Assign(nullptr, 0);
    try {
        WriteJsonExport(Output->Fd(), givenName, reader, reports, TypeName);
    } catch (const EExportWrite&) {
        FuzzFail("JSON export to memory failed");
    }
    {
        const rapidjson::Document doc = ParseJson(Output->Contents());
        FUZZ_CHECK(doc.IsObject() && doc.HasMember("chunks") && doc["chunks"].IsArray());
        FUZZ_CHECK(doc.HasMember("reports") && doc["reports"].IsArray());
        FUZZ_CHECK(doc["reports"].Size() == reports.size());
        FUZZ_CHECK(doc.HasMember("file") && doc["file"].IsString());
        FUZZ_CHECK(std::string(doc["file"].GetString(), doc["file"].GetStringLength()) == JsonText(givenName));
    }

    // The reports document, with the messages as the reader raised them.
    Output->Assign(nullptr, 0);
    {
        TJsonReportsWriter writer(Output->Fd());
        for (const TReport& report : reports) writer.Add(report, TypeName(report.Type));
        TReport named;
        named.Text = givenName;
        writer.Add(named, "Info");
        writer.Finish();
    }
    const rapidjson::Document doc = ParseJson(Output->Contents());
    FUZZ_CHECK(doc.IsArray() && doc.Size() == reports.size() + 1);
    return 0;
}
