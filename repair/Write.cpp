#include "repair/Write.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace repair {

TCopyAhead::TCopyAhead(int in, int out, int64_t size, const std::atomic<bool>* stop) : FIn(in), FOut(out), FStop(stop) {
    struct stat st {};
    if (::fstat(out, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return;
    FLimit.store(size);
    FRunning = true;
    try {
        FThread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        FRunning = false; // no thread to spare: everything is written afterwards, as without
    }
}

TCopyAhead::~TCopyAhead() {
    FLimit.store(0);
    if (FThread.joinable()) FThread.join();
}

int64_t TCopyAhead::Finish(int64_t end, const std::function<void(int64_t)>& progress) {
    FLimit.store(end);
    {
        std::unique_lock<std::mutex> lock(FMutex);
        while (!FFinished.wait_for(lock, std::chrono::milliseconds(100), [this] { return !FRunning; })) {
            lock.unlock();
            if (progress) progress(FDone.load());
            lock.lock();
        }
    }
    FThread.join();
    return FDone.load();
}

void TCopyAhead::Run() {
    constexpr int64_t Step = int64_t{16} << 20;
    int64_t at = 0;
    for (;;) {
        const int64_t end = FLimit.load();
        if (at >= end || (FStop != nullptr && FStop->load(std::memory_order_relaxed))) break;
        const int64_t n = std::min(Step, end - at);
        // A failure ends the copy here; the writing that follows meets it again and reports it.
        if (CopyRange(FIn, at, FOut, n, at).Error != 0) break;
        at += n;
        FDone.store(at);
    }
    std::lock_guard<std::mutex> lock(FMutex);
    FRunning = false;
    FFinished.notify_all();
}

int64_t InPlaceEnd(const std::vector<TPiece>& pieces) {
    int64_t at = 0, end = 0;
    for (const TPiece& p : pieces) {
        if (p.Source >= 0) {
            if (p.Source != at) break;
            end = at + p.Length;
        }
        at += p.Source < 0 ? static_cast<int64_t>(p.Bytes.size()) : p.Length;
    }
    return end;
}

namespace {
// A range of the input copied to the output at written (or at its position), in steps, so that a
// stop and the progress need not wait for a long copy.
void CopyPiece(int in, int out, const TPiece& p, const TControl& control, bool positioned, const std::string& output,
               int64_t& written, const std::function<void(int64_t)>& step) {
    constexpr int64_t Step = int64_t{64} << 20;
    // The page cache takes a copy in large blocks only where the output offset is aligned to them;
    // a copy that starts a few kilobytes into the file would go in small pages all the way, a
    // quarter slower. So the first step ends on such a boundary.
    constexpr int64_t Align = int64_t{2} << 20;
    for (int64_t at = 0; at < p.Length;) {
        if (control.Stopped()) throw EStopped{};
        const int64_t next = written % Align != 0 ? Align - written % Align : Step - written % Step;
        const int64_t n = std::min(next, p.Length - at);
        const TCopyResult r = CopyRange(in, p.Source + at, out, n, positioned ? written : -1);
        if (r.Error != 0) {
            if (r.Reading) throw EInputRead(r.Error);
            throw EAtomicWrite("write", output, r.Error);
        }
        at += n;
        written += n;
        step(n);
    }
}
} // namespace

void WritePieces(int in, int out, const std::vector<TPiece>& pieces, const TControl& control, int64_t inputSize,
                 const std::string& output, TCopyAhead* ahead) {
    int64_t shown = 0;
    const auto progress = [&](int64_t done) {
        // The copy ahead may have told more than the pieces written after it have reached yet.
        shown = std::max(shown, std::min(done, inputSize));
        if (control.Progress) control.Progress(inputSize + shown, 2 * inputSize);
    };
    const bool positioned = ahead != nullptr && ahead->Active();
    int64_t copied = 0; // [0, copied) of the output holds the input's bytes
    if (positioned) copied = ahead->Finish(InPlaceEnd(pieces), progress);
    if (control.Stopped()) throw EStopped{};
    int64_t done = 0;
    int64_t written = 0;
    for (const TPiece& p : pieces) {
        if (p.Source < 0) {
            if (const int error = WriteAll(out, p.Bytes, positioned ? written : -1))
                throw EAtomicWrite("write", output, error);
            written += static_cast<int64_t>(p.Bytes.size());
        } else if (positioned && p.Source == written && p.Length <= copied - written) {
            written += p.Length;
            done += p.Length;
        } else {
            CopyPiece(in, out, p, control, positioned, output, written, [&](int64_t n) {
                done += n;
                progress(done);
            });
        }
    }
    // The copy ahead may have gone past the end of the repaired file.
    if (positioned && ::ftruncate(out, static_cast<off_t>(written)) != 0) throw EAtomicWrite("write", output, errno);
    progress(inputSize);
}

} // namespace repair
