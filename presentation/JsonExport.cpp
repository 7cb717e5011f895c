#include "presentation/JsonExport.h"

#include "model/RecordFields.h"
#include "platform/AtomicFile.h"
#include "platform/TextCodec.h"
#include "presentation/StructureExport.h"
#include "presentation/StructureWalk.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ranges>
#include <rapidjson/writer.h>
#include <span>
#include <unistd.h>
#include <vector>

namespace {
constexpr size_t WriteBufferSize = size_t{1} << 16;

// The output stream RapidJSON's writer puts its characters into: a buffer handed to the descriptor
// whenever it fills. The writer reserves room before it writes a number or a string; the buffer
// grows only for a string longer than it (a name or a message, never the structure).
class TFdStream {
public:
    using Ch = char;

    explicit TFdStream(int fd) : FFd(fd), FBuffer(WriteBufferSize) {}

    void Put(char c) {
        if (FUsed == FBuffer.size()) Flush();
        FBuffer[FUsed++] = c;
    }
    void Reserve(size_t count) {
        if (FBuffer.size() - FUsed >= count) return;
        Flush();
        if (FBuffer.size() < count) FBuffer.resize(count);
    }
    // Only after Reserve.
    void PutUnsafe(char c) { FBuffer[FUsed++] = c; }
    void PutUnsafe(std::string_view text) {
        std::memcpy(FBuffer.data() + FUsed, text.data(), text.size());
        FUsed += text.size();
    }
    // Throws EExportWrite.
    void Flush() {
        const int error = WriteAll(FFd, std::string_view(FBuffer.data(), FUsed));
        FUsed = 0;
        if (error != 0) throw EExportWrite(std::strerror(error));
    }

private:
    int FFd;
    std::vector<char> FBuffer;
    size_t FUsed = 0;
};

// Found by argument-dependent lookup in place of RapidJSON's generic ones, which reserve nothing and
// check every character.
inline void PutReserve(TFdStream& stream, size_t count) { stream.Reserve(count); }
inline void PutUnsafe(TFdStream& stream, char c) { stream.PutUnsafe(c); }

// RapidJSON's writer, with keys that are known to need no escapes copied as they stand: most of a
// large document is keys.
class TWriter : public rapidjson::Writer<TFdStream> {
public:
    explicit TWriter(TFdStream& stream) : rapidjson::Writer<TFdStream>(stream) {}

    void PlainKey(std::string_view name) {
        Prefix(rapidjson::kStringType);
        os_->Reserve(name.size() + 2);
        os_->PutUnsafe('"');
        os_->PutUnsafe(name);
        os_->PutUnsafe('"');
    }
    // json: one complete object, already valid.
    void RawObject(std::string_view json) {
        Prefix(rapidjson::kObjectType);
        os_->Reserve(json.size());
        os_->PutUnsafe(json);
    }
};


// One small object built as text, for what a large file has millions of (data chunks and index
// entries), where the writer's bookkeeping per value would cost more than the text itself. Only
// numbers, FourCCs (escaped here as JSON requires) and fixed names go in.
class TRawObject {
public:
    void Begin() { FText.assign(1, '{'); }
    std::string_view End() {
        FText.push_back('}');
        return FText;
    }
    // name: letters and digits only.
    void Key(std::string_view name) {
        if (FText.back() != '{') FText.push_back(',');
        FText.push_back('"');
        FText.append(name);
        FText.append("\":");
    }
    template <typename TNumber> void Number(std::string_view name, TNumber value) {
        Key(name);
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        FText.append(digits, result.ptr);
    }
    void FourCC(std::string_view name, uint32_t value) {
        Key(name);
        AppendJsonFourCC(FText, value);
    }
    void Flags(std::string_view name, uint32_t value, std::span<const TValueName> names) {
        Key(name);
        FText.push_back('{');
        Number("value", value);
        FText.append(",\"names\":[");
        bool first = true;
        for (const TValueName& n : names) {
            if ((value & n.Value) == 0) continue;
            if (!first) FText.push_back(',');
            first = false;
            FText.push_back('"');
            FText.append(n.Name);
            FText.push_back('"');
        }
        FText.append("]}");
    }

private:
    std::string FText;
};

// Writes chunks, records and reports as JSON; over the walk, each chunk as an object, a list's
// sub-chunks in its "children". The short members write one named field each: U an unsigned
// number, I a signed one, F a FourCC.
class TJsonStructure final : public TStructureVisitor {
public:
    explicit TJsonStructure(TWriter& writer) : W(writer) {}

