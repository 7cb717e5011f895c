// The Caldrith.mvl validator through the binding: every check fires on a file built to break it and
// stays silent on the same file unbroken and on files written by ffmpeg; the tree it reads equals
// the file model's; a run can be stopped at once; ravelin-cli validate's exit codes.

#include "plugin/AVIValidator.h"
#include "plugin/FileFacts.h"
#include "plugin/Findings.h"
#include "tests/AviBuilder.h"
#include "tests/LoadFixture.h"
#include "tests/TempFile.h"
#include "validation/MediaValidatorBinding.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

using namespace avi;
namespace fs = std::filesystem;

namespace {
// How the entries of an index leave its chunks: as they are, the last one out, the second one listed
// twice, or the second and third swapped.
enum class TEntries { AsTheyAre, DropLast, SecondTwice, SwapSecondAndThird };

// Returns the positions 0..count-1 and then changes them as `how` says; for count 3 this gives 0,1
// for DropLast, 0,1,1,2 for SecondTwice, and 0,2,1 for SwapSecondAndThird. The swap needs at least
// three entries.
std::vector<size_t> Arrange(size_t count, TEntries how) {
    std::vector<size_t> order;
    for (size_t i = 0; i < count; ++i) order.push_back(i);
    if (how == TEntries::DropLast) order.pop_back();
    if (how == TEntries::SecondTwice) order.insert(order.begin() + 1, 1);
    if (how == TEntries::SwapSecondAndThird) std::swap(order[1], order[2]);
    return order;
}

// A small but complete file: video stream 0 and PCM audio stream 1, three frames each, idx1, and an
// OpenDML super index with its ix00 and dmlh. Each field breaks one thing.
struct TLayout {
    // The form of the first RIFF. The fault table sets "AVIX" so that the file opens with a part
    // that is not 'AVI '.
    std::string Form = "AVI ";
    // This is signed and is added after Build has measured the file, so 100 makes the RIFF claim
    // 100 bytes more than follow its header.
    int RiffExtra = 0;     // added to the RIFF size
    std::string Trailing;  // bytes after the RIFF
    // This is applied after Trailing, so it cuts the appended bytes first. It must not exceed the
    // built file's size.
    size_t TruncateBy = 0; // bytes cut from the end of the file
    bool AvihMissing = false, AvihNotFirst = false, VideoStrfMissing = false, VideoStrfIsAudio = false;
    // The defaults agree with each other: three frames, two strl lists, and 0x10 as the avih flag
    // that the fault texts call AVIF_HASINDEX.
    uint32_t Streams = 2, Width = 64, MicroSecPerFrame = 40000, TotalFrames = 3, HasIndexFlag = 0x10;
    uint32_t VideoLength = 3, VideoBuffer = 64;
    // These fit stereo 16-bit PCM at 44100 Hz: 2 channels × 2 bytes gives a block of 4, and 44100
    // × 4 gives 176400 bytes a second.
    uint16_t BlockAlign = 4;
    uint32_t AvgBytesPerSec = 44100 * 4;
    // Audio chunks are added with pad false, so an odd size such as 7 leaves the chunk without its
    // pad byte. The audio Length becomes 3 × 7 / 4 = 5.
    uint32_t AudioSize = 8;  // odd: written without its pad byte
    std::string ExtraDataId; // one more chunk in movi (with an idx1 entry)
    bool Idx1 = true, Idx1Absolute = false, FirstNotKey = false;
    TEntries Idx1Entries = TEntries::AsTheyAre, IxEntries = TEntries::AsTheyAre;
    bool RecLists = false;                // each video frame and its audio in a 'rec ' list, listed in idx1
    // The key is the number of data chunks added so far, in the order 00dc, 01wb, 00dc, 01wb, …,
    // so key 1 puts the bytes before the first audio chunk.
    std::map<size_t, size_t> StrayBefore; // zero bytes in movi before the n-th data chunk
    size_t StrayAtEnd = 0;                // ... and after the last chunk of movi
    // Both are applied only to the idx1 entry of item 0, wherever Arrange places that entry.
    int Idx1SizeDelta = 0, Idx1OffsetDelta = 0;
    uint32_t GrandFrames = 3;
    // These shift, in turn, the single indx entry's offset, its duration of 3, and the size of
    // every ix00 entry.
    int IndxOffsetDelta = 0, IndxDurationDelta = 0, IxSizeDelta = 0;
    // "ix01" names the standard index as one of stream 1 while its entries still list stream 0's
    // frames.
    std::string IxId = "ix00";
};

// Assembles the file from the layout in several steps. First hdrl is built, then movi, which
// records every data chunk's position. Those positions feed the ix00 entries, the idx1 entries and
// the indx offset. Last, the RIFF size is patched, trailing bytes are added, and the file is
// truncated.
std::string Build(const TLayout& s) {
    TStreamHeader vh;
    vh.Length = s.VideoLength;
    vh.SuggestedBufferSize = s.VideoBuffer;
    TStreamHeader ah;
    ah.Type = "auds";
    ah.Handler = std::string(4, '\0');
    ah.Rate = 44100;
    ah.SampleSize = 4;
    // This is counted in samples of SampleSize 4 bytes over three chunks: the default 8 bytes per
    // chunk gives 3 × 8 / 4 = 6.
    ah.Length = 3 * s.AudioSize / 4;
    ah.SuggestedBufferSize = 64;
    // A WAVEFORMATEX: format tag 1 (PCM), 2 channels, 44100 Hz, bytes per second, block align, 16
    // bits per sample, and an extra size of 0.
    const std::string audioFormat =
        U16(1) + U16(2) + U32(44100) + U32(s.AvgBytesPerSec) + U16(s.BlockAlign) + U16(16) + U16(0);
    TMainHeader mh;
    mh.MicroSecPerFrame = s.MicroSecPerFrame;
    mh.Flags = s.HasIndexFlag;
    mh.TotalFrames = s.TotalFrames;
    mh.Streams = s.Streams;
    mh.Width = s.Width;

    // The hdrl's size does not depend on the offsets written into its indx, so it is built twice.
    const auto hdrl = [&](uint64_t ixOffset, uint32_t ixSize) {
        // An OpenDML super index: 4 longs per entry, sub type 0, type 0 (an index of indexes), one
        // entry in use, and chunk id 00dc. Then come 12 reserved bytes and the single entry: the
        // ix chunk's offset, its size, and its duration of 3 frames.
        std::string indx = U16(4) + U8(0) + U8(0) + U32(1) + "00dc" + std::string(12, '\0') + U64(ixOffset) +
                           U32(ixSize) + U32(3 + s.IndxDurationDelta);
        std::vector<std::string> video{Strh(vh)};
        if (!s.VideoStrfMissing) video.push_back(s.VideoStrfIsAudio ? Chunk("strf", audioFormat) : StrfVideo());
        video.push_back(Chunk("indx", indx));
        // A JUNK chunk with a 56-byte body takes avih's place, so hdrl keeps a chunk in that slot.
        const std::string avih = s.AvihMissing ? Chunk("JUNK", std::string(56, '\0')) : Avih(mh);
        std::vector<std::string> items;
        if (!s.AvihNotFirst) items.push_back(avih);
        items.push_back(List("strl", video));
        items.push_back(List("strl", {Strh(ah), Chunk("strf", audioFormat)}));
        if (s.AvihNotFirst) items.push_back(avih);
        // dmlh's body is the 4-byte GrandFrames followed by 244 zero bytes.
        items.push_back(List("odml", {Chunk("dmlh", U32(s.GrandFrames) + std::string(244, '\0'))}));
        return List("hdrl", items);
    };
    // The 12 bytes are the RIFF header. The placeholder offsets are fixed-width fields, so hdrl
    // has the same size here as in the final build.
    const int64_t moviOffset = 12 + static_cast<int64_t>(hdrl(0, 0).size());
    // This is the position of the 'movi' fourcc. idx1 offsets are counted from it, and it is
    // written as the ix00 base offset.
    const int64_t moviBase = moviOffset + 8;

    // One data chunk in movi. Offset is where its 8-byte header starts in the file.
    struct TItem {
        std::string Id;
        uint32_t Size;
        int64_t Offset;
        bool Key;
        int64_t RecOffset = -1; // the 'rec ' list the chunk opens
    };
    std::vector<TItem> items;
    std::string body;
    // The first chunk starts after the movi list's 'LIST', size and 'movi', which take 12 bytes.
    int64_t at = moviOffset + 12;
    const auto stray = [&](size_t count) {
        body += std::string(count, '\0');
        at += static_cast<int64_t>(count);
    };
    int64_t recOffset = -1;
    // Puts any stray bytes due before this chunk, then records the chunk. It hands the chunk the
    // pending 'rec ' offset and clears it, so only the first chunk of a 'rec ' list carries that
    // offset.
    const auto add = [&](const std::string& id, uint32_t size, bool key, bool pad) {
        if (const auto it = s.StrayBefore.find(items.size()); it != s.StrayBefore.end()) stray(it->second);
        items.push_back({id, size, at, key, recOffset});
        recOffset = -1;
        // The fill is 'a' for ##wb chunks and 'v' otherwise. A pad byte is added only when pad is
        // true and the size is odd.
        const std::string chunk = Chunk(id, std::string(size, id[3] == 'b' && id[2] == 'w' ? 'a' : 'v'), pad);
        body += chunk;
        at += static_cast<int64_t>(chunk.size());
    };
    // 4 for 'rec ', 18 for the 00dc header and its 10 bytes, and 8 plus AudioSize for 01wb. The
    // default gives 38. The 10 bytes are even and audio is never padded, so the size matches the
    // list's contents.
    const uint32_t recSize = 4 + 18 + 8 + s.AudioSize;
    for (int i = 0; i < 3; ++i) {
        if (s.RecLists) {
            recOffset = at;
            body += "LIST" + U32(recSize) + "rec ";
            at += 12;
        }
        // Only the first frame can lose its key flag.
        add("00dc", 10, !(i == 0 && s.FirstNotKey), true);
        add("01wb", s.AudioSize, true, false);
    }
    if (!s.ExtraDataId.empty()) add(s.ExtraDataId, 6, true, true);
    // These pointers into items stay valid because nothing is added to items after this.
    std::vector<const TItem*> frames;
    for (const TItem& item : items)
        if (item.Id == "00dc") frames.push_back(&item);
    const std::vector<size_t> ixOrder = Arrange(frames.size(), s.IxEntries);
    // A standard index: 2 longs per entry, sub type 0, type 1 (an index of chunks), the entry
    // count, chunk id 00dc, the base offset, and a reserved 0.
    std::string ix = U16(2) + U8(0) + U8(1) + U32(static_cast<uint32_t>(ixOrder.size())) + "00dc" +
                     U64(static_cast<uint64_t>(moviBase)) + U32(0);
    for (const size_t f : ixOrder) {
        const TItem& item = *frames[f];
        // Each entry points at the frame's data relative to the base. For the first frame this is
        // (moviOffset + 12) + 8 − (moviOffset + 8) = 12. The high bit of the size marks a frame
        // that is not a key frame.
        ix +=
            U32(static_cast<uint32_t>(item.Offset + 8 - moviBase)) +
            U32(static_cast<uint32_t>(static_cast<int64_t>(item.Size) + s.IxSizeDelta) | (item.Key ? 0 : 0x80000000u));
    }
    // This is where the ix00 header starts, and it becomes the offset in the indx entry.
    const int64_t ixOffset = at;
    const std::string ixChunk = Chunk(s.IxId, ix);
    body += ixChunk;
    stray(s.StrayAtEnd);
    // The list size covers the body plus the 4 bytes of 'movi'.
    const std::string movi = "LIST" + U32(static_cast<uint32_t>(body.size() + 4)) + "movi" + body;

    std::string idx1;
    const int64_t idx1Base = s.Idx1Absolute ? 0 : moviBase;
    for (const size_t i : Arrange(items.size(), s.Idx1Entries)) {
        const TItem& item = items[i];
        // A 'rec ' list gets its own idx1 entry before its first chunk's entry, with flags 1 and
        // the list's size.
        if (item.RecOffset >= 0)
            idx1 += "rec " + U32(1) + U32(static_cast<uint32_t>(item.RecOffset - idx1Base)) + U32(recSize);
        // `i` is an item number, not a position, so the delta lands on item 0 even when Arrange
        // has moved or repeated entries.
        const int64_t offset = item.Offset - idx1Base + (i == 0 ? s.Idx1OffsetDelta : 0);
        idx1 += item.Id + U32(item.Key ? 0x10 : 0) + U32(static_cast<uint32_t>(offset)) +
                U32(static_cast<uint32_t>(static_cast<int64_t>(item.Size) + (i == 0 ? s.Idx1SizeDelta : 0)));
    }
    // hdrl is rebuilt with the real ix00 offset and size. Its length equals the placeholder
    // build's, so every offset computed above still holds.
    std::vector<std::string> children{
        hdrl(static_cast<uint64_t>(ixOffset + s.IndxOffsetDelta), static_cast<uint32_t>(ixChunk.size())), movi};
    if (s.Idx1) children.push_back(Chunk("idx1", idx1));
    std::string file = Riff(s.Form, children);
    // The size is recomputed and written over bytes 4..7, so RiffExtra changes only the stated
    // size, never the bytes.
    const uint32_t riffSize = static_cast<uint32_t>(file.size() - 8 + s.RiffExtra);
    file.replace(4, 4, U32(riffSize));
    file += s.Trailing;
    file.resize(file.size() - s.TruncateBy);
    return file;
}

// The outcome of one plug-in run: whether it finished in time, and every report it gave.
struct TRun {
    bool Completed = false;
    std::vector<TCustomReport> Reports;

