// The structure export: the framed header, the indented structure with nothing cut, failed writes,
// the replacement of the target file, and ravelin-cli export run as a process.

#include "presentation/StructureExport.h"
#include "presentation/TreeBuilder.h"
#include "tests/AviBuilder.h"
#include "tests/RecordingTreeNodes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace {
using namespace avi;
namespace fs = std::filesystem;

// ravelin-cli with arguments (already quoted), optionally behind a shell prefix.
TProgramRun Cli(const std::string& args, const std::string& prefix = "") {
    // The prefix is shell text placed before the program, used below to change folder and to limit
    // file size.
    return RunProgram(RAVELIN_CLI, args, prefix);
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The export of a loaded file, written through a real file descriptor.
std::string ExportText(TAVIReader& reader, const std::string& shownName) {
    // The export is read back before dir goes out of scope and removes the file.
    TTempDir dir;
    const std::string path = dir.File("export.txt");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    // Written through a real descriptor, so the text is exactly what the writer's own writes
    // produced; the descriptor is closed before reading.
    WriteStructureExport(fd, shownName, reader);
    ::close(fd);
    return ReadWholeFile(path);
}

// Every line must end in CR LF; a trailing piece without one fails the expectation and is dropped,
// and empty text gives no lines.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF at " << start;
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string Idx1Entries(size_t count) {
    std::string p;
    // Each entry is 16 bytes: id, flags 0x10, offset, size 16. The offset 4 + 24 × i skips movi's
    // 4-byte list type and steps over 24-byte chunks (8-byte header plus 16 bytes of data), e.g. i
    // = 2 gives 52, the third chunk in movi.
    for (size_t i = 0; i < count; ++i) p += "00dc" + U32(0x10) + U32(static_cast<uint32_t>(4 + 24 * i)) + U32(16);
    return p;
}

// A file whose tree is cut twice: 1003 chunks in movi, 1001 entries in idx1.
std::string LongListsAvi() {
    std::vector<std::string> data;
    // The counts differ (1003 against 1001) so each list is checked on its own count.
    for (int i = 0; i < 1003; ++i) data.push_back(Chunk("00dc", std::string(16, 'v')));
    return Riff("AVI ", {List("hdrl", {Avih()}), List("movi", data), Chunk("idx1", Idx1Entries(1001))});
}

// The exact banner the export starts with; each line is CR LF terminated.
const std::string Frame =
    "//////////////////////////////////////////////////////\r\n"
    "//                                                  //\r\n"
    "//        Ravelin 2.0                               //\r\n"
    "//        Ravelin AVI structure export              //\r\n"
    "//        https://ravelin.example                   //\r\n"
    "//        Quorvane Ltd.                             //\r\n"
    "//                                                  //\r\n"
    "//////////////////////////////////////////////////////\r\n";
// The line the tree shows where it cuts a long list; the export must never contain it.
const std::string UseExport = "(Use \"Export\" in order to see the full list of items)";
} // namespace

