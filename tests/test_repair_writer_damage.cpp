// The repair on files ffmpeg, mencoder and GStreamer wrote, damaged the way real files are: a bit
// flipped in one data chunk's size field, the end cut off inside a chunk of PCM. Judged by the
// packets ffprobe reads (by their bytes' MD5): the copy keeps every packet whose bytes survive in
// the input, never fewer than the input as it is, and a second repair of it finds nothing to do.

#include "repair/Repair.h"
#include "tests/PacketJudge.h"
#include "tests/TempFile.h"
#include "tests/WriterFiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

namespace {
// A writer each: ffmpeg (idx1 and OpenDML indexes), mencoder (idx1 only, PCM in chunks of half a
// second) and GStreamer (idx1 offsets from the file's start, OpenDML indexes).
const std::vector<std::string> Recipes = {"ffmpeg-mpeg4-pcm", "mencoder-copy", "gstreamer-mjpeg-pcm"};
constexpr int Damaged = 10; // the data chunk whose size field is flipped

struct TRepaired {
    TPacketCount In, Copy;
    std::vector<TRepairChange> Changes;
};

// Repairs the damaged bytes and counts the original's packets in the input and in the copy.
TRepaired RepairAndJudge(const TTempDir& dir, const TPackets& original, const std::string& bytes) {
    const std::string input = dir.File("damaged.avi"), copy = dir.File("repaired.avi");
    WriteWholeFile(input, bytes);
    const TRepairResult result = RepairFile(input, copy, {});
    EXPECT_EQ(result.Outcome, TRepairOutcome::Repaired) << result.Message;
    TRepaired r{CountSurviving(original, ProbePackets(input)), CountSurviving(original, ProbePackets(copy)),
                result.Changes};
    TRepairOptions dryRun;
    dryRun.DryRun = true;
    const TRepairResult again = RepairFile(copy, dir.File("again.avi"), dryRun);
    EXPECT_EQ(again.Outcome, TRepairOutcome::NothingToRepair);
    for (const TRepairChange& c : again.Changes) ADD_FAILURE() << "second repair: " << c.Line();
    return r;
}

std::string Lines(const std::vector<TRepairChange>& changes) {
    std::string text;
    for (const TRepairChange& c : changes) text += c.Line() + "\n";
    return text;
}

class RepairOfWriterFile : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        const TWriterRecipe& recipe = WriterRecipe(GetParam());
        const std::string missing = MissingWriter(recipe) + MissingPrograms("ffprobe");
        if (!missing.empty()) GTEST_SKIP() << missing;
        const std::string path = MakeWriterFile(Dir, recipe);
        Bytes = ReadWholeFile(path);
        Original = ProbePackets(path);
        ASSERT_TRUE(Original.Read);
        Chunks = DataChunks(Bytes);
        ASSERT_GT(Chunks.size(), static_cast<size_t>(Damaged));
    }

    TTempDir Dir;
    std::string Bytes;
    TPackets Original;
    std::vector<TDataChunkAt> Chunks;
};

// With the old index there, its entry gives the chunk its size back; without it, the next chunk
// head does (a size that was odd then keeps its pad byte, so that one packet differs).
TEST_P(RepairOfWriterFile, FlippedSizeBitLosesNoPacket) {
    const TDataChunkAt& chunk = Chunks[Damaged];
    const size_t idx1 = Bytes.find("idx1", static_cast<size_t>(Chunks.back().Offset));
    ASSERT_NE(idx1, std::string::npos);
    struct TCase {
        std::string Name, Bytes;
        size_t AtLeast;
    };
    const size_t all = Original.Total();
    const std::vector<TCase> cases = {
        {"bit 3", damage::FlipSizeBit(Bytes, Damaged, 3), all},
        {"bit 29", damage::FlipSizeBit(Bytes, Damaged, 29), all},
        {"bit 29, idx1 cut away", damage::CutAt(damage::FlipSizeBit(Bytes, Damaged, 29), static_cast<int64_t>(idx1)),
         all - static_cast<size_t>(chunk.Size % 2)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRepaired r = RepairAndJudge(Dir, Original, c.Bytes);
        EXPECT_GE(r.Copy.Surviving(), r.In.Surviving());
        EXPECT_GE(r.Copy.Surviving(), c.AtLeast);
        const std::string lines = Lines(r.Changes);
        EXPECT_NE(lines.find("'" + chunk.Id + "' at " + repair::Hex(chunk.Offset) + ": size: "), std::string::npos)
            << lines;
        EXPECT_EQ(lines.find("dropped"), std::string::npos) << lines;
    }
}

// Cut inside the last chunk of PCM (at an odd byte, so that the last sample is cut too): the whole samples
// stay, in a shorter chunk. mencoder's chunks hold half a second, which ffprobe reads as several
// packets: those before the cut survive.
TEST_P(RepairOfWriterFile, CutInsidePcmKeepsTheWholeSamples) {
    size_t audio = Chunks.size();
    while (audio > 0 && Chunks[audio - 1].Id != "01wb") --audio;
    ASSERT_GT(audio, 0u);
    const TDataChunkAt& chunk = Chunks[audio - 1];
    const int64_t cut = chunk.Offset + 8 + chunk.Size / 2 / 2 * 2 + 1;
    const TRepaired r = RepairAndJudge(Dir, Original, damage::CutAt(Bytes, cut));
    EXPECT_GE(r.Copy.Surviving(), r.In.Surviving());
    EXPECT_NE(Lines(r.Changes).find("'01wb' at " + repair::Hex(chunk.Offset) +
                                    ": cut off by the end of the file: " + std::to_string(cut - chunk.Offset - 8) +
                                    " of " + std::to_string(chunk.Size) + " bytes -> " +
                                    std::to_string(cut - chunk.Offset - 9) + " bytes kept (whole samples)\n"),
              std::string::npos)
        << Lines(r.Changes);
    if (GetParam() == "mencoder-copy") {
        const TRepaired third = RepairAndJudge(Dir, Original, damage::CutFraction(Bytes, 2.0 / 3));
        EXPECT_GE(third.Copy.Surviving(), third.In.Surviving());
    }
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (const char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}
INSTANTIATE_TEST_SUITE_P(Writers, RepairOfWriterFile, testing::ValuesIn(Recipes), TestName);
} // namespace
