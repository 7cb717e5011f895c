// Key-frame decisions from a chunk's bytes, against the flags ffmpeg itself writes into idx1.

#include "platform/LittleEndian.h"
#include "repair/KeyFrames.h"
#include "tests/LoadFixture.h"
#include "tests/RepairInput.h"
#include "tests/WriterFiles.h"

#include <gtest/gtest.h>

namespace {
struct TRuleCase {
    const char* Type;
    uint32_t Handler;
    uint32_t Compression;
    TKeyFrameRule Rule;
};

// Every frame of this ffmpeg-written file with its idx1 key flag (what ffmpeg's packet flags were),
// in file order.
void CheckAgainstFfmpeg(const std::string& encoder, TKeyFrameRule rule, const std::string& size = "160x120") {
    TTempDir dir;
    const std::string path = dir.File("k.avi");
    std::string log;
    // A moving picture and a scene cut, so that the encoder mixes intra and predicted frames.
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + size + ":rate=25 -t 3 " + encoder +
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
        {"vids", MakeFourCC("DIV3"), MakeFourCC("DIV3"), TKeyFrameRule::MsMpeg4},
        {"vids", MakeFourCC("MP42"), MakeFourCC("mp42"), TKeyFrameRule::MsMpeg4},
        {"vids", MakeFourCC("H263"), MakeFourCC("H263"), TKeyFrameRule::H263},
        {"vids", MakeFourCC("VP80"), MakeFourCC("VP80"), TKeyFrameRule::Vp8},
        {"vids", 0, MakeFourCC("VP90"), TKeyFrameRule::Vp9},
        {"vids", MakeFourCC("mpg2"), MakeFourCC("mpg2"), TKeyFrameRule::Mpeg12},
        {"vids", MakeFourCC("HEVC"), MakeFourCC("hev1"), TKeyFrameRule::Hevc},
        {"vids", MakeFourCC("AV01"), MakeFourCC("AV01"), TKeyFrameRule::Av1},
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
        // Version 3: type bits 00 (intra) or 01; bits 10 are no picture. Version 1: after its start code.
        // Zeroed bytes (no quantiser) are no picture.
        {TKeyFrameRule::MsMpeg4, {0x08, 0x55}, true},
        {TKeyFrameRule::MsMpeg4, {0x48, 0x55}, false},
        {TKeyFrameRule::MsMpeg4, {0x88}, std::nullopt},
        {TKeyFrameRule::MsMpeg4, {0, 0, 1, 0, 0x02, 0x40}, false},
        {TKeyFrameRule::MsMpeg4, {0, 0, 0, 0, 0, 0}, std::nullopt},
        // H.263 QCIF, intra then inter; PLUSPTYPE with UFEP 1 and picture type I, then P; no start code.
        {TKeyFrameRule::H263, {0, 0, 0x80, 0x02, 0x08}, true},
        {TKeyFrameRule::H263, {0, 0, 0x80, 0x02, 0x0A}, false},
        {TKeyFrameRule::H263, {0, 0, 0x80, 0x02, 0x1C, 0x80, 0x00, 0x00}, true},
        {TKeyFrameRule::H263, {0, 0, 0x80, 0x02, 0x1C, 0x80, 0x00, 0x04}, false},
        {TKeyFrameRule::H263, {0, 0, 0x90, 0x02, 0x08}, std::nullopt},
        // VP8: a key frame with its start code, an inter frame, a key bit without the start code.
        {TKeyFrameRule::Vp8, {0x50, 0x42, 0x00, 0x9D, 0x01, 0x2A}, true},
        {TKeyFrameRule::Vp8, {0x31, 0x02, 0x00}, false},
        {TKeyFrameRule::Vp8, {0x50, 0x42, 0x00, 0x00, 0x00, 0x00}, std::nullopt},
        // VP9 profile 0: key, inter, a frame shown again; profile 3 has a reserved bit first.
        {TKeyFrameRule::Vp9, {0x82}, true},
        {TKeyFrameRule::Vp9, {0x86}, false},
        {TKeyFrameRule::Vp9, {0x88}, false},
        {TKeyFrameRule::Vp9, {0xB0, 0x00}, true},
        {TKeyFrameRule::Vp9, {0x42}, std::nullopt},
        // MPEG-2: sequence header, GOP, then an I picture; a P picture; a B picture.
        {TKeyFrameRule::Mpeg12, {0, 0, 1, 0xB3, 0x0A, 0, 0, 1, 0xB8, 0, 0, 1, 0x00, 0x00, 0x0F}, true},
        {TKeyFrameRule::Mpeg12, {0, 0, 1, 0x00, 0x01, 0x50}, false},
        {TKeyFrameRule::Mpeg12, {0, 0, 1, 0x00, 0x00, 0x98}, false},
        // HEVC: VPS, SPS, PPS then a CRA slice; a trailing slice; IDR length-prefixed.
        {TKeyFrameRule::Hevc, {0, 0, 0, 1, 0x40, 1, 0, 0, 1, 0x42, 1, 0, 0, 1, 0x44, 1, 0, 0, 1, 0x2A, 1}, true},
        {TKeyFrameRule::Hevc, {0, 0, 0, 1, 0x02, 1, 0xD0}, false},
        {TKeyFrameRule::Hevc, {0, 0, 0, 2, 0x26, 1}, true},
        // AV1: temporal delimiter, sequence header, then a frame of type KEY; an inter frame; a frame
        // shown again; a sequence header with a reduced still-picture header; an OBU cut in its size.
        {TKeyFrameRule::Av1, {0x12, 0x00, 0x0A, 0x01, 0x00, 0x32, 0x01, 0x10}, true},
        {TKeyFrameRule::Av1, {0x12, 0x00, 0x32, 0x01, 0x30}, false},
        {TKeyFrameRule::Av1, {0x12, 0x00, 0x1A, 0x01, 0x80}, false},
        {TKeyFrameRule::Av1, {0x0A, 0x01, 0x18, 0x32, 0x01, 0x60}, true},
        {TKeyFrameRule::Av1, {0x12, 0x00, 0x32}, std::nullopt},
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

// Codecs that need an encoder this ffmpeg may lack; each frame's decision against ffmpeg's own flag.
TEST(KeyFrames, OtherCodecsAgreeWithFfmpeg) {
    struct TCase {
        const char* Encoder; // as ffmpeg -encoders lists it
        const char* Options;
        TKeyFrameRule Rule;
        const char* Size;
    };
    const TCase cases[] = {
        {"msmpeg4", "-c:v msmpeg4", TKeyFrameRule::MsMpeg4, "160x120"},
        {"msmpeg4v2", "-c:v msmpeg4v2", TKeyFrameRule::MsMpeg4, "160x120"},
        {"h263", "-c:v h263", TKeyFrameRule::H263, "176x144"},
        {"libvpx", "-c:v libvpx", TKeyFrameRule::Vp8, "160x120"},
        // Alternate reference frames make superframes and hidden frames.
        {"libvpx-vp9", "-c:v libvpx-vp9 -deadline realtime -auto-alt-ref 1 -lag-in-frames 8", TKeyFrameRule::Vp9,
         "160x120"},
        {"mpeg2video", "-c:v mpeg2video -bf 2", TKeyFrameRule::Mpeg12, "160x120"},
        {"mpeg1video", "-c:v mpeg1video", TKeyFrameRule::Mpeg12, "160x120"},
        // ffmpeg's AVI writer has no code of its own for HEVC: it is given one.
        {"libx265", "-c:v libx265 -tag:v HEVC -x265-params log-level=error", TKeyFrameRule::Hevc, "160x120"},
        {"libaom-av1", "-c:v libaom-av1 -cpu-used 8", TKeyFrameRule::Av1, "160x120"},
    };
    std::string encoders;
    ASSERT_EQ(RunCommand("ffmpeg -hide_banner -encoders 2>/dev/null", &encoders), 0);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Encoder);
        if (encoders.find(std::string(" ") + c.Encoder + " ") == std::string::npos) {
            std::cout << "[  SKIPPED ] " << c.Encoder << ": this ffmpeg has no such encoder\n";
            continue;
        }
        CheckAgainstFfmpeg(c.Options, c.Rule, c.Size);
    }
}

