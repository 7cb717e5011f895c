#pragma once
// Loads fixture bytes through TAVIReader and records what the model reports and writes.

#include "model/AVIReader.h"
#include "platform/DebugOutput.h"
#include "tests/TempFile.h"

#include <memory>
#include <string>
#include <vector>

struct TRecordedReport {
    int32_t ModuleId;
    int32_t Type;
    std::string Message;
    int32_t Code;
};

struct TLoadResult {
    int32_t Status = 0;
    std::vector<TRecordedReport> Reports;
    std::vector<std::string> DebugLines;
    std::unique_ptr<TAVIReader> Reader;

    [[nodiscard]] const TAVICommonChunk& Root() const { return *Reader->RootChunk; }
    [[nodiscard]] std::vector<int32_t> Codes() const {
        std::vector<int32_t> codes;
        for (const auto& r : Reports) codes.push_back(r.Code);
        return codes;
    }
    // Codes of the parser's own reports (the summary's 3xx left out).
    [[nodiscard]] std::vector<int32_t> ParserCodes() const {
        std::vector<int32_t> codes;
        for (const auto& r : Reports)
            if (r.Code < 300) codes.push_back(r.Code);
        return codes;
    }
    // Every report, one per line, for failure messages.
    [[nodiscard]] std::string Describe() const {
        std::string text;
        for (const auto& r : Reports) text += std::to_string(r.Code) + " " + r.Message + "\n";
        return text;
    }
};

inline TLoadResult LoadPath(const std::string& path) {
    TLoadResult result;
    TDebugRecorder debug;
    result.Reader = std::make_unique<TAVIReader>();
    auto* reports = &result.Reports;
    result.Reader->ReportFunction = [reports](int32_t module, int32_t type, const char* message, int32_t code) {
        reports->push_back({module, type, message, code});
        return 0;
    };
    result.Status = result.Reader->LoadFile(path);
    result.DebugLines = debug.Lines();
    return result;
}

inline TLoadResult LoadBytes(const std::string& bytes) {
    TTempFile file(bytes);
    return LoadPath(file.Path());
}

// "0x...." label-free description of a subtree, for compact structural assertions:
// "RIFF(AVI ){LIST(hdrl){avih,strl...}}"
inline std::string Shape(const TAVICommonChunk& chunk) {
    std::string s;
    for (size_t i = 0; i < chunk.SubChunks.size(); ++i) {
        const auto& c = *chunk.SubChunks[i];
        if (i) s += ',';
        s += FourCCToStr(c.ChunkId);
        if (c.ListType) s += "(" + FourCCToStr(c.ListType) + ")";
        if (!c.SubChunks.empty()) s += "{" + Shape(c) + "}";
    }
    return s;
}
