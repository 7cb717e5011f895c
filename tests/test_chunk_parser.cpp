// The chunk parser on well-formed, damaged and hostile input.

#include "tests/AviBuilder.h"
#include "tests/LoadFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

using namespace avi;

namespace {
// The debug line written when loading a child chunk fails; the truncation and deep-nesting tests
// count how often it appears in DebugLines.
const char* const ChildFailed = "kzt: Error in TAVICommonChunk.LoadChunk - LoadChunk.";

// A header list with one avih and a single video stream list (strh then video strf), shared by the
// OpenDML test and the summary-report check.
std::string Hdrl() { return List("hdrl", {Avih(), List("strl", {Strh(), StrfVideo()})}); }
} // namespace

TEST(ChunkParser, WellFormedFileGivesFullTreeAndNoParserReports) {
    const std::string bytes = MinimalAvi();
    const auto r = LoadBytes(bytes);
    ASSERT_EQ(r.Status, S_OK);
    EXPECT_TRUE(r.ParserCodes().empty()) << r.Describe();
    EXPECT_TRUE(r.DebugLines.empty());
    EXPECT_EQ(Shape(r.Root()),
              "RIFF(AVI ){LIST(hdrl){avih,LIST(strl){strh,strf},LIST(strl){strh,strf}},"
              "LIST(movi){00dc,01wb},idx1}");
    const auto& root = r.Root();
    EXPECT_EQ(root.ChunkId, 0u);
    EXPECT_EQ(root.ChunkOffset, 0);
    // The root is a node with id 0 at offset 0 whose size is the whole file, so every RIFF part of
    // the file hangs below it.
    EXPECT_EQ(root.ChunkSize, static_cast<int64_t>(bytes.size()));
    const auto& riff = *root.SubChunks[0];
    EXPECT_EQ(riff.Parent, &root);
    // A RIFF's size excludes its own 8-byte id and size fields.
    EXPECT_EQ(riff.ChunkSize, static_cast<int64_t>(bytes.size()) - 8);
    const auto& movi = *riff.SubChunks[1];
    EXPECT_EQ(bytes.substr(static_cast<size_t>(movi.ChunkOffset), 4), "LIST");
    EXPECT_EQ(bytes.substr(static_cast<size_t>(movi.ChunkOffset) + 8, 4), "movi");
    // A list's first child starts 12 bytes in: 4 for the id, 4 for the size and 4 for the list
    // type.
    EXPECT_EQ(movi.SubChunks[0]->ChunkOffset, movi.ChunkOffset + 12);
    EXPECT_EQ(movi.SubChunks[0]->ChunkSize, 10);
    // Data chunks carry no list type, so the field stays 0.
    EXPECT_EQ(movi.SubChunks[0]->ListType, 0u);
    // The audio strf follows its own stream's strh, not the first stream's.
    EXPECT_NE(riff.SubChunks[0]->SubChunks[2]->SubChunks[1]->AudStrf(), nullptr);
    EXPECT_NE(riff.SubChunks[0]->SubChunks[1]->SubChunks[1]->VidStrf(), nullptr);
}

// Each AVIX part is its own child of the root rather than nested in the first RIFF, and an empty
// movi list parses without any report.
TEST(ChunkParser, OpenDmlPartsAreTopLevelSiblings) {
    const auto r = LoadBytes(Riff("AVI ", {Hdrl()}) + Riff("AVIX", {List("movi", {Chunk("00dc", "ab")})}) +
                             Riff("AVIX", {List("movi", {})}));
    ASSERT_EQ(r.Status, S_OK);
    EXPECT_EQ(Shape(r.Root()),
              "RIFF(AVI ){LIST(hdrl){avih,LIST(strl){strh,strf}}},RIFF(AVIX){LIST(movi){00dc}},"
              "RIFF(AVIX){LIST(movi)}");
    EXPECT_TRUE(r.ParserCodes().empty()) << r.Describe();
}

