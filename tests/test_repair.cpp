// ravelin-cli repair and RepairFile: files written by ffmpeg, damaged at test time one way each,
// come back byte for byte as ffmpeg wrote them where only sizes, indexes, flags, counts, stray or
// trailing bytes or a pad byte were touched; what cannot come back (a cut-off end, a pipe's file)
// comes back clean. Every failure leaves no output and no temporary file.

#include "platform/LittleEndian.h"
#include "plugin/AVIValidator.h"
#include "repair/Repair.h"
#include "tests/AviBuilder.h"
#include "tests/LoadFixture.h"
#include "tests/TempFile.h"
#include "validation/MediaValidatorBinding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace avi;
namespace fs = std::filesystem;

namespace {
// Formats a value as 0x followed by 16 upper-case hex digits, the offset form the change lines
// print, e.g. 0x18 becomes 0x0000000000000018; a negative value prints as its two's-complement bit
// pattern.
std::string Hex(int64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(v));
    return text;
}

// Reads the little-endian 32-bit value at byte at; nothing checks bounds, so callers keep at + 4
// within b.
uint32_t Get32(const std::string& b, size_t at) { return GetU32LE(reinterpret_cast<const uint8_t*>(b.data()) + at); }
// Overwrites the four bytes at at rather than inserting, so the buffer keeps its length and every
// later offset stays put.
void Set32(std::string& b, size_t at, uint32_t v) { b.replace(at, 4, U32(v)); }

// Runs ffmpeg with the output path quoted last, so args must end where an output path may follow;
// -y lets a name be reused and stderr is folded into the log. A nonzero exit throws with that log;
// otherwise the path is returned.
std::string Ffmpeg(const TTempDir& dir, const std::string& name, const std::string& args) {
    const std::string path = dir.File(name);
    std::string log;
    if (RunCommand("ffmpeg -nostdin -v error -y " + args + " '" + path + "' 2>&1", &log) != 0)
        throw std::runtime_error("ffmpeg failed: " + log);
    return path;
}
// Two lavfi inputs: a 160x120 test pattern at 25 frames a second and a sine tone, cut to 2 seconds
// (50 video frames). The trailing space lets codec options be appended directly.
const std::string Sources = "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine -t 2 ";

// Where things are in a file ffmpeg wrote: its movi, its idx1 and the chunks in movi.
struct TLayout {
    // Movi is the offset of the 'LIST' head, 8 bytes before the first "movi" found (4 for 'LIST',
    // 4 for its size); idx1 is searched only from there on.
    size_t Movi = 0, Idx1 = 0;
    std::vector<size_t> Chunks; // heads in movi
    explicit TLayout(const std::string& b) {
        Movi = b.find("movi") - 8;
        Idx1 = b.find("idx1", Movi);
        // Steps from the first chunk after 'LIST', size, 'movi' (12 bytes) by head plus size
        // rounded up to even: a chunk of size 4001 at 1000 gives the next head at 1000 + 8 + 4002
        // = 5010. It stops once a full 8-byte head would pass Idx1.
        for (size_t at = Movi + 12; at + 8 <= Idx1; at += 8 + ((Get32(b, at + 4) + 1) & ~1u)) Chunks.push_back(at);
    }
};

// One kind of damage: Name labels the trace, Apply changes a clean file's bytes in memory, and
// Change must appear in the repair's stdout.
struct TDamage {
    std::string Name;
    std::function<void(std::string&)> Apply;
    std::string Change; // a piece of the change list it must give
};

// Built once as a function-local static and handed out by reference; a test that adds cases copies
// it first.
const std::vector<TDamage>& Damages() {
    static const std::vector<TDamage> list = {
        {"riff size", [](std::string& b) { Set32(b, 4, Get32(b, 4) + 1234); }, "'RIFF' at 0x0000000000000000: size:"},
        {"list sizes",
         [](std::string& b) {
             const TLayout l(b);
             // Shrinks the movi list's size by 777 so it ends inside its own chunks.
             Set32(b, l.Movi + 4, Get32(b, l.Movi + 4) - 777);
             // 0x10 is the hdrl size field: the RIFF head takes bytes 0 to 11, and hdrl's 'LIST'
             // id sits at 12.
             Set32(b, 0x10, Get32(b, 0x10) + 3); // hdrl
         },
         "'LIST movi'"},
        {"idx1 entries corrupted",
         [](std::string& b) {
             const TLayout l(b);
             // Each idx1 entry is 16 bytes (id, flags, offset, size) after the 8-byte head; +8 is
             // the offset, so the first five entries point to 12345 to 12349.
             for (size_t i = 0; i < 5; ++i) Set32(b, l.Idx1 + 8 + 16 * i + 8, 12345 + static_cast<uint32_t>(i));
         },
         "'idx1'"},
        {"idx1 missing", [](std::string& b) { b.resize(TLayout(b).Idx1); }, "'idx1' (new): entries: none ->"},
        {"key flags cleared",
         [](std::string& b) {
             const TLayout l(b);
             // Zeroes the flags word (+4) of every entry up to the file's end, clearing every key
             // flag.
             for (size_t at = l.Idx1 + 8; at < b.size(); at += 16) Set32(b, at + 4, 0);
         },
         "flags of entries"},
        {"header counts",
         [](std::string& b) {
             // 0x18 is avih's head (12 bytes of RIFF head plus 12 of hdrl's); past its 8-byte
             // head, TotalFrames is at +16 and Streams at +24.
             Set32(b, 0x18 + 8 + 16, 3); // avih TotalFrames
             Set32(b, 0x18 + 8 + 24, 1); // avih Streams
             // The first "strh" is the first stream's; past its head, Length is at +32 and
             // SuggestedBufferSize at +36.
             const size_t strh = b.find("strh");
             Set32(b, strh + 8 + 32, 5);  // Length
             Set32(b, strh + 8 + 36, 10); // SuggestedBufferSize
         },
         "SuggestedBufferSize: 10 ->"},
        {"stray bytes in movi", [](std::string& b) { b.insert(TLayout(b).Chunks[2], std::string(37, '\xFF')); },
         "'stray bytes' at"},
        {"trailing bytes", [](std::string& b) { b += std::string(100, '\xEE'); }, "after the last RIFF"},
        {"chunk of no stream", [](std::string& b) { b.insert(TLayout(b).Chunks[1], "07dc" + U32(10) + "0123456789"); },
         "stream 7 does not exist"},
        // Its chunks are left out with it: no index entry or count may still name them.
        {"second movi",
         [](std::string& b) {
             // 4 + 8 + 10 covers 'movi', one chunk head and its 10-byte payload; placed before
             // idx1, it lands inside the first RIFF after the real movi.
             b.insert(TLayout(b).Idx1, "LIST" + U32(4 + 8 + 10) + "movi00dc" + U32(10) + "0123456789");
         },
         "a second movi in one RIFF: 1 chunks -> dropped"},
    };
    return list;
}

