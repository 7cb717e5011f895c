// The decoding check and the frame preview on files ffmpeg writes at test time: every codec decodes
// clean with ffprobe's frame counts; a frame of garbage in an intact chunk is named by its chunk's
// offset where the structural validation rightly finds nothing; a cut file loses the time of the
// frames gone; the preview's picture is ffmpeg's picture of the same frame.

#include "decode/DecodeCheck.h"
#include "decode/FramePreview.h"
#include "decode/PreviewWorker.h"
#include "decode/Streams.h"
#include "model/AVIReader.h"
#include "tests/TempFile.h"
#include "tests/WriterFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <rapidjson/document.h>
#include <sstream>

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

TProgramRun Cli(const std::string& args) { return RunProgram(RAVELIN_CLI, args); }

std::string Ffmpeg(const TTempDir& dir, const std::string& name, const std::string& args) {
    const std::string path = dir.File(name);
    std::string log;
    const int status = RunCommand("ffmpeg -nostdin -v error -y " + args + " " + Quoted(path) + " 2>&1", &log);
    if (status != 0) throw std::runtime_error("ffmpeg failed: " + log);
    return path;
}

const std::string Video = "-f lavfi -i testsrc=size=160x120:rate=25 ";
const std::string Audio = "-f lavfi -i sine=r=44100:f=440 ";

// The frames ffprobe decodes of each stream, in stream order.
std::vector<int64_t> ProbedFrames(const std::string& path) {
    std::string out;
    EXPECT_EQ(
        RunCommand("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " + Quoted(path),
                   &out),
        0);
    std::vector<int64_t> counts;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) counts.push_back(std::atoll(line.c_str()));
    return counts;
}

// The payload of the number-th data chunk of stream id (from 0) overwritten with random bytes; its offset.
int64_t Garble(const std::string& path, const std::string& id, int number) {
    std::string bytes = ReadWholeFile(path);
    int seen = 0;
    for (const TDataChunkAt& chunk : DataChunks(bytes)) {
        if (chunk.Id != id || chunk.Size == 0 || seen++ != number) continue;
        std::mt19937 random(23);
        for (int64_t i = 0; i < chunk.Size; ++i)
            bytes[static_cast<size_t>(chunk.Offset + 8 + i)] = static_cast<char>(random());
        WriteWholeFile(path, bytes);
        return chunk.Offset;
    }
    ADD_FAILURE() << "no chunk " << number << " of " << id;
    return -1;
}

struct TCodecCase {
    const char* Name;
    std::string Args;
};

class DecodeCodecs : public testing::TestWithParam<TCodecCase> {};

