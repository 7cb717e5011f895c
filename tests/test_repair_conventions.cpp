// The repair against what common writers do: their clean files need nothing, their ways of counting
// survive a repair made for another reason, and the header values a killed writer left at 0 are
// filled from what the data proves, so that the copy validates and plays.

#include "repair/Placeholders.h"
#include "tests/PacketJudge.h"
#include "tests/RepairInput.h"
#include "tests/WriterFiles.h"

#include <gtest/gtest.h>

#include <cctype>

using namespace avi;

namespace {
TProgramRun Repair(const std::string& args) { return RunProgram(RAVELIN_CLI, "repair " + args); }

// The Error and Warning lines of ravelin-cli validate.
std::string Faults(const std::string& path) {
    const TProgramRun run = RunProgram(RAVELIN_CLI, "validate '" + path + "' --plugin '" CALDRITH "'");
    std::string faults;
    for (size_t at = 0; at < run.Out.size();) {
        const size_t end = std::min(run.Out.find('\n', at), run.Out.size());
        const std::string line = run.Out.substr(at, end - at);
        if (line.rfind("Warning ", 0) == 0 || line.rfind("Error ", 0) == 0) faults += line + "\n";
        at = end + 1;
    }
    return faults;
}

bool Holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Every change the mends put into the plan's chunk edits, one a line, without where.
std::string EditLines(const repair::TPlan& plan) {
    std::string text;
    for (const auto& [offset, edit] : plan.Edits)
        for (const TRepairChange& c : edit.Changes)
            text += c.Chunk + " " + c.What + ": " + c.OldValue + " -> " + c.NewValue + "\n";
    return text;
}

std::string Frames(int count) {
    std::string frames;
    for (int i = 0; i < count; ++i) frames += Chunk("00dc", std::string(10, static_cast<char>('a' + i % 26)));
    return frames;
}

std::string NameOf(const testing::TestParamInfo<std::string>& info) { return RecipeTestName(info.param); }

} // namespace

// A clean file needs nothing; with its RIFF size damaged, the copy is the writer's file byte for
// byte: its idx1 offsets, its flags, its counts and its OpenDML header stay as the writer made them.
class CleanWriterFile : public testing::TestWithParam<std::string> {};

TEST_P(CleanWriterFile, NeedsNothingAndKeepsItsWaysThroughARepair) {
    const TWriterRecipe& recipe = WriterRecipe(GetParam());
    if (const std::string missing = MissingWriter(recipe); !missing.empty()) GTEST_SKIP() << missing;
    TTempDir dir;
    const std::string original = MakeWriterFile(dir, recipe);
    EXPECT_EQ(Repair("'" + original + "' --dry-run").Out, "Nothing to repair.\n");

    const std::string clean = ReadWholeFile(original);
    std::string bytes = clean;
    bytes.replace(4, 4, U32(7));
    const std::string damaged = dir.File("damaged.avi"), repaired = dir.File("repaired.avi");
    WriteWholeFile(damaged, bytes);
    const TProgramRun run = Repair("'" + damaged + "' -o '" + repaired + "'");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(ReadWholeFile(repaired) == clean) << run.Out;
}
INSTANTIATE_TEST_SUITE_P(Recipes, CleanWriterFile, testing::ValuesIn(SmallRecipeNames()), NameOf);

namespace {
// A video file in two RIFF parts, small: 5 frames in the first, the AVIX part opening with
// nextOpening, then 3 frames more.
std::string TwoParts(uint32_t totalFrames, uint32_t grandFrames, const std::string& nextOpening = "") {
    TMainHeader mh;
    mh.Streams = 1;
    mh.TotalFrames = totalFrames;
    TStreamHeader vh;
    vh.Length = 8;
    vh.SuggestedBufferSize = 64;
    const std::string dmlh = Chunk("dmlh", U32(grandFrames) + std::string(244, '\0'));
    const std::string hdrl = List("hdrl", {Avih(mh), List("strl", {Strh(vh), StrfVideo()}), List("odml", {dmlh})});
    return Riff("AVI ", {hdrl, List("movi", {Frames(5)})}) + Riff("AVIX", {List("movi", {nextOpening + Frames(3)})});
}
} // namespace