    // Matches on module, type and a substring of the message, so the fault texts need only be
    // unique pieces of a message.
    [[nodiscard]] bool Has(int32_t module, int32_t type, const std::string& text) const {
        for (const auto& r : Reports)
            if (r.ModuleId == module && r.ReportType == type && r.Message.find(text) != std::string::npos) return true;
        return false;
    }
    [[nodiscard]] int Count(int32_t type) const {
        int n = 0;
        for (const auto& r : Reports) n += r.ReportType == type;
        return n;
    }
    // A dump of every report, one per line, for the failure messages of the expectations.
    [[nodiscard]] std::string Describe() const {
        std::string text;
        for (const auto& r : Reports)
            text += std::to_string(r.ModuleId) + " " + ReportTypeToStr(r.ReportType) + " " + r.Message + "\n";
        return text;
    }
};

// Runs the plug-in as the window does: start, poll until complete, stop.
TRun Validate(const std::string& path) {
    TMediaValidatorBinding binding;
    binding.PluginPath = CALDRITH;
    binding.MediaFileName = path;
    TRun run;
    if (!binding.LoadPlugin() || !binding.StartValidation()) return run;
    // A run that is not complete within 60 seconds, polled every 2 ms, is stopped with Completed
    // false. Its reports are still taken.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!IsProgressComplete(binding.GetProgress()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    run.Completed = IsProgressComplete(binding.GetProgress());
    // The reports are taken after the stop, so they include everything the run gave.
    binding.StopValidation();
    run.Reports = binding.ReportsSnapshot();
    return run;
}

// The temporary file lives until the run has returned.
TRun ValidateBytes(const std::string& bytes) {
    TTempFile file(bytes);
    return Validate(file.Path());
}

// Short names for the report types used in the expectations.
constexpr int32_t I = MV_REPORT_INFO, W = MV_REPORT_WARNING, E = MV_REPORT_ERROR;
} // namespace