TEST(ChunkParser, ListsTooSmallForTheirTypeReport206AndHaveNoChildren) {
    // Every size from 0 to 3 is too small to hold the 4-byte list type. The report offset 0x0c is
    // the LIST's own position: the 8-byte RIFF header plus the 4-byte form type.
    for (uint32_t size : {0u, 1u, 2u, 3u}) {
        // The list type is read whatever the size says; what follows the list is of no concern here.
        const auto r = LoadBytes(Riff("AVI ", {ChunkDeclared("LIST", size, "abcd"), Chunk("JUNK", "zz")}));
        ASSERT_EQ(r.Status, S_OK);
        const auto& list = *r.Root().SubChunks[0]->SubChunks[0];
        EXPECT_EQ(list.ListType, MakeFourCC("abcd"));
        EXPECT_TRUE(list.SubChunks.empty()) << size;
        ASSERT_FALSE(r.Reports.empty()) << size;
        EXPECT_EQ(r.Reports[0].Code, 206);
        EXPECT_EQ(r.Reports[0].Type, REPORT_WARNING);
        EXPECT_EQ(r.Reports[0].Message,
                  "Corrupted chunk LIST. Last chunk exceeds the parent chunk boundaries. "
                  "Offset 0x0000000c");
    }
}

TEST(ChunkParser, ChildOverrunningItsListStaysAndTheListStops) {
    // The list declares 4 + 10 bytes; its child declares 8 + 6, four more than the list holds.
    // The next top-level chunk starts where the list says it ends.
    const std::string list = ChunkDeclared("LIST", 14, "strl" + ChunkDeclared("JUNK", 6, "12"));
    // The list's data starts at 20 and ends at 34, while its JUNK child, starting at 24, ends at
    // 38. The child still stays in the tree, 206 names the list at 0x0c, and the next JUNK is read
    // at 34.
    const auto r = LoadBytes(Riff("AVI ", {list, Chunk("JUNK", "zz")}));
    EXPECT_EQ(Shape(r.Root()), "RIFF(AVI ){LIST(strl){JUNK},JUNK}");
    EXPECT_EQ(r.ParserCodes(), std::vector<int32_t>{206}) << r.Describe();
    EXPECT_EQ(r.Reports[0].Message,
              "Corrupted chunk LIST. Last chunk exceeds the parent chunk boundaries. Offset 0x0000000c");
}

TEST(ChunkParser, ChunkPastTheEndOfTheFile) {
    // A list whose size reaches past the end: its children are read until a header fails.
    const std::string bytes = ChunkDeclared("RIFF", 1000, "AVI " + Chunk("JUNK", "ab") + "00d");
    // The file is 25 bytes: RIFF header and form type (12), JUNK with "ab" (10), then the 3 stray
    // bytes. The name read at 22 runs out at 25, which is 0x19.
    const auto r = LoadBytes(bytes);
    ASSERT_EQ(r.Status, S_OK);
    EXPECT_EQ(Shape(r.Root()), "RIFF(AVI ){JUNK}");
    ASSERT_GE(r.Reports.size(), 2u);
    EXPECT_EQ(r.Reports[0].Code, 205);
    EXPECT_EQ(r.Reports[0].Message, "Incomplete chunk RIFF. Chunk size exceeds the file. Offset 0x00000000");
    EXPECT_EQ(r.Reports[1].Code, 202);
    EXPECT_EQ(r.Reports[1].Message, "Cannot read chunk name from file. End of file reached. Offset 0x00000019");
    EXPECT_TRUE(std::count(r.DebugLines.begin(), r.DebugLines.end(), ChildFailed) >= 1);

    // A size field cut off: 203 at the position after the partial read.
    const auto r2 = LoadBytes(ChunkDeclared("RIFF", 12, "AVI 00dc\x01\x02"));
    EXPECT_EQ(r2.ParserCodes(), (std::vector<int32_t>{205, 203, 206}));
    EXPECT_EQ(r2.Reports[1].Message, "Cannot read chunk size from file. End of file reached. Offset 0x00000012");
    // A list type cut off: 204.
    const auto r3 = LoadBytes(ChunkDeclared("RIFF", 14, "AVI LIST" + U32(4) + "st"));
    EXPECT_EQ(r3.ParserCodes(), std::vector<int32_t>{204}) << r3.Describe();
}

