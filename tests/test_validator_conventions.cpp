// The validator against what common writers do consistently and readers accept: clean files of
// ffmpeg, mencoder and GStreamer give no Warning, and each writer's convention is accepted exactly,
// the same value one step further still a finding. Two recordings joined end to end are one Warning.

#include "tests/AviBuilder.h"
#include "tests/TempFile.h"
#include "tests/WriterFiles.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace avi;

namespace {
// The Warning and Error lines of ravelin-cli validate, one a line.
std::string Faults(const std::string& path) {
    const TProgramRun run = RunProgram(RAVELIN_CLI, "validate '" + path + "' --plugin '" CALDRITH "'");
    std::string faults;
    size_t at = 0;
    while (at < run.Out.size()) {
        const size_t end = run.Out.find('\n', at);
        const std::string line = run.Out.substr(at, end - at);
        if (line.rfind("Warning ", 0) == 0 || line.rfind("Error ", 0) == 0) faults += line + "\n";
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return faults;
}
std::string FaultsOf(const std::string& bytes) {
    TTempFile file(bytes);
    return Faults(file.Path());
}
std::string Hex(size_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(v));
    return text;
}
bool Holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

std::string Frames(int count) {
    std::string frames;
    for (int i = 0; i < count; ++i) frames += Chunk("00dc", std::string(10, static_cast<char>('a' + i % 26)));
    return frames;
}
std::string Idx1(int count) {
    std::string entries;
    for (int i = 0; i < count; ++i) entries += "00dc" + U32(0x10) + U32(4 + 18 * static_cast<uint32_t>(i)) + U32(10);
    return Chunk("idx1", entries);
}

// A video file in two RIFF parts, as writers lay out files past 1 GiB, only small: the first part
// holds firstFrames frames, the AVIX part opens with nextOpening and holds nextFrames frames more.
struct TTwoParts {
    uint32_t TotalFrames = 0, GrandFrames = 0;
    int FirstFrames = 5, NextFrames = 3;
    std::string NextOpening; // chunks before the frames of the AVIX part
};
std::string TwoParts(const TTwoParts& p) {
    TMainHeader mh;
    mh.Streams = 1;
    mh.TotalFrames = p.TotalFrames;
    TStreamHeader vh;
    vh.Length = static_cast<uint32_t>(p.FirstFrames + p.NextFrames);
    vh.SuggestedBufferSize = 64;
    const std::string dmlh = Chunk("dmlh", U32(p.GrandFrames) + std::string(244, '\0'));
    const std::string hdrl = List("hdrl", {Avih(mh), List("strl", {Strh(vh), StrfVideo()}), List("odml", {dmlh})});
    return Riff("AVI ", {hdrl, List("movi", {Frames(p.FirstFrames)}), Idx1(p.FirstFrames)}) +
           Riff("AVIX", {List("movi", {p.NextOpening + Frames(p.NextFrames)})});
}

} // namespace

class CleanWriterFile : public testing::TestWithParam<std::string> {};

TEST_P(CleanWriterFile, GivesNoWarning) {
    const TWriterRecipe& recipe = WriterRecipe(GetParam());
    if (const std::string missing = MissingWriter(recipe); !missing.empty()) GTEST_SKIP() << missing;
    TTempDir dir;
    EXPECT_EQ(Faults(MakeWriterFile(dir, recipe)), "");
}
INSTANTIATE_TEST_SUITE_P(Recipes, CleanWriterFile, testing::ValuesIn(SmallRecipeNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return RecipeTestName(info.param); });

// ffmpeg's avih TotalFrames counts the frame that opens the AVIX part when the first part ends right
// before it (a 1.2 GB file of raw frames shows it); one frame more, or the count without a frame
// opening the next part, is still a finding.
TEST(WriterConventions, TotalFramesMayCountTheFrameThatOpensTheNextPart) {
    const struct {
        uint32_t TotalFrames;
        std::string NextOpening;
        bool Warned;
    } cases[] = {
        {5, "", false}, {6, "", false}, {6, Chunk("JUNK", "pad"), false}, // the frame opens the part's data still
        {7, "", true},  {4, "", true},  {6, Chunk("ix00", std::string(24, '\0')), true},
    };
    for (const auto& c : cases) {
        TTwoParts p;
        p.TotalFrames = c.TotalFrames;
        p.GrandFrames = 8;
        p.NextOpening = c.NextOpening;
        const std::string faults = FaultsOf(TwoParts(p));
        EXPECT_EQ(Holds(faults, "TotalFrames is"), c.Warned) << c.TotalFrames << " " << c.NextOpening << "\n" << faults;
    }
    // In a file of one part the count is the frames it holds.
    TTwoParts one;
    one.TotalFrames = 6;
    const std::string first = TwoParts(one).substr(0, TwoParts(one).find("RIFF", 4));
    EXPECT_TRUE(Holds(FaultsOf(first), "TotalFrames is 6, the first RIFF holds 5"));
}

