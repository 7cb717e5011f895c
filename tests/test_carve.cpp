// ravelin-cli carve: recordings found in disk images and written out, on FAT images made at test time
// with real writers' files (one deleted, one with its first cluster zeroed) and on small fixtures
// that show where a recording ends and what the search finds across its windows.

#include "repair/Carve.h"
#include "tests/AviBuilder.h"
#include "tests/PacketJudge.h"
#include "tests/TempFile.h"
#include "tests/WriterFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

using namespace avi;

namespace {
TProgramRun Carve(const std::string& args) { return RunProgram(RAVELIN_CLI, "carve " + args); }

bool Holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

size_t CountOf(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

std::vector<repair::TFoundRecording> Found(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
    std::vector<repair::TFoundRecording> found = repair::FindRecordings(fd, size, repair::TControl{});
    ::close(fd);
    return found;
}

// Bytes no search takes for a chunk head or a RIFF: what free space on a card may hold.
std::string Noise(size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(0x80 | (seed >> 16)); // never an ASCII letter or digit
    }
    return bytes;
}

std::string Frames(int count, char fill) {
    std::string frames;
    for (int i = 0; i < count; ++i)
        frames += Chunk("00dc", std::string(100, fill)) + Chunk("01wb", std::string(40, fill));
    return frames;
}

// What carve writes to standard error when that is a terminal, where it shows its progress bar.
std::string CarveErrorsOnATerminal(const std::string& image, const std::string& folder) {
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) return {};
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execl(RAVELIN_CLI, RAVELIN_CLI, "carve", image.c_str(), "-o", folder.c_str(), nullptr);
        ::_exit(127);
    }
    std::string text;
    char buffer[4096];
    // The read fails once the child has closed the terminal's other end.
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}
} // namespace

// Five recordings of three writers on a FAT image: one deleted after it was written (its clusters
// keep it), one with its first cluster zeroed (its RIFF head and header list gone). All five are
// found; the four intact ones come back with every packet of the original, byte for byte, and the
// fifth behind a reference recording.
TEST(Carve, RecordingsOfRealWritersOnAFatImage) {
    const std::vector<std::string> recipes = {"ffmpeg-mpeg4-pcm", "ffmpeg-mjpeg-mp3", "mencoder-lavc-mpeg4-pcm",
                                              "gstreamer-mjpeg-pcm", "gstreamer-h264-mp3"};
    for (const std::string& name : recipes)
        if (const std::string missing = MissingWriter(WriterRecipe(name)); !missing.empty()) GTEST_SKIP() << missing;
    if (const std::string missing = MissingPrograms("mkfs.vfat mcopy mdel"); !missing.empty()) GTEST_SKIP() << missing;
    TTempDir dir;
    std::vector<std::string> files;
    for (const std::string& name : recipes) files.push_back(MakeWriterFile(dir, name));
    const std::string image = dir.File("card.fat");
    std::string log;
    ASSERT_EQ(RunCommand("mkfs.vfat -C '" + image + "' 8192 2>&1", &log), 0) << log;
    for (const std::string& file : files) ASSERT_EQ(RunCommand("mcopy -i '" + image + "' '" + file + "' ::", &log), 0);
    ASSERT_EQ(RunCommand("mdel -i '" + image + "' ::ffmpeg-mjpeg-mp3.avi 2>&1", &log), 0) << log;

    // The zeroed cluster: where the last file's head lies, as long as the boot sector says a cluster is.
    std::string bytes = ReadWholeFile(image);
    const size_t cluster = static_cast<size_t>(static_cast<uint8_t>(bytes[11]) | static_cast<uint8_t>(bytes[12]) << 8) *
                           static_cast<uint8_t>(bytes[13]);
    const size_t head = bytes.find(ReadWholeFile(files.back()).substr(0, 512));
    ASSERT_NE(head, std::string::npos);
    bytes.replace(head, cluster, cluster, '\0');
    WriteWholeFile(image, bytes);

    const std::string out = dir.File("carved");
    const TProgramRun run = Carve("'" + image + "' -o '" + out + "'");
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    EXPECT_TRUE(Holds(run.Out, "Found 5 recording(s): wrote 4 into")) << run.Out;
    EXPECT_EQ(CountOf(run.Out, "a recording with its header"), 4u) << run.Out;
    EXPECT_EQ(CountOf(run.Out, "data chunks without a header"), 1u) << run.Out;
    EXPECT_FALSE(std::filesystem::exists(out + "/carved-0005.avi"));
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(recipes[i]);
        char name[32];
        std::snprintf(name, sizeof name, "/carved-%04zu.avi", i + 1);
        const std::string carved = out + name;
        if (ReadWholeFile(carved) == ReadWholeFile(files[i])) continue;
        const TPacketCount count = CountSurviving(files[i], carved);
        EXPECT_EQ(count.Surviving(), count.Original());
        EXPECT_EQ(count.Other(), count.Original());
    }
    // Nothing but the recordings is left in the folder, and the image is as it was.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator{}), 4);
    EXPECT_EQ(ReadWholeFile(image), bytes);

    // With another recording of the same writer and settings as the reference, the fifth comes back
    // too: every packet it holds is one of the original's, all but those the zeroed cluster held.
    TTempDir other;
    const std::string reference = MakeWriterFile(other, recipes.back());
    const TProgramRun again = Carve("'" + image + "' -o '" + out + "' --reference '" + reference + "'");
    ASSERT_EQ(again.Status, 0) << again.Out << again.Err;
    EXPECT_TRUE(Holds(again.Out, "Found 5 recording(s): wrote 5 into")) << again.Out;
    const TPacketCount count = CountSurviving(files.back(), out + "/carved-0005.avi");
    EXPECT_EQ(count.Surviving(), count.Other());
    EXPECT_GE(count.Surviving() + 4, count.Original());
    EXPECT_TRUE(GstreamerPlays(out + "/carved-0005.avi"));
}

