#pragma once
// The stream tables as text for people (the summary), and as JSON and CSV for programs: per frame,
// per second or per group of pictures.

#include "presentation/StreamTable.h"

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class TStreamsPer { Frame, Second, Gop };

// What the document is about: the file as named and its size.
struct TStreamsSource {
    std::string_view FileName;
    int64_t FileSize = 0;
    const TStreamsData& Data;
};

struct TStreamsFormat {
    std::string_view Name;
    // Writes the whole document: text to out (which may escape it for a terminal), the others to fd,
    // which it does not own (they hold no raw control byte). Throws EExportWrite.
    void (*Write)(std::FILE* out, int fd, const TStreamsSource& source, TStreamsPer per);
    bool TakesPer; // writes the rows --per names; the text is the summary alone
};

[[nodiscard]] std::span<const TStreamsFormat> StreamsFormats();
// nullptr for a name no row has.
[[nodiscard]] const TStreamsFormat* FindStreamsFormat(std::string_view name);
// "frame", "second", "gop"; false for any other name.
[[nodiscard]] bool ParseStreamsPer(std::string_view name, TStreamsPer& per);

// The summary of one stream, a line each, as the text format and the streams view show it.
[[nodiscard]] std::vector<std::string> StreamSummaryLines(const TStreamTable& stream);
// "vids FMP4", "auds 0x0001": the stream's type and its codec.
[[nodiscard]] std::string StreamTitle(const TStreamTable& stream);