namespace {
// Loads the bytes from a temporary file through TAVIReader and collects every TReport its sink
// receives. The sink returns 0, and the load itself must still succeed.
std::vector<TReport> ReportsAsData(const std::string& bytes) {
    TTempFile file(bytes);
    TAVIReader reader;
    std::vector<TReport> reports;
    reader.ReportSink = [&reports](const TReport& r) {
        reports.push_back(r);
        return 0;
    };
    EXPECT_EQ(reader.LoadFile(file.Path()), S_OK);
    return reports;
}
} // namespace

// A report hands on the chunk it is about and the offset its text names as fields: every parser
// report ends with that offset; the summary names its chunk and no offset.
TEST(ChunkParser, ReportsCarryTheirChunkAndOffsetAsData) {
    // The list declares 32 bytes: "strl" plus an avih header and 20 payload bytes. So avih, at 24
    // (12 for RIFF, 8 for LIST, 4 for "strl"), claims 56 bytes where only 20 exist, giving 207.
    const std::string strl = "strl" + ChunkDeclared("avih", 56, std::string(20, '\0'));
    const struct {
        std::string bytes;
        int32_t code;
        std::optional<std::string> chunk;
        std::optional<int64_t> offset; // where it is known here; the text says it in any case
    } cases[] = {
        {ChunkDeclared("RIFF", 1000, "AVI " + Chunk("JUNK", "ab") + "00d"), 205, "RIFF", 0},
        {ChunkDeclared("RIFF", 1000, "AVI " + Chunk("JUNK", "ab") + "00d"), 202, std::nullopt, 0x19},
        {ChunkDeclared("RIFF", 12, "AVI 00dc\x01\x02"), 203, "00dc", 0x12},
        {ChunkDeclared("RIFF", 14, "AVI LIST" + U32(4) + "st"), 204, "LIST", std::nullopt},
        {Riff("AVI ", {ChunkDeclared("LIST", 4 + 28, strl)}), 207, "avih", 24},
        {Riff("AVI ", {Chunk("ix01", std::string(20, '\0'))}), 216, "ix01", 12},
        {Riff("AVI ", {ChunkDeclared("idx1", 0xFFFFFFF0, std::string(32, '\0'))}), 215, "idx1", 12},
    };
    // For each case the first report with the expected code is checked: it has an offset, its text
    // ends with that offset, it names the expected chunk or none, and it comes from the file-model
    // module.
    for (const auto& c : cases) {
        const auto reports = ReportsAsData(c.bytes);
        const auto it =
            std::find_if(reports.begin(), reports.end(), [&](const TReport& r) { return r.Code == c.code; });
        ASSERT_NE(it, reports.end()) << c.code;
        ASSERT_TRUE(it->Offset.has_value()) << it->Text;
        char tail[40];
        // %.8llx pads to at least eight hex digits, so 0x19 prints as 0x00000019, and a value
        // above 32 bits keeps every digit.
        std::snprintf(tail, sizeof tail, " Offset 0x%.8llx", static_cast<unsigned long long>(*it->Offset));
        EXPECT_TRUE(it->Text.size() > std::strlen(tail) &&
                    it->Text.compare(it->Text.size() - std::strlen(tail), std::string::npos, tail) == 0)
            << it->Text;
        if (c.offset) {
            EXPECT_EQ(*it->Offset, *c.offset) << it->Text;
        }
        EXPECT_EQ(it->ChunkId ? std::optional<std::string>(FourCCToStr(*it->ChunkId)) : std::nullopt, c.chunk)
            << it->Text;
        EXPECT_EQ(it->Module, MODULE_FILE_MODEL);
    }
    // The list a chunk overran is named; the file itself, which a RIFF of too large a size overruns,
    // is no chunk, though its text shows an id of blanks.
    const struct {
        std::string bytes;
        std::optional<uint32_t> chunk;
    } overruns[] = {{Riff("AVI ", {ChunkDeclared("JUNK", 100, "ab")}), FOURCC_RIFF},
                    {ChunkDeclared("RIFF", 1000, "AVI " + Chunk("JUNK", "ab") + "00d"), std::nullopt}};
    // JUNK declaring 100 bytes inside a small RIFF gives a 206 naming RIFF. A RIFF overrunning the
    // file gives a 206 with no chunk id.
    for (const auto& c : overruns) {
        const auto reports = ReportsAsData(c.bytes);
        const auto it = std::find_if(reports.begin(), reports.end(), [](const TReport& r) { return r.Code == 206; });
        ASSERT_NE(it, reports.end());
        EXPECT_EQ(it->ChunkId, c.chunk) << it->Text;
    }

    // A file with headers and no movi yields only reports coded 301 or above. Each has no offset,
    // and its code range fixes the chunk it names: up to 309 avih, 310 to 322 strh, higher strf.
    for (const TReport& r : ReportsAsData(Riff("AVI ", {Hdrl()}))) {
        EXPECT_GE(r.Code, 301) << r.Text;
        EXPECT_FALSE(r.Offset.has_value()) << r.Text;
        const uint32_t expected = r.Code <= 309 ? FOURCC_avih : r.Code <= 322 ? FOURCC_strh : FOURCC_strf;
        EXPECT_EQ(r.ChunkId, expected) << r.Text;
    }
}

