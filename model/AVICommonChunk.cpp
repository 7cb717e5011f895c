#include "model/AVICommonChunk.h"

#include "model/ChunkKinds.h"
#include "model/ChunkPool.h"
#include "platform/ExceptionGuard.h"
#include "platform/FourCC.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {
constexpr int32_t ModuleId = MODULE_FILE_MODEL;

// Offsets in reports: hexadecimal, at least eight digits, widened to 64 bits.
unsigned long long Hex(int64_t value) { return static_cast<unsigned long long>(value); }

// Reads exactly count bytes at an absolute position; false on a short read.
bool ReadAt(TFileStream& stream, int64_t at, void* buffer, int64_t count) {
    stream.Seek(at);
    return stream.Read(buffer, count) == count;
}

// True when count entries of entrySize bytes starting at 'at' lie inside the file. The count comes
// from the file; checking it before allocating keeps a forged count from asking for gigabytes.
bool EntriesFit(const TFileStream& stream, int64_t at, uint64_t count, int64_t entrySize) {
    const int64_t available = stream.Size() - at;
    if (available < 0) return count == 0;
    return count <= static_cast<uint64_t>(available / entrySize);
}
} // namespace

TAVICommonChunk::TAVICommonChunk(TAVICommonChunk* parent) noexcept : Parent(parent) {}

#ifndef RAVELIN_PLAIN_HEAP
void* TAVICommonChunk::operator new(std::size_t size) { return chunkpool::Allocate(size); }
void TAVICommonChunk::operator delete(void* p) noexcept { chunkpool::Release(p); }
#endif

TAVICommonChunk::~TAVICommonChunk() {
    if (ClearSubChunks() != S_OK) DebugError("TAVICommonChunk.Destroy", "cannot clear sub chunks list");
}

int32_t TAVICommonChunk::ClearSubChunks() noexcept {
    return Guarded("TAVICommonChunk.ClearSubChunks", E_FAIL, [&] {
        for (auto& child : SubChunks) child.reset();
        SubChunks.clear();
        return S_OK;
    });
}

int32_t TAVICommonChunk::SetReportFunction(TReportFunction function) noexcept {
    return Guarded("TAVICommonChunk.SetReportFunction", E_FAIL,
                   [&] { return SetReportSink(TextReportSink(std::move(function))); });
}

int32_t TAVICommonChunk::SetReportSink(TReportSink sink) noexcept {
    return Guarded("TAVICommonChunk.SetReportSink", E_FAIL, [&] {
        FReportSink = sink ? std::make_shared<const TReportSink>(std::move(sink)) : nullptr;
        return S_OK;
    });
}

int32_t TAVICommonChunk::Report(int32_t moduleId, int32_t reportType, const char* message, int32_t code) noexcept {
    return Guarded("TAVICommonChunk.Report", E_FAIL, [&] {
        if (!FReportSink || !*FReportSink) return E_FAIL;
        TReport report;
        report.Code = code;
        report.Type = reportType;
        report.Module = moduleId;
        report.Text = message != nullptr ? message : "";
        return (*FReportSink)(report);
    });
}

std::optional<uint32_t> TAVICommonChunk::ReportedId() const {
    return Parent != nullptr ? std::optional<uint32_t>(ChunkId) : std::nullopt;
}

void TAVICommonChunk::ReportAt(int32_t reportType, int32_t code, std::optional<uint32_t> chunkId, int64_t offset,
                               const char* format, ...) noexcept {
    if (!FReportSink) return;
    char text[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const size_t used = length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length), sizeof text - 1);
    std::snprintf(text + used, sizeof text - used, " Offset 0x%.8llx", Hex(offset));
    GuardedVoid("TAVICommonChunk.Report", [&] {
        TReport report;
        report.Code = code;
        report.Type = reportType;
        report.Module = ModuleId;
        report.ChunkId = chunkId;
        report.Offset = offset;
        report.Text = text;
        if (*FReportSink) (*FReportSink)(report);
    });
}

bool TAVICommonChunk::IsChunkSyncId(uint32_t fourCC) noexcept { return IsMoviSyncId(fourCC); }

int TAVICommonChunk::Level() const {
    int level = 0;
    for (const TAVICommonChunk* p = Parent; p != nullptr; p = p->Parent) ++level;
    return level;
}

int32_t TAVICommonChunk::LoadChunk(TFileStream* stream, const TLoadControl* control) noexcept {
    // The guard of every operation, written out: an exception here is the program failing (memory
    // ran out), not the file, and the caller may want to know that the tree is not all there.
    try {
        return LoadChunkOrThrow(stream, control);
    } catch (...) {
        GuardFailed("TAVICommonChunk.LoadChunk");
        if (control != nullptr && control->Unfinished != nullptr) *control->Unfinished = true;
        return E_FAIL;
    }
}

