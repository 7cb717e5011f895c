// Real files written by ffmpeg: what a widespread writer produces must load cleanly.

#include "tests/LoadFixture.h"

#include <gtest/gtest.h>

namespace {
// Counts the chunks with this id in the subtree, the chunk itself included, by adding its own
// match to the counts of each sub chunk in turn.
int Count(const TAVICommonChunk& c, uint32_t id) {
    int n = c.ChunkId == id ? 1 : 0;
    for (const auto& s : c.SubChunks) n += Count(*s, id);
    return n;
}

// Collects matches in file order, each chunk before its sub chunks, so the first stream's chunk
// comes first. The pointers point into the loaded tree and are only valid while that result lives.
std::vector<const TAVICommonChunk*> All(const TAVICommonChunk& c, uint32_t id) {
    std::vector<const TAVICommonChunk*> out;
    if (c.ChunkId == id) out.push_back(&c);
    for (const auto& s : c.SubChunks)
        for (auto* x : All(*s, id)) out.push_back(x);
    return out;
}
} // namespace

TEST(FfmpegFiles, SmallFileWithVideoAndAudio) {
    TTempDir dir;
    const auto r = LoadPath(MakeFfmpegAvi(dir, "small.avi"));
    ASSERT_EQ(r.Status, S_OK);
    EXPECT_TRUE(r.ParserCodes().empty());
    EXPECT_TRUE(r.DebugLines.empty());
    // at() throws on an empty list instead of reading past it, so this line may come before the
    // size check below.
    const auto& riff = *r.Root().SubChunks.at(0);
    EXPECT_EQ(r.Root().SubChunks.size(), 1u);
    EXPECT_EQ(riff.ListType, FOURCC_AVI);
    const auto codes = r.Codes();
    // Main header, two streams with their formats.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 311), 2);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 323), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 333), 1);
    // Matches whole report messages exactly, so a changed label or spacing fails the check.
    const auto has = [&](const std::string& line) {
        return std::any_of(r.Reports.begin(), r.Reports.end(), [&](auto& x) { return x.Message == line; });
    };
    EXPECT_TRUE(has("AVI avih - Width = 64"));
    EXPECT_TRUE(has("AVI avih - Total Frames = 20"));
    EXPECT_TRUE(has("AVI strl strh Stream # 1 - Rate = 10"));
    EXPECT_TRUE(has("AVI strl strf Stream # 2 - Samples Per Second = 44100"));
    // 20 video frames and the audio chunks, all indexed by idx1.
    TAVICommonChunk* movi = nullptr;
    ASSERT_EQ(r.Root().FindChunkByNameAndType(FOURCC_LIST, FOURCC_movi, true, movi), S_OK);
    EXPECT_EQ(Count(*movi, MakeFourCC("00dc")), 20);
    TAVICommonChunk* idx1 = nullptr;
    ASSERT_EQ(r.Root().FindChunkByName(FOURCC_idx1, true, idx1), S_OK);
    ASSERT_NE(idx1->Idx1(), nullptr);
    // One idx1 entry for each direct child of movi, which holds only while movi contains data
    // chunks and no nested lists or index chunks.
    EXPECT_EQ(idx1->Idx1()->Entries.size(), movi->SubChunks.size());
}

// Over 1 GiB, ffmpeg switches to OpenDML: AVIX parts, a super index per stream, ix## chunks.
TEST(FfmpegFiles, OpenDmlFileOverOneGiB) {
    TTempDir dir;
    const std::string path = MakeFfmpegAvi(dir, "big.avi", "");
    const std::string big = dir.File("odml.avi");
    std::string log;
    // At 25 fps for 15 s this makes 375 raw frames of 1920 × 1080 × 1.5 = 3,110,400 bytes each,
    // about 1.17e9 bytes in all, which is past 1 GiB (1,073,741,824 bytes).
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=blue:s=1920x1080:r=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=8000 -t 15 -c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le '" +
                             big + "' 2>&1",
                         &log),
              0)
        << log;
    const auto r = LoadPath(big);
    ASSERT_EQ(r.Status, S_OK);
    EXPECT_TRUE(r.ParserCodes().empty()) << r.Reports.at(0).Message;
    EXPECT_TRUE(r.DebugLines.empty());
    const auto& top = r.Root().SubChunks;
    ASSERT_GE(top.size(), 2u);
    EXPECT_EQ(top[0]->ListType, FOURCC_AVI);
    for (size_t i = 1; i < top.size(); ++i) EXPECT_EQ(top[i]->ListType, FOURCC_AVIX);
    // The last part's 8-byte head plus its size must reach exactly the end of the stream, so no
    // bytes follow the final RIFF part.
    EXPECT_EQ(top.back()->ChunkOffset + top.back()->ChunkSize + 8, r.Reader->Stream->Size());

    // 375 video frames in all parts, counted by the extended header and by the chunks.
    TAVICommonChunk* dmlh = nullptr;
    ASSERT_EQ(r.Root().FindChunkByName(FOURCC_dmlh, true, dmlh), S_OK);
    ASSERT_NE(dmlh->Dmlh(), nullptr);
    EXPECT_EQ(dmlh->Dmlh()->GrandFrames, 375u);
    // Counting from the root rather than from one movi list adds up the frames in the AVI part and
    // in every AVIX part.
    EXPECT_EQ(Count(r.Root(), MakeFourCC("00dc")), 375);

    // Each stream's super index points at one ix## chunk per RIFF part; every ix entry is a chunk.
    const auto indxs = All(r.Root(), FOURCC_indx);
    ASSERT_EQ(indxs.size(), 2u);
    size_t ixChunks = 0;
    // Only the video stream's ix00 chunks are gathered, so their number matches the count of RIFF
    // parts. Two longs per entry hold an offset and a size.
    for (const auto* c : All(r.Root(), MakeFourCC("ix00"))) {
        ASSERT_NE(c->IxXX(), nullptr);
        ++ixChunks;
        EXPECT_EQ(c->IxXX()->LongsPerEntry, 2);
        EXPECT_EQ(c->IxXX()->Entries.size(), c->IxXX()->EntriesInUse);
    }
    for (const auto* indx : indxs) {
        ASSERT_NE(indx->Indx(), nullptr);
        EXPECT_EQ(indx->Indx()->Entries.size(), top.size());
    }
    EXPECT_EQ(ixChunks, top.size());
    // Because All lists chunks in file order and the video strl comes first, the first indx
    // belongs to the video stream.
    const auto* videoIndx = indxs[0]->Indx();
    EXPECT_EQ(videoIndx->ChunkId, MakeFourCC("00dc"));
    uint32_t frames = 0;
    // The super index entries' durations add up to the frame count across the parts.
    for (const auto& e : videoIndx->Entries) frames += e.Duration;
    EXPECT_EQ(frames, 375u);
    (void)path;
}
