/*
 * Builds the XML report as one string and writes it in a single atomic step. BuildReportXML emits
 * a header section with the media file name, the entry count and the first entry's module name,
 * then one REPORT element per finding. Line and Element keep the indentation and the CR LF
 * endings, and Element passes its text through XmlText. SaveReportXML refuses an empty list, or an
 * existing file it may not replace, before building anything.
 */
#include "validation/ReportXML.h"

#include "platform/AtomicFile.h"
#include "platform/ExceptionGuard.h"
#include "platform/FileStream.h"
#include "platform/Status.h"
#include "platform/TextCodec.h"

#include <cerrno>

namespace {
constexpr const char* SaveWhere = "TMediaValidationForm.SaveReportXML";
// Indents by the given number of spaces and ends each line with CR LF, the one line ending the
// whole file uses.
void Line(std::string& out, int blanks, std::string_view text) {
    out.append(static_cast<size_t>(blanks), ' ');
    out += text;
    out += "\r\n";
}

void Element(std::string& out, int blanks, const char* tag, std::string_view text) {
    std::string line = std::string("<") + tag + ">";
    line += XmlText(text);
    line += std::string("</") + tag + ">";
    Line(out, blanks, line);
}

} // namespace

std::string BuildReportXML(const std::string& mediaFileName, const std::vector<TCustomReport>& reports) {
    std::string out;
    if (reports.empty()) return out;
    Line(out, 0, R"(<?xml version="1.0" encoding="utf-8"?>)");
    Line(out, 0, "<MEDIA_VALIDATION_REPORT>");
    Line(out, 2, "<MEDIA_VALIDATION_REPORT_HEADER_SECTION>");
    Element(out, 4, "FILE_NAME", mediaFileName);
    Element(out, 4, "LIST_ITEMS_COUNT", std::to_string(reports.size()));
    // The header names only the first entry's module, so a list mixing modules still shows just
    // one.
    Element(out, 4, "MODULE_NAME", ReportModuleName(reports.front().ModuleId));
    Line(out, 2, "</MEDIA_VALIDATION_REPORT_HEADER_SECTION>");
    Line(out, 2, "<REPORT_SECTION>");
    for (size_t i = 0; i < reports.size(); ++i) {
        const TCustomReport& report = reports[i];
        // INDEX counts from 0, while the window numbers the same findings from 1.
        Line(out, 2, "<REPORT INDEX=\"" + std::to_string(i) + "\">");
        Element(out, 4, "MODULE_ID", std::to_string(report.ModuleId));
        Element(out, 4, "REPORT_TYPE", ReportTypeToStr(report.ReportType));
        Element(out, 4, "REPORT_MESSAGE", report.Message);
        Line(out, 2, "</REPORT>");
    }
    Line(out, 2, "</REPORT_SECTION>");
    Line(out, 0, "</MEDIA_VALIDATION_REPORT>");
    return out;
}

int32_t SaveReportXML(const std::string& fileName, const std::string& mediaFileName,
                      const std::vector<TCustomReport>& reports, bool replaceExisting, std::string* writeFailure) {
    return Guarded(SaveWhere, E_FAIL, [&]() -> int32_t {
        if (reports.empty()) return E_FAIL;
        // When replaceExisting is false, the atomic write repeats this check itself: a file
        // created in between comes back as EEXIST below.
        if (!replaceExisting && FileExists(fileName)) {
            DebugError(SaveWhere, "XML file already exists");
            return E_FAIL;
        }
        try {
            WriteFileAtomically(fileName, BuildReportXML(mediaFileName, reports),
                                replaceExisting ? TReplaceExisting::Yes : TReplaceExisting::No);
        } catch (const EAtomicWrite& e) {
            // Any other write error records its message for the caller and is rethrown out of the
            // lambda.
            if (e.Error() != EEXIST) {
                if (writeFailure != nullptr) *writeFailure = e.what();
                throw;
            }
            // Created by someone else since the test above.
            DebugError(SaveWhere, "XML file already exists");
            return E_FAIL;
        }
        return S_OK;
    });
}
