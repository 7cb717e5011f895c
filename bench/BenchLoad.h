#pragma once
// What the benchmarks measure about one load of a file.

#include "model/AVIReader.h"

#include <cstdint>
#include <string>

namespace bench {

struct TLoadFigures {
    bool Loaded = false;
    uint64_t Chunks = 0;    // every node of the tree below the root
    uint64_t AvixParts = 0; // RIFF AVIX chunks at the top level
    uint64_t Reports = 0;
    double Seconds = 0;    // wall time of LoadFile alone
    double CpuSeconds = 0; // this process's processor time (user + system) in LoadFile
};

// Loads fileName with a counting report function; the reader keeps the tree until it goes away.
TLoadFigures LoadAndCount(TAVIReader& reader, const std::string& fileName);

// Peak resident set of this process so far, in KiB (VmHWM); 0 when it cannot be read.
uint64_t PeakRssKiB();

} // namespace bench
