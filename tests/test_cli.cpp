// ravelin-cli run as a process, as scripts use it.

#include "tests/AviBuilder.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>

namespace {
TProgramRun Cli(const std::string& args) { return RunProgram(RAVELIN_CLI, args); }
} // namespace

TEST(Cli, ReportsPrintsEveryReportInOrder) {
    using namespace avi;
    // A truncated file: the parser's reports come first, then the summary.
    const std::string full = MinimalAvi();
    TTempFile file(full.substr(0, full.size() - 4));
    const auto run = Cli("reports '" + file.Path() + "'");
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out.substr(0, run.Out.find('\n') + 1),
              "205 Error: Incomplete chunk RIFF. Chunk size exceeds the file. Offset 0x00000000\n");
    EXPECT_NE(run.Out.find("\n301 Info: AVI avih - MicroSeconds Per Frame = 40000\n"), std::string::npos);
    EXPECT_NE(run.Out.find("\n338 Info: AVI strl strf Stream # 2 - Bits Per Sample = 16\n"), std::string::npos);
    EXPECT_EQ(run.Out.find('\r'), std::string::npos);
}

TEST(Cli, ExitStatusesAndMessages) {
    TTempDir dir;
    WriteWholeFile(dir.File("wave.wav"), avi::Riff("WAVE", {}));
    WriteWholeFile(dir.File("ok.avi"), avi::MinimalAvi());
    struct Case {
        std::string args;
        int status;
        std::string err; // exact, or the start of it for usage texts
    } cases[] = {
        {"reports '" + dir.File("missing.avi") + "'", 1, "File not found.\n"},
        {"reports '" + dir.Path() + "'", 1, "File not found.\n"},
        {"reports '" + dir.File("wave.wav") + "'", 1, "Invalid AVI file.\n"},
        {"reports '" + dir.File("ok.avi") + "'", 0, ""},
        {"reports", 2, "usage: ravelin-cli reports FILE"},
        {"reports a b", 2, "usage: ravelin-cli reports FILE"},
        {"", 2, "usage: ravelin-cli"},
        {"frobnicate", 2, "ravelin-cli: unknown command 'frobnicate'"},
    };
    for (const auto& c : cases) {
        const auto run = Cli(c.args);
        EXPECT_EQ(run.Status, c.status) << c.args;
        EXPECT_EQ(run.Err.substr(0, c.err.size()), c.err) << c.args;
        if (c.err.empty()) {
            EXPECT_EQ(run.Err, "") << c.args;
        }
    }
}

TEST(Cli, HelpListsTheCommands) {
    const auto run = Cli("--help");
    EXPECT_EQ(run.Status, 0);
    EXPECT_NE(run.Out.find("reports FILE"), std::string::npos);
}

TEST(Cli, DebugOptionShowsDiagnosticLines) {
    using namespace avi;
    TTempFile file(ChunkDeclared("RIFF", 100, "AVI " + Chunk("JUNK", "")));
    EXPECT_EQ(Cli("reports '" + file.Path() + "'").Err, "");
    EXPECT_EQ(Cli("--debug reports '" + file.Path() + "'").Err, "kzt: Error in TAVICommonChunk.LoadChunk - LoadChunk.\n");
}