// An old idx1 cut short or partly zeroed still decides for the chunks its surviving entries name,
// when the codec tells nothing: a real writer's file whose codec code the repair does not know.
TEST(KeyFrames, SurvivingEntriesOfADamagedIdx1Decide) {
    TTempDir dir;
    const std::string path = dir.File("u.avi");
    std::string log;
    ASSERT_EQ(
        RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 3 -c:v mpeg4 -g 10 '" +
                       path + "' 2>&1",
                   &log),
        0)
        << log;
    // The codec's code in strh and strf made one the repair does not know.
    std::string clean = ReadWholeFile(path);
    for (size_t at = clean.find("FMP4"); at < 4096; at = clean.find("FMP4", at)) clean.replace(at, 4, "QZQZ");
    const size_t idx1 = clean.rfind("idx1");
    ASSERT_NE(idx1, std::string::npos);
    const int64_t entries = (static_cast<int64_t>(clean.size()) - static_cast<int64_t>(idx1) - 8) / 16;
    ASSERT_EQ(entries, 75);
    const int64_t half = entries / 2;
    const int64_t firstEntry = static_cast<int64_t>(idx1) + 8;
    struct TCase {
        const char* Name;
        std::string Bytes;
        int64_t LostFrom, LostTo; // entries gone
    };
    const TCase cases[] = {
        {"cut", damage::CutAt(clean, firstEntry + half * 16 + 5), half, entries},
        {"zeroed", damage::ZeroBlock(clean, firstEntry + 10 * 16, 20 * 16), 10, 30},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRepairInput in(c.Bytes);
        ASSERT_TRUE(in.Scan());
        repair::DecideKeyFrames(in.Source, in.Control, in.Plan);
        ASSERT_EQ(in.Plan.Data.size(), 75u);
        int decided = 0, keys = 0;
        for (int64_t i = 0; i < entries; ++i) {
            const repair::TDataChunk& d = in.Plan.Data[static_cast<size_t>(i)];
            const bool lost = i >= c.LostFrom && i < c.LostTo;
            const bool oldKey = (GetU32LE(reinterpret_cast<const uint8_t*>(clean.data()) + firstEntry + i * 16 + 4) &
                                 AVIIF_KEYFRAME) != 0;
            EXPECT_EQ(d.Guessed, lost) << "frame " << i;
            if (lost) continue;
            EXPECT_EQ(d.Key, oldKey) << "frame " << i;
            ++decided;
            keys += d.Key ? 1 : 0;
        }
        EXPECT_GE(decided, 30);
        EXPECT_LT(keys, decided);
    }
}

