/*
 * Turns the result of a decoding check into text or JSON. CheckText prints a StreamLine for each
 * stream with that stream's problems indented below it as ProblemLines. CheckJson builds one
 * compact rapidjson object per file, and WriteStream adds each stream to it.
 * TDecodeCheckTotals::Add gathers counts file by file, and SummaryText or SummaryJson print the
 * totals; SummaryJson uses a printf format rather than the writer.
 */
#include "decode/CheckReport.h"

#include "platform/TextCodec.h"

#include <cinttypes>
#include <cstdio>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

// Formats through a 256-byte stack buffer, so output longer than 255 characters is cut short; text
// of unbounded length, such as a problem's message, is appended after the call.
std::string Format(const char* format, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// Audio streams count in audio blocks; every other kind, video or not, counts in frames.
std::string UnitName(const TStreamDecodeCheck& stream, bool plural) {
    return stream.Kind == "audio" ? (plural ? "audio blocks" : "audio block") : (plural ? "frames" : "frame");
}

// Unsupported is checked first, so a stream whose decoder failed to open shows that reason. An
// empty codec with no reason is a stream that never got a decoder. Dropped is added for video
// only, as in "stream 0 video mpeg4: 250 chunks, 247 frames decoded, 1 failed, 0 concealed, 2
// dropped, 0 missing, 0.040 s lost".
std::string StreamLine(const TStreamDecodeCheck& s) {
    std::string line = Format("stream %d %s", s.Number, s.Kind.c_str());
    if (!s.Unsupported.empty()) return line + ": not decoded: " + s.Unsupported;
    if (s.Codec.empty()) return line + ": not decoded (no video or audio)";
    line += " " + s.Codec +
            Format(": %" PRId64 " chunks, %" PRId64 " %s decoded, %" PRId64 " failed, %" PRId64 " concealed", s.Chunks,
                   s.Decoded, UnitName(s, true).c_str(), s.Failed, s.Concealed);
    if (s.Kind == "video") line += Format(", %" PRId64 " dropped", s.Dropped);
    return line + Format(", %" PRId64 " missing, %.3f s lost", s.Missing, s.TimeLost);
}

// Unlike the text line, every count is written for every stream, including dropped for audio. The
// codec is null rather than absent when empty, and unsupported appears only when set.
void WriteStream(rapidjson::Writer<rapidjson::StringBuffer>& w, const TStreamDecodeCheck& s) {
    w.StartObject();
    w.Key("stream");
    w.Int(s.Number);
    w.Key("kind");
    w.String(s.Kind.c_str());
    if (!s.Unsupported.empty()) {
        w.Key("unsupported");
        w.String(JsonText(s.Unsupported).c_str());
    }
    w.Key("codec");
    s.Codec.empty() ? w.Null() : w.String(s.Codec.c_str());
    const std::pair<const char*, int64_t> counts[] = {{"chunks", s.Chunks},   {"decoded", s.Decoded},
                                                      {"failed", s.Failed},   {"concealed", s.Concealed},
                                                      {"dropped", s.Dropped}, {"missing", s.Missing}};
    for (const auto& [key, value] : counts) {
        w.Key(key);
        w.Int64(value);
    }
    w.Key("time_lost");
    w.Double(s.TimeLost);
    w.Key("problems");
    w.StartArray();
    for (const TDecodeProblem& p : s.Problems) {
        w.StartObject();
        w.Key("frame");
        w.Int64(p.Frame);
        w.Key("time");
        w.Double(p.Time);
        w.Key("offset");
        w.Int64(p.Offset);
        w.Key("result");
        w.String(p.Concealed ? "concealed" : "failed");
        w.Key("message");
        w.String(JsonText(p.Message).c_str());
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

} // namespace

// The offset prints as 16 uppercase hex digits and the time with three decimals.
std::string ProblemLine(const TStreamDecodeCheck& stream, const TDecodeProblem& p) {
    return Format("%s %s %" PRId64 " at %.3f s, chunk at 0x%016" PRIX64 ": ", p.Concealed ? "concealed" : "failed",
                  UnitName(stream, false).c_str(), p.Frame, p.Time, static_cast<uint64_t>(p.Offset)) +
           p.Message;
}

std::string CheckText(const TFileDecodeCheck& check) {
    // An unreadable file gets this single line and no stream lines.
    if (!check.Unreadable.empty()) return "Unreadable: " + check.Unreadable + "\n";
    std::string text;
    for (const TStreamDecodeCheck& stream : check.Streams) {
        text += StreamLine(stream) + "\n";
        for (const TDecodeProblem& problem : stream.Problems) text += "  " + ProblemLine(stream, problem) + "\n";
    }
    if (check.Streams.empty()) text += "no streams\n";
    return text;
}

// The file name always comes first and status always last, even for an unreadable file, which
// leaves streams out.
std::string CheckJson(const TFileDecodeCheck& check) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("file");
    w.String(JsonText(check.File).c_str());
    if (!check.Unreadable.empty()) {
        w.Key("unreadable");
        w.String(JsonText(check.Unreadable).c_str());
    } else {
        w.Key("streams");
        w.StartArray();
        for (const TStreamDecodeCheck& stream : check.Streams) WriteStream(w, stream);
        w.EndArray();
    }
    w.Key("status");
    w.Int(check.Status());
    w.EndObject();
    return buffer.GetString();
}

// Status 0 counts as clean, 1 as damaged and anything else as unreadable. Frames takes only the
// decoded counts of video streams, while failed, concealed and time lost also add up over audio
// streams.
void TDecodeCheckTotals::Add(const TFileDecodeCheck& check) {
    ++Files;
    const int status = check.Status();
    (status == 0 ? Clean : status == 1 ? Damaged : Unreadable) += 1;
    for (const TStreamDecodeCheck& stream : check.Streams) {
        if (stream.Kind == "video") Frames += stream.Decoded;
        Failed += stream.Failed;
        Concealed += stream.Concealed;
        TimeLost += stream.TimeLost;
    }
}

std::string SummaryText(const TDecodeCheckTotals& t) {
    return Format("Checked %" PRId64 " file(s): %" PRId64 " clean, %" PRId64 " damaged, %" PRId64
                  " unreadable or unsupported; %" PRId64 " video frame(s) decoded, %" PRId64 " failed, %" PRId64
                  " concealed, %.3f s lost\n",
                  t.Files, t.Clean, t.Damaged, t.Unreadable, t.Frames, t.Failed, t.Concealed, t.TimeLost);
}

// time_lost carries six decimals here against three in SummaryText.
std::string SummaryJson(const TDecodeCheckTotals& t) {
    return Format("{\"summary\":{\"files\":%" PRId64 ",\"clean\":%" PRId64 ",\"damaged\":%" PRId64
                  ",\"unreadable\":%" PRId64 ",\"frames\":%" PRId64 ",\"failed\":%" PRId64 ",\"concealed\":%" PRId64
                  ",\"time_lost\":%.6f}}",
                  t.Files, t.Clean, t.Damaged, t.Unreadable, t.Frames, t.Failed, t.Concealed, t.TimeLost);
}