// Runs the plug-in as the window does; returns its Warnings and Errors, one per line.
std::string ValidatorFaults(const std::string& path) {
    // Loads the plug-in from CALDRITH and polls every 2 ms for up to 120 seconds. The strings
    // returned on failure are never empty, so a caller's EXPECT_EQ against "" fails and prints
    // them.
    TMediaValidatorBinding binding;
    binding.PluginPath = CALDRITH;
    binding.MediaFileName = path;
    if (!binding.LoadPlugin() || !binding.StartValidation()) return "plug-in did not run";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!IsProgressComplete(binding.GetProgress()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!IsProgressComplete(binding.GetProgress())) return "validation did not complete";
    // Stops the validation only after progress reports completion, then reads the reports.
    binding.StopValidation();
    std::string faults;
    for (const auto& r : binding.ReportsSnapshot())
        if (r.ReportType == MV_REPORT_WARNING || r.ReportType == MV_REPORT_ERROR) faults += r.Message + "\n";
    return faults;
}

std::string ModelFaults(const std::string& path) {
    const TLoadResult load = LoadPath(path);
    // A nonzero load status is reported as a line of its own, so a failed load can never read as
    // clean.
    std::string faults = load.Status == 0 ? "" : "load failed\n";
    for (const auto& r : load.Reports)
        if (r.Type == REPORT_WARNING || r.Type == REPORT_ERROR) faults += r.Message + "\n";
    return faults;
}

