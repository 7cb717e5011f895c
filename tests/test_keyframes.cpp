// Key-frame decisions from a chunk's bytes, against the flags ffmpeg itself writes into idx1.

#include "repair/KeyFrames.h"
#include "tests/LoadFixture.h"
#include "tests/RepairInput.h"

#include <gtest/gtest.h>

namespace {
struct TRuleCase {
    const char* Type;
    uint32_t Handler;
    uint32_t Compression;
    TKeyFrameRule Rule;
};

// Every frame of this ffmpeg-written file with its idx1 key flag, in file order.
void CheckAgainstFfmpeg(const std::string& encoder, TKeyFrameRule rule) {
    TTempDir dir;
    const std::string path = dir.File("k.avi");
    std::string log;
    // A moving picture and a scene cut, so that the encoder mixes intra and predicted frames.
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 3 " + encoder +
                             " -g 10 '" + path + "' 2>&1",
                         &log),
              0)
        << log;
    const auto r = LoadPath(path);
    ASSERT_EQ(r.Status, S_OK);
    TAVICommonChunk* idx1 = nullptr;
    ASSERT_EQ(r.Root().FindChunkByName(FOURCC_idx1, true, idx1), S_OK);
    TAVICommonChunk* movi = nullptr;
    ASSERT_EQ(r.Root().FindChunkByNameAndType(FOURCC_LIST, FOURCC_movi, true, movi), S_OK);
    std::vector<bool> flags;
    for (const auto& e : idx1->Idx1()->Entries)
        if (e.ChunkId == MakeFourCC("00dc")) flags.push_back((e.Flags & AVIIF_KEYFRAME) != 0);
    size_t frame = 0;
    int keys = 0;
    for (const auto& chunk : movi->SubChunks) {
        if (chunk->ChunkId != MakeFourCC("00dc")) continue;
        ASSERT_LT(frame, flags.size());
        std::vector<uint8_t> bytes(std::min<int64_t>(chunk->ChunkSize, KeyFrameProbeFirst));
        ASSERT_TRUE(r.Reader->Stream->Seek(chunk->ChunkOffset + 8));
        ASSERT_EQ(r.Reader->Stream->Read(bytes.data(), static_cast<int64_t>(bytes.size())),
                  static_cast<int64_t>(bytes.size()));
        const auto key = IsKeyFrame(rule, bytes.data(), bytes.size(), bytes.size() == size_t(chunk->ChunkSize));
        ASSERT_TRUE(key.has_value()) << "frame " << frame;
        EXPECT_EQ(*key, flags[frame]) << "frame " << frame;
        keys += *key ? 1 : 0;
        ++frame;
    }
    EXPECT_EQ(frame, flags.size());
    // 75 frames with a key frame every 10 at most.
    EXPECT_EQ(frame, 75u);
    EXPECT_GE(keys, 8);
    EXPECT_LT(keys, 75);
}
} // namespace

TEST(KeyFrames, RuleFollowsStreamTypeAndCodec) {
    const TRuleCase cases[] = {
        {"auds", 0, 1, TKeyFrameRule::Always},
        {"iavs", MakeFourCC("dvsd"), 0, TKeyFrameRule::Always},
        {"vids", MakeFourCC("MJPG"), MakeFourCC("MJPG"), TKeyFrameRule::Always},
        {"vids", 0, MakeFourCC("mjpg"), TKeyFrameRule::Always},
        {"vids", MakeFourCC("dvsd"), MakeFourCC("dvsd"), TKeyFrameRule::Always},
        {"vids", 0, 0, TKeyFrameRule::Always}, // BI_RGB
        {"vids", MakeFourCC("DIB "), 0, TKeyFrameRule::Always},
        {"vids", MakeFourCC("HFYU"), MakeFourCC("HFYU"), TKeyFrameRule::Always},
        {"vids", MakeFourCC("I420"), MakeFourCC("I420"), TKeyFrameRule::Always},
        {"vids", MakeFourCC("xvid"), MakeFourCC("XVID"), TKeyFrameRule::Mpeg4Part2},
        {"vids", MakeFourCC("FMP4"), MakeFourCC("FMP4"), TKeyFrameRule::Mpeg4Part2},
        {"vids", MakeFourCC("divx"), MakeFourCC("DX50"), TKeyFrameRule::Mpeg4Part2},
        {"vids", MakeFourCC("H264"), MakeFourCC("H264"), TKeyFrameRule::H264},
        {"vids", MakeFourCC("x264"), MakeFourCC("avc1"), TKeyFrameRule::H264},
        // The format's compression outranks the handler; an unknown one leaves it to the old index.
        {"vids", MakeFourCC("XVID"), MakeFourCC("MJPG"), TKeyFrameRule::Always},
        {"vids", MakeFourCC("XVID"), MakeFourCC("WMV3"), TKeyFrameRule::Mpeg4Part2},
        {"vids", MakeFourCC("cvid"), MakeFourCC("cvid"), TKeyFrameRule::FromIndex},
        {"vids", MakeFourCC("DIV3"), MakeFourCC("DIV3"), TKeyFrameRule::FromIndex},
        {"txts", 0, 0, TKeyFrameRule::FromIndex},
    };
    for (const auto& c : cases) {
        const uint32_t type = MakeFourCC({c.Type[0], c.Type[1], c.Type[2], c.Type[3], '\0'});
        EXPECT_EQ(KeyFrameRuleFor(type, c.Handler, c.Compression), c.Rule)
            << c.Type << " " << FourCCToStr(c.Handler) << " " << FourCCToStr(c.Compression);
    }
}

