// Find's parts without a window: reading what was typed, the search through the structure, the
// byte search in the file, field lines linked to their bytes, and where a frame lies.

#include "platform/ByteSearch.h"
#include "presentation/FieldSpans.h"
#include "presentation/Find.h"
#include "presentation/FrameLocate.h"
#include "presentation/TreeBuilder.h"
#include "tests/AviBuilder.h"
#include "tests/LoadFixture.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace avi;

// Walks depth first, in file order, below root without testing root itself. Because of the &&, nth
// counts down only on matching ids, so nth = 1 returns the second match. The early return stops
// the scan once a chunk is found, and nullptr comes back when there are fewer matches.
const TAVICommonChunk* FindChunk(const TAVICommonChunk& root, std::string_view id, int nth = 0) {
    const TAVICommonChunk* found = nullptr;
    const std::function<void(const TAVICommonChunk&)> walk = [&](const TAVICommonChunk& c) {
        for (const auto& sub : c.SubChunks) {
            if (found != nullptr) return;
            if (FourCCToStr(sub->ChunkId) == id && nth-- == 0) found = sub.get();
            walk(*sub);
        }
    };
    walk(root);
    return found;
}

// A file with an OpenDML super index and a standard index for the video stream, and idx1.
std::string IndexedAvi() {
    // The size 40 is the 24-byte super index header plus one 16-byte entry. That entry's offset
    // and size are zero, and only its duration, 2, is set.
    const std::string indx = "indx" + U32(24 + 16) + U16(4) + U8(0) + U8(0) + U32(1) + "00dc" + U32(0) + U32(0) +
                             U32(0) + U64(0) + U32(0) + U32(2);
    std::string strl = List("strl", {Strh(), StrfVideo(720, 576), indx});
    const std::string hdrl = List("hdrl", {Avih(), strl});
    // movi: 00dc (10 bytes), 00dc (6 bytes), then ix00 over them.
    const std::string frames = Chunk("00dc", std::string(10, 'v')) + Chunk("00dc", std::string(6, 'w'));
    const std::string moviHead = "LIST" + U32(0) + "movi";
    // The movi list starts after the 12 bytes of RIFF head and form type, followed by the whole
    // hdrl list.
    const int64_t moviAt = 12 + static_cast<int64_t>(hdrl.size());
    // The base is moviAt + 8, the position of the movi type. Entry offsets measured from it reach
    // frame data: 4 + 8 = 12 skips "movi" and the first chunk's head, and 4 + 18 + 8 = 30 also
    // skips the whole first chunk (8 + 10 bytes). In the second size word, bit 31 is set as a
    // flag, and the low bits give 6.
    const std::string ix =
        Chunk("ix00", U16(2) + U8(0) + U8(1) + U32(2) + "00dc" + U64(static_cast<uint64_t>(moviAt + 8)) + U32(0) +
                          U32(4 + 8) + U32(10) + U32(4 + 18 + 8) + U32(0x80000006));
    const std::string movi = List("movi", {frames, ix});
    // idx1 offsets here count from the movi type and point at chunk heads: 4 skips "movi", and 22
    // = 4 + 18 skips the first chunk too.
    const std::string idx1 = Chunk("idx1", "00dc" + U32(0x10) + U32(4) + U32(10) + "00dc" + U32(0) + U32(22) + U32(6));
    return Riff("AVI ", {hdrl, movi, idx1});
}