TEST(ChunkParser, TruncatedAtEveryByteNeverFailsTheLoadOfAnAviSignature) {
    const std::string full = MinimalAvi();
    // Starts at 12 bytes, the RIFF header plus form type, and stops one byte short of the full
    // file, so every load meets a RIFF larger than its file.
    for (size_t n = 12; n < full.size(); ++n) {
        const auto r = LoadBytes(full.substr(0, n));
        ASSERT_EQ(r.Status, S_OK) << n;
        // Truncation is always told: the RIFF chunk no longer fits in the file.
        ASSERT_FALSE(r.ParserCodes().empty()) << n;
        EXPECT_EQ(r.ParserCodes()[0], 205) << n;
    }
}

// Each chunk declares 0xFFFFFFFF entries, or for idx1 a size of 0xFFFFFFF0, yet holds only a few
// bytes. The count must end in a short-read report and no record, not in a buffer sized from it.
TEST(ChunkParser, ForgedEntryCountsAreShortReadsWithoutGiantAllocations) {
    struct Case {
        std::string chunk;
        int32_t code;
    } cases[] = {
        {Chunk("indx",
               U16(4) + U8(0) + U8(0) + U32(0xFFFFFFFF) + "00dc" + std::string(12, '\0') + std::string(16, '\0')),
         214},
        {Chunk("ix00", U16(2) + U8(0) + U8(1) + U32(0xFFFFFFFF) + "00dc" + U64(0) + U32(0) + std::string(8, '\0')),
         217},
        {Chunk("ix00", U16(6) + U8(0) + U8(1) + U32(0xFFFFFFFF) + "00dc" + U64(0) + U32(0) + std::string(24, '\0')),
         217},
        {ChunkDeclared("idx1", 0xFFFFFFF0, std::string(32, '\0')), 215},
    };
    for (const auto& c : cases) {
        const auto r = LoadBytes(Riff("AVI ", {c.chunk}));
        ASSERT_EQ(r.Status, S_OK);
        // at(0) throws if the chunk was dropped, so the chunk itself must stay in the tree even
        // though its record is gone.
        const auto& chunk = *r.Root().SubChunks[0]->SubChunks.at(0);
        EXPECT_FALSE(chunk.HasRecord());
        const auto codes = r.ParserCodes();
        EXPECT_NE(std::find(codes.begin(), codes.end(), c.code), codes.end()) << c.code;
    }
}