TEST(Export, WholeTextOfASmallFile) {
    TMainHeader main;
    // With no flag set, the Flags line shows only the number and its trailing space.
    main.Flags = 0;
    // A main header three lists deep: its label at depth 3, its fields at depth 4.
    TLoadedAvi file(Riff("AVI ", {List("hdrl", {List("odml", {Avih(main)}), List("strl", {})})}));
    // Sizes and offsets follow from the header sizes: the file is 0x70 = 112 bytes so RIFF holds
    // 104 = 0x68; hdrl starts at 12, odml at 24 = 0x18, avih at 36 = 0x24, and strl at 36 + 8 + 56
    // = 100 = 0x64. Each depth indents six spaces.
    EXPECT_EQ(ExportText(file.Reader, "C:\\Videos\\clip one.avi"),
              Frame +
                  "\r\n"
                  "FileName: C:\\Videos\\clip one.avi\r\n"
                  "FileSize: 0x0000000000000070\r\n"
                  "\r\n"
                  "AVI Chunk Structure\r\n"
                  "\r\n"
                  "0x0000000000000000 RIFF <0x00000068> AVI \r\n"
                  "      0x000000000000000C LIST <0x0000005C> hdrl\r\n"
                  "            0x0000000000000018 LIST <0x00000044> odml\r\n"
                  "                  0x0000000000000024 avih <0x00000038>\r\n"
                  "                        MicroSecPerFrame     = 40000\r\n"
                  "                        MaxBytesPerSec       = 100000\r\n"
                  "                        PaddingGranularity   = 0\r\n"
                  "                        Flags                = 0x00000000 \r\n"
                  "                        TotalFrames          = 2\r\n"
                  "                        InitialFrames        = 0\r\n"
                  "                        Streams              = 2\r\n"
                  "                        SuggestedBufferSize  = 4096\r\n"
                  "                        Width                = 64\r\n"
                  "                        Height               = 48\r\n"
                  "                        Reserved             =  0x00000000, 0x00000000, 0x00000000, "
                  "0x00000000\r\n"
                  "            0x0000000000000064 LIST <0x00000004> strl\r\n");
    // Every banner line is 54 characters; 42 = 54 less the 10-character opening and the closing
    // "//", so the credit and web address fit inside the frame.
    for (const std::string& line : ExportFrameLines()) EXPECT_EQ(line.size(), 54u) << line;
    EXPECT_LE(ExportCreditLine.size(), 42u);
    EXPECT_LE(ExportWebAddress.size(), 42u);
}

TEST(Export, ListsEverySubChunkAndEntryWithoutTrailer) {
    TLoadedAvi file(LongListsAvi());
    // The tree cuts both lists...
    TRecordingTreeNodes nodes;
    // Building the tree with no line procedure records the outline only, where the cut marker
    // appears.
    UpdateTreeView(&nodes, nodes.Top(), 0, {}, file.Root());
    const std::string outline = TRecordingTreeNodes::Outline(nodes.Top());
    EXPECT_NE(outline.find(UseExport), std::string::npos);
    // ...the export lists everything.
    const auto lines = SplitCrLf(ExportText(file.Reader, file.Path()));
    size_t dataLabels = 0, entries = 0;
    for (const auto& l : lines) {
        // Data chunk labels carry size 0x10; idx1 entry lines sit at depth 2, twelve spaces in.
        if (l.find(" 00dc <0x00000010>") != std::string::npos) ++dataLabels;
        if (l.rfind("            ChunkID: '00dc'", 0) == 0) ++entries;
        EXPECT_NE(l, UseExport);
        EXPECT_NE(l, "...");
    }
    EXPECT_EQ(dataLabels, 1003u);
    EXPECT_EQ(entries, 1001u);
    // 14 preamble lines (8 banner, blank, FileName, FileSize, blank, title, blank), RIFF, hdrl,
    // avih with its 11 fields, movi, 1003 chunks, idx1, then one line per idx1 entry.
    EXPECT_EQ(lines.size(), 14 + 1 + 1 + 12 + 1 + 1003 + 1 + 1001);
}

TEST(Export, FileOfFourGiBShowsItsSizeAboveEightDigits) {
    TTempDir dir;
    const std::string path = dir.File("big.avi");
    // Sparse: the RIFF chunk, then a JUNK chunk that runs up to 4 GiB exactly.
    const std::string head = MinimalAvi();
    const int64_t fourGiB = int64_t{1} << 32;
    // 2^32 − 400 − 8 makes the JUNK payload end exactly at 4 GiB: the head is 400 bytes (0x190),
    // so the size field is 0xFFFFFE68.
    const auto junkSize = static_cast<uint32_t>(fourGiB - static_cast<int64_t>(head.size()) - 8);
    WriteWholeFile(path, head + "JUNK" + U32(junkSize));
    // Extending the file leaves the rest a hole, so the 4 GiB need not be written.
    fs::resize_file(path, static_cast<uintmax_t>(fourGiB));
    TAVIReader reader;
    ASSERT_EQ(reader.LoadFile(path), 0);
    const auto lines = SplitCrLf(ExportText(reader, path));
    EXPECT_EQ(lines.at(10), "FileSize: 0x0000000100000000");
    EXPECT_EQ(lines.back(), "0x0000000000000190 JUNK <0xFFFFFE68>");
}

