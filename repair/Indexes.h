#pragma once
// The index builders: idx1, ix## and indx made from the data chunks at their places in the output,
// and what a rebuilt index changes against the one the input had.

#include "repair/Plan.h"
#include "repair/Source.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace repair {

// The chunk id a stream's data chunks carry: as its chunks have it, else as its type suggests.
[[nodiscard]] uint32_t ChunkIdOf(const TPlan& plan, int stream);

// idx1 of the first part (head included): an entry per data chunk of part 0 at its output offset,
// counted from base; a chunk out of a 32-bit offset's reach is left to the OpenDML indexes.
[[nodiscard]] std::string BuildIdx1(const TPlan& plan, int64_t base);

// Which data chunks of a stream one standard index lists: those of one part, or, where a writer
// grouped its indexes its own way, those its old index (the head at OldIndex) listed.
struct TIndexedChunks {
    int Part = -1;
    int64_t OldIndex = -1;
    [[nodiscard]] bool Lists(const TDataChunk& d) const {
        return d.Part >= 0 && (OldIndex >= 0 ? d.OldStdIndex == OldIndex : d.Part == Part);
    }
};

// ix## of one stream in one part (head included), its offsets counted from base; bit 31 of a size
// marks a frame that is not a key frame. duration: the stream's duration over the entries.
[[nodiscard]] std::string BuildStdIndex(const TPlan& plan, int part, int stream, int64_t base, int64_t& duration);
[[nodiscard]] std::string BuildStdIndex(const TPlan& plan, const TIndexedChunks& chunks, int stream, int64_t base,
                                        int64_t& duration);
// The size of that index, head included, before the chunks have their places.
[[nodiscard]] int64_t StdIndexSize(const TPlan& plan, int part, int stream);
[[nodiscard]] int64_t StdIndexSize(const TPlan& plan, const TIndexedChunks& chunks, int stream);

// Whether a stream's old standard indexes are grouped their writer's own way and are to stay so: an
// index that lists chunks of another RIFF part, or two of them in one part (mencoder puts every
// part's indexes at the end of the last movi), while together, in file order, they list each of the
// stream's chunks once, in order.
[[nodiscard]] bool KeepsOldGrouping(const TPlan& plan, int stream);

// One standard index as a super index lists it.
struct TSuperIndexEntryOut {
    int64_t Offset = 0, Size = 0, Duration = 0;
};
// indx of a stream (head included) in a chunk of chunkSize bytes, zeros after its entries.
[[nodiscard]] std::string BuildSuperIndex(uint32_t chunkId, const std::vector<TSuperIndexEntryOut>& entries,
                                          size_t chunkSize);

// What a rebuilt idx1 of count entries changes against the old one (null: there was none).
[[nodiscard]] std::optional<TRepairChange> CompareIdx1(TSource& source, const TNode* old, const std::string& bytes);
// What a rebuilt OpenDML index (head included) changes against the chunk at oldOffset (-1: none),
// one whose entries of entrySize bytes follow a head of headSize.
[[nodiscard]] std::optional<TRepairChange> CompareIndex(TSource& source, const std::string& name, int64_t oldOffset,
                                                        const std::string& bytes, int64_t entrySize, int64_t headSize,
                                                        int64_t entries);

} // namespace repair
