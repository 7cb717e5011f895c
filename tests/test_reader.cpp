// The reader: signature checks, states, and the summary it sends.

#include "tests/AviBuilder.h"
#include "tests/LoadFixture.h"

#include <gtest/gtest.h>

using namespace avi;

TEST(Reader, SignatureChecksOnFilesByName) {
    TTempDir dir;
    struct Case {
        std::string name;
        std::string bytes;
        bool avi;
    } cases[] = {
        {"empty", "", false},
        {"eleven", std::string("RIFF\x04\0\0\0AVI", 11), false},
        {"twelve",
         std::string("RIFF\x99\x99\x99\x99"
                     "AVI ",
                     12),
         true},
        {"wave", Riff("WAVE", {Chunk("fmt ", std::string(16, '\0'))}), false},
        {"rifx", "RIFX" + U32(4) + "AVI ", false},
        {"lowercase", "RIFF" + U32(4) + "avi ", false},
        {"minimal", MinimalAvi(), true},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File(c.name);
        WriteWholeFile(path, c.bytes);
        // A file counts as AVI only with at least 12 bytes: "RIFF", a size field and exactly "AVI
        // ". The size value is not checked (the twelve case holds 0x99 bytes), and RIFX or
        // lowercase fail because the match is byte-exact.
        EXPECT_EQ(IsAVIFile(path), c.avi) << c.name;
    }
    TDebugRecorder debug;
    EXPECT_FALSE(IsAVIFile(dir.File("missing.avi")));
    EXPECT_FALSE(IsAVIFile(dir.Path())); // a folder
    // The recorder starts only here, so only these two cases are checked. Their "call..." form is
    // the line Guarded writes on a throw, while the result is still false.
    EXPECT_EQ(debug.Lines(), std::vector<std::string>(2, "kzt: Error in IsAVIFile call..."));
}

TEST(Reader, LoadFailuresWriteTheirDebugLineAndLeaveNothingOpen) {
    TTempDir dir;
    WriteWholeFile(dir.File("empty.avi"), "");
    WriteWholeFile(dir.File("eleven.avi"), std::string("RIFF\x04\0\0\0AVI", 11));
    WriteWholeFile(dir.File("wave.wav"), Riff("WAVE", {}));
    WriteWholeFile(dir.File("notriff.avi"), "JUNK" + U32(4) + "AVI ");
    struct Case {
        std::string path;
        std::vector<std::string> lines;
    } cases[] = {
        {dir.File("missing.avi"), {"kzt: Error in TAVIReader.LoadFile - file not found."}},
        {dir.Path(), {"kzt: Error in TAVIReader.LoadFile - file not found."}},
        {dir.File("empty.avi"),
         {"kzt: Error in TAVIReader.IsAVIFile - file is too small to be AVI.",
          "kzt: Error in TAVIReader.LoadFile - not AVI file."}},
        {dir.File("eleven.avi"),
         {"kzt: Error in TAVIReader.IsAVIFile - file is too small to be AVI.",
          "kzt: Error in TAVIReader.LoadFile - not AVI file."}},
        {dir.File("notriff.avi"),
         {"kzt: Error in TAVIReader.IsAVIFile - RIFF chunk not found.",
          "kzt: Error in TAVIReader.LoadFile - not AVI file."}},
        {dir.File("wave.wav"),
         {"kzt: Error in TAVIReader.IsAVIFile - AVI chunk type not found.",
          "kzt: Error in TAVIReader.LoadFile - not AVI file."}},
    };
    for (const auto& c : cases) {
        // LoadPath gives back the status, the captured debug lines, the reports and the reader, so
        // each case can check both the messages and the reader's state after the failure.
        const auto r = LoadPath(c.path);
        EXPECT_EQ(r.Status, E_FAIL) << c.path;
        // A folder gets the same "file not found" line as a missing path. A bad signature writes
        // the IsAVIFile reason first, then LoadFile's own line.
        EXPECT_EQ(r.DebugLines, c.lines) << c.path;
        EXPECT_TRUE(r.Reports.empty());
        // Every failure leaves the reader fully unloaded: no name, no stream and no root chunk,
        // and no reports are sent.
        EXPECT_FALSE(r.Reader->Loaded);
        EXPECT_TRUE(r.Reader->FileName.empty());
        EXPECT_EQ(r.Reader->Stream, nullptr);
        EXPECT_EQ(r.Reader->RootChunk, nullptr);
    }
}