TEST(KeyFrames, BytesDecideWhereTheCodecAllows) {
    struct TCase {
        TKeyFrameRule Rule;
        std::vector<uint8_t> Bytes;
        std::optional<bool> Key;
    };
    const TCase cases[] = {
        // VOL header, then an I-VOP; a P-VOP; a B-VOP; no VOP at all; a VOP start code cut after its code.
        {TKeyFrameRule::Mpeg4Part2, {0, 0, 1, 0x20, 0x08, 0, 0, 1, 0xB6, 0x10}, true},
        {TKeyFrameRule::Mpeg4Part2, {0, 0, 1, 0xB6, 0x50, 0x11}, false},
        {TKeyFrameRule::Mpeg4Part2, {0, 0, 1, 0xB6, 0x90}, false},
        {TKeyFrameRule::Mpeg4Part2, {0, 0, 1, 0xB2, 'x', 'y'}, std::nullopt},
        {TKeyFrameRule::Mpeg4Part2, {0, 0, 1, 0xB6}, std::nullopt},
        {TKeyFrameRule::Mpeg4Part2, {}, std::nullopt},
        // Start codes: SPS, PPS, then an IDR slice; a non-IDR slice first; SEI only.
        {TKeyFrameRule::H264, {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88}, true},
        {TKeyFrameRule::H264, {0, 0, 0, 1, 0x41, 0x9A}, false},
        {TKeyFrameRule::H264, {0, 0, 0, 1, 0x06, 0x05, 0xFF}, std::nullopt},
        // Length-prefixed: a 2-byte SEI, then an IDR slice; a length that runs past the bytes given.
        {TKeyFrameRule::H264, {0, 0, 0, 2, 0x06, 0x05, 0, 0, 0, 2, 0x65, 0x88}, true},
        {TKeyFrameRule::H264, {0, 0, 0, 2, 0x06, 0x05, 0, 0, 0x10, 0}, std::nullopt},
        {TKeyFrameRule::H264, {0, 0, 0, 2, 0x01, 0x9A}, false},
        {TKeyFrameRule::Always, {}, true},
        {TKeyFrameRule::FromIndex, {0, 0, 1, 0xB6, 0}, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(IsKeyFrame(c.Rule, c.Bytes.data(), c.Bytes.size(), true), c.Key) << "case " << i;
    }
}

TEST(KeyFrames, Mpeg4Part2FramesAgreeWithFfmpeg) { CheckAgainstFfmpeg("-c:v mpeg4", TKeyFrameRule::Mpeg4Part2); }

TEST(KeyFrames, H264FramesAgreeWithFfmpeg) {
    CheckAgainstFfmpeg("-c:v libx264 -preset ultrafast -pix_fmt yuv420p", TKeyFrameRule::H264);
}

// Over a scanned plan: the data decides where the codec tells, else an old index entry that agrees
// with the chunk, else the frame is a guessed key frame.
TEST(KeyFrames, EachDataChunkOfAPlanIsDecided) {
    using namespace avi;
    TStreamHeader opaque, mpeg4;
    opaque.Handler = "XVQZ";
    mpeg4.Handler = "MP4V";
    const std::string hdrl = List("hdrl", {Avih(), List("strl", {Strh(opaque), StrfVideo(64, 48, "XVQZ")}),
                                           List("strl", {Strh(mpeg4), StrfVideo(64, 48, "MP4V")})});
    const std::string vop = std::string("\0\0\1\xB6", 4);
    const std::vector<std::string> chunks = {
        Chunk("00dc", "listed, not key"), Chunk("00dc", "not listed"), Chunk("01dc", vop + '\x40' + "predicted"),
        Chunk("01dc", vop + '\x00' + "intra"), Chunk("01dc", "no start code, listed as key")};
    // The old idx1 lists the first chunk as no key frame and the last one as a key frame.
    const std::string idx1 = Chunk("idx1", "00dc" + U32(0) + U32(4) + U32(15) + "01dc" + U32(0x10) +
                                               U32(static_cast<uint32_t>(4 + chunks[0].size() + chunks[1].size() +
                                                                         chunks[2].size() + chunks[3].size())) +
                                               U32(28));
    TRepairInput in(Riff("AVI ", {hdrl, List("movi", chunks), idx1}));
    ASSERT_TRUE(in.Scan());
    repair::DecideKeyFrames(in.Source, in.Control, in.Plan);
    std::vector<std::pair<bool, bool>> decided; // key, guessed
    for (const repair::TDataChunk& d : in.Plan.Data) decided.emplace_back(d.Key, d.Guessed);
    EXPECT_EQ(decided, (std::vector<std::pair<bool, bool>>{
                           {false, false}, {true, true}, {false, false}, {true, false}, {true, false}}));
}
