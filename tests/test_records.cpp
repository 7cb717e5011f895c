// Header and index records as decoded from real byte layouts.

#include "tests/AviBuilder.h"
#include "tests/LoadFixture.h"

#include <gtest/gtest.h>

using namespace avi;

namespace {
// Starts at the root with the flag true, which the tests rely on to reach chunks nested inside
// lists such as hdrl and strl. found stays null when no chunk matches.
const TAVICommonChunk* Find(const TLoadResult& r, const char (&id)[5]) {
    TAVICommonChunk* found = nullptr;
    r.Root().FindChunkByName(MakeFourCC(id), true, found);
    return found;
}

// Builds the 24-byte super index head: a 16-bit LongsPerEntry, a zero sub type, index type 0, the
// 32-bit entry count, the chunk id and 12 zero bytes for the three reserved words.
std::string IndxHeader(uint16_t longsPerEntry, uint32_t entries, std::string_view chunkId) {
    return U16(longsPerEntry) + U8(0) + U8(0) + U32(entries) + std::string(chunkId) + std::string(12, '\0');
}

// Builds the 24-byte standard index head with index type 1 and chunk id 00dc. That is 2 + 1 + 1 +
// 4 + 4 bytes, then the 64-bit base offset and one reserved word.
std::string StdIndexHeader(uint16_t longsPerEntry, uint32_t entries, uint64_t base) {
    return U16(longsPerEntry) + U8(0) + U8(1) + U32(entries) + "00dc" + U64(base) + U32(0);
}
} // namespace

TEST(Records, HeadersDecodeFieldByField) {
    TMainHeader mh;
    mh.MicroSecPerFrame = 0x80000001; // top bit set: still unsigned in the record
    mh.Width = 720;
    mh.Height = 576;
    TStreamHeader sh;
    // 0xFFFF fills the 16-bit Priority, so a wider or signed read would show.
    sh.Priority = 0xFFFF;
    sh.Left = -1;
    sh.Bottom = 576;
    // The video format carries a negative height, and dmlh gets 4 + 244 = 248 bytes, checked as
    // its cb below.
    const std::string file =
        Riff("AVI ", {List("hdrl", {Avih(mh), List("strl", {Strh(sh), StrfVideo(720, -576, "H264")}),
                                    List("odml", {Chunk("dmlh", U32(12345) + std::string(244, '\0'))})})});
    const auto r = LoadBytes(file);
    ASSERT_EQ(r.Status, S_OK);
    const auto* avih = Find(r, "avih")->Avih();
    ASSERT_NE(avih, nullptr);
    EXPECT_EQ(avih->fcc, FOURCC_avih);
    EXPECT_EQ(avih->cb, 56u);
    EXPECT_EQ(avih->MicroSecPerFrame, 0x80000001u);
    EXPECT_EQ(avih->Width, 720u);
    EXPECT_EQ(avih->Height, 576u);
    EXPECT_EQ(avih->Streams, 2u);
    const auto* strh = Find(r, "strh")->Strh();
    ASSERT_NE(strh, nullptr);
    EXPECT_EQ(strh->Type, FOURCC_vids);
    // This test does not set Handler, Rate or BitCount; the expected values are the builder's
    // defaults.
    EXPECT_EQ(strh->Handler, MakeFourCC("FMP4"));
    EXPECT_EQ(strh->Priority, 0xFFFF);
    EXPECT_EQ(strh->Rate, 25u);
    EXPECT_EQ(strh->Frame.left, -1);
    EXPECT_EQ(strh->Frame.bottom, 576);
    const auto* vid = Find(r, "strf")->VidStrf();
    ASSERT_NE(vid, nullptr);
    EXPECT_EQ(vid->Width, 720);
    EXPECT_EQ(vid->Height, -576);
    EXPECT_EQ(vid->BitCount, 24);
    EXPECT_EQ(vid->Compression, MakeFourCC("H264"));
    const auto* dmlh = Find(r, "dmlh")->Dmlh();
    ASSERT_NE(dmlh, nullptr);
    EXPECT_EQ(dmlh->GrandFrames, 12345u);
    EXPECT_EQ(dmlh->cb, 248u);
}

