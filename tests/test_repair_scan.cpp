// The repair's scan on its own: built files read into a plan, where each chunk really is, the
// headers and old index flags it found, and the change each kind of damage gives.

#include "platform/FourCC.h"
#include "platform/LittleEndian.h"
#include "repair/Change.h"
#include "repair/HeadSearch.h"
#include "tests/RepairInput.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <random>
#include <unistd.h>

using namespace avi;
using namespace repairfixture;
using repair::Hex;
using repair::TTopItem;

namespace {
const std::vector<std::string> Frames = {Chunk("00dc", std::string(10, 'v')), Chunk("01wb", std::string(8, 'a')),
                                         Chunk("00dc", std::string(7, 'w'))};

std::string CleanFile() { return Riff("AVI ", {Hdrl(), List("movi", Frames), Idx1For(Frames)}); }

int64_t At(const std::string& bytes, const std::string& what, size_t from = 0) {
    return static_cast<int64_t>(bytes.find(what, from));
}
} // namespace

TEST(RepairScan, CleanFileGivesItsLayoutHeadersAndOldFlagsAndNoChange) {
    TRepairInput in(CleanFile());
    ASSERT_TRUE(in.Scan());
    const repair::TPlan& plan = in.Plan;
    EXPECT_EQ(in.Lines(), "");
    ASSERT_EQ(plan.Parts.size(), 1u);
    std::vector<TTopItem::TKind> kinds;
    for (const TTopItem& item : plan.Parts[0].Items) kinds.push_back(item.Kind);
    EXPECT_EQ(kinds, (std::vector{TTopItem::TKind::Hdrl, TTopItem::TKind::Movi, TTopItem::TKind::Idx1}));

    const int64_t movi = At(in.Bytes, "movi") + 4;
    ASSERT_EQ(plan.Data.size(), 3u);
    const std::vector<std::pair<int64_t, int>> where = {{movi, 0}, {movi + 18, 1}, {movi + 34, 0}};
    for (size_t i = 0; i < where.size(); ++i) {
        EXPECT_EQ(plan.Data[i].Offset, where[i].first) << i;
        EXPECT_EQ(plan.Data[i].Stream, where[i].second) << i;
        EXPECT_TRUE(plan.Data[i].HasOldFlags) << i;
        EXPECT_EQ(plan.Data[i].OldFlags, AVIIF_KEYFRAME) << i;
    }
    EXPECT_EQ(plan.Parts[0].Items[1].MoviEnd, movi + 34 + 8 + 8); // the odd chunk's pad byte included

    EXPECT_EQ(plan.AvihOffset, At(in.Bytes, "avih"));
    EXPECT_EQ(plan.Avih.TotalFrames, 2u);
    ASSERT_EQ(plan.Streams.size(), 2u);
    EXPECT_EQ(plan.Streams[0].StrhOffset, At(in.Bytes, "strh"));
    EXPECT_EQ(plan.Streams[0].Compression, MakeFourCC("FMP4"));
    EXPECT_EQ(plan.Streams[0].Width, 64);
    EXPECT_EQ(plan.Streams[1].BlockAlign, 4);
    EXPECT_FALSE(plan.OpenDml);
    EXPECT_FALSE(plan.Idx1Absolute);
}

