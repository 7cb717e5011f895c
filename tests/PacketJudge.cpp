/*
 * Runs ffprobe, ffmpeg, GStreamer and mkvmerge on a file through the shell and turns their output
 * into counts and verdicts. ProbePackets parses ffprobe's CSV into per-stream lists of packet
 * hashes. Concatenated joins two such lists stream by stream, and CountSurviving matches the
 * original's hashes against the other file's as a multiset. Every path passes through Quoted
 * before it reaches the shell.
 */
#include "tests/PacketJudge.h"

#include "tests/TempFile.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace {
// Wraps the path in single quotes for the shell, and turns each quote inside it into '\'' (close,
// escaped quote, reopen), so a'b becomes 'a'\''b'.
std::string Quoted(const std::string& path) {
    std::string q = "'";
    for (const char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
} // namespace

size_t TPackets::Total() const {
    size_t n = 0;
    for (const auto& s : Streams) n += s.size();
    return n;
}

TPackets ProbePackets(const std::string& path) {
    TPackets packets;
    std::string out;
    // One line per packet: "stream_index,MD5:hash"; a file ffprobe cannot open exits non-zero. Read as
    // AVI only: a file whose header is gone would otherwise pass for a raw elementary stream.
    const int status = RunCommand(
        "ffprobe -v quiet -f avi -show_packets -show_data_hash MD5 "
        "-show_entries packet=stream_index,data_hash -of csv=p=0 " +
            Quoted(path),
        &out);
    // Read depends only on ffprobe's exit status; any lines printed before a failure are still
    // parsed below.
    packets.Read = status == 0;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        // Skips lines with no comma or with an empty stream index, as well as index text that
        // stoul rejects.
        if (comma == std::string::npos || comma == 0) continue;
        size_t stream = 0;
        try {
            stream = std::stoul(line.substr(0, comma));
        } catch (const std::exception&) {
            continue;
        }
        // Drops indexes above 255, which caps how far the resize below can grow Streams.
        if (stream > 255) continue;
        // Streams grows to the highest index seen, so a lower index with no packets is left as an
        // empty list.
        if (packets.Streams.size() <= stream) packets.Streams.resize(stream + 1);
        packets.Streams[stream].push_back(line.substr(comma + 1));
    }
    return packets;
}

TPackets Concatenated(const TPackets& first, const TPackets& second) {
    TPackets both = first;
    // The joined packets count as read only when both inputs were read.
    both.Read = first.Read && second.Read;
    if (both.Streams.size() < second.Streams.size()) both.Streams.resize(second.Streams.size());
    for (size_t s = 0; s < second.Streams.size(); ++s)
        both.Streams[s].insert(both.Streams[s].end(), second.Streams[s].begin(), second.Streams[s].end());
    return both;
}

size_t TPacketCount::Original() const {
    size_t n = 0;
    for (const auto& s : Streams) n += s.Original;
    return n;
}
size_t TPacketCount::Other() const {
    size_t n = 0;
    for (const auto& s : Streams) n += s.Other;
    return n;
}
size_t TPacketCount::Surviving() const {
    size_t n = 0;
    for (const auto& s : Streams) n += s.Surviving;
    return n;
}

TPacketCount CountSurviving(const TPackets& original, const TPackets& other) {
    TPacketCount count;
    count.OtherRead = other.Read;
    count.Streams.resize(std::max(original.Streams.size(), other.Streams.size()));
    for (size_t s = 0; s < count.Streams.size(); ++s) {
        static const std::vector<std::string> none;
        const auto& mine = s < original.Streams.size() ? original.Streams[s] : none;
        const auto& theirs = s < other.Streams.size() ? other.Streams[s] : none;
        // Counts each hash of the other file; every match uses up one copy, so a hash found three
        // times in the original and twice in the other adds 2 to Surviving.
        std::map<std::string, size_t> left;
        for (const std::string& h : theirs) ++left[h];
        TStreamCount& c = count.Streams[s];
        c.Original = mine.size();
        c.Other = theirs.size();
        for (const std::string& h : mine) {
            auto found = left.find(h);
            if (found != left.end() && found->second > 0) {
                --found->second;
                ++c.Surviving;
            }
        }
    }
    return count;
}

TPacketCount CountSurviving(const std::string& original, const std::string& other) {
    return CountSurviving(ProbePackets(original), ProbePackets(other));
}

int DecodeErrors(const std::string& path) {
    std::string out;
    RunCommand("ffmpeg -nostdin -v error -f avi -i " + Quoted(path) + " -f null - 2>&1", &out);
    // Counts newlines in ffmpeg's output with stderr merged in; the exit status is ignored, so a
    // file that fails only adds to the count through the lines ffmpeg prints.
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

bool GstreamerPlays(const std::string& path) {
    // A file the player cannot take could keep it waiting: five minutes are plenty even for a file of
    // 1.2 GB.
    return RunCommand("timeout 300 gst-launch-1.0 -q playbin uri=" + Quoted("file://" + path) +
                      " video-sink='fakesink sync=false' audio-sink='fakesink sync=false' >/dev/null 2>&1") == 0;
}

// The result is true only when the exit status is 0 and the output names the AVI container.
bool MkvmergeAccepts(const std::string& path) {
    std::string out;
    return RunCommand("mkvmerge --identify " + Quoted(path) + " 2>&1", &out) == 0 &&
           out.find("container: AVI") != std::string::npos;
}
