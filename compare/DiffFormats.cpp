/*
 * Writes a finished comparison out as a text report or as one JSON document. Both writers walk the
 * rows in order and skip equal rows and rows below a list only one file has, whose own row stands
 * for them with a count of the chunks inside. After the rows, both writers add the counts and
 * per-stream figures as they stand in the result, so Count must already have run, as
 * CompareStructure and ComparePayloads ensure. Text lines come from RowLine, PlaceText, ChangeText
 * and DetailLines, and JSON objects from Difference and its helpers. Field differences are
 * computed afresh through FieldDifferences each time a row is written.
 */
#include "compare/DiffFormats.h"

#include "model/RecordFields.h"
#include "platform/TextCodec.h"

#include <cinttypes>
#include <rapidjson/filewritestream.h>
#include <rapidjson/writer.h>

namespace {

// Reinterprets the value as unsigned and prints 0x plus sixteen upper-case hex digits, so 4096
// gives 0x0000000000001000; the 24-byte buffer holds the 18 characters and the terminator.
std::string Hex16(int64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%016" PRIX64, static_cast<uint64_t>(v));
    return b;
}

// Emits the four bytes lowest first, the order they lie in the file, between single quotes, with
// no escaping.
std::string FourCCText(uint32_t id) {
    std::string s = "'";
    for (int k = 0; k < 4; ++k) s += static_cast<char>((id >> (8 * k)) & 0xFF);
    return s + "'";
}

// Words for the text report; KindKey below gives the camel-case keys the JSON uses. The empty
// string after the switch is reached only for a value outside the enum.
const char* KindText(TDiffKind kind) {
    switch (kind) {
    case TDiffKind::Equal: return "equal";
    case TDiffKind::Changed: return "changed";
    case TDiffKind::OnlyInA: return "only in A";
    case TDiffKind::OnlyInB: return "only in B";
    case TDiffKind::Moved: return "moved";
    }
    return "";
}
const char* KindKey(TDiffKind kind) {
    switch (kind) {
    case TDiffKind::Equal: return "equal";
    case TDiffKind::Changed: return "changed";
    case TDiffKind::OnlyInA: return "onlyInA";
    case TDiffKind::OnlyInB: return "onlyInB";
    case TDiffKind::Moved: return "moved";
    }
    return "";
}

// Chunks below a list only one file has, which follow its row.
int64_t ChunksInside(const TDiffResult& r, size_t row) {
    // A list's children follow its row at greater depth, so the run ends at the first row back at
    // its depth or shallower; a list at depth 1 followed by rows of depth 2, 2, 3, 1 gives 3.
    size_t end = row + 1;
    while (end < r.Rows.size() && r.Rows[end].Depth > r.Rows[row].Depth) ++end;
    return static_cast<int64_t>(end - row - 1);
}

// What the entries of an index hold, for their lines.
bool IsIdx1(const TDiffResult& r, int32_t row) { return r.Rows[static_cast<size_t>(row)].Any().Idx1() != nullptr; }
bool IsSuper(const TDiffResult& r, int32_t row) { return r.Rows[static_cast<size_t>(row)].Any().Indx() != nullptr; }

// idx1 entries carry a FourCC id; super-index entries show a duration where other indexes show
// flags as eight hex digits.
std::string EntryText(const TEntryValues& v, bool idx1, bool super) {
    std::string s;
    if (idx1) s += FourCCText(v.Id) + " ";
    s += "Offset " + Hex16(static_cast<int64_t>(v.Offset)) + " Size " + std::to_string(v.Size);
    if (super)
        s += " Duration " + std::to_string(v.Duration);
    else {
        char b[16];
        std::snprintf(b, sizeof b, "0x%08X", v.Flags);
        s += std::string(" Flags ") + b;
    }
    return s;
}

// A side that lacks the entry shows its position as "-". A one-sided entry is printed whole, while
// a paired one lists only the fields set in What as old -> new, joined by commas; What = EntrySize
// | EntryDuration gives "entry 5 / 5: Size 100 -> 120, Duration 1 -> 2".
std::string EntryLine(const TEntryDiff& d, bool idx1, bool super) {
    const auto pos = [](int64_t p) { return p < 0 ? std::string("-") : std::to_string(p); };
    std::string s = "entry " + pos(d.A) + " / " + pos(d.B) + ": ";
    if (d.A < 0) return s + "only in B: " + EntryText(d.ValueB, idx1, super);
    if (d.B < 0) return s + "only in A: " + EntryText(d.ValueA, idx1, super);
    std::string parts;
    const auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : ", ") + part; };
    if (d.What & EntryId) add("id " + FourCCText(d.ValueA.Id) + " -> " + FourCCText(d.ValueB.Id));
    if (d.What & EntryOffset)
        add("Offset " + Hex16(static_cast<int64_t>(d.ValueA.Offset)) + " -> " +
            Hex16(static_cast<int64_t>(d.ValueB.Offset)));
    if (d.What & EntrySize) add("Size " + std::to_string(d.ValueA.Size) + " -> " + std::to_string(d.ValueB.Size));
    if (d.What & EntryFlags) {
        char b[40];
        std::snprintf(b, sizeof b, "Flags 0x%08X -> 0x%08X", d.ValueA.Flags, d.ValueB.Flags);
        add(b);
    }
    if (d.What & EntryDuration)
        add("Duration " + std::to_string(d.ValueA.Duration) + " -> " + std::to_string(d.ValueB.Duration));
    return s + parts;
}

