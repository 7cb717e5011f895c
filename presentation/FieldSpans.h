#pragma once
// Where the field lines of a chunk lie in the file: the bytes of each header field and index entry
// the tree shows under the chunk, in the tree's order, by the record declarations. Links a line of
// the tree to its bytes in the dump and back.

#include "model/AVICommonChunk.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// A run of bytes of the file.
struct TByteSpan {
    int64_t Offset = 0;
    int64_t Size = 0;

    [[nodiscard]] bool Holds(int64_t at) const { return at >= Offset && at - Offset < Size; }
    friend bool operator==(const TByteSpan&, const TByteSpan&) = default;
};

// How many field lines the tree gives chunk (header fields, then every index entry, the cut-off not
// applied): 0 for a list or a chunk without a record.
[[nodiscard]] size_t FieldLineCount(const TAVICommonChunk& chunk);
// The bytes of field line `line` of chunk, cut to the chunk's extent; nothing past the last line.
[[nodiscard]] std::optional<TByteSpan> FieldLineSpan(const TAVICommonChunk& chunk, size_t line);
// The field line of chunk whose bytes hold offset; nothing when none does.
[[nodiscard]] std::optional<size_t> FieldLineAt(const TAVICommonChunk& chunk, int64_t offset);

// span cut to the bytes of chunk (its header to its declared end): empty where nothing of it lies there.
[[nodiscard]] TByteSpan CutToChunk(const TAVICommonChunk& chunk, TByteSpan span);

// The chunk below root (or root) that starts exactly at offset, the deepest when several do;
// nullptr when none does. A level is searched by halves: a million chunks cost a few dozen looks.
[[nodiscard]] const TAVICommonChunk* ChunkStartingAt(const TAVICommonChunk& root, int64_t offset);
// The deepest chunk at or below root whose bytes (8-byte header to declared end) hold offset;
// nullptr when root's own do not.
[[nodiscard]] const TAVICommonChunk* DeepestChunkAt(const TAVICommonChunk& root, int64_t offset);
