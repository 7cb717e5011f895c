#pragma once
// Reads a file into a chunk tree as the file model's parser does, in steps that can be stopped.
// The model reads a whole list in one call; a validator must stop within a tenth of a second and tell
// how far it has come, so the top-level RIFF chunks and their movi lists are walked here, chunk by
// chunk, while every other chunk (headers, indexes, hdrl and other lists) is read by the model itself.

#include "AVICommonChunk.h"
#include "FileStream.h"

#include <atomic>
#include <cstdint>
#include <functional>

class TTreeLoader {
public:
    // stop is polled between chunks; reached is told the file offset read up to after each chunk.
    TTreeLoader(const std::atomic<bool>& stop, std::function<void(int64_t)> reached)
        : FStop(stop), FReached(std::move(reached)) {}

    // Fills root (created without a parent) from the start of the stream; the report function gets
    // the parser's numbered reports. False when stopped before the end.
    bool Load(TFileStream& stream, TAVICommonChunk& root, const TReportFunction& report);

private:
    bool WalkChildren(TFileStream& stream, TAVICommonChunk& list, int level);
    bool Stopped() const { return FStop.load(std::memory_order_relaxed); }

    const std::atomic<bool>& FStop;
    std::function<void(int64_t)> FReached;
    TReportFunction FReport;
};
