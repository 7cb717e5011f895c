// The repair's mends on their own: a built file scanned, then each mend's edits and change lines
// checked in the plan, before anything is laid out.

#include "platform/FourCC.h"
#include "repair/Change.h"
#include "tests/RepairInput.h"

#include <gtest/gtest.h>

using namespace avi;
using namespace repairfixture;
using repair::Hex;
using repair::TFieldWrite;

namespace {
const std::vector<std::string> Frames = {Chunk("00dc", std::string(10, 'v')), Chunk("01wb", std::string(8, 'a')),
                                         Chunk("00dc", std::string(7, 'w'))};

int64_t At(const std::string& bytes, const std::string& what, size_t from = 0) {
    return static_cast<int64_t>(bytes.find(what, from));
}

std::string Lines(const repair::TChunkEdit& edit) {
    std::string text;
    for (const TRepairChange& c : edit.Changes) text += c.Line() + "\n";
    return text;
}

// Each write as the field's name and the value.
std::vector<std::pair<std::string, uint64_t>> Writes(const repair::TChunkEdit& edit) {
    std::vector<std::pair<std::string, uint64_t>> list;
    for (const TFieldWrite& w : edit.Writes) list.emplace_back(w.Field->Name, w.Value);
    return list;
}
using TWrites = std::vector<std::pair<std::string, uint64_t>>;

std::string Dmlh(uint32_t grandFrames, size_t payload = 248) {
    return Chunk("dmlh", U32(grandFrames) + std::string(payload - 4, '\0'));
}
} // namespace

// Counts that disagree with the data are written through their fields; agreeing ones, and a
// SuggestedBufferSize of 0 ("unknown"), are left as they are.
TEST(RepairMends, HeaderValuesFollowTheData) {
    TMainHeader main;
    main.TotalFrames = 9;
    main.Streams = 5;
    main.Flags = 0;
    TStreamHeader video;
    video.Length = 7;
    video.SuggestedBufferSize = 3;
    TRepairInput in(Riff("AVI ", {Hdrl(main, video), List("movi", Frames), Idx1For(Frames)}));
    ASSERT_TRUE(in.Mend());
    const int64_t avih = At(in.Bytes, "avih"), strh = At(in.Bytes, "strh"), audio = At(in.Bytes, "strh", strh + 8);
    ASSERT_EQ(in.Plan.Edits.size(), 3u);
    const repair::TChunkEdit& a = in.Plan.Edits.at(avih);
    EXPECT_EQ(Lines(a), "'avih' at " + Hex(avih) + ": Flags: 0 -> 16\n'avih' at " + Hex(avih) +
                            ": TotalFrames: 9 -> 2\n'avih' at " + Hex(avih) + ": Streams: 5 -> 2\n");
    EXPECT_EQ(Writes(a), (TWrites{{"Flags", 16}, {"TotalFrames", 2}, {"Streams", 2}}));
    const repair::TChunkEdit& v = in.Plan.Edits.at(strh);
    EXPECT_EQ(Lines(v), "'strh' at " + Hex(strh) + ": Length: 7 -> 2\n'strh' at " + Hex(strh) +
                            ": SuggestedBufferSize: 3 -> 10\n");
    EXPECT_EQ(Writes(v), (TWrites{{"Length", 2}, {"SuggestedBufferSize", 10}}));
    // 8 bytes of 4-byte samples, as the header says.
    EXPECT_EQ(Lines(in.Plan.Edits.at(audio)), "");
    EXPECT_EQ(in.Plan.TotalFrames, 2);
}

// The OpenDML header's frame count goes by the name the file model gives it.
TEST(RepairMends, GrandFramesOfDmlh) {
    const std::string hdrl = List("hdrl", {Avih(), List("strl", {Strh(), StrfVideo()}), List("odml", {Dmlh(77)})});
    const std::vector<std::string> video = {Frames[0], Frames[2]};
    TRepairInput in(Riff("AVI ", {hdrl, List("movi", video), Idx1For(video)}));
    ASSERT_TRUE(in.Mend());
    const int64_t dmlh = At(in.Bytes, "dmlh");
    EXPECT_EQ(Lines(in.Plan.Edits.at(dmlh)), "'dmlh' at " + Hex(dmlh) + ": GrandFrames: 77 -> 2\n");
    EXPECT_EQ(Writes(in.Plan.Edits.at(dmlh)), (TWrites{{"GrandFrames", 2}}));
}