    // name: letters and digits only.
    void Key(std::string_view name) { W.PlainKey(name); }
    void Text(std::string_view bytes) {
        const std::string text = JsonText(bytes);
        W.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    }
    void FourCC(uint32_t fourCC) {
        char text[8];
        W.String(text, static_cast<rapidjson::SizeType>(FourCCUtf8(fourCC, text)));
    }
    void U(std::string_view name, uint64_t value) {
        Key(name);
        W.Uint64(value);
    }
    void I(std::string_view name, int64_t value) {
        Key(name);
        W.Int64(value);
    }
    void F(std::string_view name, uint32_t value) {
        Key(name);
        FourCC(value);
    }
    void Flags(std::string_view name, uint32_t value, std::span<const TValueName> names) {
        Key(name);
        W.StartObject();
        U("value", value);
        Key("names");
        W.StartArray();
        for (const TValueName& n : names)
            if ((value & n.Value) != 0) W.String(n.Name.data(), static_cast<rapidjson::SizeType>(n.Name.size()));
        W.EndArray();
        W.EndObject();
    }

    void Chunks(const TAVICommonChunk& root) {
        W.StartArray();
        WalkStructure(root, *this);
        W.EndArray();
    }

    void Enter(const TAVICommonChunk& c, int) override {
        if (!c.IsList() && !c.HasRecord()) {
            Raw.Begin();
            Raw.Number("offset", c.ChunkOffset);
            Raw.FourCC("id", c.ChunkId);
            Raw.Number("size", c.ChunkSize);
            W.RawObject(Raw.End());
            return;
        }
        W.StartObject();
        I("offset", c.ChunkOffset);
        F("id", c.ChunkId);
        I("size", c.ChunkSize);
        if (c.IsList()) {
            F("type", c.ListType);
            Key("children");
            W.StartArray();
            return; // closed by Leave, after the children
        }
        Record(c);
        W.EndObject();
    }

    void Leave(const TAVICommonChunk& c, int) override {
        if (!c.IsList()) return;
        W.EndArray();
        W.EndObject();
    }

private:
    // The decoded record of a chunk and its index entries, field by field as the model declares them.
    void Record(const TAVICommonChunk& c) {
        if (const AVIMAINHEADER* h = c.Avih()) {
            Header(*h);
        } else if (const AVISTREAMHEADER* s = c.Strh()) {
            Header(*s);
        } else if (const BITMAPINFOHEADER* b = c.VidStrf()) {
            Header(*b);
        } else if (const WAVEFORMATEX* a = c.AudStrf()) {
            Header(*a);
        } else if (const DVINFO* d = c.IavsStrf()) {
            Header(*d);
        } else if (const AVIEXTHEADER* e = c.Dmlh()) {
            Header(*e);
        } else if (const TAVIidx1Chunk* idx1 = c.Idx1()) {
            Key("entries");
            W.StartArray();
            Entries(idx1->Entries);
            W.EndArray();
        } else if (const TAVIindxChunk* indx = c.Indx()) {
            Header(*indx);
            Key("entries");
            W.StartArray();
            Entries(indx->Entries);
            W.EndArray();
        } else if (const TAVIStdIndexEx* ix = c.IxXX()) {
            Header(*ix);
            Key("entries");
            W.StartArray();
            // The model reads entries only for these two entry sizes; other sizes list none.
            if (ix->LongsPerEntry == 2)
                Entries(ix->Entries);
            else if (ix->LongsPerEntry == 6)
                Entries(ix->EntriesEx);
            W.EndArray();
        }
    }