TEST(FindQuery, WhatIsTypedIsReadByItsFormOrAsAsked) {
    struct Case {
        const char* Typed;
        TFindAs As;
        const char* Describe; // empty: an error
    } cases[] = {
        {"00dc", TFindAs::Anything, "chunk '00dc'"},
        {" odml ", TFindAs::Anything, "chunk 'odml'"},
        {"rec", TFindAs::Anything, "chunk 'rec '"},
        {"Handler = FMP4", TFindAs::Anything, "Handler = FMP4"},
        {"Handler='FMP4'", TFindAs::Anything, "Handler = FMP4"},
        {"Width = 720", TFindAs::Anything, "Width = 720"},
        {"FF D8 FF", TFindAs::Anything, "bytes FF D8 FF"},
        {"ffd8ff", TFindAs::HexBytes, "bytes FF D8 FF"},
        {"0xFFD8", TFindAs::HexBytes, "bytes FF D8"},
        {"FFD8FF", TFindAs::Anything, "bytes 46 46 44 38 46 46"}, // one word: text
        {"movie", TFindAs::Anything, "bytes 6D 6F 76 69 65"},
        {"00dc", TFindAs::Text, "bytes 30 30 64 63"},
        {" a ", TFindAs::Text, "bytes 20 61 20"},
        {"FF D", TFindAs::HexBytes, ""},
        {"Width =", TFindAs::Anything, ""},
        {"= 5", TFindAs::Anything, ""},
        {"   ", TFindAs::Anything, ""},
        {"movie", TFindAs::ChunkId, ""},
        {"Width", TFindAs::FieldValue, ""},
    };
    // Three letters form an id padded with a trailing space, as "rec" becomes 'rec '. Five letters
    // cannot be an id, so "movie" is read as text unless ChunkId is forced, and then it is an
    // error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        const auto parsed = ParseFindQuery(c.Typed, c.As);
        // An empty Describe means the parse must give back an error message and no query.
        if (*c.Describe == '\0') {
            EXPECT_TRUE(std::holds_alternative<std::string>(parsed));
        } else {
            ASSERT_TRUE(std::holds_alternative<TFindQuery>(parsed)) << std::get<std::string>(parsed);
            EXPECT_EQ(std::get<TFindQuery>(parsed).Describe(), c.Describe);
        }
    }
    // An id guessed from its form falls back to its text when no chunk has it.
    EXPECT_TRUE(std::get<TFindQuery>(ParseFindQuery("00dc", TFindAs::Anything)).BytesIfNoChunk);
    EXPECT_FALSE(std::get<TFindQuery>(ParseFindQuery("00dc", TFindAs::ChunkId)).BytesIfNoChunk);
}

TEST(FieldSpans, EveryFieldLineOfTheTreeHasTheBytesItShowsAndEveryByteLeadsBack) {
    const TLoadResult loaded = LoadBytes(IndexedAvi());
    ASSERT_EQ(loaded.ParserCodes(), std::vector<int32_t>{}) << loaded.Describe();
    // Built again to get the raw bytes that the spans are compared against. IndexedAvi always
    // builds the same bytes.
    const std::string file = IndexedAvi();
    int checked = 0;
    // Sub chunks are checked before their parent's own lines, so every chunk at every depth is
    // covered.
    const std::function<void(const TAVICommonChunk&)> walk = [&](const TAVICommonChunk& c) {
        for (const auto& sub : c.SubChunks) {
            walk(*sub);
            std::vector<std::string> lines;
            // Only the text of each line is kept. The second argument of the callback is ignored.
            EmitChunkFields([&](std::string_view text, int) { lines.emplace_back(text); }, 0, *sub);
            ASSERT_EQ(FieldLineCount(*sub), lines.size()) << FourCCToStr(sub->ChunkId);
            for (size_t i = 0; i < lines.size(); ++i) {
                const auto span = FieldLineSpan(*sub, i);
                ASSERT_TRUE(span && span->Size > 0) << lines[i];
                EXPECT_GE(span->Offset, sub->ChunkOffset + 8) << lines[i];
                // Every byte of line i must lead back to i, so no two lines of a chunk may share a
                // byte.
                for (int64_t at = span->Offset; at < span->Offset + span->Size; ++at)
                    EXPECT_EQ(FieldLineAt(*sub, at), i) << lines[i] << " byte " << at;
                ++checked;
            }
            EXPECT_FALSE(FieldLineSpan(*sub, lines.size()));
            // The chunk's own head is no field.
            EXPECT_FALSE(FieldLineAt(*sub, sub->ChunkOffset));
        }
    };
    walk(loaded.Root());
    // A floor on the lines checked, so a walk that visits almost nothing cannot pass.
    EXPECT_GT(checked, 50);

    // The bytes are those the line shows.
    const TAVICommonChunk* strh = FindChunk(loaded.Root(), "strh");
    const TAVICommonChunk* strf = FindChunk(loaded.Root(), "strf");
    const TAVICommonChunk* ix = FindChunk(loaded.Root(), "ix00");
    ASSERT_TRUE(strh && strf && ix);
    const auto handler = FieldLineSpan(*strh, 1); // Type, Handler, ...
    ASSERT_TRUE(handler);
    EXPECT_EQ(file.substr(static_cast<size_t>(handler->Offset), static_cast<size_t>(handler->Size)), "FMP4");
    const auto width = FieldLineSpan(*strf, 1); // Size, Width, ...
    ASSERT_TRUE(width);
    // Width comes after the 8-byte chunk head and the 4-byte size field.
    EXPECT_EQ(*width, (TByteSpan{strf->ChunkOffset + 12, 4}));
    EXPECT_EQ(file.substr(static_cast<size_t>(width->Offset), 4), U32(720));
    // The second entry of the standard index: after its seven header lines.
    EXPECT_EQ(FieldLineSpan(*ix, 8), (TByteSpan{ix->ChunkOffset + 32 + 8, 8}));
}

