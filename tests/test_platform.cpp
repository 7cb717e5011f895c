/*
 * Exercises the platform layer: four-character codes, the debug sink and its recorders, the guard
 * that turns a throw into a status plus a debug line, the file stream with and without its read
 * buffer, file identity checks, and the mapped window. Each test builds its own temporary files
 * and folders. The only shared thing is the debug sink, which every TDebugRecorder takes over for
 * its lifetime and gives back when destroyed. The bus-error test forks, so the fault it expects
 * ends only the child and never the test runner.
 */
#include "platform/DebugOutput.h"
#include "platform/ExceptionGuard.h"
#include "platform/FileStream.h"
#include "platform/FourCC.h"
#include "platform/MappedWindow.h"
#include "platform/SameFile.h"
#include "platform/Status.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The tag's first character sits in the low byte, so a word read little-endian straight from the
// file equals the constant without any byte swap.
TEST(FourCC, ConstantsAreLittleEndianFileOrder) {
    EXPECT_EQ(FOURCC_RIFF, 0x46464952u);
    EXPECT_EQ(FOURCC_AVI, 0x20495641u);
}

TEST(FourCC, ToStrShowsNulAsBlankAndCopiesEveryOtherByte) {
    struct Case {
        uint32_t fcc;
        std::string expected;
    } cases[] = {
        {MakeFourCC("LIST"), "LIST"},
        {0, "    "},
        {0x00640030u, "0 d "},                             // "0", NUL, "d", NUL
        {0xFF01097Fu, std::string("\x7F\x09\x01\xFF", 4)}, // unprintable bytes stay as they are
    };
    // FourCCToStr prints the low byte first and turns only NUL bytes into spaces; every other
    // byte, printable or not, is copied as it is.
    for (const auto& c : cases) EXPECT_EQ(FourCCToStr(c.fcc), c.expected);
}

TEST(DebugOutput, RecorderCapturesLinesAndRestoresPreviousSink) {
    TDebugRecorder outer;
    {
        // Recorders nest: while inner lives it gets every line, so "one" never reaches outer; its
        // destruction puts outer back, so "two" reaches outer alone.
        TDebugRecorder inner;
        DebugOutput("one");
        EXPECT_EQ(inner.Lines(), std::vector<std::string>{"one"});
    }
    DebugOutput("two");
    EXPECT_EQ(outer.Lines(), std::vector<std::string>{"two"});
}

TEST(ExceptionGuard, ReturnsFailureValueAndWritesGuardLine) {
    TDebugRecorder debug;
    // The lambda throws, so Guarded returns the failure value it was given and writes one line
    // naming the method; the exception's own text "x" does not appear.
    const int32_t status = Guarded("TThing.Method", E_FAIL, []() -> int32_t { throw std::runtime_error("x"); });
    EXPECT_EQ(status, E_FAIL);
    EXPECT_EQ(debug.Lines(), std::vector<std::string>{"kzt: Error in TThing.Method call..."});
    // When the callable returns normally its value passes through, and the failure value 7 is
    // ignored.
    EXPECT_EQ(Guarded("Free", 7, [] { return 3; }), 3);
    // DebugError uses the same prefix but ends with the message and a full stop instead of
    // "call...".
    DebugError("TThing.Method", "something went wrong");
    EXPECT_EQ(debug.Lines().back(), "kzt: Error in TThing.Method - something went wrong.");
}

