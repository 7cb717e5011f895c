// The stream tables' formats. JSON (docs/streams.schema.json) through RapidJSON's writer, handed to
// the descriptor a block at a time; CSV (RFC 4180, CR LF lines, a header line) holds numbers only.

#include "presentation/StreamFormats.h"

#include "platform/AtomicFile.h"
#include "platform/FourCC.h"
#include "platform/TextCodec.h"
#include "presentation/StructureExport.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

// The attribute lets the compiler check the arguments against the format string.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the text at 255 characters and always ends it with a terminator, so the
    // result never exceeds that length.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The value is cast to unsigned, so a negative offset prints as its 64-bit two's complement; 255
// gives 0x00000000000000FF.
std::string Hex16(int64_t value) { return Printed("0x%016" PRIX64, static_cast<uint64_t>(value)); }

// Joins only the nonzero counts with ", ": 3 from the index, 0 from the data and 2 undecided give
// "3 from the index, 2 undecided"; all zeros give an empty string.
std::string KeySources(const TStreamSummary& s) {
    std::string text;
    const auto add = [&text](int64_t count, const char* what) {
        if (count == 0) return;
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    add(s.KeysFromIndex, "from the index");
    add(s.KeysFromData, "from the data");
    add(s.KeysUnknown, "undecided");
    return text;
}

// ---- JSON

using TJson = rapidjson::Writer<rapidjson::StringBuffer>;

// Members are built in declaration order, so FBuffer exists before W binds to it in the
// constructor; W must stay declared after FBuffer.
class TJsonOut {
public:
    explicit TJsonOut(int fd) : FFd(fd), W(FBuffer) {}
    // Hands what has gathered to the descriptor once it fills a block. Throws EExportWrite.
    void Drain(bool all = false) {
        // Below 64 KiB nothing is written unless all is set, so loops that call Drain after each
        // row hold at most about one block plus one row.
        if (!all && FBuffer.GetSize() < (size_t{1} << 16)) return;
        const int error = WriteAll(FFd, std::string_view(FBuffer.GetString(), FBuffer.GetSize()));
        // The buffer is cleared even when the write failed, before the throw.
        FBuffer.Clear();
        if (error != 0) throw EExportWrite(std::strerror(error));
    }
    // The document's closing line end, and everything to the descriptor.
    void Finish() {
        // Put goes straight into the buffer, so the line end follows the closed root object
        // without the writer seeing it.
        FBuffer.Put('\n');
        Drain(true);
    }
    void FourCC(uint32_t value) {
        const std::string text = JsonFourCC(value);
        W.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
    }

private:
    int FFd;
    rapidjson::StringBuffer FBuffer;

public:
    TJson W;
};

// One object per stream; gop is null when there are no groups, largest when LargestFrame is
// negative, and interleave when Against is negative.
void JsonSummary(TJsonOut& j, const TStreamTable& s) {
    const TStreamSummary& sum = s.Summary;
    TJson& w = j.W;
    w.StartObject();
    w.Key("frames"), w.Int64(sum.Frames);
    w.Key("empty_frames"), w.Int64(sum.EmptyFrames);
    w.Key("key_frames"), w.Int64(sum.KeyFrames);
    w.Key("key_frames_from");
    w.StartObject();
    w.Key("index"), w.Int64(sum.KeysFromIndex);
    w.Key("data"), w.Int64(sum.KeysFromData);
    w.Key("undecided"), w.Int64(sum.KeysUnknown);
    w.EndObject();
    w.Key("bytes"), w.Int64(sum.Bytes);
    w.Key("duration"), w.Double(sum.Duration);
    w.Key("gop");
    if (sum.GopCount > 0) {
        w.StartObject();
        w.Key("count"), w.Int64(sum.GopCount);
        w.Key("min"), w.Int64(sum.GopMin);
        w.Key("mean"), w.Double(sum.GopMean);
        w.Key("max"), w.Int64(sum.GopMax);
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key("bitrate");
    w.StartObject();
    w.Key("mean"), w.Double(sum.MeanBitrate);
    w.Key("peak"), w.Double(sum.PeakBitrate);
    w.EndObject();
    w.Key("largest");
    if (sum.LargestFrame >= 0) {
        w.StartObject();
        w.Key("frame"), w.Int64(sum.LargestFrame);
        // LargestFrame is used as an index into Frames whenever it is not negative.
        w.Key("offset"), w.Int64(s.Frames[static_cast<size_t>(sum.LargestFrame)].Offset);
        w.Key("size"), w.Int64(sum.LargestSize);
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key("interleave");
    if (sum.Against >= 0) {
        w.StartObject();
        w.Key("against"), w.Int(sum.Against);
        w.Key("bytes"), w.Int64(sum.InterleaveBytes);
        w.Key("frame"), w.Int64(sum.InterleaveFrame);
        w.Key("seconds"), w.Double(sum.InterleaveSeconds);
        w.EndObject();
    } else {
        w.Null();
    }
    w.EndObject();
}

// Adds one key and array to the stream's open object, chosen by per, and calls Drain after every
// row so that millions of rows never gather at once.
void JsonRows(TJsonOut& j, const TStreamTable& s, TStreamsPer per) {
    TJson& w = j.W;
    switch (per) {
    case TStreamsPer::Frame:
        w.Key("frames");
        w.StartArray();
        for (size_t i = 0; i < s.Frames.size(); ++i) {
            const TStreamFrame& f = s.Frames[i];
            w.StartObject();
            w.Key("index"), w.Int64(static_cast<int64_t>(i));
            w.Key("time"), w.Double(s.TimeOf(static_cast<int64_t>(i)));
            w.Key("offset"), w.Int64(f.Offset);
            w.Key("size"), w.Int64(f.Size);
            w.Key("key"), w.Bool(f.Key);
            w.EndObject();
            j.Drain();
        }
        w.EndArray();
        break;
    case TStreamsPer::Second:
        w.Key("seconds");
        w.StartArray();
        for (const TStreamSecond& sec : s.Seconds) {
            w.StartObject();
            w.Key("second"), w.Int64(sec.Second);
            w.Key("first_frame"), w.Int64(sec.FirstFrame);
            w.Key("frames"), w.Int64(sec.Frames);
            w.Key("bytes"), w.Int64(sec.Bytes);
            w.Key("key_frames"), w.Int64(sec.KeyFrames);
            w.EndObject();
            j.Drain();
        }
        w.EndArray();
        break;
    case TStreamsPer::Gop:
        w.Key("gops");
        w.StartArray();
        for (size_t g = 0; g < s.Gops.size(); ++g) {
            const TStreamGop& gop = s.Gops[g];
            w.StartObject();
            w.Key("index"), w.Int64(static_cast<int64_t>(g));
            w.Key("first_frame"), w.Int64(gop.FirstFrame);
            w.Key("frames"), w.Int64(gop.Frames);
            w.Key("time"), w.Double(s.TimeOf(gop.FirstFrame));
            // A group's offset is that of its first frame, read from the frame table.
            w.Key("offset"), w.Int64(s.Frames[static_cast<size_t>(gop.FirstFrame)].Offset);
            w.Key("bytes"), w.Int64(gop.Bytes);
            w.Key("key"), w.Bool(gop.StartsWithKey);
            w.EndObject();
            j.Drain();
        }
        w.EndArray();
        break;
    }
}

// These are also the names ParseStreamsPer accepts, so the "per" written into a document parses
// back to the same value; an unlisted value falls back to "frame".
const char* PerName(TStreamsPer per) {
    switch (per) {
    case TStreamsPer::Frame: return "frame";
    case TStreamsPer::Second: return "second";
    case TStreamsPer::Gop: return "gop";
    }
    return "frame";
}

// The FILE argument is ignored; the header and summaries reach fd with the first full block or
// with Finish at the end.
void WriteJson(std::FILE*, int fd, const TStreamsSource& source, TStreamsPer per) {
    TJsonOut j(fd);
    TJson& w = j.W;
    w.StartObject();
    const std::string name = JsonText(source.FileName);
    // The file name goes through JsonText, so the text follows the same UTF-8 or Latin-1 rules as
    // the rest of the output.
    w.Key("file"), w.String(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
    w.Key("size"), w.Int64(source.FileSize);
    w.Key("per"), w.String(PerName(per));
    w.Key("unassigned_chunks"), w.Int64(source.Data.Unassigned);
    w.Key("streams");
    w.StartArray();
    for (const TStreamTable& s : source.Data.Streams) {
        w.StartObject();
        w.Key("stream"), w.Int(s.Number);
        // Each comma expression writes the key and then its value.
        w.Key("type"), j.FourCC(s.Type);
        w.Key("handler"), j.FourCC(s.Handler);
        w.Key("compression"), w.Uint(s.Compression);
        w.Key("summary");
        JsonSummary(j, s);
        JsonRows(j, s, per);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    j.Finish();
}

// ---- CSV

class TCsv {
public:
    // A line is built in FLine: Int and Time put a comma before every field but the first, and End
    // writes the line and clears it. Line writes a whole line at once without touching FLine, so
    // it belongs between rows only.
    explicit TCsv(int fd) : FWriter(fd) {}
    TCsv& Int(int64_t value) {
        Comma();
        char digits[24];
        // 24 characters hold any int64, sign included.
        FLine.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        return *this;
    }
    TCsv& Time(double value) {
        Comma();
        char digits[32];
        // Fixed with six decimals: 1.5 seconds becomes 1.500000.
        FLine.append(digits, std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6).ptr);
        return *this;
    }
    void Line(std::string_view text) { FWriter.WriteLine(text); }
    void End() {
        FWriter.WriteLine(FLine);
        FLine.clear();
    }
    void Flush() { FWriter.Flush(); }

private:
    void Comma() {
        if (!FLine.empty()) FLine.push_back(',');
    }
    TStructureExportWriter FWriter;
    std::string FLine;
};

// Frames in file order, as a reader meets them.
void CsvFrames(TCsv& csv, const TStreamsData& data) {
    csv.Line("stream,index,time,offset,size,key");
    std::vector<size_t> next(data.Streams.size(), 0);
    for (;;) {
        const TStreamTable* first = nullptr;
        for (const TStreamTable& s : data.Streams) {
            const size_t i = next[static_cast<size_t>(s.Number)];
            if (i < s.Frames.size() &&
                (first == nullptr ||
                 s.Frames[i].Offset < first->Frames[next[static_cast<size_t>(first->Number)]].Offset))
                first = &s;
        }
        // The loop ends when every stream has given all its frames.
        if (first == nullptr) break;
        const auto i = static_cast<int64_t>(next[static_cast<size_t>(first->Number)]++);
        const TStreamFrame& f = first->Frames[static_cast<size_t>(i)];
        csv.Int(first->Number).Int(i).Time(first->TimeOf(i)).Int(f.Offset).Int(f.Size).Int(f.Key ? 1 : 0).End();
    }
}

// The frame view merges all streams in file order, while the second and GOP views list one stream
// after another; the final Flush hands what is left to fd.
void WriteCsv(std::FILE*, int fd, const TStreamsSource& source, TStreamsPer per) {
    TCsv csv(fd);
    const TStreamsData& data = source.Data;
    switch (per) {
    case TStreamsPer::Frame: CsvFrames(csv, data); break;
    case TStreamsPer::Second:
        csv.Line("stream,second,first_frame,frames,bytes,key_frames");
        for (const TStreamTable& s : data.Streams)
            for (const TStreamSecond& sec : s.Seconds)
                csv.Int(s.Number)
                    .Int(sec.Second)
                    .Int(sec.FirstFrame)
                    .Int(sec.Frames)
                    .Int(sec.Bytes)
                    .Int(sec.KeyFrames)
                    .End();
        break;
    case TStreamsPer::Gop:
        csv.Line("stream,index,first_frame,frames,time,offset,bytes,key");
        for (const TStreamTable& s : data.Streams)
            for (size_t g = 0; g < s.Gops.size(); ++g) {
                const TStreamGop& gop = s.Gops[g];
                csv.Int(s.Number).Int(static_cast<int64_t>(g)).Int(gop.FirstFrame).Int(gop.Frames);
                csv.Time(s.TimeOf(gop.FirstFrame)).Int(s.Frames[static_cast<size_t>(gop.FirstFrame)].Offset);
                csv.Int(gop.Bytes).Int(gop.StartsWithKey ? 1 : 0).End();
            }
        break;
    }
    csv.Flush();
}

// ---- text

void WriteText(std::FILE* out, int, const TStreamsSource& source, TStreamsPer) {
    // A copy gives the null-terminated text that %s needs.
    const std::string name(source.FileName);
    std::fprintf(out, "File: %s (%" PRId64 " bytes)\n", name.c_str(), source.FileSize);
    // The text format writes only the summaries, whatever per is.
    if (source.Data.Streams.empty()) std::fputs("No stream in the header list.\n", out);
    for (const TStreamTable& s : source.Data.Streams)
        for (const std::string& line : StreamSummaryLines(s)) std::fprintf(out, "%s\n", line.c_str());
    if (source.Data.Unassigned > 0)
        std::fprintf(out, "Data chunks naming no stream of the header: %" PRId64 "\n", source.Data.Unassigned);
    if (std::fflush(out) != 0 || std::ferror(out)) throw EExportWrite(std::strerror(errno));
}

constexpr TStreamsFormat Formats[] = {
    {"text", WriteText, false},
    {"json", WriteJson, true},
    {"csv", WriteCsv, true},
};

} // namespace

std::span<const TStreamsFormat> StreamsFormats() { return Formats; }

const TStreamsFormat* FindStreamsFormat(std::string_view name) {
    const auto it = std::find_if(std::begin(Formats), std::end(Formats),
                                 [name](const TStreamsFormat& f) { return f.Name == name; });
    return it != std::end(Formats) ? it : nullptr;
}

// On false, per is left as it was.
bool ParseStreamsPer(std::string_view name, TStreamsPer& per) {
    for (const TStreamsPer p : {TStreamsPer::Frame, TStreamsPer::Second, TStreamsPer::Gop})
        if (name == PerName(p)) {
            per = p;
            return true;
        }
    return false;
}

std::string StreamTitle(const TStreamTable& s) {
    // Audio is named by its compression as four hex digits: 0x55 prints "auds format 0x0055".
    if (s.Type == FOURCC_auds) return Printed("auds format 0x%04X", s.Compression);
    // Video with a nonzero compression is named by it, anything else by the handler, and a codec
    // of 0 adds nothing after the type.
    const uint32_t codec = s.Type == FOURCC_vids && s.Compression != 0 ? s.Compression : s.Handler;
    return FourCCToStr(s.Type) + (codec != 0 ? " " + FourCCToStr(codec) : std::string());
}

std::vector<std::string> StreamSummaryLines(const TStreamTable& s) {
    const TStreamSummary& sum = s.Summary;
    std::vector<std::string> lines;
    lines.push_back("Stream " + std::to_string(s.Number) + ": " + StreamTitle(s));
    std::string frames = Printed("  frames: %" PRId64, sum.Frames);
    if (sum.EmptyFrames > 0) frames += Printed(" (%" PRId64 " empty)", sum.EmptyFrames);
    frames += Printed(", key frames: %" PRId64, sum.KeyFrames);
    // The sources of key frames are listed only when the stream has frames.
    if (sum.Frames > 0) frames += " (" + KeySources(sum) + ")";
    lines.push_back(frames + Printed(", bytes: %" PRId64, sum.Bytes));
    if (sum.GopCount > 0)
        lines.push_back(Printed("  GOP length: min %" PRId64 ", mean %.2f, max %" PRId64 " (%" PRId64 " groups)",
                                sum.GopMin, sum.GopMean, sum.GopMax, sum.GopCount));
    // Bitrates are divided by 1000 for kbit/s: 128000 prints 128.0.
    lines.push_back(Printed("  bitrate: mean %.1f kbit/s, peak %.1f kbit/s; duration: %.3f s", sum.MeanBitrate / 1000,
                            sum.PeakBitrate / 1000, sum.Duration));
    if (sum.LargestFrame >= 0)
        lines.push_back(
            Printed("  largest chunk: %" PRId64 " bytes, frame %" PRId64 " at ", sum.LargestSize, sum.LargestFrame) +
            Hex16(s.Frames[static_cast<size_t>(sum.LargestFrame)].Offset));
    // The sign of InterleaveSeconds picks the word and fabs gives the amount: -0.25 prints "0.250
    // s behind".
    if (sum.Against >= 0)
        lines.push_back(Printed("  interleave against stream %d: at most %" PRId64 " bytes from the video of the same "
                                "time (chunk %" PRId64 "); at most %.3f s %s the video before it in the file",
                                sum.Against, sum.InterleaveBytes, sum.InterleaveFrame, std::fabs(sum.InterleaveSeconds),
                                sum.InterleaveSeconds < 0 ? "behind" : "ahead of"));
    return lines;
}