TEST(Reader, StatesAcrossLoadUnloadAndReload) {
    TTempFile good(MinimalAvi());
    TTempFile bad(Riff("WAVE", {}));
    TDebugRecorder debug;
    {
        TAVIReader reader;
        // With nothing loaded, IsAVIFile and UnloadFile each fail and write one line of their own.
        EXPECT_FALSE(reader.IsAVIFile());
        EXPECT_EQ(reader.UnloadFile(), E_FAIL);
        EXPECT_EQ(debug.Lines(), (std::vector<std::string>{"kzt: Error in TAVIReader.IsAVIFile - no file loaded.",
                                                           "kzt: Error in TAVIReader.UnloadFile - no file loaded."}));
        debug.Clear();
        ASSERT_EQ(reader.LoadFile(good.Path()), S_OK);
        EXPECT_TRUE(reader.Loaded);
        EXPECT_EQ(reader.FileName, good.Path());
        ASSERT_NE(reader.Stream, nullptr);
        // The stream covers the whole file, so its size equals the byte count of the built AVI.
        EXPECT_EQ(reader.Stream->Size(), static_cast<int64_t>(MinimalAvi().size()));
        // A second load unloads the first file before it finds out the new one is no AVI file.
        EXPECT_EQ(reader.LoadFile(bad.Path()), E_FAIL);
        EXPECT_FALSE(reader.Loaded);
        // The root chunk is cleared along with the loaded flag, so nothing from the good file
        // survives the failed reload.
        EXPECT_EQ(reader.RootChunk, nullptr);
        ASSERT_EQ(reader.LoadFile(good.Path()), S_OK);
        ASSERT_EQ(reader.UnloadFile(), S_OK);
        EXPECT_FALSE(reader.Loaded);
        EXPECT_EQ(reader.Stream, nullptr);
        EXPECT_TRUE(reader.FileName.empty());
        // Clearing just before the scope ends means any line left over would have come from the
        // destructor.
        debug.Clear();
    }
    // Destroying an unloaded reader writes nothing.
    EXPECT_TRUE(debug.Lines().empty());
}

TEST(Reader, TwelveByteFileLoadsWithOneRiffChild) {
    // A RIFF size of 5 claims one byte more than the 4 bytes after the size field. The load still
    // succeeds, with report 205 first; with size 4 the data fits and no report is made.
    const auto r = LoadBytes(std::string("RIFF\x05\0\0\0AVI ", 12));
    ASSERT_EQ(r.Status, S_OK);
    EXPECT_EQ(Shape(r.Root()), "RIFF(AVI )");
    ASSERT_FALSE(r.Reports.empty());
    EXPECT_EQ(r.Reports[0].Code, 205);
    const auto fits = LoadBytes(std::string("RIFF\x04\0\0\0AVI ", 12));
    EXPECT_TRUE(fits.Reports.empty());
}

namespace {
std::vector<std::string> SummaryLines(const TLoadResult& r) {
    std::vector<std::string> lines;
    for (const auto& rep : r.Reports) {
        // Codes below 300 are the load's own reports; from 300 up they are summary lines, each of
        // which must come from module 2 as REPORT_INFO.
        if (rep.Code < 300) continue;
        EXPECT_EQ(rep.ModuleId, 2);
        EXPECT_EQ(rep.Type, REPORT_INFO);
        lines.push_back(std::to_string(rep.Code) + " " + rep.Message);
    }
    return lines;
}
} // namespace

