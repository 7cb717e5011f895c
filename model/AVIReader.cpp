/*
 * Loads an AVI file into a chunk tree and reports what its headers hold. LoadFile checks the RIFF
 * and AVI tags, builds a root chunk tied to the owner's report sink, parses the file through a
 * read buffer, then sends one information report per summarised header field. The reader's fields
 * hold the state between calls: Loaded, Incomplete, Stream and RootChunk; ReleaseAll drops the
 * tree, stream and file name together whenever a load fails. Public entry points catch exceptions
 * and answer E_FAIL or false instead, and a free IsAVIFile runs the same tag check on a file by
 * name.
 */
#include "model/AVIReader.h"

#include "model/RecordFields.h"
#include "platform/ExceptionGuard.h"
#include "platform/FourCC.h"
#include "platform/LittleEndian.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace {
// One outcome per distinct message that IsAVIFile logs.
enum class TSignature { Ok, TooSmall, ReadFailed, NoRiff, NoAvi };

// Only bytes 0-3 and 8-11 are compared; the RIFF size in bytes 4-7 is not checked, and the stream
// is left past byte 11.
TSignature CheckSignature(TFileStream& stream) {
    // Twelve bytes hold the RIFF id, the size and the form type, so a smaller file cannot carry
    // both tags.
    if (stream.Size() < 12) return TSignature::TooSmall;
    uint8_t field[4];
    stream.Seek(0);
    if (stream.Read(field, 4) != 4) return TSignature::ReadFailed;
    if (GetU32LE(field) != FOURCC_RIFF) return TSignature::NoRiff;
    stream.Seek(8);
    if (stream.Read(field, 4) != 4) return TSignature::ReadFailed;
    if (GetU32LE(field) != FOURCC_AVI) return TSignature::NoAvi;
    return TSignature::Ok;
}

constexpr const char* LoadWhere = "TAVIReader.LoadFile";
} // namespace

// A failed unload can only be logged here, since a destructor returns no status.
TAVIReader::~TAVIReader() {
    GuardedVoid("TAVIReader.Destroy", [&] {
        if (Loaded && UnloadFile() != S_OK) DebugError("TAVIReader.Destroy", "cannot unload file");
    });
}

void TAVIReader::ReleaseAll() noexcept {
    RootChunk.reset();
    Stream.reset();
    FileName.clear();
}

int32_t TAVIReader::LoadFile(const std::string& fileName) noexcept {
    // Cleared on every load so a flag from an earlier load does not carry over; the parser and
    // SendSummary may set it again.
    Incomplete = false;
    try {
        return LoadFileOrThrow(fileName);
    } catch (...) {
        // Only the program can fail here (memory), never the file.
        GuardFailed("TAVIReader.LoadFile");
        Incomplete = true;
        return E_FAIL;
    }
}

int32_t TAVIReader::LoadFileOrThrow(const std::string& fileName) {
    // If the previous file cannot be unloaded, it stays loaded and the new load is refused.
    if (Loaded) {
        const int32_t status = UnloadFile();
        if (status != S_OK) {
            DebugError(LoadWhere, "cannot unload previous file");
            return status;
        }
    }
    if (!FileExists(fileName)) {
        DebugError(LoadWhere, "file not found");
        return E_FAIL;
    }
    FileName = fileName;
    auto stream = std::make_unique<TFileStream>();
    if (!stream->Open(fileName, TFileMode::Read)) {
        FileName.clear();
        DebugError(LoadWhere, "cannot create file stream");
        return E_FAIL;
    }
    // Stored before the check because IsAVIFile reads the member Stream.
    Stream = std::move(stream);
    if (!IsAVIFile()) {
        ReleaseAll();
        DebugError(LoadWhere, "not AVI file");
        return E_FAIL;
    }
    // The signature check left the position at byte 12; the root reads from the current position,
    // so it must start at 0 to take the whole file.
    Stream->Seek(0);
    RootChunk = std::make_unique<TAVICommonChunk>(nullptr);
    // ReportSink wins when both are set; a text function is wrapped as a sink. If the result is
    // empty, the root gets no sink.
    const TReportSink sink = ReportSink ? ReportSink : TextReportSink(ReportFunction);
    if (sink && RootChunk->SetReportSink(sink) != S_OK) {
        ReleaseAll();
        DebugError(LoadWhere, "cannot set report function");
        return E_FAIL;
    }
    // The 1 MiB buffered window serves the parse only.
    Stream->EnableReadBuffer(ParserReadWindow);
    // control lives on this frame and is used only for the duration of LoadChunk.
    TLoadControl control;
    control.Unfinished = &Incomplete;
    control.Stop = Stop;
    const int32_t loaded = RootChunk->LoadChunk(Stream.get(), &control);
    // Unbuffered from now on, so that reads see what other handles write.
    Stream->DisableReadBuffer();
    // A stopped load still returns S_OK and keeps its partial tree; only a failed load drops
    // everything.
    if (loaded != S_OK) {
        ReleaseAll();
        DebugError(LoadWhere, "cannot load AVI chunks");
        return E_FAIL;
    }
    // The summary goes out before Loaded is set; if it throws, only Incomplete is raised and the
    // load still succeeds.
    SendSummary();
    Loaded = true;
    return S_OK;
}