TEST_P(DecodeCodecs, DecodeCleanWithFfprobesFrameCounts) {
    TTempDir dir;
    const std::string path = Ffmpeg(dir, std::string(GetParam().Name) + ".avi", GetParam().Args);
    const TFileDecodeCheck check = CheckDecoding(path);
    ASSERT_TRUE(check.Unreadable.empty()) << check.Unreadable;
    EXPECT_EQ(check.Status(), 0);
    const std::vector<int64_t> probed = ProbedFrames(path);
    ASSERT_EQ(check.Streams.size(), probed.size());
    for (size_t i = 0; i < probed.size(); ++i) {
        const TStreamDecodeCheck& stream = check.Streams[i];
        EXPECT_TRUE(stream.Unsupported.empty()) << stream.Unsupported;
        EXPECT_EQ(stream.Decoded, probed[i]) << "stream " << i << " " << stream.Codec;
        EXPECT_EQ(stream.Failed + stream.Concealed, 0) << "stream " << i << " " << stream.Codec;
        EXPECT_EQ(stream.TimeLost, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, DecodeCodecs,
    testing::Values(TCodecCase{"mpeg4_pcm", Video + Audio + "-t 0.4 -c:v mpeg4 -c:a pcm_s16le"},
                    TCodecCase{"h264_mp3", Video + Audio + "-t 0.4 -c:v libx264 -c:a libmp3lame"},
                    TCodecCase{"mjpeg_ac3", Video + Audio + "-t 0.4 -c:v mjpeg -pix_fmt yuvj420p -c:a ac3"},
                    TCodecCase{"raw", Video + "-frames:v 4 -c:v rawvideo -pix_fmt bgr24"},
                    TCodecCase{"huffyuv", Video + "-frames:v 4 -c:v huffyuv"},
                    TCodecCase{"ffv1", Video + "-frames:v 4 -c:v ffv1"},
                    TCodecCase{"dv",
                               "-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -c:v dvvideo -pix_fmt yuv420p"}),
    [](const testing::TestParamInfo<TCodecCase>& info) { return std::string(info.param.Name); });

// A frame of garbage in a chunk that is whole: found by its chunk, where validate finds nothing wrong.
TEST(DecodeCheck, GarbageFrameNamedByItsChunkWhileValidateFindsNothing) {
    TTempDir dir;
    const std::string path = Ffmpeg(dir, "garbled.avi", Video + Audio + "-t 1.2 -g 12 -c:v mpeg4 -c:a pcm_s16le");
    const int64_t offset = Garble(path, "00dc", 17);
    const TProgramRun run = Cli("decode-check --format json " + Quoted(path));
    EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
    std::istringstream lines(run.Out);
    std::string line;
    std::getline(lines, line);
    rapidjson::Document d;
    d.Parse(line.c_str());
    ASSERT_FALSE(d.HasParseError()) << line;
    const auto& problems = d["streams"][0]["problems"];
    ASSERT_EQ(problems.Size(), 1u) << line;
    EXPECT_EQ(problems[0]["offset"].GetInt64(), offset);
    EXPECT_EQ(problems[0]["frame"].GetInt64(), 17);
    EXPECT_NEAR(problems[0]["time"].GetDouble(), 17 * 0.04, 1e-9);
    EXPECT_FALSE(std::string(problems[0]["message"].GetString()).empty());
    EXPECT_EQ(d["streams"][1]["problems"].Size(), 0u);

    const TProgramRun validate = Cli("validate " + Quoted(path));
    EXPECT_EQ(validate.Status, 0) << validate.Out;
    EXPECT_NE(validate.Out.find("Found 0 error(s) and 0 warning(s)"), std::string::npos) << validate.Out;

    // Cut short inside its index, then repaired: the copy's check names the same frame, no other.
    WriteWholeFile(path, damage::CutAt(ReadWholeFile(path), static_cast<int64_t>(ReadWholeFile(path).size()) - 100));
    const std::string repaired = dir.File("repaired.avi");
    const TProgramRun repair = Cli("repair " + Quoted(path) + " -o " + Quoted(repaired));
    ASSERT_EQ(repair.Status, 0) << repair.Out << repair.Err;
    const TFileDecodeCheck check = CheckDecoding(repaired);
    EXPECT_EQ(check.Status(), 1);
    ASSERT_EQ(check.Streams.size(), 2u);
    ASSERT_EQ(check.Streams[0].Problems.size(), 1u);
    EXPECT_EQ(check.Streams[0].Problems[0].Frame, 17);
    EXPECT_EQ(check.Streams[0].Problems[0].Offset, offset);
    EXPECT_TRUE(check.Streams[1].Problems.empty());
}

// A download cut short: the time lost is the time of the frames that are gone, within one frame.
TEST(DecodeCheck, CutFileLosesTheTimeOfTheFramesGone) {
    TTempDir dir;
    const std::string whole = Ffmpeg(dir, "whole.avi", Video + Audio + "-t 4 -c:v mpeg4 -c:a pcm_s16le");
    const std::string bytes = ReadWholeFile(whole);
    const std::string cut = dir.File("cut.avi");
    WriteWholeFile(cut, damage::CutFraction(bytes, 0.55));
    int64_t framesLeft = 0;
    for (const TDataChunkAt& chunk : DataChunks(ReadWholeFile(cut)))
        if (chunk.Id == "00dc" && chunk.Offset + 8 + chunk.Size <= static_cast<int64_t>(ReadWholeFile(cut).size()))
            ++framesLeft;
    const TFileDecodeCheck check = CheckDecoding(cut);
    EXPECT_EQ(check.Status(), 1);
    ASSERT_EQ(check.Streams.size(), 2u);
    const double gone = (100 - framesLeft) * 0.04;
    EXPECT_NEAR(check.Streams[0].TimeLost, gone, 0.04 + 1e-9);
    EXPECT_NEAR(check.Streams[1].TimeLost, gone, 0.04 + 1e-9);
}

TEST(DecodeCheck, ExitStatusAndSchemaOverAFolder) {
    TTempDir dir;
    Ffmpeg(dir, "a.avi", Video + "-frames:v 3 -c:v mpeg4");
    const std::string garbled = Ffmpeg(dir, "b.avi", Video + "-frames:v 6 -c:v mpeg4");
    Garble(garbled, "00dc", 3);
    // A codec no decoder knows, named (the format's compression and the header's handler).
    std::string odd = ReadWholeFile(dir.File("a.avi"));
    const size_t strh = odd.find("strh"), strf = odd.find("strf");
    ASSERT_NE(strf, std::string::npos);
    odd.replace(strh + 8 + 4, 4, "QQZZ");
    odd.replace(strf + 8 + 16, 4, "QQZZ");
    const std::string unknown = dir.File("unknown.avi");
    WriteWholeFile(unknown, odd);

    const TProgramRun single = Cli("decode-check " + Quoted(unknown));
    EXPECT_EQ(single.Status, 2);
    EXPECT_NE(single.Out.find("'QQZZ'"), std::string::npos) << single.Out;
    EXPECT_EQ(Cli("decode-check " + Quoted(dir.File("a.avi"))).Status, 0);
    EXPECT_EQ(Cli("decode-check " + Quoted(garbled)).Status, 1);
    EXPECT_EQ(Cli("decode-check " + Quoted(dir.File("gone.avi"))).Status, 2);

    const TProgramRun batch =
        Cli("decode-check -j 2 --format json " + Quoted(dir.Path()) + " " + Quoted(dir.File("gone.avi")));
    EXPECT_EQ(batch.Status, 2);
    const std::string lines = dir.File("lines.json");
    WriteWholeFile(lines, batch.Out);
    std::string log;
    EXPECT_EQ(RunCommand(Quoted(RAVELIN_PYTHON) + " " + Quoted(SCHEMA_CHECKER) + " --lines " + Quoted(DECODE_SCHEMA) +
                             " " + Quoted(lines) + " 2>&1",
                         &log),
              0)
        << log << batch.Out;
    EXPECT_NE(batch.Out.find("\"summary\":{\"files\":4,\"clean\":1,\"damaged\":1,\"unreadable\":2"), std::string::npos)
        << batch.Out;
    const TProgramRun text = Cli("decode-check " + Quoted(dir.Path()));
    EXPECT_NE(text.Out.find("== " + dir.File("b.avi")), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("Checked 3 file(s): 1 clean, 1 damaged, 1 unreadable or unsupported"), std::string::npos)
        << text.Out;
}

// ffmpeg's RGB picture against the preview's, both at full size.
void ExpectSamePicture(const std::string& theirs, const TPreviewPicture& picture, const std::string& what) {
    ASSERT_EQ(theirs.size(), picture.Rgb.size()) << what;
    int64_t total = 0;
    int worst = 0;
    for (size_t i = 0; i < theirs.size(); ++i) {
        const int d = std::abs(static_cast<int>(static_cast<uint8_t>(theirs[i])) - picture.Rgb[i]);
        total += d;
        worst = std::max(worst, d);
    }
    // The same decoded picture; only the rounding of the colour conversion may differ.
    EXPECT_LT(static_cast<double>(total) / static_cast<double>(theirs.size()), 1.0) << what;
    EXPECT_LE(worst, 12) << what;
}

// The preview's picture of frame n against ffmpeg's picture of the same frame, both RGB at full size.
void ExpectPreviewIsFfmpegsFrame(const std::string& path, const std::vector<int64_t>& frames) {
    TAVIReader reader;
    ASSERT_EQ(reader.LoadFile(path), 0);
    TFramePreview preview(path, CollectStreams(reader));
    for (const int64_t n : frames) {
        const TPreviewPicture picture = preview.Picture(0, n);
        ASSERT_TRUE(picture.Error.empty()) << picture.Error;
        std::string theirs;
        ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -i " + Quoted(path) + " -vf 'select=eq(n\\," +
                                 std::to_string(n) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                             &theirs),
                  0);
        ExpectSamePicture(theirs, picture, "frame " + std::to_string(n));
    }
}

