/*
 * Sends each diagnostic line to one process-wide sink, or to standard error when no sink is
 * installed or the sink throws. A single mutex guards the sink both while it is swapped and while
 * it is called. The recorder installs itself on construction and puts back the sink it replaced on
 * destruction.
 */
#include "platform/DebugOutput.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {
std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}
TDebugSink& Sink() {
    static TDebugSink s;
    return s;
}
} // namespace

void DebugOutput(std::string_view line) noexcept {
    try {
        std::lock_guard lock(SinkMutex());
        if (Sink()) {
            // The sink runs while the lock is held, so it must not call DebugOutput or
            // SetDebugSink itself.
            Sink()(std::string(line));
            return;
        }
    } catch (...) {
        // A failing sink must not turn a diagnostic into a crash; fall back to stderr.
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

TDebugSink SetDebugSink(TDebugSink sink) {
    std::lock_guard lock(SinkMutex());
    TDebugSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

TDebugRecorder::TDebugRecorder() {
    FPrevious = SetDebugSink([this](const std::string& line) { FLines.push_back(line); });
}

TDebugRecorder::~TDebugRecorder() { SetDebugSink(std::move(FPrevious)); }

bool TDebugRecorder::Contains(std::string_view line) const {
    return std::find(FLines.begin(), FLines.end(), line) != FLines.end();
}
