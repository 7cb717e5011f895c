/*
 * Builds synthetic AVI files with the test AVI builder, writing them through a streaming file
 * writer. The writers that take a count or size first add up the movi payload, and any idx1 that
 * follows it, using the same per-chunk size rules they later write by. They then check that the
 * total fits a 32-bit RIFF size before the file is opened. The RIFF and movi size fields go out
 * before the chunks, so these sums must match exactly what is written after them. Each writer
 * returns the result of the writer's Close.
 */
#include "bench/BenchFixtures.h"

#include "tests/AviBuilder.h"

#include <string_view>

namespace bench {
namespace {

// One uncompressed 64x48 video stream of the given length.
std::string Hdrl(uint32_t frames) {
    avi::TMainHeader main;
    main.MaxBytesPerSec = 1000000;
    main.Flags = 0;
    main.TotalFrames = frames;
    main.Streams = 1;
    avi::TStreamHeader video;
    video.Handler = "RAW ";
    video.Length = frames;
    return avi::List("hdrl", {avi::Avih(main), avi::List("strl", {avi::Strh(video), avi::StrfVideo(64, 48, "RAW ")})});
}

// Payloads cycle through 1..16 bytes: chunk 0 has 1 byte, chunk 15 has 16, and chunk 16 has 1
// again.
constexpr uint32_t PayloadSize(uint32_t i) { return 1 + i % 16; }
// An odd size gains one pad byte (5 becomes 6); an even size stays as it is.
constexpr uint32_t Padded(uint32_t size) { return size + (size & 1); }
constexpr std::string_view StreamChunkId(uint32_t i) { return i % 2 == 0 ? "00dc" : "01wb"; }

// RIFF size of a file whose movi payload (after "movi") is moviBytes long and after which come after
// bytes; checked before the file is opened, so that a fixture too large for RIFF leaves no file behind.
bool FitsRiff(uint64_t moviBytes, uint64_t after) {
    // The sum is the form type "AVI " (4), the hdrl, then the movi list header (8) with its type
    // (4) and payload, and whatever follows movi; WriteHead writes the same expression.
    return 4 + Hdrl(0).size() + (8 + 4 + moviBytes) + after <= UINT32_MAX;
}

// The RIFF head, the hdrl and the head of the movi list.
void WriteHead(avi::TFileWriter& w, uint64_t moviBytes, uint32_t frames, uint64_t after = 0) {
    const std::string hdrl = Hdrl(frames);
    // The 4 here is the "AVI " form type, which the RIFF size counts.
    w.Write(avi::ListHead("AVI ", static_cast<uint32_t>(4 + hdrl.size() + (8 + 4 + moviBytes) + after), "RIFF"));
    w.Write(hdrl);
    w.Write(avi::ListHead("movi", static_cast<uint32_t>(4 + moviBytes)));
}

} // namespace

bool WriteManyChunks(const std::string& fileName, uint32_t count, bool withIdx1) {
    uint64_t moviBytes = 0;
    // Each chunk takes an 8-byte header plus its padded payload; for count 3 that is
    // (8+2)+(8+2)+(8+4) = 32.
    for (uint32_t i = 0; i < count; ++i) moviBytes += 8 + Padded(PayloadSize(i));
    // Each idx1 entry is 16 bytes: id, flags, offset and size.
    const uint64_t idx1Bytes = withIdx1 ? uint64_t{count} * 16 : 0;
    const uint64_t after = withIdx1 ? 8 + idx1Bytes : 0;
    if (!FitsRiff(moviBytes, after)) return false;
    avi::TFileWriter w(fileName);
    WriteHead(w, moviBytes, count / 2, after);
    char payload[16];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = PayloadSize(i);
        for (uint32_t k = 0; k < size; ++k) payload[k] = static_cast<char>(i + k);
        w.Write(avi::Chunk(StreamChunkId(i), std::string_view(payload, size)));
    }
    if (withIdx1) {
        // Only the idx1 header goes out here, already declaring the full size; the entries are
        // then streamed one by one, so the index is never held in memory.
        w.Write(avi::ChunkDeclared("idx1", static_cast<uint32_t>(idx1Bytes), ""));
        uint32_t offset = 4; // from the "movi" type field, as most writers count
        for (uint32_t i = 0; i < count; ++i) {
            w.Write(StreamChunkId(i));
            w.Write(avi::U32(i % 50 == 0 ? 0x10 : 0)); // a key frame now and then
            w.Write(avi::U32(offset));
            // The entry holds the unpadded size, while the offset below moves on by the padded
            // one.
            w.Write(avi::U32(PayloadSize(i)));
            // The offsets run 4, 14, 24 for chunks 0, 1, 2, which is where each chunk's header
            // starts.
            offset += 8 + Padded(PayloadSize(i));
        }
    }
    return w.Close();
}