TEST(FramePreview, IntraOnlyFrameIsFfmpegsFrame) {
    TTempDir dir;
    ExpectPreviewIsFfmpegsFrame(Ffmpeg(dir, "mjpeg.avi", Video + "-frames:v 8 -c:v mjpeg -pix_fmt yuvj420p"), {5, 2});
}

// Scaled down to a small pane, the picture still tells the frame's own size, which the caption shows.
TEST(FramePreview, PictureScaledToFitKeepsTheFramesOwnSize) {
    TTempDir dir;
    const std::string path = Ffmpeg(dir, "mjpeg.avi", Video + "-frames:v 4 -c:v mjpeg -pix_fmt yuvj420p");
    TAVIReader reader;
    ASSERT_EQ(reader.LoadFile(path), 0);
    TFramePreview preview(path, CollectStreams(reader));
    const TPreviewPicture picture = preview.Picture(0, 2, {}, TPreviewFit{40, 40});
    ASSERT_TRUE(picture.Error.empty()) << picture.Error;
    EXPECT_EQ(picture.Width, 40);
    EXPECT_EQ(picture.Height, 30);
    EXPECT_EQ(picture.FrameWidth, 160);
    EXPECT_EQ(picture.FrameHeight, 120);
}

TEST(FramePreview, InterCodedFrameIsFfmpegsFrameFromItsKeyFrame) {
    TTempDir dir;
    // Frames asked out of order: forward within a run of predicted frames, back past the key frame.
    ExpectPreviewIsFfmpegsFrame(Ffmpeg(dir, "h264.avi", Video + "-frames:v 30 -c:v libx264 -bf 0 -g 12"),
                                {17, 18, 22, 3});
    ExpectPreviewIsFfmpegsFrame(Ffmpeg(dir, "mpeg4.avi", Video + "-frames:v 30 -c:v mpeg4 -g 30"), {29, 11});
}