TEST(Export, FailedWriteRaisesOutOfTheLineProcedureHalfWay) {
    TLoadedAvi file(LongListsAvi());
    // Every write to /dev/full fails with no space left.
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    TStructureExportWriter writer(fd);
    size_t calls = 0;
    // Counts the lines handed to the writer until its failed write throws out of the tree walk.
    const TStructureLineProc line = [&](std::string_view text, int depth) {
        ++calls;
        writer.WriteStructureLine(text, depth);
    };
    // With no tree nodes, only the line procedure is driven, and EExportWrite must pass through
    // UpdateTreeView to here.
    EXPECT_THROW(UpdateTreeView(nullptr, nullptr, 0, line, file.Root()), EExportWrite);
    // The buffer filled and its write failed long before the last of the 2000-odd lines.
    EXPECT_GT(calls, 100u);
    EXPECT_LT(calls, 2000u);
    // A small export fails no later than its final flush.
    TLoadedAvi small(MinimalAvi());
    EXPECT_THROW(WriteStructureExport(fd, "x", small.Reader), EExportWrite);
    ::close(fd);
}

TEST(Export, ReplacesTheTargetOnlyWhenComplete) {
    TLoadedAvi file(MinimalAvi());
    TTempDir dir;
    const std::string target = dir.File("structure.txt");
    WriteWholeFile(target, "old");
    // The old content is replaced by the same text a direct export with the same shown name gives.
    ExportStructureToFile(target, "shown.avi", file.Reader);
    EXPECT_EQ(ReadWholeFile(target), ExportText(file.Reader, "shown.avi"));
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    // A target that cannot be replaced (a folder) stays as it is, and no temporary file remains.
    fs::create_directory(dir.File("folder"));
    WriteWholeFile(dir.File("folder/inside"), "keep");
    // The folder cannot be replaced, so the call throws; its file stays, and the folder count of 2
    // (structure.txt and folder) shows no temporary file was left.
    EXPECT_THROW(ExportStructureToFile(dir.File("folder"), "shown.avi", file.Reader), EExportWrite);
    EXPECT_EQ(ReadWholeFile(dir.File("folder/inside")), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
    // A folder that does not exist: nothing is created.
    EXPECT_THROW(ExportStructureToFile(dir.File("missing/structure.txt"), "x", file.Reader), EExportWrite);
    // The missing parent folder must not be created on the way to failing.
    EXPECT_FALSE(fs::exists(dir.File("missing")));
}

// Over 1 GiB ffmpeg writes OpenDML: AVIX parts, a super index per stream, ix## chunks, dmlh.
TEST(Export, RealOpenDmlFileExportedWhole) {
    TTempDir dir;
    const std::string path = dir.File("odml.avi");
    std::string log;
    // 2500 raw 640x480 yuv420p frames at 460800 bytes each come to about 1.15 GB, past 1 GiB, so
    // ffmpeg writes OpenDML; 25 × 100 gives the GrandFrames value checked below.
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=blue:s=640x480:r=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=8000 -t 100 -c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le " +
                             Quote(path) + " 2>&1",
                         &log),
              0)
        << log;
    const std::string out = dir.File("odml.txt");
    // With -o, both standard output and standard error stay empty on success.
    const auto run = Cli("export " + Quote(path) + " -o " + Quote(out));
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out, "");
    const std::string text = ReadWholeFile(out);
    const auto lines = SplitCrLf(text);

    TAVIReader reader;
    ASSERT_EQ(reader.LoadFile(path), 0);
    // Every chunk has its label in the export, and every index entry its line.
    size_t chunks = 0, entries = 0, superIndexes = 0;
    // Counts every chunk once at every depth, and every entry from idx1, super indexes (also
    // counted themselves) and both entry lists of ix## chunks.
    std::function<void(const TAVICommonChunk&)> count = [&](const TAVICommonChunk& c) {
        for (const auto& s : c.SubChunks) {
            ++chunks;
            if (s->Idx1()) entries += s->Idx1()->Entries.size();
            if (s->Indx()) entries += s->Indx()->Entries.size(), ++superIndexes;
            if (s->IxXX()) entries += s->IxXX()->Entries.size() + s->IxXX()->EntriesEx.size();
            count(*s);
        }
    };
    count(*reader.RootChunk);
    size_t labels = 0, entryLines = 0, typeLines = 0, avix = 0;
    for (const auto& l : lines) {
        // Leading spaces are stripped so depth does not matter; a line of only spaces is kept as
        // it is.
        const std::string t = l.substr(l.find_first_not_of(' ') == std::string::npos ? 0 : l.find_first_not_of(' '));
        // A chunk label starts with 0x and 16 hex digits, so character 18 is the space after its
        // offset.
        if (t.size() > 19 && t.rfind("0x", 0) == 0 && t[18] == ' ') ++labels;
        // An index entry line starts with either its chunk id or its offset; one such line per
        // entry.
        if (t.rfind("ChunkID: ", 0) == 0 || t.rfind("Offset: 0x", 0) == 0) ++entryLines;
        if (t == "IndexType            = 0x00 INDEX_OF_INDEXES") ++typeLines;
        // AVIX parts are RIFF labels at depth 0: the offset fills the first 18 characters, then "
        // RIFF <0x", ending in " AVIX".
        if (l.size() > 36 && l.rfind("0x", 0) == 0 && l.find(" RIFF <0x") == 18 && l.substr(l.size() - 5) == " AVIX")
            ++avix;
        EXPECT_NE(t, UseExport);
    }
    EXPECT_GT(entries, 2000u);
    EXPECT_EQ(superIndexes, 2u);
    EXPECT_EQ(labels, chunks);
    EXPECT_EQ(entryLines, entries);
    // One index-of-indexes type line per stream's super index, two streams.
    EXPECT_EQ(typeLines, 2u);
    EXPECT_GE(avix, 1u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "                        GrandFrames          = 2500"),
              lines.end());
    EXPECT_EQ(lines.at(9), "FileName: " + path);
    // The tree of the same file is cut (movi holds thousands of chunks).
    TRecordingTreeNodes nodes;
    UpdateTreeView(&nodes, nodes.Top(), 0, {}, *reader.RootChunk);
    EXPECT_NE(TRecordingTreeNodes::Outline(nodes.Top()).find(UseExport), std::string::npos);
    // The same text reaches standard output.
    const auto toStdout = Cli("export " + Quote(path));
    EXPECT_EQ(toStdout.Status, 0);
    EXPECT_TRUE(toStdout.Out == text);
}

