#pragma once
// The frame preview's worker thread: it answers the newest request only (one that comes while an
// older one decodes ends that one half way, and the older is never answered), and while nothing is
// asked it decodes the pictures around the last video frame shown, ahead and behind, so that stepping
// through the frames either way finds them ready, and then leaves the stream's spare decoders
// waiting further into the GOP, so that a jump there decodes a share of it.

#include "decode/FramePreview.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct TPreviewRequest {
    int64_t Offset = -1; // of the data chunk's head
    TPreviewFit Fit;     // the box a picture is scaled down to fit
    int WaveColumns = 320;
};

struct TPreviewAnswer {
    uint64_t Number = 0; // the request's, as Ask gave it
    int Stream = -1;     // -1: no data chunk of a stream starts at the offset
    int64_t Chunk = -1;
    bool Video = false, Audio = false;
    TPreviewPicture Picture;
    TPreviewWaveform Waveform;
};

// Called on the worker thread with each answer.
using TPreviewSink = std::function<void(TPreviewAnswer answer)>;

class TPreviewWorker {
public: // life cycle
    explicit TPreviewWorker(TPreviewSink sink);
    ~TPreviewWorker();
    TPreviewWorker(const TPreviewWorker&) = delete;
    TPreviewWorker& operator=(const TPreviewWorker&) = delete;

public: // operations
    // The file asked about from now on (nullptr: none); work under way ends first, and no answer to an
    // earlier request comes after this returns.
    void Open(std::unique_ptr<TFramePreview> preview);
    // Asks for a chunk and drops every request not yet answered; the request's number.
    uint64_t Ask(const TPreviewRequest& request);
    // The number of the newest request (Open counts as one).
    [[nodiscard]] uint64_t Newest() const { return FNewest.load(); }
    // True while a request waits or is being answered.
    [[nodiscard]] bool IsBusy() const;
    // Waits until nothing is asked nor being decoded ahead, at most ms; true when so.
    bool WaitIdle(int ms);

private:
    struct TAround {
        uint64_t Number = 0; // of the request whose picture it surrounds
        int Stream = -1;
        int64_t Chunk = -1;
        TPreviewFit Fit;
        int Width = 0, Height = 0;
        bool Back = false; // the frame before it shown was a later one: the way goes back
    };
    void Work();
    TPreviewAnswer Serve(TFramePreview& preview, uint64_t number, const TPreviewRequest& request);
    void DecodeAround(TFramePreview& preview, const TAround& around);

    TPreviewSink FSink;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::unique_ptr<TFramePreview> FPreview;
    std::atomic<uint64_t> FNewest{0};
    uint64_t FPendingNumber = 0; // 0: nothing waits
    TPreviewRequest FPending;
    TAround FAround; // Stream -1: nothing to decode ahead
    int FLastStream = -1;
    int64_t FLastChunk = -1; // the video frame last answered
    bool FWorking = false;
    bool FQuit = false;
    std::thread FWorker;
};