TEST(ChunkParser, ShortPayloadsReleaseTheRecordAndKeepTheChunk) {
    // The strh type chooses which strf reader runs: "iavs" the interleaved one, "auds" the audio
    // one, the default strh the video one.
    TStreamHeader dv;
    dv.Type = "iavs";
    TStreamHeader aud;
    aud.Type = "auds";
    struct Case {
        std::string name;
        std::string tail; // placed last in the file, so the record runs into the end
        int32_t code;
        std::string message;
    } cases[] = {
        {"avih", ChunkDeclared("avih", 56, std::string(20, '\0')), 207, "Cannot read avih chunk."},
        {"strh", ChunkDeclared("strh", 56, std::string(20, '\0')), 208, "Cannot read strh chunk."},
        {"vids strf", Strh() + ChunkDeclared("strf", 40, std::string(30, '\0')), 209, "Cannot read video strf chunk."},
        {"auds strf", Strh(aud) + ChunkDeclared("strf", 16, std::string(12, '\0')), 210,
         "Cannot read audio strf chunk."},
        {"iavs strf", Strh(dv) + ChunkDeclared("strf", 32, std::string(30, '\0')), 211,
         "Cannot read interleaved strf chunk."},
        {"dmlh", Chunk("dmlh", std::string(248, '\0')).substr(0, 200), 212, "Cannot read dmlh chunk."},
        {"indx", Chunk("indx", std::string(24, '\0')), 213, "Cannot read indx chunk."},
        {"ix01", Chunk("ix01", std::string(20, '\0')), 216, "Cannot read ix01 chunk."},
    };
    for (const auto& c : cases) {
        // The list declares exactly "strl" plus the tail, and the tail ends the file, so the
        // damaged chunk is the list's last child and its record read meets end of file.
        const std::string bytes =
            Riff("AVI ", {ChunkDeclared("LIST", 4 + static_cast<uint32_t>(c.tail.size()), "strl" + c.tail)});
        const auto r = LoadBytes(bytes);
        ASSERT_EQ(r.Status, S_OK) << c.name;
        const auto codes = r.ParserCodes();
        ASSERT_NE(std::find(codes.begin(), codes.end(), c.code), codes.end()) << c.name;
        const auto& rep = *std::find_if(r.Reports.begin(), r.Reports.end(), [&](auto& x) { return x.Code == c.code; });
        EXPECT_EQ(rep.Type, REPORT_ERROR);
        EXPECT_EQ(rep.ModuleId, 2);
        // rfind with position 0 returns 0 only when the message starts with the expected text.
        EXPECT_EQ(rep.Message.rfind(c.message + " End of file reached. Offset 0x", 0), 0u) << rep.Message;
        const auto& list = *r.Root().SubChunks[0]->SubChunks[0];
        EXPECT_FALSE(list.SubChunks.back()->HasRecord()) << c.name;
    }
}

TEST(ChunkParser, StreamFormatNeedsAnEarlierStreamHeaderWithRecord) {
    // Finds the first strf depth-first and checks whether a record was built for it from the strh
    // before it.
    const auto check = [](const std::string& strl, bool expectRecord) {
        const auto r = LoadBytes(Riff("AVI ", {strl}));
        TAVICommonChunk* strf = nullptr;
        ASSERT_EQ(r.Root().FindChunkByName(FOURCC_strf, true, strf), S_OK);
        EXPECT_EQ(strf->HasRecord(), expectRecord);
    };
    TStreamHeader txts;
    txts.Type = "txts";
    check(List("strl", {StrfVideo()}), false);             // no strh at all
    check(List("strl", {StrfVideo(), Strh()}), false);     // strh only after it
    // A txts stream header exists and has a record, but its type selects no format record, so the
    // strf gets none.
    check(List("strl", {Strh(txts), StrfVideo()}), false); // a type without a format record
    check(List("strl", {Strh(), StrfVideo()}), true);
}

