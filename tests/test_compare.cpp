// The structural comparison: the alignment, the kinds of difference on small fixtures, and
// ravelin-cli diff on files real writers make (a repaired copy, another GOP length, a dropped frame,
// another writer), its exit status and its JSON against docs/diff.schema.json.

#include "compare/Align.h"
#include "compare/Compare.h"
#include "compare/DiffFormats.h"
#include "model/RecordFields.h"
#include "tests/AviBuilder.h"
#include "tests/LoadFixture.h"
#include "tests/TempFile.h"
#include "tests/WriterFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <rapidjson/document.h>
#include <regex>
#include <set>

using namespace avi;

namespace {

// ---- The alignment

struct TAlignCase {
    // Printed after a failed expectation to tell which case went wrong.
    const char* Name;
    // Each character is one element, and two elements match when their characters are equal.
    std::string A, B;     // one element a character
    // The '=' and '~' symbols are not returned by the alignment: the test derives them by
    // comparing the paired characters, so a step that pairs 'e' with 'X' reads as '~'.
    std::string Expected; // per step: '=' pair, '~' changed pair, '-' only in A, '+' only in B
};

// A substitution is expected as one paired step, not as a removal plus an insertion: "abcdefghij"
// against "abcdXfghij" gives ten steps, not eleven. "nothing alike" likewise expects four pairs
// rather than four '-' and four '+'.
TEST(Align, PairsSkipsAndChanges) {
    const TAlignCase cases[] = {
        {"equal", "abcdefgh", "abcdefgh", "========"},
        {"one removed in the middle", "abcdefghij", "abcdeghij", "=====-===="},
        {"one inserted in the middle", "abcdeghij", "abcdefghij", "=====+===="},
        {"one changed", "abcdefghij", "abcdXfghij", "====~====="},
        {"three changed in a row", "abcdefghij", "abcXYZghij", "===~~~===="},
        {"removed at the end", "abcdefgh", "abcdef", "======--"},
        {"inserted at the start", "cdefgh", "abcdefgh", "++======"},
        {"one side empty", "", "abc", "+++"},
        {"nothing alike", "abcd", "wxyz", "~~~~"},
        {"two removed apart", "abcdefghijklmnop", "abcdfghijklnop", "====-=======-==="},
    };
    for (const TAlignCase& c : cases) {
        std::vector<TAlignStep> steps;
        // The callback indexes straight into the strings, so every index the alignment asks about
        // must lie in 0..size-1 on its side.
        AlignSequences(
            static_cast<int64_t>(c.A.size()), static_cast<int64_t>(c.B.size()),
            [&](int64_t i, int64_t j) { return c.A[static_cast<size_t>(i)] == c.B[static_cast<size_t>(j)]; }, steps);
        std::string got;
        // A negative A index marks a step only in B and a negative B index a step only in A. For
        // "abcdefghij" against "abcdeghij", the sixth step has B < 0 and becomes '-'.
        for (const TAlignStep& s : steps)
            got += s.A < 0                                                          ? '+'
                   : s.B < 0                                                        ? '-'
                   : c.A[static_cast<size_t>(s.A)] == c.B[static_cast<size_t>(s.B)] ? '='
                                                                                    : '~';
        EXPECT_EQ(got, c.Expected) << c.Name;
    }
}

// ---- Fixtures: a video stream of frames of distinct sizes, an audio chunk after every second
// frame, and idx1

struct TFixture {
    // 40 frames give 40 video chunks and, with audio after each odd k (1, 3, …, 39), 20 audio
    // chunks.
    int Frames = 40;
    // -1 matches no k, so nothing is dropped.
    int Drop = -1;         // the video frame left out
    // The swap path writes the audio chunk even when k is even, and it ignores Drop. For an odd
    // SwapAt, such as 9, the number of audio chunks stays 20.
    int SwapAt = -1;       // the video frame written after the audio chunk that follows it
    uint32_t Width = 64;   // avih
    // Frames are at least 100 bytes, so byte 3 always exists. '#' never equals the frame's letter,
    // so the change is always real.
    int ChangeByte = -1;   // the video frame whose payload's byte 3 differs
    bool InfoList = false; // a LIST INFO of two chunks after the header list
};

// Builds a byte-exact AVI from a fixture: an hdrl list with avih and a video and an audio strl, an
// optional INFO list, a movi list, and an idx1 chunk written from the same chunks.
std::string Build(const TFixture& f) {
    TMainHeader main;
    // Counts f.Frames even when one frame is dropped, so a drop leaves avih equal and only the
    // lists and idx1 change.
    main.TotalFrames = static_cast<uint32_t>(f.Frames);
    main.Width = f.Width;
    TStreamHeader audio;
    audio.Type = "auds";
    // Four zero bytes as the audio stream's handler.
    audio.Handler = std::string(4, '\0');
    audio.SampleSize = 4;
    const std::string hdrl =
        List("hdrl", {Avih(main), List("strl", {Strh(), StrfVideo()}), List("strl", {Strh(audio), StrfAudio()})});
    // Kept as parallel vectors: idx1 needs each chunk's id as well as its full bytes.
    std::vector<std::string> chunks, ids;
    const auto add = [&](const std::string& id, std::string payload) {
        chunks.push_back(Chunk(id, payload));
        ids.push_back(id);
    };
    for (int k = 0; k < f.Frames; ++k) {
        // Every frame has its own size and a letter that repeats every 26 frames. For example, k =
        // 17 gives 270 bytes of 'R'.
        std::string frame(static_cast<size_t>(100 + 10 * k), static_cast<char>('A' + k % 26));
        if (k == f.ChangeByte) frame[3] = '#';
        // All audio chunks are 64 bytes long and differ only in their fill byte.
        std::string sound(64, static_cast<char>(k));
        if (k == f.SwapAt) {
            add("01wb", sound);
            add("00dc", frame);
            // Skips the normal path, so a swapped frame is never dropped and its audio is not
            // written twice.
            continue;
        }
        if (k != f.Drop) add("00dc", frame);
        if (k % 2 == 1) add("01wb", sound);
    }
    // Each entry is 16 bytes: the id, the flags, the offset and the size.
    std::string idx1;
    // Offsets count from the 'movi' list type, so the first chunk, right after those four bytes,
    // sits at 4.
    uint32_t at = 4;
    for (size_t i = 0; i < chunks.size(); ++i) {
        // Every payload here has an even size, so the chunk's length less its 8-byte header is the
        // payload size, with no pad byte.
        const uint32_t size = static_cast<uint32_t>(chunks[i].size() - 8);
        // Video entries carry flag 0x10 and audio entries none, the same in every fixture.
        idx1 += ids[i] + U32(ids[i] == "00dc" ? 0x10 : 0) + U32(at) + U32(size);
        // Advances by the whole chunk, header included. After a 100-byte frame at 4, the next
        // chunk is at 112.
        at += static_cast<uint32_t>(chunks[i].size());
    }
    std::vector<std::string> top = {hdrl};
    if (f.InfoList) top.push_back(List("INFO", {Chunk("ISFT", "ravelin"), Chunk("INAM", "clip")}));
    top.push_back(List("movi", chunks));
    top.push_back(Chunk("idx1", idx1));
    return Riff("AVI ", top);
}

// Members are built in declaration order: the files first, then both loads from their paths, then
// the comparison. The temp files live as long as the object, so ComparePayloads can still reopen
// them.
struct TCompared {
    TTempFile FileA, FileB;
    TLoadResult A, B;
    TDiffResult Result;
    TCompared(const TFixture& a, const TFixture& b)
        : FileA(Build(a)), FileB(Build(b)), A(LoadPath(FileA.Path())), B(LoadPath(FileB.Path())),
          Result(CompareStructure(A.Root(), B.Root())) {}

