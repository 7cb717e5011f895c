#pragma once
// What the window's Find looks for and the search through the loaded structure: a chunk by its id
// or list type, a field by its value (names as the tree shows them), or a byte sequence (searched
// in the file by platform/ByteSearch.h).

#include "model/AVICommonChunk.h"
#include "presentation/FieldSpans.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// How the typed text is to be read; Anything guesses from its form.
enum class TFindAs : uint8_t { Anything, ChunkId, FieldValue, HexBytes, Text };

struct TFindQuery {
    enum class TKind : uint8_t { Chunk, Field, Bytes };
    TKind Kind = TKind::Chunk;
    uint32_t Id = 0;       // Chunk: the id or list type
    std::string FieldName; // Field: a field's name
    std::string Value;     // Field: the value, quotes taken off
    // Bytes: the sequence. Chunk, guessed from the form: the text to look for in the bytes when no
    // chunk has the id.
    std::string Bytes;
    bool BytesIfNoChunk = false;

    // What is looked for, for messages: "chunk '00dc'", "Handler = FMP4", "bytes FF D8 FF".
    [[nodiscard]] std::string Describe() const;
};

// The query typed asks for, or why it asks for nothing that can be found.
[[nodiscard]] std::variant<TFindQuery, std::string> ParseFindQuery(std::string_view typed, TFindAs as);

// A place found: the chunk (or the chunk whose field or bytes matched), its field line, and the
// bytes to show.
struct TFindHit {
    int64_t ChunkOffset = -1;
    std::optional<size_t> Line;
    TByteSpan Bytes;
};

struct TStructureFind {
    std::optional<TFindHit> Hit;
    bool Wrapped = false; // the hit lies on the other side of from: the search went round the file
    bool Stopped = false;
};

// The next chunk or field hit of query (Chunk or Field) whose bytes start after from (forward) or
// before it (backward), in file order, going round the file once when none does.
[[nodiscard]] TStructureFind FindInStructure(const TAVICommonChunk& root, const TFindQuery& query, int64_t from,
                                             bool forward, const std::atomic<bool>* stop = nullptr);
