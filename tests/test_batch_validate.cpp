// ravelin-cli validate over many files and folders: each file in a child process, in the order given,
// JSON Lines and a summary, the XML report of each file, and the document schema; then its steps on
// their own: finding the files, reading what a child left, and printing the results.

#include "cli/BatchFiles.h"
#include "cli/BatchOutcome.h"
#include "cli/BatchPrint.h"
#include "tests/AviBuilder.h"
#include "tests/TempFile.h"
#include "validation/MediaValidatorControlInterface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <rapidjson/document.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

TProgramRun Cli(const std::string& args) { return RunProgram(RAVELIN_CLI, args); }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

rapidjson::Document Parsed(const std::string& line) {
    rapidjson::Document d;
    d.Parse(line.c_str());
    EXPECT_FALSE(d.HasParseError()) << line;
    return d;
}

// Every line of the output is a document the schema accepts.
void ExpectSchemaAccepts(const TTempDir& dir, const std::string& output) {
    const std::string lines = dir.File("lines.json");
    WriteWholeFile(lines, output);
    std::string log;
    EXPECT_EQ(RunCommand(Quoted(RAVELIN_PYTHON) + " " + Quoted(SCHEMA_CHECKER) + " --lines " + Quoted(VALIDATE_SCHEMA) +
                             " " + Quoted(lines) + " 2>&1",
                         &log),
              0)
        << log;
}

// A tree of clean, cut and missing files among others that are no video, with a link back to its top.
class BatchValidate : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new TTempDir;
        fs::create_directories(Top() + "/a");
        fs::create_directories(Top() + "/b");
        fs::create_directories(Top() + "/folder.avi");
        const std::string clean = MakeFfmpegAvi(*Dir, "clean.avi");
        fs::copy_file(clean, Top() + "/a/clip.avi");
        fs::copy_file(clean, Top() + "/b/Movie.DivX");
        // Cut: the chunks declare more than the file holds.
        const std::string bytes = ReadWholeFile(clean);
        WriteWholeFile(Top() + "/b/clip.avi", bytes.substr(0, bytes.size() / 3));
        WriteWholeFile(Top() + "/notes.txt", "no video");
        WriteWholeFile(Top() + "/clip.mp4", bytes);
        fs::create_symlink(Top() + "/nowhere", Top() + "/gone.avi");
        fs::create_directory_symlink(Top(), Top() + "/a/loop");
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    static std::string Top() { return Dir->File("tree"); }

    static TTempDir* Dir;
};
TTempDir* BatchValidate::Dir = nullptr;

TEST_F(BatchValidate, FolderAsJsonLinesWithXmlReports) {
    TTempDir out;
    const auto run = Cli("validate " + Quoted(Top()) + " -j 2 --format json --xml-dir " + Quoted(out.File("xml")));
    // The missing file makes it 2, over the cut file's 1.
    EXPECT_EQ(run.Status, 2) << run.Err;
    const auto lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 5u) << run.Out;
    const std::string expectedFiles[] = {Top() + "/a/clip.avi", Top() + "/b/Movie.DivX", Top() + "/b/clip.avi",
                                         Top() + "/gone.avi"};
    for (size_t i = 0; i < 4; ++i) {
        const auto d = Parsed(lines[i]);
        ASSERT_TRUE(d.IsObject()) << lines[i];
        EXPECT_EQ(d["file"].GetString(), expectedFiles[i]);
    }
    EXPECT_EQ(Parsed(lines[0])["errors"].GetInt(), 0);
    EXPECT_EQ(Parsed(lines[1])["warnings"].GetInt(), 0);
    EXPECT_GT(Parsed(lines[2])["errors"].GetInt(), 0);
    EXPECT_EQ(lines[3], R"({"file":")" + Top() + R"(/gone.avi","unreadable":"File not found."})");
    EXPECT_EQ(lines[4], R"({"summary":{"files":4,"clean":2,"warnings":0,"errors":1,"unreadable":1}})");
    // Each line is what the file gives alone.
    const auto alone = Cli("validate " + Quoted(Top() + "/b/clip.avi") + " --format json");
    EXPECT_EQ(alone.Status, 1);
    EXPECT_EQ(alone.Out, lines[2] + "\n");

    // The damaged file's findings carry the chunk and offset their messages name.
    bool sawChunk = false;
    const auto damaged = Parsed(lines[2]);
    for (const auto& f : damaged["findings"].GetArray()) {
        const std::string message = f["message"].GetString();
        if (message.rfind("'RIFF' at 0x0000000000000000:", 0) == 0) {
            sawChunk = true;
            EXPECT_STREQ(f["chunk"].GetString(), "RIFF");
            EXPECT_EQ(f["offset"].GetInt64(), 0);
        }
        if (message.find("' at 0x") == std::string::npos) {
            EXPECT_TRUE(f["chunk"].IsNull()) << message;
        }
    }
    EXPECT_TRUE(sawChunk) << lines[2];
    ExpectSchemaAccepts(out, run.Out);

    // One report per file read, two clip.avi under different names; each as --xml writes it alone.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out.File("xml"))) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"clip.xml", "Movie.xml", "clip-2.xml"}));
    ASSERT_EQ(Cli("validate " + Quoted(Top() + "/b/clip.avi") + " --xml " + Quoted(out.File("alone.xml"))).Status, 1);
    EXPECT_EQ(ReadWholeFile(out.File("xml/clip-2.xml")), ReadWholeFile(out.File("alone.xml")));
}

