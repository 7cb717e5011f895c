/*
 * Maps an AVI stream's format block onto libavcodec's AVCodecParameters. FillCodecParameters hands
 * video to FillVideo, which reads a bitmap header, and audio to FillAudio, which reads a wave
 * format. Each looks its tag up in libavformat's RIFF tables, fills the parameters and copies the
 * bytes after the header in as extradata through SetExtradata. Only then is the build checked for
 * a decoder of that codec, and every failure returns false with why set.
 */
#include "decode/CodecParams.h"

#include "platform/FourCC.h"
#include "platform/LittleEndian.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cstdlib>
#include <cstring>

namespace {

// Byte sizes of the bitmap info header and of the wave format header with its extra-size field;
// bytes past these are codec extradata.
constexpr size_t BitmapHeaderBytes = 40;
constexpr size_t WaveHeaderBytes = 18;
constexpr uint16_t WaveFormatExtensible = 0xFFFE;

// Allocates zeroed memory with libavcodec's input padding after the data, frees any extradata
// params already holds and keeps the new buffer. The trailer goes in with its terminating zero,
// which counts in extradata_size: no data plus "BottomUp" gives 9 bytes. With nothing to copy,
// params is left as it was; on allocation failure its old extradata stays.
bool SetExtradata(AVCodecParameters& params, const uint8_t* data, size_t size, const char* trailer = nullptr) {
    const size_t extra = trailer ? std::strlen(trailer) + 1 : 0;
    if (size + extra == 0) return true;
    auto* buffer = static_cast<uint8_t*>(av_mallocz(size + extra + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!buffer) return false;
    if (size > 0) std::memcpy(buffer, data, size);
    if (extra > 0) std::memcpy(buffer + size, trailer, extra);
    av_freep(&params.extradata);
    params.extradata = buffer;
    params.extradata_size = static_cast<int>(size + extra);
    return true;
}

// Characters outside printable ASCII show as '.', so any tag can go into a message.
std::string TagText(uint32_t tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = FourCCChar(tag, i);
        text += c >= 0x20 && c < 0x7F ? c : '.';
    }
    return "'" + text + "'";
}

// Width sits at byte 4 of the bitmap header, height at 8, bit count at 14 and compression at 16.
// The iavs type overrides any table result with DV and passes no trailing bytes as extradata.
bool FillVideo(const TDecodeStream& stream, AVCodecParameters& params, std::string& why) {
    if (stream.Format.size() < BitmapHeaderBytes) {
        why = "the video format is shorter than a bitmap header";
        return false;
    }
    const uint8_t* f = stream.Format.data();
    const int32_t width = GetI32LE(f + 4);
    const int32_t height = GetI32LE(f + 8);
    const uint16_t bitCount = GetU16LE(f + 14);
    const uint32_t compression = GetU32LE(f + 16);
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    // Compression 0 means uncompressed bitmaps, decoded as raw video.
    AVCodecID id = compression == 0 ? AV_CODEC_ID_RAWVIDEO : av_codec_get_id(tables, compression);
    // Some writers leave the compression at a value the table lacks and name the codec in the handler.
    if (id == AV_CODEC_ID_NONE) id = av_codec_get_id(tables, stream.Header.Handler);
    if (stream.Type == FOURCC_iavs) id = AV_CODEC_ID_DVVIDEO;
    if (id == AV_CODEC_ID_NONE) {
        why = "no decoder for the video codec " + TagText(compression);
        return false;
    }
    params.codec_type = AVMEDIA_TYPE_VIDEO;
    params.codec_id = id;
    params.codec_tag = compression;
    params.width = width;
    params.height = std::abs(height);
    params.bits_per_coded_sample = bitCount;
    const size_t extra = stream.Type == FOURCC_iavs ? 0 : stream.Format.size() - BitmapHeaderBytes;
    // Raw bitmaps stand bottom up unless their height is negative; the raw decoder turns them over
    // when its extradata ends with this word.
    const bool bottomUp = id == AV_CODEC_ID_RAWVIDEO && compression == 0 && height > 0;
    if (!SetExtradata(params, f + BitmapHeaderBytes, extra, bottomUp ? "BottomUp" : nullptr)) {
        why = "out of memory";
        return false;
    }
    return true;
}

// The RIFF PCM tag gives 16-bit signed samples whatever the depth, so the sample size picks the
// real format. A 24-bit stream becomes S24LE, and 16 or any unlisted size stays S16LE; a float tag
// with 64 bits becomes F64LE.
AVCodecID PcmBySize(AVCodecID id, uint16_t bits) {
    if (id == AV_CODEC_ID_PCM_S16LE) {
        if (bits == 8) return AV_CODEC_ID_PCM_U8;
        if (bits == 24) return AV_CODEC_ID_PCM_S24LE;
        if (bits == 32) return AV_CODEC_ID_PCM_S32LE;
        if (bits == 64) return AV_CODEC_ID_PCM_S64LE;
    }
    if (id == AV_CODEC_ID_PCM_F32LE && bits == 64) return AV_CODEC_ID_PCM_F64LE;
    return id;
}

// Only 16 bytes are required. The extra-size field at byte 16 is read only when present and is
// clamped to the bytes that follow, so a 40-byte format claiming 100 extra bytes yields 22.
bool FillAudio(const TDecodeStream& stream, AVCodecParameters& params, std::string& why) {
    if (stream.Format.size() < 16) {
        why = "the audio format is shorter than a wave format";
        return false;
    }
    const uint8_t* f = stream.Format.data();
    uint32_t tag = GetU16LE(f);
    const uint16_t channels = GetU16LE(f + 2);
    const uint16_t bits = GetU16LE(f + 14);
    size_t extra = 0;
    if (stream.Format.size() >= WaveHeaderBytes)
        extra = std::min<size_t>(GetU16LE(f + 16), stream.Format.size() - WaveHeaderBytes);
    // The extensible format names its codec by the first four bytes of the sub-format GUID.
    if (tag == WaveFormatExtensible && extra >= 22) {
        // The sub-format GUID starts six bytes into the extension, after the valid-bits and
        // channel-mask fields, which is why 22 extension bytes are needed.
        tag = GetU32LE(f + WaveHeaderBytes + 6);
        extra = 0;
    }
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    const AVCodecID id = PcmBySize(av_codec_get_id(tables, tag), bits);
    if (id == AV_CODEC_ID_NONE) {
        char text[40];
        std::snprintf(text, sizeof text, "0x%04X", tag);
        why = std::string("no decoder for the audio format tag ") + text;
        return false;
    }
    params.codec_type = AVMEDIA_TYPE_AUDIO;
    params.codec_id = id;
    params.codec_tag = tag;
    // Only the channel count is taken; the layout is libavcodec's default for that count.
    av_channel_layout_default(&params.ch_layout, channels);
    params.sample_rate = static_cast<int>(GetU32LE(f + 4));
    // The header gives average bytes per second; times eight gives bits.
    params.bit_rate = int64_t{GetU32LE(f + 8)} * 8;
    params.block_align = GetU16LE(f + 12);
    params.bits_per_coded_sample = bits;
    if (!SetExtradata(params, f + WaveHeaderBytes, extra)) {
        why = "out of memory";
        return false;
    }
    return true;
}

} // namespace

bool FillCodecParameters(const TDecodeStream& stream, AVCodecParameters& params, std::string& why) {
    bool filled = false;
    if (stream.IsVideo())
        filled = FillVideo(stream, params, why);
    else if (stream.IsAudio())
        filled = FillAudio(stream, params, why);
    else
        why = "a stream of type " + TagText(stream.Type) + " holds no video or audio";
    if (!filled) return false;
    // The tag tables can name codecs this libavcodec was built without, hence this lookup after
    // filling.
    if (!avcodec_find_decoder(params.codec_id)) {
        why = std::string("no decoder for ") + avcodec_get_name(params.codec_id) + " in this libavcodec";
        return false;
    }
    return true;
}
