#pragma once
// The structural comparison of two loaded AVI files: their chunk trees aligned (lists by id and
// type, data chunks by stream and number within it, index entries in order), and what differs in
// each aligned pair: size, header fields (by the record declarations), index entries and, when
// asked, payload bytes. Works on the loads alone; payloads are read only by ComparePayloads.

#include "model/AVICommonChunk.h"
#include "model/FieldDecl.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class TDiffKind : uint8_t {
    Equal,
    Changed, // in both, but its size, fields, index entries or payload differ
    OnlyInA,
    OnlyInB,
    Moved, // the same id and size (and payload, when compared), in another place among its siblings
};

// What differs in a changed pair.
enum TDiffWhat : uint8_t {
    DiffSize = 1,
    DiffFields = 2,
    DiffRecord = 4, // decoded as different records, or in one file only
    DiffEntries = 8,
    DiffPayload = 16,
};

// One line of the aligned trees: a chunk of A, its partner in B, or a chunk only one file has.
struct TDiffRow {
    const TAVICommonChunk* A = nullptr;
    const TAVICommonChunk* B = nullptr;
    int32_t Parent = -1; // the row of the list both (or the one) stand in; -1 at the top
    int32_t Depth = 0;
    TDiffKind Kind = TDiffKind::Equal;
    uint8_t What = 0; // TDiffWhat bits of a changed row
    // Below a list only one file has: the list stands for it in the counts.
    bool Inside = false;
    int32_t Stream = -1; // a data chunk's stream
    int64_t FrameA = -1; // its number within its stream, in each file
    int64_t FrameB = -1;

    [[nodiscard]] const TAVICommonChunk& Any() const { return A != nullptr ? *A : *B; }
};

// A header field whose values differ, element by element.
struct TFieldDiff {
    const TFieldLayout* Field = nullptr;
    std::vector<uint64_t> A;
    std::vector<uint64_t> B;
};

// One index entry as the comparison sees it, whatever the index.
struct TEntryValues {
    uint32_t Id = 0;
    uint64_t Offset = 0; // as the index stores it
    uint64_t Size = 0;   // without a standard index's key-frame bit
    uint32_t Flags = 0;  // idx1 dwFlags; 0x80000000 for a standard index's frame that is no key frame
    uint32_t Duration = 0;
};

enum TEntryWhat : uint8_t { EntryId = 1, EntryOffset = 2, EntrySize = 4, EntryFlags = 8, EntryDuration = 16 };

// An entry that differs: paired (both positions set, What its differences) or in one index only.
struct TEntryDiff {
    int64_t A = -1;
    int64_t B = -1;
    uint8_t What = 0;
    TEntryValues ValueA;
    TEntryValues ValueB;
};

// The entries of a pair of indexes, compared: an offset counts as equal when both point at partner
// chunks, so entries after an inserted chunk compare equal.
struct TIndexDiff {
    int32_t Row = -1;
    int64_t Equal = 0;
    int64_t Differing = 0;
    int64_t OnlyInA = 0;
    int64_t OnlyInB = 0;
    std::vector<TEntryDiff> Entries;
};

// A chunk only one file has among neighbours of the same stream and size, side by side: any of
// them could be the one the other file lacks, and the structure cannot tell which.
struct TAlikeRun {
    int32_t Row = -1;
    int64_t FirstFrame = 0; // the frames of the run, in the file that has the chunk
    int64_t LastFrame = 0;
};

struct TPayloadDiff {
    int32_t Row = -1;
    int64_t FirstDifference = 0; // from the payload's first byte
};

// Data chunks of one stream: pairs equal or differing, and those one file lacks.
struct TStreamFigures {
    int32_t Stream = 0;
    int64_t Equal = 0;
    int64_t Differing = 0;
    int64_t OnlyInA = 0;
    int64_t OnlyInB = 0;
};

// Rows by kind; a list only one file holds counts once, its chunks with it.
struct TDiffCounts {
    int64_t Equal = 0;
    int64_t Changed = 0;
    int64_t OnlyInA = 0;
    int64_t OnlyInB = 0;
    int64_t Moved = 0;
};

struct TDiffResult {
    std::vector<TDiffRow> Rows;         // A's order, each chunk only B has after the B chunk before it
    std::vector<TIndexDiff> Indexes;    // by row
    std::vector<TPayloadDiff> Payloads; // by row; empty unless payloads were compared
    std::vector<TAlikeRun> Alike;       // by row
    bool PayloadsCompared = false;
    TDiffCounts Counts;
    std::vector<TStreamFigures> Streams;

    [[nodiscard]] bool Equal() const {
        return Counts.Changed == 0 && Counts.OnlyInA == 0 && Counts.OnlyInB == 0 && Counts.Moved == 0;
    }
    [[nodiscard]] const TIndexDiff* IndexOf(int32_t row) const;
    [[nodiscard]] const TPayloadDiff* PayloadOf(int32_t row) const;
    [[nodiscard]] const TAlikeRun* AlikeOf(int32_t row) const;
    // The row of the chunk whose head lies at offset in file A (or B); -1 for none.
    [[nodiscard]] int32_t RowAt(bool sideA, int64_t offset) const;
    // The same for lookups in rising order: the search starts where the last one ended (hint).
    [[nodiscard]] int32_t RowAt(bool sideA, int64_t offset, size_t& hint) const;
    // Offsets a of A and b of B name the same place: partner chunks (orListType: or partner lists by
    // the place of their type), or, where neither names a chunk, the same number.
    [[nodiscard]] bool SameTarget(int64_t a, int64_t b, bool orListType) const;
    // Makes Counts and Streams from the rows.
    void Count();

private:
    friend TDiffResult CompareStructure(const TAVICommonChunk& rootA, const TAVICommonChunk& rootB);
    std::vector<std::pair<int64_t, int32_t>> FOffsetsA, FOffsetsB; // chunk heads and their rows, by offset
};

// Aligns the trees below both roots and compares every pair; counts made.
[[nodiscard]] TDiffResult CompareStructure(const TAVICommonChunk& rootA, const TAVICommonChunk& rootB);

// Reads both files once, in the order of the rows, and compares the payload bytes of every pair of
// data chunks; a pair that differs becomes a changed row with its first differing byte, and the
// counts are made again. Memory stays the same whatever the size of the files. False (why in error)
// when a file cannot be read.
bool ComparePayloads(TDiffResult& result, const std::string& fileA, const std::string& fileB, std::string& error);

// The header fields that differ in a row's pair (none for records of different kinds); offsets that
// name partner chunks count as equal.
[[nodiscard]] std::vector<TFieldDiff> FieldDifferences(const TDiffResult& result, int32_t row);
// The name of a record kind: "avih", "strh", "strf (video)", ..., "none".
[[nodiscard]] std::string_view RecordName(const TAVICommonChunk& chunk);

// A field's value as the text output shows it: decimal, 0x hex, 'FourCC', with flag names.
[[nodiscard]] std::string FieldValueText(const TFieldLayout& field, const std::vector<uint64_t>& values);
