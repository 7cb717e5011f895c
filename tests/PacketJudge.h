#pragma once
// Judges a damaged or repaired file against the original by what other programs read from it: the
// packets ffprobe finds (by the MD5 of their bytes), ffmpeg's decoding errors, and whether GStreamer
// plays it and mkvmerge takes it.

#include <string>
#include <vector>

// The packets of a file as ffprobe reads it as AVI: per stream (by index), the MD5 of each packet's bytes.
struct TPackets {
    std::vector<std::vector<std::string>> Streams;
    bool Read = false; // ffprobe opened the file at all

    [[nodiscard]] size_t Total() const;
};
[[nodiscard]] TPackets ProbePackets(const std::string& path);
// The packets of two files one after the other (as in a and b joined), stream by stream.
[[nodiscard]] TPackets Concatenated(const TPackets& first, const TPackets& second);

struct TStreamCount {
    size_t Original = 0;  // packets of the stream in the original
    size_t Other = 0;     // packets of the stream in the other file
    size_t Surviving = 0; // packets of the original found byte-identical in the other (each found once)
};
struct TPacketCount {
    std::vector<TStreamCount> Streams; // as many as the original or the other has, whichever more
    bool OtherRead = false;

    [[nodiscard]] size_t Original() const;
    [[nodiscard]] size_t Other() const;
    [[nodiscard]] size_t Surviving() const;
};
// For each stream: how many packets of the original survive byte-identical in other (a multiset of
// hashes: a packet counts once per copy found), and how many packets other has.
[[nodiscard]] TPacketCount CountSurviving(const TPackets& original, const TPackets& other);
[[nodiscard]] TPacketCount CountSurviving(const std::string& original, const std::string& other);

// The error lines ffmpeg prints while decoding the whole file as AVI (one at least when it cannot open it).
[[nodiscard]] int DecodeErrors(const std::string& path);
// GStreamer's player (playbin, into fake sinks) reaches the end of the file without an error.
[[nodiscard]] bool GstreamerPlays(const std::string& path);
// mkvmerge --identify recognises the file as AVI.
[[nodiscard]] bool MkvmergeAccepts(const std::string& path);
