#pragma once
// What one child run of `validate --format json` over a file left: its findings, or why there are none.

#include <rapidjson/document.h>
#include <string>

struct TBatchOutcome {
    bool Done = false;
    std::string Out; // the child's standard output: its JSON object
    std::string Err;
    rapidjson::Document Json;
    std::string Unreadable; // why the file could not be validated; empty when it was
    std::string Problem;    // validated, but something else failed (the XML report)
    std::string NotStarted; // why no child could be started for the file; the file itself was not tried
    int Errors = 0;
    int Warnings = 0;

    // Reads what the child left, given its wait status, and marks the outcome done.
    void Conclude(int waitStatus);
    // The child's JSON object as it printed it, without the line's end.
    [[nodiscard]] std::string JsonLine() const;
    // Frees what the child printed: a long run keeps no more than the files still to be printed.
    void Release();
};
