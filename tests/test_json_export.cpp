// The JSON documents of ravelin-cli export and reports: the tree as data, the reports with their
// offsets, text that is not UTF-8, the command line, and real and damaged files against the schemas.

#include "platform/TextCodec.h"
#include "presentation/JsonExport.h"
#include "tests/AviBuilder.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sstream>
#include <tuple>

namespace {
using namespace avi;

// Runs ravelin-cli with args as one string that a shell reads, which is why callers wrap paths in
// Quote and can append redirections such as ">/dev/full" or "> file". The prefix is shell text
// placed before the program, such as "cd DIR && ".
TProgramRun Cli(const std::string& args, const std::string& prefix = "") {
    return RunProgram(RAVELIN_CLI, args, prefix);
}

// Wraps s in single quotes without escaping anything inside, so it holds only for strings with no
// single quote; every name quoted in this file has none.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Parses strictly: valid UTF-8 or a failure, nothing after the document.
rapidjson::Document Parse(const std::string& text) {
    rapidjson::Document doc;
    // The length is passed so a NUL byte in text does not end the input early. The
    // validate-encoding flag makes rapidjson fail on bytes that are not UTF-8, and without the
    // stop-when-done flag any non-space text after the document is also an error.
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    // EXPECT and not ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value. The message gives rapidjson's reason, the byte offset and the first 400
    // characters, and the document is returned even when it failed.
    EXPECT_FALSE(doc.HasParseError()) << rapidjson::GetParseError_En(doc.GetParseError()) << " at "
                                      << doc.GetErrorOffset() << " in " << text.substr(0, 400);
    return doc;
}

// Compact serialization, without spaces, so it can be compared as exact text (the dwFlags check
// below) and printed in failure messages.
std::string Dump(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// The path of the first place where two values differ, or empty when they are equal.
std::string Difference(const rapidjson::Value& a, const rapidjson::Value& b, const std::string& path = "") {
    // Compares the rapidjson types first, so true against false, or a number against a string,
    // stops at this path with " (type)". Paths join member names and array indexes, as in
    // "/0/children/1/size".
    if (a.GetType() != b.GetType()) return path + " (type)";
    if (a.IsObject()) {
        // Equal member counts together with every member of a being found in b make the two key
        // sets the same. Member order is not compared, so the expected JSON may list keys in any
        // order.
        if (a.MemberCount() != b.MemberCount()) return path + " (member count)";
        for (const auto& m : a.GetObject()) {
            const std::string at = path + "/" + m.name.GetString();
            if (!b.HasMember(m.name)) return at + " (missing)";
            if (std::string d = Difference(m.value, b[m.name], at); !d.empty()) return d;
        }
        return "";
    }
    if (a.IsArray()) {
        // Arrays must match position by position, so the order of chunks, entries and flag names
        // counts.
        if (a.Size() != b.Size()) return path + " (size)";
        for (rapidjson::SizeType i = 0; i < a.Size(); ++i)
            if (std::string d = Difference(a[i], b[i], path + "/" + std::to_string(i)); !d.empty()) return d;
        return "";
    }
    return a == b ? "" : path;
}

// One line of the text reports command, split into its number, its type word and the rest of the
// line.
struct TTextReport {
    int Code;
    std::string Type, Message;
};

// The lines of ravelin-cli reports FILE, taken apart.
std::vector<TTextReport> TextReports(const std::string& path) {
    const auto run = Cli("reports " + Quote(path));
    std::vector<TTextReport> out;
    std::istringstream lines(run.Out);
    for (std::string line; std::getline(lines, line);) {
        // The line is read as "CODE TYPE: MESSAGE", split at the first space and the first ": ".
        // For "205 Error: x", blank is 3 and colon is 9, so Type is substr(4, 5), which is
        // "Error", and Message is "x". A line that does not start with digits makes stoi throw.
        const size_t blank = line.find(' '), colon = line.find(": ");
        out.push_back(
            {std::stoi(line.substr(0, blank)), line.substr(blank + 1, colon - blank - 1), line.substr(colon + 2)});
    }
    return out;
}

// hdrl with one video stream, movi with one frame, idx1 with its entry; 260 bytes.
std::string SmallAvi() {
    // The RIFF size 252 is 260 - 8. The idx1 entry is flagged 0x10 and gives offset 4, counted
    // from movi's list type at byte 220: the 00dc chunk sits at 224.
    return Riff("AVI ", {List("hdrl", {Avih(), List("strl", {Strh(), StrfVideo()})}),
                         List("movi", {Chunk("00dc", "abcd")}), Chunk("idx1", "00dc" + U32(0x10) + U32(4) + U32(4))});
}
} // namespace

TEST(JsonExport, SmallFileAsData) {
    TTempDir dir;
    const std::string path = dir.File("small.avi");
    WriteWholeFile(path, SmallAvi());
    const auto run = Cli("export --format json " + Quote(path));
    ASSERT_EQ(run.Status, 0) << run.Err;
    const rapidjson::Document doc = Parse(run.Out);
    ASSERT_TRUE(doc.IsObject());

    // The expected tree holds "PATH" where the file name goes, and the real path is put in after
    // the copy.
    const rapidjson::Document expected = Parse(R"({
      "file": "PATH", "size": 260,
      "chunks": [{"offset": 0, "id": "RIFF", "size": 252, "type": "AVI ", "children": [
        {"offset": 12, "id": "LIST", "size": 192, "type": "hdrl", "children": [
          {"offset": 24, "id": "avih", "size": 56, "record": {
            "dwMicroSecPerFrame": 40000, "dwMaxBytesPerSec": 100000, "dwPaddingGranularity": 0,
            "dwFlags": {"value": 16, "names": ["AVIF_HASINDEX"]}, "dwTotalFrames": 2, "dwInitialFrames": 0,
            "dwStreams": 2, "dwSuggestedBufferSize": 4096, "dwWidth": 64, "dwHeight": 48,
            "dwReserved": [0, 0, 0, 0]}},
          {"offset": 88, "id": "LIST", "size": 116, "type": "strl", "children": [
            {"offset": 100, "id": "strh", "size": 56, "record": {
              "fccType": "vids", "fccHandler": "FMP4", "dwFlags": {"value": 0, "names": []}, "wPriority": 0,
              "wLanguage": 0, "dwInitialFrames": 0, "dwScale": 1, "dwRate": 25, "dwStart": 0, "dwLength": 2,
              "dwSuggestedBufferSize": 4096, "dwQuality": 4294967295, "dwSampleSize": 0,
              "rcFrame": {"left": 0, "top": 0, "right": 64, "bottom": 48}}},
            {"offset": 164, "id": "strf", "size": 40, "record": {
              "biSize": 40, "biWidth": 64, "biHeight": 48, "biPlanes": 1, "biBitCount": 24,
              "biCompression": "FMP4", "biSizeImage": 9216, "biXPelsPerMeter": 0, "biYPelsPerMeter": 0,
              "biClrUsed": 0, "biClrImportant": 0}}]}]},
        {"offset": 212, "id": "LIST", "size": 16, "type": "movi", "children": [
          {"offset": 224, "id": "00dc", "size": 4}]},
        {"offset": 236, "id": "idx1", "size": 16, "entries": [
          {"ckid": "00dc", "dwFlags": {"value": 16, "names": ["AVIIF_KEYFRAME"]}, "dwChunkOffset": 4,
           "dwChunkLength": 4}]}]}]})");
    // expected is const, so it is copied into a document with its own allocator before SetString
    // can change the "file" member.
    rapidjson::Document want;
    want.CopyFrom(expected, want.GetAllocator());
    want["file"].SetString(path.c_str(), want.GetAllocator());
    // Only these three members are compared with the fixed tree. The reports are checked against
    // the text command below, so their wording lives in one place.
    for (const char* key : {"file", "size", "chunks"}) {
        ASSERT_TRUE(doc.HasMember(key)) << key;
        EXPECT_EQ(Difference(doc[key], want[key]), "")
            << key << "\n got: " << Dump(doc[key]) << "\nwant: " << Dump(want[key]);
    }