// A default layout must give no Error or Warning, and module 6's summary must report zero of each.
TEST(ValidatorPlugin, UnbrokenFixtureHasNoErrorOrWarning) {
    const TRun run = ValidateBytes(Build({}));
    ASSERT_TRUE(run.Completed);
    EXPECT_EQ(run.Count(E) + run.Count(W), 0) << run.Describe();
    EXPECT_TRUE(run.Has(6, I, "Found 0 error(s) and 0 warning(s)")) << run.Describe();
    // Offsets from the start of the file are a writer's choice, not a fault.
    TLayout absolute;
    absolute.Idx1Absolute = true;
    const TRun abs = ValidateBytes(Build(absolute));
    EXPECT_EQ(abs.Count(E) + abs.Count(W), 0) << abs.Describe();
    // Nor are 'rec ' lists, which the reader passes over inside movi, nor their entries in idx1.
    TLayout records;
    records.RecLists = true;
    const TRun rec = ValidateBytes(Build(records));
    EXPECT_EQ(rec.Count(E) + rec.Count(W), 0) << rec.Describe();
}

struct TFault {
    const char* Name;
    void (*Break)(TLayout&);
    int32_t Module;
    int32_t Type;
    const char* Text;
};

// Each entry breaks one field of the default layout and names the module, type and text expected.
// The numbers follow from Build. TotalFrames 5 meets 3 frames. Dropping the last idx1 entry leaves
// 5 of 6 entries, and the missing one is the final '01wb'. A size delta of 2 on the first frame
// gives 10 + 2 = 12. Swapping items 1 and 2 makes entry 2 the first '01wb'. Duration 3 + 1 gives
// 4.
const TFault Faults[] = {
    {"RiffLongerThanFile", [](TLayout& s) { s.RiffExtra = 100; }, 1, E, "the file ends 100 bytes before its end"},
    {"BytesAfterLastRiff", [](TLayout& s) { s.Trailing = std::string(12, '\0'); }, 1, W,
     "12 bytes follow the end of the last RIFF"},
    {"FirstRiffNotAvi", [](TLayout& s) { s.Form = "AVIX"; }, 1, E, "not 'AVI '"},
    {"ParserReport", [](TLayout& s) { s.TruncateBy = 20; }, 2, E, "(parser report 205)"},
    {"OddChunkWithoutPad", [](TLayout& s) { s.AudioSize = 7; }, 2, W, "'01wb' at 0x"},
    {"AvihMissing", [](TLayout& s) { s.AvihMissing = true; }, 3, E, "holds no 'avih' chunk"},
    {"AvihNotFirst", [](TLayout& s) { s.AvihNotFirst = true; }, 3, W, "not the first chunk of the header list"},
    {"StreamCount", [](TLayout& s) { s.Streams = 3; }, 3, E, "Streams is 3, the header list holds 2"},
    {"StrfMissing", [](TLayout& s) { s.VideoStrfMissing = true; }, 3, E, "stream 0 has no 'strf' chunk"},
    {"StrfKind", [](TLayout& s) { s.VideoStrfIsAudio = true; }, 3, E, "is no BITMAPINFOHEADER"},
    {"FrameSize", [](TLayout& s) { s.Width = 100; }, 3, W, "the frame is 100x48"},
    {"FrameTime", [](TLayout& s) { s.MicroSecPerFrame = 50000; }, 3, W, "MicroSecPerFrame is 50000"},
    {"PcmBlockAlign", [](TLayout& s) { s.BlockAlign = 3; }, 3, E, "BlockAlign is 3"},
    {"PcmBytesPerSecond", [](TLayout& s) { s.AvgBytesPerSec = 1000; }, 3, E, "AvgBytesPerSec is 1000"},
    {"TotalFrames", [](TLayout& s) { s.TotalFrames = 5; }, 3, W, "TotalFrames is 5, the first RIFF holds 3"},
    {"StreamLength", [](TLayout& s) { s.VideoLength = 4; }, 3, W, "Length is 4, stream 0 holds 3 chunks"},
    {"SuggestedBufferSize", [](TLayout& s) { s.VideoBuffer = 4; }, 3, W, "SuggestedBufferSize is 4"},
    {"HasIndexFlagWithoutIdx1", [](TLayout& s) { s.Idx1 = false; }, 4, W, "AVIF_HASINDEX is set"},
    {"Idx1WithoutFlag", [](TLayout& s) { s.HasIndexFlag = 0; }, 4, W, "AVIF_HASINDEX is not set"},
    {"Idx1EntrySize", [](TLayout& s) { s.Idx1SizeDelta = 2; }, 4, E, "gives size 12, the chunk holds 10"},
    {"Idx1EntryOffset", [](TLayout& s) { s.Idx1OffsetDelta = 2; }, 4, E, "where no chunk starts"},
    {"Idx1EntryCount", [](TLayout& s) { s.Idx1Entries = TEntries::DropLast; }, 4, W,
     "5 entries, the first 'movi' list holds 6"},
    {"Idx1ChunkMissing", [](TLayout& s) { s.Idx1Entries = TEntries::DropLast; }, 4, W,
     "1 data chunks of the first 'movi' list are not listed; the first is '01wb' at 0x"},
    {"Idx1ChunkTwice", [](TLayout& s) { s.Idx1Entries = TEntries::SecondTwice; }, 4, W,
     "1 data chunks of the first 'movi' list are listed more than once; the first is '01wb' at 0x"},
    {"Idx1EntryOrder", [](TLayout& s) { s.Idx1Entries = TEntries::SwapSecondAndThird; }, 4, W,
     "1 entries point before the chunk of the entry preceding them; the first is entry 2 ('01wb'"},
    {"FirstFrameNotKey", [](TLayout& s) { s.FirstNotKey = true; }, 4, W, "not marked as a key frame"},
    {"GrandFrames", [](TLayout& s) { s.GrandFrames = 7; }, 5, W, "GrandFrames is 7"},
    {"IndxEntryOffset", [](TLayout& s) { s.IndxOffsetDelta = 4; }, 5, E, "where no 'ix##' chunk starts"},
    {"IndxEntryStream", [](TLayout& s) { s.IxId = "ix01"; }, 5, E, "not at an index of stream 0"},
    {"IxEntrySize", [](TLayout& s) { s.IxSizeDelta = 1; }, 5, E, "gives size 11, the chunk holds 10"},
    {"IndxDuration", [](TLayout& s) { s.IndxDurationDelta = 1; }, 5, W, "gives duration 4"},
    {"IxChunkMissing", [](TLayout& s) { s.IxEntries = TEntries::DropLast; }, 5, W,
     "1 data chunks of stream 0 in this RIFF part are not listed; the first is '00dc' at 0x"},
    {"IxChunkTwice", [](TLayout& s) { s.IxEntries = TEntries::SecondTwice; }, 5, W,
     "1 data chunks of stream 0 in this RIFF part are listed more than once; the first is '00dc' at 0x"},
    {"IxEntryOrder", [](TLayout& s) { s.IxEntries = TEntries::SwapSecondAndThird; }, 5, W,
     "1 entries point before the chunk of the entry preceding them; the first is entry 2 (offset 0x"},
    {"StrayBytesInMovi", [](TLayout& s) { s.StrayBefore[1] = 5; }, 2, W, "5 stray bytes at 0x"},
    {"StrayBytesAtMoviEnd", [](TLayout& s) { s.StrayAtEnd = 3; }, 2, W, "3 stray bytes at 0x"},
    {"DataOfMissingStream", [](TLayout& s) { s.ExtraDataId = "05dc"; }, 7, E, "data of stream 5, which does not exist"},
    {"DataKindInStream", [](TLayout& s) { s.ExtraDataId = "00wb"; }, 7, E, "'wb' data in stream 0"},
};

