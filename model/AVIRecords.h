#pragma once
// The decoded payloads of the AVI header chunks and of the three kinds of AVI index. Each record
// holds exactly the bytes found where it was read; nothing is checked for plausibility.

#include "model/Idx1Entries.h"

#include <array>
#include <cstdint>
#include <vector>

// avih: 64 bytes from the chunk start.
struct AVIMAINHEADER {
    static constexpr int64_t ByteSize = 64;
    uint32_t fcc = 0;
    uint32_t cb = 0;
    uint32_t MicroSecPerFrame = 0;
    uint32_t MaxBytesPerSec = 0;
    uint32_t PaddingGranularity = 0;
    uint32_t Flags = 0;
    uint32_t TotalFrames = 0;
    uint32_t InitialFrames = 0;
    uint32_t Streams = 0;
    uint32_t SuggestedBufferSize = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::array<uint32_t, 4> Reserved{};
};

// AVIMAINHEADER::Flags: the file carries an idx1 index.
inline constexpr uint32_t AVIF_HASINDEX = 0x00000010;

struct TAVIRect16 {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
};

// strh: 64 bytes from the chunk start.
struct AVISTREAMHEADER {
    static constexpr int64_t ByteSize = 64;
    uint32_t fcc = 0;
    uint32_t cb = 0;
    uint32_t Type = 0;
    uint32_t Handler = 0;
    uint32_t Flags = 0;
    uint16_t Priority = 0;
    uint16_t Language = 0;
    uint32_t InitialFrames = 0;
    uint32_t Scale = 0;
    uint32_t Rate = 0;
    uint32_t Start = 0;
    uint32_t Length = 0;
    uint32_t SuggestedBufferSize = 0;
    uint32_t Quality = 0;
    uint32_t SampleSize = 0;
    TAVIRect16 Frame;
};

// strf of a vids stream: 40 bytes from the payload start.
struct BITMAPINFOHEADER {
    static constexpr int64_t ByteSize = 40;
    uint32_t Size = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    uint16_t Planes = 0;
    uint16_t BitCount = 0;
    uint32_t Compression = 0;
    uint32_t SizeImage = 0;
    int32_t XPelsPerMeter = 0;
    int32_t YPelsPerMeter = 0;
    uint32_t ClrUsed = 0;
    uint32_t ClrImportant = 0;
};

// strf of an auds stream: 18 bytes from the payload start.
struct WAVEFORMATEX {
    static constexpr int64_t ByteSize = 18;
    uint16_t FormatTag = 0;
    uint16_t Channels = 0;
    uint32_t SamplesPerSec = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    uint16_t Size = 0;
};

// strf of an iavs stream (interleaved DV): 32 bytes from the payload start.
struct DVINFO {
    static constexpr int64_t ByteSize = 32;
    uint32_t DVAAuxSrc = 0;
    uint32_t DVAAuxCtl = 0;
    uint32_t DVAAuxSrc1 = 0;
    uint32_t DVAAuxCtl1 = 0;
    uint32_t DVVAuxSrc = 0;
    uint32_t DVVAuxCtl = 0;
    std::array<uint32_t, 2> DVReserved{};
};

// dmlh (OpenDML extended header): 256 bytes from the chunk start.
struct AVIEXTHEADER {
    static constexpr int64_t ByteSize = 256;
    uint32_t fcc = 0;
    uint32_t cb = 0;
    uint32_t GrandFrames = 0;
    std::array<uint32_t, 61> Future{};
};

struct TAVISuperIndexEntry {
    static constexpr int64_t ByteSize = 16;
    uint64_t Offset = 0;
    uint32_t Size = 0;
    uint32_t Duration = 0;
};

// indx (OpenDML super index): 32-byte header from the chunk start, 16-byte entries after it
// whatever LongsPerEntry says.
struct TAVIindxChunk {
    static constexpr int64_t HeaderSize = 32;
    // The header counts as readable only when the first entry's first four bytes are too.
    static constexpr int64_t HeaderReadSize = 36;
    uint32_t fcc = 0;
    uint32_t cb = 0;
    uint16_t LongsPerEntry = 0;
    uint8_t IndexSubType = 0;
    uint8_t IndexType = 0;
    uint32_t EntriesInUse = 0;
    uint32_t ChunkId = 0;
    std::array<uint32_t, 3> Reserved{};
    std::vector<TAVISuperIndexEntry> Entries;
};

// idx1 (legacy index): entries from the payload start, as many whole 16-byte units as the size holds.
struct TAVIidx1Chunk {
    TIdx1Entries Entries;
};

struct TAVIStdIndexEntry {
    static constexpr int64_t ByteSize = 8;
    // The size without bit 31, which marks a frame that is not a key frame.
    static constexpr uint32_t SizeMask = 0x7FFFFFFF;
    uint32_t Offset = 0;
    uint32_t Size = 0; // as read, top bit included
};

struct TAVIStdIndexEntryEx {
    static constexpr int64_t ByteSize = 24;
    static constexpr uint32_t SizeMask = 0x1FFFFFFF;
    uint64_t Offset = 0;
    uint32_t Size = 0; // top three bits cleared when read
    uint32_t FrameIndex = 0;
    uint32_t RealLocation = 0;
    uint32_t Reserved = 0;
};

// ix## (OpenDML standard index): 32-byte header from the chunk start; entries only for
// LongsPerEntry 2 (Entries) or 6 (EntriesEx).
struct TAVIStdIndexEx {
    static constexpr int64_t HeaderSize = 32;
    uint32_t fcc = 0;
    uint32_t cb = 0;
    uint16_t LongsPerEntry = 0;
    uint8_t IndexSubType = 0;
    uint8_t IndexType = 0;
    uint32_t EntriesInUse = 0;
    uint32_t ChunkId = 0;
    uint64_t BaseOffset = 0;
    uint32_t Reserved = 0;
    std::vector<TAVIStdIndexEntry> Entries;
    std::vector<TAVIStdIndexEntryEx> EntriesEx;
};

// Decoders: p must hold at least the record's byte size (the header size for the index records).
[[nodiscard]] AVIMAINHEADER DecodeAVIMainHeader(const uint8_t* p);
[[nodiscard]] AVISTREAMHEADER DecodeAVIStreamHeader(const uint8_t* p);
[[nodiscard]] BITMAPINFOHEADER DecodeBitmapInfoHeader(const uint8_t* p);
[[nodiscard]] WAVEFORMATEX DecodeWaveFormatEx(const uint8_t* p);
[[nodiscard]] DVINFO DecodeDVInfo(const uint8_t* p);
[[nodiscard]] AVIEXTHEADER DecodeAVIExtHeader(const uint8_t* p);
void DecodeIndxHeader(const uint8_t* p, TAVIindxChunk& out);
[[nodiscard]] TAVISuperIndexEntry DecodeSuperIndexEntry(const uint8_t* p);
[[nodiscard]] TAVIidx1Entry DecodeIdx1Entry(const uint8_t* p);
void DecodeStdIndexHeader(const uint8_t* p, TAVIStdIndexEx& out);
[[nodiscard]] TAVIStdIndexEntry DecodeStdIndexEntry(const uint8_t* p);
[[nodiscard]] TAVIStdIndexEntryEx DecodeStdIndexEntryEx(const uint8_t* p);