    // The reports are the ones ravelin-cli reports lists, with the offset none of these names.
    const auto text = TextReports(path);
    ASSERT_TRUE(doc["reports"].IsArray());
    ASSERT_EQ(doc["reports"].Size(), text.size());
    // This well-formed file still gives at least one report, so the loop below is not empty.
    ASSERT_FALSE(text.empty());
    for (rapidjson::SizeType i = 0; i < text.size(); ++i) {
        const auto& r = doc["reports"][i];
        EXPECT_EQ(r["code"].GetInt(), text[i].Code);
        EXPECT_EQ(std::string(r["type"].GetString()), text[i].Type);
        EXPECT_EQ(std::string(r["message"].GetString()), text[i].Message);
        // Export's reports keep text reports' order and fields, and for this file each offset is
        // null.
        EXPECT_TRUE(r["offset"].IsNull()) << text[i].Message;
    }
}

TEST(JsonExport, TextThatIsNotUtf8BecomesValidUtf8) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"}, // valid UTF-8 stays
        {"\xff\x80", "\xc3\xbf\xc2\x80"},                                 // stray bytes as Latin-1
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},                                 // overlong form
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},                     // surrogate
        {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},         // above U+10FFFF
        {"a\xe2\x82", "a\xc3\xa2\xc2\x82"},                               // cut short at the end
        {std::string("\x01\0z", 3), std::string("\x01\0z", 3)},           // control bytes are the writer's job
    };
    // Valid UTF-8 is kept as it is. Otherwise each byte is taken as a Latin-1 code point, so
    // "\xc0\xaf" becomes C3 80 C2 AF. NUL and other control bytes come back unchanged and are left
    // for the JSON writer to escape.
    for (const auto& c : cases) EXPECT_EQ(JsonText(c.in), c.out) << c.in;
    // The FourCC text follows the integer's bytes from low to high. 0xA9C30100 gives 00 01 C3 A9;
    // 00 and 01 stay, C3 becomes C3 83 and A9 becomes C2 A9.
    EXPECT_EQ(JsonFourCC(MakeFourCC("AVI ")), "AVI ");
    // A FourCC is four bytes, never text: even a valid UTF-8 pair is taken byte by byte.
    EXPECT_EQ(JsonFourCC(0xA9C30100u), std::string("\0\x01\xc3\x83\xc2\xa9", 6));
}

