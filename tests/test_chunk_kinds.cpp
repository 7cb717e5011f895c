// The chunk-kind classifier: every rule over one table of ids, each row a kind of id the readers,
// the repair and the checks meet.

#include "model/ChunkKinds.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
uint32_t Id(const char* text) {
    char id[5] = {};
    std::copy(text, text + 4, id);
    return MakeFourCC(id);
}
} // namespace

TEST(ChunkKinds, EveryRuleOverOneTable) {
    // frame: dc/db/wb with a stream number; other: pc/tx with one; sync: the movi resync's rule;
    // ix: read as a standard index (any "ix"); stdix: "ix" and a stream number.
    struct Case {
        const char* id;
        TDataKind kind;
        int stream;
        bool frame, other, sync, ix, stdix, streamless, printable, plausible;
    } cases[] = {
        {"00dc", TDataKind::CompressedVideo, 0, true, false, true, false, false, false, true, true},
        {"01db", TDataKind::UncompressedVideo, 1, true, false, true, false, false, false, true, true},
        {"99wb", TDataKind::Audio, 99, true, false, true, false, false, false, true, true},
        {"02pc", TDataKind::PaletteChange, 2, false, true, false, false, false, false, true, true},
        {"03tx", TDataKind::Text, 3, false, true, false, false, false, false, true, true},
        // A kind code after no stream number: no data chunk, but the resync still stops there.
        {"a0dc", TDataKind::None, -1, false, false, true, false, false, false, true, true},
        {"00__", TDataKind::None, 0, false, false, true, false, false, false, true, true},
        {"00DC", TDataKind::None, 0, false, false, false, false, false, false, true, true},
        {"ix01", TDataKind::None, -1, false, false, true, true, true, false, true, true},
        {"ixzz", TDataKind::None, -1, false, false, true, true, false, false, true, true},
        {"idx1", TDataKind::None, -1, false, false, false, false, false, false, true, true},
        {"JUNK", TDataKind::None, -1, false, false, true, false, false, true, true, true},
        {"junk", TDataKind::None, -1, false, false, false, false, false, false, true, true},
        {"7Fxx", TDataKind::None, -1, false, false, true, false, false, true, true, true},
        {"7Fab", TDataKind::None, -1, false, false, false, false, false, true, true, true},
        {"rec ", TDataKind::None, -1, false, false, false, false, false, false, true, true},
        {"a-b!", TDataKind::None, -1, false, false, false, false, false, false, true, false},
        {"0\x01wb", TDataKind::None, -1, false, false, true, false, false, false, false, false},
        {"\x7f"
         "0dc",
         TDataKind::None, -1, false, false, true, false, false, false, false, false},
        {"ab\xe9z", TDataKind::None, -1, false, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const uint32_t id = Id(c.id);
        SCOPED_TRACE(c.id);
        EXPECT_EQ(DataKindOf(id), c.kind);
        EXPECT_EQ(DataStreamNumber(id), c.stream);
        EXPECT_EQ(IsFrameOrSampleId(id), c.frame);
        EXPECT_EQ(IsPaletteOrTextId(id), c.other);
        EXPECT_EQ(IsMoviSyncId(id), c.sync);
        EXPECT_EQ(ReadAsStdIndex(id), c.ix);
        EXPECT_EQ(IsStdIndexId(id), c.stdix);
        EXPECT_EQ(IsStreamlessId(id), c.streamless);
        EXPECT_EQ(IsPrintableId(id), c.printable);
        EXPECT_EQ(IsPlausibleId(id), c.plausible);
    }
}

TEST(ChunkKinds, StreamNumbersCodesAndLists) {
    EXPECT_EQ(IndexStreamNumber(Id("ix07")), 7);
    EXPECT_EQ(IndexStreamNumber(Id("ix7a")), -1);
    EXPECT_EQ(KindCode(Id("01wb")), "wb");
    // The code stands whatever precedes it; the stream number decides whether it is data.
    EXPECT_EQ(KindOfCode(Id("xxwb")), TDataKind::Audio);
    EXPECT_TRUE(IsVideoKind(KindOfCode(Id("00db"))));
    EXPECT_FALSE(IsVideoKind(KindOfCode(Id("00wb"))));
    EXPECT_TRUE(IsListId(FOURCC_RIFF) && IsListId(FOURCC_LIST));
    EXPECT_FALSE(IsListId(FOURCC_JUNK));
    EXPECT_EQ(ListKindOf(FOURCC_hdrl), TListKind::Header);
    EXPECT_EQ(ListKindOf(FOURCC_strl), TListKind::Stream);
    EXPECT_EQ(ListKindOf(FOURCC_odml), TListKind::OpenDml);
    EXPECT_EQ(ListKindOf(FOURCC_movi), TListKind::Movi);
    EXPECT_EQ(ListKindOf(FOURCC_rec), TListKind::Record);
    EXPECT_EQ(ListKindOf(Id("INFO")), TListKind::Other);
}