    // The labels of the rows of a kind, in order.
    [[nodiscard]] std::vector<std::string> Rows(TDiffKind kind) const {
        // Leaves out rows marked Inside, the children of a list that exists on one side only, so
        // such a list is counted once.
        std::vector<std::string> out;
        for (const TDiffRow& row : Result.Rows)
            if (row.Kind == kind && !row.Inside) out.push_back(DiffLabel(row.Any()));
        return out;
    }
};

// Two builds of the default fixture are byte-identical. Every row is equal, and the streams hold
// 40 video chunks and 20 audio chunks.
TEST(Compare, SameFileIsEqual) {
    const TCompared c({}, {});
    EXPECT_TRUE(c.Result.Equal());
    EXPECT_EQ(c.Result.Counts.Equal, static_cast<int64_t>(c.Result.Rows.size()));
    ASSERT_EQ(c.Result.Streams.size(), 2u);
    EXPECT_EQ(c.Result.Streams[0].Equal, 40);
    EXPECT_EQ(c.Result.Streams[1].Equal, 20);
}

// B is the default fixture without video frame 17.
TEST(Compare, DroppedFrameIsOneChunkOnlyInAndEverythingAfterStaysAligned) {
    TFixture dropped;
    dropped.Drop = 17;
    const TCompared c({}, dropped);
    EXPECT_EQ(c.Rows(TDiffKind::OnlyInA), std::vector<std::string>{"'00dc'"});
    EXPECT_TRUE(c.Rows(TDiffKind::OnlyInB).empty());
    EXPECT_TRUE(c.Rows(TDiffKind::Moved).empty());
    // The lists that hold it and the index that lists it; no frame or header after it.
    EXPECT_EQ(c.Rows(TDiffKind::Changed), (std::vector<std::string>{"'RIFF' 'AVI '", "'LIST' 'movi'", "'idx1'"}));
    // A's frames up to 16 pair with B's frames of the same number, and from 18 on with B's frame
    // one lower: A 18 with B 17.
    for (const TDiffRow& row : c.Result.Rows)
        if (row.Kind == TDiffKind::OnlyInA) {
            EXPECT_EQ(row.Stream, 0);
            EXPECT_EQ(row.FrameA, 17);
        } else if (row.Stream == 0) {
            EXPECT_EQ(row.FrameA, row.FrameB + (row.FrameA > 17 ? 1 : 0));
        }
    ASSERT_EQ(c.Result.Streams.size(), 2u);
    // 39 equal frames plus 1 only in A make A's 40.
    EXPECT_EQ(c.Result.Streams[0].Equal, 39);
    EXPECT_EQ(c.Result.Streams[0].OnlyInA, 1);
    EXPECT_EQ(c.Result.Streams[1].Equal, 20);
    ASSERT_EQ(c.Result.Indexes.size(), 1u);
    const TIndexDiff& idx = c.Result.Indexes[0];
    // A's idx1 has 60 entries and B's 59. Later entries in B sit 278 bytes earlier (8 + 270 for
    // frame 17), yet they still count as equal because they point at partner chunks.
    EXPECT_EQ(idx.OnlyInA, 1);
    EXPECT_EQ(idx.Differing, 0) << "entries after the dropped frame point at partner chunks";
    EXPECT_EQ(idx.Equal, 59);
}

// B's audio chunk that follows frame 9 is written just before frame 9.
TEST(Compare, ChunkWrittenInAnotherPlaceIsMoved) {
    TFixture swapped;
    swapped.SwapAt = 9; // 01wb before 00dc frame 9
    const TCompared c({}, swapped);
    EXPECT_EQ(c.Result.Counts.Moved, 1);
    EXPECT_EQ(c.Result.Counts.OnlyInA + c.Result.Counts.OnlyInB, 0);
    // Only idx1 changes: its entries' order.
    EXPECT_EQ(c.Rows(TDiffKind::Changed), std::vector<std::string>{"'idx1'"});
}

// Only avih's Width differs, 64 in A against 80 in B.
TEST(Compare, HeaderFieldsThatDifferAreNamedWithBothValues) {
    TFixture wider;
    wider.Width = 80;
    const TCompared c({}, wider);
    ASSERT_EQ(c.Rows(TDiffKind::Changed), std::vector<std::string>{"'avih'"});
    for (size_t i = 0; i < c.Result.Rows.size(); ++i)
        if (c.Result.Rows[i].Kind == TDiffKind::Changed) {
            // DetailLines and ChangeText find their row by its index in Result.Rows.
            const auto lines = DetailLines(c.Result, static_cast<int32_t>(i));
            EXPECT_EQ(lines, std::vector<std::string>{"Width: 64 -> 80"});
            EXPECT_EQ(ChangeText(c.Result, static_cast<int32_t>(i)), "fields Width");
        }
}

// B gains a LIST INFO of two chunks after hdrl.
TEST(Compare, ListOnlyInOneFileCountsOnce) {
    TFixture info;
    info.InfoList = true;
    const TCompared c({}, info);
    // The list counts once, and its two children appear only as Inside rows.
    EXPECT_EQ(c.Result.Counts.OnlyInB, 1);
    EXPECT_EQ(c.Rows(TDiffKind::OnlyInB), std::vector<std::string>{"'LIST' 'INFO'"});
    int inside = 0;
    for (const TDiffRow& row : c.Result.Rows) inside += row.Inside ? 1 : 0;
    EXPECT_EQ(inside, 2);
}

// A standard index based past 2^63, as a broken or hostile file may have it: the places it names are
// worked out without overflowing, and the file equals itself.
TEST(Compare, AStandardIndexBasedPast2To63EqualsItself) {
    // A single video stream, so the only index is this one.
    const std::string hdrl = List("hdrl", {Avih(), List("strl", {Strh(), StrfVideo()})});
    // Laid out as an OpenDML standard index: two longs per entry, subtype 0, type 1, one entry in
    // use, chunk id '00dc', a 64-bit base offset of 2^63, a reserved word, then one entry of
    // offset 4 and size 2.
    const std::string ix =
        Chunk("ix00", U16(2) + U8(0) + U8(1) + U32(1) + "00dc" + U64(uint64_t{1} << 63) + U32(0) + U32(4) + U32(2));
    const TLoadResult file = LoadBytes(Riff("AVI ", {hdrl, List("movi", {Chunk("00dc", "ab"), ix})}));
    // The same loaded tree is compared with itself, so any overflow in placing the entry would
    // have to show up as a difference.
    const TDiffResult r = CompareStructure(file.Root(), file.Root());
    EXPECT_TRUE(r.Equal());
    ASSERT_EQ(r.Indexes.size(), 1u);
    EXPECT_EQ(r.Indexes[0].Equal, 1);
}

// B's frame 5 differs only in byte 3 of its payload, which has the same size as A's.
TEST(Compare, PayloadsComparedOnlyWhenAskedWithTheFirstDifferingByte) {
    TFixture changed;
    changed.ChangeByte = 5;
    // Not const: ComparePayloads adds to Result.
    TCompared c({}, changed);
    EXPECT_TRUE(c.Result.Equal()) << "the loads alone see no difference";
    std::string error;
    // Reads both files and turns the paired row with differing bytes into a changed row, recording
    // the first differing byte.
    ASSERT_TRUE(ComparePayloads(c.Result, c.FileA.Path(), c.FileB.Path(), error)) << error;
    EXPECT_EQ(c.Rows(TDiffKind::Changed), std::vector<std::string>{"'00dc'"});
    ASSERT_EQ(c.Result.Payloads.size(), 1u);
    EXPECT_EQ(c.Result.Payloads[0].FirstDifference, 3);
    EXPECT_EQ(c.Result.Rows[static_cast<size_t>(c.Result.Payloads[0].Row)].FrameA, 5);
    EXPECT_EQ(c.Result.Streams[0].Differing, 1);
    // A second path that does not exist makes the call return false.
    EXPECT_FALSE(ComparePayloads(c.Result, c.FileA.Path(), c.FileA.Path() + ".gone", error));
}

// ---- ravelin-cli diff

TProgramRun Diff(const std::string& args) { return RunProgram(RAVELIN_CLI, "diff " + args); }
// Wraps a path in single quotes for the shell that runs the command line.
std::string Q(const std::string& path) { return "'" + path + "'"; }

// A parse error fails the expectation, but the document is still returned.
rapidjson::Document Parse(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.c_str());
    EXPECT_FALSE(d.HasParseError());
    return d;
}