TEST(Reader, SummaryOfMainHeaderExtendedHeaderAndStreams) {
    TMainHeader mh;
    mh.MicroSecPerFrame = 0x80000000; // prints negative through %d
    mh.Width = 64;
    TStreamHeader video;
    video.Priority = 0xFFFF; // 16-bit fields print unsigned
    TStreamHeader audio;
    audio.Type = "auds";
    // An all-NUL handler prints as four spaces through the NUL-as-blank rule of FourCCToStr.
    audio.Handler = std::string(4, '\0');
    TStreamHeader dv;
    dv.Type = "iavs";
    dv.Handler = "dvsd";
    std::string dvinfo;
    // The third stream's format is eight 32-bit words. Only the first six are reported, as codes
    // 339 to 344, each in eight lowercase hex digits.
    for (uint32_t v : {0x1u, 0xABCDEFu, 0x12345678u, 0xFFFFFFFFu, 0x0u, 0x10u, 0u, 0u}) dvinfo += U32(v);
    const std::string hdrl = List("hdrl", {Avih(mh), List("strl", {Strh(video), StrfVideo(64, 48, "FMP4")}),
                                           List("strl", {Strh(audio), StrfAudio(2, 44100, 16)}),
                                           List("strl", {Strh(dv), Chunk("strf", dvinfo)}),
                                           List("odml", {Chunk("dmlh", U32(77) + std::string(244, '\0'))})});
    const auto r = LoadBytes(Riff("AVI ", {hdrl, List("movi", {})}));
    ASSERT_EQ(r.Status, S_OK);
    // Lines follow field order, not code order, which is why Bit Count's 385 sits between 326 and
    // 327. Values the test never sets come from the builders' defaults, and Streams Count is 2
    // from avih although three strl lists follow. Worked values: Size Image 9216 = 64 × 48 × 3 at
    // 24 bits, and Average Bytes Per Second 176400 = 44100 × 2 × 16 / 8.
    const std::vector<std::string> expected = {
        "301 AVI avih - MicroSeconds Per Frame = -2147483648",
        "302 AVI avih - Maximum Bytes Per Second = 100000",
        "303 AVI avih - Padding Granularity = 0",
        "304 AVI avih - Total Frames = 2",
        "305 AVI avih - Initial Frames = 0",
        "306 AVI avih - Streams Count = 2",
        "307 AVI avih - Suggested Buffer Size = 4096",
        "308 AVI avih - Width = 64",
        "309 AVI avih - Height = 48",
        "310 AVI odml dmlh - Grand Frames Count = 77",
        "311 AVI strl strh Stream # 1 - Type = 'vids'",
        "312 AVI strl strh Stream # 1 - Handler = 'FMP4'",
        "313 AVI strl strh Stream # 1 - Priority = 65535",
        "314 AVI strl strh Stream # 1 - Language = 0",
        "315 AVI strl strh Stream # 1 - Initial Frames = 0",
        "316 AVI strl strh Stream # 1 - Scale = 1",
        "317 AVI strl strh Stream # 1 - Rate = 25",
        "318 AVI strl strh Stream # 1 - Start = 0",
        "319 AVI strl strh Stream # 1 - Length = 2",
        "320 AVI strl strh Stream # 1 - Suggested Buffer Size = 4096",
        "321 AVI strl strh Stream # 1 - Quality = -1",
        "322 AVI strl strh Stream # 1 - Sample Size = 0",
        "323 AVI strl strf Stream # 1 - Size = 40",
        "324 AVI strl strf Stream # 1 - Width = 64",
        "325 AVI strl strf Stream # 1 - Height = 48",
        "326 AVI strl strf Stream # 1 - Planes = 1",
        "385 AVI strl strf Stream # 1 - Bit Count = 24",
        "327 AVI strl strf Stream # 1 - Compression = 'FMP4'",
        "328 AVI strl strf Stream # 1 - Size Image = 9216",
        "329 AVI strl strf Stream # 1 - X Pels Per Meter = 0",
        "330 AVI strl strf Stream # 1 - Y Pels Per Meter = 0",
        "331 AVI strl strf Stream # 1 - Clr Used = 0",
        "332 AVI strl strf Stream # 1 - Clr Important = 0",
        "311 AVI strl strh Stream # 2 - Type = 'auds'",
        "312 AVI strl strh Stream # 2 - Handler = '    '",
        "313 AVI strl strh Stream # 2 - Priority = 0",
        "314 AVI strl strh Stream # 2 - Language = 0",
        "315 AVI strl strh Stream # 2 - Initial Frames = 0",
        "316 AVI strl strh Stream # 2 - Scale = 1",
        "317 AVI strl strh Stream # 2 - Rate = 25",
        "318 AVI strl strh Stream # 2 - Start = 0",
        "319 AVI strl strh Stream # 2 - Length = 2",
        "320 AVI strl strh Stream # 2 - Suggested Buffer Size = 4096",
        "321 AVI strl strh Stream # 2 - Quality = -1",
        "322 AVI strl strh Stream # 2 - Sample Size = 0",
        "333 AVI strl strf Stream # 2 - Format Tag = 1",
        "334 AVI strl strf Stream # 2 - Channels = 2",
        "335 AVI strl strf Stream # 2 - Samples Per Second = 44100",
        "336 AVI strl strf Stream # 2 - Average Bytes Per Second = 176400",
        "337 AVI strl strf Stream # 2 - Block Align = 4",
        "338 AVI strl strf Stream # 2 - Bits Per Sample = 16",
        "311 AVI strl strh Stream # 3 - Type = 'iavs'",
        "312 AVI strl strh Stream # 3 - Handler = 'dvsd'",
        "313 AVI strl strh Stream # 3 - Priority = 0",
        "314 AVI strl strh Stream # 3 - Language = 0",
        "315 AVI strl strh Stream # 3 - Initial Frames = 0",
        "316 AVI strl strh Stream # 3 - Scale = 1",
        "317 AVI strl strh Stream # 3 - Rate = 25",
        "318 AVI strl strh Stream # 3 - Start = 0",
        "319 AVI strl strh Stream # 3 - Length = 2",
        "320 AVI strl strh Stream # 3 - Suggested Buffer Size = 4096",
        "321 AVI strl strh Stream # 3 - Quality = -1",
        "322 AVI strl strh Stream # 3 - Sample Size = 0",
        "339 AVI strl strf Stream # 3 - DVAAuxSrc = 0x00000001",
        "340 AVI strl strf Stream # 3 - DVAAuxCtl = 0x00abcdef",
        "341 AVI strl strf Stream # 3 - DVAAuxSrc1 = 0x12345678",
        "342 AVI strl strf Stream # 3 - DVAAuxCtl1 = 0xffffffff",
        "343 AVI strl strf Stream # 3 - DVVAuxSrc = 0x00000000",
        "344 AVI strl strf Stream # 3 - DVVAuxCtl = 0x00000010",
    };
    EXPECT_EQ(SummaryLines(r), expected);
}

