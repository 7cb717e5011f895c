// The structure tree builder: labels, the walk, the cut-off of long lists, records and their release.

#include "platform/DebugOutput.h"
#include "presentation/TreeBuilder.h"
#include "tests/AviBuilder.h"
#include "tests/RecordingTreeNodes.h"

#include <gtest/gtest.h>

namespace {
using namespace avi;

// An in-memory chunk: the builder only reads ids, sizes, offsets and sub-chunks.
TAVICommonChunk& AddChunk(TAVICommonChunk& parent, std::string_view id, int64_t size, int64_t offset,
                          std::string_view listType = {}) {
    auto c = std::make_unique<TAVICommonChunk>(&parent);
    auto fcc = [](std::string_view s) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4 && i < s.size(); ++i)
            v |= static_cast<uint32_t>(static_cast<uint8_t>(s[i])) << (8 * i);
        return v;
    };
    c->ChunkId = fcc(id);
    c->ListType = fcc(listType);
    c->ChunkSize = size;
    c->ChunkOffset = offset;
    parent.SubChunks.push_back(std::move(c));
    return *parent.SubChunks.back();
}

// A LIST movi holding count data chunks.
void FillMovi(TAVICommonChunk& movi, size_t count) {
    for (size_t i = 0; i < count; ++i) AddChunk(movi, "00dc", 16, 100 + 24 * static_cast<int64_t>(i));
}

const std::string UseExport = "(Use \"Export\" in order to see the full list of items)";
} // namespace

TEST(TreeBuilder, ChunkLabelsAndTheirRecords) {
    TAVICommonChunk root(nullptr);
    struct Case {
        std::string_view id, listType;
        int64_t size, offset;
        std::string label;
    } cases[] = {
        {"RIFF", "AVI ", 0x01A2B3C4, 0, "0x0000000000000000 RIFF <0x01A2B3C4> AVI "},
        {"avih", "", 56, 24, "0x0000000000000018 avih <0x00000038>"},
        // Above 4 GiB the offset shows its upper digits; a size above 32 bits takes more than eight.
        {"JUNK", "", 0, 0x100000000, "0x0000000100000000 JUNK <0x00000000>"},
        {"ix00", "", 0x123456789, 0xABCDEF0123456, "0x000ABCDEF0123456 ix00 <0x123456789>"},
        // NUL bytes in an id or list type show as blanks; other bytes are copied as they are.
        {std::string_view("\0\0db", 4), "", 2, 8, "0x0000000000000008   db <0x00000002>"},
        {"LIST", std::string_view("mo\0\0", 4), 4, 16, "0x0000000000000010 LIST <0x00000004> mo  "},
        {"\x01\xFF"
         "ab",
         "", 0, 0,
         "0x0000000000000000 \x01\xFF"
         "ab <0x00000000>"},
    };
    for (const auto& c : cases) AddChunk(root, c.id, c.size, c.offset, c.listType);

    TRecordingTreeNodes nodes;
    TDebugRecorder debug;
    UpdateTreeView(&nodes, nodes.Top(), 0, {}, root);
    // The avih chunk has no record here.
    EXPECT_EQ(debug.Lines(), std::vector<std::string>{"kzt: Error in UpdateTreeViewavih call..."});
    const auto& shown = TRecordingTreeNodes::Node(nodes.Top()).Children;
    ASSERT_EQ(shown.size(), std::size(cases));
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(shown[i]->Text, c.label);
        EXPECT_EQ(ChunkLabel(*root.SubChunks[i]), c.label);
        // The record holds the list type, never the id.
        ASSERT_NE(shown[i]->Data, nullptr) << c.label;
        EXPECT_EQ(shown[i]->Data->ListType, root.SubChunks[i]->ListType) << c.label;
        EXPECT_EQ(shown[i]->Data->ChunkSize, c.size) << c.label;
        EXPECT_EQ(shown[i]->Data->ChunkOffset, c.offset) << c.label;
    }
}