TEST(Records, FixedLengthIsReadWhateverTheDeclaredSize) {
    // strh declared as 48 bytes: Frame takes the 8 bytes that follow the chunk.
    const std::string strhShort = ChunkDeclared("strh", 48, Strh().substr(8, 48)) + "ABCDEFGH";
    // avih declared smaller than 56: the record is still complete.
    const std::string avihShort = ChunkDeclared("avih", 8, std::string(8, '\x11')) + std::string(48, '\x22');
    // In order: tag 1, 2 channels, 8000 samples per second, 32000 bytes per second, block align 4
    // and 16 bits, which is 2+2+4+4+2+2 = 16 bytes before the size word.
    const std::string audio16 = Chunk("strf", U16(1) + U16(2) + U32(8000) + U32(32000) + U16(4) + U16(16)) + "\x34\x12";
    TStreamHeader a;
    a.Type = "auds";
    // Only avihShort sits in hdrl; the two strl lists sit directly in the RIFF, after hdrl.
    const auto r = LoadBytes(
        Riff("AVI ", {List("hdrl", {avihShort}), List("strl", {strhShort}), List("strl", {Strh(a), audio16})}));
    ASSERT_EQ(r.Status, S_OK);
    const auto* avih = Find(r, "avih")->Avih();
    ASSERT_NE(avih, nullptr);
    // The first four bytes come from the declared payload. Width, at offset 32, lies in the 0x22
    // bytes past the chunk's declared end.
    EXPECT_EQ(avih->MicroSecPerFrame, 0x11111111u);
    EXPECT_EQ(avih->Width, 0x22222222u);
    // Find returns the short strh, the first in file order. Frame's left is bytes A,B, giving
    // 0x4241, and its bottom is G,H, giving 0x4847.
    const auto* strh = Find(r, "strh")->Strh();
    ASSERT_NE(strh, nullptr);
    EXPECT_EQ(strh->Frame.left, 0x4241);
    EXPECT_EQ(strh->Frame.bottom, 0x4847);
    // The root's first child is the RIFF. Its children are hdrl, the short strl and the audio
    // strl, so index 2 is the audio list.
    TAVICommonChunk* audioList = r.Root().SubChunks[0]->SubChunks[2].get();
    TAVICommonChunk* strf = nullptr;
    // The search starts at the audio list, with the flag false.
    ASSERT_EQ(audioList->FindChunkByName(FOURCC_strf, false, strf), S_OK);
    ASSERT_NE(strf->AudStrf(), nullptr);
    EXPECT_EQ(strf->AudStrf()->BlockAlign, 4);
    EXPECT_EQ(strf->AudStrf()->Size, 0x1234); // the two bytes after a 16-byte format
}

TEST(Records, SuperIndexEntriesAre16BytesWhateverLongsPerEntry) {
    std::string entries;
    // Entry i holds offset (i << 32) | i, size 100·i and duration i, in 8 + 4 + 4 = 16 bytes. For
    // i = 3 that is 0x300000003, 300 and 3.
    for (uint64_t i = 1; i <= 3; ++i)
        entries += U64(i << 32 | i) + U32(100 * static_cast<uint32_t>(i)) + U32(static_cast<uint32_t>(i));
    const auto r = LoadBytes(Riff("AVI ", {Chunk("indx", IndxHeader(4, 3, "00dc") + entries)}));
    const auto* indx = Find(r, "indx")->Indx();
    ASSERT_NE(indx, nullptr);
    EXPECT_EQ(indx->LongsPerEntry, 4);
    EXPECT_EQ(indx->ChunkId, MakeFourCC("00dc"));
    ASSERT_EQ(indx->Entries.size(), 3u);
    EXPECT_EQ(indx->Entries[2].Offset, (uint64_t{3} << 32) | 3);
    EXPECT_EQ(indx->Entries[2].Size, 300u);
    EXPECT_EQ(indx->Entries[2].Duration, 3u);
}