// A file cut short: the reader's reports carry the offsets their messages name, the summary none;
// reports --format json lists the same reports as the text lines.
TEST(JsonExport, DamagedFileReports) {
    TTempDir dir;
    const std::string path = dir.File("cut.avi");
    // Cutting at 230 keeps the 00dc header at 224 only up to its name and two bytes of its size,
    // and drops idx1, which began at 236.
    WriteWholeFile(path, SmallAvi().substr(0, 230));
    const auto run = Cli("export --format json " + Quote(path));
    ASSERT_EQ(run.Status, 0) << run.Err;
    const rapidjson::Document doc = Parse(run.Out);
    std::vector<std::tuple<int, std::string, int64_t>> located;
    for (const auto& r : doc["reports"].GetArray()) {
        // Codes under 300 must carry an integer offset, while codes from 300 up must have a null
        // offset.
        if (r["code"].GetInt() < 300) {
            ASSERT_TRUE(r["offset"].IsInt64()) << r["message"].GetString();
            located.emplace_back(r["code"].GetInt(), r["type"].GetString(), r["offset"].GetInt64());
        } else {
            EXPECT_TRUE(r["offset"].IsNull()) << r["message"].GetString();
        }
    }
    // RIFF and movi reach past the end, the frame's header is cut after its name, the read after it
    // finds the end, and the RIFF's last child overran it.
    EXPECT_EQ(
        located,
        (std::vector<std::tuple<int, std::string, int64_t>>{
            {205, "Error", 0}, {205, "Error", 212}, {203, "Error", 230}, {202, "Error", 236}, {206, "Warning", 0}}));

    const auto reports = Cli("reports --format json " + Quote(path));
    ASSERT_EQ(reports.Status, 0) << reports.Err;
    const rapidjson::Document list = Parse(reports.Out);
    const auto text = TextReports(path);
    ASSERT_TRUE(list.IsArray());
    ASSERT_EQ(list.Size(), text.size());
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const auto& r = list[i];
        // reports --format json is a bare array whose items have exactly code, type and message,
        // with no offset member, unlike the reports inside export.
        EXPECT_EQ(r.MemberCount(), 3u);
        EXPECT_EQ(r["code"].GetInt(), text[i].Code);
        EXPECT_EQ(std::string(r["type"].GetString()), text[i].Type);
        EXPECT_EQ(std::string(r["message"].GetString()), text[i].Message);
    }
}

