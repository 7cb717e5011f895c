#pragma once
// What the checks know about a file: its chunk tree, read with the file model's stoppable load, and
// what one pass over that tree finds in it. The checks only read these facts; none goes back to the file.

#include "model/AVICommonChunk.h"
#include "model/ChunkKinds.h"
#include "platform/FourCC.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// One strl list of the header list, numbered in file order.
struct TStreamFacts {
    int Number = 0;
    const TAVICommonChunk* Strl = nullptr;
    // The first of each in the strl list.
    const TAVICommonChunk* StrhChunk = nullptr;
    const TAVICommonChunk* StrfChunk = nullptr;
    const TAVICommonChunk* IndxChunk = nullptr;
    const AVISTREAMHEADER* Strh = nullptr;
    uint32_t Type = 0; // 0 without a readable strh
    // Data chunks naming the stream in the movi lists of the recording and in the first alone, their
    // bytes, the largest and the smallest one (-1 without a chunk).
    int64_t Chunks = 0, ChunksFirstRiff = 0, Bytes = 0, MaxSize = 0, MinSize = -1;
};

// A chunk of a movi list, found again by the offset of its header.
struct TDataRef {
    int64_t Offset;
    uint32_t Id;
    int64_t Size;
};

// Bytes in a movi list that no chunk holds: what the reader's scan for the next chunk id passes over.
// Neither the pad byte after an odd-sized chunk nor the head of a 'rec ' list counts.
struct TStrayRun {
    const TAVICommonChunk* Movi;
    int64_t Offset;
    int64_t Count;
};

struct TFileFacts {
    TFileFacts() = default;
    TFileFacts(const TFileFacts&) = delete; // everything below points into Root
    TFileFacts& operator=(const TFileFacts&) = delete;

    TAVICommonChunk Root{nullptr};
    int64_t FileSize = 0;
    int64_t ChunkCount = 0; // every chunk below the root
    // Memory ran out while the tree was read: it lacks chunks the file holds.
    bool LoadUnfinished = false;

    std::vector<const TAVICommonChunk*> Riffs; // the RIFF chunks at the top
    std::vector<const TAVICommonChunk*> Movis; // the movi list of each RIFF, or none
    // The first Parts of Riffs are the recording the header list describes: a later RIFF of form
    // 'AVI ' (NextRecording, the first of them) starts another one, as two files joined end to end.
    size_t Parts = 0;
    const TAVICommonChunk* NextRecording = nullptr;
    const TAVICommonChunk* FirstRiff = nullptr; // the first chunk, when it is a RIFF of form AVI
    // In the first RIFF (hdrl, idx1), the header list (avih, dmlh at any depth): the first of each.
    const TAVICommonChunk* Hdrl = nullptr;
    const TAVICommonChunk* AvihChunk = nullptr;
    const AVIMAINHEADER* Avih = nullptr;
    const TAVICommonChunk* Idx1 = nullptr;
    const TAVICommonChunk* Dmlh = nullptr;

    std::vector<TStreamFacts> Streams;
    std::vector<TDataRef> Data;      // the chunks of every movi list (lists left out), by offset
    int64_t DataChunksFirstMovi = 0; // those of the first movi that are neither JUNK nor ix##
    // idx1 entries that name a data chunk rather than a 'rec ' list; -1 without an idx1 to hold them
    // against (none, unreadable, or no movi list in the first RIFF).
    int64_t Idx1DataEntries = -1;
    std::unordered_map<int64_t, const TAVICommonChunk*> IndexChunks; // ix## chunks by offset
    std::vector<TStrayRun> StrayRuns;                                // in every movi list, by offset
    // Outside movi lists the reader steps over one byte after an odd-sized chunk. Where the next chunk
    // starts right after that byte, the four bytes from the skipped one on, by their offset.
    std::unordered_map<int64_t, uint32_t> WordsAtPadBytes;

    [[nodiscard]] const TDataRef* FindData(int64_t headerOffset) const;
    [[nodiscard]] const TStreamFacts* StreamOf(int number) const {
        return number >= 0 && static_cast<size_t>(number) < Streams.size() ? &Streams[number] : nullptr;
    }
    // The number of the first stream of type vids; -1 when none.
    [[nodiscard]] int FirstVideoStream() const;
};

// Reads fileName into facts.Root, relaying the parser's reports to report, and gathers the facts.
// reached is told the share of the file (0 to 1) read so far. False when the file cannot be read or
// stop was set first.
bool ReadFileFacts(const std::string& fileName, const TReportFunction& report, const std::atomic<bool>& stop,
                   const std::function<void(double share)>& reached, TFileFacts& facts);
