/*
 * Builds, from the reader's chunk tree, one TDecodeStream for each stream list of the first header
 * list, then walks every movi list and appends each frame or sample chunk to the stream its id
 * names, in tree order. Format payloads are read from the file here, at most 1 MiB each. Data
 * chunks are only located: each gets its offset, its size clipped to the file's end, and a flag
 * when clipped. ChunkIndexAt finds a chunk by its head's offset with a binary search, so it relies
 * on each stream's chunks lying in ascending offset order.
 */
#include "decode/Streams.h"

#include "model/ChunkKinds.h"

#include <algorithm>

bool TDecodeStream::IsVideo() const { return Type == FOURCC_vids || Type == FOURCC_iavs; }
bool TDecodeStream::IsAudio() const { return Type == FOURCC_auds; }

// Scale over Rate; for example, Scale 1001 and Rate 30000 give about 0.0334 s a unit. Rate 0 gives
// 0 instead of dividing by zero.
double TDecodeStream::UnitSeconds() const {
    return Header.Rate == 0 ? 0.0 : static_cast<double>(Header.Scale) / Header.Rate;
}

// Video, and any stream with SampleSize 0, count one unit a chunk; otherwise 4096 bytes at
// SampleSize 4 give 1024 units.
double TDecodeStream::UnitsIn(int64_t bytes) const {
    if (IsVideo() || Header.SampleSize == 0) return 1.0;
    return static_cast<double>(bytes) / Header.SampleSize;
}

namespace {

// The payload starts after the 8-byte head, and its length is the declared size clipped to what
// the file holds and to 1 MiB. A start at or past the end, a size of 0 or a failed seek gives an
// empty vector. A short read shrinks the vector to what was read.
std::vector<uint8_t> ReadPayload(TFileStream& stream, const TAVICommonChunk& chunk) {
    const int64_t start = chunk.ChunkOffset + 8;
    if (start >= stream.Size()) return {};
    const int64_t size = std::min<int64_t>({chunk.ChunkSize, stream.Size() - start, int64_t{1} << 20});
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
    if (bytes.empty() || !stream.Seek(start)) return {};
    bytes.resize(static_cast<size_t>(std::max<int64_t>(stream.Read(bytes.data(), size), 0)));
    return bytes;
}

// The stream's number is its position in the list so far, so a stream list without usable strh or
// strf still takes its place, with Type 0. Header and Type are taken from strh chunks only while
// Type is still 0. Format is taken from strf chunks only while it is still empty.
void AddStream(TFileStream& file, const TAVICommonChunk& strl, std::vector<TDecodeStream>& streams) {
    TDecodeStream stream;
    stream.Number = static_cast<int>(streams.size());
    for (const auto& child : strl.SubChunks) {
        if (child->ChunkId == FOURCC_strh && child->Strh() && stream.Type == 0) {
            stream.Header = *child->Strh();
            stream.Type = stream.Header.Type;
        } else if (child->ChunkId == FOURCC_strf && stream.Format.empty()) {
            stream.Format = ReadPayload(file, *child);
        }
    }
    streams.push_back(std::move(stream));
}

// Record lists are walked into recursively, and other lists are skipped. A chunk whose id is not a
// frame or sample id, or whose stream number has no stream, is dropped. For example, in a
// 1000-byte file, a chunk at 900 declaring 200 bytes has 92 left: Cut is true and Size is 92.
void AddDataChunks(const TAVICommonChunk& list, int64_t fileSize, std::vector<TDecodeStream>& streams) {
    for (const auto& child : list.SubChunks) {
        if (child->IsList()) {
            if (ListKindOf(child->ListType) == TListKind::Record) AddDataChunks(*child, fileSize, streams);
            continue;
        }
        if (!IsFrameOrSampleId(child->ChunkId)) continue;
        const int number = DataStreamNumber(child->ChunkId);
        if (number < 0 || static_cast<size_t>(number) >= streams.size()) continue;
        TDecodeChunk chunk;
        chunk.Offset = child->ChunkOffset;
        // A head lying at or past the end leaves 0, not a negative size.
        const int64_t left = std::max<int64_t>(fileSize - child->ChunkOffset - 8, 0);
        chunk.Cut = child->ChunkSize > left;
        chunk.Size = chunk.Cut ? left : child->ChunkSize;
        streams[static_cast<size_t>(number)].Chunks.push_back(chunk);
    }
}

} // namespace

std::vector<TDecodeStream> CollectStreams(const TAVIReader& reader) {
    std::vector<TDecodeStream> streams;
    if (!reader.RootChunk || !reader.Stream) return streams;
    TFileStream& file = *reader.Stream;
    bool headerSeen = false;
    for (const auto& riff : reader.RootChunk->SubChunks) {
        if (riff->ChunkId != FOURCC_RIFF) continue;
        for (const auto& part : riff->SubChunks) {
            if (part->ChunkId != FOURCC_LIST) continue;
            const TListKind kind = ListKindOf(part->ListType);
            // A further recording joined on brings a header list of its own; the first one decides.
            if (kind == TListKind::Header && !headerSeen) {
                headerSeen = true;
                for (const auto& strl : part->SubChunks)
                    if (strl->ChunkId == FOURCC_LIST && ListKindOf(strl->ListType) == TListKind::Stream)
                        AddStream(file, *strl, streams);
            } else if (kind == TListKind::Movi) {
                // The movi lists of every RIFF part add to the same streams. A movi list met
                // before any header list finds no streams, and its chunks are dropped by the range
                // check.
                AddDataChunks(*part, file.Size(), streams);
            }
        }
    }
    return streams;
}

// lower_bound finds the first chunk at or after offset, and only an exact match counts. An offset
// inside a chunk's payload gives -1.
int64_t ChunkIndexAt(const TDecodeStream& stream, int64_t offset) {
    const auto it = std::lower_bound(stream.Chunks.begin(), stream.Chunks.end(), offset,
                                     [](const TDecodeChunk& chunk, int64_t at) { return chunk.Offset < at; });
    return it != stream.Chunks.end() && it->Offset == offset ? it - stream.Chunks.begin() : -1;
}
