// Replacing a file atomically: what a name may stand for (file, new name, chain of links, dangling
// link, device, FIFO, folder), failures that must leave everything as it was, and the two programs'
// outputs that go through it (ravelin-cli export -o and validate --xml).

#include "platform/AtomicFile.h"
#include "tests/AviBuilder.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

const std::string NewContent = "new content\r\n";

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Names in the folder (not below it), sorted: a left-over temporary file shows up here.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A character device with the numbers of the null device (1:3) or the full one (1:7), made in dir:
// a faulty replacement run as the superuser must not be able to destroy the real ones. Empty when
// nodes cannot be made here.
std::string MakeDeviceNode(const TTempDir& dir, const std::string& name, unsigned minor) {
    const std::string path = dir.File(name);
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) return {};
    return path;
}

std::string MakeNullNode(const TTempDir& dir, const std::string& name) { return MakeDeviceNode(dir, name, 3); }

bool IsNullNode(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

TEST(AtomicFile, ReplacesTheFileTheNameLeadsTo) {
    struct Case {
        const char* name;
        // Makes what the case needs in the folder; returns the name to write to.
        std::function<std::string(const TTempDir&)> setup;
        const char* written;            // the file that must hold the new content
        mode_t mode;                    // 0: what a new file gets
        std::vector<const char*> links; // must still be links afterwards
    } cases[] = {
        {"a file keeps its mode",
         [](const TTempDir& d) {
             WriteWholeFile(d.File("f.txt"), "old, and longer than the new content");
             ::chmod(d.File("f.txt").c_str(), 0604);
             return d.File("f.txt");
         },
         "f.txt",
         0604,
         {}},
        {"a new file gets the umask's mode", [](const TTempDir& d) { return d.File("new.txt"); }, "new.txt", 0, {}},
        {"a relative name",
         [](const TTempDir& d) {
             WriteWholeFile(d.File("rel.txt"), "old");
             return fs::relative(d.File("rel.txt")).string();
         },
         "rel.txt",
         0,
         {}},
        {"a chain of relative links, each against its own folder",
         [](const TTempDir& d) {
             fs::create_directory(d.File("sub"));
             WriteWholeFile(d.File("real.txt"), "old");
             ::chmod(d.File("real.txt").c_str(), 0600);
             fs::create_symlink("sub/second", d.File("first"));
             fs::create_symlink("../real.txt", d.File("sub/second"));
             return d.File("first");
         },
         "real.txt",
         0600,
         {"first", "sub/second"}},
        {"an absolute link",
         [](const TTempDir& d) {
             WriteWholeFile(d.File("abs.txt"), "old");
             ::chmod(d.File("abs.txt").c_str(), 0640);
             fs::create_symlink(d.File("abs.txt"), d.File("link"));
             return d.File("link");
         },
         "abs.txt",
         0640,
         {"link"}},
        {"a dangling link makes the file it names",
         [](const TTempDir& d) {
             fs::create_symlink("made.txt", d.File("dangling"));
             return d.File("dangling");
         },
         "made.txt",
         0,
         {"dangling"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        const fs::path previous = fs::current_path();
        fs::current_path(dir.Path());
        const std::string target = c.setup(dir);
        const std::string written = dir.File(c.written);
        struct stat before {};
        const bool existed = ::stat(written.c_str(), &before) == 0;
        WriteFileAtomically(target, NewContent);
        fs::current_path(previous);
        // Replaced by a new file, never rewritten in place.
        struct stat after {};
        ASSERT_EQ(::stat(written.c_str(), &after), 0);
        if (existed) {
            EXPECT_NE(after.st_ino, before.st_ino);
        }
        EXPECT_EQ(ReadWholeFile(written), NewContent);
        EXPECT_TRUE(S_ISREG(ModeOf(written)));
        EXPECT_EQ(ModeOf(written) & 07777, c.mode != 0 ? c.mode : NewFileMode());
        for (const char* link : c.links) EXPECT_TRUE(S_ISLNK(ModeOf(dir.File(link)))) << link;
        for (const auto& name : Entries(dir.Path())) EXPECT_NE(name.front(), '.') << "left behind: " << name;
    }
}

TEST(AtomicFile, DevicesAndFifosAreWrittenInPlace) {
    TTempDir dir;
    const std::string null = MakeNullNode(dir, "null");
    if (null.empty()) GTEST_SKIP() << "device nodes cannot be made here";
    fs::create_symlink("null", dir.File("to-null"));
    for (const std::string& target : {null, dir.File("to-null")}) {
        WriteFileAtomically(target, NewContent);
        EXPECT_TRUE(IsNullNode(null)) << target;
    }
    EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("to-null"))));

    // A FIFO, through a link as well: its reader gets everything, and it stays a FIFO.
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, dir.File("to-fifo"));
    const std::string big(1 << 20, 'x'); // far more than the pipe holds at once
    // The reading end and a writer of our own are open before the write, so the reader neither
    // waits for a writer that never comes nor sees the end before the write began.
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    const int holder = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ::fcntl(readEnd, F_SETFL, 0);
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(readEnd, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(n));
    });
    WriteFileAtomically(dir.File("to-fifo"), big);
    ::close(holder);
    reader.join();
    ::close(readEnd);
    EXPECT_EQ(received.size(), big.size());
    EXPECT_TRUE(received == big);
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"fifo", "null", "to-fifo", "to-null"}));
}