TEST(TreeBuilder, SmallFileWholeTree) {
    TLoadedAvi file(MinimalAvi());
    TRecordingTreeNodes nodes;
    // The window adds the root node itself, with a record of its own.
    TTreeNode rootNode = nodes.AddChild(nodes.Top(), "fixture.avi", new TChunkNodeData{0, 0, 0});
    UpdateTreeView(&nodes, rootNode, 0, {}, file.Root());
    EXPECT_EQ(TRecordingTreeNodes::Outline(rootNode),
              "0x0000000000000000 RIFF <0x00000188> AVI \n"
              "  0x000000000000000C LIST <0x00000126> hdrl\n"
              "    0x0000000000000018 avih <0x00000038>\n"
              "      MicroSecPerFrame     = 40000\n"
              "      MaxBytesPerSec       = 100000\n"
              "      PaddingGranularity   = 0\n"
              "      Flags                = 0x00000010 HASINDEX\n"
              "      TotalFrames          = 2\n"
              "      InitialFrames        = 0\n"
              "      Streams              = 2\n"
              "      SuggestedBufferSize  = 4096\n"
              "      Width                = 64\n"
              "      Height               = 48\n"
              "      Reserved             =  0x00000000, 0x00000000, 0x00000000, 0x00000000\n"
              "    0x0000000000000058 LIST <0x00000074> strl\n"
              "      0x0000000000000064 strh <0x00000038>\n"
              "        Type                 = 'vids'\n"
              "        Handler              = 'FMP4'\n"
              "        Flags                = 0x00000000\n"
              "        Priority             = 0\n"
              "        Language             = 0x0000\n"
              "        InitialFrames        = 0\n"
              "        Scale                = 1\n"
              "        Rate                 = 25\n"
              "        Start                = 0\n"
              "        Length               = 2\n"
              "        SuggestedBufferSize  = 4096\n"
              "        Quality              = 4294967295\n"
              "        SampleSize           = 0\n"
              "        Frame                = (0, 0, 64, 48)\n"
              "      0x00000000000000A4 strf <0x00000028>\n"
              "        Size                 = 40\n"
              "        Width                = 64\n"
              "        Height               = 48\n"
              "        Planes               = 1\n"
              "        BitCount             = 24\n"
              "        Compression          = 'FMP4'\n"
              "        SizeImage            = 9216\n"
              "        XPelsPerMeter        = 0\n"
              "        YPelsPerMeter        = 0\n"
              "        ClrUsed              = 0\n"
              "        ClrImportant         = 0\n"
              "    0x00000000000000D4 LIST <0x0000005E> strl\n"
              "      0x00000000000000E0 strh <0x00000038>\n"
              "        Type                 = 'auds'\n"
              "        Handler              = ''\n"
              "        Flags                = 0x00000000\n"
              "        Priority             = 0\n"
              "        Language             = 0x0000\n"
              "        InitialFrames        = 0\n"
              "        Scale                = 1\n"
              "        Rate                 = 44100\n"
              "        Start                = 0\n"
              "        Length               = 2\n"
              "        SuggestedBufferSize  = 4096\n"
              "        Quality              = 4294967295\n"
              "        SampleSize           = 4\n"
              "        Frame                = (0, 0, 64, 48)\n"
              "      0x0000000000000120 strf <0x00000012>\n"
              "        FormatTag            = 1\n"
              "        Channels             = 2\n"
              "        SamplesPerSec        = 44100\n"
              "        AvgBytesPerSec       = 176400\n"
              "        BlockAlign           = 4\n"
              "        BitsPerSample        = 16\n"
              "        Size                 = 0\n"
              "  0x000000000000013A LIST <0x00000026> movi\n"
              "    0x0000000000000146 00dc <0x0000000A>\n"
              "    0x0000000000000158 01wb <0x00000008>\n"
              "  0x0000000000000168 idx1 <0x00000020>\n"
              "    ChunkID: '00dc', Flags: 0x00000010, Offset: 0x0000000000000004, Size:       10\n"
              "    ChunkID: '01wb', Flags: 0x00000000, Offset: 0x0000000000000016, Size:        8\n");
    // Chunk nodes carry records, field lines none.
    const auto& riff = *TRecordingTreeNodes::Node(rootNode).Children.at(0);
    const auto& avih = *riff.Children.at(0)->Children.at(0);
    ASSERT_NE(avih.Data, nullptr);
    EXPECT_EQ(avih.Data->ChunkOffset, 0x18);
    for (const auto& field : avih.Children) EXPECT_EQ(field->Data, nullptr) << field->Text;
    EXPECT_EQ(riff.Data->ListType, FOURCC_AVI);
    FreeChunkNodeData(&nodes, rootNode);
    delete TRecordingTreeNodes::Node(rootNode).Data;
    TRecordingTreeNodes::Node(rootNode).Data = nullptr;
}