// mencoder writes the first part's frame count as dmlh GrandFrames, as it does in avih TotalFrames.
TEST(WriterConventions, GrandFramesMayCountTheFirstPartLikeTotalFrames) {
    const struct {
        uint32_t GrandFrames, TotalFrames;
        bool Warned;
    } cases[] = {
        {8, 5, false}, // every frame
        {5, 5, false}, // mencoder's
        {5, 6, true},  // the first part's count, but avih says otherwise
        {6, 6, true},
    };
    for (const auto& c : cases) {
        TTwoParts p;
        p.GrandFrames = c.GrandFrames;
        p.TotalFrames = c.TotalFrames;
        const std::string faults = FaultsOf(TwoParts(p));
        EXPECT_EQ(Holds(faults, "GrandFrames is"), c.Warned) << c.GrandFrames << "/" << c.TotalFrames << "\n" << faults;
    }
}

// GStreamer's audio Length is the stream's duration rounded: a few samples off, never a chunk.
TEST(WriterConventions, AudioLengthMayMissTheSamplesByLessThanAChunk) {
    // Stereo 16-bit PCM in chunks of 1000, 1000 and 500 samples: 2500 samples.
    const std::string audio = Chunk("01wb", std::string(4000, 'a')) + Chunk("01wb", std::string(4000, 'b')) +
                              Chunk("01wb", std::string(2000, 'c'));
    const struct {
        uint32_t Length;
        bool Warned;
    } cases[] = {{2500, false}, {2499, false}, {2501, false}, {2001, false}, {2000, true}, {3000, true}, {0, true}};
    for (const auto& c : cases) {
        TMainHeader mh;
        mh.TotalFrames = 1;
        TStreamHeader vh;
        vh.Length = 1;
        vh.SuggestedBufferSize = 64;
        TStreamHeader ah;
        ah.Type = "auds";
        ah.Handler = std::string(4, '\0');
        ah.Rate = 44100;
        ah.SampleSize = 4;
        ah.Length = c.Length;
        ah.SuggestedBufferSize = 4000;
        const std::string hdrl =
            List("hdrl", {Avih(mh), List("strl", {Strh(vh), StrfVideo()}), List("strl", {Strh(ah), StrfAudio()})});
        const std::string faults = FaultsOf(Riff("AVI ", {hdrl, List("movi", {Frames(1) + audio})}));
        EXPECT_EQ(Holds(faults, "Length is"), c.Warned) << c.Length << "\n" << faults;
    }
}

// cat a.avi b.avi: the second RIFF of form 'AVI ' is a Warning of its own, and the first recording's
// headers are held against its own chunks only.
TEST(JoinedRecordings, ASecondRiffAviIsAnotherRecording) {
    TTwoParts p;
    p.TotalFrames = 5;
    p.GrandFrames = 8;
    const std::string one = TwoParts(p);
    ASSERT_EQ(FaultsOf(one).find("Warning [Dovrel"), std::string::npos) << FaultsOf(one);
    const std::string joined = FaultsOf(one + one + one);
    EXPECT_TRUE(Holds(joined, "another recording starts here")) << joined;
    size_t count = 0;
    for (size_t at = joined.find("another recording"); at != std::string::npos;
         at = joined.find("another recording", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << joined;
    EXPECT_FALSE(Holds(joined, "Length is")) << joined;
    EXPECT_FALSE(Holds(joined, "GrandFrames is")) << joined;

    if (const std::string missing = MissingWriter(WriterRecipe("ffmpeg-mpeg4-pcm")); !missing.empty())
        GTEST_SKIP() << missing;
    TTempDir dir;
    const std::string bytes = ReadWholeFile(MakeWriterFile(dir, "ffmpeg-mpeg4-pcm"));
    const std::string faults = FaultsOf(damage::Joined(bytes, bytes));
    EXPECT_EQ(faults, "Warning [Brenmoor Validator] 'RIFF' at " + Hex(bytes.size()) +
                          ": a further RIFF chunk of form 'AVI ': another recording starts here, as when two files "
                          "are joined end to end; its chunks are not counted with the first one's\n");
}