std::string Probe(const std::string& path) {
    std::string out;
    // Prints one packet count per stream, one per line; the exit status is ignored and the text
    // alone is compared.
    RunCommand("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + path + "'", &out);
    return out;
}
std::string DecodeErrors(const std::string& path) {
    std::string out;
    // Decodes every stream into the null muxer at error level with stderr captured, so any output
    // is a decode error.
    RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", &out);
    return out;
}

// The id and payload of each data chunk in movi, in file order.
std::vector<std::string> Payloads(const std::string& path) {
    const std::string bytes = ReadWholeFile(path);
    const TLoadResult load = LoadPath(path);
    std::vector<std::string> list;
    // Recurses into every list before testing it, and takes any chunk of a movi list whose id
    // starts with a digit (stream data such as 00dc or 01wb) as the id followed by its payload,
    // sliced from the raw bytes at ChunkOffset + 8 for ChunkSize bytes.
    std::function<void(const TAVICommonChunk&)> walk = [&](const TAVICommonChunk& c) {
        for (const auto& s : c.SubChunks) {
            if (s->IsList()) walk(*s);
            const std::string id = FourCCToStr(s->ChunkId);
            if (c.ListType == FOURCC_movi && std::isdigit(static_cast<unsigned char>(id[0])))
                list.push_back(
                    id + bytes.substr(static_cast<size_t>(s->ChunkOffset) + 8, static_cast<size_t>(s->ChunkSize)));
        }
    };
    // A file the loader cannot read yields an empty list.
    if (load.Reader && load.Reader->RootChunk) walk(*load.Reader->RootChunk);
    return list;
}

// Runs the built command-line program with "repair" prepended; callers put single quotes around
// paths themselves.
TProgramRun Repair(const std::string& args) { return RunProgram(RAVELIN_CLI, "repair " + args); }

// What a repaired copy of an ffmpeg file must be whatever the damage: clean to the model, the
// validator and ffmpeg, with the original's packets.
void ExpectClean(const std::string& repaired, const std::string& original) {
    // Packets are compared by count per stream, so the copy must keep every packet of the
    // original.
    EXPECT_EQ(ModelFaults(repaired), "");
    EXPECT_EQ(ValidatorFaults(repaired), "");
    EXPECT_EQ(Probe(repaired), Probe(original));
    EXPECT_EQ(DecodeErrors(repaired), "");
}

std::vector<std::string> Files(const TTempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    // Sorted so comparisons against literal lists do not depend on directory order; any leftover
    // temporary file shows up here.
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(Repair, EachDamageOfAnFfmpegFileComesBackByteIdentical) {
    TTempDir dir;
    // MJPEG frames have odd sizes: their pad bytes are in play too.
    const std::vector<std::string> originals = {
        Ffmpeg(dir, "mpeg4.avi", Sources + "-c:v mpeg4 -g 10 -c:a pcm_s16le"),
        Ffmpeg(dir, "mjpeg.avi", Sources + "-c:v mjpeg -c:a pcm_s16le"),
        Ffmpeg(dir, "h264.avi", "-f lavfi -i testsrc=size=160x120:rate=25 -t 2 -c:v libx264 -g 10"),
    };
    // A copy, so the pad-byte case below applies to this test alone.
    std::vector<TDamage> damages = Damages();
    damages.push_back({"missing pad byte",
                       [](std::string& b) {
                           const TLayout l(b);
                           // Drops the pad of the first odd-sized chunk: a payload of 1235 bytes
                           // at head h loses the byte at h + 8 + 1235. Only one pad goes; a file
                           // with no odd chunk is left unchanged.
                           for (size_t at : l.Chunks)
                               if (Get32(b, at + 4) % 2 != 0) {
                                   b.erase(at + 8 + Get32(b, at + 4), 1);
                                   return;
                               }
                       },
                       "pad byte: missing -> added"});
    for (const std::string& original : originals) {
        const std::string clean = ReadWholeFile(original);
        for (const TDamage& damage : damages) {
            SCOPED_TRACE(original + ": " + damage.Name);
            // Each damage starts again from the clean bytes.
            std::string bytes = clean;
            damage.Apply(bytes);
            if (bytes == clean) continue; // no odd chunk to take a pad byte from
            const std::string damaged = dir.File("damaged.avi"), repaired = dir.File("repaired.avi");
            WriteWholeFile(damaged, bytes);
            // The same output name is reused, so an earlier copy is removed first; otherwise a run
            // that writes nothing could still pass.
            fs::remove(repaired);
            const TProgramRun run = Repair("'" + damaged + "' -o '" + repaired + "'");
            ASSERT_EQ(run.Status, 0) << run.Err;
            EXPECT_NE(run.Out.find(damage.Change), std::string::npos) << run.Out;
            EXPECT_NE(run.Out.find("Repaired: "), std::string::npos) << run.Out;
            // Repair must read its input without writing to it.
            EXPECT_EQ(ReadWholeFile(damaged), bytes) << "the input was changed";
            // Compared with == inside EXPECT_TRUE, so a mismatch prints the change list rather
            // than both files.
            EXPECT_TRUE(ReadWholeFile(repaired) == clean) << run.Out;
            ExpectClean(repaired, original);
        }
    }
}

TEST(Repair, CleanFfmpegFilesNeedNothing) {
    TTempDir dir;
    // A video-and-audio file, a video-only MJPEG file (-an) and an audio-only 8-bit file (-vn) at
    // 22050 Hz.
    for (const std::string& args :
         {Sources + "-c:v mpeg4 -c:a pcm_s16le", Sources + "-c:v mjpeg -an", Sources + "-vn -c:a pcm_u8 -ar 22050"}) {
        // The same name each round; -y lets ffmpeg overwrite it.
        const std::string original = Ffmpeg(dir, "clean.avi", args);
        const TProgramRun run = Repair("'" + original + "' -o '" + dir.File("out.avi") + "'");
        EXPECT_EQ(run.Status, 0) << args;
        EXPECT_EQ(run.Out, "Nothing to repair.\n") << args;
        // Nothing to repair means out.avi is never made.
        EXPECT_EQ(Files(dir), std::vector<std::string>{"clean.avi"});
    }
}

// The copy is written beside its target whatever stands there: a larger file is replaced whole, a
// device is written in place. Where no file can be made beside the target, a file that needs no
// repair or cannot be repaired still says so.
TEST(Repair, OutputOverALargerFileOrADeviceAndWhereNothingCanBeWritten) {
    TTempDir dir;
    const std::string original = Ffmpeg(dir, "a.avi", Sources + "-c:v mpeg4 -c:a pcm_s16le");
    const std::string clean = ReadWholeFile(original);
    std::string bytes = clean;
    // A RIFF size of 7 is the one change this and later tests rely on.
    Set32(bytes, 4, 7);
    const std::string damaged = dir.File("damaged.avi"), larger = dir.File("larger.avi");
    WriteWholeFile(damaged, bytes);
    // Twice the clean size, so the old tail would remain if the copy were written over it in place
    // rather than replacing it.
    WriteWholeFile(larger, clean + std::string(clean.size(), 'x'));
    TProgramRun run = Repair("'" + damaged + "' -o '" + larger + "'");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(ReadWholeFile(larger) == clean);

    std::string out;
    // RAVELIN_CLI joins the quotes as adjacent string literals. The device gets the file in place,
    // and stderr is dropped; the file bytes must lead what stdout captured.
    ASSERT_EQ(RunCommand("'" RAVELIN_CLI "' repair '" + damaged + "' -o /dev/stdout 2>/dev/null", &out), 0);
    EXPECT_EQ(out.substr(0, clean.size()), clean);

    // A folder that does not exist, so no file can be made beside the target.
    const std::string nowhere = "'" + dir.File("missing/out.avi") + "'";
    // A file that needs nothing reports so with status 0 even though the output could not be
    // written.
    run = Repair("'" + original + "' -o " + nowhere);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "Nothing to repair.\n");
    // The RIFF size of 16 covers 'AVI ' (4) and an empty movi list (12); a file with no header
    // list cannot be repaired, and that gives status 1 before any write is tried.
    WriteWholeFile(dir.File("broken.avi"), "RIFF" + U32(16) + "AVI " + List("movi", {}));
    run = Repair("'" + dir.File("broken.avi") + "' -o " + nowhere);
    EXPECT_EQ(run.Status, 1) << run.Err;
    // A file that needs a write fails with status 2, naming the output path.
    run = Repair("'" + damaged + "' -o " + nowhere);
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find("missing/out.avi"), std::string::npos) << run.Err;
    // Neither the missing folder nor any temporary file was created.
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"a.avi", "broken.avi", "damaged.avi", "larger.avi"}));
}