// The preview's worker with its answers gathered, each awaited by its request's number.
class TWorkerProbe {
public:
    explicit TWorkerProbe(const std::string& path)
        : FWorker([this](TPreviewAnswer answer) {
              std::lock_guard<std::mutex> hold(FLock);
              FAnswers[answer.Number] = std::move(answer);
              FCame.notify_all();
          }) {
        TAVIReader reader;
        EXPECT_EQ(reader.LoadFile(path), 0);
        FStreams = CollectStreams(reader);
        FWorker.Open(std::make_unique<TFramePreview>(path, FStreams));
    }
    uint64_t Ask(int64_t chunk) {
        TPreviewRequest request;
        request.Offset = FStreams.at(0).Chunks.at(static_cast<size_t>(chunk)).Offset;
        return FWorker.Ask(request);
    }
    TPreviewAnswer Await(uint64_t number) {
        std::unique_lock<std::mutex> hold(FLock);
        EXPECT_TRUE(FCame.wait_for(hold, std::chrono::seconds(60), [&] { return FAnswers.count(number) != 0; }));
        return FAnswers[number];
    }
    std::map<uint64_t, TPreviewAnswer> Answers() {
        std::lock_guard<std::mutex> hold(FLock);
        return FAnswers;
    }
    TPreviewWorker& Worker() { return FWorker; }
    const TDecodeStream& Stream() const { return FStreams.at(0); }

private:
    std::vector<TDecodeStream> FStreams;
    std::mutex FLock;
    std::condition_variable FCame;
    std::map<uint64_t, TPreviewAnswer> FAnswers;
    TPreviewWorker FWorker;
};

// ffmpeg's RGB pictures of a 160x120 stream by the chunk each came from (they come in the order of
// display; each names the payload its packet came from); -1 for a picture no chunk starts at.
std::map<int64_t, std::string> FfmpegsByChunk(const std::string& path, const TDecodeStream& stream) {
    std::string theirs, positions;
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i " + Quoted(path) + " -f rawvideo -pix_fmt rgb24 -", &theirs), 0);
    EXPECT_EQ(RunCommand("ffprobe -v error -select_streams v -show_entries frame=pkt_pos -of csv=p=0 " + Quoted(path),
                         &positions),
              0);
    const size_t bytes = 160 * 120 * 3;
    std::map<int64_t, std::string> ffmpegs;
    std::istringstream lines(positions);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && (ffmpegs.size() + 1) * bytes <= theirs.size())
            ffmpegs[ChunkIndexAt(stream, std::atoll(line.c_str()) - 8)] = theirs.substr(ffmpegs.size() * bytes, bytes);
    return ffmpegs;
}

// The worker's answer for chunk, asked now, is ffmpeg's picture of it.
void ExpectFfmpegs(TWorkerProbe& probe, std::map<int64_t, std::string>& ffmpegs, int64_t chunk) {
    const TPreviewAnswer answer = probe.Await(probe.Ask(chunk));
    ASSERT_EQ(answer.Chunk, chunk);
    ASSERT_TRUE(answer.Picture.Error.empty()) << answer.Picture.Error;
    ExpectSamePicture(ffmpegs[chunk], answer.Picture, "chunk " + std::to_string(chunk));
}