// Formats and headers shorter than readers take them are made that long; the change tells the sizes.
TEST(RepairMends, ShortChunksAreMadeAsLongAsReadersTakeThem) {
    struct TCase {
        std::string Name, Hdrl, Id;
        int64_t Length;
        std::string Lines;
    };
    const std::string audio = List("strl", {Strh(), StrfVideo()});
    TStreamHeader pcm;
    pcm.Type = "auds";
    pcm.SampleSize = 4;
    const std::vector<TCase> cases = {
        {"video format", List("hdrl", {Avih(), List("strl", {Strh(), Chunk("strf", std::string(20, 'f'))})}), "strf",
         40, "size: 20 -> 40"},
        {"audio format", List("hdrl", {Avih(), audio, List("strl", {Strh(pcm), Chunk("strf", std::string(14, 'f'))})}),
         "strf", 16, "size: 14 -> 16"},
        // Readers take only GrandFrames: GStreamer's dmlh of 4 bytes is kept, one without it is made whole.
        {"dmlh", List("hdrl", {Avih(), audio, List("odml", {Chunk("dmlh", std::string("\x05\x00", 2))})}), "dmlh", 248,
         "GrandFrames: 5 -> 2\n'dmlh' at @: size: 2 -> 248"},
        {"dmlh of 4 bytes", List("hdrl", {Avih(), audio, List("odml", {Dmlh(5, 4)})}), "dmlh", -1,
         "GrandFrames: 5 -> 2"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRepairInput in(Riff("AVI ", {c.Hdrl, List("movi", Frames)}));
        ASSERT_TRUE(in.Mend());
        EXPECT_FALSE(in.Plan.OpenDml); // a dmlh alone makes no file OpenDML
        const int64_t at =
            c.Id == "strf" ? static_cast<int64_t>(in.Bytes.rfind(c.Id, in.Bytes.find("movi"))) : At(in.Bytes, c.Id);
        ASSERT_EQ(in.Plan.Edits.count(at), 1u) << in.Lines();
        const repair::TChunkEdit& edit = in.Plan.Edits.at(at);
        EXPECT_EQ(edit.Length, c.Length);
        std::string expected = "'" + c.Id + "' at " + Hex(at) + ": " + c.Lines + "\n";
        for (size_t p; (p = expected.find('@')) != std::string::npos;) expected.replace(p, 1, Hex(at));
        EXPECT_EQ(Lines(edit), expected);
    }
}

// The chunks of a second movi in one RIFF are left out: dropped with one change, and counted nowhere.
TEST(RepairMends, SecondMoviIsDroppedAndNotCounted) {
    TMainHeader main;
    main.TotalFrames = 2;
    const std::string second = List("movi", {Frames[0]});
    TRepairInput in(Riff("AVI ", {Hdrl(main), List("movi", Frames), second, Idx1For(Frames)}));
    ASSERT_TRUE(in.Mend());
    const int64_t at = At(in.Bytes, second);
    EXPECT_NE(in.Lines().find("'LIST movi' at " + Hex(at) + ": a second movi in one RIFF: 1 chunks -> dropped\n"),
              std::string::npos)
        << in.Lines();
    ASSERT_EQ(in.Plan.Data.size(), 4u);
    EXPECT_EQ(in.Plan.Data[3].Part, -1);
    EXPECT_EQ(in.Plan.Streams[0].Chunks, 2);
    EXPECT_EQ(in.Plan.TotalFrames, 2);
    EXPECT_EQ(in.Plan.Edits.count(At(in.Bytes, "avih")), 1u); // rebuilt, though nothing in it changes
    EXPECT_TRUE(in.Plan.Edits.at(At(in.Bytes, "avih")).Changes.empty());
}

// An AVI 1.0 plan whose movi passes 1 GiB is cut into parts where each fills up; one that fits is
// left alone. No file is needed: the plan is made here.
TEST(RepairMends, SplitIntoPartsWhereEachFillsUp) {
    const auto plan = [](int chunks) {
        repair::TPlan p;
        p.Streams.resize(1);
        repair::TPart part;
        repair::TTopItem hdrl;
        hdrl.Kind = repair::TTopItem::TKind::Hdrl;
        hdrl.Node.Payload = 200;
        repair::TTopItem movi;
        movi.Kind = repair::TTopItem::TKind::Movi;
        for (int i = 0; i < chunks; ++i) {
            const int64_t offset = 1000 + int64_t{i} * ((int64_t{300} << 20) + 8);
            movi.Movi.push_back({-1, repair::TMoviItem::TKind::Data, offset, MakeFourCC("00dc"), 300u << 20, true,
                                 static_cast<size_t>(i), -1});
            p.Data.push_back({offset, MakeFourCC("00dc"), 300u << 20, 0, 0});
        }
        part.Items = {hdrl, movi};
        p.Parts.push_back(part);
        return p;
    };
    repair::TPlan fits = plan(3);
    repair::SplitIntoParts(fits);
    EXPECT_EQ(fits.Parts.size(), 1u);
    EXPECT_FALSE(fits.Split);

    repair::TPlan big = plan(5);
    repair::SplitIntoParts(big);
    ASSERT_EQ(big.Parts.size(), 2u);
    EXPECT_TRUE(big.Split && big.OpenDml);
    std::vector<int> parts;
    for (const repair::TDataChunk& d : big.Data) parts.push_back(d.Part);
    EXPECT_EQ(parts, (std::vector<int>{0, 0, 0, 1, 1}));
    EXPECT_EQ(big.Parts[0].Items[1].Movi.size(), 3u);
    const repair::TTopItem& avix = big.Parts[1].Items.front();
    EXPECT_EQ(big.Parts[1].Form, FOURCC_AVIX);
    ASSERT_EQ(avix.Movi.size(), 2u);
    EXPECT_EQ(avix.Movi[0].Offset, big.Data[3].Offset);
    EXPECT_EQ(avix.MoviEnd, big.Data[4].Offset + 8 + (int64_t{300} << 20));
}
