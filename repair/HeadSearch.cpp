#include "repair/HeadSearch.h"

#include "model/ChunkKinds.h"
#include "platform/FourCC.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace repair {

namespace {
constexpr int64_t Block = int64_t{1} << 20;
constexpr int64_t ProgressStep = int64_t{16} << 20;

// The first two bytes of every candidate: a stream number's digits ("00dc"), "ix", "id" of idx1,
// "JU" of JUNK, "7F", "LI" of LIST and "RI" of RIFF. About one offset in three hundred of random data
// has both, so the whole id is decoded for few offsets.
constexpr std::array<bool, 256> Bytes(std::initializer_list<char> letters) {
    std::array<bool, 256> t{};
    for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = true;
    for (const char c : letters) t[static_cast<unsigned char>(c)] = true;
    return t;
}
constexpr std::array<bool, 256> FirstBytes = Bytes({'i', 'J', 'L', 'R'});
constexpr std::array<bool, 256> SecondBytes = Bytes({'x', 'd', 'U', 'F', 'I'});

bool FirstTwoFit(const uint8_t* b) { return FirstBytes[b[0]] && SecondBytes[b[1]]; }

#if defined(__SSE2__)
__m128i Digits(__m128i v) {
    const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    return _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t);
}
__m128i Is(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }

// Bit k: the two bytes at p + k fit FirstTwoFit (17 bytes read).
unsigned FirstTwoFit16(const uint8_t* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i first = _mm_or_si128(_mm_or_si128(Digits(a), Is(a, 'i')),
                                       _mm_or_si128(_mm_or_si128(Is(a, 'J'), Is(a, 'L')), Is(a, 'R')));
    const __m128i second = _mm_or_si128(_mm_or_si128(_mm_or_si128(Digits(b), Is(b, 'x')), Is(b, 'd')),
                                        _mm_or_si128(_mm_or_si128(Is(b, 'U'), Is(b, 'F')), Is(b, 'I')));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, second)));
}
#endif

// The first offset i < count of b (count + 3 bytes) that begins a candidate accept takes, or -1.
int64_t FindInBlock(const uint8_t* b, int64_t count, int64_t at, const std::function<bool(int64_t)>& accept) {
    int64_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16) {
        for (unsigned mask = FirstTwoFit16(b + i); mask != 0; mask &= mask - 1) {
            const int64_t k = i + __builtin_ctz(mask);
            if (IsHeadCandidate(GetU32LE(b + k)) && accept(at + k)) return k;
        }
    }
#endif
    for (; i < count; ++i)
        if (FirstTwoFit(b + i) && IsHeadCandidate(GetU32LE(b + i)) && accept(at + i)) return i;
    return -1;
}
} // namespace

bool IsHeadCandidate(uint32_t id) noexcept {
    if (!SecondBytes[static_cast<unsigned char>(FourCCChar(id, 1))]) return false;
    return DataKindOf(id) != TDataKind::None || ReadAsStdIndex(id) || IsStreamlessId(id) || IsListId(id) ||
           id == FOURCC_idx1;
}

int64_t FindHead(TSource& source, const TControl& control, int64_t from, int64_t to,
                 const std::function<bool(int64_t)>& accept) {
    from = std::max<int64_t>(from, 0);
    std::vector<uint8_t> block;
    for (int64_t at = from, lastProgress = from; at < to;) {
        if (at - lastProgress >= ProgressStep) {
            control.Check(at, source.Size());
            lastProgress = at;
        }
        const int64_t count = std::min(Block, to - at); // offsets looked at in this block
        const int64_t have = std::min(count + 3, source.Size() - at);
        if (have < 4) return -1;
        block.resize(static_cast<size_t>(have));
        if (!source.Read(at, block.data(), block.size())) return -1;
        if (const int64_t i = FindInBlock(block.data(), std::min(count, have - 3), at, accept); i >= 0) return at + i;
        at += count;
    }
    return -1;
}

} // namespace repair