// ffmpeg counts in TotalFrames the frame opening the AVIX part where the first part ends right before
// it; mencoder writes the first part's count as GrandFrames. Each is kept exactly; one step further
// is mended.
TEST(RepairConventions, OpenDmlFrameCountsOfFfmpegAndMencoder) {
    const struct {
        std::string Name;
        uint32_t TotalFrames, GrandFrames;
        std::string NextOpening;
        std::string Lines;
    } cases[] = {
        {"every frame counted", 5, 8, "", ""},
        {"ffmpeg's", 6, 8, "", ""},
        {"ffmpeg's behind JUNK", 6, 8, Chunk("JUNK", "pad"), ""},
        {"two frames more", 7, 8, "", "avih TotalFrames: 7 -> 5\n"},
        {"an index opens the part", 6, 8, Chunk("ix00", std::string(24, '\0')), "avih TotalFrames: 6 -> 5\n"},
        {"mencoder's", 5, 5, "", ""},
        {"the first part's, avih says otherwise", 7, 5, "", "avih TotalFrames: 7 -> 5\ndmlh GrandFrames: 5 -> 8\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRepairInput in(TwoParts(c.TotalFrames, c.GrandFrames, c.NextOpening));
        ASSERT_TRUE(in.Mend());
        EXPECT_EQ(EditLines(in.Plan), c.Lines);
    }
}

namespace {
// mencoder's layout of a file of two RIFF parts, only small: the standard indexes of both parts at the
// end of the AVIX part's movi, the first listing the first part's 5 frames and the AVIX part's first,
// the second the other 2, each counting from its first frame's data; with stray bytes in the first movi.
std::string MencoderParts(const std::string& stray = "") {
    std::vector<std::string> frames;
    for (int i = 0; i < 8; ++i) frames.push_back(Chunk("00dc", std::string(10, static_cast<char>('a' + i))));
    const auto joined = [&](int from, int to) {
        std::string bytes;
        for (int i = from; i < to; ++i) bytes += frames[static_cast<size_t>(i)];
        return bytes;
    };
    TMainHeader mh;
    mh.Streams = 1;
    mh.TotalFrames = 5;
    TStreamHeader vh;
    vh.Length = 8;
    vh.SuggestedBufferSize = 64;
    const std::string indx = Chunk("indx", std::string(24 + 2 * 16, '\0'));
    const std::string dmlh = Chunk("dmlh", U32(5) + std::string(244, '\0'));
    const std::string hdrl =
        List("hdrl", {Avih(mh), List("strl", {Strh(vh), StrfVideo(), indx}), List("odml", {dmlh})});
    std::string idx1;
    for (uint32_t i = 0; i < 5; ++i) idx1 += "00dc" + U32(0x10) + U32(4 + 18 * i) + U32(10);
    const std::string ix1 = Chunk("ix00", std::string(24 + 6 * 8, '\0'));
    const std::string ix2 = Chunk("ix00", std::string(24 + 2 * 8, '\0'));
    std::string file = Riff("AVI ", {hdrl, List("movi", {joined(0, 2) + stray + joined(2, 5)}), Chunk("idx1", idx1)}) +
                       Riff("AVIX", {List("movi", {joined(5, 8), ix1, ix2})});

    const auto data = [&](int i) { return file.find(std::string(10, static_cast<char>('a' + i))); };
    const size_t at1 = file.find("ix00"), at2 = file.find("ix00", at1 + 1);
    const auto fill = [&](size_t at, int from, int to) {
        std::string ix =
            U16(2) + U8(0) + U8(1) + U32(static_cast<uint32_t>(to - from)) + "00dc" + U64(data(from)) + U32(0);
        for (int i = from; i < to; ++i) ix += U32(static_cast<uint32_t>(data(i) - data(from))) + U32(10);
        file.replace(at + 8, ix.size(), ix);
    };
    fill(at1, 0, 6);
    fill(at2, 6, 8);
    const std::string super = U16(4) + U8(0) + U8(0) + U32(2) + "00dc" + std::string(12, '\0') + U64(at1) +
                              U32(static_cast<uint32_t>(ix1.size())) + U32(6) + U64(at2) +
                              U32(static_cast<uint32_t>(ix2.size())) + U32(2);
    file.replace(file.find("indx") + 8, super.size(), super);
    return file;
}
} // namespace

// mencoder puts every part's standard indexes at the end of the last movi, an index running on into
// the next part: a way readers take, kept as it is, and kept through a repair made for another reason.
TEST(RepairConventions, StandardIndexesGroupedAtTheEndAsMencoderDoes) {
    TTempDir dir;
    const std::string clean = dir.File("clean.avi");
    WriteWholeFile(clean, MencoderParts());
    EXPECT_EQ(Repair("'" + clean + "' --dry-run").Out, "Nothing to repair.\n");
    EXPECT_EQ(Faults(clean), "");

    const std::string damaged = dir.File("stray.avi"), copy = dir.File("copy.avi");
    WriteWholeFile(damaged, MencoderParts(std::string(4, '\0')));
    const TProgramRun run = Repair("'" + damaged + "' -o '" + copy + "'");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(Holds(run.Out, "'stray bytes' at")) << run.Out;
    // Everything but the stray bytes comes back as the writer made it, its indexes where they were.
    EXPECT_EQ(ReadWholeFile(copy), MencoderParts());
    EXPECT_EQ(Faults(copy), "");
}

// GStreamer's audio Length is its duration rounded, less than a chunk off the samples held.
TEST(RepairConventions, AudioLengthWithinAChunkOfTheSamplesIsKept) {
    // Stereo 16-bit PCM in chunks of 1000, 1000 and 500 samples.
    const std::string audio = Chunk("01wb", std::string(4000, 'a')) + Chunk("01wb", std::string(4000, 'b')) +
                              Chunk("01wb", std::string(2000, 'c'));
    for (const auto& [length, lines] :
         std::vector<std::pair<uint32_t, std::string>>{{2500, ""},
                                                       {2499, ""},
                                                       {2001, ""},
                                                       {2000, "strh Length: 2000 -> 2500\n"},
                                                       {3000, "strh Length: 3000 -> 2500\n"}}) {
        SCOPED_TRACE(length);
        TMainHeader mh;
        mh.TotalFrames = 1;
        TStreamHeader vh;
        vh.Length = 1;
        TStreamHeader ah;
        ah.Type = "auds";
        ah.Handler = std::string(4, '\0');
        ah.Rate = 44100;
        ah.SampleSize = 4;
        ah.Length = length;
        const std::string hdrl =
            List("hdrl", {Avih(mh), List("strl", {Strh(vh), StrfVideo()}), List("strl", {Strh(ah), StrfAudio()})});
        TRepairInput in(Riff("AVI ", {hdrl, List("movi", {Frames(1) + audio})}));
        ASSERT_TRUE(in.Mend());
        EXPECT_EQ(EditLines(in.Plan), lines);
    }
}

// MPEG audio frame headers: version, layer, bitrate and sample rate; what is no header gives nothing.
TEST(RepairPlaceholders, MpegAudioFrameHeaders) {
    const struct {
        uint8_t Bytes[4];
        uint32_t Bitrate, SampleRate, SamplesPerFrame;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 128000, 44100, 1152}, // MPEG-1 layer III
        {{0xFF, 0xF3, 0x80, 0xC4}, 64000, 22050, 576},   // MPEG-2 layer III
        {{0xFF, 0xE3, 0x18, 0xC4}, 8000, 8000, 576},     // MPEG-2.5 layer III
        {{0xFF, 0xFD, 0xA4, 0x00}, 192000, 48000, 1152}, // MPEG-1 layer II
        {{0xFF, 0xFF, 0x40, 0x00}, 128000, 44100, 384},  // MPEG-1 layer I
        {{0xFF, 0xFB, 0x00, 0x64}, 0, 0, 0},             // free bitrate
        {{0xFF, 0xFB, 0xF0, 0x64}, 0, 0, 0},             // bitrate index 15
        {{0xFF, 0xFB, 0x9C, 0x64}, 0, 0, 0},             // sample rate index 3
        {{0xFF, 0xEB, 0x90, 0x64}, 0, 0, 0},             // reserved version
        {{0xFF, 0xF9, 0x90, 0x64}, 0, 0, 0},             // reserved layer
        {{0xFE, 0xFB, 0x90, 0x64}, 0, 0, 0},             // no sync
    };
    for (const auto& c : cases) {
        const repair::TMpegAudioFrame f = repair::ParseMpegAudioHeader(c.Bytes);
        EXPECT_EQ(f.Bitrate, c.Bitrate) << c.SampleRate;
        EXPECT_EQ(f.SampleRate, c.SampleRate) << c.Bitrate;
        EXPECT_EQ(f.SamplesPerFrame, c.SamplesPerFrame) << c.Bitrate;
    }
}

