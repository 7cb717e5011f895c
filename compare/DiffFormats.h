#pragma once
// The comparison as ravelin-cli diff prints it: text lines (one per differing chunk, with --fields
// the fields and index entries that differ under it) or one JSON document (docs/diff.schema.json),
// which always carries every field and entry that differs.

#include "compare/Compare.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct TDiffSource {
    std::string FileA; // as given
    std::string FileB;
    int64_t SizeA = 0;
    int64_t SizeB = 0;
    const TDiffResult* Result = nullptr;
    bool Fields = false; // text: the differing fields and entries under each line
};

// The line's label of a chunk: 'id', and 'type' after it for a list.
[[nodiscard]] std::string DiffLabel(const TAVICommonChunk& chunk);
// Where a data row stands in its stream: "stream N frame F" (A / B when both sides hold it), or the
// run of frames it is one of when nothing tells which of them is gone. Empty for other rows.
[[nodiscard]] std::string PlaceText(const TDiffResult& result, int32_t row);
// What differs in a changed row, as the text line says it after its offsets.
[[nodiscard]] std::string ChangeText(const TDiffResult& result, int32_t row);
// The text lines of a row's differing fields and entries (each without a line end).
[[nodiscard]] std::vector<std::string> DetailLines(const TDiffResult& result, int32_t row);

// Both return false when out could not be written.
bool WriteDiffText(std::FILE* out, const TDiffSource& source);
bool WriteDiffJson(std::FILE* out, const TDiffSource& source);
