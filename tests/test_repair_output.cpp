// The repair's output on its own: a mended plan laid out as copied ranges and made bytes, checked
// byte for byte against the file it must give, and written with and without the copy ahead.

#include "platform/FourCC.h"
#include "repair/Write.h"
#include "tests/RepairInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

using namespace avi;
using namespace repairfixture;
using repair::TPiece;

namespace {
const std::vector<std::string> Frames = {Chunk("00dc", std::string(10, 'v')), Chunk("01wb", std::string(8, 'a')),
                                         Chunk("00dc", std::string(7, 'w'))};

// What the repair of each damage below must give: every chunk in place, idx1 over them.
std::string CleanFile() { return Riff("AVI ", {Hdrl(), List("movi", Frames), Idx1For(Frames)}); }
} // namespace

TEST(RepairOutput, LayoutGivesTheCleanFileAndCopiesTheDataAsOneRange) {
    const std::string stray = std::string(5, '\xFF');
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"idx1 missing", Riff("AVI ", {Hdrl(), List("movi", Frames)})},
        {"stray bytes and a missing pad byte",
         Riff("AVI ", {Hdrl(), List("movi", {Frames[0], stray, Frames[1], Frames[2].substr(0, 15)})})},
    };
    const std::string clean = CleanFile();
    const int64_t first = static_cast<int64_t>(clean.find("00dc"));
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        TRepairInput in(bytes);
        ASSERT_TRUE(in.Mend());
        const repair::TOutput out = repair::LayOut(in.Source, in.Plan);
        EXPECT_EQ(out.Size(), static_cast<int64_t>(clean.size()));
        EXPECT_TRUE(in.Assemble(out) == clean) << in.Lines();
        EXPECT_NE(in.Lines().find("'idx1' (new): entries: none -> 3\n"), std::string::npos) << in.Lines();
        // Payloads are never made here, only copied: the first chunk comes from where it lay.
        const auto copied =
            std::find_if(out.Pieces.begin(), out.Pieces.end(), [&](const TPiece& p) { return p.Source == first; });
        ASSERT_NE(copied, out.Pieces.end());
        EXPECT_EQ(copied->Length, name == "idx1 missing" ? 18 + 16 + 16 : 18);
        for (const repair::TDataChunk& d : in.Plan.Data)
            EXPECT_EQ(clean.substr(static_cast<size_t>(d.OutOffset), 4), FourCCToStr(d.Id));
    }
}

// One bit flipped in a data chunk's size field: the size comes from the old idx1 where its entry
// ends at a chunk head, else from the next chunk head inside the range the size claims. Either way
// no chunk is lost and the chunk's head is written anew: the clean file comes back.
TEST(RepairOutput, SizeInDoubtComesFromTheIndexOrTheNextHead) {
    const std::string clean = CleanFile();
    const std::string noIdx1 = Riff("AVI ", {Hdrl(), List("movi", Frames)});
    const int64_t first = static_cast<int64_t>(clean.find("movi")) + 4;
    const int64_t heads[] = {first, first + 18, first + 34};
    const uint32_t sizes[] = {10, 8, 7};
    // The file with the chunk's size field flipped by mask.
    const auto flipped = [&](std::string bytes, size_t chunk, uint32_t mask) {
        return bytes.replace(static_cast<size_t>(heads[chunk]) + 4, 4, U32(sizes[chunk] ^ mask));
    };
    // An idx1 whose entry for the second chunk is as wrong as its head: it cannot settle the size.
    std::string staleIdx1 = clean;
    staleIdx1.replace(clean.find("idx1") + 8 + 16 + 12, 4, U32(12));
    struct TCase {
        std::string Name, Bytes;
        size_t Chunk;
        std::string Line;
    };
    const std::string index = " (from the index)", next = " (up to the next chunk head)";
    const std::vector<TCase> cases = {
        {"bit 29", flipped(clean, 1, 1u << 29), 1, "size: 536870920 -> 8" + index},
        {"bit 3 cleared", flipped(clean, 1, 8), 1, "size: 0 -> 8" + index},
        // 15 would end on the idx1's first entry, which looks like a chunk head, past the movi's end.
        {"bit 3 set, the last chunk", flipped(clean, 2, 8), 2, "size: 15 -> 7" + index},
        {"bit 29, the last chunk", flipped(clean, 2, 1u << 29), 2, "size: 536870919 -> 7" + index},
        {"no idx1", flipped(noIdx1, 1, 1u << 29), 1, "size: 536870920 -> 8" + next},
        {"no idx1, the first chunk", flipped(noIdx1, 0, 1u << 30), 0, "size: 1073741834 -> 10" + next},
        {"idx1 entry as wrong", flipped(staleIdx1, 1, 1u << 29), 1, "size: 536870920 -> 8" + next},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRepairInput in(c.Bytes);
        ASSERT_TRUE(in.Mend());
        const std::string line =
            "'" + clean.substr(static_cast<size_t>(heads[c.Chunk]), 4) + "' at " + repair::Hex(heads[c.Chunk]) + ": ";
        EXPECT_NE(in.Lines().find(line + c.Line + "\n"), std::string::npos) << in.Lines();
        EXPECT_EQ(in.Lines().find("dropped"), std::string::npos) << in.Lines();
        EXPECT_TRUE(in.Assemble(repair::LayOut(in.Source, in.Plan)) == clean) << in.Lines();
    }
}

