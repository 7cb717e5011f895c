// ravelin-cli run as a process, as scripts use it.

#include "platform/TextCodec.h"
#include "tests/AviBuilder.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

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
        {"reports", 2, "ravelin-cli reports: FILE is required."},
        {"reports a b", 2, "ravelin-cli reports: The following argument was not expected: b."},
        {"", 2, "ravelin-cli: COMMAND is required."},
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
    EXPECT_EQ(run.Err, "");
    // Each command as it is typed, and the options of the program itself.
    for (const char* text :
         {"\n  reports FILE [--format text|json]\n", "\n  export FILE [-o OUT] [--format text|json|csv]\n",
          "\n  hexdump FILE [--offset N] [--lines N]\n", "\n  check-update [--base URL]\n",
          "\n  validate PATH... [--plugin PATH] [--xml OUT] [--format text|json] [-j N] [--xml-dir DIR]\n",
          "\n  --version ", "\n  --debug "})
        EXPECT_NE(run.Out.find(text), std::string::npos) << text;
    // The word the program took before --help existed.
    EXPECT_EQ(Cli("help").Out, run.Out);
}

TEST(Cli, EveryCommandHasItsOwnHelp) {
    const struct {
        std::string command;
        std::vector<std::string> shown;
    } cases[] = {
        {"reports", {"Usage: ravelin-cli reports [OPTIONS] FILE\n"}},
        {"export", {"Usage: ravelin-cli export [OPTIONS] FILE\n", "\n  -o OUT "}},
        {"hexdump", {"Usage: ravelin-cli hexdump [OPTIONS] FILE\n", "\n  --offset N ", "\n  --lines N "}},
        {"check-update", {"Usage: ravelin-cli check-update [OPTIONS]\n", "\n  --base URL "}},
        {"validate",
         {"Usage: ravelin-cli validate [OPTIONS] PATH...\n", "\n  --plugin PATH ", "\n  --xml OUT ",
          "\n  --format text|json", "\n  -j N ", "\n  --xml-dir DIR "}},
    };
    for (const auto& c : cases) {
        // --help wins over whatever else is on the line, even a missing FILE.
        for (const std::string& args : {c.command + " --help", c.command + " -h", c.command + " --bogus --help"}) {
            const auto run = Cli(args);
            EXPECT_EQ(run.Status, 0) << args;
            EXPECT_EQ(run.Err, "") << args;
            for (const std::string& text : c.shown)
                EXPECT_NE(run.Out.find(text), std::string::npos) << args << ": " << text;
            // Only this command's options.
            EXPECT_EQ(run.Out.find("--debug"), std::string::npos) << args;
        }
    }
}