TEST(Repair, DryRunListsTheChangesAndWritesNothing) {
    TTempDir dir;
    const std::string original = Ffmpeg(dir, "a.avi", Sources + "-c:v mpeg4 -c:a pcm_s16le");
    std::string bytes = ReadWholeFile(original);
    // The damaged bytes replace a.avi itself, since a dry run writes nothing.
    Set32(bytes, 4, 7);
    WriteWholeFile(original, bytes);
    const TProgramRun dry = Repair("'" + original + "' --dry-run");
    EXPECT_EQ(dry.Status, 0);
    EXPECT_EQ(dry.Out.substr(0, dry.Out.find('\n')),
              "'RIFF' at 0x0000000000000000: size: 7 -> " + std::to_string(bytes.size() - 8));
    EXPECT_NE(dry.Out.find("Dry run: 1 change(s)"), std::string::npos) << dry.Out;
    const TProgramRun withOut = Repair("'" + original + "' -o '" + dir.File("b.avi") + "' --dry-run");
    // With -o too, a dry run prints the same and does not make b.avi.
    EXPECT_EQ(withOut.Out, dry.Out);
    EXPECT_EQ(Files(dir), std::vector<std::string>{"a.avi"});
}

// A cut anywhere: the chunks before it survive, the copy is clean, and its packets are the ones
// that were whole.
TEST(Repair, TruncatedFileKeepsEverythingBeforeTheCut) {
    TTempDir dir;
    const std::string original = Ffmpeg(dir, "a.avi", Sources + "-c:v mpeg4 -c:a pcm_s16le");
    const std::string clean = ReadWholeFile(original);
    // The payloads of the undamaged file, the ones a cut may only shorten.
    const std::vector<std::string> all = Payloads(original);
    const TLayout layout(clean);
    // Inside a payload, inside a chunk head, and just after a whole chunk.
    for (const size_t cut : {clean.size() * 2 / 3, layout.Chunks[40] + 5, layout.Chunks[40]}) {
        SCOPED_TRACE(cut);
        const std::string damaged = dir.File("cut.avi"), repaired = dir.File("repaired.avi");
        WriteWholeFile(damaged, clean.substr(0, cut));
        fs::remove(repaired);
        const TProgramRun run = Repair("'" + damaged + "' -o '" + repaired + "'");
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_NE(run.Out.find("'idx1' (new)"), std::string::npos) << run.Out;
        size_t whole = 0;
        // Counts the chunks whose payload ends at or before the cut, not counting the pad; a cut
        // at Chunks[40] makes whole 40.
        while (whole < layout.Chunks.size() && layout.Chunks[whole] + 8 + Get32(clean, layout.Chunks[whole] + 4) <= cut)
            ++whole;
        // The payloads of the whole chunks, in file order.
        std::vector<std::string> expected(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(whole));
        // A cut PCM chunk keeps its whole samples (16 bits, one channel: 2 bytes each) as a shorter chunk.
        if (const size_t head = layout.Chunks.at(whole); clean.substr(head, 4) == "01wb" && cut >= head + 8 + 2)
            expected.push_back(all[whole].substr(0, 4 + (cut - head - 8) / 2 * 2));
        // Packets are not compared with the original here, as the cut file has fewer.
        EXPECT_EQ(Payloads(repaired), expected);
        EXPECT_EQ(ModelFaults(repaired), "");
        EXPECT_EQ(ValidatorFaults(repaired), "");
        EXPECT_EQ(DecodeErrors(repaired), "");
    }
}

// Written to a pipe, ffmpeg can patch no size and write no idx1.
TEST(Repair, FileWrittenToAPipeComesBackClean) {
    TTempDir dir;
    const std::string piped = dir.File("piped.avi"), repaired = dir.File("repaired.avi");
    // -f avi names the format, which the path no longer tells; stdout goes to the file through the
    // shell, so ffmpeg cannot seek back.
    ASSERT_EQ(
        RunCommand("ffmpeg -nostdin -v error " + Sources + "-c:v mpeg4 -c:a pcm_s16le -f avi pipe:1 > '" + piped + "'"),
        0);
    const TProgramRun run = Repair("'" + piped + "' -o '" + repaired + "'");
    ASSERT_EQ(run.Status, 0) << run.Err;
    // 2 seconds at 25 frames a second give the 50 frames the unpatched header left at 0.
    EXPECT_NE(run.Out.find("'avih' at 0x0000000000000018: TotalFrames: 0 -> 50"), std::string::npos) << run.Out;
    // Compared with the piped file itself, whose packets must all survive.
    ExpectClean(repaired, piped);
    EXPECT_EQ(Payloads(repaired), Payloads(piped));
    // A second pass over the repaired copy finds nothing left to change.
    EXPECT_EQ(Repair("'" + repaired + "' --dry-run").Out, "Nothing to repair.\n");
}

