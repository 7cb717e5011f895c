// The repair's index builders on their own: idx1, ix## and indx made from a plan's data chunks at
// given output offsets, decoded back with the model's records; and what a rebuilt idx1 or index
// changes against the old one in a built file.

#include "model/AVIRecords.h"
#include "platform/FourCC.h"
#include "repair/Indexes.h"
#include "tests/RepairInput.h"

#include <gtest/gtest.h>

using namespace avi;
using namespace repairfixture;
using repair::TDataChunk;

namespace {
const uint8_t* Bytes(const std::string& s, size_t at = 0) { return reinterpret_cast<const uint8_t*>(s.data() + at); }

// Stream 0 video, stream 1 PCM of 4-byte blocks.
repair::TPlan TwoStreams() {
    repair::TPlan plan;
    plan.Streams.resize(2);
    plan.Streams[0].Strh.Type = FOURCC_vids;
    plan.Streams[1].Strh.Type = FOURCC_auds;
    plan.Streams[1].Strh.SampleSize = 4;
    plan.Streams[1].BlockAlign = 4;
    return plan;
}

TDataChunk Data(const char (&id)[5], uint32_t size, int stream, int part, bool key, int64_t out) {
    TDataChunk d;
    d.Id = MakeFourCC(id);
    d.Size = size;
    d.Stream = stream;
    d.Part = part;
    d.Key = key;
    d.OutOffset = out;
    return d;
}
} // namespace

// Offsets from the base, the key flag from the decision and the other old flags kept (not LIST);
// chunks of later parts and chunks out of a 32-bit offset's reach are left out.
TEST(RepairIndexes, Idx1ListsTheFirstPartsChunksFromTheBase) {
    repair::TPlan plan = TwoStreams();
    plan.Data = {Data("00dc", 10, 0, 0, true, 1004), Data("01wb", 8, 1, 0, false, 1022),
                 Data("00dc", 7, 0, 1, true, 2000), Data("00dc", 6, 0, 0, false, 1000 + (int64_t{1} << 32))};
    plan.Data[1].HasOldFlags = true;
    plan.Data[1].OldFlags = 0x100 | AVIIF_LIST | AVIIF_KEYFRAME;
    const std::string idx1 = repair::BuildIdx1(plan, 1000);
    ASSERT_EQ(idx1.size(), 8u + 2 * 16);
    EXPECT_EQ(idx1.substr(0, 8), "idx1" + U32(32));
    const TAVIidx1Entry video = DecodeIdx1Entry(Bytes(idx1, 8)), audio = DecodeIdx1Entry(Bytes(idx1, 24));
    EXPECT_EQ(video.ChunkId, MakeFourCC("00dc"));
    EXPECT_EQ(video.Flags, AVIIF_KEYFRAME);
    EXPECT_EQ(video.Offset, 4u);
    EXPECT_EQ(video.Size, 10u);
    EXPECT_EQ(audio.Flags, 0x100u);
    EXPECT_EQ(audio.Offset, 22u);
}