std::string RowLine(const TDiffResult& r, size_t i) {
    const TDiffRow& row = r.Rows[i];
    std::string label = DiffLabel(row.Any());
    // Kind is padded to 10 columns and the label to at least 13 so the offsets line up; "'LIST'
    // 'movi'" is exactly 13, and a plain "'00dc'" gets 7 spaces.
    if (label.size() < 13) label.resize(13, ' ');
    std::string kind = KindText(row.Kind);
    kind.resize(10, ' ');
    std::string s = kind + label + " at ";
    // The side without the chunk prints "-".
    s += row.A != nullptr ? Hex16(row.A->ChunkOffset) : std::string("-");
    s += " / ";
    s += row.B != nullptr ? Hex16(row.B->ChunkOffset) : std::string("-");
    // The tail starts with the stream place. One-sided rows add their byte size and the chunks
    // inside, and changed rows append ChangeText after a colon, or alone when there is no place.
    std::string tail = PlaceText(r, static_cast<int32_t>(i));
    const auto add = [&tail](const std::string& part) { tail += (tail.empty() ? "" : ", ") + part; };
    if (row.Kind == TDiffKind::OnlyInA || row.Kind == TDiffKind::OnlyInB) {
        add(std::to_string(row.Any().ChunkSize) + " bytes");
        if (const int64_t inside = ChunksInside(r, i); inside > 0) add(std::to_string(inside) + " chunks inside");
    }
    if (row.Kind == TDiffKind::Changed) tail += (tail.empty() ? "" : ": ") + ChangeText(r, static_cast<int32_t>(i));
    return tail.empty() ? s : s + ": " + tail;
}

} // namespace

// Empty for rows without a stream. A row in an alike run shows the run's frame range in place of
// its own frame. A paired row shows "A / B" frame numbers, a one-sided row only the number of the
// side it has, and -1 prints as "-".
std::string PlaceText(const TDiffResult& r, int32_t index) {
    const TDiffRow& row = r.Rows[static_cast<size_t>(index)];
    if (row.Stream < 0) return std::string();
    const std::string stream = "stream " + std::to_string(row.Stream);
    if (const TAlikeRun* alike = r.AlikeOf(index); alike != nullptr)
        return stream + " one of frames " + std::to_string(alike->FirstFrame) + "-" + std::to_string(alike->LastFrame) +
               " (alike in size and place: which one is gone cannot be told)";
    const auto frame = [](int64_t f) { return f < 0 ? std::string("-") : std::to_string(f); };
    return stream + " frame " +
           (row.A != nullptr && row.B != nullptr ? frame(row.FrameA) + " / " + frame(row.FrameB)
                                                 : frame(row.A != nullptr ? row.FrameA : row.FrameB));
}

