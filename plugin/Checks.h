#pragma once
// The checks, one function per module of the validation report, each over the facts gathered
// from the loaded file. Which module checks what is listed in README.md under Validation.

#include "plugin/FileFacts.h"
#include "plugin/Findings.h"

// Brenmoor: the RIFF framing against the file.
void CheckBrenmoor(const TFileFacts& facts, TFindings& out);
// Corvath: the parser's own reports, relayed as they come while the file loads ...
[[nodiscard]] TReportFunction CorvathParserRelay(TFindings& out);
// ... odd-sized chunks without their pad byte, and stray bytes in movi lists.
void CheckCorvath(const TFileFacts& facts, TFindings& out);
// Dovrel: the main header and the stream headers against each other and against the data.
void CheckDovrel(const TFileFacts& facts, TFindings& out);
// Hollet: every data chunk names an existing stream, with a kind that fits it.
void CheckHollet(const TFileFacts& facts, TFindings& out);
// Eskane: the legacy index of the first RIFF.
void CheckEskane(const TFileFacts& facts, TFindings& out);
// Farvish: the OpenDML extended header and the two-level index.
void CheckFarvish(const TFileFacts& facts, TFindings& out);
// Gorsley Extended: what was checked and what was found, once every other finding is in.
void ReportGorsley(const TFileFacts& facts, TFindings& out);
