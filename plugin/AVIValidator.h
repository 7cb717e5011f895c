#pragma once
// The structural checks of an AVI file. A run reads the file into a chunk tree (relaying the
// parser's own reports) and then checks the RIFF framing, the headers, the legacy index, the
// OpenDML indexes and the stream data against each other. Findings go to a sink as
// (module id, report type, message); every message names the chunk and its offset.

#include "plugin/FindingSink.h"

#include <atomic>
#include <string>

struct TValidationProgress {
    std::atomic<bool> Stop{false};
    // 0 to 100; 100 only once every finding has been delivered.
    std::atomic<double> Percent{0};
};

// Runs every check on fileName. False when the run was stopped or the file could not be opened.
bool ValidateAVIFile(const std::string& fileName, const TFindingSink& sink, TValidationProgress& progress);
