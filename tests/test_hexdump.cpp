// Dump line formatting, page reading, and ravelin-cli hexdump run as a process.

#include "hex/HexViewUtils.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>

namespace {
TProgramRun Cli(const std::string& args) { return RunProgram(RAVELIN_CLI, args); }

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// count bytes counting up from first.
std::string Bytes(size_t count, int first = 0) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s.push_back(static_cast<char>((first + static_cast<int>(i)) & 0xFF));
    return s;
}

std::vector<std::string> Page(const std::string& path, int64_t offset, int lines) {
    TFileStream stream;
    EXPECT_TRUE(stream.Open(path, TFileMode::Read));
    std::vector<std::string> page{"untouched"};
    if (!ReadDumpPage(stream, offset, lines, page)) return page;
    return page;
}
} // namespace

TEST(Hexdump, DisplayCharacters) {
    for (int b = 0; b <= 0x13; ++b) EXPECT_EQ(ByteDisplayChars[static_cast<size_t>(b)], '.') << b;
    // Twenty values are replaced, not the 32 control codes.
    EXPECT_EQ(ByteDisplayChars[0x14], '\x14');
    EXPECT_EQ(ByteDisplayChars[0x1F], '\x1F');
    EXPECT_EQ(ByteDisplayChars['A'], 'A');
    EXPECT_EQ(ByteDisplayChars[0x80], '\x80');
    EXPECT_EQ(ByteDisplayChars[0xFF], '\xFF');
}

TEST(Hexdump, MemToStrLines2) {
    const std::string bytes = Bytes(17, 0x12);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    std::vector<std::string> lines{"kept"};
    ASSERT_TRUE(MemToStrLines2(data, 17, &lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "kept");
    EXPECT_EQ(lines[1],
              "12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21   ..\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F !");
    // The last line's hex field still fills 50 characters.
    EXPECT_EQ(lines[2], "22" + std::string(48, ' ') + "\"");
    EXPECT_EQ(lines[1].size(), 66u);

    // Nothing is appended for an empty or negative count or a null pointer.
    for (int64_t count : {int64_t{0}, int64_t{-1}}) EXPECT_FALSE(MemToStrLines2(data, count, &lines));
    EXPECT_FALSE(MemToStrLines2(nullptr, 4, &lines));
    EXPECT_FALSE(MemToStrLines2(data, 4, nullptr));
    EXPECT_EQ(lines.size(), 3u);

    const std::string full = DumpLine(0x1230, lines[1]);
    EXPECT_EQ(full.size(), 87u);
    EXPECT_EQ(full.substr(0, 21), "0x0000000000001230   ");
    EXPECT_EQ(DumpLine(0x123456789ABCDEF0, "").substr(0, 18), "0x123456789ABCDEF0");
}

TEST(Hexdump, PageStartsAtTheLineHoldingTheOffset) {
    TTempFile file(Bytes(100));
    // 100 bytes, 5 lines: 0x00 to 0x40.
    const auto first = Page(file.Path(), 0, 5);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[0].substr(0, 24), "0x0000000000000000   00 ");
    EXPECT_EQ(first[4].substr(0, 24), "0x0000000000000040   40 ");
    // The last line holds four bytes: hex field of 50 characters, text field of four.
    const auto last = Page(file.Path(), 0x63, 5);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0], "0x0000000000000060   60 61 62 63" + std::string(39, ' ') + "`abc");
    EXPECT_EQ(Page(file.Path(), 0x25, 2).at(0).substr(0, 18), "0x0000000000000020");
    // At or past the end, or before the start: nothing changes.
    EXPECT_EQ(Page(file.Path(), 100, 5), std::vector<std::string>{"untouched"});
    EXPECT_EQ(Page(file.Path(), 1000, 5), std::vector<std::string>{"untouched"});
    EXPECT_EQ(Page(file.Path(), -1, 5), std::vector<std::string>{"untouched"});
    // No room for a line: an empty page.
    EXPECT_TRUE(Page(file.Path(), 0, 0).empty());

    // Never more than the page buffer holds.
    TTempFile big(std::string(20000, 'x'));
    EXPECT_EQ(Page(big.Path(), 0x1234, 1000).size(), 640u);
    EXPECT_EQ(Page(big.Path(), 0x1234, 1000).front().substr(0, 18), "0x0000000000001230");
}

