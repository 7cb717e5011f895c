/*
 * Builds AVI file bytes for tests as std::string, with every number little-endian. Chunk, List and
 * Riff nest: each wraps its children's bytes behind an id and a size computed from them.
 * ChunkDeclared and ListHead instead write whatever size they are given, so a test can make heads
 * that disagree with their contents. The header builders lay out avih, strh and strf payloads
 * field by field, and MinimalAvi joins them into a two-stream file. TFileWriter writes such bytes
 * to a file and reports any failure only from Close.
 */
#include "tests/AviBuilder.h"

#include <algorithm>

namespace avi {

std::string U8(uint8_t v) { return std::string(1, static_cast<char>(v)); }
// Low byte first; U32 and U64 are built from two halves in the same way.
std::string U16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string U32(uint32_t v) { return U16(static_cast<uint16_t>(v & 0xFFFF)) + U16(static_cast<uint16_t>(v >> 16)); }
std::string U64(uint64_t v) { return U32(static_cast<uint32_t>(v)) + U32(static_cast<uint32_t>(v >> 32)); }

// With pad, an odd payload gets a zero byte after it, but the declared size stays the payload's
// own: 3 bytes give size 3 and 12 bytes in all.
std::string Chunk(std::string_view id, std::string_view payload, bool pad) {
    std::string s = std::string(id) + U32(static_cast<uint32_t>(payload.size())) + std::string(payload);
    if (pad && payload.size() % 2 == 1) s += '\0';
    return s;
}

std::string ChunkDeclared(std::string_view id, uint32_t declaredSize, std::string_view payload) {
    return std::string(id) + U32(declaredSize) + std::string(payload);
}

// The size covers the list type and the children, not the 8-byte head.
std::string List(std::string_view listType, const std::vector<std::string>& children, std::string_view id) {
    std::string body(listType);
    for (const auto& c : children) body += c;
    return std::string(id) + U32(static_cast<uint32_t>(body.size())) + body;
}

std::string Riff(std::string_view formType, const std::vector<std::string>& children) {
    return List(formType, children, "RIFF");
}

std::string ListHead(std::string_view listType, uint32_t size, std::string_view id) {
    return ChunkDeclared(id, size, listType);
}

std::string Avih(const TMainHeader& h) {
    // Ten 4-byte fields and 16 zero reserved bytes make a 56-byte payload.
    std::string p = U32(h.MicroSecPerFrame) + U32(h.MaxBytesPerSec) + U32(h.PaddingGranularity) + U32(h.Flags) +
                    U32(h.TotalFrames) + U32(h.InitialFrames) + U32(h.Streams) + U32(h.SuggestedBufferSize) +
                    U32(h.Width) + U32(h.Height) + std::string(16, '\0');
    return Chunk("avih", p);
}

std::string Strh(const TStreamHeader& h) {
    std::string p = h.Type + h.Handler + U32(h.Flags) + U16(h.Priority) + U16(h.Language) + U32(h.InitialFrames) +
                    U32(h.Scale) + U32(h.Rate) + U32(h.Start) + U32(h.Length) + U32(h.SuggestedBufferSize) +
                    U32(h.Quality) + U32(h.SampleSize) + U16(static_cast<uint16_t>(h.Left)) +
                    U16(static_cast<uint16_t>(h.Top)) + U16(static_cast<uint16_t>(h.Right)) +
                    U16(static_cast<uint16_t>(h.Bottom));
    return Chunk("strh", p);
}

std::string StrfVideo(int32_t width, int32_t height, std::string_view compression) {
    // A 40-byte bitmap header with 1 plane at 24 bits. The image size is width times height times
    // 3, so 12 for 2 by 2.
    std::string p = U32(40) + U32(static_cast<uint32_t>(width)) + U32(static_cast<uint32_t>(height)) + U16(1) +
                    U16(24) + std::string(compression) + U32(static_cast<uint32_t>(width * height * 3)) + U32(0) +
                    U32(0) + U32(0) + U32(0);
    return Chunk("strf", p);
}

std::string StrfAudio(uint16_t channels, uint32_t rate, uint16_t bits) {
    // PCM: block align is channels times bits over 8. For example, 2 channels at 16 bits give 4,
    // and a byte rate of 176400 at 44100 Hz.
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    std::string p = U16(1) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits) + U16(0);
    return Chunk("strf", p);
}

std::string MinimalAvi() {
    TStreamHeader audio;
    audio.Type = "auds";
    audio.Handler = std::string(4, '\0');
    audio.SampleSize = 4;
    audio.Rate = 44100;
    const std::string hdrl =
        List("hdrl", {Avih(), List("strl", {Strh(), StrfVideo()}), List("strl", {Strh(audio), StrfAudio()})});
    const std::string movi = List("movi", {Chunk("00dc", std::string(10, 'v')), Chunk("01wb", std::string(8, 'a'))});
    // Entries are id, flags, offset and size, with offsets counted from the movi fourcc. The video
    // chunk is a key frame (0x10) at offset 4, right after the fourcc; its 8-byte head and 10
    // bytes put the audio chunk at 22.
    const std::string idx1 = Chunk("idx1", "00dc" + U32(0x10) + U32(4) + U32(10) + "01wb" + U32(0) + U32(22) + U32(8));
    return Riff("AVI ", {hdrl, movi, idx1});
}

// A failed open leaves FFile null: writes then do nothing and Close returns false.
TFileWriter::TFileWriter(const std::string& path) : FFile(std::fopen(path.c_str(), "wb")) {}

TFileWriter::~TFileWriter() {
    if (FFile) std::fclose(FFile);
}

void TFileWriter::Write(std::string_view bytes) {
    if (FFile && std::fwrite(bytes.data(), 1, bytes.size(), FFile) != bytes.size()) FFailed = true;
}

void TFileWriter::Fill(char byte, uint64_t count) {
    // At most 1 MiB is built, however large count is.
    const std::string block(std::min<uint64_t>(count, uint64_t{1} << 20), byte);
    for (uint64_t left = count; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        Write(std::string_view(block).substr(0, n));
        left -= n;
    }
}

bool TFileWriter::Close() {
    if (!FFile) return false;
    // FFile is cleared so the destructor does not close it again. A failed earlier write makes
    // Close return false even when fclose succeeds.
    const bool closed = std::fclose(FFile) == 0;
    FFile = nullptr;
    return closed && !FFailed;
}

} // namespace avi