int32_t TAVICommonChunk::LoadChunkOrThrow(TFileStream* stream, const TLoadControl* control) {
    if (stream == nullptr) {
        Report(ModuleId, REPORT_ERROR, "File not loaded.", 201);
        return E_FAIL;
    }
    if (Parent == nullptr) {
        stream->Seek(0);
        ChunkOffset = 0;
        ChunkId = 0;
        ListType = 0;
        ChunkSize = stream->Size();
        return LoadChildren(*stream, control);
    }

    ChunkOffset = stream->Position();
    uint8_t field[4];
    if (stream->Read(field, 4) < 4) {
        ReportAt(REPORT_ERROR, 202, std::nullopt, stream->Position(),
                 "Cannot read chunk name from file. End of file reached.");
        return E_FAIL;
    }
    ChunkId = GetU32LE(field);
    if (stream->Read(field, 4) < 4) {
        ReportAt(REPORT_ERROR, 203, ChunkId, stream->Position(),
                 "Cannot read chunk size from file. End of file reached.");
        return E_FAIL;
    }
    ChunkSize = GetU32LE(field);
    if (IsList()) {
        if (stream->Read(field, 4) < 4) {
            ReportAt(REPORT_ERROR, 204, ChunkId, stream->Position(),
                     "Cannot read chunk type from file. End of file reached.");
            return E_FAIL;
        }
        ListType = GetU32LE(field);
    }
    // Compared by subtraction so that no sum can overflow.
    if (ChunkSize > stream->Size() - 8 - ChunkOffset)
        ReportAt(REPORT_ERROR, 205, ChunkId, ChunkOffset, "Incomplete chunk %s. Chunk size exceeds the file.",
                 FourCCToStr(ChunkId).c_str());
    if (!IsList()) {
        DecodePayload(*stream);
        return S_OK;
    }
    return LoadChildren(*stream, control);
}

int32_t TAVICommonChunk::LoadChildren(TFileStream& stream, const TLoadControl* control) {
    const bool inMovi = ListType == FOURCC_movi;
    const int childLevel = Level() + 1;
    int64_t remaining = Parent == nullptr ? ChunkSize : ChunkSize - 4;
    while (true) {
        if (control != nullptr && control->Stopped()) break;
        if (remaining == 0) break;
        if (remaining < 0) {
            ReportAt(REPORT_WARNING, 206, ReportedId(), ChunkOffset,
                     "Corrupted chunk %s. Last chunk exceeds the parent chunk boundaries.",
                     FourCCToStr(ChunkId).c_str());
            break;
        }
        if (inMovi) {
            // Data chunks may be padded or preceded by junk: advance a byte at a time until
            // something that looks like a chunk id turns up. The bytes are fetched in blocks that
            // grow while nothing turns up: the id is nearly always right there, but a damaged movi
            // may hold hundreds of megabytes of junk, and a stream call per byte would dominate.
            bool complete = false;
            bool found = false;
            uint8_t block[4096];
            int64_t want = 16;
            int64_t at = stream.Position();
            while (true) {
                if (control != nullptr && control->Stopped()) return S_OK;
                stream.Seek(at);
                const int64_t got = stream.Read(block, want);
                // Fewer than four bytes left: the position stays after them, where the next header
                // read fails.
                if (got < 4) break;
                for (int64_t i = 0; i + 4 <= got; ++i) {
                    if (IsMoviSyncId(GetU32LE(block + i))) {
                        stream.Seek(at + i);
                        found = true;
                        break;
                    }
                    if (--remaining == 0) {
                        stream.Seek(at + i + 1);
                        complete = true;
                        break;
                    }
                }
                if (found || complete) break;
                // The last three bytes start ids that end in the next block.
                at += got - 3;
                want = std::min<int64_t>(want * 2, sizeof block);
                if (control != nullptr && control->Reached) control->Reached(at);
            }
            if (complete) break;
        }
        if (childLevel > MaxChunkLevel) {
            DebugError("TAVICommonChunk.LoadChunk", "LoadChunk");
            break;
        }
        auto child = std::make_unique<TAVICommonChunk>(this);
        child->FReportSink = FReportSink;
        if (child->LoadChunk(&stream, control) != S_OK) {
            DebugError("TAVICommonChunk.LoadChunk", "LoadChunk");
            break;
        }
        const int64_t childSize = child->ChunkSize;
        stream.Seek(child->ChunkOffset + childSize + 8);
        remaining -= childSize + 8;
        // RIFF pads an odd-sized chunk to an even length. Inside movi the scan above passes over
        // the pad byte; elsewhere it must be stepped over or it would be read as the next header.
        if (!inMovi && (childSize & 1) != 0 && remaining > 0) {
            stream.Seek(stream.Position() + 1);
            --remaining;
        }
        if (control != nullptr && control->Reached) control->Reached(stream.Position());
        SubChunks.push_back(std::move(child));
    }
    return S_OK;
}