class ValidatorFault : public testing::TestWithParam<TFault> {};

// A fresh default layout per case, so each check sees exactly one break.
TEST_P(ValidatorFault, FiresOnTheBrokenFile) {
    TLayout layout;
    GetParam().Break(layout);
    const TRun run = ValidateBytes(Build(layout));
    ASSERT_TRUE(run.Completed);
    EXPECT_TRUE(run.Has(GetParam().Module, GetParam().Type, GetParam().Text)) << run.Describe();
    // The summary counts what was found.
    EXPECT_TRUE(run.Has(6, I, "Found ")) << run.Describe();
}

// Tests are named after the table's Name fields, so a failing check is named in the output.
INSTANTIATE_TEST_SUITE_P(Checks, ValidatorFault, testing::ValuesIn(Faults),
                         [](const testing::TestParamInfo<TFault>& info) { return std::string(info.param.Name); });

// There is no strl, so stream 7 does not exist. Thirty findings of one kind against
// MaxFindingsPerKind listed leave 30 − 20 = 10 summed up in one line.
TEST(ValidatorPlugin, FindingsOfOneKindAreSummedUpBeyondTheLimit) {
    // Thirty data chunks of a stream that does not exist: twenty listed, the rest in one line.
    std::string movi;
    for (int i = 0; i < 30; ++i) movi += Chunk("07dc", "xx");
    const std::string bytes = Riff("AVI ", {List("hdrl", {Avih()}), List("movi", {movi})});
    const TRun run = ValidateBytes(bytes);
    int listed = 0;
    for (const auto& r : run.Reports) listed += r.Message.find("data of stream 7") != std::string::npos;
    EXPECT_EQ(listed, MaxFindingsPerKind);
    EXPECT_TRUE(run.Has(7, E, "10 further findings of this kind not listed")) << run.Describe();
}