// Control bytes and bytes that are not UTF-8 in chunk ids, list types, report messages and the file
// name still give a document that parses strictly, with each byte kept.
TEST(JsonExport, BytesThatAreNotTextGiveValidJson) {
    TTempDir dir;
    // The name mixes a control byte (0x01), a byte that is not UTF-8 (0xFF) and a valid é (C3 A9).
    const std::string name = "n\x01\xff\xc3\xa9.avi";
    const std::string path = dir.File(name);
    const std::string info = List("IN\xfe\x1f", {Chunk("I\x01\x80\xff", "text\xff\x01"), Chunk("q\"\\\x1f", "ab")});
    // The ckid holds a quote, a backslash, a NUL and a lone 0xE9. The writer has to escape the
    // first three for the document to parse back, and 0xE9 becomes C3 A9. Flags 0x11 are listed as
    // AVIIF_LIST then AVIIF_KEYFRAME.
    const std::string idx1 = Chunk("idx1", std::string("\\\"\0\xe9", 4) + U32(0x11) + U32(4) + U32(2));
    // ChunkDeclared gives the last chunk a declared size of 100 over five bytes, which yields the
    // "Incomplete chunk" report checked below. In the output, children 0 to 3 are hdrl, the odd
    // list, idx1 and this chunk.
    std::string bytes = Riff("AVI ", {List("hdrl", {Avih()}), info, idx1, ChunkDeclared("\xe9\x02zz", 100, "short")});
    WriteWholeFile(path, bytes);

    // Run from inside the directory with a "./" path so the "file" member is exactly the given
    // name with its bytes converted: 0xFF becomes C3 BF, while 0x01 and é stay.
    const auto run = Cli("export --format json ./" + Quote(name), "cd " + Quote(dir.Path()) + " && ");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const rapidjson::Document doc = Parse(run.Out);
    ASSERT_TRUE(doc.IsObject());
    EXPECT_EQ(std::string(doc["file"].GetString()), "./n\x01\xc3\xbf\xc3\xa9.avi");
    const auto& riff = doc["chunks"][0]["children"];
    EXPECT_EQ(std::string(riff[1]["type"].GetString()), "IN\xc3\xbe\x1f");
    EXPECT_EQ(std::string(riff[1]["children"][0]["id"].GetString()), "I\x01\xc2\x80\xc3\xbf");
    EXPECT_EQ(std::string(riff[1]["children"][1]["id"].GetString()), "q\"\\\x1f");
    const auto& entry = riff[2]["entries"][0];
    // Built with its length because the NUL would end a string made from the C pointer.
    EXPECT_EQ(std::string(entry["ckid"].GetString(), entry["ckid"].GetStringLength()),
              std::string("\\\"\0\xc3\xa9", 5));
    EXPECT_EQ(Dump(entry["dwFlags"]), R"({"value":17,"names":["AVIIF_LIST","AVIIF_KEYFRAME"]})");
    EXPECT_EQ(std::string(riff[3]["id"].GetString()), "\xc3\xa9\x02zz");
    bool named = false;
    for (const auto& r : doc["reports"].GetArray())
        named |= std::string(r["message"].GetString()).find("Incomplete chunk \xc3\xa9\x02zz.") == 0;
    EXPECT_TRUE(named) << Dump(doc["reports"]);

    const auto reports = Cli("reports --format json ./" + Quote(name), "cd " + Quote(dir.Path()) + " && ");
    ASSERT_EQ(reports.Status, 0) << reports.Err;
    EXPECT_TRUE(Parse(reports.Out).IsArray());
}

