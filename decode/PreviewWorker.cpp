#include "decode/PreviewWorker.h"

#include <algorithm>
#include <chrono>

namespace {
// Pictures decoded ahead at once before those behind, since stepping on is the commoner move.
constexpr int64_t FirstAhead = 8;
// The most pictures kept either side of the one shown, on average.
constexpr int64_t MostAround = 60;
// How far on the end of a GOP is looked for, and the shortest rest of one worth a parked decoder.
constexpr int64_t GopReach = 1200;
constexpr int64_t ParkMin = 16;
} // namespace

TPreviewWorker::TPreviewWorker(TPreviewSink sink) : FSink(std::move(sink)) {
    FWorker = std::thread([this] { Work(); });
}

TPreviewWorker::~TPreviewWorker() {
    {
        std::lock_guard<std::mutex> hold(FLock);
        FQuit = true;
        ++FNewest;
    }
    FWake.notify_all();
    FWorker.join();
}

void TPreviewWorker::Open(std::unique_ptr<TFramePreview> preview) {
    std::unique_lock<std::mutex> hold(FLock);
    ++FNewest; // a decoding under way ends at once
    FPendingNumber = 0;
    FAround = {};
    FWake.wait(hold, [this] { return !FWorking; });
    FPreview.swap(preview);
    hold.unlock();
    preview.reset(); // the old file's decoders close outside the lock
}

uint64_t TPreviewWorker::Ask(const TPreviewRequest& request) {
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> hold(FLock);
        number = ++FNewest;
        FPending = request;
        FPendingNumber = number;
    }
    FWake.notify_all();
    return number;
}

bool TPreviewWorker::IsBusy() const {
    std::lock_guard<std::mutex> hold(FLock);
    return FPendingNumber != 0 || (FWorking && FAround.Stream < 0);
}

bool TPreviewWorker::WaitIdle(int ms) {
    std::unique_lock<std::mutex> hold(FLock);
    return FWake.wait_for(hold, std::chrono::milliseconds(ms),
                          [this] { return FPendingNumber == 0 && !FWorking && FAround.Stream < 0; });
}

void TPreviewWorker::Work() {
    std::unique_lock<std::mutex> hold(FLock);
    for (;;) {
        FWake.wait(hold, [this] { return FQuit || FPendingNumber != 0 || FAround.Stream >= 0; });
        if (FQuit) return;
        TFramePreview* preview = FPreview.get();
        FWorking = true;
        if (FPendingNumber != 0) {
            const uint64_t number = FPendingNumber;
            const TPreviewRequest request = FPending;
            FPendingNumber = 0;
            FAround = {};
            hold.unlock();
            TPreviewAnswer answer;
            if (preview) answer = Serve(*preview, number, request);
            answer.Number = number;
            // An answer to a request already replaced is dropped, not shown for a moment.
            if (FNewest.load() == number) FSink(std::move(answer));
            hold.lock();
        } else {
            const TAround around = FAround;
            hold.unlock();
            if (preview) DecodeAround(*preview, around);
            hold.lock();
            if (FAround.Number == around.Number) FAround = {};
        }
        FWorking = false;
        FWake.notify_all();
    }
}

TPreviewAnswer TPreviewWorker::Serve(TFramePreview& preview, uint64_t number, const TPreviewRequest& request) {
    TPreviewAnswer answer;
    if (!preview.FindChunk(request.Offset, answer.Stream, answer.Chunk)) {
        answer.Stream = -1;
        return answer;
    }
    const TDecodeStream& s = preview.Streams()[static_cast<size_t>(answer.Stream)];
    if (s.IsVideo()) {
        answer.Video = true;
        // A newer request ends the decoding of a long run of frames half way.
        answer.Picture = preview.Picture(
            answer.Stream, answer.Chunk, [this, number] { return FNewest.load() != number; }, request.Fit);
        if (answer.Picture.Error.empty()) {
            std::lock_guard<std::mutex> hold(FLock);
            const bool back = FLastStream == answer.Stream && answer.Chunk < FLastChunk;
            FLastStream = answer.Stream;
            FLastChunk = answer.Chunk;
            if (FNewest.load() == number)
                FAround = {number,      answer.Stream,        answer.Chunk,
                           request.Fit, answer.Picture.Width, answer.Picture.Height,
                           back};
        }
    } else if (s.IsAudio()) {
        answer.Audio = true;
        answer.Waveform = preview.Waveform(answer.Stream, answer.Chunk, request.WaveColumns);
    }
    return answer;
}

// The pictures a few steps ahead first, then those behind, then the rest ahead; all within the bound
// of pictures kept. Going back means decoding again from the key frame, so the pictures behind are
// made ready in runs: once a quarter of them are used up on the way back (half on the way on), and
// on the way back the room ahead goes to them. Then the other decoders are left standing at even
// steps through the rest of the GOP, the farthest first, so that a jump anywhere in it decodes at
// most a share of the GOP, not the whole run from its key frame.
void TPreviewWorker::DecodeAround(TFramePreview& preview, const TAround& around) {
    const TSuperseded superseded = [this, number = around.Number] { return FNewest.load() != number; };
    const int64_t room = std::min(TFramePreview::KeptPictures(around.Width, around.Height) - 2, 2 * MostAround);
    if (room < 2) return;
    const int64_t ahead = around.Back ? std::min(FirstAhead, room / 2) : room / 2;
    const int64_t behind = room - ahead;
    const int64_t chunk = around.Chunk;
    preview.Hold(around.Stream, chunk - behind, chunk + ahead);
    if (!preview.Prepare(around.Stream, chunk + 1, chunk + std::min(ahead, FirstAhead), around.Fit, superseded)) return;
    const int64_t lowest = std::max<int64_t>(0, chunk - behind);
    int64_t below = chunk - 1;
    while (below >= lowest && preview.IsKept(around.Stream, below, around.Fit)) --below;
    const int64_t left = chunk - 1 - below;
    if (below >= lowest && left < (around.Back ? behind * 3 / 4 : behind / 2)) {
        // A run of them broken off by a step goes on where its decoder stopped, instead of again
        // from the key frame for the one picture more that the lower start now asks.
        const int64_t from = std::max(lowest, preview.Standing(around.Stream, lowest, below) + 1);
        if (!preview.Prepare(around.Stream, from, below, around.Fit, superseded)) return;
    }
    if (!preview.Prepare(around.Stream, chunk + 1, chunk + ahead, around.Fit, superseded)) return;
    const int64_t next = chunk + ahead + 1;
    const int64_t end = preview.GopEnd(around.Stream, chunk, GopReach);
    if (end - next < ParkMin) return;
    for (int i = PreviewDecoders - 1; i > 0; --i)
        if (!preview.Park(around.Stream, next + (end - next + 1) * i / PreviewDecoders, next, superseded)) return;
}
