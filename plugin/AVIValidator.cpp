#include "plugin/AVIValidator.h"

#include "plugin/Checks.h"
#include "validation/MediaValidatorControlInterface.h"

#include <algorithm>

namespace {
// The share of the progress bar that reading the file takes; the checks take the rest up to 99.
constexpr double LoadShare = 80.0;

// The modules in the order their findings are listed, each with the progress reached once it is done.
constexpr struct {
    void (*Check)(const TFileFacts&, TFindings&);
    double DoneAt;
} Modules[] = {
    {CheckBrenmoor, LoadShare + 4}, {CheckCorvath, LoadShare + 5}, {CheckDovrel, LoadShare + 7},
    {CheckHollet, LoadShare + 9},   {CheckEskane, LoadShare + 13}, {CheckFarvish, 99},
};

bool Run(const std::string& fileName, const TFindingSink& sink, TValidationProgress& progress) {
    TFindings findings(sink, progress.Stop);
    const auto step = [&](double percent) {
        findings.StopIfAsked();
        progress.Percent.store(percent);
    };
    TFileFacts facts;
    const auto reached = [&progress](double share) {
        progress.Percent.store(std::min(LoadShare, LoadShare * share), std::memory_order_relaxed);
    };
    if (!ReadFileFacts(fileName, CorvathParserRelay(findings), progress.Stop, reached, facts)) return false;
    // The checks still run over what was read, but the host must learn that it is not the whole file.
    if (facts.LoadUnfinished)
        findings.Add(MV_MODULE_PARSER, MV_REPORT_ERROR, "not read completely", MV_MESSAGE_NOT_READ_COMPLETELY);
    step(LoadShare + 3);
    for (const auto& module : Modules) {
        module.Check(facts, findings);
        step(module.DoneAt);
    }
    findings.Flush();
    ReportGorsley(facts, findings);
    progress.Percent.store(100.0);
    return true;
}
} // namespace

bool ValidateAVIFile(const std::string& fileName, const TFindingSink& sink, TValidationProgress& progress) {
    try {
        return Run(fileName, sink, progress);
    } catch (...) {
        // TStopped included: a stopped run ends here.
        return false;
    }
}
