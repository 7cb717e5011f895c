// ravelin-cli against what a hostile user can hand it besides a file's bytes: FIFOs and devices where a
// file belongs, limits on the process (file size, processes, descriptors) set in a child before it
// starts the program.

#include "tests/AviBuilder.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace avi;
namespace fs = std::filesystem;

namespace {
std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A limit set in the child before ravelin-cli starts, the signals at their defaults.
struct TLimit {
    int Resource = RLIMIT_FSIZE;
    rlim_t Value = RLIM_INFINITY;
};

// Runs ravelin-cli with args under the limit; standard output goes to outPath (a file), standard
// error is returned in run.Err. Status is the exit status, or 128 + the signal that ended it.
TProgramRun RunLimited(const std::vector<std::string>& args, const TLimit& limit, const std::string& outPath) {
    TTempDir work;
    const std::string errPath = work.File("stderr");
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) ::_exit(120);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit value{limit.Value, limit.Value};
        if (::setrlimit(limit.Resource, &value) != 0) ::_exit(121);
        std::vector<char*> argv{const_cast<char*>(RAVELIN_CLI)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(RAVELIN_CLI, argv.data());
        ::_exit(122);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    TProgramRun run;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.Err = ReadWholeFile(errPath);
    return run;
}

// A small file with many chunks, so that its export, its reports and its copy pass a small limit.
std::string ManyChunks() {
    std::string bytes = MinimalAvi();
    std::string junk;
    for (int i = 0; i < 60; ++i) junk += Chunk("JUNK", std::string(64, 'x'));
    bytes.insert(12, junk);
    bytes.replace(4, 4, U32(static_cast<uint32_t>(bytes.size() - 8)));
    return bytes;
}
} // namespace

// A FIFO would block the open or the read for ever; a device has no size to map. Both are refused at
// once, as every other command refuses them.
TEST(HostileInput, NonRegularRepairInputAndPluginAreRefusedAtOnce) {
    TTempDir dir;
    const std::string fifo = dir.File("fifo.avi");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteWholeFile(dir.File("ok.avi"), MinimalAvi());
    const std::string out = dir.File("out.avi");
    for (const std::string& in : {fifo, std::string("/dev/zero")}) {
        const TProgramRun run = RunProgram(RAVELIN_CLI, "repair '" + in + "' -o '" + out + "'", "timeout 20 ");
        EXPECT_EQ(run.Status, 2) << in;
        EXPECT_EQ(run.Err, "ravelin-cli: cannot read " + in + ": it is not a regular file\n");
        EXPECT_EQ(run.Out, "");
    }
    const TProgramRun run =
        RunProgram(RAVELIN_CLI, "validate '" + dir.File("ok.avi") + "' --plugin '" + fifo + "'", "timeout 20 ");
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Err, "ravelin-cli: cannot load the validator plug-in " + fifo + "\n");
    EXPECT_EQ(Files(dir.Path()), (std::vector<std::string>{"fifo.avi", "ok.avi"}));
}