TEST(FieldSpans, ChunksAreFoundByTheirStartAndByAnyByteTheyHold) {
    const TLoadResult loaded = LoadBytes(MinimalAvi());
    const TAVICommonChunk& root = loaded.Root();
    const TAVICommonChunk* strf = FindChunk(root, "strf");
    ASSERT_NE(strf, nullptr);
    EXPECT_EQ(ChunkStartingAt(root, strf->ChunkOffset), strf);
    // ChunkStartingAt matches only a chunk's exact first byte.
    EXPECT_EQ(ChunkStartingAt(root, strf->ChunkOffset + 1), nullptr);
    EXPECT_EQ(ChunkStartingAt(root, 0), root.SubChunks[0].get());
    // Byte 9 lies in strf's data, past its 8-byte head, and no chunk below strf holds it.
    EXPECT_EQ(DeepestChunkAt(root, strf->ChunkOffset + 9), strf);
    EXPECT_EQ(DeepestChunkAt(root, 8), root.SubChunks[0].get()) << "the RIFF's form type";
    EXPECT_EQ(DeepestChunkAt(root, static_cast<int64_t>(MinimalAvi().size()) + 8), nullptr);
}

TEST(FindInStructure, ChunksAndFieldsAreFoundInFileOrderEitherWayAndGoRoundTheFile) {
    const TLoadResult loaded = LoadBytes(IndexedAvi());
    const TAVICommonChunk& root = loaded.Root();
    // std::get throws if the text fails to parse, so this helper only suits queries known to be
    // valid.
    const auto query = [](const char* typed) { return std::get<TFindQuery>(ParseFindQuery(typed, TFindAs::Anything)); };
    const TAVICommonChunk* first = FindChunk(root, "00dc", 0);
    const TAVICommonChunk* second = FindChunk(root, "00dc", 1);
    ASSERT_TRUE(first && second);

    // A start of -1 comes before every chunk. A chunk hit has no line, and its bytes are the
    // 8-byte chunk head.
    TStructureFind f = FindInStructure(root, query("00dc"), -1, true);
    ASSERT_TRUE(f.Hit);
    EXPECT_EQ(f.Hit->ChunkOffset, first->ChunkOffset);
    EXPECT_FALSE(f.Hit->Line);
    EXPECT_EQ(f.Hit->Bytes, (TByteSpan{first->ChunkOffset, 8}));
    EXPECT_FALSE(f.Wrapped);
    // The upper-case form still finds the chunks named 00dc. A search that starts at a chunk's own
    // offset skips that chunk.
    f = FindInStructure(root, query("00DC"), first->ChunkOffset, true);
    ASSERT_TRUE(f.Hit);
    EXPECT_EQ(f.Hit->ChunkOffset, second->ChunkOffset);
    // Nothing lies past the second chunk, so the search goes round to the first and sets Wrapped.
    f = FindInStructure(root, query("00dc"), second->ChunkOffset, true);
    ASSERT_TRUE(f.Hit);
    EXPECT_EQ(f.Hit->ChunkOffset, first->ChunkOffset);
    EXPECT_TRUE(f.Wrapped);
    f = FindInStructure(root, query("00dc"), second->ChunkOffset, false);
    ASSERT_TRUE(f.Hit);
    EXPECT_EQ(f.Hit->ChunkOffset, first->ChunkOffset);
    EXPECT_FALSE(f.Wrapped);
    // Going backward from the first chunk wraps to the last match in the file.
    f = FindInStructure(root, query("00dc"), first->ChunkOffset, false);
    ASSERT_TRUE(f.Hit);
    EXPECT_EQ(f.Hit->ChunkOffset, second->ChunkOffset);
    EXPECT_TRUE(f.Wrapped);
    // A list type.
    f = FindInStructure(root, query("movi"), -1, true);
    ASSERT_TRUE(f.Hit);
    // A list-type hit covers the 8-byte LIST head plus its 4-byte type.
    EXPECT_EQ(f.Hit->Bytes.Size, 12);
    EXPECT_FALSE(FindInStructure(root, query("01wb"), -1, true).Hit);

    // Fields: the line and its bytes.
    const TAVICommonChunk* strh = FindChunk(root, "strh");
    const TAVICommonChunk* strf = FindChunk(root, "strf");
    // Field names and values match regardless of case. Handler lies after the 8-byte head and the
    // 4-byte stream type.
    f = FindInStructure(root, query("Handler = fmp4"), -1, true);
    ASSERT_TRUE(f.Hit);
    EXPECT_EQ(f.Hit->ChunkOffset, strh->ChunkOffset);
    EXPECT_EQ(f.Hit->Line, 1u);
    EXPECT_EQ(f.Hit->Bytes, (TByteSpan{strh->ChunkOffset + 12, 4}));
    f = FindInStructure(root, query("width = 720"), -1, true);
    ASSERT_TRUE(f.Hit);
    EXPECT_EQ(f.Hit->ChunkOffset, strf->ChunkOffset);
    // Values are compared as numbers, so 0x2D0 (720) finds the same line.
    EXPECT_EQ(FindInStructure(root, query("Width = 0x2D0"), -1, true).Hit->Bytes, f.Hit->Bytes);
    EXPECT_FALSE(FindInStructure(root, query("Width = 721"), -1, true).Hit);
    EXPECT_FALSE(FindInStructure(root, query("Widht = 720"), -1, true).Hit);
    // Flags by name, a rectangle, index entries.
    EXPECT_TRUE(FindInStructure(root, query("Flags = HASINDEX"), -1, true).Hit);
    EXPECT_TRUE(FindInStructure(root, query("Frame = (0, 0, 64, 48)"), -1, true).Hit);
    const TAVICommonChunk* idx1 = FindChunk(root, "idx1");
    // Starting at idx1's own offset still searches idx1's field lines. The hit is the second
    // entry, 16 bytes after the first, and it spans the entry's whole 16 bytes.
    f = FindInStructure(root, query("Size = 6"), idx1->ChunkOffset, true);
    ASSERT_TRUE(f.Hit);
    EXPECT_EQ(f.Hit->ChunkOffset, idx1->ChunkOffset);
    EXPECT_EQ(f.Hit->Line, 1u);
    EXPECT_EQ(f.Hit->Bytes, (TByteSpan{idx1->ChunkOffset + 8 + 16, 16}));

    std::atomic<bool> stop{true};
    EXPECT_FALSE(FindInStructure(root, query("00dc"), -1, true, &stop).Stopped) << "too few chunks to look at the flag";
}

