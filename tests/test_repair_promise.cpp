// The repair's promise on hostile files: a copy written with exit 0 loads with no parser Error and
// passes the structural checks of the validator (or the repair says what remains), and a second
// repair of any copy finds nothing to repair. Small fixtures of the builder and the mutants kept in
// tests/fuzz-regressions/repair/.

#include "tests/AviBuilder.h"
#include "tests/LoadFixture.h"
#include "tests/TempFile.h"
#include "validation/MediaValidatorBinding.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace avi;
namespace fs = std::filesystem;

namespace {
TProgramRun Repair(const std::string& in, const std::string& out) {
    return RunProgram(RAVELIN_CLI, "repair '" + in + "' -o '" + out + "'");
}

std::string ParserErrors(const std::string& path) {
    const TLoadResult load = LoadPath(path);
    std::string errors = load.Status == 0 ? "" : "load failed\n";
    for (const auto& r : load.Reports)
        if (r.Type == REPORT_ERROR) errors += std::to_string(r.Code) + " " + r.Message + "\n";
    return errors;
}

// The Errors of the validator's structural modules: RIFF sizes, the reader's reports, idx1, the
// OpenDML indexes and the data chunks' streams (the header values are the header module's).
std::string StructuralErrors(const std::string& path) {
    TMediaValidatorBinding binding;
    binding.PluginPath = CALDRITH;
    binding.MediaFileName = path;
    if (!binding.LoadPlugin() || !binding.StartValidation()) return "plug-in did not run";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!IsProgressComplete(binding.GetProgress()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    binding.StopValidation();
    std::string errors;
    for (const auto& r : binding.ReportsSnapshot())
        if (r.ReportType == MV_REPORT_ERROR && r.ModuleId != MV_MODULE_HEADERS && r.ModuleId != MV_MODULE_SUMMARY)
            errors += r.Message + "\n";
    return errors;
}

// Repairs in into dir/out.avi: with exit 0 and a copy written, the copy keeps the promise (or the
// repair's notes say what remains), and a second repair of it finds nothing. Returns the first run.
TProgramRun RepairKeepingThePromise(const std::string& in, const TTempDir& dir) {
    const std::string out = dir.File("out.avi");
    fs::remove(out);
    const TProgramRun run = Repair(in, out);
    if (run.Status != 0 || !fs::exists(out)) return run;
    const bool told = run.Out.find("remains") != std::string::npos;
    if (!told) {
        EXPECT_EQ(ParserErrors(out), "") << in << "\n" << run.Out;
        EXPECT_EQ(StructuralErrors(out), "") << in << "\n" << run.Out;
    }
    const TProgramRun again = Repair(out, dir.File("again.avi"));
    EXPECT_EQ(again.Status, 0) << in << ": " << again.Err;
    EXPECT_EQ(again.Out, "Nothing to repair.\n") << in << "\nfirst:\n" << run.Out;
    return run;
}

std::string Hdrl(const std::vector<std::string>& extra = {}) {
    TStreamHeader audio;
    audio.Type = "auds";
    audio.Handler = std::string(4, '\0');
    audio.SampleSize = 4;
    audio.Rate = 44100;
    TMainHeader main;
    main.TotalFrames = 1;
    TStreamHeader video;
    video.Length = 1;
    std::vector<std::string> children = {Avih(main), List("strl", {Strh(video), StrfVideo()})};
    children.insert(children.end(), extra.begin(), extra.end());
    children.push_back(List("strl", {Strh(audio), StrfAudio()}));
    return List("hdrl", children);
}
const std::string Movi = List("movi", {Chunk("00dc", std::string(10, 'v')), Chunk("01wb", std::string(8, 'a'))});
std::string Idx1(uint32_t moviFourCC = 4) {
    return Chunk("idx1",
                 "00dc" + U32(0x10) + U32(moviFourCC) + U32(10) + "01wb" + U32(0) + U32(moviFourCC + 18) + U32(8));
}
const std::string Zero(4, '\0');
} // namespace

// A chunk whose id is 00 00 00 00 or control bytes, whole inside its list, is a chunk as the model
// reads it: kept, and what follows it too.
TEST(RepairPromise, ChunksWithIdsOfNoTextAreKeptInsideTheirList) {
    const std::string info = List("INFO", {Chunk("ISFT", "ravelin")});
    const std::vector<std::pair<std::string, std::string>> files = {
        {"zero id after idx1", Riff("AVI ", {Hdrl(), Movi, Idx1(), Chunk(Zero, "abcd"), info})},
        {"zero id before movi", Riff("AVI ", {Hdrl(), Chunk(Zero, "abcdef"), Movi, Idx1(), info})},
        {"zero id in hdrl", Riff("AVI ", {Hdrl({Chunk(Zero, "abcd")}), Movi, Idx1()})},
        {"control id in hdrl", Riff("AVI ", {Hdrl({Chunk("\x01\x02\x1b\x7f", "xy")}), Movi, Idx1()})},
        {"zero id of no size in hdrl", Riff("AVI ", {Hdrl({Chunk(Zero, "")}), Movi, Idx1()})},
    };
    for (const auto& [name, bytes] : files) {
        TTempDir dir;
        WriteWholeFile(dir.File("in.avi"), bytes);
        ASSERT_EQ(StructuralErrors(dir.File("in.avi")), "") << name;
        const TProgramRun run = RepairKeepingThePromise(dir.File("in.avi"), dir);
        EXPECT_EQ(run.Status, 0) << name << ": " << run.Err;
        EXPECT_EQ(run.Out, "Nothing to repair.\n") << name;
    }
    // Damaged elsewhere, the chunk and the INFO list after it are still kept.
    std::string damaged = Riff("AVI ", {Hdrl({Chunk(Zero, "abcd")}), Movi, Idx1(), Chunk(Zero, "abcd"), info});
    damaged.replace(0x18 + 8 + 16, 4, U32(7)); // avih TotalFrames
    TTempDir dir;
    WriteWholeFile(dir.File("in.avi"), damaged);
    const TProgramRun run = RepairKeepingThePromise(dir.File("in.avi"), dir);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out.find("trailing"), std::string::npos) << run.Out;
    const std::string out = ReadWholeFile(dir.File("out.avi"));
    EXPECT_EQ(out.size(), damaged.size());
    EXPECT_NE(out.find("ISFT"), std::string::npos);
}

