#pragma once
// Writing the laid-out output: the pieces one after another, with the input's bytes copied by the
// kernel where it can; and the copy ahead, which puts the input into the output as it lies while
// the scan is still reading it.

#include "repair/Emit.h"
#include "repair/Source.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace repair {

// The input copied into the output as it lies, on a thread of its own, while the scan is still
// reading it. A repair that leaves its chunks where they were, the common case, then only has its
// headers and indexes left to write; whatever the plan puts elsewhere is written over the copy.
class TCopyAhead {
public:
    // Starts only on an empty regular file, where bytes can be put at any offset.
    TCopyAhead(int in, int out, int64_t size, const std::atomic<bool>* stop);
    ~TCopyAhead();
    TCopyAhead(const TCopyAhead&) = delete;
    TCopyAhead& operator=(const TCopyAhead&) = delete;

    [[nodiscard]] bool Active() const { return FThread.joinable(); }

    // Stops the copy at end, where the output stops matching the input, and waits for the thread,
    // telling how far it has come meanwhile. Returns n: bytes [0, n) of the output are the input's.
    int64_t Finish(int64_t end, const std::function<void(int64_t)>& progress);

private:
    void Run();

    int FIn, FOut;
    const std::atomic<bool>* FStop;
    std::atomic<int64_t> FLimit{0};
    std::atomic<int64_t> FDone{0};
    std::mutex FMutex;
    std::condition_variable FFinished;
    bool FRunning = false;
    std::thread FThread;
};

// Where the output stops being the input byte for byte: the end of the last copied piece before
// the first one that lands elsewhere than it stood.
[[nodiscard]] int64_t InPlaceEnd(const std::vector<TPiece>& pieces);

// Writes the pieces to out (named output in errors), or with an active copy ahead each at its own
// offset, leaving out what the copy already put in place. Throws EAtomicWrite, EInputRead, EStopped.
void WritePieces(int in, int out, const std::vector<TPiece>& pieces, const TControl& control, int64_t inputSize,
                 const std::string& output, TCopyAhead* ahead);

} // namespace repair