// Each run of stray bytes is one finding, wherever in movi it lies; the pad byte after an odd-sized
// chunk and the head of a 'rec ' list are not stray.
TEST(ValidatorPlugin, StrayBytesInMoviAreFoundRunByRun) {
    // The offsets from the RIFF start are as follows. The movi list is at 0x0C, and its type ends
    // at 0x18. Three stray bytes fill 0x18..0x1A. 00dc at 0x1B takes 8 + 3 + 1 pad = 12 bytes, up
    // to 0x27. Four stray bytes follow, then 01wb at 0x2B takes 10 bytes. The rec list at 0x35
    // takes 12 + 10 = 22 bytes and ends at 0x4B.
    const std::string body = std::string(3, '\0') + Chunk("00dc", "abc") + std::string(4, '\0') + Chunk("01wb", "xy") +
                             List("rec ", {Chunk("00dc", "zz")}) + std::string(2, '\0');
    // There is no hdrl, so only the movi walk is looked at.
    const TRun run = ValidateBytes(Riff("AVI ", {List("movi", {body})}));
    ASSERT_TRUE(run.Completed);
    int stray = 0;
    for (const auto& r : run.Reports) stray += r.Message.find("stray bytes") != std::string::npos;
    EXPECT_EQ(stray, 3) << run.Describe();
    // The movi list type ends at 0x18; 00dc and its pad byte take 0x1B..0x27; the rec list ends at 0x4B.
    EXPECT_TRUE(run.Has(2, W, "'LIST' at 0x000000000000000C: 3 stray bytes at 0x0000000000000018")) << run.Describe();
    EXPECT_TRUE(run.Has(2, W, "4 stray bytes at 0x0000000000000027")) << run.Describe();
    EXPECT_TRUE(run.Has(2, W, "2 stray bytes at 0x000000000000004B")) << run.Describe();

    std::string many;
    // Twenty-five runs of three zero bytes, one after each 10-byte chunk, leave 25 − 20 = 5 runs
    // summed up.
    for (int i = 0; i < 25; ++i) many += Chunk("00dc", "xx") + std::string(3, '\0');
    const TRun summed = ValidateBytes(Riff("AVI ", {List("movi", {many})}));
    int listed = 0;
    for (const auto& r : summed.Reports) listed += r.Message.find("stray bytes at") != std::string::npos;
    EXPECT_EQ(listed, MaxFindingsPerKind);
    EXPECT_TRUE(summed.Has(2, W, "5 further findings of this kind not listed: stray bytes in movi"))
        << summed.Describe();
}

