// The frame preview's cost, through the preview's worker as the window drives it, on the frames of a
// file's first video stream up to the last frame of its first GOP (LAST), each picture fitted to a
// pane of --fit WxH (default 640x360). Prints one line a case, times in ms:
//   cold     LAST asked of a fresh preview: the decoding runs from the key frame
//   forward  LAST-1 asked cold, then LAST at once: the decoder steps on one frame
//   back     LAST asked cold, the worker left to settle, then LAST-1
//   back_now LAST asked cold, then LAST-1 at once (nothing behind is ready yet)
//   rested   frame 0 asked, the selection left on it for --rest ms (default 1000), then LAST: what
//            the worker decoded ahead meanwhile is what it starts from
//   settled  frame 0 asked, the worker left to finish all it does while idle, then LAST
//   warm     a frame further on (2 x LAST, or the stream's last) asked and the worker settled, then
//            LAST: the decoders are open, but none stands in LAST's GOP
//   walk     every frame from 0 to LAST, then back to 0, asked at a key repeat (every --repeat ms,
//            default 33, or at once when an answer took longer): median and 90th percentile each way
//
// The last line gives the process's peak resident memory, decoders and kept pictures included.
//
// usage: ravelin-bench-preview FILE LAST [--runs N] [--fit WxH] [--repeat MS] [--rest MS]

#include "decode/FramePreview.h"
#include "decode/PreviewWorker.h"
#include "decode/Streams.h"
#include "model/AVIReader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {
using TClock = std::chrono::steady_clock;

double Millis(TClock::time_point since) {
    return std::chrono::duration<double, std::milli>(TClock::now() - since).count();
}

// A worker on a fresh preview, and a way to wait for the answer to a request.
class TDriver {
public:
    TDriver(const std::string& file, const std::vector<TDecodeStream>& streams, int video, TPreviewFit fit)
        : FStreams(streams), FVideo(video), FFit(fit), FWorker([this](TPreviewAnswer answer) {
              std::lock_guard<std::mutex> hold(FLock);
              FAnswered = answer.Number;
              FError = answer.Picture.Error;
              FDone.notify_all();
          }) {
        FWorker.Open(std::make_unique<TFramePreview>(file, streams));
    }
    // Asks for frame and waits for its picture; the time it took.
    double Show(int64_t frame) {
        TPreviewRequest request;
        request.Offset = FStreams[static_cast<size_t>(FVideo)].Chunks[static_cast<size_t>(frame)].Offset;
        request.Fit = FFit;
        const auto start = TClock::now();
        const uint64_t number = FWorker.Ask(request);
        std::unique_lock<std::mutex> hold(FLock);
        FDone.wait(hold, [&] { return FAnswered == number; });
        if (!FError.empty()) {
            std::fprintf(stderr, "frame %lld: %s\n", static_cast<long long>(frame), FError.c_str());
            std::exit(1);
        }
        return Millis(start);
    }
    void Settle() { (void)FWorker.WaitIdle(60000); }

private:
    const std::vector<TDecodeStream>& FStreams;
    int FVideo;
    TPreviewFit FFit;
    std::mutex FLock;
    std::condition_variable FDone;
    uint64_t FAnswered = 0;
    std::string FError;
    TPreviewWorker FWorker;
};

double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: ravelin-bench-preview FILE LAST [--runs N] [--fit WxH] [--repeat MS] [--rest MS]\n", stderr);
        return 2;
    }
    const std::string file = argv[1];
    const int64_t last = std::atoll(argv[2]);
    int runs = 3, repeat = 33, rest = 1000;
    TPreviewFit fit{640, 360};
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--rest") == 0) rest = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--fit") == 0) (void)std::sscanf(argv[i + 1], "%dx%d", &fit.Width, &fit.Height);
    }
    TAVIReader reader;
    if (reader.LoadFile(file) != 0) {
        std::fprintf(stderr, "cannot load %s\n", file.c_str());
        return 2;
    }
    const std::vector<TDecodeStream> streams = CollectStreams(reader);
    int video = -1;
    for (const TDecodeStream& s : streams)
        if (s.IsVideo() && video < 0) video = s.Number;
    if (video < 0) return 2;
    const auto count = static_cast<int64_t>(streams[static_cast<size_t>(video)].Chunks.size());
    if (last < 1 || last >= count) return 2;
    double cold = 1e18, forward = 1e18, back = 1e18, backNow = 1e18, rested = 1e18, settled = 1e18, warm = 1e18;
    for (int run = 0; run < runs; ++run) {
        {
            TDriver driver(file, streams, video, fit);
            cold = std::min(cold, driver.Show(last));
            driver.Settle();
            back = std::min(back, driver.Show(last - 1));
        }
        {
            TDriver driver(file, streams, video, fit);
            (void)driver.Show(last);
            backNow = std::min(backNow, driver.Show(last - 1));
        }
        {
            TDriver driver(file, streams, video, fit);
            (void)driver.Show(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(rest));
            rested = std::min(rested, driver.Show(last));
        }
        {
            TDriver driver(file, streams, video, fit);
            (void)driver.Show(0);
            driver.Settle();
            settled = std::min(settled, driver.Show(last));
        }
        {
            TDriver driver(file, streams, video, fit);
            (void)driver.Show(std::min(2 * last, count - 1));
            driver.Settle();
            warm = std::min(warm, driver.Show(last));
        }
        TDriver driver(file, streams, video, fit);
        (void)driver.Show(last - 1);
        forward = std::min(forward, driver.Show(last));
    }
    std::printf("cold frame=%lld ms=%.1f\n", static_cast<long long>(last), cold);
    std::printf("forward frame=%lld ms=%.1f\n", static_cast<long long>(last), forward);
    std::printf("back frame=%lld ms=%.1f\n", static_cast<long long>(last - 1), back);
    std::printf("back_now frame=%lld ms=%.1f\n", static_cast<long long>(last - 1), backNow);
    std::printf("rested frame=%lld rest_ms=%d ms=%.1f\n", static_cast<long long>(last), rest, rested);
    std::printf("settled frame=%lld ms=%.1f\n", static_cast<long long>(last), settled);
    std::printf("warm frame=%lld ms=%.1f\n", static_cast<long long>(last), warm);
    TDriver driver(file, streams, video, fit);
    std::vector<double> ahead, behind;
    for (int way = 0; way < 2; ++way)
        for (int64_t step = 0; step <= last; ++step) {
            const auto start = TClock::now();
            (way == 0 ? ahead : behind).push_back(driver.Show(way == 0 ? step : last - step));
            std::this_thread::sleep_until(start + std::chrono::milliseconds(repeat));
        }
    std::printf("walk way=forward median_ms=%.1f p90_ms=%.1f\n", Quantile(ahead, 0.5), Quantile(ahead, 0.9));
    std::printf("walk way=back median_ms=%.1f p90_ms=%.1f\n", Quantile(behind, 0.5), Quantile(behind, 0.9));
    rusage usage{};
    (void)getrusage(RUSAGE_SELF, &usage);
    std::printf("memory peak_mib=%.0f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