void TAVICommonChunk::DecodePayload(TFileStream& stream) {
    const uint32_t id = ChunkId;
    if (id == FOURCC_avih || id == FOURCC_strh || id == FOURCC_dmlh) {
        const bool isAvih = id == FOURCC_avih, isStrh = id == FOURCC_strh;
        const int64_t size = isAvih   ? AVIMAINHEADER::ByteSize
                             : isStrh ? AVISTREAMHEADER::ByteSize
                                      : AVIEXTHEADER::ByteSize;
        uint8_t bytes[AVIEXTHEADER::ByteSize];
        if (!ReadAt(stream, ChunkOffset, bytes, size)) {
            if (isAvih)
                ReportAt(REPORT_ERROR, 207, ChunkId, ChunkOffset, "Cannot read avih chunk. End of file reached.");
            else if (isStrh)
                ReportAt(REPORT_ERROR, 208, ChunkId, ChunkOffset, "Cannot read strh chunk. End of file reached.");
            else
                ReportAt(REPORT_ERROR, 212, ChunkId, ChunkOffset, "Cannot read dmlh chunk. End of file reached.");
            return;
        }
        if (isAvih)
            FRecord = std::make_unique<TRecord>(DecodeAVIMainHeader(bytes));
        else if (isStrh)
            FRecord = std::make_unique<TRecord>(DecodeAVIStreamHeader(bytes));
        else
            FRecord = std::make_unique<TRecord>(DecodeAVIExtHeader(bytes));
    } else if (id == FOURCC_strf) {
        DecodeStreamFormat(stream);
    } else if (id == FOURCC_indx) {
        DecodeIndx(stream);
    } else if (id == FOURCC_idx1) {
        DecodeIdx1(stream);
    } else if (ReadAsStdIndex(id)) {
        DecodeStdIndex(stream);
    }
}

void TAVICommonChunk::DecodeStreamFormat(TFileStream& stream) {
    // The stream's kind comes from the strh read before this chunk in the same list.
    TAVICommonChunk* strh = nullptr;
    if (Parent == nullptr || Parent->FindChunkByName(FOURCC_strh, false, strh) != S_OK || strh->Strh() == nullptr)
        return;
    const uint32_t type = strh->Strh()->Type;
    const int64_t payload = ChunkOffset + 8;
    uint8_t bytes[BITMAPINFOHEADER::ByteSize];
    if (type == FOURCC_vids) {
        if (ReadAt(stream, payload, bytes, BITMAPINFOHEADER::ByteSize))
            FRecord = std::make_unique<TRecord>(DecodeBitmapInfoHeader(bytes));
        else
            ReportAt(REPORT_ERROR, 209, ChunkId, ChunkOffset, "Cannot read video strf chunk. End of file reached.");
    } else if (type == FOURCC_auds) {
        if (ReadAt(stream, payload, bytes, WAVEFORMATEX::ByteSize))
            FRecord = std::make_unique<TRecord>(DecodeWaveFormatEx(bytes));
        else
            ReportAt(REPORT_ERROR, 210, ChunkId, ChunkOffset, "Cannot read audio strf chunk. End of file reached.");
    } else if (type == FOURCC_iavs) {
        if (ReadAt(stream, payload, bytes, DVINFO::ByteSize))
            FRecord = std::make_unique<TRecord>(DecodeDVInfo(bytes));
        else
            ReportAt(REPORT_ERROR, 211, ChunkId, ChunkOffset,
                     "Cannot read interleaved strf chunk. End of file reached.");
    }
}

namespace {
// Reads count entries of ByteSize bytes from 'at' into out; false on a short read (or a count the
// rest of the file cannot hold, which would be a short read anyway).
template <typename TEntries, typename TDecode>
bool ReadEntries(TFileStream& stream, int64_t at, uint64_t count, TEntries& out, TDecode decode) {
    constexpr int64_t size = std::decay_t<decltype(out[0])>::ByteSize;
    if (!EntriesFit(stream, at, count, size)) return false;
    out.reserve(static_cast<size_t>(count));
    // Read in slices so that the raw bytes never need a second buffer as large as the index.
    constexpr uint64_t slice = 65536;
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(count, slice) * size));
    stream.Seek(at);
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min(count - done, slice);
        const auto length = static_cast<int64_t>(n) * size;
        if (stream.Read(bytes.data(), length) != length) return false;
        for (uint64_t i = 0; i < n; ++i) out.push_back(decode(bytes.data() + i * size));
        done += n;
    }
    return true;
}
} // namespace

