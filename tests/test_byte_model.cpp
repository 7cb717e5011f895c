// The chunk editor's byte model without a window: where each cell's byte lies, the order of the
// pending changes, saving them in place; and the stream's write that never lengthens a file.

#include "hex/ByteModel.h"
#include "platform/FileStream.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

// Found by argument lookup, so outside the unnamed namespace.
void PrintTo(const TChangedCell& c, std::ostream* out) {
    *out << "(" << c.Col << "," << c.Row << ")=" << static_cast<int>(c.Value);
}

namespace {

constexpr int64_t FourGiB = int64_t{1} << 32;

// Bytes that differ from their neighbours: byte i is start + i.
std::string Bytes(size_t count, uint8_t start = 0x11) {
    // Byte i is (start + i) & 0xFF, so with the default start byte 32 is 0x31. The ordering test
    // relies on that value for cell (1,3).
    std::string s(count, '\0');
    for (size_t i = 0; i < count; ++i) s[i] = static_cast<char>((start + i) & 0xFF);
    return s;
}

// The row count is the size rounded up to whole 16-byte rows. For example, 17 bytes make 2 rows
// and 0x35 = 53 bytes make 4. Only the bytes inside the file are read: a 40-byte range at 32 in a
// 40-byte file reads 8.
TEST(ChunkBytes, CellsByteIndexesAndFileOffsets) {
    struct Case {
        const char* Name;
        int64_t FileSize;
        int64_t Offset;
        int64_t Size;
        int ExpectedRows;
        int64_t ExpectedRead;
    };
    const Case cases[] = {
        {"two rows, one byte in the second", 64, 0x10, 17, 2, 17},
        {"whole rows", 64, 0, 32, 2, 32},
        {"range past the end of the file", 40, 32, 40, 3, 8},
        {"above 4 GiB", FourGiB + 0x100, FourGiB + 0x10, 0x35, 4, 0x35},
        {"across 4 GiB", FourGiB + 64, FourGiB - 8, 33, 3, 33},
        {"empty", 64, 8, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case grows an empty file with truncate instead of writing it, so the 4 GiB cases
        // need no 4 GiB buffer.
        TTempDir dir;
        const std::string path = dir.File("chunk.bin");
        WriteWholeFile(path, "");
        ASSERT_EQ(::truncate(path.c_str(), c.FileSize), 0);
        TFileStream stream;
        ASSERT_TRUE(stream.Open(path, TFileMode::ReadWrite));
        // Markers on the range's first and last bytes read tell that they are read from the right place.
        const int64_t last = c.ExpectedRead - 1;
        // In the empty case nothing is read, so no marker is placed and `last` stays unused.
        if (c.ExpectedRead > 0) {
            ASSERT_TRUE(stream.Seek(c.Offset));
            ASSERT_EQ(stream.Write("\xA1", 1), 1);
            ASSERT_TRUE(stream.Seek(c.Offset + last));
            ASSERT_EQ(stream.Write("\xB2", 1), 1);
        }

        TChunkBytes bytes;
        bytes.SetRange(c.Offset, c.Size);
        EXPECT_EQ(bytes.Rows(), c.ExpectedRows);
        // Before Read no cell holds a byte, even one that lies inside the range.
        EXPECT_FALSE(bytes.HoldsByte(1, 1)) << "nothing read yet";
        EXPECT_EQ(bytes.Read(stream), c.ExpectedRead);
        EXPECT_EQ(bytes.BytesRead(), c.ExpectedRead);
        EXPECT_EQ(bytes.Offset(), c.Offset);
        EXPECT_EQ(bytes.Size(), c.Size);

        EXPECT_EQ(bytes.RowOffset(1), c.Offset);
        if (c.ExpectedRows > 0) {
            // The last row starts 16 bytes per earlier row past the range. In the above-4 GiB
            // case, row 4 starts at FourGiB + 0x10 + 48.
            EXPECT_EQ(bytes.RowOffset(c.ExpectedRows), c.Offset + 16 * (c.ExpectedRows - 1));
        }
        // Every cell maps to its index and back, and holds a byte exactly when the index was read.
        for (int row = 1; row <= c.ExpectedRows + 1; ++row) {
            int held = 0;
            for (int col = 1; col <= 16; ++col) {
                const int64_t index = TChunkBytes::ByteIndex(col, row);
                // The grid is 16 bytes to a row, 1-based in both axes. Cell (16,2) is index 16 +
                // 15 = 31, and (1,1) is 0.
                ASSERT_EQ(index, 16 * (row - 1) + (col - 1));
                ASSERT_EQ(TChunkBytes::CellCol(index), col);
                ASSERT_EQ(TChunkBytes::CellRow(index), row);
                ASSERT_EQ(bytes.FileOffset(index), c.Offset + index);
                // In the past-the-end case, index 7 at (8,1) is held and index 8 at (9,1) is not.
                // The loop also walks one row past the last to show that nothing there is held.
                ASSERT_EQ(bytes.HoldsByte(col, row), index < c.ExpectedRead) << col << "," << row;
                held += bytes.HoldsByte(col, row);
            }
            // RowBytesRead is the count of held cells in the row. In the past-the-end case that is
            // 8 for row 1 and 0 for the rows after it.
            EXPECT_EQ(bytes.RowBytesRead(row), held) << row;
        }
        if (c.ExpectedRead > 0) {
            uint8_t value = 0;
            ASSERT_TRUE(bytes.Original(1, 1, value));
            EXPECT_EQ(value, 0xA1);
            ASSERT_TRUE(bytes.Original(TChunkBytes::CellCol(last), TChunkBytes::CellRow(last), value));
            EXPECT_EQ(value, 0xB2);
            // The cell just after the last byte read has no original, even when it lies inside the
            // range.
            EXPECT_FALSE(bytes.Original(TChunkBytes::CellCol(last + 1), TChunkBytes::CellRow(last + 1), value));
        }
        // The offsets column and the text column hold no byte.
        for (const auto& [col, row] : {std::pair{0, 1}, std::pair{17, 1}, std::pair{1, 0}, std::pair{-1, -1}}) {
            // Column 0, column 17 and row 0 all map to -1. So does any negative cell.
            EXPECT_EQ(TChunkBytes::ByteIndex(col, row), -1) << col << "," << row;
            EXPECT_FALSE(bytes.HoldsByte(col, row)) << col << "," << row;
        }
    }
}

TEST(ChunkBytes, ARangeNeedsRowsAGridCanCount) {
    // 16 * (INT_MAX - 1) bytes fill exactly INT_MAX - 1 rows. One byte more would need INT_MAX
    // rows.
    const int64_t largest = int64_t{16} * (INT_MAX - 1);
    TChunkBytes bytes;
    bytes.SetRange(0, largest);
    EXPECT_EQ(bytes.Rows(), INT_MAX - 1);
    for (const int64_t size : {int64_t{-1}, largest + 1}) {
        // Both a negative size and one needing INT_MAX rows throw length_error.
        EXPECT_THROW(bytes.SetRange(0, size), std::length_error) << size;
        EXPECT_EQ(bytes.Rows(), INT_MAX - 1) << "a refused range leaves the one before";
    }
}

TEST(ChunkBytes, ChangesKeepTheOrderInWhichBytesFirstCameToDiffer) {
    struct Step {
        const char* Name;
        int Col;
        int Row;
        uint8_t Value;
        bool Recorded;
        std::vector<TChangedCell> Changes;
    };
    // The range's bytes are 0x11, 0x12, ...: cell (2,1) is 0x12, (1,3) 0x31, (3,1) 0x13.
    const Step steps[] = {
        {"a first change", 2, 1, 0xAA, true, {{2, 1, 0xAA}}},
        {"a second one follows it", 1, 3, 0x00, true, {{2, 1, 0xAA}, {1, 3, 0x00}}},
        {"changed again, in its place", 2, 1, 0xBB, true, {{2, 1, 0xBB}, {1, 3, 0x00}}},
        {"its original back removes it", 2, 1, 0x12, true, {{1, 3, 0x00}}},
        {"an original on an unchanged byte", 3, 1, 0x13, true, {{1, 3, 0x00}}},
        {"changed anew goes last", 2, 1, 0xCC, true, {{1, 3, 0x00}, {2, 1, 0xCC}}},
        {"a cell past the bytes read", 1, 4, 0x01, false, {{1, 3, 0x00}, {2, 1, 0xCC}}},
        {"the text column", 17, 1, 0x01, false, {{1, 3, 0x00}, {2, 1, 0xCC}}},
        {"the last one removed", 1, 3, 0x31, true, {{2, 1, 0xCC}}},
    };
    const std::string original = Bytes(64);
    TTempFile file(original);
    TFileStream stream;
    ASSERT_TRUE(stream.Open(file.Path(), TFileMode::Read));
    TChunkBytes bytes;
    // 48 of the 64 bytes are read, three full rows. Row 4 therefore holds no byte, and a change
    // there is refused.
    bytes.SetRange(0, 48);
    ASSERT_EQ(bytes.Read(stream), 48);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Name);
        // SetChange returns false only for a cell that holds no byte. Setting a byte back to its
        // original still returns true, but it drops the record.
        EXPECT_EQ(bytes.SetChange(s.Col, s.Row, s.Value), s.Recorded);
        EXPECT_EQ(bytes.Changes(), s.Changes);
        // Every byte read: a pending value and a record exactly for the cells in the list.
        for (int64_t index = 0; index < 48; ++index) {
            const int col = TChunkBytes::CellCol(index);
            const int row = TChunkBytes::CellRow(index);
            int expectedAt = -1;
            for (size_t i = 0; i < s.Changes.size(); ++i)
                if (s.Changes[i].Col == col && s.Changes[i].Row == row) expectedAt = static_cast<int>(i);
            // ChangeIndex is the cell's position in the Changes list, or -1 when it is not there.
            // The inner loop above finds the same position from the expected list.
            ASSERT_EQ(bytes.ChangeIndex(col, row), expectedAt) << index;
            const auto originalByte = static_cast<uint8_t>(original[static_cast<size_t>(index)]);
            ASSERT_EQ(bytes.OriginalAt(index), originalByte) << index;
            if (expectedAt < 0) {
                ASSERT_EQ(bytes.Pending(index), nullptr) << index;
                ASSERT_EQ(bytes.Current(index), originalByte) << index;
            } else {
                ASSERT_NE(bytes.Pending(index), nullptr) << index;
                ASSERT_EQ(*bytes.Pending(index), s.Changes[static_cast<size_t>(expectedAt)].Value) << index;
                ASSERT_EQ(bytes.Current(index), s.Changes[static_cast<size_t>(expectedAt)].Value) << index;
            }
        }
    }
    // Clear drops the changes, the buffer and the range together. The row count falls to 0.
    bytes.Clear();
    EXPECT_TRUE(bytes.Changes().empty());
    EXPECT_FALSE(bytes.HasBuffer());
    EXPECT_EQ(bytes.Rows(), 0);
    EXPECT_EQ(bytes.Pending(TChunkBytes::ByteIndex(2, 1)), nullptr);
}