// A standard index cut off by the end of the file: its whole entries still decide for their chunks.
TEST(KeyFrames, SurvivingEntriesOfACutStandardIndexDecide) {
    using namespace avi;
    TStreamHeader opaque;
    opaque.Handler = "XVQZ";
    const std::string hdrl = List("hdrl", {Avih(), List("strl", {Strh(opaque), StrfVideo(64, 48, "XVQZ")})});
    const std::vector<std::string> chunks = {Chunk("00dc", "key one!"), Chunk("00dc", "deltas"),
                                             Chunk("00dc", "delta again!"), Chunk("00dc", "key two!")};
    const bool keys[] = {true, false, false, true};
    // Offsets from a base of 0: the payload's place in the file.
    size_t at = 12 + hdrl.size() + 12;
    std::string entries;
    for (size_t i = 0; i < chunks.size(); ++i) {
        entries += U32(static_cast<uint32_t>(at + 8)) +
                   U32(static_cast<uint32_t>(chunks[i].size() - 8) | (keys[i] ? 0u : 0x80000000u));
        at += chunks[i].size();
    }
    const std::string ix00 = Chunk("ix00", U16(2) + U8(0) + U8(1) + U32(4) + "00dc" + U64(0) + U32(0) + entries);
    std::vector<std::string> movi = chunks;
    movi.push_back(ix00);
    const std::string whole = Riff("AVI ", {hdrl, List("movi", movi)});
    // Cut inside the third entry: two whole entries are left.
    TRepairInput in(whole.substr(0, whole.size() - ix00.size() + 8 + 24 + 2 * 8 + 5));
    ASSERT_TRUE(in.Scan());
    repair::DecideKeyFrames(in.Source, in.Control, in.Plan);
    std::vector<std::pair<bool, bool>> decided; // key, guessed
    for (const repair::TDataChunk& d : in.Plan.Data) decided.emplace_back(d.Key, d.Guessed);
    EXPECT_EQ(decided, (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}, {true, true}, {true, true}}))
        << in.Lines();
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