TEST_F(BatchValidate, TextBlocksInOrderAndExitStatus) {
    const auto run = Cli("validate " + Quoted(Top() + "/b") + " " + Quoted(Top() + "/a/clip.avi") + " -j 2");
    EXPECT_EQ(run.Status, 1) << run.Err;
    // Each file's lines under its name, exactly the lines it prints alone.
    std::string expected;
    for (const std::string& file : {Top() + "/b/Movie.DivX", Top() + "/b/clip.avi", Top() + "/a/clip.avi"})
        expected += "== " + file + "\n" + Cli("validate " + Quoted(file)).Out;
    expected += "\nChecked 3 file(s): 2 clean, 0 with warnings, 1 with errors, 0 unreadable\n";
    EXPECT_EQ(run.Out, expected);
    // Not a terminal: no progress bar.
    EXPECT_EQ(run.Err, "");

    const struct {
        std::string args;
        int status;
        std::string summary;
    } cases[] = {
        {Quoted(Top() + "/a") + " -j 1", 0, "Checked 1 file(s): 1 clean, 0 with warnings, 0 with errors, 0 unreadable"},
        {Quoted(Top() + "/folder.avi"), 0, "Checked 0 file(s): 0 clean, 0 with warnings, 0 with errors, 0 unreadable"},
        {Quoted(Top() + "/a/clip.avi") + " " + Quoted(Top() + "/missing.avi"), 2,
         "Checked 2 file(s): 1 clean, 0 with warnings, 0 with errors, 1 unreadable"},
        // A plug-in that cannot be loaded leaves every file unread.
        {Quoted(Top() + "/a") + " --plugin /nonexistent.mvl", 2,
         "Checked 1 file(s): 0 clean, 0 with warnings, 0 with errors, 1 unreadable"},
    };
    for (const auto& c : cases) {
        const auto r = Cli("validate " + c.args);
        EXPECT_EQ(r.Status, c.status) << c.args << "\n" << r.Out << r.Err;
        const auto lines = Lines(r.Out);
        ASSERT_FALSE(lines.empty()) << c.args;
        EXPECT_EQ(lines.back(), c.summary) << c.args;
    }
}

