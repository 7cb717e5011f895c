// A recording whose header list is gone, repaired behind the header list of another recording of
// the same writer and settings (and refused behind one that does not fit), and a recording inside
// a larger file repaired from a byte range of it. On files ffmpeg, mencoder and GStreamer write,
// judged by the packets ffprobe reads and by ffmpeg's and GStreamer's decoding.

#include "repair/Reference.h"
#include "repair/Repair.h"
#include "tests/PacketJudge.h"
#include "tests/TempFile.h"
#include "tests/WriterFiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace {
// The same writer and settings, recording for a shorter time: its counts differ, its streams not.
TWriterRecipe Shorter(const TWriterRecipe& recipe) {
    TWriterRecipe r = recipe;
    r.Name += "-reference";
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"-t 3 ", "-t 2 "}, {"num-buffers=75", "num-buffers=40"}, {"num-buffers=30", "num-buffers=16"}}) {
        for (size_t at = r.Command.find(from); at != std::string::npos; at = r.Command.find(from, at + to.size()))
            r.Command.replace(at, from.size(), to);
    }
    return r;
}

std::string Random(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

TRepairResult RepairWith(const std::string& in, const std::string& out, const std::string& reference, int64_t start = 0,
                         int64_t end = -1) {
    TRepairOptions options;
    options.Reference = reference;
    options.RangeStart = start;
    options.RangeEnd = end;
    return RepairFile(in, out, options);
}

std::string Lines(const TRepairResult& r) {
    std::string text = r.Message + "\n";
    for (const TRepairChange& c : r.Changes) text += c.Line() + "\n";
    return text;
}

class LostHeader : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        const TWriterRecipe& recipe = WriterRecipe(GetParam());
        const std::string missing = MissingWriter(recipe) + MissingPrograms("ffprobe ffmpeg gst-launch-1.0");
        if (!missing.empty()) GTEST_SKIP() << missing;
        Original = MakeWriterFile(Dir, recipe);
        Reference = MakeWriterFile(Dir, Shorter(recipe));
        Bytes = ReadWholeFile(Original);
        const std::vector<TDataChunkAt> chunks = DataChunks(Bytes);
        ASSERT_GT(chunks.size(), 10u);
        // Every sector before the first data chunk: the RIFF head and the whole header list.
        Sectors = static_cast<int>(chunks.front().Offset / 512);
        ASSERT_GT(Sectors, 0);
    }

    TTempDir Dir;
    std::string Original, Reference, Bytes;
    int Sectors = 0;
};

TEST_P(LostHeader, ComesBackBehindAReferenceOfTheSameWriterWithEveryPacket) {
    const std::string in = Dir.File("headless.avi"), out = Dir.File("out.avi");
    WriteWholeFile(in, damage::ZeroHead(Bytes, Sectors));

    const TRepairResult refused = RepairWith(in, out, "");
    EXPECT_EQ(refused.Outcome, TRepairOutcome::CannotRepair);
    EXPECT_NE(refused.Message.find("header list is gone"), std::string::npos) << refused.Message;
    EXPECT_NE(refused.Message.find("--reference"), std::string::npos) << refused.Message;

    const TRepairResult r = RepairWith(in, out, Reference);
    ASSERT_EQ(r.Outcome, TRepairOutcome::Repaired) << Lines(r);
    EXPECT_NE(Lines(r).find("'LIST hdrl' (new): header list: none -> from " + Reference), std::string::npos)
        << Lines(r);
    const TPackets original = ProbePackets(Original);
    const TPacketCount copy = CountSurviving(original, ProbePackets(out));
    EXPECT_EQ(copy.Surviving(), original.Total());
    EXPECT_EQ(copy.Other(), original.Total());
    EXPECT_EQ(DecodeErrors(out), 0);
    EXPECT_TRUE(GstreamerPlays(out));
    TRepairOptions dryRun;
    dryRun.DryRun = true;
    const TRepairResult again = RepairFile(out, Dir.File("again.avi"), dryRun);
    EXPECT_EQ(again.Outcome, TRepairOutcome::NothingToRepair) << Lines(again);

    // Eight sectors, as a camera's lost first cluster: chunks inside them are gone, all others back.
    WriteWholeFile(in, damage::ZeroHead(Bytes, 8));
    const TRepairResult eight = RepairWith(in, out, Reference);
    ASSERT_EQ(eight.Outcome, TRepairOutcome::Repaired) << Lines(eight);
    int64_t lost = 0;
    for (const TDataChunkAt& c : DataChunks(Bytes)) lost += c.Offset < 8 * 512;
    EXPECT_GE(static_cast<int64_t>(CountSurviving(original, ProbePackets(out)).Surviving()),
              static_cast<int64_t>(original.Total()) - 4 * lost);
    EXPECT_EQ(DecodeErrors(out), 0);
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (const char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}
INSTANTIATE_TEST_SUITE_P(Writers, LostHeader,
                         testing::Values("ffmpeg-mpeg4-pcm", "ffmpeg-h264-aac", "mencoder-copy", "gstreamer-mjpeg-pcm"),
                         TestName);

// A reference of another codec or another layout of streams is refused, with the reason, and
// nothing is written; so is one that is no AVI file.
TEST(LostHeaderReference, ThatDoesNotFitIsRefusedWithTheReason) {
    TTempDir dir;
    for (const char* name : {"ffmpeg-mpeg4-pcm", "ffmpeg-mjpeg-mp3", "gstreamer-vp8", "gstreamer-mjpeg-pcm"})
        if (const std::string missing = MissingWriter(WriterRecipe(name)); !missing.empty()) GTEST_SKIP() << missing;
    const std::string original = MakeWriterFile(dir, "ffmpeg-mpeg4-pcm");
    const std::string in = dir.File("headless.avi"), out = dir.File("out.avi");
    WriteWholeFile(in, damage::ZeroHead(ReadWholeFile(original), 8));
    struct TCase {
        std::string Recipe, Reason;
    };
    const std::vector<TCase> cases = {
        {"ffmpeg-mjpeg-mp3", "are no JPEG pictures (SOI) of the reference's codec 'MJPG' (0 of "},
        {"gstreamer-vp8", "its chunks name stream 1, the reference has 1 stream(s)"},
        {"gstreamer-mjpeg-pcm", "are no JPEG pictures"},
    };
    for (const TCase& c : cases) {
        const TRepairResult r = RepairWith(in, out, MakeWriterFile(dir, c.Recipe));
        EXPECT_EQ(r.Outcome, TRepairOutcome::CannotRepair) << c.Recipe;
        EXPECT_NE(r.Message.find("the reference does not fit: "), std::string::npos) << r.Message;
        EXPECT_NE(r.Message.find(c.Reason), std::string::npos) << r.Message;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.Recipe;
    }
    WriteWholeFile(dir.File("not.avi"), Random(5000, 1));
    const TRepairResult unreadable = RepairWith(in, out, dir.File("not.avi"));
    EXPECT_EQ(unreadable.Outcome, TRepairOutcome::InputError);
    EXPECT_NE(unreadable.Message.find("cannot use the reference"), std::string::npos) << unreadable.Message;
    // The same file as the input, or as the output, is no reference.
    EXPECT_EQ(RepairWith(in, out, in).Outcome, TRepairOutcome::InputError);
    WriteWholeFile(out, "x");
    EXPECT_EQ(RepairWith(in, out, out).Outcome, TRepairOutcome::OutputError);
    // The check the carve command asks of a run without header.
    std::string why;
    const auto mpeg4 = LoadReferenceHeader(original, why);
    ASSERT_TRUE(mpeg4) << why;
    const int fd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReferenceMismatch(fd, 0, static_cast<int64_t>(std::filesystem::file_size(in)), *mpeg4), "");
    std::string mjpegWhy;
    const auto mjpeg = LoadReferenceHeader(MakeWriterFile(dir, "ffmpeg-mjpeg-mp3"), mjpegWhy);
    ASSERT_TRUE(mjpeg) << mjpegWhy;
    EXPECT_NE(ReferenceMismatch(fd, 0, static_cast<int64_t>(std::filesystem::file_size(in)), *mjpeg), "");
    ::close(fd);
}

