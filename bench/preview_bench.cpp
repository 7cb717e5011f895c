// The frame preview's cost: the picture of frames of a file's first video stream, each asked for
// cold (a fresh preview, so the decoding starts at the key frame before it), then the step on to the
// next frame with the preview warm, as a move down the tree asks for it. Prints one line a case:
// frame=N key=K ms=T.
//
// usage: ravelin-bench-preview FILE FRAME... [--runs N]

#include "decode/FramePreview.h"
#include "decode/Streams.h"
#include "model/AVIReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
double Millis(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: ravelin-bench-preview FILE FRAME... [--runs N]\n", stderr);
        return 2;
    }
    const std::string file = argv[1];
    std::vector<int64_t> frames;
    int runs = 3;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else
            frames.push_back(std::atoll(argv[i]));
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
    for (const int64_t frame : frames) {
        double best = 1e18, bestStep = 1e18;
        int64_t key = 0;
        for (int run = 0; run < runs; ++run) {
            TFramePreview preview(file, streams);
            key = preview.KeyFrameBefore(video, frame);
            auto start = std::chrono::steady_clock::now();
            const TPreviewPicture picture = preview.Picture(video, frame);
            best = std::min(best, Millis(start));
            if (!picture.Error.empty()) {
                std::fprintf(stderr, "frame %lld: %s\n", static_cast<long long>(frame), picture.Error.c_str());
                return 1;
            }
            start = std::chrono::steady_clock::now();
            (void)preview.Picture(video, frame + 1);
            bestStep = std::min(bestStep, Millis(start));
        }
        std::printf("frame=%lld key=%lld ms=%.1f step_ms=%.1f\n", static_cast<long long>(frame),
                    static_cast<long long>(key), best, bestStep);
    }
    return 0;
}