namespace {
struct TPlaceholderCase {
    std::string Name;
    TMainHeader Main;
    TStreamHeader Video, Audio;
    std::string AudioFormat, AudioData;
    std::string Lines;
};

std::string PlaceholderFile(const TPlaceholderCase& c) {
    const std::string hdrl = List("hdrl", {Avih(c.Main), List("strl", {Strh(c.Video), StrfVideo()}),
                                           List("strl", {Strh(c.Audio), c.AudioFormat})});
    return Riff("AVI ", {hdrl, List("movi", {Frames(2) + Chunk("01wb", c.AudioData)})});
}

// A 16-bit stereo PCM format at 44100 samples a second, with the byte rate and block given.
std::string Pcm(uint32_t avgBytesPerSec, uint16_t blockAlign) {
    return Chunk("strf", U16(1) + U16(2) + U32(44100) + U32(avgBytesPerSec) + U16(blockAlign) + U16(16) + U16(0));
}
// An MP3 format at 44100 samples a second, its byte rate 0, and a 128 kbit/s frame of it.
const std::string Mp3Format =
    Chunk("strf", U16(0x55) + U16(2) + U32(44100) + U32(0) + U16(1) + U16(0) + U16(12) + std::string(12, '\0'));
const std::string Mp3Frame = std::string("\x00\xFF\xFB\x90\x64", 5) + std::string(412, 'm');
} // namespace