TEST(AtomicFile, RefusalsAndFailuresLeaveEverythingAsItWas) {
    TTempDir dir;
    fs::create_directory(dir.File("folder"));
    WriteWholeFile(dir.File("folder/inside"), "keep");
    fs::create_symlink("folder", dir.File("to-folder"));
    WriteWholeFile(dir.File("old.txt"), "old");
    const std::string full = MakeDeviceNode(dir, "full-device", 7);
    fs::create_symlink(full.empty() ? "/dev/full" : "full-device", dir.File("full"));
    fs::create_symlink("loop-b", dir.File("loop-a"));
    fs::create_symlink("loop-a", dir.File("loop-b"));
    const auto before = Entries(dir.Path());

    struct Case {
        std::string target;
        TReplaceExisting replace;
        int error;
        std::string message;
    } cases[] = {
        {dir.File("folder"), TReplaceExisting::Yes, EISDIR, "cannot write " + dir.File("folder") + ": it is a folder"},
        {dir.File("to-folder"), TReplaceExisting::Yes, EISDIR,
         "cannot write " + dir.File("to-folder") + ": it is a folder"},
        {dir.File("old.txt"), TReplaceExisting::No, EEXIST, "cannot write " + dir.File("old.txt") + ": File exists"},
        {dir.File("full"), TReplaceExisting::Yes, ENOSPC,
         "cannot write " + dir.File("full") + ": No space left on device"},
        {dir.File("no/such/folder.txt"), TReplaceExisting::Yes, ENOENT,
         "cannot create a file beside " + dir.File("no/such/folder.txt") + ": No such file or directory"},
        {dir.File("loop-a"), TReplaceExisting::Yes, ELOOP,
         "cannot write " + dir.File("loop-a") + ": Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        try {
            WriteFileAtomically(c.target, NewContent, c.replace);
            ADD_FAILURE() << "written: " << c.target;
        } catch (const EAtomicWrite& e) {
            EXPECT_EQ(e.Error(), c.error) << c.target;
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(e.Path(), c.target);
        }
    }

    // What the content's writer throws reaches the caller as it was thrown, after some bytes went out.
    struct EStop {};
    EXPECT_THROW(WriteFileAtomically(dir.File("old.txt"),
                                     [](int fd) {
                                         ASSERT_EQ(::write(fd, "half", 4), 4);
                                         throw EStop();
                                     }),
                 EStop);

    EXPECT_EQ(Entries(dir.Path()), before);
    EXPECT_EQ(ReadWholeFile(dir.File("old.txt")), "old");
    EXPECT_EQ(ReadWholeFile(dir.File("folder/inside")), "keep");
    EXPECT_EQ(Entries(dir.File("folder")), std::vector<std::string>{"inside"});
    if (!full.empty()) {
        EXPECT_TRUE(S_ISCHR(ModeOf(full)));
    }
}

// The file size limit stops the write half-way, as a full disk would.
TEST(AtomicFile, AWriteCutShortLeavesTheOldFileAndNoTemporary) {
    TTempDir dir;
    const std::string target = dir.File("out.txt");
    WriteWholeFile(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            WriteFileAtomically(target, std::string(1 << 16, 'x'));
        } catch (const EAtomicWrite& e) {
            ::_exit(e.Error() == EFBIG && std::string(e.what()) == "cannot write " + target + ": File too large" ? 0
                                                                                                                 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no failure; 2: another failure";
    EXPECT_EQ(ReadWholeFile(target), "old");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"out.txt"});
}