int32_t TAVIReader::UnloadFile() noexcept {
    return Guarded("TAVIReader.UnloadFile", E_FAIL, [&] {
        if (!Loaded) {
            DebugError("TAVIReader.UnloadFile", "no file loaded");
            return E_FAIL;
        }
        Loaded = false;
        if (Stream) Stream->Close();
        ReleaseAll();
        return S_OK;
    });
}

bool TAVIReader::IsAVIFile() noexcept {
    return Guarded("TAVIReader.IsAVIFile", false, [&] {
        constexpr const char* where = "TAVIReader.IsAVIFile";
        if (!Stream) {
            DebugError(where, "no file loaded");
            return false;
        }
        switch (CheckSignature(*Stream)) {
        case TSignature::Ok: return true;
        case TSignature::TooSmall: DebugError(where, "file is too small to be AVI"); return false;
        case TSignature::ReadFailed: DebugError(where, "cannot read from file"); return false;
        case TSignature::NoRiff: DebugError(where, "RIFF chunk not found"); return false;
        case TSignature::NoAvi: DebugError(where, "AVI chunk type not found"); return false;
        }
        return false;
    });
}

// Wraps the text form into a TReport; a null message becomes empty text and ChunkId keeps its
// default.
int32_t TAVIReader::Report(int32_t moduleId, int32_t reportType, const char* message, int32_t code) noexcept {
    return Guarded("TAVIReader.Report", E_FAIL, [&] {
        TReport report;
        report.Code = code;
        report.Type = reportType;
        report.Module = moduleId;
        report.Text = message != nullptr ? message : "";
        return Report(report);
    });
}

// Returns E_FAIL when neither a sink nor a function is set.
int32_t TAVIReader::Report(const TReport& report) noexcept {
    return Guarded("TAVIReader.Report", E_FAIL, [&] {
        if (ReportSink) return ReportSink(report);
        if (!ReportFunction) return E_FAIL;
        return ReportFunction(report.Module, report.Type, report.Text.c_str(), report.Code);
    });
}

namespace {
// Formats one summary line and sends it as an information report about the chunk it summarises.
class TSummary {
public:
    explicit TSummary(TAVIReader& reader) : FReader(reader) {}

