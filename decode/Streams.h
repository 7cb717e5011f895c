#pragma once
// The streams of a loaded file as a decoder needs them: each one's headers and format bytes, and its
// frames and samples in file order, straight from the chunk tree.

#include "model/AVIReader.h"
#include "model/AVIRecords.h"

#include <cstdint>
#include <string>
#include <vector>

// One data chunk (dc, db or wb) of a stream.
struct TDecodeChunk {
    int64_t Offset = 0; // of its 8-byte head
    int64_t Size = 0;   // payload bytes present in the file (a declared size past the end is cut there)
    bool Cut = false;   // the file ends before the declared size
};

struct TDecodeStream {
    int Number = 0;
    uint32_t Type = 0; // strh fccType: vids, auds, iavs, ...
    AVISTREAMHEADER Header;
    std::vector<uint8_t> Format; // the whole strf payload
    std::vector<TDecodeChunk> Chunks;

    [[nodiscard]] bool IsVideo() const;
    [[nodiscard]] bool IsAudio() const;
    // Seconds one unit of the stream (a frame, a block of SampleSize bytes) lasts; 0 when unknown.
    [[nodiscard]] double UnitSeconds() const;
    // Units a chunk of that many bytes holds: its bytes over SampleSize, or one for a stream of
    // chunks of their own length (video, VBR audio).
    [[nodiscard]] double UnitsIn(int64_t bytes) const;
};

// Every stream of the header list, numbered in file order, with its data chunks from every movi list
// (AVIX parts and rec groups included). Payload bytes are not read; the format bytes are.
[[nodiscard]] std::vector<TDecodeStream> CollectStreams(const TAVIReader& reader);

// The index into stream.Chunks of the chunk whose head is at offset; -1 when none is.
[[nodiscard]] int64_t ChunkIndexAt(const TDecodeStream& stream, int64_t offset);