// The document passes the schema.
void ExpectSchema(const TTempDir& dir, const std::string& json) {
    // Each call overwrites the same diff.json in the directory.
    const std::string path = dir.File("diff.json");
    WriteWholeFile(path, json);
    // 2>&1 brings the checker's messages into the output printed on failure.
    std::string out;
    EXPECT_EQ(RunCommand(std::string(RAVELIN_PYTHON) + " " + CHECK_JSON_SCHEMA + " " + DOCS_DIR + "/diff.schema.json " +
                             Q(path) + " 2>&1",
                         &out),
              0)
        << out;
}

// Exit statuses: 0 when the files are equal, 1 when they differ, 2 when a file is missing or not
// an AVI, or the command line is refused.
TEST(DiffCommand, ExitStatusAndSchema) {
    TTempDir dir;
    const std::string a = dir.File("a.avi"), b = dir.File("b.avi"), text = dir.File("t.avi");
    TFixture dropped;
    // B lacks frame 3, and its frame 9 differs in byte 3.
    dropped.Drop = 3;
    dropped.ChangeByte = 9;
    WriteWholeFile(a, Build({}));
    WriteWholeFile(b, Build(dropped));
    WriteWholeFile(text, "just text");
    EXPECT_EQ(Diff(Q(a) + " " + Q(a)).Status, 0);
    // --data also compares payloads, and identical files still exit 0.
    EXPECT_EQ(Diff(Q(a) + " " + Q(a) + " --data").Status, 0);
    const TProgramRun differ = Diff(Q(a) + " " + Q(b) + " --fields");
    EXPECT_EQ(differ.Status, 1);
    EXPECT_NE(differ.Out.find("only in A '00dc'"), std::string::npos) << differ.Out;
    EXPECT_NE(differ.Out.find(" / -: only in A: '00dc'"), std::string::npos) << differ.Out;
    EXPECT_NE(differ.Out.find("Stream 0: 39 equal, 0 differing, 1 only in A, 0 only in B"), std::string::npos);
    EXPECT_NE(differ.Out.find("The files differ."), std::string::npos);
    EXPECT_EQ(Diff(Q(a) + " " + Q(dir.File("none.avi"))).Status, 2);
    const TProgramRun notAvi = Diff(Q(text) + " " + Q(a));
    EXPECT_EQ(notAvi.Status, 2);
    EXPECT_NE(notAvi.Err.find("Invalid AVI file."), std::string::npos) << notAvi.Err;
    EXPECT_EQ(Diff(Q(a)).Status, 2);
    const TProgramRun help = Diff("--help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find("Usage: ravelin-cli diff [OPTIONS] A B"), std::string::npos) << help.Out;
    EXPECT_NE(help.Out.find("1 different, 2 A or B cannot be"), std::string::npos) << help.Out;
    EXPECT_EQ(Diff(Q(a) + " " + Q(b) + " --format xml").Status, 2);

    // With --data, the one payload difference is frame 9 of A, first differing at byte 3.
    const TProgramRun json = Diff(Q(a) + " " + Q(b) + " --format json --data");
    EXPECT_EQ(json.Status, 1);
    ExpectSchema(dir, json.Out);
    const rapidjson::Document d = Parse(json.Out);
    EXPECT_FALSE(d["equal"].GetBool());
    EXPECT_TRUE(d["data"].GetBool());
    int payloads = 0;
    for (const auto& diff : d["differences"].GetArray())
        if (!diff["payload"].IsNull()) {
            ++payloads;
            EXPECT_EQ(diff["payload"]["firstDifference"].GetInt(), 3);
            EXPECT_EQ(diff["a"]["frame"].GetInt(), 9);
        }
    EXPECT_EQ(payloads, 1);
    // The document for equal files must pass the schema too.
    ExpectSchema(dir, Diff(Q(a) + " " + Q(a) + " --format json").Out);
}

// The lines of a repair: chunk, offset (-1 new) and what changed.
struct TChangeLine {
    std::string Chunk;
    // -1 for a chunk the repair wrote new.
    int64_t Offset;
    std::string What;
};
// Parses lines such as "'idx1' at 0x0000000000001000: X: …" into {"idx1", 4096, "X"} and "'idx1'
// (new): X: …" into offset -1. Lines of any other shape are skipped.
std::vector<TChangeLine> ChangeLines(const std::string& out) {
    std::vector<TChangeLine> lines;
    const std::regex line(R"(^'(.{4})' (?:at 0x([0-9A-F]{16})|\(new\)): ([^:]+): .*$)");
    std::smatch m;
    std::istringstream in(out);
    for (std::string s; std::getline(in, s);)
        if (std::regex_match(s, m, line))
            lines.push_back({m[1], m[2].matched ? std::stoll(m[2], nullptr, 16) : -1, m[3]});
    return lines;
}

TEST(DiffCommand, RepairedCopyDiffersExactlyByTheRepairsChanges) {
    // Skipped unless the writer that makes this recipe's file is available.
    const std::string missing = MissingWriter(WriterRecipe("ffmpeg-mpeg4-pcm"));
    if (!missing.empty()) GTEST_SKIP() << missing;
    TTempDir dir;
    std::string bytes = ReadWholeFile(MakeWriterFile(dir, "ffmpeg-mpeg4-pcm"));
    // idx1 cut off, the avih frame count and a stream's length overwritten.
    const size_t idx1 = bytes.rfind("idx1");
    ASSERT_NE(idx1, std::string::npos);
    // Cuts the file at the last 'idx1', dropping that chunk and everything after it.
    bytes.resize(idx1);
    // avih's id sits at 0x18, after the 12-byte RIFF header and the 12-byte hdrl list header. Its
    // data starts 8 bytes later, and the frame count is the fifth 32-bit field, 16 bytes further:
    // 0x18 + 24.
    bytes.replace(0x18 + 24, 4, U32(7));
    const size_t strh = bytes.find("strh");
    // The first 'strh' found is the first stream's. Its data starts 8 bytes in, and the length is
    // at data offset 32: strh + 40.
    bytes.replace(strh + 40, 4, U32(3));
    const std::string damaged = dir.File("damaged.avi"), repaired = dir.File("repaired.avi");
    WriteWholeFile(damaged, bytes);
    const TProgramRun repair = RunProgram(RAVELIN_CLI, "repair " + Q(damaged) + " -o " + Q(repaired));
    ASSERT_EQ(repair.Status, 0) << repair.Err;
    const std::vector<TChangeLine> changes = ChangeLines(repair.Out);
    // At least one line for each of the three damages.
    ASSERT_GE(changes.size(), 3u) << repair.Out;

    const TProgramRun json = Diff(Q(damaged) + " " + Q(repaired) + " --format json");
    EXPECT_EQ(json.Status, 1);
    ExpectSchema(dir, json.Out);
    const rapidjson::Document d = Parse(json.Out);
    // Each difference as the change that explains it: chunk, offset in the damaged file, what.
    std::multiset<std::tuple<std::string, int64_t, std::string>> found, expected;
    for (const auto& diff : d["differences"].GetArray()) {
        const std::string id = diff["id"].GetString();
        const std::string kind = diff["kind"].GetString();
        // A chunk only in the repaired copy is matched with a '(new)' line of what "entries".
        if (kind == "onlyInB") {
            found.insert({id, -1, "entries"});
            continue;
        }
        const int64_t offset = diff["a"]["offset"].GetInt64();
        // "fields" is expanded into the names of the changed fields, since the repair's lines name
        // each field.
        for (const auto& what : diff["what"].GetArray())
            if (std::string(what.GetString()) == "fields")
                for (const auto& f : diff["fields"].GetArray()) found.insert({id, offset, f["name"].GetString()});
            else
                found.insert({id, offset, what.GetString()});
    }
    for (const TChangeLine& c : changes) expected.insert({c.Chunk, c.Offset, c.What});
    EXPECT_EQ(found, expected) << repair.Out << json.Out;
}

// Removes the number-th video frame from the first movi with our own hands: the lists' sizes and
// idx1 follow, every header stays as it was.
// The file with chunk number (within its stream) of id cut out of the movi and its idx1 entry with it.
std::string DropDataChunk(std::string bytes, const std::string& id, int number) {
    std::vector<TDataChunkAt> video;
    for (const TDataChunkAt& c : DataChunks(bytes))
        if (c.Id == id) video.push_back(c);
    // at() throws when the stream has fewer chunks than number + 1.
    const TDataChunkAt gone = video.at(static_cast<size_t>(number));
    // The header, the payload and the pad byte of an odd payload. For example, size 1023 removes 8
    // + 1023 + 1 = 1032 bytes.
    const int64_t removed = 8 + gone.Size + (gone.Size & 1);
    size_t movi = bytes.find("movi");
    while (bytes.compare(movi - 8, 4, "LIST") != 0) movi = bytes.find("movi", movi + 1);
    const size_t idx1 = bytes.rfind("idx1");
    const auto put32 = [&](size_t at, uint32_t v) { bytes.replace(at, 4, U32(v)); };
    const auto get32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
                                     static_cast<uint8_t>(bytes[at + 2]) << 16 |
                                     static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
    };
    std::string entries;
    // The number of entries is idx1's size divided by 16.
    const uint32_t count = get32(idx1 + 4) / 16;
    for (uint32_t i = 0; i < count; ++i) {
        std::string e = bytes.substr(idx1 + 8 + 16 * i, 16);
        const uint32_t offset = get32(idx1 + 8 + 16 * i + 8);
        // idx1 offsets count from the 'movi' type, so movi + offset is the chunk's position in the
        // file.
        if (static_cast<int64_t>(movi + offset) == gone.Offset) continue;
        // Entries after the removed chunk move down by the bytes removed.
        if (static_cast<int64_t>(movi + offset) > gone.Offset)
            e.replace(8, 4, U32(offset - static_cast<uint32_t>(removed)));
        entries += e;
    }
    // idx1 is rewritten before the chunk is erased: idx1 lies after movi, and the erase would
    // shift the idx1 position held here.
    bytes = bytes.substr(0, idx1) + Chunk("idx1", entries) + bytes.substr(idx1 + 8 + 16 * count);
    bytes.erase(static_cast<size_t>(gone.Offset), static_cast<size_t>(removed));
    // The movi list, then the RIFF, shrink by what was cut. The RIFF size is always the whole file
    // less 8.
    put32(movi - 4, get32(movi - 4) - static_cast<uint32_t>(removed));
    put32(4, static_cast<uint32_t>(bytes.size() - 8));
    return bytes;
}

