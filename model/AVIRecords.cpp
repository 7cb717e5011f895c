#include "model/AVIRecords.h"

#include "platform/LittleEndian.h"

AVIMAINHEADER DecodeAVIMainHeader(const uint8_t* p) {
    AVIMAINHEADER r;
    r.fcc = GetU32LE(p);
    r.cb = GetU32LE(p + 4);
    r.MicroSecPerFrame = GetU32LE(p + 8);
    r.MaxBytesPerSec = GetU32LE(p + 12);
    r.PaddingGranularity = GetU32LE(p + 16);
    r.Flags = GetU32LE(p + 20);
    r.TotalFrames = GetU32LE(p + 24);
    r.InitialFrames = GetU32LE(p + 28);
    r.Streams = GetU32LE(p + 32);
    r.SuggestedBufferSize = GetU32LE(p + 36);
    r.Width = GetU32LE(p + 40);
    r.Height = GetU32LE(p + 44);
    for (size_t i = 0; i < r.Reserved.size(); ++i) r.Reserved[i] = GetU32LE(p + 48 + 4 * i);
    return r;
}

AVISTREAMHEADER DecodeAVIStreamHeader(const uint8_t* p) {
    AVISTREAMHEADER r;
    r.fcc = GetU32LE(p);
    r.cb = GetU32LE(p + 4);
    r.Type = GetU32LE(p + 8);
    r.Handler = GetU32LE(p + 12);
    r.Flags = GetU32LE(p + 16);
    r.Priority = GetU16LE(p + 20);
    r.Language = GetU16LE(p + 22);
    r.InitialFrames = GetU32LE(p + 24);
    r.Scale = GetU32LE(p + 28);
    r.Rate = GetU32LE(p + 32);
    r.Start = GetU32LE(p + 36);
    r.Length = GetU32LE(p + 40);
    r.SuggestedBufferSize = GetU32LE(p + 44);
    r.Quality = GetU32LE(p + 48);
    r.SampleSize = GetU32LE(p + 52);
    r.Frame.left = GetI16LE(p + 56);
    r.Frame.top = GetI16LE(p + 58);
    r.Frame.right = GetI16LE(p + 60);
    r.Frame.bottom = GetI16LE(p + 62);
    return r;
}

BITMAPINFOHEADER DecodeBitmapInfoHeader(const uint8_t* p) {
    BITMAPINFOHEADER r;
    r.Size = GetU32LE(p);
    r.Width = GetI32LE(p + 4);
    r.Height = GetI32LE(p + 8);
    r.Planes = GetU16LE(p + 12);
    r.BitCount = GetU16LE(p + 14);
    r.Compression = GetU32LE(p + 16);
    r.SizeImage = GetU32LE(p + 20);
    r.XPelsPerMeter = GetI32LE(p + 24);
    r.YPelsPerMeter = GetI32LE(p + 28);
    r.ClrUsed = GetU32LE(p + 32);
    r.ClrImportant = GetU32LE(p + 36);
    return r;
}

WAVEFORMATEX DecodeWaveFormatEx(const uint8_t* p) {
    WAVEFORMATEX r;
    r.FormatTag = GetU16LE(p);
    r.Channels = GetU16LE(p + 2);
    r.SamplesPerSec = GetU32LE(p + 4);
    r.AvgBytesPerSec = GetU32LE(p + 8);
    r.BlockAlign = GetU16LE(p + 12);
    r.BitsPerSample = GetU16LE(p + 14);
    r.Size = GetU16LE(p + 16);
    return r;
}

DVINFO DecodeDVInfo(const uint8_t* p) {
    DVINFO r;
    r.DVAAuxSrc = GetU32LE(p);
    r.DVAAuxCtl = GetU32LE(p + 4);
    r.DVAAuxSrc1 = GetU32LE(p + 8);
    r.DVAAuxCtl1 = GetU32LE(p + 12);
    r.DVVAuxSrc = GetU32LE(p + 16);
    r.DVVAuxCtl = GetU32LE(p + 20);
    r.DVReserved[0] = GetU32LE(p + 24);
    r.DVReserved[1] = GetU32LE(p + 28);
    return r;
}

AVIEXTHEADER DecodeAVIExtHeader(const uint8_t* p) {
    AVIEXTHEADER r;
    r.fcc = GetU32LE(p);
    r.cb = GetU32LE(p + 4);
    r.GrandFrames = GetU32LE(p + 8);
    for (size_t i = 0; i < r.Future.size(); ++i) r.Future[i] = GetU32LE(p + 12 + 4 * i);
    return r;
}

void DecodeIndxHeader(const uint8_t* p, TAVIindxChunk& out) {
    out.fcc = GetU32LE(p);
    out.cb = GetU32LE(p + 4);
    out.LongsPerEntry = GetU16LE(p + 8);
    out.IndexSubType = GetU8(p + 10);
    out.IndexType = GetU8(p + 11);
    out.EntriesInUse = GetU32LE(p + 12);
    out.ChunkId = GetU32LE(p + 16);
    for (size_t i = 0; i < out.Reserved.size(); ++i) out.Reserved[i] = GetU32LE(p + 20 + 4 * i);
}

TAVISuperIndexEntry DecodeSuperIndexEntry(const uint8_t* p) { return {GetU64LE(p), GetU32LE(p + 8), GetU32LE(p + 12)}; }

TAVIidx1Entry DecodeIdx1Entry(const uint8_t* p) {
    return {GetU32LE(p), GetU32LE(p + 4), GetU32LE(p + 8), GetU32LE(p + 12)};
}

void DecodeStdIndexHeader(const uint8_t* p, TAVIStdIndexEx& out) {
    out.fcc = GetU32LE(p);
    out.cb = GetU32LE(p + 4);
    out.LongsPerEntry = GetU16LE(p + 8);
    out.IndexSubType = GetU8(p + 10);
    out.IndexType = GetU8(p + 11);
    out.EntriesInUse = GetU32LE(p + 12);
    out.ChunkId = GetU32LE(p + 16);
    out.BaseOffset = GetU64LE(p + 20);
    out.Reserved = GetU32LE(p + 28);
}

TAVIStdIndexEntry DecodeStdIndexEntry(const uint8_t* p) { return {GetU32LE(p), GetU32LE(p + 4)}; }

TAVIStdIndexEntryEx DecodeStdIndexEntryEx(const uint8_t* p) {
    return {GetU64LE(p), GetU32LE(p + 8) & TAVIStdIndexEntryEx::SizeMask, GetU32LE(p + 12), GetU32LE(p + 16),
            GetU32LE(p + 20)};
}