std::string DiffLabel(const TAVICommonChunk& c) {
    return c.IsList() ? FourCCText(c.ChunkId) + " " + FourCCText(c.ListType) : FourCCText(c.ChunkId);
}

// Parts are joined by "; " in the order size, record, fields, entries, payload. Size and record
// read both A and B, which a changed row has. The entries part needs both the DiffEntries bit and
// a stored index diff, and the payload part appears whenever a payload diff is stored for the row.
std::string ChangeText(const TDiffResult& r, int32_t index) {
    const TDiffRow& row = r.Rows[static_cast<size_t>(index)];
    std::string s;
    const auto add = [&s](const std::string& part) { s += (s.empty() ? "" : "; ") + part; };
    if (row.What & DiffSize)
        add("size " + std::to_string(row.A->ChunkSize) + " -> " + std::to_string(row.B->ChunkSize));
    if (row.What & DiffRecord)
        add("record " + std::string(RecordName(*row.A)) + " -> " + std::string(RecordName(*row.B)));
    if (row.What & DiffFields) {
        std::string names;
        for (const TFieldDiff& f : FieldDifferences(r, index))
            names += (names.empty() ? "" : ", ") + std::string(f.Field->Name);
        add("fields " + names);
    }
    if (const TIndexDiff* d = r.IndexOf(index); d != nullptr && (row.What & DiffEntries))
        add("entries: " + std::to_string(d->Equal) + " equal, " + std::to_string(d->Differing) + " differing, " +
            std::to_string(d->OnlyInA) + " only in A, " + std::to_string(d->OnlyInB) + " only in B");
    if (const TPayloadDiff* p = r.PayloadOf(index); p != nullptr)
        add("payload differs from byte " + std::to_string(p->FirstDifference));
    return s;
}

// One line per differing field, values through FieldValueText, then one per differing index entry;
// WriteDiffText indents these under changed rows.
std::vector<std::string> DetailLines(const TDiffResult& r, int32_t index) {
    std::vector<std::string> lines;
    for (const TFieldDiff& f : FieldDifferences(r, index))
        lines.push_back(std::string(f.Field->Name) + ": " + FieldValueText(*f.Field, f.A) + " -> " +
                        FieldValueText(*f.Field, f.B));
    if (const TIndexDiff* d = r.IndexOf(index); d != nullptr)
        for (const TEntryDiff& e : d->Entries) lines.push_back(EntryLine(e, IsIdx1(r, index), IsSuper(r, index)));
    return lines;
}