TEST(AtomicFile, MayReplaceFollowsWhatTheWriteWouldDo) {
    TTempDir dir;
    WriteWholeFile(dir.File("file"), "x");
    fs::create_symlink("file", dir.File("link"));
    fs::create_symlink("missing", dir.File("dangling"));
    fs::create_directory(dir.File("folder"));
    const std::string null = MakeNullNode(dir, "null");
    struct Case {
        std::string target;
        bool may;
    } cases[] = {
        {dir.File("file"), true},     {dir.File("link"), true},    {dir.File("dangling"), false},
        {dir.File("missing"), false}, {dir.File("folder"), false}, {"/proc/self/stat", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MayReplaceFile(c.target), c.may) << c.target;
    if (!null.empty()) {
        EXPECT_TRUE(MayReplaceFile(null));
    }
    if (::geteuid() != 0) { // the superuser may write any file
        ::chmod(dir.File("file").c_str(), 0444);
        EXPECT_FALSE(MayReplaceFile(dir.File("link")));
    }
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

TProgramRun Cli(const std::string& args) { return RunProgram(RAVELIN_CLI, args); }

TEST(AtomicFileCli, ExportAndReportGoWhereTheNameLeads) {
    TTempDir dir;
    const std::string avi = dir.File("clip.avi");
    WriteWholeFile(avi, avi::MinimalAvi());
    const auto plain = Cli("export " + Quote(avi));
    ASSERT_EQ(plain.Status, 0) << plain.Err;

    // Standard output by name, whatever it is (here the pipe the output is read from).
    const auto toStdout = Cli("export " + Quote(avi) + " -o /dev/stdout");
    EXPECT_EQ(toStdout.Status, 0) << toStdout.Err;
    EXPECT_TRUE(toStdout.Out == plain.Out);

    const std::string null = MakeNullNode(dir, "null");
    if (!null.empty()) {
        const auto run = Cli("export " + Quote(avi) + " -o " + Quote(null));
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_TRUE(IsNullNode(null));
    }

    fs::create_directory(dir.File("folder"));
    const auto folder = Cli("export " + Quote(avi) + " -o " + Quote(dir.File("folder")));
    EXPECT_EQ(folder.Status, 1);
    EXPECT_EQ(folder.Err, "ravelin-cli: cannot write " + dir.File("folder") + ": it is a folder\n");

    // Export and report through links: the files they name are replaced, the links stay.
    fs::create_directory(dir.File("out"));
    WriteWholeFile(dir.File("out/structure.txt"), "old");
    WriteWholeFile(dir.File("out/report.xml"), "old");
    fs::create_symlink("out/structure.txt", dir.File("structure-link"));
    fs::create_symlink("out/report.xml", dir.File("report-link"));
    const auto exported = Cli("export " + Quote(avi) + " -o " + Quote(dir.File("structure-link")));
    EXPECT_EQ(exported.Status, 0) << exported.Err;
    EXPECT_TRUE(ReadWholeFile(dir.File("out/structure.txt")) == plain.Out);
    const auto validated = Cli("validate " + Quote(avi) + " --xml " + Quote(dir.File("report-link")));
    EXPECT_NE(validated.Status, 2) << validated.Err;
    EXPECT_EQ(ReadWholeFile(dir.File("out/report.xml")).rfind("<?xml", 0), 0u);
    // The export refuses its own input reached through a link as well.
    fs::create_symlink("clip.avi", dir.File("clip-link"));
    const auto self = Cli("export " + Quote(avi) + " -o " + Quote(dir.File("clip-link")));
    EXPECT_EQ(self.Status, 2);
    EXPECT_EQ(ReadWholeFile(avi), avi::MinimalAvi());

    for (const char* link : {"structure-link", "report-link", "clip-link"})
        EXPECT_TRUE(S_ISLNK(ModeOf(dir.File(link)))) << link;
    EXPECT_EQ(Entries(dir.File("out")), (std::vector<std::string>{"report.xml", "structure.txt"}));
}
} // namespace