// A range of the file read, with changes set in the order given.
struct TEditedRange {
    // Any failure to open or to set a change throws, so a test using a broken fixture stops at
    // once. The count that Read returns is not checked here.
    TEditedRange(const std::string& fileBytes, int64_t offset, int64_t size, const std::vector<TChangedCell>& changes)
        : File(fileBytes) {
        if (!Stream.Open(File.Path(), TFileMode::ReadWrite)) throw std::runtime_error("not opened");
        Bytes.SetRange(offset, size);
        Bytes.Read(Stream);
        for (const TChangedCell& c : changes)
            if (!Bytes.SetChange(c.Col, c.Row, c.Value)) throw std::runtime_error("change not set");
    }
    // Members are built in declaration order. The file therefore exists before the constructor
    // body opens Stream on it, and it outlives the stream.
    TTempFile File;
    TFileStream Stream;
    TChunkBytes Bytes;
};

TEST(ChunkBytes, SaveWritesExactlyThePendingBytesAtTheirOffsets) {
    const std::string original = Bytes(100, 0x40);
    // A change set back to its original is no longer pending and must not be written.
    TEditedRange range(original, 10, 60, {{3, 1, 0xE1}, {16, 3, 0x7F}, {1, 2, 0x00}, {5, 1, 0x99}, {5, 1, 0x4E}});
    ASSERT_EQ(range.Bytes.Changes().size(), 3u);
    // The 99 shows that Save sets the count itself rather than leaving the caller's value.
    size_t written = 99;
    ASSERT_TRUE(range.Bytes.Save(range.Stream, written));
    EXPECT_EQ(written, 3u);
    std::string expected = original;
    // Cell (3,1) is index 2, (16,3) is index 47 and (1,2) is index 16, each shifted by the range
    // offset of 10.
    expected[10 + 2] = static_cast<char>(0xE1);
    expected[10 + 32 + 15] = static_cast<char>(0x7F);
    expected[10 + 16] = '\0';
    EXPECT_EQ(ReadWholeFile(range.File.Path()), expected);
    EXPECT_EQ(range.Bytes.Changes().size(), 3u) << "saving leaves the changes pending";

    TChunkBytes none;
    none.SetRange(0, 16);
    // A range with no changes saves successfully and writes nothing, even though it was never
    // read.
    ASSERT_TRUE(none.Save(range.Stream, written));
    EXPECT_EQ(written, 0u);
    range.Stream.Close();
    // On a closed stream Save fails and reports 0 written. The file keeps the bytes of the first
    // save.
    EXPECT_FALSE(range.Bytes.Save(range.Stream, written)) << "a closed stream";
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(ReadWholeFile(range.File.Path()), expected);
}

