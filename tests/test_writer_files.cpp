// The real-writer fixtures, the damages and the packet judge the repair tests stand on: the judge
// must tell exactly which packets a damage cost, and must not call a clean file damaged.

#include "tests/AviBuilder.h"
#include "tests/PacketJudge.h"
#include "tests/TempFile.h"
#include "tests/WriterFiles.h"

#include <gtest/gtest.h>

#include <map>

using namespace avi;

namespace {
uint32_t Get32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

#define SKIP_WITHOUT(programs)                                                                                         \
    do {                                                                                                               \
        const std::string missing = MissingPrograms(programs);                                                         \
        if (!missing.empty()) GTEST_SKIP() << missing;                                                                 \
    } while (false)

std::string TestName(const testing::TestParamInfo<std::string>& info) { return RecipeTestName(info.param); }

// A movi list with chunks of known sizes (one odd, so a pad byte is in play), as the damages see it.
std::string SmallFile() {
    return Riff("AVI ", {List("hdrl", {Avih()}),
                         List("movi", {Chunk("00dc", std::string(100, 'a')), Chunk("01wb", std::string(33, 'b')),
                                       Chunk("JUNK", std::string(8, 'j')), Chunk("00dc", std::string(50, 'c')),
                                       List("rec ", {Chunk("01wb", std::string(20, 'd'))})}),
                         Chunk("idx1", "")});
}
} // namespace

TEST(Damage, EachChangesExactlyWhatItSays) {
    const std::string file = SmallFile();
    const std::vector<TDataChunkAt> chunks = DataChunks(file);
    ASSERT_EQ(chunks.size(), 4u); // JUNK left out, the chunk in the rec list found
    EXPECT_EQ(chunks[1].Id, "01wb");
    EXPECT_EQ(chunks[1].Size, 33);
    EXPECT_EQ(chunks[3].Id, "01wb");
    EXPECT_EQ(file.substr(static_cast<size_t>(chunks[2].Offset), 4), "00dc");

    for (const int bit : {3, 29}) {
        const std::string flipped = damage::FlipSizeBit(file, 2, bit);
        EXPECT_EQ(Get32(flipped, static_cast<size_t>(chunks[2].Offset) + 4), 50u ^ (1u << bit)) << bit;
        size_t differing = 0;
        for (size_t i = 0; i < file.size(); ++i) differing += file[i] != flipped[i];
        EXPECT_EQ(differing, 1u) << bit;
    }
    EXPECT_THROW((void)damage::FlipSizeBit(file, 4, 3), std::out_of_range);

    EXPECT_EQ(damage::CutAt(file, chunks[2].Offset), file.substr(0, static_cast<size_t>(chunks[2].Offset)));
    EXPECT_EQ(damage::CutFraction(file, 0.5).size(), file.size() / 2);
    const std::string zeroed = damage::ZeroBlock(file, 20, 4096); // past the end: up to the end
    EXPECT_EQ(zeroed.size(), file.size());
    EXPECT_EQ(zeroed.substr(0, 20), file.substr(0, 20));
    EXPECT_EQ(zeroed.substr(20), std::string(file.size() - 20, '\0'));
    EXPECT_EQ(damage::ZeroHead(file + std::string(2000, 'x'), 2).substr(0, 1024), std::string(1024, '\0'));
    EXPECT_EQ(damage::ZeroHead(file + std::string(2000, 'x'), 2).substr(1024),
              (file + std::string(2000, 'x')).substr(1024));
    EXPECT_EQ(damage::Joined(file, "xyz"), file + "xyz");
}

// A packet counts once for each copy of it: a repeated frame found once in the other file survives once.
TEST(PacketJudge, CountsPacketsAsAMultisetPerStream) {
    TPackets original, other;
    original.Streams = {{"a", "a", "b"}, {"c"}};
    other.Streams = {{"a", "b", "b", "x"}, {}, {"d"}};
    other.Read = true;
    const TPacketCount count = CountSurviving(original, other);
    ASSERT_EQ(count.Streams.size(), 3u);
    EXPECT_EQ(count.Streams[0].Original, 3u);
    EXPECT_EQ(count.Streams[0].Other, 4u);
    EXPECT_EQ(count.Streams[0].Surviving, 2u);
    EXPECT_EQ(count.Streams[1].Surviving, 0u);
    EXPECT_EQ(count.Streams[2].Other, 1u);
    EXPECT_EQ(count.Original(), 4u);
    EXPECT_EQ(count.Other(), 5u);
    EXPECT_EQ(count.Surviving(), 2u);
    const TPackets twice = Concatenated(original, original);
    EXPECT_EQ(twice.Streams[0].size(), 6u);
    EXPECT_EQ(CountSurviving(twice, other).Surviving(), 3u); // a, and b twice
}