// However many ix## chunks a stream has in a RIFF part, together they list its chunks of that part;
// an entry pointing into another part lists nothing there.
TEST(ValidatorPlugin, IxChunksCoverTheirStreamsChunksOfTheirPart) {
    const std::string hdrl = List("hdrl", {Avih(), List("strl", {Strh(), StrfVideo()})});
    // A one-entry ix00 with base offset 0, so the entry's offset is absolute. It points 8 bytes
    // past the given chunk header at 2 bytes of data.
    const auto ixOf = [](int64_t header) {
        return Chunk("ix00", U16(2) + U8(0) + U8(1) + U32(1) + "00dc" + U64(0) + U32(0) +
                                 U32(static_cast<uint32_t>(header + 8)) + U32(2));
    };
    // The header of the first frame in part one.
    const int64_t first = 12 + static_cast<int64_t>(hdrl.size()) + 12; // RIFF head, hdrl, movi head
    const std::string frame = Chunk("00dc", "xx");
    // Two ix00 chunks, each listing one of the two frames, so together they cover part one's
    // frames.
    const std::string part1 = Riff("AVI ", {hdrl, List("movi", {frame + frame + ixOf(first) + ixOf(first + 10)})});
    // The frame's header in the AVIX part, after that part's 12-byte RIFF head and 12-byte movi
    // head.
    const int64_t second = static_cast<int64_t>(part1.size()) + 12 + 12;
    const auto file = [&](int64_t listedInPart2) {
        return part1 + Riff("AVIX", {List("movi", {frame + ixOf(listedInPart2)})});
    };

    const TRun clean = ValidateBytes(file(second));
    ASSERT_TRUE(clean.Completed);
    EXPECT_FALSE(clean.Has(5, W, "not listed")) << clean.Describe();
    EXPECT_FALSE(clean.Has(5, W, "more than once")) << clean.Describe();

    // The AVIX ix00 lists the first part's frame, so part two's frame is unlisted. The listing
    // across parts must not count as a duplicate in part one. The ix00 sits after the 10-byte
    // frame, at second + 10.
    const TRun broken = ValidateBytes(file(first));
    const std::string missing = Format(
        "'ix00' at 0x%016llX: 1 data chunks of stream 0 in this RIFF part are not "
        "listed; the first is '00dc' at 0x%016llX",
        static_cast<unsigned long long>(second + 10), static_cast<unsigned long long>(second));
    EXPECT_TRUE(broken.Has(5, W, missing)) << broken.Describe();
    EXPECT_FALSE(broken.Has(5, W, "more than once")) << broken.Describe();
}

// The plug-in reads the tree in stoppable steps; it must come out as the model's own.
TEST(ValidatorPlugin, ReadFileFactsBuildsTheModelsTree) {
    // Unbroken, odd-sized, truncated, trailing-bytes and ffmpeg files: the plug-in's stepwise
    // reading must give the same tree shape and parser codes as the model on each.
    TTempDir dir;
    TLayout odd;
    odd.AudioSize = 7;
    const std::vector<std::string> files = {Build({}), Build(odd), Build([] {
                                                TLayout s;
                                                s.TruncateBy = 30;
                                                return s;
                                            }()),
                                            Build([] {
                                                TLayout s;
                                                s.Trailing = "JUNK";
                                                return s;
                                            }()),
                                            ReadWholeFile(MakeFfmpegAvi(dir, "clean.avi"))};
    for (const auto& bytes : files) {
        TTempFile file(bytes);
        const TLoadResult model = LoadPath(file.Path());
        ASSERT_EQ(model.Status, 0);
        TFileFacts facts;
        std::vector<int32_t> codes;
        std::atomic<bool> stop{false};
        // Collects only the fourth argument, the parser code, to compare with the model's codes in
        // order.
        const auto relay = [&](int32_t, int32_t, const char*, int32_t code) {
            codes.push_back(code);
            return 0;
        };
        ASSERT_TRUE(ReadFileFacts(
            file.Path(), relay, stop, [](double) {}, facts));
        EXPECT_EQ(Shape(facts.Root), Shape(model.Root()));
        EXPECT_EQ(codes, model.ParserCodes());
    }
}

