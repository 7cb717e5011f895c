#include "bench/BenchFixtures.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace bench {
namespace {

class TWriter {
public:
    explicit TWriter(const std::string& fileName) : FFile(std::fopen(fileName.c_str(), "wb"), &std::fclose) {}
    [[nodiscard]] bool Ok() const { return FFile && !FFailed; }

    void Bytes(const void* data, size_t size) {
        if (FFile && std::fwrite(data, 1, size, FFile.get()) != size) FFailed = true;
    }
    void Id(std::string_view fourCC) { Bytes(fourCC.data(), 4); }
    void U32(uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Bytes(b, 4);
    }
    void U16(uint16_t v) {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        Bytes(b, 2);
    }
    void Zeros(size_t n) {
        static const uint8_t zero[256] = {};
        for (; n > 0; n -= std::min<size_t>(n, sizeof zero)) Bytes(zero, std::min<size_t>(n, sizeof zero));
    }
    bool Close() {
        const bool ok = Ok();
        const bool closed = FFile && std::fclose(FFile.release()) == 0;
        return ok && closed;
    }

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> FFile;
    bool FFailed = false;
};

constexpr uint32_t AvihSize = 56, StrhSize = 56, StrfVideoSize = 40;
// LIST hdrl: avih chunk + LIST strl (strh + strf).
constexpr uint32_t StrlSize = 4 + (8 + StrhSize) + (8 + StrfVideoSize);
constexpr uint32_t HdrlSize = 4 + (8 + AvihSize) + (8 + StrlSize);

void WriteHdrl(TWriter& w, uint32_t frames) {
    w.Id("LIST");
    w.U32(HdrlSize);
    w.Id("hdrl");
    w.Id("avih");
    w.U32(AvihSize);
    const uint32_t avih[14] = {40000, 1000000, 0, 0, frames, 0, 1, 4096, 64, 48, 0, 0, 0, 0};
    for (uint32_t v : avih) w.U32(v);
    w.Id("LIST");
    w.U32(StrlSize);
    w.Id("strl");
    w.Id("strh");
    w.U32(StrhSize);
    w.Id("vids");
    w.Id("RAW ");
    w.U32(0);          // flags
    w.U16(0);          // priority
    w.U16(0);          // language
    w.U32(0);          // initial frames
    w.U32(1);          // scale
    w.U32(25);         // rate
    w.U32(0);          // start
    w.U32(frames);     // length
    w.U32(4096);       // suggested buffer size
    w.U32(0xFFFFFFFF); // quality
    w.U32(0);          // sample size
    w.U16(0);
    w.U16(0);
    w.U16(64);
    w.U16(48);
    w.Id("strf");
    w.U32(StrfVideoSize);
    w.U32(StrfVideoSize); // biSize
    w.U32(64);            // width
    w.U32(48);            // height
    w.U16(1);             // planes
    w.U16(24);            // bit count
    w.Id("RAW ");
    w.U32(64 * 48 * 3);
    w.Zeros(16);
}

constexpr uint32_t PayloadSize(uint32_t i) { return 1 + i % 16; }
constexpr uint32_t Padded(uint32_t size) { return size + (size & 1); }

// RIFF header plus the start of a movi list whose payload (after "movi") is moviBytes long.
void WriteHead(TWriter& w, uint64_t moviBytes, uint32_t frames, uint64_t after = 0) {
    const uint64_t riffSize = 4 + (8 + HdrlSize) + (8 + 4 + moviBytes) + after;
    w.Id("RIFF");
    w.U32(static_cast<uint32_t>(riffSize));
    w.Id("AVI ");
    WriteHdrl(w, frames);
    w.Id("LIST");
    w.U32(static_cast<uint32_t>(4 + moviBytes));
    w.Id("movi");
}

} // namespace

bool WriteManyChunks(const std::string& fileName, uint32_t count, bool withIdx1) {
    uint64_t moviBytes = 0;
    for (uint32_t i = 0; i < count; ++i) moviBytes += 8 + Padded(PayloadSize(i));
    const uint64_t idx1Bytes = withIdx1 ? uint64_t{count} * 16 : 0;
    const uint64_t after = withIdx1 ? 8 + idx1Bytes : 0;
    if (4 + (8 + HdrlSize) + (8 + 4 + moviBytes) + after > UINT32_MAX) return false;
    TWriter w(fileName);
    WriteHead(w, moviBytes, count / 2, after);
    uint8_t payload[16];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = PayloadSize(i);
        for (uint32_t k = 0; k < size; ++k) payload[k] = static_cast<uint8_t>(i + k);
        w.Id(i % 2 == 0 ? "00dc" : "01wb");
        w.U32(size);
        w.Bytes(payload, size);
        if (size & 1) w.Zeros(1);
    }
    if (withIdx1) {
        w.Id("idx1");
        w.U32(static_cast<uint32_t>(idx1Bytes));
        uint32_t offset = 4; // from the "movi" type field, as most writers count
        for (uint32_t i = 0; i < count; ++i) {
            w.Id(i % 2 == 0 ? "00dc" : "01wb");
            w.U32(i % 50 == 0 ? 0x10 : 0); // a key frame now and then
            w.U32(offset);
            w.U32(PayloadSize(i));
            offset += 8 + Padded(PayloadSize(i));
        }
    }
    return w.Close();
}

bool WriteMoviJunk(const std::string& fileName, uint32_t junkBytes) {
    constexpr uint32_t tailPayload = 16;
    const uint64_t moviBytes = uint64_t{junkBytes} + 8 + tailPayload;
    if (4 + (8 + HdrlSize) + (8 + 4 + moviBytes) > UINT32_MAX) return false;
    TWriter w(fileName);
    WriteHead(w, moviBytes, 1);
    const std::vector<uint8_t> junk(size_t{1} << 20, 0x01);
    for (uint32_t left = junkBytes; left > 0;) {
        const uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(junk.size()));
        w.Bytes(junk.data(), n);
        left -= n;
    }
    w.Id("00dc");
    w.U32(tailPayload);
    w.Zeros(tailPayload);
    return w.Close();
}

bool WriteTiny(const std::string& fileName) {
    TWriter w(fileName);
    WriteHead(w, 0, 0);
    return w.Close();
}

} // namespace bench
