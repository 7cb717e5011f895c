#pragma once
// The findings of a validation as `validate` prints them, by format name: the table `validate
// --format` picks from, and the lines and objects a batch of files adds around them. The XML report
// of the same findings is ReportXML.h.

#include "validation/MediaValidatorControlInterface.h"

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class TFindingWriter {
public:
    virtual ~TFindingWriter() = default;
    virtual void Add(const TCustomReport& finding) = 0;
    // After the findings that came in together: hands them on to whoever reads.
    virtual void Flush() = 0;
    // After the last finding.
    virtual void Finish() = 0;
};

struct TFindingFormat {
    std::string_view Name;
    // A writer of the findings of fileName to out.
    std::unique_ptr<TFindingWriter> (*Open)(std::FILE* out, const std::string& fileName);
};

[[nodiscard]] std::span<const TFindingFormat> FindingFormats();
// nullptr for a name no row has.
[[nodiscard]] const TFindingFormat* FindFindingFormat(std::string_view name);

// "<Type> [<module>] <message>", the line of one finding in text.
void PrintFindingLine(std::FILE* out, const char* type, const char* module, const char* message);

// The counts over the files of a batch.
struct TBatchCounts {
    size_t Files = 0;
    int Clean = 0, Warnings = 0, Errors = 0, Unreadable = 0;
    int NotStarted = 0; // no process could be started to validate them; shown only when there are any
};
// A file of a batch that could not be validated, as one JSON object: {"file":...,"unreadable":why}.
[[nodiscard]] std::string UnreadableJson(const std::string& file, const std::string& why);
// A file of a batch whose validation could not be started: {"file":...,"notStarted":why}.
[[nodiscard]] std::string NotStartedJson(const std::string& file, const std::string& why);
// The last line of a batch, JSON ({"summary":{...}}) or text ("Checked ...", after an empty line).
void PrintBatchSummary(std::FILE* out, const TBatchCounts& counts, bool json);