TEST(DiffCommand, FfmpegFramesOfAnotherGopOrOneDroppedStayAligned) {
    const std::string missing = MissingPrograms("ffmpeg");
    if (!missing.empty()) GTEST_SKIP() << missing;
    TTempDir dir;
    const std::string g12 = MakeWriterFile(dir, "ffmpeg-mpeg4-pcm");
    const std::string g25 = dir.File("g25.avi");
    // The same sources as the writer file, but with -g 25.
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=22050 -t 3 -c:v mpeg4 -g 25 -c:a pcm_s16le " +
                         Q(g25)),
              0);
    {
        const rapidjson::Document d = Parse(Diff(Q(g12) + " " + Q(g25) + " --format json").Out);
        int frames = 0, sizes = 0, flagsOnly = 0;
        for (const auto& diff : d["differences"].GetArray()) {
            const std::string id = diff["id"].GetString();
            // The GOP change alters frames but never adds, removes or moves chunks, so every row
            // is a changed one.
            EXPECT_EQ(std::string(diff["kind"].GetString()), "changed") << id;
            if (id == "00dc") ++frames;
            if (id != "idx1") continue;
            for (const auto& e : diff["entries"]["list"].GetArray()) {
                std::set<std::string> what;
                for (const auto& w : e["what"].GetArray()) what.insert(w.GetString());
                // The entries stay paired in place: none differs in offset or id.
                EXPECT_FALSE(what.count("offset") || what.count("id")) << "entry " << e["a"].GetInt();
                EXPECT_EQ(std::string(e["entryA"]["id"].GetString()), "00dc");
                sizes += what.count("size") ? 1 : 0;
                flagsOnly += what == std::set<std::string>{"flags"} ? 1 : 0;
            }
        }
        EXPECT_GT(frames, 0);
        // Each changed frame has exactly one index entry that differs in size.
        EXPECT_EQ(sizes, frames) << "an entry's size differs exactly where its frame changed";
        const auto& streams = d["summary"]["streams"].GetArray();
        ASSERT_EQ(streams.Size(), 2u);
        // The audio stream is untouched.
        EXPECT_EQ(streams[1]["differing"].GetInt() + streams[1]["onlyInA"].GetInt() + streams[1]["onlyInB"].GetInt(),
                  0);
        EXPECT_EQ(streams[0]["differing"].GetInt(), frames);
        EXPECT_EQ(d["summary"]["onlyInA"].GetInt() + d["summary"]["onlyInB"].GetInt() + d["summary"]["moved"].GetInt(),
                  0);
    }
    const std::string dropped = dir.File("dropped.avi");
    // Frame 37 is cut out by hand, so every header stays as it was.
    WriteWholeFile(dropped, DropDataChunk(ReadWholeFile(g12), "00dc", 37));
    const TProgramRun run = Diff(Q(g12) + " " + Q(dropped) + " --format json --data");
    const rapidjson::Document d = Parse(run.Out);
    std::vector<std::string> changed, onlyA;
    for (const auto& diff : d["differences"].GetArray()) {
        const std::string kind = diff["kind"].GetString();
        std::string label = diff["id"].GetString();
        if (!diff["listType"].IsNull()) label += std::string(" ") + diff["listType"].GetString();
        if (kind == "onlyInA") {
            onlyA.push_back(label);
            EXPECT_EQ(diff["a"]["frame"].GetInt(), 37);
        } else {
            EXPECT_EQ(kind, "changed");
            changed.push_back(label);
        }
        if (label == "idx1") {
            EXPECT_EQ(diff["entries"]["onlyInA"].GetInt(), 1);
            EXPECT_EQ(diff["entries"]["differing"].GetInt(), 0);
        }
    }
    EXPECT_EQ(onlyA, std::vector<std::string>{"00dc"}) << run.Out;
    EXPECT_EQ(changed, (std::vector<std::string>{"RIFF AVI ", "LIST movi", "idx1"})) << run.Out;
    EXPECT_EQ(d["summary"]["streams"][0]["onlyInA"].GetInt(), 1);
    // With --data, every frame after the gap still pairs with an equal partner down to its bytes.
    EXPECT_EQ(d["summary"]["streams"][0]["differing"].GetInt(), 0) << "the frames after it compare equal, bytes too";
}