// Returns true only if the final fflush succeeds and the stream's error flag is clear, which also
// catches a failed fprintf earlier.
bool WriteDiffText(std::FILE* out, const TDiffSource& src) {
    const TDiffResult& r = *src.Result;
    std::fprintf(out, "A: %s (%" PRId64 " bytes)\nB: %s (%" PRId64 " bytes)\n", src.FileA.c_str(), src.SizeA,
                 src.FileB.c_str(), src.SizeB);
    for (size_t i = 0; i < r.Rows.size(); ++i) {
        const TDiffRow& row = r.Rows[i];
        // Skipped rows are counted in the summary, and a one-sided list's line already reports how
        // many chunks it holds.
        if (row.Kind == TDiffKind::Equal || row.Inside) continue;
        std::fprintf(out, "%s\n", RowLine(r, i).c_str());
        if (src.Fields && row.Kind == TDiffKind::Changed)
            for (const std::string& line : DetailLines(r, static_cast<int32_t>(i)))
                std::fprintf(out, "    %s\n", line.c_str());
    }
    const TDiffCounts& c = r.Counts;
    std::fprintf(out,
                 "Summary: %" PRId64 " changed, %" PRId64 " only in A, %" PRId64 " only in B, %" PRId64
                 " moved, %" PRId64 " equal\n",
                 c.Changed, c.OnlyInA, c.OnlyInB, c.Moved, c.Equal);
    for (const TStreamFigures& s : r.Streams)
        std::fprintf(
            out, "Stream %d: %" PRId64 " equal, %" PRId64 " differing, %" PRId64 " only in A, %" PRId64 " only in B\n",
            s.Stream, s.Equal, s.Differing, s.OnlyInA, s.OnlyInB);
    // "Structure and data" is claimed only when ComparePayloads has run; otherwise equality covers
    // only what CompareStructure saw.
    const char* verdict = !r.Equal()           ? "The files differ."
                          : r.PayloadsCompared ? "The files are equal in structure and data."
                                               : "The files are equal in structure.";
    std::fprintf(out, "%s\n", verdict);
    return std::fflush(out) == 0 && !std::ferror(out);
}

