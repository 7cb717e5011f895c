#pragma once
// The XML validation report: the findings of a run as a small, always well-formed XML file.

#include "validation/MediaValidatorControlInterface.h"

#include <string>
#include <string_view>
#include <vector>

// The whole file: CR LF lines, UTF-8 without a byte-order mark, text by the XML rule of
// platform/TextCodec.h. An empty list gives an empty text.
[[nodiscard]] std::string BuildReportXML(const std::string& mediaFileName, const std::vector<TCustomReport>& reports);

// Writes the report to fileName through WriteFileAtomically: complete or not at all, a device or FIFO
// written in place, a link followed, a folder refused. 0 when written; E_FAIL for an empty list, a
// write failure, or an existing file when replaceExisting is false (an existing file is then never
// touched). When the file could not be written, writeFailure (if given) gets "cannot <action> <path>:
// <reason>".
[[nodiscard]] int32_t SaveReportXML(const std::string& fileName, const std::string& mediaFileName,
                                    const std::vector<TCustomReport>& reports, bool replaceExisting = false,
                                    std::string* writeFailure = nullptr);