void TAVICommonChunk::DecodeIndx(TFileStream& stream) {
    uint8_t header[TAVIindxChunk::HeaderReadSize];
    if (!ReadAt(stream, ChunkOffset, header, sizeof header)) {
        ReportAt(REPORT_ERROR, 213, ChunkId, ChunkOffset, "Cannot read indx chunk. End of file reached.");
        return;
    }
    auto record = std::make_unique<TRecord>(std::in_place_type<TAVIindxChunk>);
    auto& indx = std::get<TAVIindxChunk>(*record);
    DecodeIndxHeader(header, indx);
    if (!ReadEntries(stream, ChunkOffset + TAVIindxChunk::HeaderSize, indx.EntriesInUse, indx.Entries,
                     DecodeSuperIndexEntry)) {
        ReportAt(REPORT_ERROR, 214, ChunkId, ChunkOffset, "Cannot read indx element. End of file reached.");
        return;
    }
    FRecord = std::move(record);
}

void TAVICommonChunk::DecodeIdx1(TFileStream& stream) {
    auto record = std::make_unique<TRecord>(std::in_place_type<TAVIidx1Chunk>);
    auto& idx1 = std::get<TAVIidx1Chunk>(*record);
    const auto count = static_cast<uint64_t>(ChunkSize) / TAVIidx1Entry::ByteSize;
    const int64_t at = ChunkOffset + 8;
    if (count > Idx1InMemoryLimit() && EntriesFit(stream, at, count, TAVIidx1Entry::ByteSize)) {
        // A big index stays on the file: every reader of it walks it once or twice, in order.
        if (auto file = stream.SharedReader()) {
            idx1.Entries = TIdx1Entries(std::move(file), at, count);
            FRecord = std::move(record);
            return;
        }
    }
    if (!ReadEntries(stream, at, count, idx1.Entries, DecodeIdx1Entry)) {
        ReportAt(REPORT_ERROR, 215, ChunkId, ChunkOffset, "Cannot read idx1 element. End of file reached.");
        return;
    }
    FRecord = std::move(record);
}

void TAVICommonChunk::DecodeStdIndex(TFileStream& stream) {
    uint8_t header[TAVIStdIndexEx::HeaderSize];
    if (!ReadAt(stream, ChunkOffset, header, sizeof header)) {
        ReportAt(REPORT_ERROR, 216, ChunkId, ChunkOffset, "Cannot read %s chunk. End of file reached.",
                 FourCCToStr(ChunkId).c_str());
        return;
    }
    auto record = std::make_unique<TRecord>(std::in_place_type<TAVIStdIndexEx>);
    auto& ix = std::get<TAVIStdIndexEx>(*record);
    DecodeStdIndexHeader(header, ix);
    const int64_t entries = ChunkOffset + TAVIStdIndexEx::HeaderSize;
    bool ok = true;
    if (ix.LongsPerEntry == 2)
        ok = ReadEntries(stream, entries, ix.EntriesInUse, ix.Entries, DecodeStdIndexEntry);
    else if (ix.LongsPerEntry == 6)
        ok = ReadEntries(stream, entries, ix.EntriesInUse, ix.EntriesEx, DecodeStdIndexEntryEx);
    if (!ok) {
        ReportAt(REPORT_ERROR, 217, ChunkId, ChunkOffset, "Cannot read %s element. End of file reached.",
                 FourCCToStr(ChunkId).c_str());
        return;
    }
    FRecord = std::move(record);
}

template <typename TSearch>
int32_t TAVICommonChunk::Find(const TSearch& matches, bool recursive, TAVICommonChunk*& found, int depth) const {
    for (const auto& child : SubChunks) {
        if (matches(*child)) {
            found = child.get();
            return S_OK;
        }
        // The parser never builds a tree deeper than this, so the bound only guards the stack.
        if (recursive && !child->SubChunks.empty() && depth < MaxChunkLevel + 1 &&
            child->Find(matches, true, found, depth + 1) == S_OK)
            return S_OK;
    }
    return S_NOTFOUND;
}

int32_t TAVICommonChunk::FindChunkByName(uint32_t id, bool recursive, TAVICommonChunk*& found) const noexcept {
    found = nullptr;
    return Guarded("TAVICommonChunk.FindChunkByName", E_FAIL, [&] {
        return Find([id](const TAVICommonChunk& c) { return c.ChunkId == id; }, recursive, found, 0);
    });
}

int32_t TAVICommonChunk::FindChunkByNameAndType(uint32_t id, uint32_t listType, bool recursive,
                                                TAVICommonChunk*& found) const noexcept {
    found = nullptr;
    return Guarded("TAVICommonChunk.FindChunkByNameAndType", E_FAIL, [&] {
        return Find([id, listType](const TAVICommonChunk& c) { return c.ChunkId == id && c.ListType == listType; },
                    recursive, found, 0);
    });
}