// The plug-in per file: killed on "crash", a Warning for "warn", else an Error with bytes that are no UTF-8.
TEST(BatchValidateChildren, CrashIsOneUnreadableFileAndTextBecomesUtf8) {
    TTempDir dir;
    for (const char* name : {"crash.avi", "warn.avi", "plain.avi"}) WriteWholeFile(dir.File(name), "any bytes");
    const std::string plugin = " --plugin " + Quoted(TEST_BATCH_PLUGIN);
    const auto run = Cli("validate " + Quoted(dir.File("crash.avi")) + " " + Quoted(dir.File("warn.avi")) + " " +
                         Quoted(dir.File("plain.avi")) + plugin + " --format json -j 2");
    EXPECT_EQ(run.Status, 2) << run.Err;
    const auto lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 4u) << run.Out;
    const std::string killed = R"j(","unreadable":"validation stopped by signal 9 (Killed)"})j";
    EXPECT_EQ(lines[0], R"({"file":")" + dir.File("crash.avi") + killed);
    EXPECT_EQ(lines[1], R"({"file":")" + dir.File("warn.avi") +
                            R"(","findings":[{"type":"Warning","module":"Corvath Validator",)"
                            R"("message":"no chunk named here","chunk":null,"offset":null}],"errors":0,"warnings":1})");
    // 0xE9 and 0x80 read as Windows-1252: é and €.
    EXPECT_EQ(lines[2], R"({"file":")" + dir.File("plain.avi") +
                            R"(","findings":[{"type":"Error","module":"Corvath Validator","message":)"
                            "\"'strh' at 0x0000000000000064: caf\xC3\xA9 \xE2\x82\xAC\","
                            R"("chunk":"strh","offset":100}],"errors":1,"warnings":0})");
    EXPECT_EQ(lines[3], R"({"summary":{"files":3,"clean":0,"warnings":1,"errors":1,"unreadable":1}})");
    ExpectSchemaAccepts(dir, run.Out);

    // Alone, the same object; a file that is not there writes no JSON at all.
    const auto alone = Cli("validate " + Quoted(dir.File("plain.avi")) + plugin + " --format json");
    EXPECT_EQ(alone.Status, 1);
    EXPECT_EQ(alone.Out, lines[2] + "\n");
    const auto missing = Cli("validate " + Quoted(dir.File("none.avi")) + " --format json");
    EXPECT_EQ(missing.Status, 2);
    EXPECT_EQ(missing.Out, "");
    EXPECT_EQ(missing.Err, "File not found.\n");
}