TEST(ExportCli, ExitStatusesAndMessages) {
    TTempDir dir;
    WriteWholeFile(dir.File("wave.wav"), Riff("WAVE", {}));
    WriteWholeFile(dir.File("ok.avi"), MinimalAvi());
    const std::string ok = Quote(dir.File("ok.avi"));
    // err is matched as a prefix, which for usage errors is the start of the message.
    struct Case {
        std::string args;
        int status;
        std::string err; // exact, or the start of a usage error
    } cases[] = {
        {"export " + Quote(dir.File("missing.avi")), 1, "File not found.\n"},
        {"export " + Quote(dir.Path()), 1, "File not found.\n"},
        {"export " + Quote(dir.File("wave.wav")), 1, "Invalid AVI file.\n"},
        {"export " + ok + " -o " + Quote(dir.File("no/such/folder.txt")), 1,
         "ravelin-cli: cannot create a file beside "},
        {"export " + ok + " -o " + ok, 2, "ravelin-cli: will not replace the file being exported: "},
        {"export " + ok + " >/dev/full", 1, "ravelin-cli: cannot write the export: No space left on device\n"},
        {"export", 2, "ravelin-cli export: FILE is required."},
        {"export " + ok + " " + ok, 2, "ravelin-cli export: The following argument was not expected: "},
        {"export " + ok + " -o", 2, "ravelin-cli export: -o: 1 required OUT missing."},
        {"export " + ok + " -o a -o b", 2, "ravelin-cli export: -o: At Most 1 required but received 2."},
        {"export --frob " + ok, 2, "ravelin-cli export: The following argument was not expected: --frob."},
    };
    for (const auto& c : cases) {
        const auto run = Cli(c.args);
        EXPECT_EQ(run.Status, c.status) << c.args;
        EXPECT_EQ(run.Err.substr(0, c.err.size()), c.err) << c.args;
        // One line, whatever the failure.
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << c.args;
    }
    // No case, including exporting onto itself, may change the input file.
    EXPECT_EQ(ReadWholeFile(dir.File("ok.avi")), MinimalAvi());
}

