#include "repair/ImageSearch.h"

#include "platform/MappedWindow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace repair {

namespace {
constexpr int64_t WindowBytes = int64_t{64} << 20;
// Offsets found in one guarded pass over a window before they are handed on.
constexpr size_t BatchSize = 1024;

// One window of the image mapped for reading, from a page boundary at or before start.
class TWindow {
public:
    TWindow(int fd, int64_t start, int64_t length) {
        static const int64_t page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
        FStart = start / page * page;
        FLength = static_cast<size_t>(length + (start - FStart));
        void* base = ::mmap(nullptr, FLength, PROT_READ, MAP_SHARED, fd, FStart);
        if (base == MAP_FAILED) throw EInputRead(errno);
        FBase = static_cast<const uint8_t*>(base);
        ::madvise(base, FLength, MADV_SEQUENTIAL);
    }
    ~TWindow() { ::munmap(const_cast<uint8_t*>(FBase), FLength); }
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;
    [[nodiscard]] const uint8_t* At(int64_t offset) const { return FBase + (offset - FStart); }

private:
    const uint8_t* FBase = nullptr;
    int64_t FStart = 0;
    size_t FLength = 0;
};

// What one guarded pass looks at and what it found: offsets from From up to Limit (exclusive), the
// bytes mapped up to three past Limit.
struct TPass {
    const uint8_t* Data = nullptr; // the byte at From
    int64_t From = 0, Limit = 0;
    int64_t Hits[BatchSize] = {};
    size_t Count = 0;
    int64_t Next = 0; // where the next pass goes on
};

void SearchRiff(void* context) {
    TPass& p = *static_cast<TPass*>(context);
    const size_t length = static_cast<size_t>(p.Limit - p.From) + 3;
    size_t at = 0;
    while (at + 3 < length && p.Count < BatchSize) {
        const void* hit = ::memmem(p.Data + at, length - at, "RIFF", 4);
        if (hit == nullptr) {
            at = length - 3;
            break;
        }
        const auto i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - p.Data);
        p.Hits[p.Count++] = p.From + static_cast<int64_t>(i);
        at = i + 1;
    }
    p.Next = p.From + static_cast<int64_t>(at);
}

// Sixteen offsets at a time: a lane is set where the four bytes from it are two digits and dc, db or
// wb. Most blocks of video, noise or zeros have no such lane, and cost a few vector operations.
using TBytes16 = uint8_t __attribute__((vector_size(16)));

inline TBytes16 Load16(const uint8_t* p) {
    TBytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline bool AnySet(TBytes16 v) {
    uint64_t half[2];
    std::memcpy(half, &v, sizeof half);
    return (half[0] | half[1]) != 0;
}

inline TBytes16 DataHeadLanes(const uint8_t* p) {
    const TBytes16 c2 = Load16(p + 2), c3 = Load16(p + 3);
    const auto kind =
        reinterpret_cast<TBytes16>(((c2 == 'd') & ((c3 == 'c') | (c3 == 'b'))) | ((c2 == 'w') & (c3 == 'b')));
    if (!AnySet(kind)) return kind;
    const TBytes16 c0 = Load16(p), c1 = Load16(p + 1);
    const auto digits =
        reinterpret_cast<TBytes16>((static_cast<TBytes16>(c0 - '0') < 10) & (static_cast<TBytes16>(c1 - '0') < 10));
    return kind & digits;
}

bool IsDataHead(const uint8_t* p) {
    const auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    return digit(p[0]) && digit(p[1]) &&
           ((p[2] == 'd' && (p[3] == 'c' || p[3] == 'b')) || (p[2] == 'w' && p[3] == 'b'));
}

void SearchDataHeads(void* context) {
    TPass& p = *static_cast<TPass*>(context);
    const int64_t count = p.Limit - p.From;
    int64_t i = 0;
    // The vector loads read 19 bytes from i: 16 lanes and the three bytes after the last.
    for (; i + 16 <= count; i += 16) {
        if (p.Count + 16 > BatchSize) break;
        const TBytes16 lanes = DataHeadLanes(p.Data + i);
        if (!AnySet(lanes)) continue;
        for (int lane = 0; lane < 16; ++lane)
            if (lanes[lane] != 0) p.Hits[p.Count++] = p.From + i + lane;
    }
    if (i + 16 > count)
        for (; i < count && p.Count < BatchSize; ++i)
            if (IsDataHead(p.Data + i)) p.Hits[p.Count++] = p.From + i;
    p.Next = p.From + i;
}
} // namespace

void SearchImage(int fd, int64_t size, int64_t from, int64_t to, TImagePattern pattern,
                 const std::function<int64_t(int64_t)>& found, const TControl& control, int64_t progressBase) {
    to = std::min(to, size - 3); // the last offset where four bytes fit
    auto pass = std::make_unique<TPass>();
    for (int64_t at = std::max<int64_t>(from, 0); at < to;) {
        control.Check(progressBase + at, size);
        const int64_t limit = std::min(to, at + WindowBytes);
        const TWindow window(fd, at, limit + 3 - at);
        while (at < limit) {
            TPass& p = *pass;
            p.Data = window.At(at);
            p.From = at;
            p.Limit = limit;
            p.Count = 0;
            if (!RunGuarded(pattern == TImagePattern::Riff ? SearchRiff : SearchDataHeads, &p))
                throw EInputRead(EIO, "it became shorter while it was being read");
            at = p.Next;
            for (size_t h = 0; h < p.Count; ++h) {
                const int64_t next = found(p.Hits[h]);
                // What found took reaches past the hits still to come: they are passed over.
                if (next > p.Hits[h] + 1) {
                    while (h + 1 < p.Count && p.Hits[h + 1] < next) ++h;
                    at = std::max(at, next);
                }
            }
        }
    }
}

} // namespace repair
