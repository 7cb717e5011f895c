#include "repair/ImageSearch.h"

#include "platform/MappedWindow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

inline bool IsHead(const uint8_t* p) {
    const auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    if (p[3] == 'F') return p[0] == 'R' && p[1] == 'I' && p[2] == 'F';
    return digit(p[0]) && digit(p[1]) &&
           ((p[2] == 'd' && (p[3] == 'c' || p[3] == 'b')) || (p[2] == 'w' && p[3] == 'b'));
}

// A bit for each of the 16 offsets from p whose last two of four bytes may end a head: dc, db, wb or
// FF, and a few more the closer look refuses. In video, noise or zeros few are set.
inline uint32_t Candidates16(const uint8_t* p) {
#if defined(__SSE2__)
    const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3));
    const __m128i bc = _mm_cmpeq_epi8(_mm_or_si128(last, _mm_set1_epi8(1)), _mm_set1_epi8('c'));
    const __m128i lastF = _mm_cmpeq_epi8(last, _mm_set1_epi8('F'));
    const __m128i dw =
        _mm_or_si128(_mm_cmpeq_epi8(third, _mm_set1_epi8('d')), _mm_cmpeq_epi8(third, _mm_set1_epi8('w')));
    const __m128i thirdF = _mm_cmpeq_epi8(third, _mm_set1_epi8('F'));
    const __m128i lanes = _mm_or_si128(_mm_and_si128(bc, dw), _mm_and_si128(lastF, thirdF));
    return static_cast<uint32_t>(_mm_movemask_epi8(lanes));
#else
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        const uint8_t c2 = p[i + 2], c3 = p[i + 3];
        if (((c3 | 1) == 'c' && (c2 == 'd' || c2 == 'w')) || (c2 == 'F' && c3 == 'F')) bits |= 1u << i;
    }
    return bits;
#endif
}

void Search(void* context) {
    TPass& p = *static_cast<TPass*>(context);
    const int64_t count = p.Limit - p.From;
    int64_t i = 0;
    // Each step reads 19 bytes from i: 16 offsets and the three bytes after the last.
    for (; i + 16 <= count; i += 16) {
        if (p.Count + 16 > BatchSize) break;
        for (uint32_t bits = Candidates16(p.Data + i); bits != 0; bits &= bits - 1) {
            const int lane = __builtin_ctz(bits);
            if (IsHead(p.Data + i + lane)) p.Hits[p.Count++] = p.From + i + lane;
        }
    }
    if (i + 16 > count)
        for (; i < count && p.Count < BatchSize; ++i)
            if (IsHead(p.Data + i)) p.Hits[p.Count++] = p.From + i;
    p.Next = p.From + i;
}
} // namespace

void SearchImage(int fd, int64_t size, int64_t from, int64_t to, const std::function<int64_t(int64_t)>& found,
                 const TControl& control) {
    to = std::min(to, size - 3); // the last offset where four bytes fit
    auto pass = std::make_unique<TPass>();
    for (int64_t at = std::max<int64_t>(from, 0); at < to;) {
        control.Check(at, size);
        const int64_t limit = std::min(to, at + WindowBytes);
        const TWindow window(fd, at, limit + 3 - at);
        while (at < limit) {
            TPass& p = *pass;
            p.Data = window.At(at);
            p.From = at;
            p.Limit = limit;
            p.Count = 0;
            if (!RunGuarded(Search, &p)) throw EInputRead(EIO, "it became shorter while it was being read");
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