TEST(FileStream, ReadsWritesAndStopsAtTheEnd) {
    TTempFile file("0123456789");
    TFileStream s;
    ASSERT_TRUE(s.Open(file.Path(), TFileMode::ReadWrite));
    EXPECT_EQ(s.Size(), 10);
    char buf[8] = {};
    s.Seek(6);
    // Asking for 8 bytes at position 6 of a 10-byte file gives 10 - 6 = 4; a short read is not an
    // error, and the position advances by what was read.
    EXPECT_EQ(s.Read(buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(s.Position(), 10);
    EXPECT_EQ(s.Read(buf, 1), 0); // at the end
    s.Seek(100);                  // past the end is a valid position
    EXPECT_EQ(s.Read(buf, 4), 0);
    // A read past the end returns 0 and leaves the position at 100 instead of pulling it back to
    // the end.
    EXPECT_EQ(s.Position(), 100);
    s.Seek(2);
    // The write overwrites in place at position 2 and does not truncate, as the whole-file
    // comparison after Flush shows.
    EXPECT_EQ(s.Write("ab", 2), 2);
    EXPECT_TRUE(s.Flush());
    EXPECT_EQ(ReadWholeFile(file.Path()), "01ab456789");
}

TEST(FileStream, OpenRefusesMissingFilesAndFolders) {
    TFileStream s;
    EXPECT_FALSE(s.Open("/nonexistent/ravelin.avi", TFileMode::Read));
    TTempDir dir;
    EXPECT_FALSE(s.Open(dir.Path(), TFileMode::Read));
    // FileExists agrees with Open here: a folder does not count as an existing file.
    EXPECT_FALSE(FileExists(dir.Path()));
    // A named pipe would block an open for reading until someone writes to it.
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The test can finish only if Open refuses the fifo without waiting for a writer.
    EXPECT_FALSE(s.Open(fifo, TFileMode::Read));
    EXPECT_FALSE(FileExists(""));
}

TEST(SameFile, FollowsEveryNameAndLinkAndNeverMatchesWhatIsNotThere) {
    TTempDir dir;
    WriteWholeFile(dir.File("a"), "same bytes");
    WriteWholeFile(dir.File("b"), "same bytes");
    // A hard link and a relative symlink both name "a"; "dangling" points at a name that is never
    // created.
    ASSERT_EQ(::link(dir.File("a").c_str(), dir.File("hard").c_str()), 0);
    ASSERT_EQ(::symlink("a", dir.File("sym").c_str()), 0);
    ASSERT_EQ(::symlink("missing", dir.File("dangling").c_str()), 0);
    const struct {
        const char* Case;
        std::string A, B;
        bool Same;
    } cases[] = {
        {"same name", dir.File("a"), dir.File("a"), true},
        {"other spelling", dir.File("a"), dir.Path() + "/./a", true},
        {"hard link", dir.File("a"), dir.File("hard"), true},
        {"symlink", dir.File("sym"), dir.File("a"), true},
        {"different files, same bytes", dir.File("a"), dir.File("b"), false},
        {"one missing", dir.File("a"), dir.File("missing"), false},
        {"both missing", dir.File("missing"), dir.File("missing"), false},
        {"link to nothing", dir.File("dangling"), dir.File("missing"), false},
        {"empty names", "", "", false},
    };
    // Each case is checked in both argument orders and through the descriptor overload. When A
    // cannot be opened, fd is -1, and that overload must then answer false; the cases with an
    // unopenable A all expect false.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        EXPECT_EQ(SameFile(c.A, c.B), c.Same);
        EXPECT_EQ(SameFile(c.B, c.A), c.Same);
        const int fd = ::open(c.A.c_str(), O_RDONLY);
        EXPECT_EQ(SameFile(fd, c.B), c.Same);
        if (fd >= 0) ::close(fd);
    }
    EXPECT_FALSE(SameFile(-1, dir.File("a")));
}

TEST(FileStream, ReadOnlyHandleSeesOtherHandlesWritesWhenUnbuffered) {
    TTempFile file("abcdefgh");
    TFileStream reader, writer;
    ASSERT_TRUE(reader.Open(file.Path(), TFileMode::Read));
    ASSERT_TRUE(writer.Open(file.Path(), TFileMode::ReadWrite));
    char c;
    // The reader takes its first byte before the write, so a reader that kept that byte would
    // still see 'a'. Without EnableReadBuffer, the re-read after the seek must see 'X'.
    reader.Read(&c, 1);
    writer.Seek(0);
    ASSERT_EQ(writer.Write("X", 1), 1);
    reader.Seek(0);
    reader.Read(&c, 1);
    EXPECT_EQ(c, 'X');
}

TEST(FileStream, BufferedReadsMatchDirectReadsAcrossWindowEdges) {
    std::string bytes(10000, '\0');
    // The i / 256 term shifts the repeating i * 7 pattern every 256 bytes, so a read from a wrong
    // offset shows up as a mismatch.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
    TTempFile file(bytes);
    TFileStream s;
    ASSERT_TRUE(s.Open(file.Path(), TFileMode::Read));
    s.EnableReadBuffer(64);
    // Reads of every size near the window, at positions that straddle its edges, backwards too.
    for (int64_t at : {0, 60, 63, 64, 1000, 9990, 9999, 10000, 500, 3}) {
        for (int64_t n : {1, 4, 12, 63, 64, 65, 200}) {
            std::string got(static_cast<size_t>(n), '\0');
            s.Seek(at);
            const int64_t read = s.Read(got.data(), n);
            // The expected count is clamped at the end of the file: at 9990 with n = 64 it gives
            // 10, and at 10000 it gives 0.
            const int64_t expected = std::max<int64_t>(0, std::min<int64_t>(n, 10000 - at));
            ASSERT_EQ(read, expected) << at << "+" << n;
            EXPECT_EQ(got.substr(0, static_cast<size_t>(read)),
                      bytes.substr(static_cast<size_t>(std::min<int64_t>(at, 10000)), static_cast<size_t>(read)));
            EXPECT_EQ(s.Position(), at + read);
        }
    }
}

TEST(FileStream, SparseFileBeyondFourGiB) {
    TTempDir dir;
    const std::string path = dir.File("sparse.bin");
    WriteWholeFile(path, "");
    // truncate extends the empty file with zero bytes to 2^32 + 16, so offsets above 32 bits can
    // be tested without writing gigabytes; a 32-bit position would wrap 2^32 to 0.
    ASSERT_EQ(::truncate(path.c_str(), (int64_t{1} << 32) + 16), 0);
    TFileStream s;
    ASSERT_TRUE(s.Open(path, TFileMode::ReadWrite));
    EXPECT_EQ(s.Size(), (int64_t{1} << 32) + 16);
    s.Seek(int64_t{1} << 32);
    ASSERT_EQ(s.Write("WXYZ", 4), 4);
    char buf[4];
    s.Seek(int64_t{1} << 32);
    ASSERT_EQ(s.Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "WXYZ");
}

TEST(MappedWindow, ReadsAcrossWindowsAndReportsAFileCutShortInsteadOfDying) {
    // 40 MiB, more than one mapped window, each 4-byte word holding its own offset.
    const int64_t size = int64_t{40} << 20;
    std::string bytes(static_cast<size_t>(size), '\0');
    for (int64_t at = 0; at < size; at += 4) {
        const auto v = static_cast<uint32_t>(at);
        std::memcpy(bytes.data() + at, &v, 4);
    }
    TTempFile file(bytes, ".bin");
    const int fd = ::open(file.Path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        TMappedWindow window(fd, size);
        uint32_t word = 0;
        for (const int64_t at : {int64_t{0}, size - 4, int64_t{17} << 20, int64_t{4}, (int64_t{16} << 20) - 4}) {
            ASSERT_EQ(window.Read(at, &word, 4), TMappedWindow::TRead::Done) << at;
            // Every word holds its own offset, so the value read back proves which offset the
            // window really served.
            EXPECT_EQ(word, static_cast<uint32_t>(at));
        }
        // A read that straddles two windows' worth of file comes out whole.
        std::string across(64, '\0');
        ASSERT_EQ(window.Read((int64_t{16} << 20) - 32, across.data(), across.size()), TMappedWindow::TRead::Done);
        EXPECT_EQ(across, bytes.substr((size_t{16} << 20) - 32, 64));
        // Only 2 bytes remain before the given size, and a request for 4 is refused as Unmapped
        // rather than cut short.
        EXPECT_EQ(window.Read(size - 2, &word, 4), TMappedWindow::TRead::Unmapped); // past the size it was given
        // MaxRead caps a single read, so one byte more is refused even at offset 0.
        EXPECT_EQ(window.Read(0, &word, TMappedWindow::MaxRead + 1), TMappedWindow::TRead::Unmapped);

        // Another program cuts the file short: pages past the new end are gone.
        ASSERT_EQ(::truncate(file.Path().c_str(), 4096), 0);
        // After the truncate to 4096 bytes, reads whose pages lie past the new end report Shrunk
        // instead of faulting; offset 8 is still inside the first page and reads normally.
        EXPECT_EQ(window.Read(int64_t{30} << 20, &word, 4), TMappedWindow::TRead::Shrunk);
        EXPECT_EQ(window.Read(size - 4, &word, 4), TMappedWindow::TRead::Shrunk);
        ASSERT_EQ(window.Read(8, &word, 4), TMappedWindow::TRead::Done);
        EXPECT_EQ(word, 8u);
    }
    ::close(fd);
}

TEST(MappedWindow, ABusErrorOutsideAGuardedReadStillEndsTheProcess) {
    TTempFile file(std::string(size_t{1} << 16, 'x'), ".bin");
    // A child process runs the fault, because the expected outcome is that the process dies.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(file.Path().c_str(), O_RDWR);
        uint8_t byte = 0;
        TMappedWindow window(fd, 1 << 16);
        if (window.Read(0, &byte, 1) != TMappedWindow::TRead::Done) ::_exit(3); // the handler is in place now
        // This is a plain mapping, not the window's, so touching it is a read outside any guarded
        // call.
        auto* own = static_cast<volatile uint8_t*>(::mmap(nullptr, 1 << 16, PROT_READ, MAP_SHARED, fd, 0));
        // Truncating to 0 leaves the page at 32 KiB without backing, so the read below raises
        // SIGBUS.
        if (::ftruncate(fd, 0) != 0) ::_exit(4);
        byte = own[1 << 15];
        ::_exit(byte == 0 ? 5 : 6);
    }
    int status = 0;
    // Exit codes 3 to 6 mean setup failed or the child carried on past the fault, and the checks
    // below reject them.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Killed by the signal, or (in a sanitizer build) reported by the handler that was there before,
    // which ends the process with its own exit status or an abort; never carried on past the fault.
    if (WIFSIGNALED(status))
        EXPECT_TRUE(WTERMSIG(status) == SIGBUS || WTERMSIG(status) == SIGABRT) << WTERMSIG(status);
    else
        EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) < 3 || WEXITSTATUS(status) > 6)) << status;
}