// Each placeholder a killed writer leaves is filled from what the data and the format prove, the
// value a change line of its own; a value the data cannot prove stays as it is.
TEST(RepairPlaceholders, FilledFromTheDataAndTheFormat) {
    TStreamHeader pcm;
    pcm.Type = "auds";
    pcm.Handler = std::string(4, '\0');
    pcm.Rate = 44100;
    pcm.SampleSize = 4;
    pcm.Length = 10;
    TStreamHeader mp3 = pcm;
    mp3.Rate = 0;
    mp3.SampleSize = 1;
    mp3.Length = 417;
    TStreamHeader vbr = mp3;
    vbr.Scale = 0;
    vbr.SampleSize = 0;
    vbr.Length = 1;
    TMainHeader noFrameTime;
    noFrameTime.MicroSecPerFrame = 0;
    noFrameTime.MaxBytesPerSec = 0;
    TMainHeader mencoder;
    mencoder.MaxBytesPerSec = 0;
    TStreamHeader noVideoRate;
    noVideoRate.Rate = 0;
    TStreamHeader pcmNoRate = pcm;
    pcmNoRate.Rate = 0;
    // 44100 samples of 4 bytes: one second of audio against 2 frames.
    const std::string second(176400, 's');
    const std::vector<TPlaceholderCase> cases = {
        {"PCM byte rate and block",
         {},
         {},
         pcm,
         Pcm(0, 0),
         std::string(40, 's'),
         "strf AvgBytesPerSec: 0 -> 176400\nstrf BlockAlign: 0 -> 4\n"},
        {"PCM rate", {}, {}, pcmNoRate, Pcm(176400, 4), std::string(40, 's'), "strh Rate: 0 -> 44100\n"},
        {"MP3 as bytes", {}, {}, mp3, Mp3Format, Mp3Frame, "strh Rate: 0 -> 16000\nstrf AvgBytesPerSec: 0 -> 16000\n"},
        {"MP3 as frames",
         {},
         {},
         vbr,
         Mp3Format,
         Mp3Frame,
         "strh Scale: 0 -> 32\nstrh Rate: 0 -> 1225\nstrf AvgBytesPerSec: 0 -> 16000\n"},
        // A frame of 417 bytes at 128 kbit/s and one of 208 at 64: 625 bytes in 2 x 1152 samples.
        {"MP3 of varying bitrates",
         {},
         {},
         mp3,
         Mp3Format,
         std::string("\xFF\xFB\x90\x64", 4) + std::string(413, 'm') + std::string("\xFF\xFB\x50\x64", 4) +
             std::string(204, 'n'),
         "strh Rate: 0 -> 11963\nstrf AvgBytesPerSec: 0 -> 11963\n"},
        // 417 bytes against 2 frames of 40 ms.
        {"MP3 without a frame",
         {},
         {},
         mp3,
         Mp3Format,
         std::string(417, 'x'),
         "strh Scale: 1 -> 2\nstrh Rate: 0 -> 10425\n"},
        {"video rate from avih", {}, noVideoRate, pcm, StrfAudio(), std::string(40, 's'), "strh Rate: 0 -> 25\n"},
        {"video rate from the audio", noFrameTime, noVideoRate, pcm, StrfAudio(), second,
         "avih MicroSecPerFrame: 0 -> 500000\navih MaxBytesPerSec: 0 -> 176444\nstrh Rate: 0 -> 2\n"},
        {"frame time from the video rate",
         noFrameTime,
         {},
         pcm,
         StrfAudio(),
         std::string(40, 's'),
         "avih MicroSecPerFrame: 0 -> 40000\navih MaxBytesPerSec: 0 -> 1050\n"},
        {"mencoder's MaxBytesPerSec of 0", mencoder, {}, pcm, StrfAudio(), std::string(40, 's'), ""},
    };
    for (const TPlaceholderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRepairInput in(PlaceholderFile(c));
        ASSERT_TRUE(in.Mend());
        std::string lines = EditLines(in.Plan);
        // Length, TotalFrames and buffer sizes follow the data as for any file: not what is tested here.
        std::string kept;
        for (size_t at = 0; at < lines.size();) {
            const size_t end = lines.find('\n', at) + 1;
            const std::string line = lines.substr(at, end - at);
            if (!Holds(line, "Length:") && !Holds(line, "TotalFrames:") && !Holds(line, "BufferSize:")) kept += line;
            at = end;
        }
        EXPECT_EQ(kept, c.Lines);

        // Written where the model reads them: a second repair finds nothing, the copy no Error.
        TTempDir dir;
        const std::string input = dir.File("in.avi"), copy = dir.File("copy.avi");
        WriteWholeFile(input, in.Bytes);
        ASSERT_EQ(Repair("'" + input + "' -o '" + copy + "'").Status, 0);
        EXPECT_EQ(Repair("'" + copy + "' --dry-run").Out, "Nothing to repair.\n");
        EXPECT_FALSE(Holds(Faults(copy), "Error ")) << Faults(copy);
    }
}

// A writer killed mid-recording: the copy validates without an Error, and GStreamer plays it.
class KilledWriterFile : public testing::TestWithParam<std::string> {};

TEST_P(KilledWriterFile, CopyValidatesAndPlays) {
    const TKilledRecipe& recipe = KilledRecipe(GetParam());
    if (const std::string missing = MissingWriter(recipe); !missing.empty()) GTEST_SKIP() << missing;
    TTempDir dir;
    const std::string input = MakeKilledFile(dir, recipe), copy = dir.File("copy.avi");
    const TProgramRun run = Repair("'" + input + "' -o '" + copy + "'");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_FALSE(Holds(Faults(copy), "Error ")) << run.Out << Faults(copy);
    EXPECT_EQ(Repair("'" + copy + "' --dry-run").Out, "Nothing to repair.\n");
    if (recipe.Writer == "gstreamer") {
        EXPECT_TRUE(GstreamerPlays(copy));
    }
}
INSTANTIATE_TEST_SUITE_P(Recipes, KilledWriterFile, testing::ValuesIn(KilledRecipeNames()), NameOf);