TEST(Repair, FilesThatCannotBeRepairedExitOneAndWriteNothing) {
    TTempDir dir;
    // A header list with one stream and a one-chunk movi, the parts the cases below leave out one
    // at a time.
    const std::string hdrl = List("hdrl", {Avih(), List("strl", {Strh(), Chunk("strf", StrfVideo())})});
    const std::string movi = List("movi", {Chunk("00dc", "frame")});
    // Each reason must also appear in stderr; "no data" covers both an empty movi and no movi at
    // all.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"no header list", Riff("AVI ", {movi})},
        {"no stream", Riff("AVI ", {List("hdrl", {Avih()}), movi})},
        {"no data", Riff("AVI ", {hdrl, List("movi", {})})},
        {"no data", Riff("AVI ", {hdrl})},
        {"no RIFF AVI file", "RIFF" + U32(4) + "WAVE"},
    };
    for (const auto& [why, bytes] : files) {
        // A fresh folder per case, so Files sees only the input.
        TTempDir work;
        WriteWholeFile(work.File("in.avi"), bytes);
        const TProgramRun run = Repair("'" + work.File("in.avi") + "' -o '" + work.File("out.avi") + "'");
        EXPECT_EQ(run.Status, 1) << why;
        EXPECT_NE(run.Err.find(why), std::string::npos) << run.Err;
        EXPECT_EQ(Files(work), std::vector<std::string>{"in.avi"}) << why;
    }
}

TEST(Repair, InputAndOutputFailuresExitTwoAndLeaveNothing) {
    TTempDir dir;
    const std::string original = Ffmpeg(dir, "a.avi", Sources + "-c:v mpeg4 -c:a pcm_s16le");
    std::string bytes = ReadWholeFile(original);
    Set32(bytes, 4, 7);
    WriteWholeFile(original, bytes);
    const std::string in = "'" + original + "'";
    // A link to the input, to check that a name through it still counts as the input.
    fs::create_symlink(original, dir.File("link.avi"));
    // A missing input, a folder as input, a path below a regular file, a folder as output, the
    // input itself by the same name, through the link and through "..", and no -o at all.
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"'" + dir.File("gone.avi") + "' -o '" + dir.File("out.avi") + "'", "cannot read"},
        {"'" + dir.Path() + "' -o '" + dir.File("out.avi") + "'", "cannot read"},
        // As root no permission stops a write; a folder that is a file does.
        {in + " -o '" + original + "/out.avi'", "cannot"},
        {in + " -o '" + dir.Path() + "'", "folder"},
        {in + " -o " + in, "over its input"},
        {in + " -o '" + dir.File("link.avi") + "'", "over its input"},
        {in + " -o '" + dir.Path() + "/../" + fs::path(dir.Path()).filename().string() + "/a.avi'", "over its input"},
        {in, "-o is required"},
    };
    for (const auto& [args, why] : runs) {
        const TProgramRun run = Repair(args);
        EXPECT_EQ(run.Status, 2) << args;
        EXPECT_NE(run.Err.find(why), std::string::npos) << args << ": " << run.Err;
        // No change list is printed when the run fails.
        EXPECT_EQ(run.Out, "") << args;
        EXPECT_EQ(Files(dir), (std::vector<std::string>{"a.avi", "link.avi"})) << args;
        // The input keeps its damage: nothing was written to it.
        EXPECT_EQ(ReadWholeFile(original), bytes) << args;
    }
}

// No room on the disk: a small tmpfs where this may mount one, else a file size limit.
TEST(Repair, FullDiskLeavesNoFileBehind) {
    TTempDir dir;
    const std::string original = Ffmpeg(dir, "a.avi", Sources + "-c:v mpeg4 -c:a pcm_s16le");
    std::string bytes = ReadWholeFile(original);
    Set32(bytes, 4, 7);
    WriteWholeFile(original, bytes);
    const std::string small = dir.File("small");
    fs::create_directory(small);
    // Mounting needs privilege; a failed mount falls back to a file size limit.
    const bool mounted = RunCommand("mount -t tmpfs -o size=64k tmpfs '" + small + "' 2>/dev/null") == 0;
    const TProgramRun run = mounted ? Repair("'" + original + "' -o '" + small + "/out.avi'")
                                    : RunProgram(RAVELIN_CLI, "repair '" + original + "' -o '" + small + "/out.avi'",
                                                 "ulimit -f 64; trap '' XFSZ;");
    // Read before the unmount, which would uncover the empty folder beneath and hide any file left
    // on the tmpfs.
    const bool empty = fs::is_empty(small);
    if (mounted) RunCommand("umount '" + small + "'");
    EXPECT_EQ(run.Status, 2) << run.Out;
    EXPECT_NE(run.Err.find(mounted ? "No space left" : "too large"), std::string::npos) << run.Err;
    EXPECT_TRUE(empty);
}

