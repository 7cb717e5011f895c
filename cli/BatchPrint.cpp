/*
 * Prints each file's result once it and every file before it are done, counting outcomes for the
 * summary and the exit status. PrintReady advances FPrinted over the finished prefix and hides the
 * bar before its first line. It then resets FShown so the following ShowProgress redraws the bar.
 * FFiles is held by reference, so the caller's vector must outlive the printer.
 */
#include "cli/BatchPrint.h"

#include "cli/Commands.h"
#include "validation/FindingFormats.h"

#include <cstdint>

TBatchPrinter::TBatchPrinter(const std::vector<std::string>& files, bool json, std::FILE* out, std::FILE* err)
    : FFiles(files), FJson(json), FOut(out), FErr(err), FBar(err) {}

void TBatchPrinter::ShowProgress(size_t done) {
    // Skips the redraw when the count is unchanged.
    if (FShown == done) return;
    FShown = done;
    // An empty batch shows 100 percent; for example, 3 of 12 files shows 25 with the text "  3/12
    // files".
    FBar.Show(FFiles.empty() ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(FFiles.size()),
              "  " + std::to_string(done) + "/" + std::to_string(FFiles.size()) + " files");
}

void TBatchPrinter::PrintReady(std::vector<TBatchOutcome>& outcomes, size_t done) {
    bool hidden = false;
    // Stops at the first file not yet done, even if later ones are, so the output follows the
    // given order.
    for (; FPrinted < FFiles.size() && outcomes[FPrinted].Done; ++FPrinted) {
        if (!hidden) FBar.Hide();
        hidden = true;
        FShown = SIZE_MAX;
        TBatchOutcome& o = outcomes[FPrinted];
        Print(FFiles[FPrinted], o);
        // Puts each file in exactly one count, the first test that matches deciding: not started,
        // unreadable, errors, warnings, then clean.
        if (!o.NotStarted.empty())
            ++FNotStarted;
        else if (!o.Unreadable.empty())
            ++FUnreadable;
        else if (o.Errors > 0)
            ++FWithErrors;
        else if (o.Warnings > 0)
            ++FWithWarnings;
        else
            ++FClean;
        // A problem leaves the file in its count and only affects the exit status.
        FProblem = FProblem || !o.Problem.empty();
        o.Release();
    }
    ShowProgress(done);
}

void TBatchPrinter::Print(const std::string& file, const TBatchOutcome& o) {
    if (FJson) {
        // A file's object as its own run wrote it.
        const std::string line = !o.NotStarted.empty()  ? NotStartedJson(file, o.NotStarted)
                                 : o.Unreadable.empty() ? o.JsonLine()
                                                        : UnreadableJson(file, o.Unreadable);
        std::fprintf(FOut, "%s\n", line.c_str());
    } else {
        std::fprintf(FOut, "== %s\n", file.c_str());
        if (!o.NotStarted.empty())
            std::fprintf(FOut, "Not started: %s\n", o.NotStarted.c_str());
        else if (!o.Unreadable.empty())
            std::fprintf(FOut, "Unreadable: %s\n", o.Unreadable.c_str());
        else
            for (const auto& f : o.Json["findings"].GetArray())
                if (f.IsObject() && f.HasMember("type") && f.HasMember("module") && f.HasMember("message"))
                    PrintFindingLine(FOut, f["type"].GetString(), f["module"].GetString(), f["message"].GetString());
    }
    // Flushing after each file lets a reader on a pipe see each result as soon as it is printed.
    std::fflush(FOut);
    if (!o.Problem.empty()) std::fprintf(FErr, "%s\n", o.Problem.c_str());
}

void TBatchPrinter::PrintSummary() {
    FBar.Hide();
    PrintBatchSummary(FOut, {FFiles.size(), FClean, FWithWarnings, FWithErrors, FUnreadable, FNotStarted}, FJson);
    std::fflush(FOut);
}

int TBatchPrinter::ExitStatus() const {
    // Usage failures outrank files with errors.
    if (FUnreadable > 0 || FNotStarted > 0 || FProblem) return ExitUsage;
    return FWithErrors > 0 ? ExitFailed : ExitOk;
}
