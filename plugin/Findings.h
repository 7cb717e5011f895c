#pragma once
// Where the checks put their findings: each one goes to the host's sink at once, unless its kind has
// already filled its share of lines; those are summed up once the checks are done.

#include "model/AVICommonChunk.h"
#include "plugin/FindingSink.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

[[nodiscard]] std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The chunk a finding is about, as every message names it: "'strh' at 0x0000000000000064".
struct TChunkAt {
    uint32_t Id = 0;
    int64_t Offset = 0;

    TChunkAt(uint32_t id, int64_t offset) : Id(id), Offset(offset) {}
    // Implicit: a chunk stands for itself wherever a finding names one.
    TChunkAt(const TAVICommonChunk& chunk) : Id(chunk.ChunkId), Offset(chunk.ChunkOffset) {}
    [[nodiscard]] std::string Name() const;
};

// Thrown out of the checks when the run is asked to stop.
struct TStopped {};

class TFindings {
public:
    TFindings(const TFindingSink& sink, const std::atomic<bool>& stop) : FSink(sink), FStop(stop) {}

    // type is one of the contract's MV_REPORT_*; kind groups findings for the limit per kind.
    void Add(int32_t module, int32_t type, const char* kind, const std::string& message);
    // A finding about one chunk: its name, then message.
    void Add(int32_t module, int32_t type, const char* kind, const TChunkAt& chunk, const std::string& message) {
        Add(module, type, kind, chunk.Name() + message);
    }
    // As Add, with the message made (make()) only when the finding is listed: a check that can find
    // a fault in each of millions of index entries formats no more than the listed few.
    template <typename TMake> void AddMade(int32_t module, int32_t type, const char* kind, const TMake& make) {
        if (Count(module, type, kind)) FSink(module, type, make());
    }
    // One line for each kind with more findings than were listed; counting starts afresh.
    void Flush();

    // Long loops call this for each item; it throws TStopped once a stop is asked (looked at every 4096 items).
    void Poll(size_t i) const {
        if ((i & 4095) == 0) StopIfAsked();
    }
    void StopIfAsked() const {
        if (FStop.load(std::memory_order_relaxed)) throw TStopped{};
    }

    // Every finding counts here, listed or summed up.
    [[nodiscard]] int64_t Errors() const { return FErrors; }
    [[nodiscard]] int64_t Warnings() const { return FWarnings; }

private:
    // Counts a finding; true when it is to be listed.
    bool Count(int32_t module, int32_t type, const char* kind);

    struct TKind {
        int32_t Module = 0, Type = 0;
        int64_t Count = 0;
    };
    const TFindingSink& FSink;
    const std::atomic<bool>& FStop;
    std::map<std::string, TKind, std::less<>> FKinds;
    int64_t FErrors = 0;
    int64_t FWarnings = 0;
};