// The window runs a repair on a worker thread: it follows the progress and can stop it.
TEST(Repair, ProgressIsToldAndAStopLeavesNothing) {
    TTempDir dir;
    const std::string original = Ffmpeg(dir, "a.avi", Sources + "-c:v mpeg4 -c:a pcm_s16le");
    std::string bytes = ReadWholeFile(original);
    Set32(bytes, 4, 7);
    WriteWholeFile(original, bytes);

    // The flag is read through a pointer, so the same options serve both runs and the second sees
    // it set.
    std::atomic<bool> stop{false};
    TRepairOptions options;
    options.Stop = &stop;
    int64_t last = 0, total = 0;
    options.Progress = [&](int64_t done, int64_t all) {
        // The total announced is twice the input's size: a 1,000,000-byte file gives 2,000,000;
        // done never goes back.
        EXPECT_EQ(all, 2 * static_cast<int64_t>(bytes.size()));
        EXPECT_GE(done, last);
        last = done;
        total = all;
    };
    const TRepairResult done = RepairFile(original, dir.File("out.avi"), options);
    EXPECT_EQ(done.Outcome, TRepairOutcome::Repaired);
    // The last call reports the full total.
    EXPECT_EQ(last, total);
    // Only the RIFF size was wrong, so the copy keeps the input's length.
    EXPECT_EQ(done.OutputSize, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(fs::file_size(dir.File("out.avi")), bytes.size());

    // Set before the call, so the second run stops at once: outcome Stopped, with neither
    // stopped.avi nor a temporary file left.
    stop = true;
    const TRepairResult stopped = RepairFile(original, dir.File("stopped.avi"), options);
    EXPECT_EQ(stopped.Outcome, TRepairOutcome::Stopped);
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"a.avi", "out.avi"}));
}

TEST(Repair, ChangeLinesNameChunkOffsetAndValues) {
    // The id is quoted and the offset printed in 16 hex digits; an offset of -1 prints "(new)" in
    // its place.
    EXPECT_EQ((TRepairChange{"idx1", 0x1F2A0, "entries", "95", "107"}).Line(),
              "'idx1' at 0x000000000001F2A0: entries: 95 -> 107");
    EXPECT_EQ((TRepairChange{"idx1", -1, "entries", "none", "107"}).Line(), "'idx1' (new): entries: none -> 107");
}

namespace {
// An AVI 1.0 file whose movi passes 1 GiB: video chunks of zeros left as holes in a sparse file, a
// small audio chunk after each, and an idx1 over all of them.
struct TBigAvi {
    // 300 MiB (314572800 bytes) a video chunk; five of them put movi past 1 GiB.
    static constexpr uint32_t Frame = 300u << 20;
    static constexpr int Frames = 5;
    // 4000 bytes filled with the letter 'a' + i, so each audio payload differs from the others.
    static std::string Audio(int i) { return std::string(4000, static_cast<char>('a' + i)); }

    static void Write(const std::string& path) {
        TMainHeader mh;
        mh.TotalFrames = Frames;
        TStreamHeader vh;
        vh.Handler = "I420";
        vh.Length = Frames;
        vh.SuggestedBufferSize = Frame;
        TStreamHeader ah;
        ah.Type = "auds";
        ah.Handler = std::string(4, '\0');
        ah.Rate = 44100;
        ah.SampleSize = 4;
        // 1000 samples of 4 bytes for each 4000-byte audio chunk.
        ah.Length = Frames * 1000;
        ah.SuggestedBufferSize = 4000;
        ah.Right = ah.Bottom = 0;
        const std::string hdrl = List("hdrl", {Avih(mh), List("strl", {Strh(vh), StrfVideo(64, 48, "I420")}),
                                               List("strl", {Strh(ah), StrfAudio()})});
        // 'movi' (4) plus, per frame, a video head and payload and an audio head and 4000 bytes: 4
        // + 5 × 314576816 = 1572884084, which still fits the 32-bit size field.
        const int64_t moviSize = 4 + Frames * (8 + int64_t{Frame} + 8 + 4000);
        // An 8-byte head and two 16-byte entries per frame: 168 bytes.
        const int64_t idx1Size = 8 + Frames * 2 * 16;
        // 'AVI ', the header list, movi's 8-byte list head, movi and idx1; the file is this plus
        // the RIFF's own 8 bytes.
        const int64_t riffSize = 4 + static_cast<int64_t>(hdrl.size()) + 8 + moviSize + idx1Size;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        int64_t at = 0;
        // Writes at an explicit offset and advances it, so skipping ahead leaves a hole that reads
        // back as zeros.
        const auto put = [&](const std::string& bytes) {
            ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
            at += static_cast<int64_t>(bytes.size());
        };
        put(ListHead("AVI ", static_cast<uint32_t>(riffSize), "RIFF") + hdrl +
            ListHead("movi", static_cast<uint32_t>(moviSize)));
        // The offset of the 'movi' id, which idx1 offsets count from: the first chunk is at 4.
        const int64_t moviFourCC = at - 4;
        std::string idx1 = "idx1" + U32(Frames * 2 * 16);
        for (int i = 0; i < Frames; ++i) {
            // Recorded before the put, while at is still the chunk's head; 0x10 marks a key frame.
            idx1 += "00dc" + U32(0x10) + U32(static_cast<uint32_t>(at - moviFourCC)) + U32(Frame);
            put("00dc" + U32(Frame));
            at += Frame; // a hole: zeros
            idx1 += "01wb" + U32(0x10) + U32(static_cast<uint32_t>(at - moviFourCC)) + U32(4000);
            put("01wb" + U32(4000) + Audio(i));
        }
        // idx1 follows the last audio chunk, completing the size counted above.
        put(idx1);
        ASSERT_EQ(::close(fd), 0);
    }
};

// The size field plus the 8-byte head.
int64_t RiffSize(const TAVICommonChunk& riff) { return riff.ChunkSize + 8; }
} // namespace

