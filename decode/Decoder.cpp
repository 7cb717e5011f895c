/*
 * Wraps one libavcodec decoder. Open builds a context from the stream's parameters, Send and Drain
 * push packets and pass every ready frame to a sink through Receive, and Reset flushes what the
 * decoder holds. A log callback, installed once for the whole process by the first TDecoder,
 * routes error messages to their decoder: by the context's opaque pointer, or else by the decoder
 * that TCurrent marks for the calling thread during Open, Send and Drain. TakeMessages hands the
 * caught lines over.
 */
#include "decode/Decoder.h"

#include "decode/CodecParams.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace {
// Where a message logged without a decoder's context goes: the decoder working in this thread.
thread_local TDecoder* CurrentDecoder = nullptr;

// Restores the previous decoder on exit, so a decoder working inside another's call leaves the
// outer one current afterwards.
struct TCurrent {
    explicit TCurrent(TDecoder* decoder) : Saved(CurrentDecoder) { CurrentDecoder = decoder; }
    ~TCurrent() { CurrentDecoder = Saved; }
    TDecoder* Saved;
};
} // namespace

// Frame threads log through copies of the context, which carry its opaque pointer: the decoder's own.
void CatchDecoderLog(void* avcl, int level, const char* format, va_list args) {
    // Only errors and more severe levels (lower numbers) are kept; warnings and chatter are
    // dropped.
    if (level > AV_LOG_ERROR) return;
    TDecoder* decoder = nullptr;
    // Every logging context starts with its AVClass pointer, so comparing it with the codec class
    // tells codec contexts apart from other objects.
    if (avcl != nullptr && *static_cast<const AVClass* const*>(avcl) == avcodec_get_class())
        decoder = static_cast<TDecoder*>(static_cast<AVCodecContext*>(avcl)->opaque);
    if (decoder == nullptr) decoder = CurrentDecoder;
    if (decoder == nullptr || !decoder->FLog) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line(text);
    // A message without a final newline leaves the line open, so the next message is appended to
    // it rather than starting a new line.
    const bool ends = !line.empty() && line.back() == '\n';
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Frame threads can log at once, so the lines are only touched under the lock.
    std::lock_guard<std::mutex> hold(decoder->FLog->Lock);
    auto& log = *decoder->FLog;
    if (log.LineOpen && !log.Lines.empty())
        log.Lines.back() += line;
    else if (!line.empty() && log.Lines.size() < 1000)
        log.Lines.push_back(line);
    log.LineOpen = !ends;
}

TDecoder::TDecoder() : FLog(std::make_unique<TLog>()) {
    static std::once_flag once;
    // call_once keeps the callback from being installed again by each later decoder.
    std::call_once(once, [] { av_log_set_callback(CatchDecoderLog); });
}

TDecoder::~TDecoder() {
    avcodec_free_context(&FContext);
    av_frame_free(&FFrame);
}

bool TDecoder::Open(const TDecodeStream& stream, int threads, std::string& why) {
    TCurrent current(this);
    AVCodecParameters* params = avcodec_parameters_alloc();
    if (!params) {
        why = "out of memory";
        return false;
    }
    const bool filled = FillCodecParameters(stream, *params, why);
    const AVCodec* codec = filled ? avcodec_find_decoder(params->codec_id) : nullptr;
    if (codec) {
        FContext = avcodec_alloc_context3(codec);
        FFrame = av_frame_alloc();
    }
    int status = codec && FContext && FFrame ? avcodec_parameters_to_context(FContext, params) : AVERROR(ENOMEM);
    // The parameters are freed on every path before any early return.
    avcodec_parameters_free(&params);
    if (!filled) return false;
    if (status >= 0) {
        // Lets CatchDecoderLog find this decoder from the context copies that frame threads log
        // through.
        FContext->opaque = this;
        FContext->thread_count = threads;
        FContext->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        // A time base of 1/1 leaves pts unscaled, so it stays the chunk number given in Send.
        FContext->pkt_timebase = AVRational{1, 1};
        status = avcodec_open2(FContext, codec, nullptr);
    }
    if (status < 0) {
        why =
            std::string("the ") + (codec ? codec->name : "") + " decoder cannot be opened: " + DecoderErrorText(status);
        avcodec_free_context(&FContext);
        return false;
    }
    return true;
}

int TDecoder::Receive(const TFrameSink& sink) {
    for (;;) {
        const int status = avcodec_receive_frame(FContext, FFrame);
        // EAGAIN means more input is needed and EOF means drained; neither is an error.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return 0;
        if (status < 0) return status;
        sink(*FFrame);
        av_frame_unref(FFrame);
    }
}

int TDecoder::Send(AVPacket& packet, int64_t number, const TFrameSink& sink) {
    TCurrent current(this);
    packet.pts = packet.dts = number;
    int first = 0;
    int status = avcodec_send_packet(FContext, &packet);
    // A decoder with frames waiting takes the packet only once they are out.
    for (int round = 0; status == AVERROR(EAGAIN) && round < 64; ++round) {
        const int received = Receive(sink);
        if (received < 0 && first == 0) first = received;
        status = avcodec_send_packet(FContext, &packet);
    }
    if (status < 0 && first == 0) first = status;
    const int received = Receive(sink);
    // The first error from the send or the receives is reported over later ones.
    return first != 0 ? first : received;
}

int TDecoder::Drain(const TFrameSink& sink) {
    TCurrent current(this);
    const int status = avcodec_send_packet(FContext, nullptr);
    const int received = Receive(sink);
    // EOF from the flush packet means it was already drained, which is not an error.
    return status < 0 && status != AVERROR_EOF ? status : received;
}

void TDecoder::Reset() {
    if (FContext) avcodec_flush_buffers(FContext);
}

std::vector<std::string> TDecoder::TakeMessages() {
    std::lock_guard<std::mutex> hold(FLog->Lock);
    std::vector<std::string> lines;
    lines.swap(FLog->Lines);
    FLog->LineOpen = false;
    return lines;
}

std::string DecoderErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool ReadPacket(int fd, int64_t offset, int64_t size, AVPacket& packet) {
    av_packet_unref(&packet);
    // The bound keeps the size plus libavcodec's padding within an int.
    if (size < 0 || size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return false;
    if (av_new_packet(&packet, static_cast<int>(size)) < 0) return false;
    int64_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, packet.data + done, static_cast<size_t>(size - done), offset + done);
        // A zero from pread means the file ended before size bytes were read.
        if (got <= 0) return false;
        done += got;
    }
    return true;
}