TEST(ChunkParser, MoviScanSkipsPadBytesAndJunkAndFlattensRecLists) {
    const std::string odd = Chunk("00dc", "abc"); // 3 bytes + pad
    const std::string rec = List("rec ", {Chunk("00dc", "wxyz"), Chunk("01wb", "12")});
    // Two stray bytes, 01 and 02, sit between the padded odd chunk and the rec list. The scan must
    // resync past them, and the rec list's children appear directly under movi.
    const std::string movi =
        List("movi", {odd, std::string("\x01\x02", 2), rec, Chunk("ix00", std::string(32, '\0')), Chunk("JUNK", "jj")});
    const auto r = LoadBytes(Riff("AVI ", {movi, Chunk("idx1", "")}));
    ASSERT_EQ(r.Status, S_OK);
    EXPECT_EQ(Shape(r.Root()), "RIFF(AVI ){LIST(movi){00dc,00dc,01wb,ix00,JUNK},idx1}");
    EXPECT_TRUE(r.ParserCodes().empty()) << r.Describe();
    // The movi list ends exactly at its declared end: idx1 is read where it stands.
    const auto& riff = *r.Root().SubChunks[0];
    // idx1 sits exactly at movi's offset plus its 8-byte header plus its size, so no resync step
    // carried the scan past movi's end.
    EXPECT_EQ(riff.SubChunks[1]->ChunkOffset, riff.SubChunks[0]->ChunkOffset + 8 + riff.SubChunks[0]->ChunkSize);
}

TEST(ChunkParser, MoviOfOnlyNonChunkBytesEndsWithoutChildren) {
    // 36 bytes of 0x01 hold no sync id: the scan ends at movi's end with no children, no report,
    // and idx1 read after it.
    const auto r = LoadBytes(Riff("AVI ", {List("movi", {std::string(36, '\x01')}), Chunk("idx1", "")}));
    EXPECT_EQ(Shape(r.Root()), "RIFF(AVI ){LIST(movi),idx1}");
    EXPECT_TRUE(r.ParserCodes().empty()) << r.Describe();
}

TEST(ChunkParser, OddSizedChunksOutsideMoviAreFollowedByTheirPadByte) {
    const std::string info = List("INFO", {Chunk("ISFT", "Lavf6"), Chunk("INAM", "x")});
    const std::string hdrl = List("hdrl", {Avih(), List("strl", {Strh(), StrfVideo(), Chunk("strn", "abc")})});
    // Lavf6, x, abc and a are odd-sized, and each is followed by a pad byte. Without stepping over
    // it the next header would be read one byte early and a report would follow.
    const auto r = LoadBytes(Riff("AVI ", {hdrl, info, Chunk("JUNK", "a")}));
    ASSERT_EQ(r.Status, S_OK);
    EXPECT_EQ(Shape(r.Root()), "RIFF(AVI ){LIST(hdrl){avih,LIST(strl){strh,strf,strn}},LIST(INFO){ISFT,INAM},JUNK}");
    EXPECT_TRUE(r.ParserCodes().empty()) << r.Describe();
    EXPECT_TRUE(r.DebugLines.empty());
}

TEST(ChunkParser, OddChunkEndingItsParentDoesNotStepOutside) {
    // The list ends right after the odd chunk: no pad byte is looked for inside it.
    // The list is odd-sized as a whole, so its own pad byte follows it.
    const std::string list = ChunkDeclared("LIST", 4 + 8 + 3, "INFO" + Chunk("ISFT", "abc", false)) + '\0';
    const auto r = LoadBytes(Riff("AVI ", {list, Chunk("JUNK", "zz")}));
    EXPECT_TRUE(r.ParserCodes().empty()) << r.Describe();
    EXPECT_EQ(Shape(r.Root()), "RIFF(AVI ){LIST(INFO){ISFT},JUNK}");
}

TEST(ChunkParser, DeepNestingIsCappedAndCountsAsAFailedChild) {
    // 100,000 nested lists, built inside out.
    constexpr int depth = 100000;
    std::string inner = Chunk("JUNK", "");
    std::string bytes;
    {
        // Compose sizes without copying the growing string 100,000 times.
        std::vector<uint32_t> sizes(depth);
        // Sizes run from the innermost list outward. With the 8-byte empty JUNK, the innermost
        // list declares 12 and takes 20 with its header; the next declares 24, and so on. The
        // final total is all lists with headers.
        uint32_t size = static_cast<uint32_t>(inner.size());
        for (int i = depth - 1; i >= 0; --i) {
            size += 4;
            sizes[i] = size;
            size += 8;
        }
        bytes.reserve(size + 12);
        // The RIFF declares the lists plus its 4-byte form type; the reserve adds the 8-byte RIFF
        // header and that form type.
        bytes += "RIFF" + U32(size + 4) + "AVI ";
        for (int i = 0; i < depth; ++i) bytes += "LIST" + U32(sizes[i]) + "deep";
        bytes += inner;
    }
    const auto r = LoadBytes(bytes);
    ASSERT_EQ(r.Status, S_OK);
    int levels = 0;
    const TAVICommonChunk* c = &r.Root();
    // Follows first children down from the root; the count must stop at MaxChunkLevel, and exactly
    // one child failure is logged for the cap.
    while (!c->SubChunks.empty()) {
        c = c->SubChunks[0].get();
        ++levels;
    }
    EXPECT_EQ(levels, MaxChunkLevel);
    EXPECT_TRUE(r.ParserCodes().empty()) << r.Describe();
    EXPECT_EQ(std::count(r.DebugLines.begin(), r.DebugLines.end(), ChildFailed), 1);
}

