/*
 * Turns validation findings into either plain text lines or a JSON object per file, chosen by name
 * from the Formats table. Each writer receives its findings through Add and then Finish. For JSON,
 * Finish closes the findings array, adds the error and warning counts, and writes the newline.
 * Without Finish the object stays open and may remain in the 4096-byte buffer. Free functions
 * build the batch-level JSON records and the final summary in either form.
 */
#include "validation/FindingFormats.h"

#include "platform/TextCodec.h"

#include <algorithm>
#include <rapidjson/filewritestream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {
// Messages hold whatever bytes the file gave them; JSON must be UTF-8.
template <typename TWriter> void JsonString(TWriter& writer, const std::string& text) {
    const std::string utf8 = Utf8Text(text);
    // Passing the length explicitly means the string does not end at an embedded NUL.
    writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
}

// One line a finding; the finding that says the file was not read completely is left to the
// command, which says so on standard error once the run is over.
class TFindingLines final : public TFindingWriter {
public:
    explicit TFindingLines(std::FILE* out) : FOut(out) {}
    void Add(const TCustomReport& r) override {
        // Every other finding, including other parser messages, is printed.
        if (r.ModuleId == MV_MODULE_PARSER && r.Message == MV_MESSAGE_NOT_READ_COMPLETELY) return;
        PrintFindingLine(FOut, ReportTypeToStr(r.ReportType).c_str(), ReportModuleName(r.ModuleId).c_str(),
                         r.Message.c_str());
    }
    void Flush() override { std::fflush(FOut); }
    void Finish() override {}

private:
    std::FILE* FOut;
};

// The findings of one file as one JSON object on one line, written while they come in; it keeps
// every finding, so that a batch learns from it that a file was not read completely.
class TFindingJson final : public TFindingWriter {
public:
    TFindingJson(std::FILE* out, const std::string& fileName)
        : FStream(out, FBuffer, sizeof FBuffer), FWriter(FStream) {
        FWriter.StartObject();
        FWriter.Key("file");
        JsonString(FWriter, fileName);
        FWriter.Key("findings");
        FWriter.StartArray();
    }
    void Add(const TCustomReport& r) override {
        FWriter.StartObject();
        FWriter.Key("type");
        JsonString(FWriter, ReportTypeToStr(r.ReportType));
        FWriter.Key("module");
        JsonString(FWriter, ReportModuleName(r.ModuleId));
        FWriter.Key("message");
        JsonString(FWriter, r.Message);
        FWriter.Key("chunk");
        if (r.Chunk)
            JsonString(FWriter, *r.Chunk);
        else
            FWriter.Null();
        FWriter.Key("offset");
        if (r.Offset)
            FWriter.Int64(*r.Offset);
        else
            FWriter.Null();
        FWriter.EndObject();
        // Only these two report types are counted; any other type is written but counted in
        // neither total.
        if (r.ReportType == MV_REPORT_ERROR) ++FErrors;
        if (r.ReportType == MV_REPORT_WARNING) ++FWarnings;
    }
    // Output stays in FBuffer until it fills or Finish flushes it, so a partial object is not
    // forced out midway.
    void Flush() override {}
    void Finish() override {
        FWriter.EndArray();
        FWriter.Key("errors");
        FWriter.Int(FErrors);
        FWriter.Key("warnings");
        FWriter.Int(FWarnings);
        FWriter.EndObject();
        FStream.Put('\n');
        FStream.Flush();
    }

private:
    char FBuffer[4096];
    rapidjson::FileWriteStream FStream;
    rapidjson::Writer<rapidjson::FileWriteStream> FWriter;
    int FErrors = 0;
    int FWarnings = 0;
};

// Lookup walks this table in order, so the first entry with a given name wins.
constexpr TFindingFormat Formats[] = {
    {"text",
     [](std::FILE* out, const std::string&) -> std::unique_ptr<TFindingWriter> {
         return std::make_unique<TFindingLines>(out);
     }},
    {"json",
     [](std::FILE* out, const std::string& fileName) -> std::unique_ptr<TFindingWriter> {
         return std::make_unique<TFindingJson>(out, fileName);
     }},
};
} // namespace

std::span<const TFindingFormat> FindingFormats() { return Formats; }

const TFindingFormat* FindFindingFormat(std::string_view name) {
    const auto it = std::find_if(std::begin(Formats), std::end(Formats),
                                 [name](const TFindingFormat& f) { return f.Name == name; });
    return it != std::end(Formats) ? it : nullptr;
}

void PrintFindingLine(std::FILE* out, const char* type, const char* module, const char* message) {
    std::fprintf(out, "%s [%s] %s\n", type, module, message);
}

namespace {
// {"file":...,key:why}
std::string FileWithout(const std::string& file, const char* key, const std::string& why) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("file");
    JsonString(w, file);
    w.Key(key);
    JsonString(w, why);
    w.EndObject();
    // The result is copied out before the local buffer is destroyed.
    return buffer.GetString();
}
} // namespace

std::string UnreadableJson(const std::string& file, const std::string& why) {
    return FileWithout(file, "unreadable", why);
}

std::string NotStartedJson(const std::string& file, const std::string& why) {
    return FileWithout(file, "notStarted", why);
}

void PrintBatchSummary(std::FILE* out, const TBatchCounts& c, bool json) {
    if (!json) {
        // Example: for 3 files (1 clean, 1 with warnings, 1 with errors), this prints "Checked 3
        // file(s): 1 clean, 1 with warnings, 1 with errors, 0 unreadable" after a blank line.
        std::fprintf(out, "\nChecked %zu file(s): %d clean, %d with warnings, %d with errors, %d unreadable", c.Files,
                     c.Clean, c.Warnings, c.Errors, c.Unreadable);
        // The not-started count appears only when positive, in both forms; every other count is
        // always written.
        if (c.NotStarted > 0) std::fprintf(out, ", %d not started", c.NotStarted);
        std::fputc('\n', out);
        return;
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("summary");
    w.StartObject();
    w.Key("files");
    w.Uint64(c.Files);
    // The initializer list fixes the key order as clean, warnings, errors, unreadable.
    for (const auto& [key, value] :
         {std::pair{"clean", c.Clean}, {"warnings", c.Warnings}, {"errors", c.Errors}, {"unreadable", c.Unreadable}}) {
        w.Key(key);
        w.Int(value);
    }
    if (c.NotStarted > 0) {
        w.Key("notStarted");
        w.Int(c.NotStarted);
    }
    w.EndObject();
    w.EndObject();
    std::fprintf(out, "%s\n", buffer.GetString());
}
