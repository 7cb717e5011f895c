// An idx1 too long to hold in memory is read from the file as it is walked, and reads exactly as the
// same entries held in memory do.

#include "model/AVIReader.h"
#include "model/AVIRecords.h"
#include "platform/FileStream.h"
#include "platform/LittleEndian.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace {
// Entry i of the fixture index: every field differs from its neighbours' and from other windows'.
TAVIidx1Entry EntryFor(uint32_t i) { return {0x63643030u + (i % 7), i * 3 + 1, i * 16 + 4, i ^ 0x5A5A5A5Au}; }

std::string IndexBytes(uint32_t count) {
    std::string bytes(static_cast<size_t>(count) * TAVIidx1Entry::ByteSize, '\0');
    for (uint32_t i = 0; i < count; ++i) {
        const TAVIidx1Entry e = EntryFor(i);
        char* p = bytes.data() + static_cast<size_t>(i) * TAVIidx1Entry::ByteSize;
        for (const uint32_t v : {e.ChunkId, e.Flags, e.Offset, e.Size}) {
            for (int b = 0; b < 4; ++b) p[b] = static_cast<char>(v >> (8 * b));
            p += 4;
        }
    }
    return bytes;
}

bool Same(const TAVIidx1Entry& a, const TAVIidx1Entry& b) {
    return a.ChunkId == b.ChunkId && a.Flags == b.Flags && a.Offset == b.Offset && a.Size == b.Size;
}

// Runs ravelin-cli with the entries held (as for every ordinary file) or left on the file.
TProgramRun Cli(const std::string& args, bool onFile) {
    return RunProgram(RAVELIN_CLI, args, onFile ? "RAVELIN_IDX1_IN_MEMORY=0 " : "");
}

// Makes the idx1 at the end of the file `extra` zeroed entries longer, as an index padded or
// overwritten with zeros is, and the RIFF size with it; the zeros cost no disk.
void PadIdx1(const std::string& path, uint32_t extra) {
    std::string bytes = ReadWholeFile(path);
    const size_t at = bytes.rfind("idx1");
    ASSERT_NE(at, std::string::npos);
    const uint32_t size = GetU32LE(reinterpret_cast<const uint8_t*>(bytes.data()) + at + 4);
    ASSERT_EQ(at + 8 + size, bytes.size()) << "the idx1 is not the last chunk";
    const size_t length = bytes.size() + static_cast<size_t>(extra) * TAVIidx1Entry::ByteSize;
    auto put = [&](size_t where, uint32_t v) {
        for (int b = 0; b < 4; ++b) bytes[where + b] = static_cast<char>(v >> (8 * b));
    };
    put(at + 4, size + extra * TAVIidx1Entry::ByteSize);
    put(4, static_cast<uint32_t>(length - 8));
    WriteWholeFile(path, bytes);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(length)), 0);
}
} // namespace

TEST(BigIndex, EntriesOnTheFileReadAsTheHeldOnesAcrossWindowsAndAfterTheFileIsCut) {
    // Past two 1 MiB windows, with a 3-byte lead so that no window starts on a page.
    constexpr uint32_t count = 140000;
    TTempFile file("abc" + IndexBytes(count));
    TFileStream stream;
    ASSERT_TRUE(stream.Open(file.Path(), TFileMode::Read));
    const TIdx1Entries onFile(stream.SharedReader(), 3, count), other(stream.SharedReader(), 3 + 16, count - 1);
    stream.Close(); // the entries keep a handle of their own
    ASSERT_TRUE(onFile.OnFile());
    ASSERT_EQ(onFile.size(), count);

    uint32_t i = 0, wrong = 0;
    for (const TAVIidx1Entry& e : onFile) wrong += !Same(e, EntryFor(i++));
    EXPECT_EQ(i, count);
    EXPECT_EQ(wrong, 0u);
    // Out of order and two indexes side by side, as a comparison walks them.
    for (const uint32_t j : {139999u, 0u, 65536u, 65535u, 131072u, 7u, 139999u}) {
        EXPECT_TRUE(Same(onFile[j], EntryFor(j))) << j;
        if (j > 0) {
            EXPECT_TRUE(Same(other[j - 1], onFile[j])) << j;
        }
    }
    const auto it =
        std::find_if(onFile.begin(), onFile.end(), [](const TAVIidx1Entry& e) { return e.Offset == 16 * 99999 + 4; });
    EXPECT_EQ(it - onFile.begin(), 99999);
    EXPECT_TRUE(Same(onFile.back(), EntryFor(count - 1)));

    // Cut short under a reader that has read nothing yet: what is gone reads as zero entries, what
    // is left as before.
    ASSERT_TRUE(stream.Open(file.Path(), TFileMode::Read));
    const TIdx1Entries late(stream.SharedReader(), 3, count);
    ASSERT_EQ(::truncate(file.Path().c_str(), 3 + 70000 * 16), 0);
    EXPECT_TRUE(Same(late[139000], TAVIidx1Entry{}));
    EXPECT_TRUE(Same(late[69999], EntryFor(69999)));
}

TEST(BigIndex, ReaderLeavesOnlyALongIdx1OnTheFile) {
    TTempDir dir;
    const std::string path = MakeFfmpegAvi(dir, "clip.avi");
    for (const bool longer : {false, true}) {
        if (longer) PadIdx1(path, static_cast<uint32_t>(Idx1InMemoryLimit()));
        TAVIReader reader;
        ASSERT_EQ(reader.LoadFile(path), 0);
        TAVICommonChunk* idx1 = nullptr;
        ASSERT_EQ(reader.RootChunk->FindChunkByName(FOURCC_idx1, true, idx1), 0);
        ASSERT_NE(idx1->Idx1(), nullptr);
        EXPECT_EQ(idx1->Idx1()->Entries.OnFile(), longer);
        EXPECT_EQ(idx1->Idx1()->Entries.size() > Idx1InMemoryLimit(), longer);
    }
}

TEST(BigIndex, EveryCommandPrintsTheSameWithTheIndexLeftOnTheFile) {
    TTempDir dir;
    const std::string clean = MakeFfmpegAvi(dir, "clean.avi", "-vtag XVID");
    const std::string padded = MakeFfmpegAvi(dir, "padded.avi", "-vtag XVID");
    // Zero entries past the first window: findings, repair changes and diff lines about them too.
    PadIdx1(padded, 70000);
    for (const std::string& f : {clean, padded}) {
        const std::string q = "'" + f + "'";
        for (const std::string& args :
             {"reports " + q, "export " + q, "export --format json " + q, "export --format csv " + q, "validate " + q,
              "validate --format json " + q, "repair --dry-run " + q, "streams " + q,
              "streams --per frame --format csv " + q, "diff '" + clean + "' " + q, "diff " + q + " '" + clean + "'",
              "decode-check " + q}) {
            const TProgramRun held = Cli(args, false), onFile = Cli(args, true);
            EXPECT_EQ(held.Status, onFile.Status) << args;
            EXPECT_TRUE(held.Out == onFile.Out) << args; // not printed: thousands of lines
            EXPECT_EQ(held.Err, onFile.Err) << args;
            EXPECT_FALSE(held.Out.empty()) << args;
        }
    }
}