// Past a file size limit the write fails with EFBIG instead of the signal killing the program: the
// failure is told, and no output or temporary file is left where the output goes.
TEST(HostileInput, FileSizeLimitIsAWriteErrorThatLeavesNothing) {
    TTempDir dir;
    std::string damaged = ManyChunks();
    damaged.replace(4, 4, U32(7));
    WriteWholeFile(dir.File("in.avi"), damaged);
    WriteWholeFile(dir.File("big.avi"), ManyChunks());
    const std::string out = dir.File("out");
    fs::create_directory(out);
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Err;
    } cases[] = {
        {{"repair", dir.File("in.avi"), "-o", out + "/copy.avi"},
         2,
         "ravelin-cli: cannot write " + out + "/copy.avi: File too large\n"},
        {{"export", dir.File("big.avi"), "-o", out + "/e.txt"},
         1,
         "ravelin-cli: cannot write " + out + "/e.txt: File too large\n"},
        {{"export", dir.File("big.avi"), "--format", "json", "-o", out + "/e.json"},
         1,
         "ravelin-cli: cannot write " + out + "/e.json: File too large\n"},
        {{"export", dir.File("big.avi")}, 1, "ravelin-cli: cannot write the export: File too large\n"},
        {{"reports", dir.File("big.avi")}, 1, "ravelin-cli: cannot write the reports: File too large\n"},
        {{"reports", dir.File("big.avi"), "--format", "json"},
         1,
         "ravelin-cli: cannot write the reports: File too large\n"},
    };
    for (const Case& c : cases) {
        const TProgramRun run = RunLimited(c.Args, {RLIMIT_FSIZE, 1024}, dir.File("stdout"));
        EXPECT_EQ(run.Status, c.Status) << c.Args[0] << " " << c.Args.back() << ": " << run.Err;
        EXPECT_EQ(run.Err, c.Err);
        EXPECT_EQ(Files(out), std::vector<std::string>{}) << c.Args.back();
    }
}

// On a terminal no control byte from a file or from the command line reaches it raw, on standard
// output or standard error, whatever the command: each is shown escaped ("\x1B").
TEST(HostileInput, NoRawControlByteReachesATerminal) {
    TTempDir dir;
    const std::string name = dir.File("n\x1b[2J\xc2\x9b.avi");
    // A chunk whose id is ESC [ 2 J and text holding U+009B, in a file that needs a repair.
    std::string bytes = MinimalAvi();
    bytes.insert(12, Chunk("\x1b[2J", "ab") + List("INFO", {Chunk("ISFT", "x\xc2\x9bx")}));
    bytes.replace(4, 4, U32(7));
    WriteWholeFile(name, bytes);
    const std::string q = "'" + name + "'";
    const std::string esc = "$'\\x1b'";
    const std::vector<std::string> commands = {
        "reports " + q,
        "reports " + q + " --format json",
        "export " + q,
        "export " + q + " --format json",
        "export " + q + " --format csv",
        "export " + q + " -o " + q,
        "hexdump " + q,
        "hexdump " + q + " --lines " + esc,
        "validate " + q,
        "validate " + q + " --format json",
        "validate " + q + " --xml '" + dir.Path() + "/no/such/" + "x\x1b.xml'",
        "validate " + q + " --format " + esc,
        "repair " + q + " -o '" + dir.File("out\x1b[2J.avi") + "'",
        "repair " + q + " -o " + q,
        "repair '" + dir.File("gone\x1b.avi") + "' -o '" + dir.File("x.avi") + "'",
        "streams " + q,
        "streams '" + dir.File("gone\x1b.avi") + "'",
        "diff " + q + " " + q,
        "diff " + q + " '" + dir.File("gone\x1b.avi") + "'",
        "carve " + q + " -o '" + dir.File("carved\x1b") + "'",
        "decode-check " + q,
        "decode-check '" + dir.File("gone\x1b.avi") + "'",
        "bogus" + esc,
        "reports " + q + " --bogus" + esc,
    };
    for (const std::string& command : commands) {
        std::string shown;
        const std::string line = std::string("'") + RAVELIN_CLI + "' " + command;
        std::string quoted;
        for (char c : line) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        RunCommand("script -qec '" + quoted + "' /dev/null </dev/null", &shown);
        // The progress bar's own erase-line sequence is the one control sequence meant for the terminal.
        for (size_t at = shown.find("\x1b[K"); at != std::string::npos; at = shown.find("\x1b[K")) shown.erase(at, 3);
        EXPECT_FALSE(shown.empty()) << command;
        EXPECT_EQ(shown.find('\x1b'), std::string::npos) << command << "\n" << shown;
        EXPECT_EQ(shown.find("\xc2\x9b"), std::string::npos) << command << "\n" << shown;
    }
}