// An empty movi before the one with the chunks: the empty one goes, every frame stays.
TEST(RepairPromise, EmptyMoviBeforeTheRealOneIsDropped) {
    const std::string empty = List("movi", {});
    const std::string bytes = Riff("AVI ", {Hdrl(), empty, Movi, Idx1(4 + static_cast<uint32_t>(empty.size()))});
    TTempDir dir;
    WriteWholeFile(dir.File("in.avi"), bytes);
    const TProgramRun run = RepairKeepingThePromise(dir.File("in.avi"), dir);
    EXPECT_EQ(run.Status, 0) << run.Err;
    const size_t at = bytes.find("LIST") + Hdrl().size();
    char offset[32];
    std::snprintf(offset, sizeof offset, "0x%016zX", at);
    EXPECT_NE(run.Out.find(std::string("'LIST movi' at ") + offset +
                           ": an empty movi before the one with the chunks: 0 chunks -> dropped\n"),
              std::string::npos)
        << run.Out;
    const TLoadResult load = LoadPath(dir.File("out.avi"));
    EXPECT_NE(load.Describe().find("Total Frames = 1"), std::string::npos) << load.Describe();
    EXPECT_EQ(ReadWholeFile(dir.File("out.avi")).find(empty), std::string::npos);
}

// Past 20 changes of one kind the rest are summed up in one line, as the validator sums up its
// findings; the count in the summary still counts each.
TEST(RepairPromise, ManyChangesOfOneKindAreSummedUp) {
    TMainHeader main;
    main.TotalFrames = 1;
    main.Streams = 30;
    std::vector<std::string> children = {Avih(main)};
    for (int i = 0; i < 30; ++i) children.push_back(List("strl", {Strh(), StrfVideo()})); // Length 2 each
    const std::string movi = List("movi", {Chunk("00dc", std::string(10, 'v'))});
    const std::string idx1 = Chunk("idx1", "00dc" + U32(0x10) + U32(4) + U32(10));
    const std::string bytes = Riff("AVI ", {List("hdrl", children), movi, idx1});
    TTempDir dir;
    WriteWholeFile(dir.File("in.avi"), bytes);
    const TProgramRun run = RepairKeepingThePromise(dir.File("in.avi"), dir);
    EXPECT_EQ(run.Status, 0) << run.Err;
    size_t listed = 0;
    for (size_t at = run.Out.find("'strh' at "); at != std::string::npos; at = run.Out.find("'strh' at ", at + 1))
        ++listed;
    EXPECT_EQ(listed, 20u) << run.Out;
    EXPECT_NE(run.Out.find("\n'strh': Length: 10 further changes of this kind not listed\nRepaired: 30 change(s), "),
              std::string::npos)
        << run.Out;
}
