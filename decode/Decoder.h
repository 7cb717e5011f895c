#pragma once
// One stream's decoder: libavcodec opened on the stream's format, each chunk sent with its number as
// the timestamp (so a frame that comes out later, or reordered, still names its chunk), and the
// error messages the decoder logs caught for the caller instead of printed.

#include "decode/Streams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// Every frame that comes out; frame->pts is the number of the chunk it came from.
using TFrameSink = std::function<void(const AVFrame& frame)>;

class TDecoder {
public: // life cycle
    TDecoder();
    ~TDecoder();
    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;

    // threads 0: across the cores (frame threads where the codec has them); 1: in the calling
    // thread alone, so that every message and error belongs to the chunk just sent.
    [[nodiscard]] bool Open(const TDecodeStream& stream, int threads, std::string& why);
    [[nodiscard]] bool IsOpen() const { return FContext != nullptr; }
    [[nodiscard]] AVCodecContext* Context() const { return FContext; }

public: // decoding
    // Sends packet (its data read by the caller, pts set here to number) and hands every frame
    // ready to sink. The first error of the send or the receive (a negative AVERROR), else 0.
    int Send(AVPacket& packet, int64_t number, const TFrameSink& sink);
    // The end of the stream: every frame still held comes out. The first error, else 0.
    int Drain(const TFrameSink& sink);
    // Forgets every frame held, to start again at a key frame.
    void Reset();
    // The messages logged since the last call, one a line.
    [[nodiscard]] std::vector<std::string> TakeMessages();

private:
    int Receive(const TFrameSink& sink);

    struct TLog {
        std::mutex Lock;
        std::vector<std::string> Lines;
        bool LineOpen = false;
    };
    AVCodecContext* FContext = nullptr;
    AVFrame* FFrame = nullptr;
    std::unique_ptr<TLog> FLog;
    friend void CatchDecoderLog(void*, int, const char*, va_list);
};

// libavcodec's text for an error code.
[[nodiscard]] std::string DecoderErrorText(int code);

// A packet holding size bytes read from the file at offset (pread); false when it cannot be read.
[[nodiscard]] bool ReadPacket(int fd, int64_t offset, int64_t size, AVPacket& packet);
