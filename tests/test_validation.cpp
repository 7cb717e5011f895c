// The plug-in binding over the small test plug-ins, the name tables, and the XML report's bytes.

#include "platform/DebugOutput.h"
#include "platform/Status.h"
#include "platform/TextCodec.h"
#include "tests/TempFile.h"
#include "validation/FindingOffset.h"
#include "validation/MediaValidatorBinding.h"
#include "validation/ReportXML.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
// Builds the path of a test plug-in from its bare name, for example "tp_basic" becomes
// TEST_PLUGIN_DIR + "/tp_basic.mvl"; names with no file behind them, such as "absent", still give
// a path.
std::string Plugin(const std::string& name) { return std::string(TEST_PLUGIN_DIR) + "/" + name + ".mvl"; }

// With RTLD_NOLOAD, dlopen hands back a handle only if the library is already mapped and never
// loads it, so a true result means some other holder still keeps the library in memory.
bool LibraryLoaded(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // The successful probe raised the library's reference count, so it is closed again here;
    // otherwise the probe itself would keep the library loaded.
    if (handle != nullptr) ::dlclose(handle);
    return handle != nullptr;
}

// Holds a test plug-in open to read its hooks after the binding has let go of it.
class THooks {
public:
    // Takes its own dlopen reference, so the plug-in stays mapped and its hook functions stay
    // callable after the binding has unloaded it; tests construct it only for paths that exist as
    // libraries.
    explicit THooks(const std::string& path) : FHandle(::dlopen(path.c_str(), RTLD_NOW)) {}
    ~THooks() {
        if (FHandle != nullptr) ::dlclose(FHandle);
    }
    // Copying is forbidden so each dlopen is matched by exactly one dlclose in the destructor.
    THooks(const THooks&) = delete;
    THooks& operator=(const THooks&) = delete;
    // Looks up the plug-in's exported counter on every call and returns how many objects it
    // reports as still alive; zero after an unload means every object handed out was released.
    int LiveObjects() { return reinterpret_cast<int (*)()>(::dlsym(FHandle, "TestPluginLiveObjects"))(); }
    // The plug-in's call log, copied into a std::string at once, as a chain of "Name;" or
    // "Name:argument;" entries in call order.
    std::string Log() { return reinterpret_cast<const char* (*)()>(::dlsym(FHandle, "TestPluginLog"))(); }

private:
    // Null when dlopen failed; otherwise released once, by the destructor.
    void* FHandle;
};

// A report with the given module id, report type and message; the two remaining fields are
// value-initialised.
TCustomReport Entry(int32_t module, int32_t type, std::string message) {
    return {module, type, std::move(message), {}, {}};
}
} // namespace