TEST(HexdumpCli, PrintsThePageWithRawBytesAndLfEnds) {
    TTempFile file(Bytes(100) + Bytes(0x100) + std::string("\r\n", 2));
    const auto run = Cli("hexdump " + Quote(file.Path()) + " --lines 2 --offset 0x64");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out,
              "0x0000000000000060   60 61 62 63 00 01 02 03 04 05 06 07 08 09 0A 0B   `abc............\n"
              "0x0000000000000070   0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B   "
              "........\x14\x15\x16\x17\x18\x19\x1A\x1B\n");
    // Raw bytes in the text field, 87 characters a line, the default of 16 lines; decimal offsets.
    const auto high = Cli("hexdump " + Quote(file.Path()) + " --offset 228");
    ASSERT_EQ(high.Status, 0);
    EXPECT_EQ(high.Out.substr(0, 87), "0x00000000000000E0   " +
                                          std::string("7C 7D 7E 7F 80 81 82 83 84 85 86 87 88 89 8A 8B   ") +
                                          "|}~\x7F\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B");
    EXPECT_EQ(std::count(high.Out.begin(), high.Out.end(), '\n'), 9); // to the end of the file
    // The default page: offset 0, 16 lines.
    const auto defaults = Cli("hexdump " + Quote(file.Path()));
    EXPECT_EQ(std::count(defaults.Out.begin(), defaults.Out.end(), '\n'), 16);
    EXPECT_EQ(defaults.Out.substr(0, 21), "0x0000000000000000   ");
}

TEST(HexdumpCli, ExitStatusesAndMessages) {
    TTempDir dir;
    WriteWholeFile(dir.File("f.bin"), Bytes(100));
    const std::string f = Quote(dir.File("f.bin"));
    const std::string notNumber = "ravelin-cli hexdump: --offset: not a decimal or 0x-hex number: ";
    struct Case {
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {"hexdump " + f + " --offset 100", 0, ""},
        {"hexdump " + f + " --offset 0x7FFFFFFFFFFFFFFF", 0, ""},
        {"hexdump " + f + " --lines 640", 0, ""},
        {"hexdump " + Quote(dir.File("missing")), 1, "File not found.\n"},
        {"hexdump " + Quote(dir.Path()), 1, "File not found.\n"},
        {"hexdump", 2, "ravelin-cli hexdump: FILE is required."},
        {"hexdump " + f + " " + f, 2, "ravelin-cli hexdump: The following argument was not expected: "},
        {"hexdump " + f + " --lines 641", 2, "ravelin-cli hexdump: --lines: 641 is not from 1 to 640."},
        {"hexdump " + f + " --lines 0", 2, "ravelin-cli hexdump: --lines: 0 is not from 1 to 640."},
        {"hexdump " + f + " --offset -1", 2, notNumber + "-1."},
        {"hexdump " + f + " --offset 12x", 2, notNumber + "12x."},
        {"hexdump " + f + " --offset 0x", 2, notNumber + "0x."},
        {"hexdump " + f + " --offset 0x8000000000000000", 2, notNumber + "0x8000000000000000."},
        {"hexdump " + f + " --offset", 2, "ravelin-cli hexdump: --offset: 1 required N missing."},
        {"hexdump " + f + " --offset 1 --offset 2", 2, "ravelin-cli hexdump: --offset: At Most 1 required but "},
        {"hexdump " + f + " --width 3", 2, "ravelin-cli hexdump: The following arguments were not expected: "},
    };
    for (const auto& c : cases) {
        const auto run = Cli(c.args);
        EXPECT_EQ(run.Status, c.status) << c.args;
        EXPECT_EQ(run.Err.substr(0, c.err.size()), c.err) << c.args;
        // Failures and offsets at or past the end print nothing.
        if (c.args.find("--lines 640") == std::string::npos) {
            EXPECT_EQ(run.Out, "") << c.args;
        }
    }
}
