#pragma once
// The sizes the old indexes give data chunks, for a chunk whose size field is in doubt: the idx1
// after the first movi and the standard indexes the super indexes name, read on the first doubt.

#include "repair/Plan.h"
#include "repair/Source.h"

#include <cstdint>
#include <vector>

namespace repair {

class TIdx1Slices;

class TOldSizes {
public:
    TOldSizes(TSource& source, const TPlan& plan) : FSource(source), FPlan(plan) {}

    // The idx1 whose head is at offset, its entries counting from moviFourCC or from the file's start.
    void NoteIdx1(int64_t offset, uint32_t size, int64_t moviFourCC);
    // The size an old index gives the chunk with this id whose head is at offset; -1 when none does.
    [[nodiscard]] int64_t SizeOf(int64_t offset, uint32_t id);

private:
    struct TEntry {
        int64_t Offset = 0; // of the chunk's head
        uint32_t Id = 0;
        uint32_t Size = 0;
    };
    void Load();
    void LoadIdx1();
    [[nodiscard]] int64_t Idx1Base(TIdx1Slices& entries);
    void LoadSuperIndex(int64_t offset);
    void LoadStdIndex(int64_t offset);

    TSource& FSource;
    const TPlan& FPlan;
    int64_t FIdx1 = -1, FMoviFourCC = -1;
    uint32_t FIdx1Size = 0;
    bool FLoaded = false;
    std::vector<TEntry> FEntries; // by offset
};

} // namespace repair