// Where a recording with its head ends: at its declared size, past it where a writer never filled
// it in and the chunks go on, never past the next recording's head; a run of data chunks whose
// header is gone is one recording, found by each chunk's neighbour, its movi head kept where it
// survived.
TEST(Carve, ExtentsOfTheRecordingsInAnImage) {
    const std::string clean = MinimalAvi();
    std::string unfinished = Riff("AVI ", {List("hdrl", {Avih()}), List("movi", {Frames(3, 'u')})});
    unfinished.replace(4, 4, U32(4)); // the RIFF size a writer puts first
    const std::string movi = List("movi", {Frames(4, 'h')});
    const std::string image = Noise(4096, 1) + clean + Noise(1000, 2) + unfinished + Noise(3000, 3) + movi +
                              Noise(5000, 4) + clean.substr(0, clean.size() - 20) + clean + Noise(700, 5);
    TTempFile file(image, ".img");
    const auto found = Found(file.Path());
    ASSERT_EQ(found.size(), 5u);
    const int64_t c1 = 4096, u = c1 + static_cast<int64_t>(clean.size()) + 1000,
                  m = u + static_cast<int64_t>(unfinished.size()) + 3000,
                  cut = m + static_cast<int64_t>(movi.size()) + 5000,
                  c2 = cut + static_cast<int64_t>(clean.size()) - 20;
    const struct {
        int64_t Start, End;
        bool Header;
    } expected[] = {
        {c1, c1 + static_cast<int64_t>(clean.size()), true},
        {u, u + static_cast<int64_t>(unfinished.size()), true},
        {m, m + static_cast<int64_t>(movi.size()), false},
        {cut, c2, true}, // its end cut off by the next recording's head
        {c2, c2 + static_cast<int64_t>(clean.size()), true},
    };
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i].Start, expected[i].Start);
        EXPECT_EQ(found[i].End, expected[i].End);
        EXPECT_EQ(found[i].HasHeader, expected[i].Header);
    }
    EXPECT_EQ(found[2].Chunks, 8);
    EXPECT_EQ(found[2].Ids, (std::vector<std::string>{"00dc", "01wb"}));
}