// Too much data for one RIFF: OpenDML parts of at most 1 GiB, each with its standard indexes,
// super indexes and dmlh in the header list, idx1 for the first part; every chunk kept in order.
TEST(Repair, AviOneFileOverOneGiBBecomesOpenDml) {
    TTempDir dir;
    const std::string big = dir.File("big.avi"), repaired = dir.File("repaired.avi");
    TBigAvi::Write(big);
    const TProgramRun run = Repair("'" + big + "' -o '" + repaired + "'");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("'RIFF AVIX' (new): OpenDML part: none ->"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("'LIST odml' (new): GrandFrames: none -> 5"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("'indx' (new): entries: none ->"), std::string::npos) << run.Out;

    const TLoadResult load = LoadPath(repaired);
    ASSERT_EQ(load.Status, 0);
    EXPECT_EQ(ModelFaults(repaired), "");
    // The root's children are the RIFF parts.
    const auto& parts = load.Root().SubChunks;
    ASSERT_GE(parts.size(), 2u);
    for (const auto& part : parts) EXPECT_LE(RiffSize(*part), int64_t{1} << 30);
    EXPECT_EQ(Shape(*parts[1]).substr(0, 10), "LIST(movi)");
    EXPECT_EQ(ValidatorFaults(repaired), "");

    // Every data chunk in order, the audio payloads byte for byte.
    const int fd = ::open(repaired.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<std::string> chunks;
    for (const auto& part : parts)
        for (const auto& list : part->SubChunks)
            if (list->ListType == FOURCC_movi)
                for (const auto& c : list->SubChunks) {
                    const std::string id = FourCCToStr(c->ChunkId);
                    if (id == "01wb") {
                        std::string payload(static_cast<size_t>(c->ChunkSize), '\0');
                        EXPECT_EQ(::pread(fd, payload.data(), payload.size(), c->ChunkOffset + 8),
                                  static_cast<ssize_t>(payload.size()));
                        chunks.push_back(payload);
                    } else if (id == "00dc") {
                        chunks.push_back(id + std::to_string(c->ChunkSize));
                    }
                }
    ::close(fd);
    std::vector<std::string> expected;
    for (int i = 0; i < TBigAvi::Frames; ++i) {
        expected.push_back("00dc" + std::to_string(TBigAvi::Frame));
        expected.push_back(TBigAvi::Audio(i));
    }
    EXPECT_EQ(chunks, expected);
    // The result is already clean: a second pass finds nothing.
    EXPECT_EQ(Repair("'" + repaired + "' --dry-run").Out, "Nothing to repair.\n");
}

// Over 1 GiB ffmpeg writes OpenDML; damage to its indexes and sizes is mended in place, byte for
// byte. The file is damaged where it lies and put back after each run: it is too big to copy.
TEST(Repair, DamagedOpenDmlIndexesOfAnFfmpegFileComeBackByteIdentical) {
    TTempDir dir;
    const std::string original = dir.File("big.avi"), repaired = dir.File("repaired.avi");
    // One raw 1920x1080 4:2:0 frame is 3110400 bytes; 375 of them in 15 seconds make about 1.17
    // GB, over 1 GiB, so the file gets a second RIFF part.
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=blue:s=1920x1080:r=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=8000 -t 15 -c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le '" +
                         original + "'"),
              0);
    // Undamaged, it needs nothing.
    EXPECT_EQ(Repair("'" + original + "' -o '" + repaired + "'").Out, "Nothing to repair.\n");

    const TLoadResult load = LoadPath(original);
    ASSERT_EQ(load.Root().SubChunks.size(), 2u);
    std::vector<const TAVICommonChunk*> ix;
    const TAVICommonChunk* indx = nullptr;
    const TAVICommonChunk* dmlh = nullptr;
    // Collects every ix chunk in walk order, the first indx and the dmlh.
    std::function<void(const TAVICommonChunk&)> walk = [&](const TAVICommonChunk& c) {
        for (const auto& s : c.SubChunks) {
            if (s->IxXX()) ix.push_back(s.get());
            if (s->Indx() && !indx) indx = s.get();
            if (s->Dmlh()) dmlh = s.get();
            walk(*s);
        }
    };
    walk(load.Root());
    // Two streams in each of two parts.
    ASSERT_EQ(ix.size(), 4u);
    ASSERT_TRUE(indx && dmlh);
    const int64_t avix = load.Root().SubChunks[1]->ChunkOffset;

    // Each case gives the file offset and the bytes to write there, and how the change list must
    // begin. An index's fixed fields take 24 bytes after its 8-byte head; ix entries are 8 bytes
    // (offset, size), so +8 × 3 is the fourth entry's offset and +4 the first entry's size. Bit 31
    // of a size marks a non-key frame; the 32 zeros blank the first two 16-byte indx entries.
    const std::vector<std::tuple<std::string, int64_t, std::string, std::string>> damages = {
        {"an ix00 entry of the AVIX part", ix[2]->ChunkOffset + 8 + 24 + 8 * 3, U32(999), "'ix00' at "},
        {"a key flag cleared in ix01", ix[1]->ChunkOffset + 8 + 24 + 4, U32(2048 | 0x80000000u), "'ix01' at "},
        {"the super index's entries", indx->ChunkOffset + 8 + 24, std::string(32, '\0'), "'indx' at "},
        {"the AVIX part's size", avix + 4, U32(12345), "'RIFF' at " + Hex(avix)},
        {"GrandFrames", dmlh->ChunkOffset + 8, U32(7), "'dmlh' at "},
    };
    const int fd = ::open(original.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    for (const auto& [name, at, bytes, change] : damages) {
        SCOPED_TRACE(name);
        std::string saved(bytes.size(), '\0');
        // Saves the bytes it is about to overwrite.
        ASSERT_EQ(::pread(fd, saved.data(), saved.size(), at), static_cast<ssize_t>(saved.size()));
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
        const TProgramRun run = Repair("'" + original + "' -o '" + repaired + "'");
        // Put back before any assertion, so a failing case cannot leave the file damaged for the
        // next one.
        ASSERT_EQ(::pwrite(fd, saved.data(), saved.size(), at), static_cast<ssize_t>(saved.size()));
        ASSERT_EQ(run.Status, 0) << run.Err;
        // The change must be the first thing printed.
        EXPECT_EQ(run.Out.find(change), 0u) << run.Out;
        // cmp -s exits 0 only when both files match byte for byte.
        EXPECT_EQ(RunCommand("cmp -s '" + original + "' '" + repaired + "'"), 0) << run.Out;
    }
    ::close(fd);
    // Checks the copy left by the last case.
    EXPECT_EQ(ValidatorFaults(repaired), "");
}

// What the data cannot settle is told and left alone; on its own it is nothing to repair.
TEST(Repair, HeaderConflictsAreNotedNotRepaired) {
    TTempDir dir;
    const std::string original = Ffmpeg(dir, "a.avi", Sources + "-c:v mpeg4 -c:a pcm_s16le");
    std::string bytes = ReadWholeFile(original);
    // 25 frames a second would need 40000.
    Set32(bytes, 0x18 + 8, 33333);    // MicroSecPerFrame against 25 frames a second
    Set32(bytes, 0x18 + 8 + 32, 999); // Width against the format's 160
    WriteWholeFile(original, bytes);
    // Conflicts alone are not changes.
    EXPECT_EQ(Repair("'" + original + "' --dry-run").Out, "Nothing to repair.\n");
    // A real damage makes the conflicts show, still counted as neither changes nor repairs.
    Set32(bytes, 4, 7);
    WriteWholeFile(original, bytes);
    const TProgramRun run = Repair("'" + original + "' --dry-run");
    EXPECT_NE(run.Out.find("'avih' at 0x0000000000000018: MicroSecPerFrame against the video frame rate: 33333 vs "
                           "25/1 -> left as it is\n"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("frame size against the video format: 999x120 vs 160x120 -> left as it is\n"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("Dry run: 1 change(s)"), std::string::npos) << run.Out;
}

// Another writer's ways that mean the same are kept: idx1 offsets from the file's start, a
// SuggestedBufferSize of 0 ("unknown"). Frames of a codec whose bytes tell nothing take their key
// flag from an old index entry; with none left they are guessed key frames and counted.
TEST(Repair, OtherWritersConventionsAndGuessedKeyFrames) {
    TStreamHeader vh;
    vh.Handler = "XVQZ";
    // 0 is kept rather than replaced with a measured size.
    vh.SuggestedBufferSize = 0;
    TStreamHeader ah;
    ah.Type = "auds";
    ah.Handler = std::string(4, '\0');
    ah.Rate = 44100;
    ah.SampleSize = 4;
    ah.Length = 2;
    ah.SuggestedBufferSize = 0;
    const std::string hdrl = List(
        "hdrl", {Avih(), List("strl", {Strh(vh), StrfVideo(64, 48, "XVQZ")}), List("strl", {Strh(ah), StrfAudio()})});
    // Even sizes, so no pad byte comes into play.
    const std::vector<std::string> chunks = {Chunk("00dc", std::string(10, 'k')), Chunk("01wb", std::string(8, 'a')),
                                             Chunk("00dc", std::string(12, 'd'))};
    const std::string movi = List("movi", chunks);
    std::string idx1;
    // The first chunk's offset from the file's start: 12 for the RIFF head, the header list, and
    // 12 for movi's list head.
    uint32_t at = static_cast<uint32_t>(12 + hdrl.size() + 12);
    for (size_t i = 0; i < chunks.size(); ++i) {
        // The third entry's flags are 0 (not a key frame); the size is copied from the chunk's own
        // head bytes.
        idx1 += chunks[i].substr(0, 4) + U32(i == 2 ? 0 : 0x10) + U32(at) + chunks[i].substr(4, 4);
        at += static_cast<uint32_t>(chunks[i].size());
    }
    TTempDir dir;
    const std::string withIndex = dir.File("index.avi"), without = dir.File("none.avi");
    WriteWholeFile(withIndex, Riff("AVI ", {hdrl, movi, Chunk("idx1", idx1)}));
    // Offsets from the file's start are read as such and kept.
    EXPECT_EQ(Repair("'" + withIndex + "' --dry-run").Out, "Nothing to repair.\n");

    WriteWholeFile(without, Riff("AVI ", {hdrl, movi}));
    // With no index and a codec whose bytes tell nothing, both video frames are guessed key frames
    // and counted.
    const TProgramRun run = Repair("'" + without + "' -o '" + dir.File("out.avi") + "'");
    EXPECT_EQ(run.Status, 0);
    EXPECT_NE(run.Out.find("Repaired: 2 change(s), 2 key frame(s) guessed"), std::string::npos) << run.Out;
    const TLoadResult load = LoadPath(dir.File("out.avi"));
    TAVICommonChunk* index = nullptr;
    ASSERT_EQ(load.Root().FindChunkByName(FOURCC_idx1, true, index), 0);
    ASSERT_EQ(index->Idx1()->Entries.size(), 3u);
    // Every entry, the audio one included, carries the key flag.
    for (const auto& e : index->Idx1()->Entries) EXPECT_EQ(e.Flags, AVIIF_KEYFRAME);
    EXPECT_EQ(index->Idx1()->Entries[0].Offset, 4u); // a new index counts from movi
}