// PCM audio chunks all have one size: a chunk cut out between video frames is placed by the
// interleave; one cut out beside another audio chunk could be either, and the diff says so.
TEST(DiffCommand, FfmpegPcmChunkCutOutIsPlacedByTheInterleaveOrNamedAsOneOfItsRun) {
    const std::string missing = MissingPrograms("ffmpeg");
    if (!missing.empty()) GTEST_SKIP() << missing;
    TTempDir dir;
    // 44.1 kHz in packets of 1024 samples: more audio chunks than frames, some of them side by side.
    const std::string pcm = dir.File("pcm.avi");
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=44100 -t 3 -c:v mpeg4 -c:a pcm_s16le " +
                         Q(pcm)),
              0);
    const std::string bytes = ReadWholeFile(pcm);
    const std::vector<TDataChunkAt> chunks = DataChunks(bytes);
    // From the middle on: the first audio chunk between two video frames, the first of two side by side.
    int audio = 0, lone = -1, pair = -1, total = 0;
    for (const TDataChunkAt& c : chunks) total += c.Id == "01wb" ? 1 : 0;
    // Starts at 1 and stops one short of the end, so each chunk examined has a neighbour on both
    // sides.
    for (size_t k = 1; k + 1 < chunks.size(); ++k) {
        if (chunks[k].Id != "01wb") continue;
        const TDataChunkAt &before = chunks[k - 1], &after = chunks[k + 1];
        if (audio >= total / 2 && lone < 0 && before.Id == "00dc" && after.Id == "00dc") lone = audio;
        // The pair must be two audio chunks of the same size between two video frames, so cutting
        // the first leaves it unclear which one went.
        if (audio >= total / 2 && pair < 0 && before.Id == "00dc" && after.Id == "01wb" &&
            after.Size == chunks[k].Size && k + 2 < chunks.size() && chunks[k + 2].Id == "00dc")
            pair = audio;
        ++audio;
    }
    ASSERT_GE(lone, 0);
    ASSERT_GE(pair, 0);
    for (const int cut : {lone, pair}) {
        SCOPED_TRACE("audio chunk " + std::to_string(cut));
        const std::string cutFile = dir.File("cut.avi");
        // bytes is passed by value, so each cut starts again from the untouched file.
        WriteWholeFile(cutFile, DropDataChunk(bytes, "01wb", cut));
        const TProgramRun run = Diff(Q(pcm) + " " + Q(cutFile) + " --format json");
        const rapidjson::Document d = Parse(run.Out);
        std::vector<std::string> changed;
        int onlyA = 0;
        for (const auto& diff : d["differences"].GetArray()) {
            const std::string kind = diff["kind"].GetString();
            std::string label = diff["id"].GetString();
            if (!diff["listType"].IsNull()) label += std::string(" ") + diff["listType"].GetString();
            if (kind != "onlyInA") {
                EXPECT_EQ(kind, "changed") << label;
                changed.push_back(label);
                if (label == "idx1") {
                    EXPECT_EQ(diff["entries"]["differing"].GetInt(), 0);
                }
                continue;
            }
            ++onlyA;
            EXPECT_EQ(label, "01wb");
            const int frame = diff["a"]["frame"].GetInt();
            // Between two frames, the interleave places the missing chunk exactly, and no "alike"
            // range is given.
            if (cut == lone) {
                EXPECT_EQ(frame, cut);
                EXPECT_FALSE(diff.HasMember("alike")) << run.Out;
            } else {
                // Either chunk of the pair may be named, and "alike" spans both frames, cut to cut
                // + 1.
                EXPECT_TRUE(frame == cut || frame == cut + 1) << frame;
                ASSERT_TRUE(diff.HasMember("alike")) << run.Out;
                EXPECT_EQ(diff["alike"]["firstFrame"].GetInt(), cut);
                EXPECT_EQ(diff["alike"]["lastFrame"].GetInt(), cut + 1);
            }
        }
        EXPECT_EQ(onlyA, 1) << run.Out;
        EXPECT_EQ(changed, (std::vector<std::string>{"RIFF AVI ", "LIST movi", "idx1"})) << run.Out;
        const auto& streams = d["summary"]["streams"].GetArray();
        EXPECT_EQ(streams[0]["differing"].GetInt() + streams[0]["onlyInA"].GetInt(), 0);
        EXPECT_EQ(streams[1]["onlyInA"].GetInt(), 1);
        EXPECT_EQ(streams[1]["differing"].GetInt() + streams[1]["onlyInB"].GetInt(), 0);
        const std::string text = Diff(Q(pcm) + " " + Q(cutFile)).Out;
        const std::string run2 = "one of frames " + std::to_string(cut) + "-" + std::to_string(cut + 1);
        // The text names the run "one of frames N-N+1" only for the pair.
        EXPECT_EQ(text.find(run2) != std::string::npos, cut == pair) << text;
        if (cut == pair) ExpectSchema(dir, run.Out);
    }
}