TEST(ChunkParser, ChunkBeyondFourGiBInASparseFile) {
    TTempDir dir;
    const std::string path = dir.File("big.avi");
    const int64_t at = int64_t{1} << 32;
    // The first RIFF ends exactly at 4 GiB (a JUNK chunk fills it); an AVIX part starts there and
    // claims 100 bytes more than the file holds.
    WriteWholeFile(path, ChunkDeclared("RIFF", 0xFFFFFFF8, "AVI ") + ChunkDeclared("JUNK", 0xFFFFFFEC, ""));
    const std::string avix = Riff("AVIX", {List("movi", {Chunk("00dc", "ab")})});
    // Keeps the AVIX bytes but replaces the size field with the real size plus 100, so this part
    // overruns the file by 100 bytes.
    const std::string forged = avix.substr(0, 4) + U32(static_cast<uint32_t>(avix.size() - 8 + 100)) + avix.substr(8);
    {
        TFileStream s;
        ASSERT_TRUE(s.Open(path, TFileMode::ReadWrite));
        s.Seek(at);
        ASSERT_EQ(s.Write(forged.data(), static_cast<int64_t>(forged.size())), static_cast<int64_t>(forged.size()));
    }
    const auto r = LoadPath(path);
    ASSERT_EQ(r.Status, S_OK);
    EXPECT_EQ(Shape(r.Root()), "RIFF(AVI ){JUNK},RIFF(AVIX){LIST(movi){00dc}}");
    const auto& avixChunk = *r.Root().SubChunks[1];
    EXPECT_EQ(avixChunk.ChunkOffset, at);
    // At 2^32 + 24: the RIFF header and "AVIX" (12), then the LIST header and "movi" (12).
    EXPECT_EQ(avixChunk.SubChunks[0]->SubChunks[0]->ChunkOffset, at + 24);
    ASSERT_FALSE(r.Reports.empty());
    // The offset above 32 bits is printed with all nine hex digits.
    EXPECT_EQ(r.Reports[0].Message, "Incomplete chunk RIFF. Chunk size exceeds the file. Offset 0x100000000");
}

TEST(ChunkParser, FindChunkSearchesDepthFirstAndNeverTheStartChunk) {
    const auto r = LoadBytes(MinimalAvi());
    TAVICommonChunk* found = nullptr;
    // Without recursion only the root's direct children, the RIFF, are searched, so no strh is
    // found and found stays null.
    EXPECT_EQ(r.Root().FindChunkByName(FOURCC_strh, false, found), S_NOTFOUND);
    EXPECT_EQ(found, nullptr);
    // The depth-first search returns the strh in the first stream list, not the second.
    ASSERT_EQ(r.Root().FindChunkByName(FOURCC_strh, true, found), S_OK);
    const auto& firstStrl = *r.Root().SubChunks[0]->SubChunks[0]->SubChunks[1];
    EXPECT_EQ(found, firstStrl.SubChunks[0].get());
    ASSERT_EQ(r.Root().FindChunkByNameAndType(FOURCC_LIST, FOURCC_strl, true, found), S_OK);
    EXPECT_EQ(found, &firstStrl);
    EXPECT_EQ(r.Root().FindChunkByNameAndType(FOURCC_LIST, FOURCC_movi, false, found), S_NOTFOUND);
    // Searching from firstStrl for LIST strl fails: the start chunk itself is never a candidate,
    // and it holds no nested strl.
    EXPECT_EQ(firstStrl.FindChunkByNameAndType(FOURCC_LIST, FOURCC_strl, true, found), S_NOTFOUND);
}