// One form for every command: one line on standard error naming the command and what is wrong,
// nothing on standard output, exit status 2, and nothing done.
TEST(Cli, UsageErrorsOfEveryCommand) {
    TTempDir dir;
    WriteWholeFile(dir.File("ok.avi"), avi::MinimalAvi());
    const std::string ok = "'" + dir.File("ok.avi") + "'";
    const std::string out = "'" + dir.File("out") + "'";
    const struct {
        std::string args;
        std::string err; // the line up to the advice that closes it
    } cases[] = {
        {"", "ravelin-cli: COMMAND is required"},
        {"--debug", "ravelin-cli: COMMAND is required"},
        {"frobnicate " + ok, "ravelin-cli: unknown command 'frobnicate'"},
        {"--frob reports " + ok, "ravelin-cli: The following argument was not expected: --frob"},
        {"--version extra", "ravelin-cli: unknown command 'extra'"},
        {"--version reports " + ok, "ravelin-cli reports: reports excludes --version"},
        {"reports", "ravelin-cli reports: FILE is required"},
        {"reports " + ok + " --debug", "ravelin-cli reports: The following argument was not expected: --debug"},
        {"export", "ravelin-cli export: FILE is required"},
        {"export " + ok + " -o", "ravelin-cli export: -o: 1 required OUT missing"},
        {"export " + ok + " -o ''", "ravelin-cli export: -o: must not be empty"},
        {"export " + ok + " -o " + out + " -o " + out, "ravelin-cli export: -o: At Most 1 required but received 2"},
        {"export " + ok + " --xml " + out, "ravelin-cli export: The following arguments were not expected: "},
        {"hexdump", "ravelin-cli hexdump: FILE is required"},
        {"hexdump " + ok + " --lines 0", "ravelin-cli hexdump: --lines: 0 is not from 1 to 640"},
        {"hexdump " + ok + " --lines 0x281", "ravelin-cli hexdump: --lines: 0x281 is not from 1 to 640"},
        {"hexdump " + ok + " --lines ''", "ravelin-cli hexdump: --lines: not a decimal or 0x-hex number: "},
        {"hexdump " + ok + " --offset ' 1'", "ravelin-cli hexdump: --offset: not a decimal or 0x-hex number:  1"},
        {"hexdump " + ok + " --offset +1", "ravelin-cli hexdump: --offset: not a decimal or 0x-hex number: +1"},
        {"hexdump " + ok + " --offset 0xG", "ravelin-cli hexdump: --offset: not a decimal or 0x-hex number: 0xG"},
        {"hexdump " + ok + " --offset 9223372036854775808",
         "ravelin-cli hexdump: --offset: not a decimal or 0x-hex number: 9223372036854775808"},
        {"hexdump " + ok + " --lines", "ravelin-cli hexdump: --lines: 1 required N missing"},
        {"check-update --base", "ravelin-cli check-update: --base: 1 required URL missing"},
        {"check-update --base ''", "ravelin-cli check-update: --base: the base must be an https:// address"},
        {"check-update --base ftp://example.org", "ravelin-cli check-update: --base: the base must be an https://"},
        {"check-update " + ok, "ravelin-cli check-update: The following argument was not expected: "},
        {"validate", "ravelin-cli validate: PATH is required"},
        // One report file cannot hold several files' findings.
        {"validate " + ok + " " + ok + " --xml " + out, "ravelin-cli validate: --xml takes a single FILE"},
        {"validate " + ok + " -j 0", "ravelin-cli validate: -j: 0 is not from 1 to 1024"},
        {"validate " + ok + " -j", "ravelin-cli validate: -j: 1 required N missing"},
        {"validate " + ok + " --format xml", "ravelin-cli validate: --format: xml is not text or json"},
        {"validate " + ok + " --xml-dir ''", "ravelin-cli validate: --xml-dir: must not be empty"},
        {"validate " + ok + " --plugin", "ravelin-cli validate: --plugin: 1 required PATH missing"},
        {"validate " + ok + " --plugin ''", "ravelin-cli validate: --plugin: must not be empty"},
        {"validate " + ok + " --xml ''", "ravelin-cli validate: --xml: must not be empty"},
        {"validate " + ok + " --xml " + out + " --xml " + out,
         "ravelin-cli validate: --xml: At Most 1 required but received 2"},
        {"validate " + ok + " -o " + out, "ravelin-cli validate: The following argument was not expected: -o"},
    };
    const std::string advice = ". Run with --help for more information.\n";
    for (const auto& c : cases) {
        const auto run = Cli(c.args);
        EXPECT_EQ(run.Status, 2) << c.args;
        EXPECT_EQ(run.Out, "") << c.args;
        EXPECT_EQ(run.Err.rfind(c.err, 0), 0u) << c.args << ": " << run.Err;
        ASSERT_GE(run.Err.size(), advice.size()) << c.args;
        EXPECT_EQ(run.Err.substr(run.Err.size() - advice.size()), advice) << c.args;
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << c.args;
    }
    // No output file was made by a refused command line.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
}

TEST(Cli, DebugOptionShowsDiagnosticLines) {
    using namespace avi;
    TTempFile file(ChunkDeclared("RIFF", 100, "AVI " + Chunk("JUNK", "")));
    EXPECT_EQ(Cli("reports '" + file.Path() + "'").Err, "");
    EXPECT_EQ(Cli("--debug reports '" + file.Path() + "'").Err,
              "kzt: Error in TAVICommonChunk.LoadChunk - LoadChunk.\n");
}

