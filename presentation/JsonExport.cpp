#include "presentation/JsonExport.h"

#include "platform/AtomicFile.h"
#include "platform/TextCodec.h"
#include "presentation/StructureExport.h"
#include "presentation/StructureWalk.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <rapidjson/writer.h>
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


struct TFlagName {
    uint32_t Bit;
    const char* Name;
};

constexpr TFlagName MainHeaderFlags[] = {{0x00000010, "AVIF_HASINDEX"},       {0x00000020, "AVIF_MUSTUSEINDEX"},
                                         {0x00000100, "AVIF_ISINTERLEAVED"},  {0x00000800, "AVIF_TRUSTCKTYPE"},
                                         {0x00010000, "AVIF_WASCAPTUREFILE"}, {0x00020000, "AVIF_COPYRIGHTED"}};
constexpr TFlagName StreamHeaderFlags[] = {{0x00000001, "AVISF_DISABLED"}, {0x00010000, "AVISF_VIDEO_PALCHANGES"}};
constexpr TFlagName IndexEntryFlags[] = {
    {AVIIF_LIST, "AVIIF_LIST"}, {AVIIF_KEYFRAME, "AVIIF_KEYFRAME"}, {0x00000100, "AVIIF_NO_TIME"}};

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
    template <size_t N> void Flags(std::string_view name, uint32_t value, const TFlagName (&names)[N]) {
        Key(name);
        FText.push_back('{');
        Number("value", value);
        FText.append(",\"names\":[");
        bool first = true;
        for (const TFlagName& n : names) {
            if ((value & n.Bit) == 0) continue;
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
    template <size_t N> void Flags(std::string_view name, uint32_t value, const TFlagName (&names)[N]) {
        Key(name);
        W.StartObject();
        U("value", value);
        Key("names");
        W.StartArray();
        for (const TFlagName& n : names)
            if ((value & n.Bit) != 0) W.String(n.Name, static_cast<rapidjson::SizeType>(std::strlen(n.Name)));
        W.EndArray();
        W.EndObject();
    }
    template <typename TArray> void Words(std::string_view name, const TArray& values) {
        Key(name);
        W.StartArray();
        for (const uint32_t v : values) W.Uint(v);
        W.EndArray();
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
    void Record(const TAVICommonChunk& c) {
        if (const AVIMAINHEADER* h = c.Avih()) {
            Key("record");
            W.StartObject();
            U("dwMicroSecPerFrame", h->MicroSecPerFrame);
            U("dwMaxBytesPerSec", h->MaxBytesPerSec);
            U("dwPaddingGranularity", h->PaddingGranularity);
            Flags("dwFlags", h->Flags, MainHeaderFlags);
            U("dwTotalFrames", h->TotalFrames);
            U("dwInitialFrames", h->InitialFrames);
            U("dwStreams", h->Streams);
            U("dwSuggestedBufferSize", h->SuggestedBufferSize);
            U("dwWidth", h->Width);
            U("dwHeight", h->Height);
            Words("dwReserved", h->Reserved);
            W.EndObject();
        } else if (const AVISTREAMHEADER* s = c.Strh()) {
            Key("record");
            W.StartObject();
            F("fccType", s->Type);
            F("fccHandler", s->Handler);
            Flags("dwFlags", s->Flags, StreamHeaderFlags);
            U("wPriority", s->Priority);
            U("wLanguage", s->Language);
            U("dwInitialFrames", s->InitialFrames);
            U("dwScale", s->Scale);
            U("dwRate", s->Rate);
            U("dwStart", s->Start);
            U("dwLength", s->Length);
            U("dwSuggestedBufferSize", s->SuggestedBufferSize);
            U("dwQuality", s->Quality);
            U("dwSampleSize", s->SampleSize);
            Key("rcFrame");
            W.StartObject();
            I("left", s->Frame.left);
            I("top", s->Frame.top);
            I("right", s->Frame.right);
            I("bottom", s->Frame.bottom);
            W.EndObject();
            W.EndObject();
        } else if (const BITMAPINFOHEADER* b = c.VidStrf()) {
            Key("record");
            W.StartObject();
            U("biSize", b->Size);
            I("biWidth", b->Width);
            I("biHeight", b->Height);
            U("biPlanes", b->Planes);
            U("biBitCount", b->BitCount);
            F("biCompression", b->Compression);
            U("biSizeImage", b->SizeImage);
            I("biXPelsPerMeter", b->XPelsPerMeter);
            I("biYPelsPerMeter", b->YPelsPerMeter);
            U("biClrUsed", b->ClrUsed);
            U("biClrImportant", b->ClrImportant);
            W.EndObject();
        } else if (const WAVEFORMATEX* a = c.AudStrf()) {
            Key("record");
            W.StartObject();
            U("wFormatTag", a->FormatTag);
            U("nChannels", a->Channels);
            U("nSamplesPerSec", a->SamplesPerSec);
            U("nAvgBytesPerSec", a->AvgBytesPerSec);
            U("nBlockAlign", a->BlockAlign);
            U("wBitsPerSample", a->BitsPerSample);
            U("cbSize", a->Size);
            W.EndObject();
        } else if (const DVINFO* d = c.IavsStrf()) {
            Key("record");
            W.StartObject();
            U("dwDVAAuxSrc", d->DVAAuxSrc);
            U("dwDVAAuxCtl", d->DVAAuxCtl);
            U("dwDVAAuxSrc1", d->DVAAuxSrc1);
            U("dwDVAAuxCtl1", d->DVAAuxCtl1);
            U("dwDVVAuxSrc", d->DVVAuxSrc);
            U("dwDVVAuxCtl", d->DVVAuxCtl);
            Words("dwDVReserved", d->DVReserved);
            W.EndObject();
        } else if (const AVIEXTHEADER* e = c.Dmlh()) {
            Key("record");
            W.StartObject();
            U("dwGrandFrames", e->GrandFrames);
            W.EndObject();
        } else if (const TAVIidx1Chunk* idx1 = c.Idx1()) {
            Key("entries");
            W.StartArray();
            for (const TAVIidx1Entry& x : idx1->Entries) {
                Raw.Begin();
                Raw.FourCC("ckid", x.ChunkId);
                Raw.Flags("dwFlags", x.Flags, IndexEntryFlags);
                Raw.Number("dwChunkOffset", x.Offset);
                Raw.Number("dwChunkLength", x.Size);
                W.RawObject(Raw.End());
            }
            W.EndArray();
        } else if (const TAVIindxChunk* indx = c.Indx()) {
            Key("record");
            W.StartObject();
            IndexHeader(indx->LongsPerEntry, indx->IndexSubType, indx->IndexType, indx->EntriesInUse, indx->ChunkId);
            Words("dwReserved", indx->Reserved);
            W.EndObject();
            Key("entries");
            W.StartArray();
            for (const TAVISuperIndexEntry& x : indx->Entries) {
                Raw.Begin();
                Raw.Number("qwOffset", x.Offset);
                Raw.Number("dwSize", x.Size);
                Raw.Number("dwDuration", x.Duration);
                W.RawObject(Raw.End());
            }
            W.EndArray();
        } else if (const TAVIStdIndexEx* ix = c.IxXX()) {
            Key("record");
            W.StartObject();
            IndexHeader(ix->LongsPerEntry, ix->IndexSubType, ix->IndexType, ix->EntriesInUse, ix->ChunkId);
            U("qwBaseOffset", ix->BaseOffset);
            U("dwReserved", ix->Reserved);
            W.EndObject();
            Key("entries");
            W.StartArray();
            // The model reads entries only for these two entry sizes; other sizes list none.
            if (ix->LongsPerEntry == 2) {
                for (const TAVIStdIndexEntry& x : ix->Entries) {
                    Raw.Begin();
                    Raw.Number("dwOffset", x.Offset);
                    // As stored: bit 31 set marks a frame that is not a key frame.
                    Raw.Number("dwSize", x.Size);
                    W.RawObject(Raw.End());
                }
            } else if (ix->LongsPerEntry == 6) {
                for (const TAVIStdIndexEntryEx& x : ix->EntriesEx) {
                    Raw.Begin();
                    Raw.Number("qwOffset", x.Offset);
                    Raw.Number("dwSize", x.Size);
                    Raw.Number("dwFrameIndex", x.FrameIndex);
                    Raw.Number("dwRealLocation", x.RealLocation);
                    W.RawObject(Raw.End());
                }
            }
            W.EndArray();
        }
    }

    void IndexHeader(uint16_t longsPerEntry, uint8_t subType, uint8_t type, uint32_t entriesInUse, uint32_t chunkId) {
        U("wLongsPerEntry", longsPerEntry);
        U("bIndexSubType", subType);
        U("bIndexType", type);
        U("nEntriesInUse", entriesInUse);
        F("dwChunkId", chunkId);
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