    template <typename T> void Header(const T& record) {
        Key("record");
        W.StartObject();
        for (const TField<T>& f : TRecordFields<T>::Fields) {
            if (f.JsonKey.empty()) continue;
            const uint64_t value = f.Get(record, 0);
            switch (f.Kind) {
            case TFieldKind::Number:
                if (f.Signed)
                    I(f.JsonKey, static_cast<int64_t>(value));
                else
                    U(f.JsonKey, value);
                break;
            case TFieldKind::FourCC: F(f.JsonKey, static_cast<uint32_t>(value)); break;
            case TFieldKind::Flags: Flags(f.JsonKey, static_cast<uint32_t>(value), f.Names); break;
            case TFieldKind::Rect:
                Key(f.JsonKey);
                W.StartObject();
                for (int i = 0; i < f.Count; ++i) I(RectPartNames[i], static_cast<int64_t>(f.Get(record, i)));
                W.EndObject();
                break;
            case TFieldKind::Words:
                Key(f.JsonKey);
                W.StartArray();
                for (int i = 0; i < f.Count; ++i) W.Uint64(f.Get(record, i));
                W.EndArray();
                break;
            default: U(f.JsonKey, value); break;
            }
        }
        W.EndObject();
    }

    // One small raw object per entry; the fields are constants of the loop (see TRawObject).
    template <typename TEntries> void Entries(const TEntries& entries) {
        using T = std::ranges::range_value_t<TEntries>;
        for (const T& x : entries) {
            Raw.Begin();
            ForEachField<T>([&](auto index) {
                constexpr const TField<T>& f = TRecordFields<T>::Fields[index];
                if constexpr (!f.JsonKey.empty()) {
                    constexpr auto get = f.Get;
                    const uint64_t value = get(x, 0);
                    if constexpr (f.Kind == TFieldKind::FourCC)
                        Raw.FourCC(f.JsonKey, static_cast<uint32_t>(value));
                    else if constexpr (f.Kind == TFieldKind::Flags)
                        Raw.Flags(f.JsonKey, static_cast<uint32_t>(value), f.Names);
                    else
                        Raw.Number(f.JsonKey, value);
                }
            });
            W.RawObject(Raw.End());
        }
    }

    TWriter& W;
    TRawObject Raw;
};
} // namespace

void WriteJsonExport(int fd, std::string_view fileName, const TAVIReader& reader, const std::vector<TReport>& reports,
                     TReportTypeName typeName) {
    if (!reader.Stream || !reader.RootChunk) throw EExportWrite("there is no file loaded");
    // The size of the file as it is now, not as it was when it was loaded.
    reader.Stream->RefreshSize();
    TFdStream stream(fd);
    TWriter writer(stream);
    TJsonStructure json(writer);
    writer.StartObject();
    json.Key("file");
    json.Text(fileName);
    json.I("size", reader.Stream->Size());
    json.Key("chunks");
    json.Chunks(*reader.RootChunk);
    json.Key("reports");
    writer.StartArray();
    for (const TReport& r : reports) {
        writer.StartObject();
        json.I("code", r.Code);
        json.Key("type");
        json.Text(typeName(r.Type));
        json.Key("message");
        json.Text(r.Text);
        json.Key("offset");
        if (r.Offset)
            writer.Int64(*r.Offset);
        else
            writer.Null();
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    stream.Put('\n');
    stream.Flush();
}

struct TJsonReportsWriter::TImpl {
    explicit TImpl(int fd) : Stream(fd), Writer(Stream), Json(Writer) {}
    TFdStream Stream;
    TWriter Writer;
    TJsonStructure Json;
};

TJsonReportsWriter::TJsonReportsWriter(int fd) : FImpl(std::make_unique<TImpl>(fd)) { FImpl->Writer.StartArray(); }

TJsonReportsWriter::~TJsonReportsWriter() = default;

void TJsonReportsWriter::Add(const TReport& report, std::string_view typeName) {
    TWriter& w = FImpl->Writer;
    w.StartObject();
    FImpl->Json.I("code", report.Code);
    FImpl->Json.Key("type");
    FImpl->Json.Text(typeName);
    FImpl->Json.Key("message");
    FImpl->Json.Text(report.Text);
    w.EndObject();
}

void TJsonReportsWriter::Finish() {
    FImpl->Writer.EndArray();
    FImpl->Stream.Put('\n');
    FImpl->Stream.Flush();
}