TEST(TreeBuilder, LineProcedureGetsTheSameLinesInOrderWithTheirDepths) {
    TLoadedAvi file(MinimalAvi());
    TRecordingTreeNodes nodes;
    UpdateTreeView(&nodes, nodes.Top(), 0, {}, file.Root());
    TRecordedLines lines;
    UpdateTreeView(nullptr, nullptr, 0, lines.Proc(), file.Root());
    std::string fromLines;
    for (size_t i = 0; i < lines.Texts.size(); ++i)
        fromLines += std::string(static_cast<size_t>(lines.Depths[i]) * 2, ' ') + lines.Texts[i] + "\n";
    EXPECT_EQ(fromLines, TRecordingTreeNodes::Outline(nodes.Top()));
    // Starting deeper shifts every line.
    TRecordedLines deeper;
    UpdateTreeView(nullptr, nullptr, 3, deeper.Proc(), file.Root());
    ASSERT_EQ(deeper.Depths.size(), lines.Depths.size());
    for (size_t i = 0; i < deeper.Depths.size(); ++i) EXPECT_EQ(deeper.Depths[i], lines.Depths[i] + 3);
}

TEST(TreeBuilder, CutsEachParentAfter1002SubChunksInTheTreeOnly) {
    for (size_t count : {size_t{1002}, size_t{1003}, size_t{5000}}) {
        SCOPED_TRACE(count);
        TAVICommonChunk root(nullptr);
        TAVICommonChunk& riff = AddChunk(root, "RIFF", 0, 0, "AVI ");
        TAVICommonChunk& movi = AddChunk(riff, "LIST", 0, 12, "movi");
        FillMovi(movi, count);
        // The limit holds at every level on its own: a second long list inside the last shown chunk.
        TAVICommonChunk& rec = AddChunk(riff, "LIST", 0, 0, "rec ");
        FillMovi(rec, count);

        TRecordingTreeNodes nodes;
        TRecordedLines lines;
        UpdateTreeView(&nodes, nodes.Top(), 0, {}, root);
        UpdateTreeView(nullptr, nullptr, 0, lines.Proc(), root);

        const auto& riffNode = *TRecordingTreeNodes::Node(nodes.Top()).Children.at(0);
        ASSERT_EQ(riffNode.Children.size(), 2u);
        for (const auto& listNode : riffNode.Children) {
            const auto& shown = listNode->Children;
            if (count <= 1002) {
                EXPECT_EQ(shown.size(), count);
                EXPECT_NE(shown.back()->Data, nullptr);
            } else {
                ASSERT_EQ(shown.size(), 1004u);
                EXPECT_EQ(shown[1001]->Text, ChunkLabel(*movi.SubChunks[1001]));
                EXPECT_EQ(shown[1002]->Text, "...");
                EXPECT_EQ(shown[1003]->Text, UseExport);
                EXPECT_EQ(shown[1002]->Data, nullptr);
                EXPECT_EQ(shown[1003]->Data, nullptr);
            }
        }
        // The line procedure gets every chunk and never a trailer line.
        EXPECT_EQ(lines.Texts.size(), 3 + 2 * count);
        for (const auto& t : lines.Texts) EXPECT_TRUE(t != "..." && t != UseExport);
    }
}