// Few descriptors or processes allowed: the batch's own children use them up, and a file waits for one
// of them to end rather than being counted unreadable; a file that still cannot be started says so.
// RLIMIT_NPROC binds no root process, so the process limit is tried as nobody, and only when the tests
// run as root (another user's limit would count all of that user's processes).
TEST(BatchValidateChildren, LimitsOfTheBatchItselfCostNoFile) {
    TTempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    for (int i = 0; i < 20; ++i) {
        const std::string name = dir.File("f" + std::to_string(100 + i) + ".avi");
        WriteWholeFile(name, avi::MinimalAvi());
        ::chmod(name.c_str(), 0644);
    }
    const std::string all = "Checked 20 file(s): 0 clean, 20 with warnings, 0 with errors, 0 unreadable\n";
    const std::string batch = " validate " + Quoted(dir.Path()) + " -j 8";
    const auto full = RunProgram(RAVELIN_CLI, batch);
    ASSERT_EQ(full.Status, 0) << full.Out;
    ASSERT_TRUE(full.Out.ends_with(all)) << full.Out;
    // Three descriptors are taken; each child holds two more in the batch while it runs, so that eight
    // children at once would need 19.
    const auto fewFiles = RunProgram(RAVELIN_CLI, batch, "ulimit -n 16; ");
    EXPECT_EQ(fewFiles.Status, 0) << fewFiles.Err;
    EXPECT_EQ(fewFiles.Out, full.Out);

#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the leak checker needs a thread of its own at exit, which a limit of a few processes denies";
#endif
    if (::geteuid() != 0 || RunCommand("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "the process limit needs root to run the batch as another user";
    // The program runs as "$0" of the shell that sets the limit.
    const auto asNobody = [](int processes) {
        return "setpriv --reuid=65534 --regid=65534 --clear-groups bash -c 'ulimit -u " + std::to_string(processes) +
               "; exec \"$0\" \"$@\"' ";
    };
    // The batch and as few as two children at once (a child's own thread counts as well).
    const auto fewProcesses = RunProgram(RAVELIN_CLI, batch, asNobody(3));
    EXPECT_EQ(fewProcesses.Status, 0) << fewProcesses.Err;
    EXPECT_EQ(fewProcesses.Out, full.Out);

    // No process beyond the batch itself: nothing starts, each file says so, nothing is unreadable.
    const std::string two = " validate " + Quoted(dir.File("f100.avi")) + " " + Quoted(dir.File("f101.avi"));
    const auto none = RunProgram(RAVELIN_CLI, two, asNobody(1));
    EXPECT_EQ(none.Status, 2);
    const std::string why = "ravelin-cli could not start its validation: Resource temporarily unavailable";
    EXPECT_EQ(none.Out, "== " + dir.File("f100.avi") + "\nNot started: " + why + "\n== " + dir.File("f101.avi") +
                            "\nNot started: " + why +
                            "\n\nChecked 2 file(s): 0 clean, 0 with warnings, 0 with errors, 0 unreadable, 2 not "
                            "started\n");
    const auto json = RunProgram(RAVELIN_CLI, two + " --format json", asNobody(1));
    EXPECT_EQ(json.Status, 2);
    EXPECT_EQ(Lines(json.Out).back(),
              R"({"summary":{"files":2,"clean":0,"warnings":0,"errors":0,"unreadable":0,"notStarted":2}})");
    ExpectSchemaAccepts(dir, json.Out);
}

// What a FILE* took, for the steps that print.
class TCapture {
public:
    TCapture() : FFile(open_memstream(&FBuffer, &FSize)) {}
    ~TCapture() {
        std::fclose(FFile);
        std::free(FBuffer);
    }
    TCapture(const TCapture&) = delete;
    TCapture& operator=(const TCapture&) = delete;
    [[nodiscard]] std::FILE* File() const { return FFile; }
    [[nodiscard]] std::string Text() const {
        std::fflush(FFile);
        return std::string(FBuffer, FSize);
    }

private:
    char* FBuffer = nullptr;
    size_t FSize = 0;
    std::FILE* FFile;
};

TEST(BatchFiles, FoldersGiveTheirVideoFilesInNameOrderAndGivenFilesStayAsGiven) {
    TTempDir dir;
    const std::string top = dir.File("top");
    fs::create_directories(top + "/b/sub");
    fs::create_directories(top + "/a");
    fs::create_directories(top + "/folder.avi");
    for (const char* name : {"/b/a.Avi", "/b/Z.AVI", "/b/sub/deep.divx", "/b/x.avi.txt", "/b/.avi", "/a/clip.avi",
                             "/folder.avi/inner.avi", "/notes.txt"})
        WriteWholeFile(top + name, "bytes");
    // A link to a file is that file under the link's name; a link to a folder is not entered.
    fs::create_symlink(top + "/a/clip.avi", top + "/link.avi");
    fs::create_symlink(top + "/nowhere", top + "/gone.avi");
    fs::create_directory_symlink(top, top + "/b/up");

    TCapture err;
    const auto files = FilesToValidate({top + "/b", dir.File("given.txt"), top}, err.File());
    const std::vector<std::string> expected = {
        top + "/b/Z.AVI",      top + "/b/a.Avi",         top + "/b/sub/deep.divx",
        dir.File("given.txt"), top + "/a/clip.avi",      top + "/b/Z.AVI",
        top + "/b/a.Avi",      top + "/b/sub/deep.divx", top + "/folder.avi/inner.avi",
        top + "/gone.avi",     top + "/link.avi",
    };
    EXPECT_EQ(files, expected);
    EXPECT_EQ(err.Text(), "");

    const struct {
        const char* Name;
        bool Video;
    } names[] = {{"clip.avi", true}, {"CLIP.AVI", true}, {"m.DivX", true},   {"x.avi.txt", false},
                 {"avi", false},     {".avi", false},    {"clip.av", false}, {"dir.avi/clip", false}};
    for (const auto& n : names) EXPECT_EQ(IsVideoFileName(n.Name), n.Video) << n.Name;
}

TEST(BatchFiles, ReportNamesAreUniqueAndNeverAFileBeingValidated) {
    TTempDir dir;
    WriteWholeFile(dir.File("clip.avi"), "bytes");
    TCapture err;
    const auto reports = ReportPathsIn(dir.File("xml"), {"a/clip.avi", "b/clip.avi", "Movie.DivX"}, err.File());
    ASSERT_TRUE(reports.has_value()) << err.Text();
    EXPECT_EQ(*reports, (std::vector<std::string>{dir.File("xml/clip.xml"), dir.File("xml/clip-2.xml"),
                                                  dir.File("xml/Movie.xml")}));
    EXPECT_TRUE(fs::is_directory(dir.File("xml")));

    // The report of the second file would be the first file, reached through a hard link.
    ASSERT_EQ(::link(dir.File("clip.avi").c_str(), dir.File("xml/clip-2.xml").c_str()), 0);
    EXPECT_FALSE(ReportPathsIn(dir.File("xml"), {dir.File("clip.avi"), "clip.avi"}, err.File()).has_value());
    EXPECT_FALSE(ReportPathsIn(dir.File("clip.avi") + "/xml", {"clip.avi"}, err.File()).has_value());
    EXPECT_EQ(err.Text(), "ravelin-cli: will not replace a file being validated: " + dir.File("xml/clip-2.xml") +
                              "\nravelin-cli: cannot make the folder " + dir.File("clip.avi") + "/xml\n");
}

// A child's output as `validate --format json` prints it.
std::string FindingsObject(const std::string& file, int errors, int warnings, const std::string& message = "m") {
    return R"({"file":")" + file + R"(","findings":[{"type":"Error","module":"Dovrel Validator","message":")" +
           message + R"(","chunk":null,"offset":null}],"errors":)" + std::to_string(errors) +
           ",\"warnings\":" + std::to_string(warnings) + "}\n";
}

