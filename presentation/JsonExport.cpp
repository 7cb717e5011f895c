#include "presentation/JsonExport.h"

#include "model/RecordFields.h"
#include "platform/AtomicFile.h"
#include "presentation/StructureExport.h"

#include <cerrno>
#include <charconv>
#include <cstring>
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


// Appends byte b as the code point of the same number.
inline size_t PutLatin1(char* out, uint8_t b) {
    if (b < 0x80) {
        out[0] = static_cast<char>(b);
        return 1;
    }
    out[0] = static_cast<char>(0xC0 | (b >> 6));
    out[1] = static_cast<char>(0x80 | (b & 0x3F));
    return 2;
}

// Length of the valid UTF-8 sequence at p (at most n bytes), or 0 when none starts there.
size_t Utf8SequenceLength(const uint8_t* p, size_t n) {
    const uint8_t b = p[0];
    if (b < 0x80) return 1;
    size_t length = 0;
    uint8_t lo = 0x80, hi = 0xBF; // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) lo = 0xA0; // no overlong forms
        if (b == 0xED) hi = 0x9F; // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (n < length || p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return length;
}

// The four bytes of a FourCC as UTF-8 in out (room for 8); returns the length.
size_t FourCCUtf8(uint32_t fourCC, char* out) {
    size_t n = 0;
    for (int i = 0; i < 4; ++i) n += PutLatin1(out + n, static_cast<uint8_t>(fourCC >> (8 * i)));
    return n;
}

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
        FText.push_back('"');
        for (int i = 0; i < 4; ++i) {
            const auto b = static_cast<uint8_t>(value >> (8 * i));
            if (b == '"' || b == '\\') {
                FText.push_back('\\');
                FText.push_back(static_cast<char>(b));
            } else if (b < 0x20) {
                static constexpr char Hex[] = "0123456789ABCDEF";
                FText.append("\\u00");
                FText.push_back(Hex[b >> 4]);
                FText.push_back(Hex[b & 0xF]);
            } else {
                char latin1[2];
                FText.append(latin1, PutLatin1(latin1, b));
            }
        }
        FText.push_back('"');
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

// Writes chunks, records and reports as JSON. The short members write one named field each: U an
// unsigned number, I a signed one, F a FourCC.
class TJsonStructure {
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

    void Chunks(const TAVICommonChunk& parent) {
        W.StartArray();
        for (const auto& sub : parent.SubChunks) Chunk(*sub);
        W.EndArray();
    }

    void Chunk(const TAVICommonChunk& c) {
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
            Chunks(c);
        } else {
            Record(c);
        }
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
    template <typename T> void Entries(const std::vector<T>& entries) {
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

std::optional<int64_t> ReportMessageOffset(std::string_view message) {
    static constexpr std::string_view Mark = "Offset 0x";
    const size_t at = message.rfind(Mark);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view digits = message.substr(at + Mark.size());
    // The reader writes the offset last and at most sixteen digits long.
    if (digits.empty() || digits.size() > 16) return std::nullopt;
    uint64_t value = 0;
    for (const char c : digits) {
        int d = 0;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        value = value << 4 | static_cast<uint64_t>(d);
    }
    if (value > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(value);
}

std::string JsonText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const size_t length = Utf8SequenceLength(p + i, n - i);
        if (length == 0) {
            char latin1[2];
            out.append(latin1, PutLatin1(latin1, p[i]));
            ++i;
        } else {
            out.append(bytes.data() + i, length);
            i += length;
        }
    }
    return out;
}

std::string JsonFourCC(uint32_t fourCC) {
    char text[8];
    return std::string(text, FourCCUtf8(fourCC, text));
}

void WriteJsonExport(int fd, std::string_view fileName, const TAVIReader& reader,
                     const std::vector<TJsonReport>& reports) {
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
    for (const TJsonReport& r : reports) {
        writer.StartObject();
        json.I("code", r.Code);
        json.Key("type");
        json.Text(r.Type);
        json.Key("message");
        json.Text(r.Message);
        json.Key("offset");
        if (const auto offset = ReportMessageOffset(r.Message))
            writer.Int64(*offset);
        else
            writer.Null();
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    stream.Put('\n');
    stream.Flush();
}

void ExportJsonToFile(const std::string& target, std::string_view fileName, const TAVIReader& reader,
                      const std::vector<TJsonReport>& reports) {
    try {
        WriteFileAtomically(target, [&](int fd) {
            try {
                WriteJsonExport(fd, fileName, reader, reports);
            } catch (const EExportWrite& e) {
                throw EExportWrite("cannot write " + target + ": " + e.what());
            }
        });
    } catch (const EAtomicWrite& e) {
        throw EExportWrite(e.what());
    }
}

struct TJsonReportsWriter::TImpl {
    explicit TImpl(int fd) : Stream(fd), Writer(Stream), Json(Writer) {}
    TFdStream Stream;
    TWriter Writer;
    TJsonStructure Json;
};

TJsonReportsWriter::TJsonReportsWriter(int fd) : FImpl(std::make_unique<TImpl>(fd)) { FImpl->Writer.StartArray(); }

TJsonReportsWriter::~TJsonReportsWriter() = default;

void TJsonReportsWriter::Add(int32_t code, std::string_view type, std::string_view message) {
    TWriter& w = FImpl->Writer;
    w.StartObject();
    FImpl->Json.I("code", code);
    FImpl->Json.Key("type");
    FImpl->Json.Text(type);
    FImpl->Json.Key("message");
    FImpl->Json.Text(message);
    w.EndObject();
}

void TJsonReportsWriter::Finish() {
    FImpl->Writer.EndArray();
    FImpl->Stream.Put('\n');
    FImpl->Stream.Flush();
}
