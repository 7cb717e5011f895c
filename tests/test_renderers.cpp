// Field lines of the header renderers and entry lines of the index renderers.

#include "platform/DebugOutput.h"
#include "presentation/HeaderRenderers.h"
#include "presentation/IndexRenderers.h"
#include "presentation/TreeBuilder.h"
#include "tests/AviBuilder.h"
#include "tests/RecordingTreeNodes.h"

#include <gtest/gtest.h>

namespace {
using namespace avi;
using TLines = std::vector<std::string>;
using TRenderer = void (*)(TTreeNodes*, TTreeNode, int, const TStructureLineProc&, const TAVICommonChunk&);

// The lines a renderer emits through a line procedure; the node collection must get the same lines,
// all without a record, and the depth must be passed on unchanged.
TLines Render(TRenderer render, const TAVICommonChunk& chunk) {
    // The first call passes no node collection and no parent node, so the line procedure is the
    // only receiver. The depth 4 has no meaning of its own; it just has to come back unchanged.
    TRecordedLines lines;
    render(nullptr, nullptr, 4, lines.Proc(), chunk);
    for (int d : lines.Depths) EXPECT_EQ(d, 4);
    TRecordingTreeNodes nodes;
    TRecordedLines both;
    // The second call feeds both a recording tree and a second line procedure from the same chunk.
    render(&nodes, nodes.Top(), 4, both.Proc(), chunk);
    EXPECT_EQ(TRecordingTreeNodes::Texts(nodes.Top()), lines.Texts);
    EXPECT_EQ(both.Texts, lines.Texts);
    EXPECT_EQ(TRecordingTreeNodes::RecordCount(nodes.Top()), 0);
    return lines.Texts;
}

// Concatenates n copies of s; an n of 0 gives an empty string.
std::string Repeat(const std::string& s, size_t n) {
    std::string r;
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

// Ten 32-bit words, then four reserved words, make the 56-byte avih payload: MicroSecPerFrame
// 40000, MaxBytesPerSec at the 32-bit maximum, TotalFrames 250, Streams 2, SuggestedBufferSize
// 1048576 and 320 by 240. An empty reserved array gives four zeros.
std::string AvihPayload(uint32_t flags, std::array<uint32_t, 4> reserved) {
    std::string p = U32(40000) + U32(4294967295u) + U32(0) + U32(flags) + U32(250) + U32(0) + U32(2) + U32(1048576) +
                    U32(320) + U32(240);
    for (uint32_t r : reserved) p += U32(r);
    return p;
}

// Writes a 24-byte indx head: LongsPerEntry 4, the entry count taken from the vector, the given
// chunk id and reserved words 1, 0xFFFFFFFF and 0xABCD. Then come 16 bytes per entry, with the
// second and third values of each entry cut to 32 bits.
std::string IndxChunk(uint8_t indexType, uint32_t chunkId, const std::vector<std::array<uint64_t, 3>>& entries) {
    std::string p = U16(4) + U8(0) + U8(indexType) + U32(static_cast<uint32_t>(entries.size())) + U32(chunkId) +
                    U32(1) + U32(0xFFFFFFFF) + U32(0x0000ABCD);
    for (const auto& e : entries) p += U64(e[0]) + U32(static_cast<uint32_t>(e[1])) + U32(static_cast<uint32_t>(e[2]));
    return Chunk("indx", p);
}

// An ix## chunk with LongsPerEntry longs and the given raw entry bytes (count entries in use).
std::string IxChunk(std::string_view id, uint16_t longsPerEntry, std::string_view chunkId, uint32_t count,
                    const std::string& entryBytes) {
    // The base offset 0x0000000100012000 and one zero reserved word follow the chunk id. count is
    // written as EntriesInUse, whatever entryBytes holds.
    const std::string p = U16(longsPerEntry) + U8(0) + U8(1) + U32(count) + std::string(chunkId) +
                          U64(0x0000000100012000) + U32(0) + entryBytes;
    return Chunk(id, p);
}

std::string Idx1Entries(size_t count) {
    std::string p;
    // Each entry is 16 bytes: id 00dc, flags 0x10, offset 4 + 24·i and size 16.
    for (size_t i = 0; i < count; ++i) p += "00dc" + U32(0x10) + U32(static_cast<uint32_t>(4 + 24 * i)) + U32(16);
    return p;
}

// The line a tree gets last when its entry list is cut short.
const std::string UseExport = "(Use \"Export\" in order to see the full list of items)";
} // namespace

TEST(Renderers, PaddingAndNames) {
    // PadRight fills with blanks up to the width and never cuts, so the 21-character name comes
    // back whole. PadLeft does the same on the left.
    EXPECT_EQ(PadRight("SuggestedBufferSize", 20), "SuggestedBufferSize ");
    EXPECT_EQ(PadRight("Type", 20), "Type                ");
    EXPECT_EQ(PadRight("ExactlyTwentyChars!!", 20), "ExactlyTwentyChars!!");
    EXPECT_EQ(PadRight("TwentyOneCharacters!!", 20), "TwentyOneCharacters!!");
    EXPECT_EQ(PadRight("", 3), "   ");
    EXPECT_EQ(PadLeft("24576", 8), "   24576");
    EXPECT_EQ(PadLeft("12345678", 8), "12345678");
    EXPECT_EQ(PadLeft("123456789", 8), "123456789");

    // HASINDEX is 0x10, ISINTERLEAVED 0x100 and TRUSTCKTYPE 0x800, which makes 0x910. Each name
    // after HASINDEX is written with a leading "| ", so 0x100 alone starts with the separator.
    // 0xFFFCF6CF, the complement of 0x00030930, names nothing.
    const std::pair<uint32_t, std::string> flags[] = {
        {0x00000000, ""},
        {0x00000910, "HASINDEX| ISINTERLEAVED| TRUSTCKTYPE"},
        {0x00000100, "| ISINTERLEAVED"},
        {0x00030930, "HASINDEX| MUSTUSEINDEX| ISINTERLEAVED| TRUSTCKTYPE| WASCAPTUREFILE| COPYRIGHTED"},
        {0xFFFCF6CF, ""}, // every other bit
    };
    for (const auto& [value, text] : flags) EXPECT_EQ(AVIFlagsToStr(value), text) << std::hex << value;

    // Only 0x00 to 0x03 and 0x80 have names; any other type gives an empty string.
    const std::pair<uint8_t, std::string> types[] = {{0x00, "INDEX_OF_INDEXES"},
                                                     {0x01, "INDEX_OF_CHUNKS"},
                                                     {0x02, "INDEX_OF_TIMED_CHUNKS"},
                                                     {0x03, "INDEX_OF_SUB_2FIELD"},
                                                     {0x80, "INDEX_IS_DATA"},
                                                     {0x04, ""},
                                                     {0xFF, ""}};
    // int{value} makes a failure message print the number rather than a character.
    for (const auto& [value, text] : types) EXPECT_EQ(IndexTypeToStr(value), text) << int{value};
}

TEST(Renderers, MainHeader) {
    // The path for At runs RIFF, then hdrl, then the chunk. The first avih has flags 0x00030931
    // and distinct reserved words; the second has zero flags and zero reserved words.
    TLoadedAvi file(Riff("AVI ", {List("hdrl", {Chunk("avih", AvihPayload(0x00030931, {1, 2, 0xDEADBEEF, 0xFFFFFFFF})),
                                                Chunk("avih", AvihPayload(0, {}))})}));
    // Each name is padded to 20 characters before "= ". Bit 0x1 of 0x00030931 has no name and adds
    // nothing to the flag text. The Reserved line puts two blanks after "=".
    EXPECT_EQ(Render(UpdateTreeViewavih, file.At({0, 0, 0})),
              (TLines{"MicroSecPerFrame     = 40000", "MaxBytesPerSec       = 4294967295", "PaddingGranularity   = 0",
                      "Flags                = 0x00030931 HASINDEX| MUSTUSEINDEX| ISINTERLEAVED| TRUSTCKTYPE| "
                      "WASCAPTUREFILE| COPYRIGHTED",
                      "TotalFrames          = 250", "InitialFrames        = 0", "Streams              = 2",
                      "SuggestedBufferSize  = 1048576", "Width                = 320", "Height               = 240",
                      "Reserved             =  0x00000001, 0x00000002, 0xDEADBEEF, 0xFFFFFFFF"}));
    // No named flag: the line keeps the blank after the digits.
    EXPECT_EQ(Render(UpdateTreeViewavih, file.At({0, 0, 1})).at(3), "Flags                = 0x00000000 ");
}

TEST(Renderers, StreamHeaderAndFormats) {
    // Handler holds a zero byte and a 0x01 byte; the zero is shown as a blank and the 0x01 is kept
    // as it is.
    TStreamHeader video{.Type = "vids",
                        .Handler = std::string("d\0v\x01", 4),
                        .Flags = 0x00010000,
                        .Priority = 65535,
                        .Language = 0xABCD};
    // -32768 is the least 16-bit value, so Frame's elements must be read signed over their full
    // range.
    video.Left = -1;
    video.Top = -32768;
    video.Right = 320;
    video.Bottom = 240;
    TStreamHeader audio{.Type = "auds", .Handler = std::string(4, '\0')};
    TStreamHeader dv{.Type = "iavs", .Handler = "dvsd"};
    // Eight 32-bit words: six named DV fields and the two reserved ones.
    const std::string dvinfo = U32(0x00000001) + U32(0xFFFFFFFF) + U32(0x12345678) + U32(0x9ABCDEF0) + U32(0) +
                               U32(0x00C0FFEE) + U32(7) + U32(0x80000000);
    TLoadedAvi file(
        Riff("AVI ", {List("strl", {Strh(video), StrfVideo(320, -240, std::string(4, '\0'))}),
                      List("strl", {Strh(video), StrfVideo(1, 1, std::string("D\0V\x01", 4))}),
                      List("strl", {Strh(audio), Chunk("strf", U16(0x55) + U16(1) + U32(48000) + U32(16000) + U16(1) +
                                                                   U16(0) + U16(12) + std::string(12, '\0'))}),
                      List("strl", {Strh(dv), Chunk("strf", dvinfo)})}));
    // Only Type, Handler, Flags, Priority, Language and Frame are set here; the other values come
    // from the builder. Language shows as four hex digits.
    EXPECT_EQ(Render(UpdateTreeViewstrh, file.At({0, 0, 0})),
              (TLines{"Type                 = 'vids'", "Handler              = 'd v\x01'",
                      "Flags                = 0x00010000", "Priority             = 65535",
                      "Language             = 0xABCD", "InitialFrames        = 0", "Scale                = 1",
                      "Rate                 = 25", "Start                = 0", "Length               = 2",
                      "SuggestedBufferSize  = 4096", "Quality              = 4294967295", "SampleSize           = 0",
                      "Frame                = (-1, -32768, 320, 240)"}));
    // SizeImage 4294736896 is 2^32 minus 230400, that is 320 × 240 × 3 made negative by the height
    // -240 and shown unsigned. A Compression of four zero bytes shows as ''.
    EXPECT_EQ(Render(UpdateTreeViewvid_strf, file.At({0, 0, 1})),
              (TLines{"Size                 = 40", "Width                = 320", "Height               = -240",
                      "Planes               = 1", "BitCount             = 24", "Compression          = ''",
                      "SizeImage            = 4294736896", "XPelsPerMeter        = 0", "YPelsPerMeter        = 0",
                      "ClrUsed              = 0", "ClrImportant         = 0"}));
    EXPECT_EQ(Render(UpdateTreeViewvid_strf, file.At({0, 1, 1})).at(5), "Compression          = 'D V\x01'");
    // A Type (or Handler) of 0 shows two apostrophes.
    EXPECT_EQ(Render(UpdateTreeViewstrh, file.At({0, 2, 0})).at(1), "Handler              = ''");
    // FormatTag 0x55 shows in decimal as 85. The 12 zero bytes after the 18-byte head are the
    // extra bytes counted by Size 12.
    EXPECT_EQ(Render(UpdateTreeViewaud_strf, file.At({0, 2, 1})),
              (TLines{"FormatTag            = 85", "Channels             = 1", "SamplesPerSec        = 48000",
                      "AvgBytesPerSec       = 16000", "BlockAlign           = 1", "BitsPerSample        = 0",
                      "Size                 = 12"}));
    // Each DV word is shown as eight hex digits, and the two reserved words share one line.
    EXPECT_EQ(Render(UpdateTreeViewiavs_strf, file.At({0, 3, 1})),
              (TLines{"DVAAuxSrc            = 0x00000001", "DVAAuxCtl            = 0xFFFFFFFF",
                      "DVAAuxSrc1           = 0x12345678", "DVAAuxCtl1           = 0x9ABCDEF0",
                      "DVVAuxSrc            = 0x00000000", "DVVAuxCtl            = 0x00C0FFEE",
                      "DVReserved           = 0x00000007, 0x80000000"}));
}

TEST(Renderers, ExtendedHeaderIsTwoLinesWhateverItHolds) {
    TLoadedAvi file(Riff("AVI ", {List("odml", {Chunk("dmlh", U32(4294967295u) + std::string(244, '\x5A'))})}));
    // Only GrandFrames is shown with its value. The 244 bytes after it produce the single line
    // Future, whatever they hold.
    EXPECT_EQ(Render(UpdateTreeViewdmlh, file.At({0, 0, 0})), (TLines{"GrandFrames          = 4294967295", "Future"}));
}

TEST(Renderers, LegacyIndex) {
    const std::string entries = "00dc" + U32(0x10) + U32(4) + U32(24576) + std::string("01wb", 4) + U32(0) +
                                U32(0xFFFFFFFF) + U32(12345678) + std::string("\0\0db", 4) + U32(0xABCDEF01) + U32(0) +
                                U32(123456789);
    TLoadedAvi file(Riff("AVI ", {Chunk("idx1", entries), Chunk("idx1", "")}));
    // idx1 offsets are 32-bit but shown with 16 hex digits. Size is padded to 8 characters, so
    // 123456789 runs one past the pad. The zero bytes of the third id show as blanks.
    EXPECT_EQ(Render(UpdateTreeViewidx1, file.At({0, 0})),
              (TLines{"ChunkID: '00dc', Flags: 0x00000010, Offset: 0x0000000000000004, Size:    24576",
                      "ChunkID: '01wb', Flags: 0x00000000, Offset: 0x00000000FFFFFFFF, Size: 12345678",
                      "ChunkID: '  db', Flags: 0xABCDEF01, Offset: 0x0000000000000000, Size: 123456789"}));
    // An idx1 of size 0 has a record without entries.
    EXPECT_EQ(Render(UpdateTreeViewidx1, file.At({0, 1})), TLines{});
}

TEST(Renderers, SuperIndex) {
    TLoadedAvi file(Riff(
        "AVI ", {IndxChunk(0x00, MakeFourCC("00dc"), {{0x12000, 16408, 2000}, {0xFFFFFFFFFFFFFFFF, 0, 4294967295}}),
                 IndxChunk(0x04, 0, {{0, 0, 0}})}));
    // The six header lines come before one line per entry. Size and Duration are padded to 8
    // characters, and 4294967295 simply runs past the pad.
    EXPECT_EQ(Render(UpdateTreeViewindx, file.At({0, 0})),
              (TLines{"LongsPerEntry        = 4", "IndexSubType         = 0",
                      "IndexType            = 0x00 INDEX_OF_INDEXES", "EntriesInUse         = 2",
                      "ChunkId              = '00dc'", "Reserved             = 0x00000001, 0xFFFFFFFF, 0x0000ABCD",
                      "Offset: 0x0000000000012000, Size:    16408, Duration:     2000",
                      "Offset: 0xFFFFFFFFFFFFFFFF, Size:        0, Duration: 4294967295"}));
    // Index type 0x04 has no name, so its line keeps the blank after the digits. The seven lines
    // are the six header lines and one entry.
    const TLines unknown = Render(UpdateTreeViewindx, file.At({0, 1}));
    ASSERT_EQ(unknown.size(), 7u);
    EXPECT_EQ(unknown[2], "IndexType            = 0x04 ");
    EXPECT_EQ(unknown[4], "ChunkId              = ''");
}

TEST(Renderers, StandardIndexByLongsPerEntry) {
    // Two 8-byte entries. The first is offset 8 with size 2147484648, that is 0x80000000 plus
    // 1000, shown whole without masking; the second is offset 0x100 with size 24576.
    const std::string two = U32(8) + U32(2147484648u) + U32(0x100) + U32(24576);
    // Two 24-byte entries, each holding offset, size, FrameIndex, RealLocation and a fifth word
    // (0xDEAD, then 0) that is not shown.
    const std::string six = U64(0x12008) + U32(24576) + U32(0) + U32(73736) + U32(0xDEAD) + U64(0x100000000) +
                            U32(0x1FFFFFFF) + U32(4294967295u) + U32(1) + U32(0);
    TLoadedAvi file(Riff("AVI ", {IxChunk("ix00", 2, "00dc", 2, two), IxChunk("ix01", 6, "01wb", 2, six),
                                  IxChunk("ix02", 3, std::string(4, '\0'), 5, std::string(60, '\0'))}));
    // IndexType is shown in decimal here, unlike the hex form of the super index, and BaseOffset
    // takes 16 hex digits.
    const TLines header = {"LongsPerEntry        = 2",         "IndexSubType         = 0",
                           "IndexType            = 1",         "EntriesInUse         = 2",
                           "ChunkId              = '00dc'",    "BaseOffset           = 0x0000000100012000",
                           "Reserved             = 0x00000000"};
    TLines expected = header;
    // Entry offsets are shown as read, not added to the base offset.
    expected.push_back("Offset: 0x0000000000000008, Size: 2147484648");
    expected.push_back("Offset: 0x0000000000000100, Size:    24576");
    EXPECT_EQ(Render(UpdateTreeViewixXX, file.At({0, 0})), expected);

    const TLines ex = Render(UpdateTreeViewixXX, file.At({0, 1}));
    // Seven header lines and two entries.
    ASSERT_EQ(ex.size(), 9u);
    EXPECT_EQ(ex[0], "LongsPerEntry        = 6");
    EXPECT_EQ(ex[7], "Offset: 0x0000000000012008, Size:    24576, FrameIndex:        0, RealLocation:    73736");
    // Size 0x1FFFFFFF is 536870911, and a FrameIndex at the 32-bit maximum overruns the
    // 8-character pad.
    EXPECT_EQ(ex[8], "Offset: 0x0000000100000000, Size: 536870911, FrameIndex: 4294967295, RealLocation:        1");

    // A field index (3 longs) has no entry list: the seven header lines alone.
    const TLines field = Render(UpdateTreeViewixXX, file.At({0, 2}));
    // EntriesInUse 5 and 60 bytes of entries still give no entry line.
    ASSERT_EQ(field.size(), 7u);
    EXPECT_EQ(field[0], "LongsPerEntry        = 3");
    EXPECT_EQ(field[4], "ChunkId              = ''");
}

TEST(Renderers, TreeListsAtMost1000EntriesExportAll) {
    // 1001 entries of 24 bytes, for six longs per entry.
    const std::string six = Repeat(U64(0x12008) + U32(24576) + U32(0) + U32(73736) + U32(0), 1001);
    TLoadedAvi file(Riff("AVI ", {Chunk("idx1", Idx1Entries(1000)), Chunk("idx1", Idx1Entries(1001)),
                                  IxChunk("ix00", 6, "00dc", 1001, six)}));
    struct Case {
        std::initializer_list<size_t> path;
        TRenderer render;
        // Each case gives the path for At, the renderer, the entry count and the number of header
        // lines written before the entries: none for idx1, seven for ix##.
        size_t entries, headerLines;
    } cases[] = {{{0, 0}, UpdateTreeViewidx1, 1000, 0},
                 {{0, 1}, UpdateTreeViewidx1, 1001, 0},
                 {{0, 2}, UpdateTreeViewixXX, 1001, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        const TAVICommonChunk& chunk = file.At(c.path);
        TRecordingTreeNodes nodes;
        TRecordedLines treeLines;
        c.render(&nodes, nodes.Top(), 1, treeLines.Proc(), chunk);
        const TLines shown = TRecordingTreeNodes::Texts(nodes.Top());
        // Up to 1000 entries, the tree lists all of them with no trailer. Past that it lists 1000,
        // then "..." and the Export hint, which are two extra lines.
        if (c.entries <= 1000) {
            ASSERT_EQ(shown.size(), c.headerLines + c.entries);
            EXPECT_NE(shown.back(), UseExport);
        } else {
            ASSERT_EQ(shown.size(), c.headerLines + 1000 + 2);
            EXPECT_EQ(shown[shown.size() - 2], "...");
            EXPECT_EQ(shown.back(), UseExport);
        }
        // The line procedure beside a tree sees what the tree lists, without the trailer...
        EXPECT_EQ(treeLines.Texts.size(), c.headerLines + std::min<size_t>(c.entries, 1000));
        // ...and without a tree it sees every entry.
        TRecordedLines exported;
        // Without a tree, the procedure gets every entry and no trailer.
        c.render(nullptr, nullptr, 1, exported.Proc(), chunk);
        EXPECT_EQ(exported.Texts.size(), c.headerLines + c.entries);
        EXPECT_NE(exported.Texts.back(), UseExport);
    }
}

TEST(Renderers, MissingRecordGivesTheDebugLineAndNoLines) {
    // The chunk is built from nullptr and has none of the records a renderer reads.
    TAVICommonChunk chunk(nullptr);
    const std::pair<TRenderer, std::string> renderers[] = {{UpdateTreeViewavih, "UpdateTreeViewavih"},
                                                           {UpdateTreeViewstrh, "UpdateTreeViewstrh"},
                                                           {UpdateTreeViewvid_strf, "UpdateTreeViewvid_strf"},
                                                           {UpdateTreeViewaud_strf, "UpdateTreeViewaud_strf"},
                                                           {UpdateTreeViewiavs_strf, "UpdateTreeViewiavs_strf"},
                                                           {UpdateTreeViewdmlh, "UpdateTreeViewdmlh"},
                                                           {UpdateTreeViewidx1, "UpdateTreeViewidx1"},
                                                           {UpdateTreeViewindx, "UpdateTreeViewindx"},
                                                           {UpdateTreeViewixXX, "UpdateTreeViewixXX"}};
    for (const auto& [render, name] : renderers) {
        // A fresh recorder is made in each pass, so only the current renderer's debug line is
        // seen. Each renderer writes one line naming itself and adds neither lines nor nodes.
        TDebugRecorder debug;
        TRecordingTreeNodes nodes;
        TRecordedLines lines;
        render(&nodes, nodes.Top(), 0, lines.Proc(), chunk);
        EXPECT_EQ(debug.Lines(), TLines{"kzt: Error in " + name + " call..."});
        EXPECT_TRUE(lines.Texts.empty()) << name;
        EXPECT_EQ(nodes.Adds, 0) << name;
    }
}

TEST(Renderers, FailingLineProcedurePassesThroughARenderer) {
    TLoadedAvi file(Riff("AVI ", {Chunk("idx1", Idx1Entries(10))}));
    int calls = 0;
    // Throws on the fourth line, which is the fourth idx1 entry since idx1 has no header lines.
    const TStructureLineProc failing = [&](std::string_view, int) {
        if (++calls == 4) throw std::runtime_error("write failed");
    };
    TRecordingTreeNodes nodes;
    // The exception reaches the caller with its type unchanged, and no further line is sent after
    // it.
    EXPECT_THROW(UpdateTreeViewidx1(&nodes, nodes.Top(), 0, failing, file.At({0, 0})), std::runtime_error);
    EXPECT_EQ(calls, 4);
    // Four nodes, not three: the tree node for a line is added before the line procedure is called
    // for it.
    EXPECT_EQ(nodes.Adds, 4);
}
