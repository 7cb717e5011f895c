#pragma once
// The printing of a batch: each file's result in the order the files were given, as text blocks or
// JSON Lines, a progress bar on a terminal meanwhile, then the summary and the exit status it makes.

#include "cli/BatchOutcome.h"
#include "cli/ProgressBar.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class TBatchPrinter {
public:
    // json: one JSON object a file and a JSON summary instead of text.
    TBatchPrinter(const std::vector<std::string>& files, bool json, std::FILE* out, std::FILE* err);

    // Moves the progress bar on to done of the files.
    void ShowProgress(size_t done);
    // Prints the outcomes done since the last call that come next in the files' order, and frees them;
    // a problem besides the findings goes to err. Then the progress.
    void PrintReady(std::vector<TBatchOutcome>& outcomes, size_t done);
    // Takes the progress bar down and prints the summary of every file.
    void PrintSummary();
    // 2 when a file could not be validated (or its validation not started) or something else failed, else 1 when a file
    // had errors, else 0.
    [[nodiscard]] int ExitStatus() const;

private:
    void Print(const std::string& file, const TBatchOutcome& outcome);

    const std::vector<std::string>& FFiles;
    bool FJson;
    std::FILE* FOut;
    std::FILE* FErr;
    TProgressBar FBar;
    size_t FShown = SIZE_MAX; // the count the bar shows; SIZE_MAX when it shows none
    size_t FPrinted = 0;
    int FClean = 0;
    int FWithWarnings = 0;
    int FWithErrors = 0;
    int FUnreadable = 0;
    int FNotStarted = 0;
    bool FProblem = false;
};
