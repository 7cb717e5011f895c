// The published update file: the cutting rule, the look-up of a line and the version comparison.

#include "platform/DebugOutput.h"
#include "update/UpdateFile.h"

#include <gtest/gtest.h>

namespace {
// The single debug line expected whenever a version part cannot be read.
const char* const GuardLine = "kzt: Error in GetQVUpdateInternetFile call...";
}

// Each cut function takes the piece before its separator off the front of the text and leaves the
// rest in place. GetNextLine splits only at CR LF, so "a;1\r\nb;2\r\n" gives "a;1" and leaves
// "b;2\r\n".
TEST(UpdateFile, CuttingRule) {
    const struct {
        std::string (*cut)(std::string&);
        std::string text;
        std::string piece;
        std::string rest;
    } cases[] = {
        {GetNextLine, "a;1\r\nb;2\r\n", "a;1", "b;2\r\n"},
        {GetNextLine, "a\nb\rc", "a\nb\rc", ""}, // a lone LF or CR ends nothing
        {GetNextLine, "\r\nb", "", "b"},
        {GetNextLine, "", "", ""},
        {GetNextField, "name;2.1;x", "name", "2.1;x"},
        {GetNextField, "2.1.3.4", "2.1.3.4", ""},
        {GetNextVersionPart, "2.1", "2", "1"},
        {GetNextVersionPart, ".", "", ""},
    };
    for (const auto& c : cases) {
        // The text is copied because the cut functions shorten the string they are given.
        std::string text = c.text;
        EXPECT_EQ(c.cut(text), c.piece) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

TEST(UpdateFile, LookUpOfTheApplicationsLine) {
    // A line for "ravelin" whose version is cut by the 10240-byte limit right after "2.1.3.1".
    std::string padding;
    while (padding.size() < 10000) padding += "other-tool;1.0.0.0;" + std::string(40, 'x') + "\r\n";
    const std::string cutLine = "ravelin;2.1.3.1";
    std::string cutAtLimit =
        padding + std::string(10240 - padding.size() - cutLine.size() - 2, 'y') + "\r\n" + cutLine + "00\r\n";
    // Here the CR LF after the 300 z's falls at byte 10304, so the ravelin line starts beyond the
    // window and is never seen.
    const std::string beyondLimit = padding + std::string(300, 'z') + "\r\nravelin;2.1.3.100\r\n";
    using namespace std::string_literals;

    const struct {
        const char* what;
        std::string body;
        std::string name;
        bool found;
        TFileVersion version;
        bool guard; // the guard line of a bad version part
    } cases[] = {
        {"first line", "ravelin;2.1.3.100\r\n", "ravelin", true, {2, 1, 3, 100}, false},
        {"later line, last without CR LF", "tool;9.9.9.9\r\nravelin;2.1.2.268", "ravelin", true, {2, 1, 2, 268}, false},
        {"further fields and parts ignored", "ravelin;2.1.3.100.7;notes;x\r\n", "ravelin", true, {2, 1, 3, 100}, false},
        {"name anywhere in the line",
         "ravelin-cli;9.0.0.0\r\nravelin;2.0.0.0\r\n",
         "ravelin",
         true,
         {9, 0, 0, 0},
         false},
        {"name field not interpreted", "see ravelin.exe here;3.0.0.1\r\n", "ravelin", true, {3, 0, 0, 1}, false},
        {"signs", "ravelin;-1.+2.0.0\r\n", "ravelin", true, {-1, 2, 0, 0}, false},
        {"lone LF stays in the line", "x;1.0.0.0;\nravelin;3.0.0.0\r\n", "ravelin", true, {1, 0, 0, 0}, false},
        {"other letter case", "Ravelin;2.1.3.100\r\nRAVELIN;2.1.3.100\r\n", "ravelin", false, {}, false},
        {"no line", "tool;1.0.0.0\r\n", "ravelin", false, {}, false},
        {"empty file", "", "ravelin", false, {}, false},
        {"empty first line ends the search", "\r\nravelin;2.1.3.100\r\n", "ravelin", false, {}, false},
        {"empty line ends the search", "tool;1.0.0.0\r\n\r\nravelin;2.1.3.100\r\n", "ravelin", false, {}, false},
        {"NUL ends the text", "tool;1.0.0.0\r\n\0ravelin;2.1.3.100\r\n"s, "ravelin", false, {}, false},
        {"NUL inside the version", "ravelin;2.1.3\0.100\r\n"s, "ravelin", false, {}, true},
        {"three parts", "ravelin;2.1.3\r\n", "ravelin", false, {}, true},
        {"trailing blank", "ravelin;2.1.3.100 \r\n", "ravelin", false, {}, true},
        {"leading blank", "ravelin; 2.1.3.100\r\n", "ravelin", false, {}, true},
        {"not a number", "ravelin;2.1.x.100\r\n", "ravelin", false, {}, true},
        {"beyond 32 bits", "ravelin;2.1.3.4294967296\r\n", "ravelin", false, {}, true},
        {"no version field", "ravelin\r\n", "ravelin", false, {}, true},
        {"cut at 10240 bytes", cutAtLimit, "ravelin", true, {2, 1, 3, 1}, false},
        {"line beyond 10240 bytes", beyondLimit, "ravelin", false, {}, false},
    };
    for (const auto& c : cases) {
        TDebugRecorder recorder;
        TFileVersion version{7, 7, 7, 7};
        EXPECT_EQ(ReadPublishedVersion(c.body, c.name, version), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(version, c.version) << c.what;
        }
        EXPECT_EQ(recorder.Contains(GuardLine), c.guard) << c.what;
        // A guard case logs exactly one line and every other case logs none, so a failed look-up
        // alone stays silent.
        EXPECT_EQ(recorder.Lines().size(), c.guard ? 1u : 0u) << c.what;
    }
    // Confirms the padding arithmetic: cutLine ends at byte 10240.
    ASSERT_EQ(cutAtLimit.find(cutLine) + cutLine.size(), 10240u);
}

TEST(UpdateFile, VersionComparison) {
    // Parts are compared from Major down, and the first part that differs decides; equal versions
    // are not offered.
    const TFileVersion own{2, 1, 2, 268};
    const struct {
        TFileVersion published;
        bool offered;
    } cases[] = {
        {{2, 1, 3, 100}, true},  // release decides
        {{2, 1, 2, 268}, false}, // equal
        {{1, 9, 9, 999}, false}, // major decides
        {{3, 0, 0, 0}, true},    {{2, 2, 0, 0}, true},    {{2, 0, 99, 999}, false},
        {{2, 1, 2, 269}, true},  {{2, 1, 2, 267}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsNewerVersion(c.published, own), c.offered) << VersionToStr(c.published);
}