TBatchOutcome Concluded(int waitStatus, const std::string& out, const std::string& err = "") {
    TBatchOutcome o;
    o.Out = out;
    o.Err = err;
    o.Conclude(waitStatus);
    return o;
}

TEST(BatchOutcome, ExitStatusAndOutputSayWhetherTheFileWasValidated) {
    const struct {
        const char* Case;
        int WaitStatus;
        std::string Out, Err;
        std::string Unreadable, Problem;
        int Errors, Warnings;
    } cases[] = {
        {"clean", W_EXITCODE(0, 0), FindingsObject("f", 0, 2), "", "", "", 0, 2},
        {"errors", W_EXITCODE(1, 0), FindingsObject("f", 3, 0), "", "", "", 3, 0},
        {"report not written", W_EXITCODE(2, 0), FindingsObject("f", 1, 0), "cannot write r.xml\n", "",
         "cannot write r.xml", 1, 0},
        {"report not written, no reason", W_EXITCODE(2, 0), FindingsObject("f", 0, 0), "", "",
         "the XML report could not be written", 0, 0},
        {"read in part", W_EXITCODE(2, 0), FindingsObject("f", 1, 0, MV_MESSAGE_NOT_READ_COMPLETELY), "",
         "the file could not be read completely (out of memory)", "", 0, 0},
        {"no findings", W_EXITCODE(2, 0), "", "File not found.\n", "File not found.", "", 0, 0},
        {"findings, but an exit status validate never gives", W_EXITCODE(3, 0), FindingsObject("f", 0, 0), "",
         "validation ended with exit status 3", "", 0, 0},
        {"not a findings object", W_EXITCODE(0, 0), R"({"file":"f"})", "", "validation ended with exit status 0", "", 0,
         0},
        {"killed", W_EXITCODE(0, 9), "", "", "validation stopped by signal 9 (Killed)", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const TBatchOutcome o = Concluded(c.WaitStatus, c.Out, c.Err);
        EXPECT_TRUE(o.Done);
        EXPECT_EQ(o.Unreadable, c.Unreadable);
        EXPECT_EQ(o.Problem, c.Problem);
        EXPECT_EQ(o.Errors, c.Errors);
        EXPECT_EQ(o.Warnings, c.Warnings);
    }
}

TEST(BatchPrint, TextBlocksWaitForTheFilesBeforeThemAndTheSummarySetsTheStatus) {
    const std::vector<std::string> files = {"one.avi", "two.avi", "three.avi"};
    std::vector<TBatchOutcome> outcomes(files.size());
    TCapture out, err;
    TBatchPrinter printer(files, false, out.File(), err.File());
    outcomes[1] = Concluded(W_EXITCODE(1, 0), FindingsObject("two.avi", 1, 0, "bad size"));
    printer.PrintReady(outcomes, 1);
    EXPECT_EQ(out.Text(), "");
    outcomes[0] = Concluded(W_EXITCODE(0, 9), "");
    printer.PrintReady(outcomes, 2);
    EXPECT_EQ(out.Text(),
              "== one.avi\nUnreadable: validation stopped by signal 9 (Killed)\n"
              "== two.avi\nError [Dovrel Validator] bad size\n");
    EXPECT_TRUE(outcomes[0].Out.empty() && outcomes[1].Json.IsNull()) << "printed outcomes are freed";
    outcomes[2] = Concluded(W_EXITCODE(2, 0), FindingsObject("three.avi", 0, 1), "cannot write three.xml\n");
    printer.PrintReady(outcomes, 3);
    printer.PrintSummary();
    EXPECT_EQ(out.Text(),
              "== one.avi\nUnreadable: validation stopped by signal 9 (Killed)\n"
              "== two.avi\nError [Dovrel Validator] bad size\n"
              "== three.avi\nError [Dovrel Validator] m\n"
              "\nChecked 3 file(s): 0 clean, 1 with warnings, 1 with errors, 1 unreadable\n");
    EXPECT_EQ(err.Text(), "cannot write three.xml\n");
    EXPECT_EQ(printer.ExitStatus(), 2);
}

TEST(BatchPrint, JsonLinesAndTheExitStatusOfEachMix) {
    const struct {
        const char* Case;
        std::vector<int> Errors; // -1: unreadable
        std::string Summary;
        int Status;
    } cases[] = {
        {"none", {}, R"({"summary":{"files":0,"clean":0,"warnings":0,"errors":0,"unreadable":0}})", 0},
        {"clean", {0, 0}, R"({"summary":{"files":2,"clean":2,"warnings":0,"errors":0,"unreadable":0}})", 0},
        {"errors", {0, 2}, R"({"summary":{"files":2,"clean":1,"warnings":0,"errors":1,"unreadable":0}})", 1},
        {"unreadable", {2, -1}, R"({"summary":{"files":2,"clean":0,"warnings":0,"errors":1,"unreadable":1}})", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // A name that is no UTF-8 is read as Windows-1252 in the object the batch writes itself.
        std::vector<std::string> files;
        std::vector<TBatchOutcome> outcomes(c.Errors.size());
        std::string expected;
        for (size_t i = 0; i < c.Errors.size(); ++i) {
            files.push_back("caf\xE9" + std::to_string(i) + ".avi");
            if (c.Errors[i] < 0) {
                outcomes[i] = Concluded(W_EXITCODE(2, 0), "", "File not found.\n");
                expected +=
                    "{\"file\":\"caf\xC3\xA9" + std::to_string(i) + R"(.avi","unreadable":"File not found."})" + "\n";
            } else {
                const std::string object = FindingsObject("x", c.Errors[i], 0);
                outcomes[i] = Concluded(W_EXITCODE(c.Errors[i] > 0 ? 1 : 0, 0), object + "  \n");
                expected += object;
            }
        }
        TCapture out, err;
        TBatchPrinter printer(files, true, out.File(), err.File());
        printer.PrintReady(outcomes, outcomes.size());
        printer.PrintSummary();
        EXPECT_EQ(out.Text(), expected + c.Summary + "\n");
        EXPECT_EQ(err.Text(), "");
        EXPECT_EQ(printer.ExitStatus(), c.Status);
    }
}
} // namespace