    // The chunk the lines that follow are about.
    void About(uint32_t chunkId) { FChunkId = chunkId; }
    // Text longer than 255 characters is cut off by vsnprintf.
    void Send(int32_t code, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        TReport report;
        report.Code = code;
        report.Type = REPORT_INFO;
        report.ChunkId = FChunkId;
        report.Text = text;
        FReader.Report(report);
    }

private:
    TAVIReader& FReader;
    uint32_t FChunkId = 0;
};

// Sends the summary line of every field of record that has one. stream counts from 1; 0 for a
// record of the whole file.
template <typename T> void SendFields(TSummary& out, const T& record, int stream) {
    // Prefix of every line, such as "<summary> Stream # 2 - " for the second stream; it is cut off
    // at 63 characters.
    char head[64];
    if (stream > 0)
        std::snprintf(head, sizeof head, "%s Stream # %d - ", TRecordFields<T>::Summary.data(), stream);
    else
        std::snprintf(head, sizeof head, "%s - ", TRecordFields<T>::Summary.data());
    for (const TField<T>& f : TRecordFields<T>::Fields) {
        const TSummaryLine& line = f.Summary;
        // Fields with code 0 have no summary line.
        if (line.Code == 0) continue;
        const uint64_t value = f.Get(record, 0);
        // Words is printed with an explicit length, so it need not end in a null.
        const auto words = static_cast<int>(line.Words.size());
        if (f.Kind == TFieldKind::FourCC)
            out.Send(line.Code, "%s%.*s = '%s'", head, words, line.Words.data(),
                     FourCCToStr(static_cast<uint32_t>(value)).c_str());
        else if (line.Hex)
            out.Send(line.Code, "%s%.*s = 0x%.8x", head, words, line.Words.data(), static_cast<unsigned>(value));
        else // through "%d": 32-bit values of 2^31 and above come out negative
            out.Send(line.Code, "%s%.*s = %d", head, words, line.Words.data(),
                     static_cast<int>(static_cast<int32_t>(value)));
    }
}
} // namespace

void TAVIReader::SendSummary() noexcept {
    try {
        SendSummaryOrThrow();
    } catch (...) {
        GuardFailed("TAVIReader.SendSummary");
        Incomplete = true;
    }
}

void TAVIReader::SendSummaryOrThrow() {
    TSummary out(*this);
    TAVICommonChunk* chunk = nullptr;
    // The record check skips a chunk that has the id but no decoded record.
    if (RootChunk->FindChunkByName(FOURCC_avih, true, chunk) == S_OK && chunk->Avih()) {
        out.About(FOURCC_avih);
        SendFields(out, *chunk->Avih(), 0);
    }
    if (RootChunk->FindChunkByName(FOURCC_dmlh, true, chunk) == S_OK && chunk->Dmlh()) {
        out.About(FOURCC_dmlh);
        SendFields(out, *chunk->Dmlh(), 0);
    }

    TAVICommonChunk* hdrl = nullptr;
    // Without an hdrl list, no per-stream lines are sent; the avih and dmlh lines above have
    // already gone out.
    if (RootChunk->FindChunkByNameAndType(FOURCC_LIST, FOURCC_hdrl, true, hdrl) != S_OK) return;
    int n = 0;
    // n counts every strl list, even those skipped for lacking strh, so numbers follow file order:
    // if the second strl has no strh, the third is still reported as Stream # 3.
    for (const auto& strl : hdrl->SubChunks) {
        if (strl->ChunkId != FOURCC_LIST || strl->ListType != FOURCC_strl) continue;
        ++n;
        TAVICommonChunk* strhChunk = nullptr;
        if (strl->FindChunkByName(FOURCC_strh, true, strhChunk) != S_OK || !strhChunk->Strh()) continue;
        const AVISTREAMHEADER& h = *strhChunk->Strh();
        out.About(FOURCC_strh);
        SendFields(out, h, n);

        TAVICommonChunk* strf = nullptr;
        // The strf record is picked by the strh Type; for any other type, or a record of another
        // kind, nothing is sent.
        if (strl->FindChunkByName(FOURCC_strf, true, strf) != S_OK) continue;
        out.About(FOURCC_strf);
        if (h.Type == FOURCC_vids && strf->VidStrf())
            SendFields(out, *strf->VidStrf(), n);
        else if (h.Type == FOURCC_auds && strf->AudStrf())
            SendFields(out, *strf->AudStrf(), n);
        else if (h.Type == FOURCC_iavs && strf->IavsStrf())
            SendFields(out, *strf->IavsStrf(), n);
    }
}

bool IsAVIFile(const std::string& fileName) noexcept {
    return Guarded("IsAVIFile", false, [&] {
        TFileStream stream;
        // The throw makes the guard return false, the same answer as a file that fails the check.
        if (!stream.Open(fileName, TFileMode::Read)) throw std::runtime_error("cannot open");
        return CheckSignature(stream) == TSignature::Ok;
    });
}