// With its address space capped, ravelin-cli cannot build the tree of 400,000 chunks: a load that
// could not finish must fail with one line naming the file, never print part of the file as all of it.
TEST(Cli, LoadThatRunsOutOfMemoryFails) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the cap allows";
#endif
    using namespace avi;
    TTempDir dir;
    const std::string file = dir.File("many.avi");
    {
        std::vector<std::string> data(400000, Chunk("00dc", "ab"));
        WriteWholeFile(file, Riff("AVI ", {List("hdrl", {Avih()}), List("movi", data)}));
    }
    const std::string quoted = "'" + file + "'";
    const std::string why = ": " + file + ": the file could not be read completely (out of memory).\n";
    const std::string out = dir.File("out.txt");
    const std::string capped = "ulimit -v 100000; ";
    struct Case {
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {"reports " + quoted, 1, "ravelin-cli reports" + why},
        {"reports --format json " + quoted, 1, "ravelin-cli reports" + why},
        {"export " + quoted, 1, "ravelin-cli export" + why},
        {"export --format json " + quoted, 1, "ravelin-cli export" + why},
        {"export " + quoted + " -o '" + out + "'", 1, "ravelin-cli export" + why},
        // Findings over part of a file are no validation of it: the exit status of an unreadable file.
        {"validate " + quoted, 2, "ravelin-cli validate" + why},
    };
    for (const auto& c : cases) {
        const auto run = RunProgram(RAVELIN_CLI, c.args, capped);
        EXPECT_EQ(run.Status, c.status) << c.args;
        EXPECT_EQ(run.Err, c.err) << c.args;
        if (c.args.starts_with("export")) {
            EXPECT_EQ(run.Out, "") << c.args;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(out));

    // In a batch the file is unreadable.
    const auto batch = RunProgram(RAVELIN_CLI, "validate -j 1 '" + dir.Path() + "'", capped);
    EXPECT_EQ(batch.Status, 2);
    EXPECT_NE(batch.Out.find("\nUnreadable: the file could not be read completely (out of memory)\n"),
              std::string::npos)
        << batch.Out;
    EXPECT_NE(batch.Out.find("1 unreadable"), std::string::npos) << batch.Out;

    // Without the cap the same file loads in full: it is the memory that failed, not the file.
    const auto full = RunProgram(RAVELIN_CLI, "export " + quoted);
    EXPECT_EQ(full.Status, 0);
    EXPECT_EQ(full.Err, "");
    EXPECT_GT(std::count(full.Out.begin(), full.Out.end(), '\n'), 400000);
}

// Under a memory cap a command either prints its whole result or fails with the one line and prints
// nothing: the reports of a load cut short, and the stream tables that a complete load had no memory
// left to build, never reach standard output in part (nor does the program abort).
TEST(Cli, MemoryRunningOutPrintsNothingOrAll) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the cap allows";
#endif
    using namespace avi;
    TTempDir dir;
    const std::string file = dir.File("frames.avi");
    {
        TMainHeader main;
        main.Streams = 1;
        TStreamHeader video;
        video.Handler = "MJPG";
        std::vector<std::string> data(400000, Chunk("00dc",
                                                    "\xff\xd8"
                                                    "ab"));
        WriteWholeFile(file,
                       Riff("AVI ", {List("hdrl", {Avih(main), List("strl", {Strh(video), StrfVideo(64, 48, "MJPG")})}),
                                     List("movi", data)}));
    }
    const std::string quoted = "'" + file + "'";
    for (const std::string command : {"reports", "reports --format json", "streams", "streams --format json",
                                      "streams --format csv --per second"}) {
        const TProgramRun whole = RunProgram(RAVELIN_CLI, command + " " + quoted);
        ASSERT_EQ(whole.Status, 0) << command << ": " << whole.Err;
        const std::string why = "ravelin-cli " + command.substr(0, command.find(' ')) + ": " + file +
                                ": the file could not be read completely (out of memory).\n";
        // The first cap stops the load; the second lets it finish but leaves the stream tables short.
        int failed = 0;
        for (const int cap : {100000, 130000}) {
            const auto run = RunProgram(RAVELIN_CLI, command + " " + quoted, "ulimit -v " + std::to_string(cap) + "; ");
            if (run.Status == 0) {
                EXPECT_EQ(run.Out, whole.Out) << command << " under " << cap;
                continue;
            }
            ++failed;
            EXPECT_EQ(run.Status, 1) << command << " under " << cap;
            EXPECT_EQ(run.Err, why) << command << " under " << cap;
            EXPECT_EQ(run.Out, "") << command << " under " << cap;
        }
        EXPECT_GT(failed, 0) << command << ": no cap was tight enough to show anything";
    }
}

