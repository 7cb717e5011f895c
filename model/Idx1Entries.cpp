#include "model/Idx1Entries.h"

#include "model/AVIRecords.h"
#include "platform/FileStream.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {
// Entries read by one system call; 1 MiB each.
constexpr size_t WindowEntries = 65536;
// Windows each thread keeps: a walk over two indexes side by side (a comparison) or over two
// places of one index keeps both in hand.
constexpr size_t WindowsPerThread = 4;

struct TWindow {
    uint64_t Serial = 0; // 0: empty
    size_t First = 0;
    size_t Count = 0;
    std::vector<uint8_t> Bytes;
};

struct TWindows {
    std::array<TWindow, WindowsPerThread> Slots;
    size_t Last = 0; // the slot the last entry came from
    size_t Next = 0; // the slot the next miss refills
};

thread_local TWindows tWindows;
std::atomic<uint64_t> gNextSerial{1};
} // namespace

uint64_t Idx1InMemoryLimit() noexcept {
    static const uint64_t limit = [] {
        const char* text = std::getenv("RAVELIN_IDX1_IN_MEMORY");
        if (text == nullptr || *text == '\0') return Idx1InMemoryEntries;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text, &end, 10);
        return *end == '\0' ? static_cast<uint64_t>(value) : Idx1InMemoryEntries;
    }();
    return limit;
}

TIdx1Entries::TIdx1Entries(std::shared_ptr<const TFileStream> file, int64_t at, uint64_t count)
    : FFile(std::make_shared<const TOnFile>(
          TOnFile{std::move(file), at, static_cast<size_t>(count), gNextSerial.fetch_add(1)})) {}

TAVIidx1Entry TIdx1Entries::at(size_t i) const {
    if (i >= size()) throw std::out_of_range("idx1 entry past the end");
    return (*this)[i];
}

TAVIidx1Entry TIdx1Entries::FromFile(size_t i) const {
    TWindows& windows = tWindows;
    const uint64_t serial = FFile->Serial;
    auto holds = [&](const TWindow& w) { return w.Serial == serial && i >= w.First && i - w.First < w.Count; };
    const TWindow* hit = nullptr;
    if (holds(windows.Slots[windows.Last])) hit = &windows.Slots[windows.Last];
    for (size_t s = 0; hit == nullptr && s < WindowsPerThread; ++s)
        if (holds(windows.Slots[s])) {
            windows.Last = s;
            hit = &windows.Slots[s];
        }
    if (hit == nullptr) {
        TWindow& w = windows.Slots[windows.Next];
        windows.Last = windows.Next;
        windows.Next = (windows.Next + 1) % WindowsPerThread;
        w.First = i / WindowEntries * WindowEntries;
        w.Count = std::min(WindowEntries, FFile->Count - w.First);
        const auto length = static_cast<int64_t>(w.Count) * TAVIidx1Entry::ByteSize;
        w.Bytes.resize(static_cast<size_t>(length));
        const int64_t got = FFile->File->ReadAt(FFile->At + static_cast<int64_t>(w.First) * TAVIidx1Entry::ByteSize,
                                                w.Bytes.data(), length);
        // The entries lay inside the file when it was loaded; bytes a later cut or a read error took
        // away read as zeros rather than as what an earlier window left there.
        if (got < length)
            std::memset(w.Bytes.data() + std::max<int64_t>(got, 0), 0,
                        static_cast<size_t>(length - std::max<int64_t>(got, 0)));
        w.Serial = serial;
        hit = &w;
    }
    return DecodeIdx1Entry(hit->Bytes.data() + (i - hit->First) * TAVIidx1Entry::ByteSize);
}
