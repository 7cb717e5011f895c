// The stream tables (frames, key flags from the index or the data, times, seconds, GOPs, summary),
// the runs the chart draws from, and ravelin-cli streams against ffprobe and the export on real files.

#include "presentation/StreamColumns.h"
#include "presentation/StreamTable.h"
#include "tests/AviBuilder.h"
#include "tests/TempFile.h"
#include "tests/WriterFiles.h"

#include <gtest/gtest.h>

#include <random>
#include <rapidjson/document.h>
#include <sstream>

namespace {
using namespace avi;

// Wraps a path in single quotes so that the shell passes it as one argument, spaces included.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs the built command-line program with the given arguments; the result's Status, Out and Err
// are what the tests below check.
TProgramRun Cli(const std::string& args) { return RunProgram(RAVELIN_CLI, args); }

// An MPEG-4 picture: the VOP start code and its coding type (0 intra, 1 predicted) in the top bits.
std::string Vop(bool intra, size_t size) {
    // The start code 00 00 01 B6, then a byte whose top two bits carry the coding type: 0x00 gives
    // 00 (intra) and 0x40 gives 01 (predicted). The rest is filler up to size, so size must be at
    // least 5.
    std::string bytes = std::string("\0\0\1\xB6", 4) + static_cast<char>(intra ? 0x00 : 0x40);
    return bytes + std::string(size - bytes.size(), '\x5A');
}

// Video (FMP4, 25 frames a second) and 16-bit mono PCM at 22,050 Hz in file order
// v0 (intra) a0 v1 v2 a1 v3 (intra); with idx1 flagging the first picture alone as a key frame.
std::string TwoStreams(bool withIdx1, const std::string& codec = "FMP4") {
    // Only the handler and the length of 4 frames are set here; the other header fields keep
    // TStreamHeader's defaults.
    TStreamHeader video;
    video.Handler = codec;
    video.Length = 4;
    TStreamHeader audio;
    // With Scale 1, Rate 22050 and 2-byte samples, a 4410-byte chunk holds 2205 samples, which is
    // 0.1 s; the two chunks hold 6616 bytes in all.
    audio.Type = "auds";
    audio.Handler = std::string(4, '\0');
    audio.Scale = 1;
    audio.Rate = 22050;
    audio.SampleSize = 2;
    const std::string hdrl = List("hdrl", {Avih(), List("strl", {Strh(video), StrfVideo(64, 48, codec)}),
                                           List("strl", {Strh(audio), StrfAudio(1, 22050, 16)})});
    // The pictures hold 300, 100, 120 and 280 bytes, 800 in all. Every payload is even, so no
    // chunk needs a pad byte and each chunk takes its payload plus 8 bytes.
    const std::vector<std::pair<std::string, std::string>> chunks = {
        {"00dc", Vop(true, 300)},  {"01wb", std::string(4410, 'a')}, {"00dc", Vop(false, 100)},
        {"00dc", Vop(false, 120)}, {"01wb", std::string(2206, 'a')}, {"00dc", Vop(true, 280)}};
    std::vector<std::string> movi;
    std::string idx1;
    // idx1 offsets count from the movi list's type field, so the first chunk lies at 4. Adding
    // each whole chunk gives 4, 312, 4730, 4838, 4966 and 7180.
    uint32_t at = 4;
    for (const auto& [id, payload] : chunks) {
        movi.push_back(Chunk(id, payload));
        // Only the first picture is flagged: the index, not the data, decides for the pictures it
        // lists; the audio goes unflagged, as GStreamer writes it.
        idx1 += id + U32(at == 4 ? 0x10 : 0) + U32(at) + U32(static_cast<uint32_t>(payload.size()));
        // movi.back() includes the 8-byte chunk head, so at moves to the next chunk's head and not
        // just past the payload.
        at += static_cast<uint32_t>(movi.back().size());
    }
    std::vector<std::string> parts = {hdrl, List("movi", movi)};
    // Without idx1 the reader has no flags, so key frames must come from the payload bytes.
    if (withIdx1) parts.push_back(Chunk("idx1", idx1));
    return Riff("AVI ", parts);
}

// The bytes go to a temporary file because the reader loads from a path; 0 is what LoadFile
// returns on success here.
TStreamsData Load(const std::string& bytes) {
    const TTempFile file(bytes);
    TAVIReader reader;
    EXPECT_EQ(reader.LoadFile(file.Path()), 0);
    return BuildStreams(reader);
}

// One flag per frame, in file order, so that a whole stream's keys compare in a single assertion.
std::vector<bool> Keys(const TStreamTable& s) {
    std::vector<bool> keys;
    for (const TStreamFrame& f : s.Frames) keys.push_back(f.Key);
    return keys;
}

TEST(StreamTable, FramesTimesAndSummaryFromTheIndexAndTheHeaders) {
    // Video frames are 0.04 s apart, so frame 2 lies at 0.08 s and the four frames cover 0.16 s;
    // 800 bytes are 6400 bits.
    const TStreamsData data = Load(TwoStreams(true));
    ASSERT_EQ(data.Streams.size(), 2u);
    const TStreamTable& v = data.Streams[0];
    const TStreamTable& a = data.Streams[1];
    EXPECT_EQ(Keys(v), (std::vector<bool>{true, false, false, false})) << "the index's flags, not the data's";
    EXPECT_EQ(v.Summary.KeysFromIndex, 4);
    EXPECT_EQ(Keys(a), (std::vector<bool>{true, true}));
    EXPECT_EQ(a.Summary.KeysFromData, 2) << "audio chunks stand alone whatever the index says";
    EXPECT_DOUBLE_EQ(v.TimeOf(2), 0.08);
    EXPECT_DOUBLE_EQ(a.TimeOf(1), 0.1) << "4410 bytes at 44100 bytes a second";
    EXPECT_DOUBLE_EQ(a.Summary.Duration, 6616.0 / 44100);
    EXPECT_EQ(v.Summary.Frames, 4);
    EXPECT_EQ(v.Summary.Bytes, 800);
    // Frame 0 is the 300-byte intra picture, which is the largest of the four.
    EXPECT_EQ(v.Summary.LargestFrame, 0);
    EXPECT_EQ(v.Summary.LargestSize, 300);
    ASSERT_EQ(v.Gops.size(), 1u);
    EXPECT_EQ(v.Summary.GopCount, 1) << "an open group counts when it is the only one";
    EXPECT_EQ(v.Summary.GopMin, 4);
    ASSERT_EQ(v.Seconds.size(), 1u);
    EXPECT_EQ(v.Seconds[0].Bytes, 800);
    EXPECT_DOUBLE_EQ(v.Summary.PeakBitrate, 6400 / 0.16) << "the bytes over the 0.16 s the frames cover";
    // The second audio chunk lies after the second and third pictures (0.04 and 0.08 s) but holds 0.1 s.
    EXPECT_EQ(a.Summary.Against, 0);
    EXPECT_NEAR(a.Summary.InterleaveSeconds, 0.02, 1e-9);
    // The first audio chunk lies 308 bytes after the picture of its time (0 s), the second 128 after
    // its own (0.08 s).
    EXPECT_EQ(a.Summary.InterleaveBytes, 308);
    EXPECT_EQ(a.Summary.InterleaveFrame, 0);
    // Frame 2 is the 120-byte picture, so payload bytes 0 to 119 belong to it and byte 120 is the
    // head of the next chunk.
    EXPECT_EQ(v.FrameHolding(v.Frames[2].Offset + 8 + 119), 2);
    EXPECT_EQ(v.FrameHolding(v.Frames[2].Offset + 8 + 120), -1) << "the audio chunk's head after it";
    // Video frames lie at 0, 0.04, 0.08 and 0.12 s, so the first frame at or after 0.05 is 2. Both
    // audio frames start before 0.2 s, so the answer is the frame count, 2.
    EXPECT_EQ(v.FirstFrameFrom(0.05), 2);
    EXPECT_EQ(a.FirstFrameFrom(0.2), 2);
}

TEST(StreamTable, WithoutAnIndexKeyFramesComeFromTheDataByTheCodecsRule) {
    // The VOP bytes mark v0 and v3 as intra. That gives the groups [0..2] of 3 frames, which is
    // closed, and [3], which is still open.
    const TStreamsData data = Load(TwoStreams(false));
    const TStreamTable& v = data.Streams[0];
    EXPECT_EQ(Keys(v), (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(v.Summary.KeysFromData, 4);
    EXPECT_EQ(v.Summary.KeyFrames, 2);
    ASSERT_EQ(v.Gops.size(), 2u);
    EXPECT_EQ(v.Summary.GopCount, 1) << "the open last group does not count beside a closed one";
    EXPECT_EQ(v.Summary.GopMax, 3);
    EXPECT_EQ(Keys(data.Streams[1]), (std::vector<bool>{true, true})) << "audio stands alone";

    // A codec whose rule is unknown leaves the flags undecided.
    const TStreamsData unknown = Load(TwoStreams(false, "QQQQ"));
    EXPECT_EQ(unknown.Streams[0].Summary.KeysUnknown, 4);
    EXPECT_EQ(unknown.Streams[0].Summary.KeyFrames, 0);
    EXPECT_EQ(unknown.Streams[0].Summary.GopCount, 0);
}

TEST(StreamTable, ChunksOfAStreamTheHeaderLacksAreCountedApart) {
    // The header names stream 0 alone, so 07wb has no table to go to. The 00dc inside the rec list
    // still lands in stream 0.
    const std::string hdrl = List("hdrl", {Avih(), List("strl", {Strh(), StrfVideo(64, 48, "MJPG")})});
    const std::string bytes =
        Riff("AVI ",
             {hdrl, List("movi", {Chunk("00dc", "abcd"), Chunk("07wb", "zz"), List("rec ", {Chunk("00dc", "ef")})})});
    const TStreamsData data = Load(bytes);
    ASSERT_EQ(data.Streams.size(), 1u);
    EXPECT_EQ(data.Streams[0].Frames.size(), 2u) << "a rec list's chunks are frames too";
    EXPECT_EQ(data.Unassigned, 1);
}

// Start, Scale and Rate at their largest put a stream some 10^19 seconds in, past what a 64-bit
// count of seconds holds: no second comes out negative, and the audio there is measured against
// the last picture of a video stream that ends long before it.
TEST(StreamTable, TimesPastWhatSecondsCanCountStayInRange) {
    // Video at Rate 0xFFFFFFFF per second makes each frame a tiny fraction of a second. Audio's
    // Start times Scale over Rate puts its first chunk near 1.8e19 s, which is beyond the 64-bit
    // signed limit of about 9.2e18.
    TStreamHeader video;
    video.Handler = "MJPG";
    video.Scale = 1;
    video.Rate = 0xFFFFFFFF;
    TStreamHeader audio;
    audio.Type = "auds";
    audio.Handler = std::string(4, '\0');
    audio.Scale = 0xFFFFFFFF;
    audio.Rate = 1;
    audio.Start = 0xFFFFFFFF;
    const std::string hdrl = List("hdrl", {Avih(), List("strl", {Strh(video), StrfVideo(64, 48, "MJPG")}),
                                           List("strl", {Strh(audio), StrfAudio(1, 22050, 16)})});
    // Every chunk is 10 bytes with its head. The audio chunk at movi+14 is measured against the
    // last picture, at movi+34, which lies 20 bytes later.
    const std::string bytes =
        Riff("AVI ", {hdrl, List("movi", {Chunk("00dc", "ab"), Chunk("01wb", "cd"), Chunk("00dc", "ef"),
                                          Chunk("00dc", "gh"), Chunk("01wb", "ij")})});
    const TStreamsData data = Load(bytes);
    ASSERT_EQ(data.Streams.size(), 2u);
    const TStreamTable& v = data.Streams[0];
    const TStreamTable& a = data.Streams[1];
    ASSERT_EQ(a.Frames.size(), 2u);
    // The time itself stays a floating value above 1e19; only the whole-second buckets must not
    // wrap to negative.
    ASSERT_GT(a.TimeOf(0), 1e19);
    for (const TStreamSecond& second : a.Seconds) EXPECT_GE(second.Second, 0);
    EXPECT_EQ(a.Summary.InterleaveBytes, v.Frames.back().Offset - a.Frames[0].Offset);
    EXPECT_EQ(a.Summary.InterleaveFrame, 0);
}

TEST(StreamColumns, EveryRunAgreesWithAPlainSearch) {
    // One thousand frames 100 bytes apart, with sizes 0 to 49 so that equal sizes are frequent,
    // and about one key frame in nine.
    TStreamTable s;
    std::mt19937 random(7);
    for (int i = 0; i < 1000; ++i)
        s.Frames.push_back({i * 100, static_cast<int64_t>(random() % 50), 0, random() % 9 == 0});
    const TStreamColumns columns(s);
    // The ranges are half-open. They include a single frame, ranges at both ends, an empty range,
    // one reaching past both ends, and short ranges placed at varied starts and lengths.
    for (const auto& [first, last] : std::vector<std::pair<int64_t, int64_t>>{{0, 1000},
                                                                              {0, 1},
                                                                              {999, 1000},
                                                                              {3, 4},
                                                                              {1, 998},
                                                                              {511, 513},
                                                                              {200, 777},
                                                                              {-5, 3000},
                                                                              {10, 10},
                                                                              {5, 13},
                                                                              {8, 16},
                                                                              {7, 9},
                                                                              {15, 33}}) {
        // A negative MaxFrame or KeyMaxFrame means that no frame has been taken yet. An empty
        // range leaves expected as it was built.
        TFrameRun expected;
        // The plain search clamps the range to the frames that exist, the same as Run must do for
        // {-5, 3000}.
        for (int64_t i = std::max<int64_t>(first, 0); i < std::min<int64_t>(last, 1000); ++i) {
            const TStreamFrame& f = s.Frames[static_cast<size_t>(i)];
            // The strict > keeps the first of equal sizes, which is what the assertion on MaxFrame
            // demands of Run.
            if (expected.MaxFrame < 0 || f.Size > expected.MaxSize) {
                expected.MaxFrame = i;
                expected.MaxSize = f.Size;
            }
            // On the range's first frame MaxFrame has just become i, so MinSize starts from that
            // frame's size; after that it takes the smaller size.
            expected.MinSize = expected.MaxFrame == i && i == std::max<int64_t>(first, 0)
                                   ? f.Size
                                   : std::min(expected.MinSize, f.Size);
            if (f.Key && (expected.KeyMaxFrame < 0 || f.Size > expected.KeyMaxSize)) {
                expected.KeyMaxFrame = i;
                expected.KeyMaxSize = f.Size;
            }
        }
        const TFrameRun run = columns.Run(first, last);
        EXPECT_EQ(run.MaxSize, expected.MaxSize) << first << ".." << last;
        EXPECT_EQ(run.MaxFrame < 0, expected.MaxFrame < 0) << first << ".." << last;
        if (run.MaxFrame >= 0) {
            EXPECT_EQ(s.Frames[static_cast<size_t>(run.MaxFrame)].Size, run.MaxSize);
        }
        EXPECT_EQ(run.MaxFrame, expected.MaxFrame) << "the first of equals, " << first << ".." << last;
        EXPECT_EQ(run.KeyMaxFrame, expected.KeyMaxFrame) << first << ".." << last;
        EXPECT_EQ(run.MinSize, expected.MinSize) << first << ".." << last;
        EXPECT_EQ(run.KeyMaxSize, expected.KeyMaxSize) << first << ".." << last;
    }
}

// ---- ravelin-cli streams on real files

#define SKIP_WITHOUT(programs)                                                                                         \
    do {                                                                                                               \
        const std::string missing = MissingPrograms(programs);                                                         \
        if (!missing.empty()) GTEST_SKIP() << missing;                                                                 \
    } while (false)

// A parse error is reported together with the start of the text, so that a failing test shows what
// the program printed.
rapidjson::Document Json(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    EXPECT_FALSE(doc.HasParseError()) << text.substr(0, 200);
    return doc;
}

// ffprobe's packets of one stream: whether each is a key frame, and their sizes.
struct TProbed {
    std::vector<bool> Keys;
    int64_t Bytes = 0;
};
// With csv=p=0, each packet prints as size,flags, for example 4410,K__ gives 4410 bytes and a key
// frame. K is searched only after the comma, so digits can never match it.
TProbed Probe(const std::string& path, int stream) {
    std::string out;
    RunCommand("ffprobe -v error -select_streams " + std::to_string(stream) +
                   " -show_entries packet=size,flags -of csv=p=0 " + Quote(path),
               &out);
    TProbed probed;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        probed.Bytes += std::stoll(line.substr(0, comma));
        probed.Keys.push_back(line.find('K', comma) != std::string::npos);
    }
    return probed;
}

// -count_packets reads the whole stream and prints its packet count alone, which stoll parses.
int64_t CountedPackets(const std::string& path, int stream) {
    std::string out;
    RunCommand("ffprobe -v error -count_packets -select_streams " + std::to_string(stream) +
                   " -show_entries stream=nb_read_packets -of csv=p=0 " + Quote(path),
               &out);
    return std::stoll(out);
}

// The key frames the GOP rows give: each group's first frame, when it is a key frame.
std::vector<bool> KeysFromGops(const rapidjson::Value& stream, int64_t frames) {
    std::vector<bool> keys(static_cast<size_t>(frames), false);
    for (const auto& gop : stream["gops"].GetArray())
        if (gop["key"].GetBool()) keys[static_cast<size_t>(gop["first_frame"].GetInt64())] = true;
    return keys;
}

// The data chunks of a stream in the export's CSV.
std::pair<int64_t, int64_t> ExportedChunks(const std::string& path, int stream) {
    const TProgramRun run = Cli("export --format csv " + Quote(path));
    EXPECT_EQ(run.Status, 0);
    int64_t count = 0, bytes = 0;
    std::istringstream lines(run.Out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) f.push_back(cell);
        if (f.size() < 7 || f[0] != "chunk" || f[2].size() != 4 || f[6] != std::to_string(stream)) continue;
        const std::string kind = f[2].substr(2);
        if (kind != "dc" && kind != "db" && kind != "wb") continue;
        ++count;
        bytes += std::stoll(f[3]);
    }
    return {count, bytes};
}

// The file name carries the document's size, so documents of different sizes get their own files
// in one directory. stderr joins the log, so that a schema failure shows its reason.
void CheckSchema(const TTempDir& dir, const std::string& document) {
    const std::string path = dir.File("streams-" + std::to_string(document.size()) + ".json");
    WriteWholeFile(path, document);
    std::string log;
    EXPECT_EQ(RunCommand(std::string(RAVELIN_PYTHON) + " " + CHECK_JSON_SCHEMA + " " +
                             Quote(std::string(DOCS_DIR) + "/streams.schema.json") + " " + Quote(path) + " 2>&1",
                         &log),
              0)
        << log;
}

// The recipe's file has a key frame every 12 frames, so each GOP is 12 frames long, the shortest
// as well as the longest.
TEST(StreamsCommand, AnMpeg4FileOfTwelveFrameGopsAgreesWithFfprobeFrameForFrame) {
    SKIP_WITHOUT("ffmpeg ffprobe");
    TTempDir dir;
    const std::string path = MakeWriterFile(dir, "ffmpeg-mpeg4-pcm");
    const TProgramRun gops = Cli("streams --per gop --format json " + Quote(path));
    ASSERT_EQ(gops.Status, 0) << gops.Err;
    CheckSchema(dir, gops.Out);
    const rapidjson::Document doc = Json(gops.Out);
    const rapidjson::Value& video = doc["streams"][0];
    const rapidjson::Value& gop = video["summary"]["gop"];
    EXPECT_EQ(gop["min"].GetInt64(), 12);
    EXPECT_EQ(gop["max"].GetInt64(), 12);
    const TProbed probed = Probe(path, 0);
    ASSERT_FALSE(probed.Keys.empty());
    EXPECT_EQ(KeysFromGops(video, video["summary"]["frames"].GetInt64()), probed.Keys);
    for (size_t i = 0; i < probed.Keys.size(); ++i) EXPECT_EQ(probed.Keys[i], i % 12 == 0) << i;

    // Frame and byte counts: ffprobe's packets and the export's chunks.
    for (int stream : {0, 1}) {
        const rapidjson::Value& summary = doc["streams"][stream]["summary"];
        EXPECT_EQ(summary["empty_frames"].GetInt64(), 0) << stream;
        EXPECT_EQ(summary["frames"].GetInt64(), CountedPackets(path, stream)) << stream;
        EXPECT_EQ(summary["bytes"].GetInt64(), Probe(path, stream).Bytes) << stream;
        const auto [chunks, bytes] = ExportedChunks(path, stream);
        EXPECT_EQ(summary["frames"].GetInt64(), chunks) << stream;
        EXPECT_EQ(summary["bytes"].GetInt64(), bytes) << stream;
    }

    // The same key frames without idx1 and the standard indexes: decided from the data.
    std::string bytes = ReadWholeFile(path);
    // JUNK has the same length as each id it replaces, so every offset and size stays as it was.
    // The search goes on 4 bytes past each replacement.
    for (const char* id : {"idx1", "ix00", "ix01"})
        for (size_t at = bytes.find(id); at != std::string::npos; at = bytes.find(id, at + 4))
            bytes.replace(at, 4, "JUNK");
    const std::string bare = dir.File("bare.avi");
    WriteWholeFile(bare, bytes);
    const TProgramRun fromData = Cli("streams --per gop --format json " + Quote(bare));
    ASSERT_EQ(fromData.Status, 0) << fromData.Err;
    const rapidjson::Document dataDoc = Json(fromData.Out);
    const rapidjson::Value& dataVideo = dataDoc["streams"][0];
    // A zero count from the index proves that every key flag in the second run came from the data.
    EXPECT_EQ(dataVideo["summary"]["key_frames_from"]["index"].GetInt64(), 0);
    EXPECT_EQ(KeysFromGops(dataVideo, dataVideo["summary"]["frames"].GetInt64()), probed.Keys);

    // Per frame and per second, as JSON and CSV.
    for (const char* per : {"frame", "second"}) {
        const TProgramRun run = Cli(std::string("streams --format json --per ") + per + " " + Quote(path));
        ASSERT_EQ(run.Status, 0);
        CheckSchema(dir, run.Out);
    }
    const TProgramRun csv = Cli("streams --format csv " + Quote(path));
    ASSERT_EQ(csv.Status, 0);
    // The header ends in CRLF. The substring reaches through the first \n, so the \r is included.
    EXPECT_EQ(csv.Out.substr(0, csv.Out.find('\n') + 1), "stream,index,time,offset,size,key\r\n");
    // One header line, then one line per packet of streams 0 and 1.
    EXPECT_EQ(std::count(csv.Out.begin(), csv.Out.end(), '\n'), 1 + CountedPackets(path, 0) + CountedPackets(path, 1));
}

TEST(StreamsCommand, EveryMjpegFrameIsAKeyFrame) {
    SKIP_WITHOUT("ffmpeg ffprobe");
    TTempDir dir;
    const std::string path = MakeWriterFile(dir, "ffmpeg-mjpeg-mp3");
    const TProgramRun run = Cli("streams --format json " + Quote(path));
    ASSERT_EQ(run.Status, 0) << run.Err;
    const rapidjson::Document doc = Json(run.Out);
    for (int stream : {0, 1}) {
        // ffmpeg writes a chunk of no bytes where a frame repeats; it holds time, and readers skip it.
        const rapidjson::Value& summary = doc["streams"][stream]["summary"];
        // Empty chunks count as frames in the summary but not as ffprobe packets, so they are
        // taken off before comparing.
        const int64_t pictures = summary["frames"].GetInt64() - summary["empty_frames"].GetInt64();
        EXPECT_EQ(pictures, CountedPackets(path, stream)) << stream;
        EXPECT_EQ(summary["bytes"].GetInt64(), Probe(path, stream).Bytes) << stream;
        EXPECT_EQ(ExportedChunks(path, stream),
                  std::make_pair(summary["frames"].GetInt64(), summary["bytes"].GetInt64()))
            << stream;
        if (stream == 0) {
            // Every non-empty MJPEG picture must be a key frame; the empty repeat chunks are left
            // out of that count.
            EXPECT_EQ(summary["key_frames"].GetInt64(), pictures);
        }
    }
    const TProgramRun text = Cli("streams " + Quote(path));
    ASSERT_EQ(text.Status, 0);
    EXPECT_NE(text.Out.find("Stream 0: vids MJPG"), std::string::npos) << text.Out;
}

// File errors exit with 1 and usage errors with 2. Err is matched as a substring, and the empty
// text of the last case matches any stderr.
TEST(StreamsCommand, ExitStatusAsTheOtherCommands) {
    TTempDir dir;
    const std::string avi = dir.File("clip.avi"), text = dir.File("note.avi");
    WriteWholeFile(avi, MinimalAvi());
    WriteWholeFile(text, "not a RIFF file at all");
    const struct {
        std::string Args;
        int Status;
        std::string Err;
    } cases[] = {
        {"streams " + Quote(dir.File("gone.avi")), 1, "File not found.\n"},
        {"streams " + Quote(text), 1, "Invalid AVI file.\n"},
        {"streams --per gop " + Quote(avi), 2, "--per needs --format json or csv"},
        {"streams --format csv --per minute " + Quote(avi), 2, "--per"},
        {"streams --format xml " + Quote(avi), 2, "--format"},
        {"streams", 2, "FILE is required"},
        {"streams --format csv --per second " + Quote(avi), 0, ""},
    };
    for (const auto& c : cases) {
        const TProgramRun run = Cli(c.Args);
        EXPECT_EQ(run.Status, c.Status) << c.Args << ": " << run.Err;
        EXPECT_NE(run.Err.find(c.Err), std::string::npos) << c.Args << ": " << run.Err;
    }
}

} // namespace