bool WriteMoviJunk(const std::string& fileName, uint32_t junkBytes) {
    const std::string tail = avi::Chunk("00dc", std::string(16, '\0'));
    // The sum is kept in 64 bits so that a junkBytes value near the 32-bit limit cannot wrap;
    // FitsRiff then rejects it.
    const uint64_t moviBytes = uint64_t{junkBytes} + tail.size();
    if (!FitsRiff(moviBytes, 0)) return false;
    avi::TFileWriter w(fileName);
    WriteHead(w, moviBytes, 1);
    w.Fill(0x01, junkBytes);
    w.Write(tail);
    return w.Close();
}

bool WriteTwoStreams(const std::string& fileName, uint32_t count) {
    // Even sizes: no pad bytes to count.
    const auto videoSize = [](uint32_t frame) { return frame % 12 == 0 ? 400u : 20u + 2 * (frame * 7919u % 90u); };
    constexpr uint32_t AudioSize = 320; // 8-bit mono at 8,000 Hz: one video frame's time
    uint64_t moviBytes = 0;
    // An even chunk i is video frame i/2; an odd one is audio.
    for (uint32_t i = 0; i < count; ++i) moviBytes += 8 + (i % 2 == 0 ? videoSize(i / 2) : AudioSize);
    const uint64_t idx1Bytes = uint64_t{count} * 16;
    avi::TMainHeader main;
    // Video takes the even chunk indices, so count 5 gives 3 frames (0, 2, 4).
    main.TotalFrames = (count + 1) / 2;
    main.Streams = 2;
    avi::TStreamHeader video;
    video.Handler = "FMP4";
    video.Length = main.TotalFrames;
    avi::TStreamHeader audio;
    audio.Type = "auds";
    audio.Handler = std::string(4, '\0');
    audio.Rate = 8000;
    audio.SampleSize = 1;
    // With a SampleSize of 1, the length is counted in bytes: count 5 has 2 audio chunks, giving
    // 640.
    audio.Length = count / 2 * AudioSize;
    const std::string hdrl =
        avi::List("hdrl", {avi::Avih(main), avi::List("strl", {avi::Strh(video), avi::StrfVideo(64, 48, "FMP4")}),
                           avi::List("strl", {avi::Strh(audio), avi::StrfAudio(1, 8000, 8)})});
    // 12 is the movi list header and type, and 8 is the idx1 header.
    const uint64_t riff = 4 + hdrl.size() + 12 + moviBytes + 8 + idx1Bytes;
    if (riff > UINT32_MAX) return false;
    avi::TFileWriter w(fileName);
    w.Write(avi::ListHead("AVI ", static_cast<uint32_t>(riff), "RIFF"));
    w.Write(hdrl);
    w.Write(avi::ListHead("movi", static_cast<uint32_t>(4 + moviBytes)));
    // A single buffer is large enough for the biggest video frame and for an audio chunk, and
    // every payload is taken as a prefix of it.
    const std::string payload(AudioSize > 400 ? AudioSize : 400, '\x5A');
    for (uint32_t i = 0; i < count; ++i)
        w.Write(avi::Chunk(i % 2 == 0 ? "00dc" : "01wb",
                           std::string_view(payload).substr(0, i % 2 == 0 ? videoSize(i / 2) : AudioSize)));
    w.Write(avi::ChunkDeclared("idx1", static_cast<uint32_t>(idx1Bytes), ""));
    uint32_t offset = 4;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = i % 2 == 0 ? videoSize(i / 2) : AudioSize;
        w.Write(i % 2 == 0 ? "00dc" : "01wb");
        // Audio chunks are all flagged 0x10; video is flagged on every 12th frame, the same frames
        // that videoSize makes 400 bytes.
        w.Write(avi::U32(i % 2 == 1 || (i / 2) % 12 == 0 ? 0x10 : 0));
        w.Write(avi::U32(offset));
        w.Write(avi::U32(size));
        // No padding is added, because every size is even.
        offset += 8 + size;
    }
    return w.Close();
}

bool WriteTiny(const std::string& fileName) {
    avi::TFileWriter w(fileName);
    // The movi is empty and there are no frames.
    WriteHead(w, 0, 0);
    return w.Close();
}

} // namespace bench
