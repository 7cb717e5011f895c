// Recordings joined end to end (cat a.avi b.avi): a second recording with the first's streams comes
// back as further OpenDML parts of one file, every packet of both kept; one with other streams is
// left out of the copy, or with --split repaired into a file of its own.

#include "repair/Recordings.h"
#include "tests/AviBuilder.h"
#include "tests/PacketJudge.h"
#include "tests/RepairInput.h"
#include "tests/TempFile.h"
#include "tests/WriterFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace avi;
namespace fs = std::filesystem;

namespace {
TProgramRun Repair(const std::string& args) { return RunProgram(RAVELIN_CLI, "repair " + args); }

// The Error lines of ravelin-cli validate.
std::string Errors(const std::string& path) {
    const TProgramRun run = RunProgram(RAVELIN_CLI, "validate '" + path + "' --plugin '" CALDRITH "'");
    std::string errors;
    for (size_t at = 0; at < run.Out.size();) {
        const size_t end = std::min(run.Out.find('\n', at), run.Out.size());
        if (run.Out.compare(at, 6, "Error ") == 0) errors += run.Out.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return errors;
}

bool Holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// A small recording: one video stream of this size, and audio at this rate when rate is not 0.
std::string Recording(int32_t width, uint32_t rate, const std::string& fill) {
    TStreamHeader video, audio;
    video.Handler = "XVQZ";
    audio.Type = "auds";
    audio.Handler = std::string(4, '\0');
    audio.Rate = rate;
    audio.SampleSize = 4;
    std::vector<std::string> strls = {List("strl", {Strh(video), StrfVideo(width, 48, "XVQZ")})};
    std::vector<std::string> chunks = {Chunk("00dc", fill + "1"), Chunk("00dc", fill + "2")};
    if (rate != 0) {
        strls.push_back(List("strl", {Strh(audio), StrfAudio(2, rate)}));
        chunks.push_back(Chunk("01wb", std::string(16, 'a')));
    }
    std::vector<std::string> hdrl = {Avih()};
    hdrl.insert(hdrl.end(), strls.begin(), strls.end());
    return Riff("AVI ", {List("hdrl", hdrl), List("movi", chunks)});
}
} // namespace

// What decides whether two recordings are one: the streams' count, kinds and formats, and not the
// values a writer fills in from the data.
TEST(Recordings, JoinedOnlyWhenTheStreamsMatch) {
    struct TCase {
        const char* Name;
        std::string Second;
        bool Joined;
    };
    const TCase cases[] = {
        {"same streams", Recording(64, 44100, "second"), true},
        {"another frame size", Recording(32, 44100, "second"), false},
        {"another sample rate", Recording(64, 22050, "second"), false},
        {"one stream fewer", Recording(64, 0, "second"), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string first = Recording(64, 44100, "first");
        TRepairInput in(first + c.Second);
        std::vector<repair::TOtherRecording> others;
        ASSERT_TRUE(repair::ScanRecordings(in.Source, in.Control, in.Plan, others));
        EXPECT_EQ(others.size(), c.Joined ? 0u : 1u);
        EXPECT_EQ(in.Plan.Parts.size(), c.Joined ? 2u : 1u);
        EXPECT_EQ(in.Plan.Data.size(), c.Joined ? 6u : 3u);
        if (!c.Joined) {
            ASSERT_EQ(others.size(), 1u);
            EXPECT_EQ(others[0].Start, static_cast<int64_t>(first.size()));
            EXPECT_EQ(others[0].End, static_cast<int64_t>(first.size() + c.Second.size()));
            EXPECT_TRUE(others[0].Repairable);
        }
        EXPECT_FALSE(Holds(in.Lines(), "trailing bytes")) << in.Lines();
    }
}

// Each writer's file joined with itself: every packet of both recordings in the copy, which plays,
// validates and needs nothing more.
TEST(Recordings, SameStreamsComeBackAsOneOpenDmlFile) {
    for (const char* name : {"ffmpeg-mpeg4-pcm", "ffmpeg-h264-aac", "mencoder-lavc-msmpeg4v3-mp3",
                             "gstreamer-mjpeg-pcm", "gstreamer-vp8"}) {
        SCOPED_TRACE(name);
        const TWriterRecipe& recipe = WriterRecipe(name);
        if (const std::string missing = MissingWriter(recipe); !missing.empty()) {
            std::cout << "[  SKIPPED ] " << name << ": " << missing << "\n";
            continue;
        }
        TTempDir dir;
        const std::string single = MakeWriterFile(dir, recipe);
        const std::string joined = dir.File("joined.avi"), out = dir.File("out.avi");
        WriteWholeFile(joined, damage::Joined(ReadWholeFile(single), ReadWholeFile(single)));
        const TProgramRun run = Repair("'" + joined + "' -o '" + out + "'");
        ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
        EXPECT_TRUE(Holds(run.Out, "joined as OpenDML parts")) << run.Out;

        const TPackets packets = ProbePackets(single);
        const TPackets both = Concatenated(packets, packets);
        const TPacketCount count = CountSurviving(both, ProbePackets(out));
        EXPECT_EQ(count.Surviving(), both.Total());
        EXPECT_EQ(count.Other(), both.Total());
        // Where the second recording begins, a decoder may stumble as it does on the input.
        EXPECT_LE(DecodeErrors(out), DecodeErrors(joined));
        EXPECT_TRUE(GstreamerPlays(out));
        EXPECT_EQ(Errors(out), "");
        EXPECT_EQ(Repair("'" + out + "' -o '" + dir.File("again.avi") + "'").Out, "Nothing to repair.\n");
    }
}

// Another writer's settings after the first: left out of the copy, or with --split written, as a
// recording of its own, beside it.
TEST(Recordings, OtherStreamsAreLeftOutOrSplitIntoTheirOwnFile) {
    const TWriterRecipe &a = WriterRecipe("ffmpeg-mpeg4-pcm"), &b = WriterRecipe("ffmpeg-mjpeg-mp3");
    if (const std::string missing = MissingWriter(a) + MissingWriter(b); !missing.empty()) GTEST_SKIP() << missing;
    TTempDir dir;
    const std::string first = MakeWriterFile(dir, a), second = MakeWriterFile(dir, b);
    const std::string joined = dir.File("joined.avi"), out = dir.File("out.avi"), split = dir.File("out-2.avi");
    const std::string firstBytes = ReadWholeFile(first);
    WriteWholeFile(joined, damage::Joined(firstBytes, ReadWholeFile(second)));

    TProgramRun run = Repair("'" + joined + "' -o '" + out + "'");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(Holds(run.Out, "its streams unlike the first's: 'AVI ', " + std::to_string(fs::file_size(second)) +
                                   " bytes -> left out"))
        << run.Out;
    EXPECT_FALSE(fs::exists(split));
    EXPECT_EQ(ReadWholeFile(out), firstBytes); // the first recording as its writer made it

    run = Repair("--split '" + joined + "' -o '" + out + "'");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(Holds(run.Out, "-> written to " + split)) << run.Out;
    EXPECT_EQ(ReadWholeFile(out), firstBytes);
    const TPacketCount count = CountSurviving(second, split);
    EXPECT_EQ(count.Surviving(), count.Original());
    EXPECT_EQ(count.Other(), count.Original());
    EXPECT_EQ(Repair("'" + split + "' -o '" + dir.File("again.avi") + "'").Out, "Nothing to repair.\n");

    // A dry run writes neither.
    fs::remove(split);
    EXPECT_EQ(Repair("--split --dry-run '" + joined + "'").Status, 0);
    EXPECT_FALSE(fs::exists(split));
}