// Every way the binding can refuse a plug-in must leave it unloaded and must not leave the library
// resident in the process.
TEST(Binding, RefusedPluginsAreNotLeftLoaded) {
    struct TCase {
        std::string Path;
        bool ExistsAsLibrary;
    };
    // Empty path, a missing file, a library without the expected export, and one whose entry point
    // answers 1: only the last two can be opened as libraries, so only they get hooks.
    const TCase cases[] = {
        {"", false}, {Plugin("absent"), false}, {Plugin("tp_noexport"), true}, {Plugin("tp_returns1"), true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        {
            // Kept inside the inner block so the hook reference is dropped before LibraryLoaded
            // runs; left alive, its own dlopen would keep the library mapped and the check at the
            // end would fail.
            std::unique_ptr<THooks> hooks;
            if (c.ExistsAsLibrary) hooks = std::make_unique<THooks>(c.Path);
            TMediaValidatorBinding binding;
            binding.PluginPath = c.Path;
            EXPECT_FALSE(binding.LoadPlugin());
            EXPECT_FALSE(binding.IsLoaded());
            // The entry point that answered 1 had handed out an object: it was released.
            if (hooks) {
                EXPECT_EQ(hooks->LiveObjects(), 0);
            }
        }
        // Both the binding and the hooks are gone by now, so a library that is still resident can
        // only be one the binding failed to close.
        if (c.ExistsAsLibrary) {
            EXPECT_FALSE(LibraryLoaded(c.Path));
        }
    }
}

// A successful load sets the name and both interfaces, an unload releases every object and clears
// all three pointers, and a second unload is harmless.
TEST(Binding, LoadsReleasesAndUnloadsTwiceHarmlessly) {
    const std::string path = Plugin("tp_basic");
    THooks hooks(path);
    TMediaValidatorBinding binding;
    binding.PluginPath = path;
    ASSERT_TRUE(binding.LoadPlugin());
    EXPECT_EQ(binding.ModuleName, "Gorsley Extended Validator");
    EXPECT_NE(binding.ValidatorVideoControl, nullptr);
    EXPECT_NE(binding.ValidatorReportSet, nullptr);
    // Exact equality pins the order of the calls: creation, two AddRefs, then SetReport; any extra
    // or reordered call breaks it.
    EXPECT_EQ(hooks.Log(), "Created;AddRef:video;AddRef:reportset;SetReport;");
    EXPECT_TRUE(binding.UnloadPlugin());
    EXPECT_EQ(hooks.LiveObjects(), 0);
    EXPECT_EQ(binding.ValidatorControl, nullptr);
    EXPECT_EQ(binding.ValidatorVideoControl, nullptr);
    EXPECT_EQ(binding.ValidatorReportSet, nullptr);
    // Unloading a binding that holds nothing still reports success.
    EXPECT_TRUE(binding.UnloadPlugin());
    EXPECT_FALSE(binding.IsLoaded());
}

// ModuleName is taken as the plug-in returns it and is neither looked up in a table nor normalised
// in case.
TEST(Binding, NameInOtherLetterCaseIsShownAsReturned) {
    TMediaValidatorBinding binding;
    binding.PluginPath = Plugin("tp_noreportset");
    ASSERT_TRUE(binding.LoadPlugin());
    EXPECT_EQ(binding.ModuleName, "gorsley validator");
}

TEST(Binding, ReportsKeepOrderAndDuplicates) {
    TMediaValidatorBinding binding;
    binding.PluginPath = Plugin("tp_basic");
    binding.MediaFileName = "/media/clip.avi";
    ASSERT_TRUE(binding.LoadPlugin());
    // tp_basic sends all of its reports and reaches full progress within StartValidation itself,
    // so the first poll is already complete.
    ASSERT_TRUE(binding.StartValidation());
    EXPECT_TRUE(IsProgressComplete(binding.GetProgress()));
    EXPECT_TRUE(binding.StopValidation());
    const auto reports = binding.ReportsSnapshot();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].ModuleId, 2);
    EXPECT_EQ(reports[0].ReportType, 3);
    EXPECT_EQ(reports[0].Message, "first");
    EXPECT_EQ(reports[1].Message, "second");
    EXPECT_EQ(reports[2].Message, "second");
    // A new run starts with an empty list.
    ASSERT_TRUE(binding.StartValidation());
    // Three and not six: the earlier run's three reports were dropped at the start and this run's
    // three arrived in their place.
    EXPECT_EQ(binding.ReportCount(), 3u);
    // ClearReports empties the list independently of any run.
    EXPECT_TRUE(binding.ClearReports());
    EXPECT_EQ(binding.ReportCount(), 0u);
}

// A plug-in that gives no report set leaves ValidatorReportSet null; starting and stopping still
// succeed and simply collect nothing.
TEST(Binding, PluginWithoutReportSetRunsWithoutReports) {
    TMediaValidatorBinding binding;
    binding.PluginPath = Plugin("tp_noreportset");
    binding.MediaFileName = "/media/clip.avi";
    ASSERT_TRUE(binding.LoadPlugin());
    EXPECT_EQ(binding.ValidatorReportSet, nullptr);
    ASSERT_TRUE(binding.StartValidation());
    EXPECT_TRUE(binding.StopValidation());
    EXPECT_EQ(binding.ReportCount(), 0u);
}