TEST(ByteSearch, SequencesAcrossSlicesAreFoundForwardAndBackwardWithinTheirLimits) {
    TTempDir dir;
    const std::string name = dir.File("bytes.bin");
    // 3 MiB plus 5 bytes, so the last match sits in a short final slice.
    const int64_t size = (int64_t{3} << 20) + 5;
    std::string bytes(static_cast<size_t>(size), '\0');
    const std::string needle = "\xFF\xD8\xFF";
    // One across the first slice boundary, one at the very end, one at the very start.
    const int64_t across = (int64_t{1} << 20) - 1;
    for (const int64_t at : {int64_t{0}, across, size - 3}) bytes.replace(static_cast<size_t>(at), 3, needle);
    WriteWholeFile(name, bytes);
    TFileByteSearch search;
    ASSERT_TRUE(search.Open(name));
    EXPECT_EQ(search.Size(), size);
    const auto first = [&](int64_t begin, int64_t limit) { return search.First(needle, begin, limit).Offset; };
    const auto last = [&](int64_t begin, int64_t limit) { return search.Last(needle, begin, limit).Offset; };
    EXPECT_EQ(first(0, size), 0);
    EXPECT_EQ(first(1, size), across);
    EXPECT_EQ(first(across + 1, size), size - 3);
    EXPECT_EQ(first(across + 1, size - 3), -1) << "the limit bounds where a hit starts";
    // A match may start before the limit and end past it.
    EXPECT_EQ(first(1, across + 1), across);
    // Only two bytes remain from size - 2, too few for the three-byte needle.
    EXPECT_EQ(first(size - 2, size), -1);
    EXPECT_EQ(last(0, size), size - 3);
    EXPECT_EQ(last(0, size - 3), across);
    EXPECT_EQ(last(0, across), 0);
    // A begin of 1 excludes the match at 0, and a limit of across excludes the one starting at
    // across.
    EXPECT_EQ(last(1, across), -1);
    EXPECT_EQ(search.First("\xFF\xD8\xFF\x00", 0, size).Offset, 0);
    EXPECT_EQ(search.First("nothing", 0, size).End, TByteSearchEnd::NotFound);
    // An empty needle ends as Failed, not as NotFound.
    EXPECT_EQ(search.First("", 0, size).End, TByteSearchEnd::Failed);
    std::atomic<bool> stop{true};
    // Unlike the structure search above, a byte search reports Stopped when the flag is already
    // raised at the call.
    EXPECT_EQ(search.First(needle, 1, size, {&stop, {}}).End, TByteSearchEnd::Stopped);
    TFileByteSearch missing;
    EXPECT_FALSE(missing.Open(dir.File("missing.bin")));
}