// The search looks at whole windows of the image at a time: what stands across the border of two
// windows is found like anything else, once. A sparse image of 200 MiB holds three recordings there.
TEST(Carve, RecordingsAcrossTheSearchWindows) {
    const std::string clean = MinimalAvi();
    const std::string movi = List("movi", {Frames(3, 'w')});
    TTempDir dir;
    const std::string path = dir.File("sparse.img");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const int64_t window = int64_t{64} << 20;
    const int64_t places[] = {window - 2, 2 * window - 5, 3 * window - 1};
    ASSERT_EQ(::pwrite(fd, clean.data(), clean.size(), places[0]), static_cast<ssize_t>(clean.size()));
    ASSERT_EQ(::pwrite(fd, movi.data(), movi.size(), places[1]), static_cast<ssize_t>(movi.size()));
    ASSERT_EQ(::pwrite(fd, clean.data(), clean.size(), places[2]), static_cast<ssize_t>(clean.size()));
    ASSERT_EQ(::ftruncate(fd, 200 << 20), 0);
    ::close(fd);
    const auto found = Found(path);
    ASSERT_EQ(found.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(found[i].Start, places[i]);
    EXPECT_FALSE(found[1].HasHeader);
    EXPECT_EQ(found[1].Chunks, 6);
}

// The command's outcomes: nothing found, a folder made on the way, an image it will not write over,
// and what it cannot read or write.
// The search's progress bar counts the whole image: a recording found near its end shows there.
TEST(Carve, TheSearchsProgressBarReachesTheEndOfTheImage) {
    TTempDir dir;
    const std::string image = dir.File("late.img");
    WriteWholeFile(image, Noise(1 << 20, 3) + MinimalAvi());
    const std::string errors = CarveErrorsOnATerminal(image, dir.File("out"));
    double most = -1;
    const std::regex percent(R"(([0-9]+\.[0-9]+)%)");
    for (auto it = std::sregex_iterator(errors.begin(), errors.end(), percent); it != std::sregex_iterator(); ++it)
        most = std::max(most, std::stod((*it)[1].str()));
    EXPECT_GT(most, 90) << errors;
    EXPECT_LE(most, 100) << errors;
}

TEST(Carve, CommandOutcomes) {
    TTempDir dir;
    const std::string noise = dir.File("noise.img");
    WriteWholeFile(noise, Noise(100000, 7));
    TProgramRun run = Carve("'" + noise + "' -o '" + dir.File("a/b") + "'");
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_EQ(run.Out, "No recording found in " + noise + ".\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("a/b")));

    // A recording with something to mend is written repaired; the copy, carved in its turn, needs
    // nothing and is written as it lies, also over the file a run before left.
    const std::string image = dir.File("one.img");
    WriteWholeFile(image, Noise(512, 8) + MinimalAvi() + Noise(512, 9));
    run = Carve("'" + image + "' -o '" + dir.File("out") + "'");
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(Holds(run.Out, "carved-0001.avi: 0x0000000000000200-0x0000000000000390 (400 bytes)")) << run.Out;
    EXPECT_TRUE(Holds(run.Out, "    'avih' at 0x0000000000000018: TotalFrames: 2 -> 1\n")) << run.Out;
    EXPECT_TRUE(
        Holds(run.Out, "Found 1 recording(s): wrote 1 into " + dir.File("out") + " (0 as they lay, 1 repaired)"));
    const std::string repaired = ReadWholeFile(dir.File("out/carved-0001.avi"));
    WriteWholeFile(image, Noise(4096, 10) + repaired);
    run = Carve("'" + image + "' -o '" + dir.File("out") + "'");
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(Holds(run.Out, "Nothing to repair; wrote " + dir.File("out/carved-0001.avi"))) << run.Out;
    EXPECT_EQ(ReadWholeFile(dir.File("out/carved-0001.avi")), repaired);

    // The image itself where the first recording would go: refused, the image as it was.
    const std::string inside = dir.File("in");
    std::filesystem::create_directory(inside);
    WriteWholeFile(inside + "/carved-0001.avi", ReadWholeFile(image));
    run = Carve("'" + inside + "/carved-0001.avi' -o '" + inside + "'");
    EXPECT_EQ(run.Status, 2);
    EXPECT_TRUE(Holds(run.Err, "will not write over the image")) << run.Err;
    EXPECT_EQ(ReadWholeFile(inside + "/carved-0001.avi"), ReadWholeFile(image));

    run = Carve("'" + dir.File("missing.img") + "' -o '" + dir.File("out") + "'");
    EXPECT_EQ(run.Status, 2);
    EXPECT_TRUE(Holds(run.Err, "cannot read")) << run.Err;
    run = Carve("'" + image + "' -o '" + noise + "'");
    EXPECT_EQ(run.Status, 2);
    EXPECT_TRUE(Holds(run.Err, "cannot make the folder")) << run.Err;
    run = Carve("'" + image + "'");
    EXPECT_EQ(run.Status, 2);
}