// A recording between megabytes of random and zero bytes, repaired from a range of the larger file:
// the same copy as the recording alone gives, whether the range is the recording's own bytes or
// takes in the garbage around it, and with its header gone behind a reference.
TEST(RepairRange, OfALargerFileGivesTheCopyOfTheRecordingAlone) {
    TTempDir dir;
    const std::string missing = MissingWriter(WriterRecipe("ffmpeg-mpeg4-pcm"));
    if (!missing.empty()) GTEST_SKIP() << missing;
    const std::string clean = ReadWholeFile(MakeWriterFile(dir, "ffmpeg-mpeg4-pcm"));
    const std::string reference = MakeWriterFile(dir, Shorter(WriterRecipe("ffmpeg-mpeg4-pcm")));
    const std::string before = Random(3 << 20, 2) + std::string(1 << 20, '\0');
    const std::string after = std::string(512 << 10, '\0') + Random(2 << 20, 3);
    const auto start = static_cast<int64_t>(before.size());
    struct TCase {
        std::string Name, Recording, Reference;
    };
    const std::vector<TCase> cases = {
        {"clean", clean, ""},
        {"a block zeroed", damage::ZeroBlock(clean, static_cast<int64_t>(clean.size() / 2)), ""},
        {"header gone", damage::ZeroHead(clean, 8), reference},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string alone = dir.File("alone.avi"), image = dir.File("image.bin");
        WriteWholeFile(alone, c.Recording);
        WriteWholeFile(image, before + c.Recording + after);
        const TRepairResult own = RepairWith(alone, dir.File("own.avi"), c.Reference);
        const std::string expected =
            own.Outcome == TRepairOutcome::NothingToRepair ? c.Recording : ReadWholeFile(dir.File("own.avi"));
        const auto end = start + static_cast<int64_t>(c.Recording.size());
        for (const auto& [from, to] :
             std::vector<std::pair<int64_t, int64_t>>{{start, end}, {0, -1}, {1 << 20, end + 4096}}) {
            const TRepairResult r = RepairWith(image, dir.File("ranged.avi"), c.Reference, from, to);
            ASSERT_EQ(r.Outcome, TRepairOutcome::Repaired) << from << ":" << to << "\n" << Lines(r);
            EXPECT_TRUE(ReadWholeFile(dir.File("ranged.avi")) == expected) << from << ":" << to << "\n" << Lines(r);
        }
    }
    TRepairOptions outside;
    outside.RangeStart = 100;
    outside.RangeEnd = 1 << 30;
    EXPECT_EQ(RepairFile(dir.File("image.bin"), dir.File("x.avi"), outside).Outcome, TRepairOutcome::InputError);
}
} // namespace