TEST(Reader, SummarySkipsStreamsWithoutHeaderAndNestedStreamLists) {
    // Stream 1 has no strh (no lines, but it is counted); a strl nested deeper than hdrl's own
    // children is not a stream; stream 2 is reported as number 2.
    TStreamHeader audio;
    audio.Type = "auds";
    const std::string hdrl =
        List("hdrl", {Avih(), List("strl", {StrfVideo()}), List("wrap", {List("strl", {Strh(), StrfVideo()})}),
                      List("strl", {Strh(audio), StrfAudio()})});
    const auto r = LoadBytes(Riff("AVI ", {hdrl}));
    const auto lines = SummaryLines(r);
    // The count is 9 avih lines, then 12 strh and 6 audio strf lines for stream 2. Stream 1 gives
    // nothing, not even for its strf, and the nested strl adds none.
    ASSERT_EQ(lines.size(), 9u + 12u + 6u);
    // Index 9 is the first line after the nine avih lines, and it carries stream number 2.
    EXPECT_EQ(lines[9], "311 AVI strl strh Stream # 2 - Type = 'auds'");
    EXPECT_EQ(lines.back(), "338 AVI strl strf Stream # 2 - Bits Per Sample = 16");
}

TEST(Reader, NoReportFunctionMeansNoReportsButTheLoadSucceeds) {
    TTempFile file(MinimalAvi());
    TAVIReader reader;
    // With no report function set, Report fails with E_FAIL, but LoadFile still succeeds and
    // builds the tree with a single child under the root.
    EXPECT_EQ(reader.Report(2, 1, "x", 301), E_FAIL);
    EXPECT_EQ(reader.LoadFile(file.Path()), S_OK);
    EXPECT_EQ(reader.RootChunk->SubChunks.size(), 1u);
}