TEST(Records, StandardIndexEntriesFollowLongsPerEntry) {
    // Two 8-byte entries: offset 8 with size 0x80000010, then offset 40 with size 16.
    const std::string ix2 = Chunk("ix00", StdIndexHeader(2, 2, 0x1000) + U32(8) + U32(0x80000010) + U32(40) + U32(16));
    // One 24-byte entry: a 64-bit offset, size 0xFFFFFFFF, then three words 7, 8 and 9, the last
    // read as Reserved.
    const std::string ix6 =
        Chunk("ix01", StdIndexHeader(6, 1, 0) + U64(0x123456789A) + U32(0xFFFFFFFF) + U32(7) + U32(8) + U32(9));
    // Five entries are in use and there are 60 bytes, 12 per entry, yet neither entry list is
    // filled for three longs per entry.
    const std::string ix3 = Chunk("ix02", StdIndexHeader(3, 5, 0) + std::string(60, '\x01'));
    const auto r = LoadBytes(Riff("AVI ", {ix2, ix6, ix3}));
    ASSERT_EQ(r.Status, S_OK);
    // The RIFF's children, in file order.
    const auto& top = r.Root().SubChunks[0]->SubChunks;
    ASSERT_EQ(top.size(), 3u);

    const auto* a = top[0]->IxXX();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->BaseOffset, 0x1000u);
    ASSERT_EQ(a->Entries.size(), 2u);
    EXPECT_TRUE(a->EntriesEx.empty());
    EXPECT_EQ(a->Entries[0].Size, 0x80000010u); // key-frame bit kept as read
    EXPECT_EQ(a->Entries[1].Offset, 40u);

    const auto* b = top[1]->IxXX();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->EntriesEx.size(), 1u);
    EXPECT_EQ(b->EntriesEx[0].Offset, 0x123456789Au);
    EXPECT_EQ(b->EntriesEx[0].Size, 0x1FFFFFFFu); // top three bits cleared
    EXPECT_EQ(b->EntriesEx[0].Reserved, 9u);

    const auto* c = top[2]->IxXX();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->EntriesInUse, 5u);
    EXPECT_TRUE(c->Entries.empty());
    EXPECT_TRUE(c->EntriesEx.empty());
}

TEST(Records, Idx1TakesWholeSixteenByteUnits) {
    // Each entry is 16 bytes (id, flags, offset, size), and the count is the payload size divided
    // by 16, rounded down: 0 gives 0, 20 gives 1, 32 gives 2.
    struct Case {
        std::string payload;
        size_t entries;
    } cases[] = {
        {"", 0},
        {"00dc" + U32(0x10) + U32(4) + U32(10) + "tail", 1}, // size 20: last 4 bytes ignored
        {std::string(32, 'x'), 2},
    };
    for (const auto& c : cases) {
        const auto r = LoadBytes(Riff("AVI ", {Chunk("idx1", c.payload)}));
        const auto* idx1 = Find(r, "idx1")->Idx1();
        // The payload size tells which case failed.
        ASSERT_NE(idx1, nullptr) << c.payload.size();
        EXPECT_EQ(idx1->Entries.size(), c.entries);
    }
    // A single entry, read on its own, checks the order of its four fields.
    const auto r = LoadBytes(Riff("AVI ", {Chunk("idx1", "01wb" + U32(0x10) + U32(4) + U32(10))}));
    const auto& e = Find(r, "idx1")->Idx1()->Entries.at(0);
    EXPECT_EQ(e.ChunkId, MakeFourCC("01wb"));
    EXPECT_EQ(e.Flags, 0x10u);
    EXPECT_EQ(e.Offset, 4u);
    EXPECT_EQ(e.Size, 10u);
}