namespace {

using TJsonWriter = rapidjson::Writer<rapidjson::FileWriteStream>;

// Writes the text JsonText makes of s, passing its length explicitly.
void Str(TJsonWriter& w, const std::string& s) {
    const std::string text = JsonText(s);
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}
// FourCCUtf8 fills the 8-byte buffer and returns how many bytes of it to write.
void FourCCValue(TJsonWriter& w, uint32_t id) {
    char text[8];
    w.String(text, static_cast<rapidjson::SizeType>(FourCCUtf8(id, text)));
}
void Key(TJsonWriter& w, const char* key) { w.Key(key); }

// A field with Count above 1 becomes a JSON array, a single field a bare value. Each value is
// written as a FourCC string, reinterpreted as int64 when Signed, or as an unsigned number.
void FieldValue(TJsonWriter& w, const TFieldLayout& f, const std::vector<uint64_t>& values) {
    const bool array = f.Count > 1;
    if (array) w.StartArray();
    for (const uint64_t v : values) {
        if (f.Kind == TFieldKind::FourCC)
            FourCCValue(w, static_cast<uint32_t>(v));
        else if (f.Signed)
            w.Int64(static_cast<int64_t>(v));
        else
            w.Uint64(v);
    }
    if (array) w.EndArray();
}

// Null for the side that lacks the chunk; frame is null when negative, as for chunks that are not
// numbered data chunks.
void Side(TJsonWriter& w, const TAVICommonChunk* c, int64_t frame) {
    if (c == nullptr) {
        w.Null();
        return;
    }
    w.StartObject();
    Key(w, "offset");
    w.Int64(c->ChunkOffset);
    Key(w, "size");
    w.Int64(c->ChunkSize);
    Key(w, "frame");
    if (frame >= 0)
        w.Int64(frame);
    else
        w.Null();
    w.EndObject();
}

// Null when the entry is missing from that side. The shape follows EntryText: id only for idx1,
// duration for super indexes, flags as a plain number otherwise.
void Entry(TJsonWriter& w, const TEntryValues& v, bool present, bool idx1, bool super) {
    if (!present) {
        w.Null();
        return;
    }
    w.StartObject();
    if (idx1) {
        Key(w, "id");
        FourCCValue(w, v.Id);
    }
    Key(w, "offset");
    w.Uint64(v.Offset);
    Key(w, "size");
    w.Uint64(v.Size);
    if (super) {
        Key(w, "duration");
        w.Uint(v.Duration);
    } else {
        Key(w, "flags");
        w.Uint(v.Flags);
    }
    w.EndObject();
}

void Entries(TJsonWriter& w, const TDiffResult& r, int32_t index, const TIndexDiff& d) {
    const bool idx1 = IsIdx1(r, index), super = IsSuper(r, index);
    w.StartObject();
    Key(w, "equal");
    w.Int64(d.Equal);
    Key(w, "differing");
    w.Int64(d.Differing);
    Key(w, "onlyInA");
    w.Int64(d.OnlyInA);
    Key(w, "onlyInB");
    w.Int64(d.OnlyInB);
    Key(w, "list");
    w.StartArray();
    // Fixed order, so each "what" array lists the entry differences in bit order.
    static constexpr std::pair<uint8_t, const char*> WhatNames[] = {{EntryId, "id"},
                                                                    {EntryOffset, "offset"},
                                                                    {EntrySize, "size"},
                                                                    {EntryFlags, "flags"},
                                                                    {EntryDuration, "duration"}};
    for (const TEntryDiff& e : d.Entries) {
        w.StartObject();
        Key(w, "a");
        e.A >= 0 ? w.Int64(e.A) : w.Null();
        Key(w, "b");
        e.B >= 0 ? w.Int64(e.B) : w.Null();
        Key(w, "what");
        w.StartArray();
        for (const auto& [bit, name] : WhatNames)
            if (e.What & bit) w.String(name);
        w.EndArray();
        Key(w, "entryA");
        Entry(w, e.ValueA, e.A >= 0, idx1, super);
        Key(w, "entryB");
        Entry(w, e.ValueB, e.B >= 0, idx1, super);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// One object per reported row. Every object has kind, id, listType, stream, a, b, chunksInside,
// what, fields, entries and payload, with null where a row has none. "records" appears only with
// the DiffRecord bit and "alike" only for a row in an alike run.
void Difference(TJsonWriter& w, const TDiffResult& r, size_t i) {
    const TDiffRow& row = r.Rows[i];
    const int32_t index = static_cast<int32_t>(i);
    const TAVICommonChunk& any = row.Any();
    w.StartObject();
    Key(w, "kind");
    w.String(KindKey(row.Kind));
    Key(w, "id");
    FourCCValue(w, any.ChunkId);
    Key(w, "listType");
    if (any.IsList())
        FourCCValue(w, any.ListType);
    else
        w.Null();
    Key(w, "stream");
    row.Stream >= 0 ? w.Int(row.Stream) : w.Null();
    Key(w, "a");
    Side(w, row.A, row.FrameA);
    Key(w, "b");
    Side(w, row.B, row.FrameB);
    Key(w, "chunksInside");
    // Two-sided rows report 0, since only a one-sided list stands for chunks below it.
    w.Int64(row.Kind == TDiffKind::OnlyInA || row.Kind == TDiffKind::OnlyInB ? ChunksInside(r, i) : 0);
    Key(w, "what");
    w.StartArray();
    // Record is listed before fields, matching the order ChangeText uses rather than the bit
    // values.
    static constexpr std::pair<uint8_t, const char*> WhatNames[] = {{DiffSize, "size"},
                                                                    {DiffRecord, "record"},
                                                                    {DiffFields, "fields"},
                                                                    {DiffEntries, "entries"},
                                                                    {DiffPayload, "payload"}};
    for (const auto& [bit, name] : WhatNames)
        if (row.What & bit) w.String(name);
    w.EndArray();
    Key(w, "fields");
    w.StartArray();
    for (const TFieldDiff& f : FieldDifferences(r, index)) {
        w.StartObject();
        Key(w, "name");
        w.String(f.Field->Name.data(), static_cast<rapidjson::SizeType>(f.Field->Name.size()));
        Key(w, "key");
        // Falls back to the field's Name when it declares no JsonKey.
        const std::string_view key = f.Field->JsonKey.empty() ? f.Field->Name : f.Field->JsonKey;
        w.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
        Key(w, "a");
        FieldValue(w, *f.Field, f.A);
        Key(w, "b");
        FieldValue(w, *f.Field, f.B);
        w.EndObject();
    }
    w.EndArray();
    if (row.What & DiffRecord) {
        Key(w, "records");
        w.StartObject();
        Key(w, "a");
        Str(w, std::string(RecordName(*row.A)));
        Key(w, "b");
        Str(w, std::string(RecordName(*row.B)));
        w.EndObject();
    }
    Key(w, "entries");
    if (const TIndexDiff* d = r.IndexOf(index); d != nullptr)
        Entries(w, r, index, *d);
    else
        w.Null();
    Key(w, "payload");
    if (const TPayloadDiff* p = r.PayloadOf(index); p != nullptr) {
        w.StartObject();
        Key(w, "firstDifference");
        w.Int64(p->FirstDifference);
        w.EndObject();
    } else {
        w.Null();
    }
    if (const TAlikeRun* alike = r.AlikeOf(index); alike != nullptr) {
        Key(w, "alike");
        w.StartObject();
        Key(w, "firstFrame");
        w.Int64(alike->FirstFrame);
        Key(w, "lastFrame");
        w.Int64(alike->LastFrame);
        w.EndObject();
    }
    w.EndObject();
}

// Writes the five row counts under fixed keys, then one object per stream with its own four
// figures.
void Counts(TJsonWriter& w, const TDiffResult& r) {
    const TDiffCounts& c = r.Counts;
    w.StartObject();
    for (const auto& [key, value] :
         {std::pair{"equal", c.Equal}, std::pair{"changed", c.Changed}, std::pair{"onlyInA", c.OnlyInA},
          std::pair{"onlyInB", c.OnlyInB}, std::pair{"moved", c.Moved}}) {
        Key(w, key);
        w.Int64(value);
    }
    Key(w, "streams");
    w.StartArray();
    for (const TStreamFigures& s : r.Streams) {
        w.StartObject();
        Key(w, "stream");
        w.Int(s.Stream);
        for (const auto& [key, value] : {std::pair{"equal", s.Equal}, std::pair{"differing", s.Differing},
                                         std::pair{"onlyInA", s.OnlyInA}, std::pair{"onlyInB", s.OnlyInB}}) {
            Key(w, key);
            w.Int64(value);
        }
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

void FileObject(TJsonWriter& w, const std::string& name, int64_t size) {
    w.StartObject();
    Key(w, "file");
    Str(w, name);
    Key(w, "size");
    w.Int64(size);
    w.EndObject();
}

} // namespace

// Writes through a 64 KiB stack buffer. Top-level keys are a, b, data (whether payloads were
// compared), equal, differences and summary.
bool WriteDiffJson(std::FILE* out, const TDiffSource& src) {
    const TDiffResult& r = *src.Result;
    char buffer[65536];
    rapidjson::FileWriteStream stream(out, buffer, sizeof buffer);
    TJsonWriter w(stream);
    w.StartObject();
    Key(w, "a");
    FileObject(w, src.FileA, src.SizeA);
    Key(w, "b");
    FileObject(w, src.FileB, src.SizeB);
    Key(w, "data");
    w.Bool(r.PayloadsCompared);
    Key(w, "equal");
    w.Bool(r.Equal());
    Key(w, "differences");
    w.StartArray();
    // Same skip rule as the text report, so both outputs list the same rows.
    for (size_t i = 0; i < r.Rows.size(); ++i)
        if (r.Rows[i].Kind != TDiffKind::Equal && !r.Rows[i].Inside) Difference(w, r, i);
    w.EndArray();
    Key(w, "summary");
    Counts(w, r);
    w.EndObject();
    stream.Put('\n');
    // Flush moves the buffer into the FILE and fflush hands it to the system; the result is true
    // only if that succeeds and the stream's error flag is clear.
    stream.Flush();
    return std::fflush(out) == 0 && !std::ferror(out);
}
