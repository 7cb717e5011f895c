#pragma once
// Reads a file into a chunk tree with the file model's parser, in a way that can be stopped: a
// validator must stop within a tenth of a second and tell how far it has come.

#include "model/AVICommonChunk.h"
#include "platform/FileStream.h"

#include <atomic>
#include <cstdint>
#include <functional>

class TTreeLoader {
public:
    // stop is polled between chunks and while junk is scanned; reached is told the file offset
    // read up to as the load goes on.
    TTreeLoader(const std::atomic<bool>& stop, std::function<void(int64_t)> reached)
        : FStop(stop), FReached(std::move(reached)) {}

    // Fills root (created without a parent) from the start of the stream; the report function gets
    // the parser's numbered reports. False when stopped before the end.
    bool Load(TFileStream& stream, TAVICommonChunk& root, const TReportFunction& report);

private:
    const std::atomic<bool>& FStop;
    std::function<void(int64_t)> FReached;
};