TEST(ChunkParser, SyncIds) {
    struct Case {
        const char* id;
        bool sync;
    } cases[] = {{"00dc", true},  {"01db", true},  {"02wb", true},  {"00__", true},  {"ix00", true},
                 {"ixzz", true},  {"JUNK", true},  {"7Fxx", true},  {"LIST", false}, {"00pc", false},
                 {"idx1", false}, {"junk", false}, {"00DC", false}, {"7Fxy", false}};
    for (const auto& c : cases) {
        char id[5] = {};
        std::copy(c.id, c.id + 4, id);
        EXPECT_EQ(TAVICommonChunk::IsChunkSyncId(MakeFourCC(id)), c.sync) << c.id;
    }
}

TEST(ChunkParser, LoadWithoutStreamReports201) {
    TAVICommonChunk root(nullptr);
    std::vector<int32_t> codes;
    root.SetReportFunction([&](int32_t, int32_t, const char*, int32_t code) {
        codes.push_back(code);
        return 0;
    });
    // Loading with no stream fails with E_FAIL and reports 201 exactly once.
    EXPECT_EQ(root.LoadChunk(nullptr), E_FAIL);
    EXPECT_EQ(codes, std::vector<int32_t>{201});
    TAVICommonChunk quiet(nullptr);
    EXPECT_EQ(quiet.Report(2, 3, "x", 1), E_FAIL); // no report function
}

TEST(ChunkParser, ThrowingReportFunctionIsCaughtByTheGuard) {
    TDebugRecorder debug;
    TAVICommonChunk root(nullptr);
    // The exception must not escape Report: it returns E_FAIL and the guard's debug line is
    // recorded.
    root.SetReportFunction([](int32_t, int32_t, const char*, int32_t) -> int32_t { throw std::runtime_error("sink"); });
    EXPECT_EQ(root.Report(2, 3, "x", 1), E_FAIL);
    EXPECT_TRUE(debug.Contains("kzt: Error in TAVICommonChunk.Report call..."));
}

#ifndef RAVELIN_PLAIN_HEAP
#include "model/ChunkPool.h"

#include <cstring>
#include <random>
#include <set>

TEST(ChunkPool, NodesNeverOverlapAcrossBlocksAndReleasesInAnyOrder) {
    // 60000 nodes the size of a chunk node are allocated. Each is filled with i & 0xFF so an
    // overlap shows as a wrong last byte.
    constexpr size_t size = sizeof(TAVICommonChunk);
    // Enough nodes for several 2 MiB blocks, released in random order, twice over.
    for (int round = 0; round < 2; ++round) {
        std::vector<char*> nodes;
        for (int i = 0; i < 60000; ++i) {
            auto* p = static_cast<char*>(chunkpool::Allocate(size));
            std::memset(p, i & 0xFF, size);
            nodes.push_back(p);
        }
        std::set<char*> sorted(nodes.begin(), nodes.end());
        // Distinct addresses, and adjacent sorted addresses at least one node apart, mean no two
        // nodes share memory, even across blocks.
        ASSERT_EQ(sorted.size(), nodes.size());
        for (auto it = sorted.begin(); std::next(it) != sorted.end(); ++it)
            ASSERT_GE(*std::next(it) - *it, static_cast<ptrdiff_t>(size));
        for (size_t i = 0; i < nodes.size(); ++i) ASSERT_EQ(nodes[i][size - 1], static_cast<char>(i & 0xFF));
        // Fixed seeds make the release order repeatable. The second round allocates again after
        // all releases, so it also covers reuse of released nodes.
        std::shuffle(nodes.begin(), nodes.end(), std::mt19937(42 + round));
        for (char* p : nodes) chunkpool::Release(p);
    }
}
#endif
