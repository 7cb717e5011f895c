#include "model/AVIReader.h"

#include "platform/ExceptionGuard.h"
#include "platform/FourCC.h"
#include "platform/LittleEndian.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace {
enum class TSignature { Ok, TooSmall, ReadFailed, NoRiff, NoAvi };

TSignature CheckSignature(TFileStream& stream) {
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
    Stream = std::move(stream);
    if (!IsAVIFile()) {
        ReleaseAll();
        DebugError(LoadWhere, "not AVI file");
        return E_FAIL;
    }
    Stream->Seek(0);
    RootChunk = std::make_unique<TAVICommonChunk>(nullptr);
    const TReportSink sink = ReportSink ? ReportSink : TextReportSink(ReportFunction);
    if (sink && RootChunk->SetReportSink(sink) != S_OK) {
        ReleaseAll();
        DebugError(LoadWhere, "cannot set report function");
        return E_FAIL;
    }
    Stream->EnableReadBuffer(ParserReadWindow);
    TLoadControl control;
    control.Unfinished = &Incomplete;
    const int32_t loaded = RootChunk->LoadChunk(Stream.get(), &control);
    // Unbuffered from now on, so that reads see what other handles write.
    Stream->DisableReadBuffer();
    if (loaded != S_OK) {
        ReleaseAll();
        DebugError(LoadWhere, "cannot load AVI chunks");
        return E_FAIL;
    }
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

// 32-bit fields print through "%d", so values of 2^31 and above come out negative.
int S(uint32_t v) { return static_cast<int>(static_cast<int32_t>(v)); }
int S(int32_t v) { return v; }
int U(uint16_t v) { return v; }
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
    if (RootChunk->FindChunkByName(FOURCC_avih, true, chunk) == S_OK && chunk->Avih()) {
        const AVIMAINHEADER& h = *chunk->Avih();
        out.About(FOURCC_avih);
        out.Send(301, "AVI avih - MicroSeconds Per Frame = %d", S(h.MicroSecPerFrame));
        out.Send(302, "AVI avih - Maximum Bytes Per Second = %d", S(h.MaxBytesPerSec));
        out.Send(303, "AVI avih - Padding Granularity = %d", S(h.PaddingGranularity));
        out.Send(304, "AVI avih - Total Frames = %d", S(h.TotalFrames));
        out.Send(305, "AVI avih - Initial Frames = %d", S(h.InitialFrames));
        out.Send(306, "AVI avih - Streams Count = %d", S(h.Streams));
        out.Send(307, "AVI avih - Suggested Buffer Size = %d", S(h.SuggestedBufferSize));
        out.Send(308, "AVI avih - Width = %d", S(h.Width));
        out.Send(309, "AVI avih - Height = %d", S(h.Height));
    }
    if (RootChunk->FindChunkByName(FOURCC_dmlh, true, chunk) == S_OK && chunk->Dmlh()) {
        out.About(FOURCC_dmlh);
        out.Send(310, "AVI odml dmlh - Grand Frames Count = %d", S(chunk->Dmlh()->GrandFrames));
    }

    TAVICommonChunk* hdrl = nullptr;
    if (RootChunk->FindChunkByNameAndType(FOURCC_LIST, FOURCC_hdrl, true, hdrl) != S_OK) return;
    int n = 0;
    for (const auto& strl : hdrl->SubChunks) {
        if (strl->ChunkId != FOURCC_LIST || strl->ListType != FOURCC_strl) continue;
        ++n;
        TAVICommonChunk* strhChunk = nullptr;
        if (strl->FindChunkByName(FOURCC_strh, true, strhChunk) != S_OK || !strhChunk->Strh()) continue;
        const AVISTREAMHEADER& h = *strhChunk->Strh();
        out.About(FOURCC_strh);
        out.Send(311, "AVI strl strh Stream # %d - Type = '%s'", n, FourCCToStr(h.Type).c_str());
        out.Send(312, "AVI strl strh Stream # %d - Handler = '%s'", n, FourCCToStr(h.Handler).c_str());
        out.Send(313, "AVI strl strh Stream # %d - Priority = %d", n, U(h.Priority));
        out.Send(314, "AVI strl strh Stream # %d - Language = %d", n, U(h.Language));
        out.Send(315, "AVI strl strh Stream # %d - Initial Frames = %d", n, S(h.InitialFrames));
        out.Send(316, "AVI strl strh Stream # %d - Scale = %d", n, S(h.Scale));
        out.Send(317, "AVI strl strh Stream # %d - Rate = %d", n, S(h.Rate));
        out.Send(318, "AVI strl strh Stream # %d - Start = %d", n, S(h.Start));
        out.Send(319, "AVI strl strh Stream # %d - Length = %d", n, S(h.Length));
        out.Send(320, "AVI strl strh Stream # %d - Suggested Buffer Size = %d", n, S(h.SuggestedBufferSize));
        out.Send(321, "AVI strl strh Stream # %d - Quality = %d", n, S(h.Quality));
        out.Send(322, "AVI strl strh Stream # %d - Sample Size = %d", n, S(h.SampleSize));

        TAVICommonChunk* strf = nullptr;
        if (strl->FindChunkByName(FOURCC_strf, true, strf) != S_OK) continue;
        out.About(FOURCC_strf);
        if (h.Type == FOURCC_vids && strf->VidStrf()) {
            const BITMAPINFOHEADER& f = *strf->VidStrf();
            out.Send(323, "AVI strl strf Stream # %d - Size = %d", n, S(f.Size));
            out.Send(324, "AVI strl strf Stream # %d - Width = %d", n, S(f.Width));
            out.Send(325, "AVI strl strf Stream # %d - Height = %d", n, S(f.Height));
            out.Send(326, "AVI strl strf Stream # %d - Planes = %d", n, U(f.Planes));
            out.Send(385, "AVI strl strf Stream # %d - Bit Count = %d", n, U(f.BitCount));
            out.Send(327, "AVI strl strf Stream # %d - Compression = '%s'", n, FourCCToStr(f.Compression).c_str());
            out.Send(328, "AVI strl strf Stream # %d - Size Image = %d", n, S(f.SizeImage));
            out.Send(329, "AVI strl strf Stream # %d - X Pels Per Meter = %d", n, S(f.XPelsPerMeter));
            out.Send(330, "AVI strl strf Stream # %d - Y Pels Per Meter = %d", n, S(f.YPelsPerMeter));
            out.Send(331, "AVI strl strf Stream # %d - Clr Used = %d", n, S(f.ClrUsed));
            out.Send(332, "AVI strl strf Stream # %d - Clr Important = %d", n, S(f.ClrImportant));
        } else if (h.Type == FOURCC_auds && strf->AudStrf()) {
            const WAVEFORMATEX& f = *strf->AudStrf();
            out.Send(333, "AVI strl strf Stream # %d - Format Tag = %d", n, U(f.FormatTag));
            out.Send(334, "AVI strl strf Stream # %d - Channels = %d", n, U(f.Channels));
            out.Send(335, "AVI strl strf Stream # %d - Samples Per Second = %d", n, S(f.SamplesPerSec));
            out.Send(336, "AVI strl strf Stream # %d - Average Bytes Per Second = %d", n, S(f.AvgBytesPerSec));
            out.Send(337, "AVI strl strf Stream # %d - Block Align = %d", n, U(f.BlockAlign));
            out.Send(338, "AVI strl strf Stream # %d - Bits Per Sample = %d", n, U(f.BitsPerSample));
        } else if (h.Type == FOURCC_iavs && strf->IavsStrf()) {
            const DVINFO& f = *strf->IavsStrf();
            out.Send(339, "AVI strl strf Stream # %d - DVAAuxSrc = 0x%.8x", n, f.DVAAuxSrc);
            out.Send(340, "AVI strl strf Stream # %d - DVAAuxCtl = 0x%.8x", n, f.DVAAuxCtl);
            out.Send(341, "AVI strl strf Stream # %d - DVAAuxSrc1 = 0x%.8x", n, f.DVAAuxSrc1);
            out.Send(342, "AVI strl strf Stream # %d - DVAAuxCtl1 = 0x%.8x", n, f.DVAAuxCtl1);
            out.Send(343, "AVI strl strf Stream # %d - DVVAuxSrc = 0x%.8x", n, f.DVVAuxSrc);
            out.Send(344, "AVI strl strf Stream # %d - DVVAuxCtl = 0x%.8x", n, f.DVVAuxCtl);
        }
    }
}

bool IsAVIFile(const std::string& fileName) noexcept {
    return Guarded("IsAVIFile", false, [&] {
        TFileStream stream;
        if (!stream.Open(fileName, TFileMode::Read)) throw std::runtime_error("cannot open");
        return CheckSignature(stream) == TSignature::Ok;
    });
}
