#pragma once
// The decoding check of a file: every frame and audio block of every stream through its decoder,
// in file order, each one that fails or decodes only with concealed errors named by its chunk.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A frame (an audio block) that did not decode clean.
struct TDecodeProblem {
    int64_t Frame = 0;      // its number in the stream, from 0
    double Time = 0;        // seconds from the start of the stream
    int64_t Offset = 0;     // of its chunk's head
    bool Concealed = false; // a picture came out, its errors concealed; else nothing came out
    std::string Message;    // what the decoder said
};

struct TStreamDecodeCheck {
    int Number = 0;
    std::string Kind;        // "video", "audio" or "other"
    std::string Codec;       // the decoder's name; empty when there is none
    std::string Unsupported; // why the stream cannot be decoded; empty when it can
    int64_t Chunks = 0;      // data chunks in the file
    int64_t Decoded = 0;     // frames (audio: decoded frames) that came out
    int64_t Failed = 0;
    int64_t Concealed = 0;
    int64_t Dropped = 0;                  // empty video chunks: a writer's dropped frame, shown as the one before
    int64_t Missing = 0;                  // units the stream header counts beyond those in the file
    double TimeLost = 0;                  // seconds of failed and missing frames or blocks
    std::vector<TDecodeProblem> Problems; // in stream order
};

struct TFileDecodeCheck {
    std::string File;
    std::string Unreadable; // why the file could not be checked; empty when it was
    std::vector<TStreamDecodeCheck> Streams;

    // 0 everything decodes, 1 a frame or block does not, 2 unreadable or a codec unsupported.
    [[nodiscard]] int Status() const;
};

struct TDecodeCheckControl {
    const std::atomic<bool>* Stop = nullptr;
    std::function<void(int64_t done, int64_t total)> Progress; // bytes of payload
};

[[nodiscard]] TFileDecodeCheck CheckDecoding(const std::string& fileName, const TDecodeCheckControl& control = {});