// tp_threads sends reports from 8 threads, 500 each, while this loop reads ReportCount at the same
// time, so the report list is written and read concurrently.
TEST(Binding, ReportsFromManyThreadsAreAllKept) {
    TMediaValidatorBinding binding;
    binding.PluginPath = Plugin("tp_threads");
    binding.MediaFileName = "/media/clip.avi";
    ASSERT_TRUE(binding.LoadPlugin());
    ASSERT_TRUE(binding.StartValidation());
    size_t seenWhileRunning = 0;
    while (!IsProgressComplete(binding.GetProgress())) seenWhileRunning = binding.ReportCount();
    EXPECT_TRUE(binding.StopValidation());
    const auto reports = binding.ReportsSnapshot();
    ASSERT_EQ(reports.size(), 8u * 500u);
    EXPECT_LE(seenWhileRunning, reports.size());
    // Each thread's reports arrive in its own order.
    std::map<int32_t, int> next;
    for (const auto& r : reports) {
        EXPECT_EQ(r.Message, std::to_string(r.ModuleId) + ":" + std::to_string(next[r.ModuleId]));
        ++next[r.ModuleId];
    }
}

// A refused file fails every start, and each failed start asks the plug-in to load the same file
// again without unloading it in between.
TEST(Binding, FailedStartKeepsTheFilePrepared) {
    const std::string path = Plugin("tp_basic");
    THooks hooks(path);
    TMediaValidatorBinding binding;
    binding.PluginPath = path;
    binding.MediaFileName = "/media/refuse.avi";
    ASSERT_TRUE(binding.LoadPlugin());
    // Created before the failing starts so that Contains can search the debug output they produce.
    TDebugRecorder debug;
    EXPECT_FALSE(binding.StartValidation());
    EXPECT_FALSE(binding.StartValidation());
    EXPECT_TRUE(debug.Contains("kzt: Error in TMediaValidationForm.StartValidation - cannot validate file."));
    EXPECT_EQ(hooks.Log(),
              "Created;AddRef:video;AddRef:reportset;SetReport;LoadMediaFile:/media/refuse.avi;"
              "LoadMediaFile:/media/refuse.avi;");
    // The settings dialog still reaches the plug-in after the failed starts, with argument 0.
    binding.ShowSettings();
    EXPECT_NE(hooks.Log().find("ShowSettings:0;"), std::string::npos);
}

// Completion allows 0.01 either side of 100: tp_short's third value, 99.995, lies 0.005 off and
// counts, while tp_jump's 100.02 lies 0.02 off and never does.
TEST(Binding, ProgressIsCompleteWithinAHundredthOfAHundred) {
    struct TCase {
        const char* Plugin;
        bool CompleteAtThirdPoll;
    };
    for (const TCase c : {TCase{"tp_short", true}, TCase{"tp_jump", false}}) {
        SCOPED_TRACE(c.Plugin);
        TMediaValidatorBinding binding;
        binding.PluginPath = Plugin(c.Plugin);
        binding.MediaFileName = "/media/clip.avi";
        ASSERT_TRUE(binding.LoadPlugin());
        ASSERT_TRUE(binding.StartValidation());
        EXPECT_FALSE(IsProgressComplete(binding.GetProgress()));
        EXPECT_FALSE(IsProgressComplete(binding.GetProgress()));
        EXPECT_EQ(IsProgressComplete(binding.GetProgress()), c.CompleteAtThirdPoll);
    }
    // The bounds are inclusive: 99.99 and 100.01 are complete, while 99.98 and 100.011 fall just
    // outside.
    for (const double v : {99.99, 100.0, 100.01}) EXPECT_TRUE(IsProgressComplete(v)) << v;
    for (const double v : {0.0, 99.98, 100.011}) EXPECT_FALSE(IsProgressComplete(v)) << v;
}