TEST(TreeBuilder, ChunksWithoutRecordsShowTheirLabelOnly) {
    using namespace avi;
    // An empty LIST, a strf of a stream kind without a record, and an avih and a strh too short to
    // read (the file ends inside them).
    const std::string bytes =
        Riff("AVI ", {List("hdrl", {}), List("strl", {Strh({.Type = "txts"}), Chunk("strf", std::string(40, 'x'))}),
                      List("odml", {Chunk("strh", std::string(8, '\0'))}), Chunk("avih", std::string(16, '\0'))});
    TLoadedAvi file(bytes);
    TDebugRecorder debug;
    TRecordingTreeNodes nodes;
    UpdateTreeView(&nodes, nodes.Top(), 0, {}, file.Root());
    const TTreeNode riff = nodes.Child(nodes.Top(), 0);
    const auto& lists = TRecordingTreeNodes::Node(riff).Children;
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(lists[0]->Text, "0x000000000000000C LIST <0x00000004> hdrl");
    EXPECT_TRUE(lists[0]->Children.empty());
    ASSERT_EQ(lists[1]->Children.size(), 2u);
    EXPECT_EQ(lists[1]->Children[1]->Text.substr(19), "strf <0x00000028>");
    EXPECT_TRUE(lists[1]->Children[1]->Children.empty());
    ASSERT_EQ(lists[2]->Children.size(), 1u);
    EXPECT_TRUE(lists[2]->Children[0]->Children.empty());
    EXPECT_TRUE(lists[3]->Children.empty());
    // Only the two renderers that are called without their record say so.
    EXPECT_EQ(debug.Lines(), (std::vector<std::string>{"kzt: Error in UpdateTreeViewstrh call...",
                                                       "kzt: Error in UpdateTreeViewavih call..."}));
}

TEST(TreeBuilder, FailureStopsTheWalkAndKeepsWhatWasEmitted) {
    TLoadedAvi file(MinimalAvi());
    TRecordedLines all;
    UpdateTreeView(nullptr, nullptr, 0, all.Proc(), file.Root());
    ASSERT_GT(all.Texts.size(), 40u);

    // A line procedure that fails half-way: the exception reaches the caller.
    std::vector<std::string> seen;
    const size_t failAt = all.Texts.size() / 2;
    const TStructureLineProc failing = [&](std::string_view text, int) {
        if (seen.size() == failAt) throw std::runtime_error("disk full");
        seen.emplace_back(text);
    };
    TRecordingTreeNodes nodes;
    EXPECT_THROW(UpdateTreeView(&nodes, nodes.Top(), 0, failing, file.Root()), std::runtime_error);
    EXPECT_EQ(seen, std::vector<std::string>(all.Texts.begin(), all.Texts.begin() + static_cast<long>(failAt)));
    // The node of the failing line was added before the procedure was called; it stays.
    EXPECT_EQ(nodes.Adds, static_cast<int>(failAt) + 1);

    // A node collection that fails on a chunk node: its record is not leaked (the sanitizer build
    // would see it) and the walk stops there.
    for (int failAfter : {0, 1, 3, 20}) {
        TRecordingTreeNodes failingNodes;
        failingNodes.FailAfterAdds = failAfter;
        EXPECT_THROW(UpdateTreeView(&failingNodes, failingNodes.Top(), 0, {}, file.Root()), std::runtime_error);
        EXPECT_EQ(failingNodes.Adds, failAfter);
    }
}