// Cut at the head of a data chunk, the file keeps exactly the packets of the chunks before it; with
// its header zeroed no reader takes it; a zeroed block inside the video costs decoding errors.
TEST(PacketJudge, KnowsWhatEachDamageOfAnFfmpegFileCost) {
    SKIP_WITHOUT("ffmpeg ffprobe");
    TTempDir dir;
    const std::string original = MakeWriterFile(dir, "ffmpeg-mpeg4-pcm");
    const std::string bytes = ReadWholeFile(original);
    const TPackets packets = ProbePackets(original);
    ASSERT_TRUE(packets.Read);
    ASSERT_EQ(packets.Streams.size(), 2u);
    EXPECT_EQ(packets.Streams[0].size(), 75u); // 3 s at 25 frames a second
    const TPacketCount self = CountSurviving(packets, packets);
    EXPECT_EQ(self.Surviving(), packets.Total());
    EXPECT_EQ(DecodeErrors(original), 0);

    const std::vector<TDataChunkAt> chunks = DataChunks(bytes);
    ASSERT_GT(chunks.size(), 60u);
    std::map<std::string, size_t> before;
    for (size_t i = 0; i < 60; ++i) ++before[chunks[i].Id];
    const std::string cut = dir.File("cut.avi");
    WriteWholeFile(cut, damage::CutAt(bytes, chunks[60].Offset));
    const TPacketCount count = CountSurviving(original, cut);
    ASSERT_EQ(count.Streams.size(), 2u);
    EXPECT_EQ(count.Streams[0].Surviving, before["00dc"]);
    EXPECT_EQ(count.Streams[1].Surviving, before["01wb"]);
    EXPECT_EQ(count.Other(), count.Surviving());

    const std::string headless = dir.File("headless.avi");
    WriteWholeFile(headless, damage::ZeroHead(bytes, 8));
    const TPacketCount none = CountSurviving(original, headless);
    EXPECT_FALSE(none.OtherRead);
    EXPECT_EQ(none.Surviving(), 0u);
    EXPECT_GE(DecodeErrors(headless), 1);
    if (MissingPrograms("gst-launch-1.0").empty()) {
        EXPECT_TRUE(GstreamerPlays(original));
        EXPECT_FALSE(GstreamerPlays(headless));
    }
    if (MissingPrograms("mkvmerge").empty()) {
        EXPECT_TRUE(MkvmergeAccepts(original));
        EXPECT_FALSE(MkvmergeAccepts(headless));
    }

    // The block holds a key frame's middle: that frame and the ones that lean on it decode badly.
    const std::string zeroed = dir.File("zeroed.avi");
    WriteWholeFile(zeroed, damage::ZeroBlock(bytes, chunks[30].Offset + 8 + 64, 512));
    EXPECT_GT(DecodeErrors(zeroed), 0);
    EXPECT_LT(CountSurviving(original, zeroed).Surviving(), packets.Total());
}

class WriterFile : public testing::TestWithParam<std::string> {};

// Every writer's clean file opens in ffprobe, ffmpeg, GStreamer and mkvmerge without a fault: the
// judge calls none of them damaged.
TEST_P(WriterFile, IsReadCleanByEveryReader) {
    const TWriterRecipe& recipe = WriterRecipe(GetParam());
    const std::string missing = MissingWriter(recipe) + MissingPrograms("ffprobe");
    if (!missing.empty()) GTEST_SKIP() << missing;
    TTempDir dir;
    const std::string path = MakeWriterFile(dir, recipe);
    const TPackets packets = ProbePackets(path);
    EXPECT_TRUE(packets.Read);
    EXPECT_GE(packets.Streams.size(), 1u);
    EXPECT_GE(packets.Total(), 75u);
    EXPECT_EQ(DecodeErrors(path), 0);
    if (MissingPrograms("gst-launch-1.0").empty()) {
        EXPECT_TRUE(GstreamerPlays(path));
    }
    if (MissingPrograms("mkvmerge").empty()) {
        EXPECT_TRUE(MkvmergeAccepts(path));
    }
}
INSTANTIATE_TEST_SUITE_P(Recipes, WriterFile, testing::ValuesIn(SmallRecipeNames()), TestName);

class KilledWriter : public testing::TestWithParam<std::string> {};

// A writer killed mid-recording leaves the header it wrote before any data: TotalFrames 0, a movi
// size that does not hold the chunks (GStreamer's 4, ffmpeg's and mencoder's past the end of the
// file), no idx1; GStreamer's compressed audio also keeps Rate and AvgBytesPerSec 0.
TEST_P(KilledWriter, LeavesItsPlaceholderHeader) {
    const TKilledRecipe& recipe = KilledRecipe(GetParam());
    const std::string missing = MissingWriter(recipe);
    if (!missing.empty()) GTEST_SKIP() << missing;
    TTempDir dir;
    const std::string bytes = ReadWholeFile(MakeKilledFile(dir, recipe));
    ASSERT_GE(static_cast<int64_t>(bytes.size()), recipe.MinBytes);
    ASSERT_EQ(bytes.substr(0, 12), "RIFF" + bytes.substr(4, 4) + "AVI ");
    EXPECT_NE(int64_t{Get32(bytes, 4)} + 8, static_cast<int64_t>(bytes.size()));
    ASSERT_EQ(bytes.substr(0x18, 4), "avih");
    EXPECT_EQ(Get32(bytes, 0x18 + 8 + 16), 0u); // TotalFrames
    const size_t movi = bytes.find("movi");
    ASSERT_NE(movi, std::string::npos);
    const uint32_t moviSize = Get32(bytes, movi - 4);
    EXPECT_TRUE(moviSize == 4 || moviSize > bytes.size() - movi) << moviSize;
    EXPECT_EQ(bytes.find("idx1"), std::string::npos);
    EXPECT_GT(DataChunks(bytes).size(), 10u);
    const size_t audio = bytes.find("strh", bytes.find("strh") + 4);
    ASSERT_NE(audio, std::string::npos);
    const bool compressed = recipe.Command.find("lamemp3enc") != std::string::npos;
    EXPECT_EQ(Get32(bytes, audio + 8 + 24) == 0, compressed); // Rate
}
INSTANTIATE_TEST_SUITE_P(Recipes, KilledWriter, testing::ValuesIn(KilledRecipeNames()), TestName);