TEST(ExportCli, NameAsGivenAndTheOutputReplacedOnlyWhenComplete) {
    TTempDir dir;
    WriteWholeFile(dir.File("clip.avi"), LongListsAvi());
    // The file name is shown exactly as given, relative here.
    const auto run = Cli("export ./clip.avi -o out.txt", "cd " + Quote(dir.Path()) + " && ");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string good = ReadWholeFile(dir.File("out.txt"));
    EXPECT_EQ(SplitCrLf(good).at(9), "FileName: ./clip.avi");

    // A write that fails half-way (the file size limit) leaves the good file and nothing else.
    const auto failed =
        Cli("export ./clip.avi -o out.txt", "cd " + Quote(dir.Path()) + " && trap '' XFSZ && ulimit -f 16 && ");
    EXPECT_EQ(failed.Status, 1);
    // The message names the output as given, relative.
    EXPECT_EQ(failed.Err.rfind("ravelin-cli: cannot write out.txt: ", 0), 0u) << failed.Err;
    EXPECT_EQ(ReadWholeFile(dir.File("out.txt")), good);
    // Only clip.avi and the untouched out.txt remain: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

// export --format csv: a header row, then a row per chunk and per index entry in file order, read
// back by Python's csv module; an id holding a comma and a quote survives the quoting.
TEST(ExportCli, CsvRowsPerChunkAndIndexEntry) {
    const std::string avih = Avih(), strh = Strh(), strf = StrfVideo();
    // An index of indexes: 4 longs per entry, subtype 0, type 0, one entry in use for 00dc, 12
    // reserved bytes, then one entry at offset 0x1234 (4660 in the rows below), size 40, duration
    // 2.
    const std::string indx = Chunk("indx", U16(4) + U8(0) + U8(0) + U32(1) + "00dc" + std::string(12, '\0') +
                                               U64(0x1234) + U32(40) + U32(2));
    const std::string strl = List("strl", {strh, strf, indx});
    const std::string hdrl = List("hdrl", {avih, strl});
    // A chunk id holding a comma and a double quote, to exercise CSV quoting.
    const std::string odd = Chunk("a,\"b", "xy");
    const std::string video = Chunk("00dc", "abcd"), audio = Chunk("01wb", "ab");
    // An index of chunks: 2 longs per entry, type 1, two entries, base offset 0x100; the second
    // size has its top bit set, which the rows show as size 4 with flags 0x80000000.
    const std::string ix = Chunk("ix00", U16(2) + U8(0) + U8(1) + U32(2) + "00dc" + U64(0x100) + U32(0) + U32(8) +
                                             U32(4) + U32(20) + U32(0x80000004));
    const std::string movi = List("movi", {video, audio, ix});
    // Two idx1 entries: 00dc with flags 0x10 at offset 4, size 4, and 01wb with no flags at offset
    // 16, size 2; 32 bytes in all.
    const std::string idx1 = Chunk("idx1", "00dc" + U32(0x10) + U32(4) + U32(4) + "01wb" + U32(0) + U32(16) + U32(2));
    TTempDir dir;
    const std::string path = dir.File("clip.avi");
    WriteWholeFile(path, Riff("AVI ", {hdrl, odd, movi, idx1}));
    const auto run = Cli("export " + Quote(path) + " --format csv -o " + Quote(dir.File("clip.csv")));
    ASSERT_EQ(run.Status, 0) << run.Err;

    // Python's csv module parses the file back and joins each row's fields with |, so quoting
    // mistakes show as wrong fields.
    const auto parsed = RunProgram(RAVELIN_PYTHON,
                                   "-c 'import csv, sys\n"
                                   "with open(sys.argv[1], newline=\"\", encoding=\"utf-8\") as f:\n"
                                   "    for row in csv.reader(f): print(\"|\".join(row))' " +
                                       Quote(dir.File("clip.csv")));
    ASSERT_EQ(parsed.Status, 0) << parsed.Err;

    const auto at = [](size_t offset) { return std::to_string(offset); };
    const auto size = [](const std::string& chunk) { return std::to_string(chunk.size() - 8); };
    // A list's first child starts 12 bytes in (header and list type); each further child starts
    // where the one before it ends.
    const size_t hdrlAt = 12, avihAt = hdrlAt + 12, strlAt = avihAt + avih.size(), strhAt = strlAt + 12;
    const size_t strfAt = strhAt + strh.size(), indxAt = strfAt + strf.size(), oddAt = hdrlAt + hdrl.size();
    const size_t moviAt = oddAt + odd.size(), videoAt = moviAt + 12, audioAt = videoAt + video.size();
    const size_t ixAt = audioAt + audio.size(), idx1At = moviAt + movi.size();
    // Parent is the offset of the enclosing chunk, empty for RIFF; stream comes from the id's two
    // leading digits and is empty for header chunks; RIFF's size is the file length less 8.
    const std::vector<std::string> expected = {
        "kind|offset|id|size|list_type|parent|stream|flags",
        "chunk|0|RIFF|" + at(idx1At + idx1.size() - 8) + "|AVI |||",
        "chunk|12|LIST|" + size(hdrl) + "|hdrl|0||",
        "chunk|" + at(avihAt) + "|avih|" + size(avih) + "||12||",
        "chunk|" + at(strlAt) + "|LIST|" + size(strl) + "|strl|12||",
        "chunk|" + at(strhAt) + "|strh|" + size(strh) + "||" + at(strlAt) + "||",
        "chunk|" + at(strfAt) + "|strf|" + size(strf) + "||" + at(strlAt) + "||",
        "chunk|" + at(indxAt) + "|indx|" + size(indx) + "||" + at(strlAt) + "||",
        "indx|4660|00dc|40||" + at(indxAt) + "|0|",
        "chunk|" + at(oddAt) + "|a,\"b|2||0||",
        "chunk|" + at(moviAt) + "|LIST|" + size(movi) + "|movi|0||",
        "chunk|" + at(videoAt) + "|00dc|4||" + at(moviAt) + "|0|",
        "chunk|" + at(audioAt) + "|01wb|2||" + at(moviAt) + "|1|",
        "chunk|" + at(ixAt) + "|ix00|" + size(ix) + "||" + at(moviAt) + "|0|",
        "ix|8|00dc|4||" + at(ixAt) + "|0|0x00000000",
        "ix|20|00dc|4||" + at(ixAt) + "|0|0x80000000",
        "chunk|" + at(idx1At) + "|idx1|32||0||",
        "idx1|4|00dc|4||" + at(idx1At) + "|0|0x00000010",
        "idx1|16|01wb|2||" + at(idx1At) + "|1|0x00000000",
    };
    std::vector<std::string> rows;
    std::istringstream lines(parsed.Out);
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    EXPECT_EQ(rows, expected);
    // RFC 4180: CR LF line ends, the odd id quoted with its quote doubled.
    const std::string csv = ReadWholeFile(dir.File("clip.csv"));
    EXPECT_NE(csv.find("\r\nchunk," + at(oddAt) + ",\"a,\"\"b\",2,,0,,\r\n"), std::string::npos) << csv;
}