TEST(TreeBuilder, FreeChunkNodeDataReleasesEveryRecordBelowTheNode) {
    TLoadedAvi file(MinimalAvi() + Chunk("JUNK", "xxxx"));
    TRecordingTreeNodes nodes;
    auto* rootData = new TChunkNodeData{0, 316, 0};
    TTreeNode rootNode = nodes.AddChild(nodes.Top(), "fixture.avi", rootData);
    UpdateTreeView(&nodes, rootNode, 0, {}, file.Root());
    EXPECT_EQ(TRecordingTreeNodes::RecordCount(rootNode), 14);

    FreeChunkNodeData(nullptr, rootNode); // no collection: nothing
    FreeChunkNodeData(&nodes, nullptr);   // no node: nothing
    EXPECT_EQ(TRecordingTreeNodes::RecordCount(rootNode), 14);

    // A child that cannot be reached (the RIFF chunk's node) is passed over; the walk goes on with
    // the next one (the JUNK chunk's).
    nodes.FailChildIndex = 0;
    FreeChunkNodeData(&nodes, rootNode);
    EXPECT_EQ(TRecordingTreeNodes::RecordCount(rootNode), 13);
    EXPECT_EQ(TRecordingTreeNodes::Node(rootNode).Children.at(1)->Data, nullptr);
    nodes.FailChildIndex = -1;

    FreeChunkNodeData(&nodes, rootNode);
    EXPECT_EQ(TRecordingTreeNodes::RecordCount(rootNode), 0);
    // The node's own record is the caller's.
    EXPECT_EQ(TRecordingTreeNodes::Node(rootNode).Data, rootData);
}

TEST(TreeBuilder, FindChunkNodeGivesTheDeepestChunkHoldingAnOffset) {
    TAVICommonChunk root(nullptr);
    TAVICommonChunk& riff = AddChunk(root, "RIFF", 0x8000, 0, "AVI ");
    TAVICommonChunk& hdrl = AddChunk(riff, "LIST", 208, 12, "hdrl");
    AddChunk(hdrl, "avih", 56, 24);
    AddChunk(hdrl, "JUNK", 31, 88); // odd: its pad byte at 127 belongs to hdrl
    AddChunk(hdrl, "strn", 8, 128);
    TAVICommonChunk& movi = AddChunk(riff, "LIST", 4 + 24 * 1100, 228, "movi");
    for (int64_t i = 0; i < 1100; ++i) AddChunk(movi, "00dc", 16, 240 + 24 * i);

    // The root node as the window adds it: the whole file, a little longer than the RIFF chunk.
    TRecordingTreeNodes nodes;
    const TTreeNode file = nodes.AddChild(nodes.Top(), "file", new TChunkNodeData{0, 0x9000, 0});
    UpdateTreeView(&nodes, file, 0, {}, root);
    auto& riffNode = *TRecordingTreeNodes::Node(file).Children.at(0);
    auto& hdrlNode = *riffNode.Children.at(0);
    auto& moviNode = *riffNode.Children.at(1);

    const struct {
        int64_t Offset;
        const TRecordedNode* Expected;
    } cases[] = {
        {0, &riffNode},
        {11, &riffNode},
        {12, &hdrlNode},
        {30, hdrlNode.Children.at(0).get()},
        {127, &hdrlNode},
        {128, hdrlNode.Children.at(2).get()},
        {240 + 24 * 5 + 23, moviNode.Children.at(5).get()},
        {240 + 24 * 1001, moviNode.Children.at(1001).get()},
        // Past the list's cut-off: the list itself.
        {240 + 24 * 1050, &moviNode},
        {0x8008, &TRecordingTreeNodes::Node(file)},
        {0x9008, nullptr},
        {-1, nullptr},
    };
    for (const auto& c : cases) {
        const TTreeNode found = FindChunkNode(nodes, file, c.Offset);
        EXPECT_EQ(found != nullptr ? &TRecordingTreeNodes::Node(found) : nullptr, c.Expected) << c.Offset;
    }
    EXPECT_EQ(FindChunkNode(nodes, nullptr, 0), nullptr);
}