// ModuleIdToStr maps the listed ids to names and gives "Unknown" to anything else, including 8, -1
// and 100 that sit between or around known ids.
TEST(Names, ModuleIdsAndReportTypes) {
    const std::map<int32_t, std::string> modules = {{0, "None"},
                                                    {1, "Brenmoor Validator"},
                                                    {2, "Corvath Validator"},
                                                    {3, "Dovrel Validator"},
                                                    {4, "Eskane Validator"},
                                                    {5, "Farvish Validator"},
                                                    {6, "Gorsley Validator"},
                                                    {7, "Hollet Validator"},
                                                    {99, "Ilmarsh Validator"},
                                                    {101, "Jessamor Validator"},
                                                    {8, "Unknown"},
                                                    {-1, "Unknown"},
                                                    {100, "Unknown"}};
    for (const auto& [id, name] : modules) EXPECT_EQ(ModuleIdToStr(id), name) << id;
    // ReportModuleName, used for the report header, gives id 6 a name different from
    // ModuleIdToStr(6) but matches it for id 2.
    EXPECT_EQ(ReportModuleName(6), "Gorsley Extended Validator");
    EXPECT_EQ(ReportModuleName(2), "Corvath Validator");
    // Report types 0 to 3 have names; 7 and negative values fall back to "Unknown".
    const std::map<int32_t, std::string> types = {{0, "None"},  {1, "Info"},    {2, "Warning"},
                                                  {3, "Error"}, {7, "Unknown"}, {-3, "Unknown"}};
    for (const auto& [type, name] : types) EXPECT_EQ(ReportTypeToStr(type), name) << type;
}

// The exact bytes: CRLF line ends, each REPORT indented like REPORT_SECTION, a zero-based INDEX,
// LIST_ITEMS_COUNT equal to the number of entries, and the type written as its name.
TEST(ReportXml, TwoEntriesExactly) {
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<MEDIA_VALIDATION_REPORT>\r\n"
        "  <MEDIA_VALIDATION_REPORT_HEADER_SECTION>\r\n"
        "    <FILE_NAME>/media/clip.avi</FILE_NAME>\r\n"
        "    <LIST_ITEMS_COUNT>2</LIST_ITEMS_COUNT>\r\n"
        "    <MODULE_NAME>Corvath Validator</MODULE_NAME>\r\n"
        "  </MEDIA_VALIDATION_REPORT_HEADER_SECTION>\r\n"
        "  <REPORT_SECTION>\r\n"
        "  <REPORT INDEX=\"0\">\r\n"
        "    <MODULE_ID>2</MODULE_ID>\r\n"
        "    <REPORT_TYPE>Error</REPORT_TYPE>\r\n"
        "    <REPORT_MESSAGE>bad chunk</REPORT_MESSAGE>\r\n"
        "  </REPORT>\r\n"
        "  <REPORT INDEX=\"1\">\r\n"
        "    <MODULE_ID>6</MODULE_ID>\r\n"
        "    <REPORT_TYPE>Info</REPORT_TYPE>\r\n"
        "    <REPORT_MESSAGE>done</REPORT_MESSAGE>\r\n"
        "  </REPORT>\r\n"
        "  </REPORT_SECTION>\r\n"
        "</MEDIA_VALIDATION_REPORT>\r\n";
    EXPECT_EQ(BuildReportXML("/media/clip.avi", {Entry(2, 3, "bad chunk"), Entry(6, 1, "done")}), expected);
    // With module 6 first, the header takes ReportModuleName(6); the unknown module -4 is written
    // as its number and type 9 as "Unknown".
    const std::string sixFirst = BuildReportXML("/m.avi", {Entry(6, 1, "done"), Entry(2, 3, "x"), Entry(-4, 9, "y")});
    EXPECT_NE(sixFirst.find("    <MODULE_NAME>Gorsley Extended Validator</MODULE_NAME>\r\n"), std::string::npos);
    EXPECT_NE(sixFirst.find("    <MODULE_ID>-4</MODULE_ID>\r\n    <REPORT_TYPE>Unknown</REPORT_TYPE>\r\n"),
              std::string::npos);
    // An empty report list produces an empty string, with no XML at all.
    EXPECT_EQ(BuildReportXML("/m.avi", {}), "");
}