TEST(RepairOutput, InPlaceEndIsWhereTheOutputStopsBeingTheInput) {
    const auto piece = [](int64_t source, int64_t length) {
        return source < 0 ? TPiece{-1, length, std::string(static_cast<size_t>(length), 'x')}
                          : TPiece{source, length, {}};
    };
    const std::vector<std::pair<std::vector<TPiece>, int64_t>> cases = {
        {{piece(-1, 12), piece(12, 100)}, 112},
        {{piece(0, 50), piece(-1, 3), piece(53, 10), piece(-1, 4)}, 63},
        {{piece(0, 50), piece(-1, 2), piece(50, 10)}, 50}, // a byte added: what follows moved
        {{piece(-1, 8)}, 0},
    };
    for (const auto& [pieces, end] : cases) EXPECT_EQ(repair::InPlaceEnd(pieces), end);
}

// Written one piece after another, or over the copy ahead at each piece's offset: the same bytes.
TEST(RepairOutput, WrittenWithAndWithoutTheCopyAhead) {
    TRepairInput in(Riff("AVI ", {Hdrl(), List("movi", {Frames[0], std::string(3, '\xFF'), Frames[1], Frames[2]})}) +
                    std::string(40, '\xEE'));
    ASSERT_TRUE(in.Mend());
    const repair::TOutput out = repair::LayOut(in.Source, in.Plan);
    const std::string expected = in.Assemble(out);
    ASSERT_EQ(expected, CleanFile());
    TTempDir dir;
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead);
        const std::string path = dir.File(ahead ? "ahead.avi" : "plain.avi");
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        std::vector<int64_t> progress;
        repair::TControl control;
        control.Progress = [&](int64_t done, int64_t) { progress.push_back(done); };
        {
            std::optional<repair::TCopyAhead> copy;
            if (ahead) copy.emplace(in.Fd(), fd, in.Source.Size(), nullptr);
            EXPECT_EQ(copy.has_value() && copy->Active(), ahead);
            repair::WritePieces(in.Fd(), fd, out.Pieces, control, in.Source.Size(), path, copy ? &*copy : nullptr);
        }
        ::close(fd);
        EXPECT_TRUE(ReadWholeFile(path) == expected);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 2 * in.Source.Size());
    }
}

// The read-back of a copy takes what the repair made and the heads it copied from memory: each
// byte so known must be the copy's, every kept chunk's head among them, and a read reaching past
// what is known goes to the file.
TEST(RepairOutput, KnownBytesAreWhatTheCopyHolds) {
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"idx1 missing", Riff("AVI ", {Hdrl(), List("movi", Frames)})},
        {"stray bytes and a missing pad byte",
         Riff("AVI ", {Hdrl(), List("movi", {Frames[0], std::string(5, '\xFF'), Frames[1], Frames[2].substr(0, 15)})})},
        {"a size flipped, its head made anew",
         Riff("AVI ",
              {Hdrl(), List("movi", {Frames[0], "01wb" + U32(8 | 1u << 29) + std::string(8, 'a'), Frames[2]})})},
    };
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        TRepairInput in(bytes);
        ASSERT_TRUE(in.Mend());
        const repair::TOutput out = repair::LayOut(in.Source, in.Plan);
        const std::string copy = in.Assemble(out);
        const repair::TKnownBytes known = repair::KnownBytesOf(out);
        char b[12];
        for (size_t at = 0; at < copy.size(); ++at) {
            for (const size_t n : {size_t{1}, size_t{4}, size_t{8}}) {
                if (known.Get(static_cast<int64_t>(at), b, n)) {
                    EXPECT_EQ(std::string(b, n), copy.substr(at, n)) << at;
                }
            }
        }
        for (const repair::TDataChunk& d : in.Plan.Data) {
            EXPECT_TRUE(known.Get(d.OutOffset, b, 8)) << d.OutOffset;
            EXPECT_FALSE(known.Get(d.OutOffset, b, 12)) << d.OutOffset; // into the copied payload
        }
        EXPECT_FALSE(known.Get(static_cast<int64_t>(copy.size()), b, 1));
    }
}