// One stream of one part: the base in two words, each offset past the chunk head from the base,
// bit 31 on a frame that is not a key frame; the duration in samples for fixed-size samples.
TEST(RepairIndexes, StdIndexAndSuperIndexDecodeAsTheModelReadsThem) {
    repair::TPlan plan = TwoStreams();
    const int64_t base = (int64_t{5} << 32) + 12;
    plan.Data = {Data("00dc", 10, 0, 1, true, base + 4), Data("01wb", 8, 1, 1, true, base + 22),
                 Data("00dc", 7, 0, 1, false, base + 38), Data("01wb", 12, 1, 1, true, base + 54),
                 Data("00dc", 9, 0, 0, true, 100)};
    int64_t duration = 0;
    const std::string ix = repair::BuildStdIndex(plan, 1, 0, base, duration);
    ASSERT_EQ(static_cast<int64_t>(ix.size()), repair::StdIndexSize(plan, 1, 0));
    TAVIStdIndexEx head;
    DecodeStdIndexHeader(Bytes(ix), head);
    EXPECT_EQ(head.fcc, MakeFourCC("ix00"));
    EXPECT_EQ(head.cb, ix.size() - 8);
    EXPECT_EQ(head.LongsPerEntry, 2);
    EXPECT_EQ(head.IndexType, 1);
    EXPECT_EQ(head.EntriesInUse, 2u);
    EXPECT_EQ(head.ChunkId, MakeFourCC("00dc"));
    EXPECT_EQ(head.BaseOffset, static_cast<uint64_t>(base));
    const TAVIStdIndexEntry first = DecodeStdIndexEntry(Bytes(ix, 32)), second = DecodeStdIndexEntry(Bytes(ix, 40));
    EXPECT_EQ(first.Offset, 12u);
    EXPECT_EQ(first.Size, 10u);
    EXPECT_EQ(second.Offset, 46u);
    EXPECT_EQ(second.Size, 7u | 0x80000000u);
    EXPECT_EQ(duration, 2);
    (void)repair::BuildStdIndex(plan, 1, 1, base, duration);
    EXPECT_EQ(duration, 5); // 20 bytes of 4-byte blocks

    const std::string indx =
        repair::BuildSuperIndex(MakeFourCC("00dc"), {{base - 4096, 48, 2}, {7000, 40, 1}}, 8 + 280);
    ASSERT_EQ(indx.size(), 288u);
    TAVIindxChunk super;
    DecodeIndxHeader(Bytes(indx), super);
    EXPECT_EQ(super.cb, 280u);
    EXPECT_EQ(super.LongsPerEntry, 4);
    EXPECT_EQ(super.IndexType, 0);
    EXPECT_EQ(super.EntriesInUse, 2u);
    const TAVISuperIndexEntry e = DecodeSuperIndexEntry(Bytes(indx, 32));
    EXPECT_EQ(e.Offset, static_cast<uint64_t>(base - 4096));
    EXPECT_EQ(e.Size, 48u);
    EXPECT_EQ(e.Duration, 2u);
    EXPECT_EQ(indx.substr(64), std::string(288 - 64, '\0'));
}

TEST(RepairIndexes, ChunkIdOfAStreamWithoutChunksFollowsItsType) {
    repair::TPlan plan = TwoStreams();
    plan.Streams.resize(13);
    plan.Streams[12].Strh.Type = FOURCC_auds;
    plan.Data = {Data("00db", 10, 0, 0, true, 0)};
    EXPECT_EQ(repair::ChunkIdOf(plan, 0), MakeFourCC("00db"));
    EXPECT_EQ(repair::ChunkIdOf(plan, 1), MakeFourCC("01wb"));
    EXPECT_EQ(repair::ChunkIdOf(plan, 12), MakeFourCC("12wb"));
}

// A rebuilt idx1 against the old one in the file: the same says nothing; flags alone, entries,
// or the count are told apart.
TEST(RepairIndexes, Idx1ComparedWithTheOldOne) {
    const std::vector<std::string> frames = {Chunk("00dc", std::string(10, 'v')), Chunk("01wb", std::string(8, 'a'))};
    const std::string old = Idx1For(frames);
    TRepairInput in(Riff("AVI ", {Hdrl(), List("movi", frames), old}));
    ASSERT_TRUE(in.Scan());
    const repair::TNode& node = in.Plan.Parts[0].Items.back().Node;
    ASSERT_EQ(node.Id, FOURCC_idx1);
    std::string flags = old, offsets = old;
    flags.replace(8 + 16 + 4, 4, U32(0));
    offsets.replace(8 + 8, 4, U32(99));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {old, ""},
        {flags, "flags of entries: 1 wrong -> rebuilt from the data"},
        {offsets, "entries: 1 of 2 wrong -> rebuilt from the data"},
        {old.substr(0, 24), "entries: 2 -> 1"},
    };
    for (const auto& [rebuilt, what] : cases) {
        const auto change = repair::CompareIdx1(in.Source, &node, rebuilt);
        EXPECT_EQ(change ? change->Line() : "",
                  what.empty() ? "" : "'idx1' at " + repair::Hex(node.Offset) + ": " + what);
    }
    const auto added = repair::CompareIdx1(in.Source, nullptr, old);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->Line(), "'idx1' (new): entries: none -> 2");
}