TEST(JsonExportCli, OptionOutputsAndFailures) {
    TTempDir dir;
    const std::string ok = Quote(dir.File("ok.avi"));
    WriteWholeFile(dir.File("ok.avi"), MinimalAvi());
    WriteWholeFile(dir.File("wave.wav"), Riff("WAVE", {}));
    const auto json = Cli("export " + ok + " --format json");
    ASSERT_EQ(json.Status, 0) << json.Err;
    EXPECT_TRUE(Parse(json.Out).IsObject());
    // -o gets what standard output gets; text is the default.
    const std::string out = dir.File("out.json");
    const auto toFile = Cli("export --format json " + ok + " -o " + Quote(out));
    EXPECT_EQ(toFile.Status, 0) << toFile.Err;
    EXPECT_EQ(toFile.Out, "");
    EXPECT_TRUE(ReadWholeFile(out) == json.Out);
    // Leaving out --format gives the same output as --format text for both commands.
    EXPECT_TRUE(Cli("export --format text " + ok).Out == Cli("export " + ok).Out);
    EXPECT_EQ(Cli("reports --format text " + ok).Out, Cli("reports " + ok).Out);

    struct Case {
        std::string args;
        int status;
        std::string err; // exact, or the start of it
    } cases[] = {
        {"export --format xml " + ok, 2, "ravelin-cli export: --format: xml is not text, json or csv."},
        {"reports --format JSON " + ok, 2, "ravelin-cli reports: --format: JSON is not text or json."},
        {"reports " + ok + " --format", 2, "ravelin-cli reports: --format: 1 required text|json missing."},
        {"export --format json " + Quote(dir.File("missing.avi")), 1, "File not found.\n"},
        {"reports --format json " + Quote(dir.File("wave.wav")), 1, "Invalid AVI file.\n"},
        {"export --format json " + ok + " >/dev/full", 1,
         "ravelin-cli: cannot write the export: No space left on device\n"},
        {"reports --format json " + ok + " >/dev/full", 1,
         "ravelin-cli: cannot write the reports: No space left on device\n"},
        {"export --format json " + ok + " -o " + Quote(dir.Path()), 1, "ravelin-cli: cannot "},
    };
    for (const auto& c : cases) {
        const auto run = Cli(c.args);
        EXPECT_EQ(run.Status, c.status) << c.args;
        // Only the start of the error is compared, since for some cases (such as -o naming a
        // directory) only the prefix is fixed.
        EXPECT_EQ(run.Err.substr(0, c.err.size()), c.err) << c.args;
        // Each failure is reported on exactly one line of standard error.
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << c.args << ": " << run.Err;
        if (c.status != 0) {
            EXPECT_EQ(run.Out, "") << c.args;
        }
    }
}