TEST(ValidatorPlugin, ReadFileFactsFailsWhenStoppedOrUnreadable) {
    TTempFile file(Build({}));
    const TReportFunction quiet = [](int32_t, int32_t, const char*, int32_t) { return 0; };
    // With stop already set, reading must fail before it gets anywhere.
    std::atomic<bool> stop{true};
    TFileFacts stopped;
    EXPECT_FALSE(ReadFileFacts(
        file.Path(), quiet, stop, [](double) {}, stopped));
    // Stop is cleared so that the second call fails only because the path does not exist.
    stop = false;
    TFileFacts missing;
    EXPECT_FALSE(ReadFileFacts(
        file.Path() + ".gone", quiet, stop, [](double) {}, missing));
}

// Each entry is a file name and extra ffmpeg arguments: default MPEG-4 with PCM, MJPEG at NTSC
// rate, video only, and 8-bit audio only.
TEST(ValidatorPlugin, CleanFfmpegFilesHaveNoErrorOrWarning) {
    TTempDir dir;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"mpeg4-pcm.avi", ""},
        {"mjpeg-ntsc.avi", "-r 30000/1001 -c:v mjpeg"},
        {"video-only.avi", "-an"},
        {"audio-u8.avi", "-vn -c:a pcm_u8 -ar 22050"},
    };
    for (const auto& [name, args] : files) {
        const TRun run = Validate(MakeFfmpegAvi(dir, name, args));
        ASSERT_TRUE(run.Completed) << name;
        EXPECT_EQ(run.Count(E) + run.Count(W), 0) << name << "\n" << run.Describe();
    }
}

// Over 1 GiB ffmpeg writes OpenDML: AVIX parts, super indexes, ix## chunks, dmlh.
TEST(ValidatorPlugin, CleanFfmpegOpenDmlFileHasNoErrorOrWarning) {
    TTempDir dir;
    const std::string path = dir.File("big.avi");
    // 375 raw yuv420p frames of 1920 × 1080 × 1.5 = 3,110,400 bytes each come to about 1.17 GB,
    // more than 1 GiB. That makes ffmpeg write a second RIFF part, as the summary checks.
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=blue:s=1920x1080:r=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=8000 -t 15 -c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le '" +
                         path + "'"),
              0);
    const TRun run = Validate(path);
    ASSERT_TRUE(run.Completed);
    EXPECT_EQ(run.Count(E) + run.Count(W), 0) << run.Describe();
    EXPECT_TRUE(run.Has(6, I, "in 2 RIFF part(s)")) << run.Describe();
}

TEST(ValidatorPlugin, StopEndsARunAtOnce) {
    // A movi of junk takes the scan a while; Stop must not wait for it.
    TTempDir dir;
    const std::string path = dir.File("junk.avi");
    // 256 MiB of zero bytes inside movi.
    const int64_t junk = int64_t{256} << 20;
    // The RIFF size is the junk plus 16 bytes for 'AVI ', 'LIST', the list size and 'movi'. The
    // file is 8 bytes more, which resize_file supplies by growing it to 24 + junk.
    WriteWholeFile(path, "RIFF" + U32(static_cast<uint32_t>(junk + 16)) + "AVI " + "LIST" +
                             U32(static_cast<uint32_t>(junk + 4)) + "movi");
    fs::resize_file(path, static_cast<uintmax_t>(24 + junk));
    TMediaValidatorBinding binding;
    binding.PluginPath = CALDRITH;
    binding.MediaFileName = path;
    ASSERT_TRUE(binding.LoadPlugin());
    ASSERT_TRUE(binding.StartValidation());
    // Lets the scan get under way before the stop is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(binding.StopValidation());
    const auto took = std::chrono::steady_clock::now() - start;
    // Not a timing test of speed: a stop that waited for the scan would take seconds.
    EXPECT_LT(took, std::chrono::milliseconds(100));
    // The stop came before the scan reached its end.
    EXPECT_LT(binding.GetProgress(), 100.0);
}

TEST(ValidatorPlugin, MissingFileCannotBeValidated) {
    TMediaValidatorBinding binding;
    binding.PluginPath = CALDRITH;
    binding.MediaFileName = "/nonexistent/file.avi";
    ASSERT_TRUE(binding.LoadPlugin());
    EXPECT_EQ(binding.ModuleName, "Gorsley Extended Validator");
    // The recorder is made before StartValidation, whose debug message is checked.
    TDebugRecorder debug;
    EXPECT_FALSE(binding.StartValidation());
    EXPECT_TRUE(debug.Contains("kzt: Error in TMediaValidationForm.StartValidation - cannot validate file."));
}

