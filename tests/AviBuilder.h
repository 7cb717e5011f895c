#pragma once
// Composes RIFF AVI bytes for test and benchmark fixtures: in memory, or streamed to a file for
// fixtures too large to hold.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace avi {

[[nodiscard]] std::string U8(uint8_t v);
[[nodiscard]] std::string U16(uint16_t v);
[[nodiscard]] std::string U32(uint32_t v);
[[nodiscard]] std::string U64(uint64_t v);

// id + size + payload, and a pad byte after an odd payload when pad is true.
[[nodiscard]] std::string Chunk(std::string_view id, std::string_view payload, bool pad = true);
// id + a declared size that need not match + payload (no pad).
[[nodiscard]] std::string ChunkDeclared(std::string_view id, uint32_t declaredSize, std::string_view payload);
// LIST (or RIFF) chunk with its type and children; the size is computed.
[[nodiscard]] std::string List(std::string_view listType, const std::vector<std::string>& children,
                               std::string_view id = "LIST");
[[nodiscard]] std::string Riff(std::string_view formType, const std::vector<std::string>& children);
// The head of a list (or RIFF) whose children are written after it: id + size + list type, where the
// size counts the type and the children to come.
[[nodiscard]] std::string ListHead(std::string_view listType, uint32_t size, std::string_view id = "LIST");

// Header payloads with plausible values; the chunk helpers wrap them.
struct TMainHeader {
    uint32_t MicroSecPerFrame = 40000, MaxBytesPerSec = 100000, PaddingGranularity = 0, Flags = 0x10, TotalFrames = 2,
             InitialFrames = 0, Streams = 2, SuggestedBufferSize = 4096, Width = 64, Height = 48;
};
[[nodiscard]] std::string Avih(const TMainHeader& h = {});

struct TStreamHeader {
    std::string Type = "vids", Handler = "FMP4";
    uint32_t Flags = 0;
    uint16_t Priority = 0, Language = 0;
    uint32_t InitialFrames = 0, Scale = 1, Rate = 25, Start = 0, Length = 2, SuggestedBufferSize = 4096,
             Quality = 0xFFFFFFFF, SampleSize = 0;
    int16_t Left = 0, Top = 0, Right = 64, Bottom = 48;
};
[[nodiscard]] std::string Strh(const TStreamHeader& h = {});
[[nodiscard]] std::string StrfVideo(int32_t width = 64, int32_t height = 48, std::string_view compression = "FMP4");
[[nodiscard]] std::string StrfAudio(uint16_t channels = 2, uint32_t rate = 44100, uint16_t bits = 16);

// A complete small file: hdrl with a video and an audio stream, movi with 00dc/01wb, idx1.
[[nodiscard]] std::string MinimalAvi();

// Writes a file piece by piece, so that a large fixture needs no more memory than its largest piece:
// the heads of the outer lists first (ListHead, with their final sizes), then their children in turn.
class TFileWriter {
public:
    explicit TFileWriter(const std::string& path);
    ~TFileWriter();
    TFileWriter(const TFileWriter&) = delete;
    TFileWriter& operator=(const TFileWriter&) = delete;

    void Write(std::string_view bytes);
    // count copies of one byte.
    void Fill(char byte, uint64_t count);
    // Closes the file; false when it could not be opened or a write failed.
    [[nodiscard]] bool Close();

private:
    std::FILE* FFile;
    bool FFailed = false;
};

} // namespace avi