TEST(LocateFrame, FramesComeFromTheStandardIndexesThenIdx1ThenTheChunkOrder) {
    // Standard indexes.
    TLoadResult loaded = LoadBytes(IndexedAvi());
    const TAVICommonChunk* second = FindChunk(loaded.Root(), "00dc", 1);
    // The arguments after the root are the stream and the frame within it, both counted from 0.
    // Frames gives the stream's frame count.
    TFrameLocation at = LocateFrame(loaded.Root(), 0, 1);
    EXPECT_EQ(at.Source, TFrameSource::StdIndex);
    EXPECT_EQ(at.Frames, 2);
    EXPECT_EQ(at.ChunkOffset, second->ChunkOffset);
    // Frame 2 is past the stream's two frames, so no offset is found.
    EXPECT_EQ(LocateFrame(loaded.Root(), 0, 2).ChunkOffset, -1);

    // idx1, offsets from the movi list's type.
    loaded = LoadBytes(MinimalAvi());
    const TAVICommonChunk* audio = FindChunk(loaded.Root(), "01wb");
    at = LocateFrame(loaded.Root(), 1, 0);
    EXPECT_EQ(at.Source, TFrameSource::Idx1);
    EXPECT_EQ(at.Frames, 1);
    EXPECT_EQ(at.ChunkOffset, audio->ChunkOffset);
    // There is no stream 2, so it has no frames.
    EXPECT_EQ(LocateFrame(loaded.Root(), 2, 0).Frames, 0);

    // idx1 with offsets from the file's start.
    const std::string hdrl = List("hdrl", {Avih(), List("strl", {Strh(), StrfVideo()})});
    const std::string movi = List("movi", {Chunk("00dc", "ab"), Chunk("00dc", "cd")});
    // The movi list starts 12 bytes into the file. The idx1 offsets moviAt + 12 and moviAt + 22
    // skip its 8-byte head and 4-byte type, and the second also skips the first chunk (8 + 2
    // bytes).
    const auto moviAt = static_cast<uint32_t>(12 + hdrl.size());
    const std::string absolute = Riff("AVI ", {hdrl, movi,
                                               Chunk("idx1", "00dc" + U32(0x10) + U32(moviAt + 12) + U32(2) + "00dc" +
                                                                 U32(0) + U32(moviAt + 22) + U32(2))});
    loaded = LoadBytes(absolute);
    at = LocateFrame(loaded.Root(), 0, 1);
    EXPECT_EQ(at.Source, TFrameSource::Idx1);
    EXPECT_EQ(at.ChunkOffset, moviAt + 22);

    // No index: the data chunks in the order they lie.
    loaded = LoadBytes(Riff("AVI ", {hdrl, movi}));
    at = LocateFrame(loaded.Root(), 0, 1);
    EXPECT_EQ(at.Source, TFrameSource::ChunkOrder);
    EXPECT_EQ(at.Frames, 2);
    EXPECT_EQ(at.ChunkOffset, moviAt + 22);
}

// A standard index based past 2^63 names a place no chunk can have, worked out without overflowing.
TEST(LocateFrame, AStandardIndexBasedPast2To63NamesAPlaceNoChunkHas) {
    const std::string hdrl = List("hdrl", {Avih(), List("strl", {Strh(), StrfVideo()})});
    const std::string ix =
        Chunk("ix00", U16(2) + U8(0) + U8(1) + U32(1) + "00dc" + U64(uint64_t{1} << 63) + U32(0) + U32(4) + U32(2));
    const TLoadResult loaded = LoadBytes(Riff("AVI ", {hdrl, List("movi", {Chunk("00dc", "ab"), ix})}));
    const TFrameLocation at = LocateFrame(loaded.Root(), 0, 0);
    EXPECT_EQ(at.Source, TFrameSource::StdIndex);
    EXPECT_EQ(at.Frames, 1);
    EXPECT_EQ(at.ChunkOffset, INT64_MAX - 3);
}

} // namespace