// 0 for a clean file, 1 when errors are found, and 2 for a missing input, a bad or absent plug-in,
// an unwritable report path, or bad arguments.
TEST(ValidateCommand, ExitCodes) {
    TTempDir dir;
    const std::string clean = MakeFfmpegAvi(dir, "clean.avi");
    TLayout broken;
    broken.Streams = 3;
    WriteWholeFile(dir.File("broken.avi"), Build(broken));
    WriteWholeFile(dir.File("not-a-plugin.mvl"), "nothing");
    const std::string cli = RAVELIN_CLI;
    std::string out;
    EXPECT_EQ(RunCommand(cli + " validate '" + clean + "' 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("Info [Gorsley Extended Validator] Found 0 error(s) and 0 warning(s)"), std::string::npos)
        << out;
    EXPECT_EQ(
        RunCommand(cli + " validate '" + dir.File("broken.avi") + "' --xml '" + dir.File("r.xml") + "' 2>&1", &out), 1);
    // avih sits at 0x18, after the 12-byte RIFF head and the 12-byte hdrl list head.
    EXPECT_NE(out.find("Error [Dovrel Validator] 'avih' at 0x0000000000000018: Streams is 3"), std::string::npos)
        << out;
    const std::string xml = ReadWholeFile(dir.File("r.xml"));
    // The report must open with this declaration and root element, with CRLF line ends.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<MEDIA_VALIDATION_REPORT>\r\n", 0), 0u) << xml;
    EXPECT_NE(xml.find("<REPORT_TYPE>Error</REPORT_TYPE>"), std::string::npos);
    EXPECT_EQ(RunCommand(cli + " validate '" + dir.File("missing.avi") + "' 2>&1", &out), 2);
    EXPECT_NE(out.find("File not found."), std::string::npos) << out;
    EXPECT_EQ(RunCommand(cli + " validate '" + clean + "' --plugin '" + dir.File("not-a-plugin.mvl") + "' 2>&1", &out),
              2);
    EXPECT_EQ(RunCommand(cli + " validate '" + clean + "' --plugin '" + dir.File("absent.mvl") + "' 2>&1", &out), 2);
    EXPECT_EQ(RunCommand(cli + " validate '" + clean + "' --xml '" + dir.File("no/such/dir/r.xml") + "' 2>&1", &out),
              2);
    EXPECT_EQ(RunCommand(cli + " validate 2>&1", &out), 2);
    EXPECT_EQ(RunCommand(cli + " validate '" + clean + "' --bogus 2>&1", &out), 2);
}

// An output that is the very file being read, by whatever name, is refused before anything is written.
TEST(ValidateCommand, NeverWritesOverItsInput) {
    TTempDir dir;
    const std::string clean = MakeFfmpegAvi(dir, "clean.avi");
    const std::string bytes = ReadWholeFile(clean);
    // The link gives a second name for clean.avi.
    ASSERT_EQ(::symlink(clean.c_str(), dir.File("link.avi").c_str()), 0);
    // input.xml holds the AVI bytes so that it can be validated. It is also the path named in the
    // refusal of the --xml-dir case.
    WriteWholeFile(dir.File("input.xml"), bytes);
    const std::string cli = RAVELIN_CLI;
    // Used to reach clean.avi through the parent folder, a third name for the same file.
    const std::string folderName = std::filesystem::path(dir.Path()).filename().string();
    const struct {
        std::string command;
        std::string file; // must keep its bytes
        std::string err;
    } cases[] = {
        {cli + " validate clean.avi --xml clean.avi", clean, "will not replace the file being validated: clean.avi"},
        {cli + " validate clean.avi --xml link.avi", clean, "will not replace the file being validated: link.avi"},
        {cli + " validate link.avi --xml ../" + folderName + "/./clean.avi", clean,
         "will not replace the file being validated: ../" + folderName + "/./clean.avi"},
        {cli + " export clean.avi -o link.avi", clean, "will not replace the file being exported: link.avi"},
        {cli + " export link.avi -o ./clean.avi", clean, "will not replace the file being exported: ./clean.avi"},
        {cli + " validate input.xml clean.avi --xml-dir .", dir.File("input.xml"),
         "will not replace a file being validated: ./input.xml"},
    };
    for (const auto& c : cases) {
        std::string out;
        // Each command must end with exit code 2, print exactly the refusal line, and leave the
        // named file's bytes as they were.
        EXPECT_EQ(RunCommand("cd '" + dir.Path() + "' && " + c.command + " 2>&1", &out), 2) << c.command;
        EXPECT_EQ(out, "ravelin-cli: " + c.err + "\n") << c.command;
        EXPECT_EQ(ReadWholeFile(c.file), bytes) << c.command;
    }
}

TEST(ValidateCommand, WriteFailureNamesTheFileAndTheReason) {
    TTempDir dir;
    const std::string clean = MakeFfmpegAvi(dir, "clean.avi");
    // A node with the numbers of the full device, so that nothing can harm the real one.
    const std::string full = dir.File("full-device");
    // On Linux, device 1,7 is the full device, where every write fails with "No space left on
    // device".
    if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "device nodes cannot be made here";
    std::string out;
    // "2>&1 >/dev/null" sends stderr to the captured output before stdout is thrown away, so only
    // the error line is compared.
    EXPECT_EQ(
        RunCommand(std::string(RAVELIN_CLI) + " validate '" + clean + "' --xml '" + full + "' 2>&1 >/dev/null", &out),
        2);
    EXPECT_EQ(out, "ravelin-cli: cannot write " + full + ": No space left on device\n");
}