// The rule for a terminal, on whole texts and on the same texts cut into two pieces at every point:
// a UTF-8 character or a CR LF cut in two is shown as if it had come in one piece.
TEST(TerminalEscaper, EscapesControlBytesWhereverThePiecesEnd) {
    const struct {
        std::string in, shown;
    } cases[] = {
        {"plain text\tand tab\n", "plain text\tand tab\n"},
        {"\x1b[2J", "\\x1B[2J"},
        {std::string("a\0b\x07\x7f", 5), "a\\x00b\\x07\\x7F"},
        {"line\r\nbare\rend\r", "line\r\nbare\\x0Dend\\x0D"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac"}, // UTF-8 kept
        {"\xc2\x9b"
         "1m \xc2\xa0",
         "\\xC2\\x9B1m \xc2\xa0"},                                               // the C1 control CSI written as UTF-8
        {"\x9b\x80 \xe9t\xe9 \xff", "\\x9B\\x80 \xe9t\xe9 \xff"},                // bytes of no character
        {"\xc0\x9b \xed\xa0\x80 \xe2\x82", "\xc0\\x9B \xed\xa0\\x80 \xe2\\x82"}, // overlong, surrogate, cut off
    };
    for (const auto& c : cases) {
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            TTerminalEscaper escaper;
            std::string shown;
            escaper.Put(std::string_view(c.in).substr(0, cut), shown);
            escaper.Put(std::string_view(c.in).substr(cut), shown);
            escaper.Finish(shown);
            EXPECT_EQ(shown, c.shown) << "cut at " << cut << " of '" << c.in << "'";
        }
    }
}

// ravelin-cli on a pseudo-terminal (script(1)) shows a chunk id that would clear the screen as text;
// into a pipe the same bytes go out unchanged.
TEST(Cli, ControlBytesAreEscapedOnATerminalOnly) {
    using namespace avi;
    TStreamHeader h;
    h.Type = "\x1b[2J";
    h.Handler = "\x9b\x31m\x07";
    TTempFile file(Riff("AVI ", {List("hdrl", {Avih(), List("strl", {Strh(h), StrfVideo()})}),
                                 List("movi", {Chunk("00dc", "\x1b]0;\x07")})}));
    const std::string quoted = "'" + file.Path() + "'";
    const struct {
        std::string args, shown;
    } cases[] = {
        {"reports " + quoted, "311 Info: AVI strl strh Stream # 1 - Type = '\\x1B[2J'"},
        {"export " + quoted, "= '\\x9B1m\\x07'"},
        {"validate " + quoted, "the unknown type '\\x1B[2J'"},
        {"hexdump " + quoted + " --lines 640", "\\x1B[2J"},
    };
    for (const auto& c : cases) {
        std::string shown;
        // script runs the command on a terminal of its own and copies what it shows; standard error,
        // where validate's progress bar draws with escapes of its own, stays out of it.
        EXPECT_EQ(RunCommand("script -qec \"'" + std::string(RAVELIN_CLI) + "' " + c.args + " 2>/dev/null\" /dev/null",
                             &shown),
                  c.args.starts_with("validate") ? 1 : 0)
            << c.args;
        EXPECT_NE(shown.find(c.shown), std::string::npos) << c.args << "\n" << shown;
        EXPECT_EQ(shown.find('\x1b'), std::string::npos) << c.args;
        EXPECT_EQ(shown.find('\x07'), std::string::npos) << c.args;

        const auto piped = RunProgram(RAVELIN_CLI, c.args);
        EXPECT_NE(piped.Out.find('\x1b'), std::string::npos) << c.args;
        EXPECT_EQ(piped.Out.find("\\x1B"), std::string::npos) << c.args;
    }
}
