#pragma once
// Loads one AVI file into a chunk tree and owns the open file while it is loaded.

#include "model/AVICommonChunk.h"
#include "platform/FileStream.h"

#include <memory>
#include <string>

class TAVIReader {
public: // life cycle
    TAVIReader() noexcept = default;
    virtual ~TAVIReader();
    TAVIReader(const TAVIReader&) = delete;
    TAVIReader& operator=(const TAVIReader&) = delete;

public: // operations
    int32_t LoadFile(const std::string& fileName) noexcept;
    int32_t UnloadFile() noexcept;
    // Signature test of the open stream: RIFF at 0, AVI at 8.
    [[nodiscard]] bool IsAVIFile() noexcept;
    int32_t Report(int32_t moduleId, int32_t reportType, const char* message, int32_t code) noexcept;
    int32_t Report(const TReport& report) noexcept;

public: // data
    bool Loaded = false;
    // Set by a load the program could not finish (memory ran out while reading the chunks or the
    // summary): what was read stays loaded, but the tree and the reports lack parts of the file.
    bool Incomplete = false;
    std::string FileName;
    std::unique_ptr<TFileStream> Stream;
    std::unique_ptr<TAVICommonChunk> RootChunk;
    // Set by the owner before LoadFile to receive the parser's reports and the summary: as data
    // (ReportSink, which wins when both are set) or as text.
    TReportFunction ReportFunction;
    TReportSink ReportSink;
    // Set by the owner before LoadFile to cut a long load short from another thread: the load then
    // ends early with what it read, and the owner, who raised the flag, knows it is partial.
    const std::atomic<bool>* Stop = nullptr;

private:
    int32_t LoadFileOrThrow(const std::string& fileName);
    void SendSummary() noexcept;
    void SendSummaryOrThrow();
    void ReleaseAll() noexcept;
};

// The same signature test on a file by name, without loading it.
[[nodiscard]] bool IsAVIFile(const std::string& fileName) noexcept;

// Size of the read window the parser scans through.
inline constexpr size_t ParserReadWindow = size_t{1} << 20;