// Each kind of damage the scan finds, as the change line it adds and the data chunks it keeps.
TEST(RepairScan, DamageGivesItsChangeLine) {
    const std::string hdrl = Hdrl();
    const int64_t movi = 12 + static_cast<int64_t>(hdrl.size()) + 8;
    const int64_t first = movi + 4, second = first + 18, third = second + 16;
    const auto file = [&](const std::vector<std::string>& chunks, const std::string& after = "") {
        return Riff("AVI ", {hdrl, List("movi", chunks)}) + after;
    };
    struct TCase {
        std::string Name, Bytes, Line;
        size_t Data;
    };
    std::string cut = file(Frames);
    cut.resize(static_cast<size_t>(second + 8 + 3));
    std::string shortByOne = file({Frames[0], Frames[1]});
    shortByOne.pop_back();
    // Cut short: the movi's size reaches past the end of the file, as the last chunk's does.
    std::string huge = file({Frames[0], Frames[1], ChunkDeclared("00dc", 0xFFFFFFFF, "xy")});
    huge.replace(static_cast<size_t>(movi - 4), 4, U32(0x7FFFFFFF));
    const std::vector<TCase> cases = {
        {"stray bytes", file({Frames[0], std::string(5, '\xFF'), Frames[1]}),
         "'stray bytes' at " + Hex(second) + ": in movi: 5 bytes -> dropped", 2},
        {"pad byte missing", file({Frames[2].substr(0, 15), Frames[0]}),
         "'00dc' at " + Hex(first) + ": pad byte: missing -> added", 2},
        {"chunk of no stream", file({Frames[0], Chunk("07dc", "0123"), Frames[1]}),
         "'07dc' at " + Hex(second) + ": stream 7 does not exist: 4 bytes -> dropped", 2},
        {"trailing bytes", file(Frames, std::string(100, '\xEE')),
         "'trailing bytes' at " + Hex(static_cast<int64_t>(file(Frames).size())) +
             ": after the last RIFF: 100 bytes -> dropped",
         3},
        {"last chunk cut off", cut,
         "'01wb' at " + Hex(second) + ": cut off by the end of the file: 3 of 8 bytes -> dropped", 1},
        // Audio of fixed-size samples keeps its whole sample blocks (of 4 bytes here).
        {"last chunk one byte short", shortByOne,
         "'01wb' at " + Hex(second) + ": cut off by the end of the file: 7 of 8 bytes -> 4 bytes kept (whole samples)",
         2},
        // A size near 2^32 at the end of the file: the bound must not wrap.
        {"size beyond the file", huge,
         "'00dc' at " + Hex(third) + ": cut off by the end of the file: 2 of 4294967295 bytes -> dropped", 2},
        {"rec list", file({List("rec ", {Frames[0], Frames[1]})}),
         "'LIST rec ' at " + Hex(first) + ": grouping: list -> dropped (its chunks kept)", 2},
        {"standard index outside movi",
         Riff("AVI ", {hdrl, List("INFO", {Chunk("ix00", std::string(24, '\0'))}), List("movi", Frames)}),
         "'ix00' at " + Hex(movi - 8 + 12) + ": index out of place: 24 bytes -> dropped", 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRepairInput in(c.Bytes);
        ASSERT_TRUE(in.Scan());
        EXPECT_NE(in.Lines().find(c.Line + "\n"), std::string::npos) << in.Lines();
        EXPECT_EQ(in.Plan.Data.size(), c.Data);
    }
}

TEST(RepairScan, RefusesWhatIsNoAviAndTellsOffsetsFromTheFileStart) {
    for (const std::string& bytes : {std::string("RIFF") + U32(4) + "WAVE", std::string("RIF"), std::string()}) {
        TRepairInput in(bytes);
        EXPECT_FALSE(in.Scan());
    }
    // An idx1 whose offsets count from the file's start, as some writers make it.
    const std::string hdrl = Hdrl();
    std::string entries;
    uint32_t at = static_cast<uint32_t>(12 + hdrl.size() + 12);
    for (const std::string& c : Frames) {
        entries += c.substr(0, 4) + U32(0x10) + U32(at) + c.substr(4, 4);
        at += static_cast<uint32_t>(c.size());
    }
    TRepairInput in(Riff("AVI ", {hdrl, List("movi", Frames), Chunk("idx1", entries)}));
    ASSERT_TRUE(in.Scan());
    EXPECT_TRUE(in.Plan.Idx1Absolute);
    EXPECT_TRUE(in.Plan.Data[2].HasOldFlags);
}

// The head search finds a lone candidate wherever it lies against the vector steps and across
// their edges, and, among bytes rich in the letters ids begin with, the same first candidate its
// accept takes as a plain look at every offset would, for ranges that start and end anywhere.
TEST(RepairHeadSearch, FindsTheFirstCandidateItIsGivenAsAPlainLookWould) {
    const auto search = [](const std::string& bytes, int64_t from, int64_t to,
                           const std::function<bool(int64_t)>& accept) {
        TTempFile file(bytes);
        const int fd = ::open(file.Path().c_str(), O_RDONLY | O_CLOEXEC);
        repair::TSource source(fd, static_cast<int64_t>(bytes.size()));
        const int64_t at = repair::FindHead(source, repair::TControl{}, from, to, accept);
        ::close(fd);
        return at;
    };
    const auto any = [](int64_t) { return true; };
    for (int64_t place = 0; place < 200; ++place) {
        std::string bytes(204, 'a');
        bytes.replace(static_cast<size_t>(place), 4, "01wb");
        EXPECT_EQ(search(bytes, 0, 201, any), place);
        EXPECT_EQ(search(bytes, 0, place, any), -1) << place;
    }

    const std::string letters = std::string("0123456789ixdcwbpJUNKLISTRFI7F") + '\0' + "\xff";
    std::mt19937 random(7);
    std::string bytes(300, '\0');
    for (char& c : bytes) c = letters[random() % letters.size()];
    const auto size = static_cast<int64_t>(bytes.size());
    for (const int64_t from : {0, 1, 31, 63, 64, 65, 130}) {
        for (const int64_t to : {from + 1, from + 63, from + 64, from + 65, size - 3, size}) {
            for (const int every : {1, 3, 7}) {
                const auto accept = [&](int64_t at) { return at % every == 0; };
                int64_t expected = -1;
                for (int64_t at = from; at < std::min(to, size - 3) && expected < 0; ++at)
                    if (repair::IsHeadCandidate(GetU32LE(reinterpret_cast<const uint8_t*>(bytes.data()) + at)) &&
                        accept(at))
                        expected = at;
                EXPECT_EQ(search(bytes, from, to, accept), expected) << from << " " << to << " " << every;
            }
        }
    }
}