// A header record of an export document by chunk id, in file order.
std::vector<const rapidjson::Value*> Records(const rapidjson::Value& chunks, const std::string& id) {
    std::vector<const rapidjson::Value*> out;
    for (const auto& c : chunks.GetArray()) {
        // Returns pointers into the document, which must outlive them.
        if (std::string(c["id"].GetString()) == id && c.HasMember("record")) out.push_back(&c["record"]);
        if (c.HasMember("children")) {
            const auto inner = Records(c["children"], id);
            out.insert(out.end(), inner.begin(), inner.end());
        }
    }
    return out;
}

TEST(DiffCommand, WritersHeaderFieldsThatDifferAreListedByName) {
    const std::string missing = MissingWriter(WriterRecipe("mencoder-lavc-mpeg4-pcm"));
    if (!missing.empty()) GTEST_SKIP() << missing;
    TTempDir dir;
    const std::string a = MakeWriterFile(dir, "ffmpeg-mpeg4-pcm"), b = MakeWriterFile(dir, "mencoder-lavc-mpeg4-pcm");
    const rapidjson::Document d = Parse(Diff(Q(a) + " " + Q(b) + " --format json").Out);
    const rapidjson::Document ea = Parse(RunProgram(RAVELIN_CLI, "export --format json " + Q(a)).Out);
    const rapidjson::Document eb = Parse(RunProgram(RAVELIN_CLI, "export --format json " + Q(b)).Out);
    // What the two exports say differs in each header record, against what diff lists.
    for (const char* id : {"avih", "strh", "strf"}) {
        const auto ra = Records(ea["chunks"], id), rb = Records(eb["chunks"], id);
        // The two files have the same number of each header chunk, so records pair by position.
        ASSERT_EQ(ra.size(), rb.size()) << id;
        std::vector<std::set<std::string>> expected(ra.size()), listed(ra.size());
        for (size_t i = 0; i < ra.size(); ++i)
            for (const auto& m : ra[i]->GetObject())
                if (rb[i]->HasMember(m.name) && (*rb[i])[m.name] != m.value) expected[i].insert(m.name.GetString());
        size_t n = 0;
        for (const auto& diff : d["differences"].GetArray())
            if (std::string(diff["id"].GetString()) == id && n < listed.size()) {
                for (const auto& f : diff["fields"].GetArray()) {
                    // A field's "key" is the record member's name in the export; "name" is what is
                    // shown.
                    listed[n].insert(f["key"].GetString());
                    EXPECT_NE(f["a"], f["b"]) << f["name"].GetString();
                }
                ++n;
            }
        // Records without a difference are not listed: compare the non-empty sets in order.
        std::vector<std::set<std::string>> want, got;
        // Records without a difference give no row, so listed fills only its first sets. Dropping
        // the empty sets on both sides lines the rest up in order.
        for (const auto& s : expected)
            if (!s.empty()) want.push_back(s);
        for (const auto& s : listed)
            if (!s.empty()) got.push_back(s);
        EXPECT_EQ(got, want) << id;
    }
    EXPECT_FALSE(d["equal"].GetBool());
    // The text lists the same fields with both values under the chunk's line.
    const TProgramRun text = Diff(Q(a) + " " + Q(b) + " --fields");
    int shown = 0;
    for (const auto& diff : d["differences"].GetArray())
        if (std::string(diff["id"].GetString()) == "avih")
            for (const auto& f : diff["fields"].GetArray()) {
                // Under the chunk's line, each field is shown indented by four spaces as "name: a
                // -> b". The avih fields are unsigned integers.
                const std::string line = std::string("    ") + f["name"].GetString() + ": " +
                                         std::to_string(f["a"].GetUint64()) + " -> " +
                                         std::to_string(f["b"].GetUint64());
                EXPECT_NE(text.Out.find(line), std::string::npos) << line << "\n" << text.Out;
                ++shown;
            }
    EXPECT_GT(shown, 0);
}

} // namespace