TEST(ChunkBytes, SaveIntoAFileThatShrankWritesInRecordOrderUpToTheFirstByteNowPastItsEnd) {
    struct Case {
        const char* Name;
        int64_t CutTo;
        size_t ExpectedWritten;
    };
    // Records in this order at file offsets 4, 20, 40 and 8; the file is 48 bytes until cut. The last
    // one lies inside every cut that keeps the first, yet follows a refused byte in some.
    const std::vector<TChangedCell> changes = {{5, 1, 0xA0}, {5, 2, 0xA1}, {9, 3, 0xA2}, {9, 1, 0xA3}};
    // These follow from 16 * (row - 1) + (col - 1): (5,1) is 4, (5,2) is 20, (9,3) is 40 and (9,1)
    // is 8.
    const int64_t offsets[] = {4, 20, 40, 8};
    // With a cut to 40, the third record at offset 40 is the first past the end. Save stops there,
    // so the fourth at offset 8 stays unwritten even though it lies inside.
    const Case cases[] = {
        {"cut to just hold every byte", 41, 4},
        {"cut at exactly the third byte", 40, 2},
        {"cut just past the second byte", 21, 2},
        {"cut at exactly the second byte", 20, 1},
        {"cut to nothing", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string original = Bytes(48);
        TEditedRange range(original, 0, 48, changes);
        ASSERT_EQ(::truncate(range.File.Path().c_str(), c.CutTo), 0);
        size_t written = 99;
        // Save reports success only when every record was written.
        EXPECT_EQ(range.Bytes.Save(range.Stream, written), c.ExpectedWritten == changes.size());
        EXPECT_EQ(written, c.ExpectedWritten);
        // The expected file is the cut prefix with the first ExpectedWritten records applied in
        // record order.
        std::string expected = original.substr(0, static_cast<size_t>(c.CutTo));
        for (size_t i = 0; i < c.ExpectedWritten; ++i)
            expected[static_cast<size_t>(offsets[i])] = static_cast<char>(changes[i].Value);
        EXPECT_EQ(ReadWholeFile(range.File.Path()), expected)
            << "nothing past the refused byte, and the file never grows";
    }
}

TEST(FileStream, OverwriteWritesOnlyInsideTheFileAsItIsNow) {
    struct Case {
        int64_t Position;
        const char* Bytes;
        int64_t ExpectedWritten;
        const char* ExpectedFile;
    };
    // Overwrite writes a run only when all of it ends inside the file. Otherwise it writes nothing
    // and returns 0. For example, "XY" at 9 would end at 11, past 10, so no byte changes.
    const Case cases[] = {
        {9, "X", 1, "012345678X"},  {10, "X", 0, "0123456789"},          {9, "XY", 0, "0123456789"},
        {20, "X", 0, "0123456789"}, {0, "ABCDEFGHIJ", 10, "ABCDEFGHIJ"}, {0, "ABCDEFGHIJK", 0, "0123456789"},
        {3, "", 0, "0123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Position) + "+" + c.Bytes);
        TTempFile file("0123456789");
        TFileStream s;
        ASSERT_TRUE(s.Open(file.Path(), TFileMode::ReadWrite));
        ASSERT_TRUE(s.Seek(c.Position));
        const auto count = static_cast<int64_t>(std::string(c.Bytes).size());
        EXPECT_EQ(s.Overwrite(c.Bytes, count), c.ExpectedWritten);
        // The position advances by exactly the count written, so it stays put when the write is
        // refused.
        EXPECT_EQ(s.Position(), c.Position + c.ExpectedWritten);
        EXPECT_EQ(s.Size(), 10);
        EXPECT_EQ(ReadWholeFile(file.Path()), c.ExpectedFile);
    }

    // The size that counts is the file's now, not the one this handle last saw.
    TTempFile file("0123456789");
    TFileStream s;
    ASSERT_TRUE(s.Open(file.Path(), TFileMode::ReadWrite));
    ASSERT_EQ(::truncate(file.Path().c_str(), 6), 0);
    // The handle still reports the size it last saw, 10, after the file was cut to 6 behind it.
    ASSERT_EQ(s.Size(), 10);
    s.Seek(6);
    EXPECT_EQ(s.Overwrite("X", 1), 0);
    // The refused Overwrite has taken the file's current size, 6.
    EXPECT_EQ(s.Size(), 6);
    EXPECT_EQ(ReadWholeFile(file.Path()), "012345");
    // Growing the file to 12 fills offsets 6 to 11 with zeros, so a byte at 11 now fits.
    ASSERT_EQ(::truncate(file.Path().c_str(), 12), 0);
    s.Seek(11);
    EXPECT_EQ(s.Overwrite("Y", 1), 1);
    EXPECT_EQ(ReadWholeFile(file.Path()), std::string("012345\0\0\0\0\0Y", 12));
    // The plain write still lengthens the file for those who want that.
    s.Seek(12);
    // Write at the end extends the file by the byte written, from 12 to 13.
    EXPECT_EQ(s.Write("Z", 1), 1);
    EXPECT_EQ(s.Size(), 13);
}

} // namespace