TEST(ReportXml, TextStaysWellFormedUtf8) {
    struct TCase {
        std::string In, Out;
    };
    // Each case pairs input bytes with the exact bytes XmlText must give back.
    const TCase cases[] = {
        {"a & <b> c", "a &amp; &lt;b&gt; c"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                             // valid UTF-8 kept
        {"caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},               // Windows-1252 bytes converted
        {"tab\there\x01\x1F", "tab\there\xEF\xBF\xBD\xEF\xBF\xBD"}, // forbidden controls replaced
        {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},                           // U+FFFE is no XML character
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                           // an overlong form is not UTF-8
    };
    for (const TCase& c : cases) EXPECT_EQ(XmlText(c.In), c.Out) << c.In;

    // Read back by an XML parser, the strange texts come out as written.
    const std::string xml =
        BuildReportXML("/media/\xE9t\xE9.avi", {Entry(2, 3, "a & <b>\x01"), Entry(6, 2, "\xFF\xFE")});
    // fromStdString passes the bytes through unchanged; decoding is left to the parser, guided by
    // the declaration's utf-8.
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    QStringList messages;
    QString fileName;
    while (!reader.atEnd()) {
        reader.readNext();
        // readElementText consumes the element through its end tag, so both checks run on every
        // token without skipping anything.
        if (reader.isStartElement() && reader.name() == QLatin1String("REPORT_MESSAGE"))
            messages << reader.readElementText();
        if (reader.isStartElement() && reader.name() == QLatin1String("FILE_NAME")) fileName = reader.readElementText();
    }
    // Checked after the loop: any malformed byte or character would have stopped the reader with
    // an error.
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(fileName, QString::fromUtf8("/media/\xC3\xA9t\xC3\xA9.avi"));
    EXPECT_EQ(messages, QStringList({QString::fromUtf8("a & <b>\xEF\xBF\xBD"), QString::fromUtf8("\xC3\xBF\xC3\xBE")}));
}

// Saving refuses an empty list and an existing file unless replacing was agreed, writes exactly
// BuildReportXML's bytes, and leaves only the target in the folder.
TEST(ReportXml, SaveWritesThroughATemporaryFile) {
    TTempDir dir;
    const std::string target = dir.File("report.xml");
    const std::vector<TCustomReport> reports = {Entry(2, 3, "bad chunk")};
    // An empty report list fails and creates no file at all.
    EXPECT_EQ(SaveReportXML(target, "/m.avi", {}), E_FAIL);
    EXPECT_FALSE(fs::exists(target));
    ASSERT_EQ(SaveReportXML(target, "/m.avi", reports), S_OK);
    EXPECT_EQ(ReadWholeFile(target), BuildReportXML("/m.avi", reports));

    // An existing file is never overwritten unless replacing was agreed.
    WriteWholeFile(target, "keep");
    {
        TDebugRecorder debug;
        EXPECT_EQ(SaveReportXML(target, "/m.avi", reports), E_FAIL);
        EXPECT_TRUE(debug.Contains("kzt: Error in TMediaValidationForm.SaveReportXML - XML file already exists."));
    }
    EXPECT_EQ(ReadWholeFile(target), "keep");
    ASSERT_EQ(SaveReportXML(target, "/m.avi", reports, true), S_OK);
    EXPECT_EQ(ReadWholeFile(target), BuildReportXML("/m.avi", reports));
    // An ordinary file of the user's, and nothing left beside it.
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The group-read bit must be set on the written file.
    EXPECT_NE(st.st_mode & S_IRGRP, 0u);
    // Exactly one entry in the directory: the temporary file used for writing did not remain
    // beside the report.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    TDebugRecorder debug;
    // A target in a folder that does not exist fails even with replacing allowed.
    EXPECT_EQ(SaveReportXML(dir.File("missing/report.xml"), "/m.avi", reports, true), E_FAIL);
    EXPECT_TRUE(debug.Contains("kzt: Error in TMediaValidationForm.SaveReportXML call..."));
}

// The binding can save while a run is still open; before any load it has no reports and the save
// fails.
TEST(ReportXml, BindingSavesTheReportsReceivedSoFar) {
    TTempDir dir;
    TMediaValidatorBinding binding;
    binding.PluginPath = Plugin("tp_basic");
    binding.MediaFileName = "/media/clip.avi";
    EXPECT_EQ(binding.SaveReportXML(dir.File("empty.xml")), E_FAIL);
    ASSERT_TRUE(binding.LoadPlugin());
    ASSERT_TRUE(binding.StartValidation());
    // tp_basic has sent its reports by the end of StartValidation, so saving without a stop
    // already writes all three.
    ASSERT_EQ(binding.SaveReportXML(dir.File("r.xml")), S_OK);
    EXPECT_EQ(ReadWholeFile(dir.File("r.xml")), BuildReportXML("/media/clip.avi", binding.ReportsSnapshot()));
}

// FindingOffset reads the hex value after the first "at 0x" that has digits, or after "Offset 0x";
// for example 0x4D2 gives 1234, and lower-case hex digits are accepted too.
TEST(FindingOffset, ReadsTheChunkOrTheOffsetAMessageNames) {
    const struct {
        const char* Message;
        std::optional<int64_t> Offset;
    } cases[] = {
        {"'strh' at 0x0000000000000064: stream 0 has rate or scale 0", 0x64},
        // The chunk, not the entry's own offset nor where it points.
        {"'idx1' at 0x00000000000004D2: entry 3 ('00dc', offset 0x00000004) points at 0x0000000000000010, where no "
         "chunk starts",
         0x4D2},
        {"Incomplete chunk 00dc. Chunk size exceeds the file. Offset 0x000004d2 (parser report 205)", 0x4d2},
        {"12 bytes follow the end of the last RIFF chunk, from 0x0000000000001000 to the end of the file", 0x1000},
        {"'ix00' at 0x0000000000000000: no super index points at this index chunk", 0},
        {"'JUNK' at 0x: a marker without digits, then 'LIST' at 0x00000000000000FF", 0xFF},
        {"Found 0 error(s) and 0 warning(s)", std::nullopt},
        {"21 further findings of this kind not listed: idx1 entry target", std::nullopt},
        {"'idx1' at 0xFFFFFFFFFFFFFFFFFF: larger than any file", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FindingOffset(c.Message), c.Offset) << c.Message;
}

// FindingChunk returns the quoted four-character name that goes with the offset FindingOffset
// reads; where that offset has no such name in front of it, the result is nullopt.
TEST(FindingOffset, ChunkIsTheOneWhoseOffsetIsRead) {
    const struct {
        const char* Message;
        std::optional<std::string> Chunk;
    } cases[] = {
        {"'strh' at 0x0000000000000064: stream 0 has rate or scale 0", "strh"},
        {"'idx1' at 0x00000000000004D2: entry 3 ('00dc', offset 0x00000004) points at 0x0000000000000010", "idx1"},
        {"'JUNK' at 0x: a marker without digits, then 'LIST' at 0x00000000000000FF", "LIST"},
        {"'00 dc' at 0x0000000000000010: not four characters", std::nullopt},
        {"Incomplete chunk 00dc. Chunk size exceeds the file. Offset 0x000004d2 (parser report 205)", std::nullopt},
        {"' at 0x10", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FindingChunk(c.Message), c.Chunk) << c.Message;
}