// Real files written by ffmpeg and damaged ones, checked against the published schemas.
TEST(JsonExportSchema, RealAndDamagedFilesMatchTheSchemas) {
    TTempDir dir;
    std::vector<std::string> files = {MakeFfmpegAvi(dir, "mpeg4-pcm.avi"),
                                      MakeFfmpegAvi(dir, "mjpeg.avi", "-an -c:v mjpeg -pix_fmt yuvj420p")};
    const std::string whole = ReadWholeFile(files[0]);
    files.push_back(dir.File("cut.avi"));
    // Half of the first ffmpeg file, so the tree ends inside a chunk.
    WriteWholeFile(files.back(), whole.substr(0, whole.size() / 2));
    files.push_back(dir.File("odd-bytes.avi"));
    WriteWholeFile(files.back(), Riff("AVI ", {List("hdrl", {Avih(), List("strl", {Strh(), StrfVideo()})}),
                                               List("IN\xfe\x1f", {Chunk("I\x01\x80\xff", "t\xff\x01")}),
                                               ChunkDeclared("\xe9\x02zz", 100, "short")}));
    // OpenDML records the small ffmpeg files leave out (their super index space stays JUNK), and a
    // DV stream.
    files.push_back(dir.File("odml.avi"));
    // A super index with one entry whose duration is 2, which gives the "dwDuration":2 checked
    // below.
    const std::string indx = Chunk("indx", U16(4) + U8(0) + U8(0) + U32(1) + "00dc" + U32(0) + U32(0) + U32(0) +
                                               U64(0x1234) + U32(40) + U32(2));
    // A standard index with base offset 0x1000, which gives "qwBaseOffset":4096. Its first entry's
    // size 0x80000010 is expected as the raw 2147483664.
    const std::string ix00 = Chunk("ix00", U16(2) + U8(0) + U8(1) + U32(2) + "00dc" + U64(0x1000) + U32(0) + U32(8) +
                                               U32(0x80000010) + U32(40) + U32(16));
    const std::string ix01 = Chunk("ix01", U16(6) + U8(0) + U8(1) + U32(1) + "01wb" + U64(0) + U32(0) + U64(0x2000) +
                                               U32(16) + U32(1) + U32(2) + U32(0));
    TStreamHeader dv;
    // The DV stream's 32-byte strf is filled with 0x11, so each of its 32-bit fields reads
    // 0x11111111, which is the 286331153 expected for dwDVVAuxCtl.
    dv.Type = "iavs";
    dv.Handler = "dvsd";
    WriteWholeFile(files.back(),
                   Riff("AVI ", {List("hdrl", {Avih(), List("strl", {Strh(), StrfVideo(), indx}),
                                               List("strl", {Strh(dv), Chunk("strf", std::string(32, '\x11'))}),
                                               List("odml", {Chunk("dmlh", U32(2) + std::string(244, '\0'))})}),
                                 List("movi", {ix00, ix01})}));
    files.push_back(dir.File("truncated-strh.avi"));
    // A strh chunk cut to its first 30 bytes, so its record is incomplete.
    WriteWholeFile(files.back(), Riff("AVI ", {List("hdrl", {Avih(), List("strl", {Strh().substr(0, 30)})})}));

    std::string exports, reports;
    // Each file is exported with -o and listed through a shell redirection. The names are gathered
    // so that each schema is checked in one run over all the files.
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string exportJson = dir.File("export" + std::to_string(i) + ".json");
        const std::string reportsJson = dir.File("reports" + std::to_string(i) + ".json");
        const auto run = Cli("export --format json " + Quote(files[i]) + " -o " + Quote(exportJson));
        ASSERT_EQ(run.Status, 0) << files[i] << ": " << run.Err;
        ASSERT_EQ(Cli("reports --format json " + Quote(files[i]) + " > " + Quote(reportsJson)).Status, 0) << files[i];
        exports += " " + Quote(exportJson);
        reports += " " + Quote(reportsJson);
    }
    // Every kind of record and entry is met.
    const std::string real = ReadWholeFile(dir.File("export0.json"));
    // Index 4 is odml.avi, after the two ffmpeg files, the cut file and the odd-bytes file.
    const std::string odml = ReadWholeFile(dir.File("export4.json"));
    for (const char* key : {"\"dwChunkLength\"", "\"nBlockAlign\"", "\"biCompression\":\"FMP4\""})
        EXPECT_NE(real.find(key), std::string::npos) << key;
    EXPECT_NE(ReadWholeFile(dir.File("export1.json")).find("\"biCompression\":\"MJPG\""), std::string::npos);
    for (const char* key : {"\"dwGrandFrames\":2", "\"dwDuration\":2", "\"qwBaseOffset\":4096", "\"dwSize\":2147483664",
                            "\"dwRealLocation\":2", "\"dwDVVAuxCtl\":286331153"})
        EXPECT_NE(odml.find(key), std::string::npos) << key;

    // The schema checker is run through the Python interpreter. Exit status 0 means every listed
    // document passed, and 2>&1 puts its output into log for the failure message.
    const std::string check = std::string(RAVELIN_PYTHON) + " " + CHECK_JSON_SCHEMA + " ";
    std::string log;
    EXPECT_EQ(RunCommand(check + Quote(std::string(DOCS_DIR) + "/export.schema.json") + exports + " 2>&1", &log), 0)
        << log;
    EXPECT_EQ(RunCommand(check + Quote(std::string(DOCS_DIR) + "/reports.schema.json") + reports + " 2>&1", &log), 0)
        << log;

    // The check does fail a document that breaks the schema: here a chunk without its size.
    std::string broken = real;
    // Renames the first "size" after "chunks", which is the RIFF chunk's own size. 7 is the length
    // of "\"size\":".
    broken.replace(broken.find("\"size\":", broken.find("\"chunks\"")), 7, "\"sizes\":");
    WriteWholeFile(dir.File("broken.json"), broken);
    // Exit status 1 shows the checker does reject a document missing a required member, so the
    // passes above prove something.
    EXPECT_EQ(RunCommand(check + Quote(std::string(DOCS_DIR) + "/export.schema.json") + " " +
                         Quote(dir.File("broken.json")) + " >/dev/null 2>&1"),
              1);
}
