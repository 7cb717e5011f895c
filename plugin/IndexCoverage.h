#pragma once
// Whether an index lists the chunks it stands for: each of them once, and in the order of the file.

#include "model/AVICommonChunk.h"
#include "plugin/Findings.h"
#include "validation/MediaValidatorControlInterface.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The chunks an index should list, counted as its entries name them.
class TIndexCoverage {
public:
    // chunks: in file order.
    explicit TIndexCoverage(std::vector<const TAVICommonChunk*> chunks);

    // An entry pointing at the header at offset; entries pointing at none of the chunks count for nothing.
    void Listed(int64_t offset);
    // At most one finding for the chunks left out and one for those listed more than once, each naming
    // the first of them; what says which chunks they are ("data chunks of stream 0").
    void Report(TFindings& out, int32_t module, const char* missingKind, const char* twiceKind,
                const std::string& index, const char* what) const;

private:
    std::vector<const TAVICommonChunk*> FChunks;
    std::vector<uint32_t> FTimes;
};

// Entries that point before the chunk of the entry preceding them: out of file order.
class TEntryOrder {
public:
    void Next(size_t entry, int64_t offset) {
        if (FAny && offset < FLast && FCount++ == 0) FFirst = entry;
        FLast = offset;
        FAny = true;
    }
    // One finding at most, naming the first entry out of order; describe gives an entry's name.
    template <typename TDescribe>
    void Report(TFindings& out, int32_t module, const char* kind, const std::string& index,
                const TDescribe& describe) const {
        if (FCount > 0)
            out.Add(module, MV_REPORT_WARNING, kind,
                    index + Format(": %lld entries point before the chunk of the entry preceding them; the first is %s",
                                   static_cast<long long>(FCount), describe(FFirst).c_str()));
    }

private:
    bool FAny = false;
    int64_t FLast = 0;
    int64_t FCount = 0;
    size_t FFirst = 0;
};