TEST(FramePreview, WalkThroughAGopOfReorderedFramesBothWaysIsFfmpegs) {
    TTempDir dir;
    // B frames (shown before the frame coded ahead of them, and some referred to by nothing, which
    // are skipped on the way to the frame asked for) in one GOP.
    const std::string path = Ffmpeg(dir, "h264b.avi", Video + "-frames:v 80 -c:v libx264 -bf 3 -g 80");
    TWorkerProbe forward(path), back(path), backAtOnce(path);
    std::map<int64_t, std::string> ffmpegs = FfmpegsByChunk(path, forward.Stream());
    ASSERT_EQ(ffmpegs.size(), 80u);
    ASSERT_EQ(ffmpegs.count(-1), 0u);
    const auto expectFfmpegs = [&](TWorkerProbe& probe, int64_t chunk) { ExpectFfmpegs(probe, ffmpegs, chunk); };
    // On at once, as a held key asks: the decoder steps on a frame at a time.
    for (int64_t n = 0; n < 80; ++n) expectFfmpegs(forward, n);
    // Back from the last frame with the worker settled between steps: the pictures come from those it
    // made ready behind, decoded again from the key frame.
    expectFfmpegs(back, 79);
    for (int64_t n = 78; n >= 0; --n) {
        ASSERT_TRUE(back.Worker().WaitIdle(60000));
        expectFfmpegs(back, n);
    }
    // Back at once, as a held key asks: the runs of pictures made ready behind are broken off and
    // taken up again where their decoders stopped.
    for (int64_t n = 79; n >= 0; --n) expectFfmpegs(backAtOnce, n);
}

// Left on the first frame, the worker leaves decoders standing further into the GOP (B frames that
// others refer to among them); jumps onto them, past them and between them, and the next GOP, each
// give ffmpeg's picture.
TEST(FramePreview, JumpsIntoTheGopAfterARestAreFfmpegs) {
    TTempDir dir;
    const std::string path = Ffmpeg(dir, "h264-long.avi", Video + "-frames:v 260 -c:v libx264 -bf 3 -g 200");
    TWorkerProbe probe(path);
    std::map<int64_t, std::string> ffmpegs = FfmpegsByChunk(path, probe.Stream());
    ASSERT_EQ(ffmpegs.size(), 260u);
    ExpectFfmpegs(probe, ffmpegs, 0);
    for (const int64_t chunk : {199, 150, 151, 120, 107, 153, 40, 230, 198}) {
        ASSERT_TRUE(probe.Worker().WaitIdle(60000));
        ExpectFfmpegs(probe, ffmpegs, chunk);
    }
    // And at once, with no time to settle between.
    for (const int64_t chunk : {180, 110, 181, 60}) ExpectFfmpegs(probe, ffmpegs, chunk);
}

TEST(FramePreview, StaleRequestIsDroppedForTheNewest) {
    TTempDir dir;
    const std::string path = Ffmpeg(dir, "long-gop.avi", Video + "-frames:v 400 -c:v libx264 -bf 0 -g 400");
    TWorkerProbe probe(path);
    // The last frame of the GOP is a long decoding; the request that follows at once ends it.
    const uint64_t stale = probe.Ask(399);
    const uint64_t newest = probe.Ask(3);
    const TPreviewAnswer answer = probe.Await(newest);
    EXPECT_EQ(answer.Chunk, 3);
    EXPECT_TRUE(answer.Picture.Error.empty()) << answer.Picture.Error;
    ASSERT_TRUE(probe.Worker().WaitIdle(60000));
    EXPECT_EQ(probe.Answers().count(stale), 0u);
    EXPECT_EQ(probe.Answers().size(), 1u);
}

TEST(FramePreview, AudioBlockAsWaveform) {
    TTempDir dir;
    const std::string path = Ffmpeg(dir, "tone.avi", Audio + "-t 0.5 -c:a pcm_s16le");
    TAVIReader reader;
    ASSERT_EQ(reader.LoadFile(path), 0);
    TFramePreview preview(path, CollectStreams(reader));
    const TPreviewWaveform wave = preview.Waveform(0, 2, 64);
    ASSERT_TRUE(wave.Error.empty()) << wave.Error;
    EXPECT_EQ(wave.Channels, 1);
    EXPECT_EQ(wave.SampleRate, 44100);
    EXPECT_GT(wave.Samples, 0);
    // The sine of ffmpeg's source swings to 1/8 of full scale either way.
    const float high = *std::max_element(wave.High[0].begin(), wave.High[0].end());
    const float low = *std::min_element(wave.Low[0].begin(), wave.Low[0].end());
    EXPECT_NEAR(high, 0.125, 0.01);
    EXPECT_NEAR(low, -0.125, 0.01);
    EXPECT_GT(wave.Time, 0.0);
}

} // namespace
