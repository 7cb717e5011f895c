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
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RAVELIN_AVX2 1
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

#if defined(RAVELIN_AVX2)
// The sets of FirstBytes and SecondBytes as two nibble tables each: a byte is in a set when the
// entry of its low nibble and the entry of its high nibble share a bit (one bit per high nibble
// from '0' to 'p'). Three table lookups then class 32 bytes as first and as second bytes at once.
constexpr std::array<uint8_t, 16> LowNibbles(const std::array<bool, 256>& set) {
    std::array<uint8_t, 16> t{};
    for (int high = 3; high <= 7; ++high)
        for (int low = 0; low < 16; ++low)
            if (set[static_cast<size_t>(high * 16 + low)]) t[static_cast<size_t>(low)] |= uint8_t(1u << (high - 3));
    return t;
}
constexpr std::array<uint8_t, 16> FirstLow = LowNibbles(FirstBytes);
constexpr std::array<uint8_t, 16> SecondLow = LowNibbles(SecondBytes);
constexpr bool NibblesCoverSets() {
    for (int c = 0; c < 256; ++c) {
        const int high = c >> 4, low = c & 15;
        const uint8_t bit = high >= 3 && high <= 7 ? uint8_t(1u << (high - 3)) : 0;
        if (((FirstLow[static_cast<size_t>(low)] & bit) != 0) != FirstBytes[static_cast<size_t>(c)] ||
            ((SecondLow[static_cast<size_t>(low)] & bit) != 0) != SecondBytes[static_cast<size_t>(c)])
            return false;
    }
    return true;
}
static_assert(NibblesCoverSets());

__attribute__((target("avx2"))) __m256i Table(const std::array<uint8_t, 16>& t) {
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data()));
    return _mm256_broadcastsi128_si256(half);
}

// Bit k: byte k is in the set whose low nibble table this is.
__attribute__((target("avx2"), always_inline)) inline uint32_t InSet(__m256i table, __m256i low, __m256i high,
                                                                     __m256i zero) {
    const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(table, low), high), zero);
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(none));
}

// The first offset i < count of b (count + 3 bytes) that begins a
// candidate accept takes, or -1; offsets from done on are left to the caller.
__attribute__((target("avx2"))) int64_t FindInBlock32(const uint8_t* b, int64_t count, int64_t at, int64_t& done,
                                                      const std::function<bool(int64_t)>& accept) {
    const __m256i firstLow = Table(FirstLow), secondLow = Table(SecondLow);
    const __m256i highBits = _mm256_setr_epi8(0, 0, 0, 1, 2, 4, 8, 16, 0, 0, 0, 0, 0, 0, 0, 0, //
                                              0, 0, 0, 1, 2, 4, 8, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F), zero = _mm256_setzero_si256();
    // Both classes of 64 bytes, then one branch: most such runs of random bytes hold no candidate.
    int64_t i = 0;
    for (; i + 64 <= count; i += 64) {
        uint64_t first = 0, second = 0;
#pragma GCC unroll 2
        for (int half = 0; half < 2; ++half) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 32 * half));
            const __m256i high = _mm256_shuffle_epi8(highBits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
            const __m256i low = _mm256_and_si256(v, nibble);
            first |= uint64_t{InSet(firstLow, low, high, zero)} << (32 * half);
            second |= uint64_t{InSet(secondLow, low, high, zero)} << (32 * half);
        }
        // Bit k: the byte after offset k is a second byte (the one past these 64 is in the block).
        const uint64_t fit = first & ((second >> 1) | (uint64_t{SecondBytes[b[i + 64]]} << 63));
        for (uint64_t mask = fit; mask != 0; mask &= mask - 1) {
            const int64_t k = i + __builtin_ctzll(mask);
            if (IsHeadCandidate(GetU32LE(b + k)) && accept(at + k)) return k;
        }
    }
    done = i;
    return -1;
}
const bool HasAvx2 = __builtin_cpu_supports("avx2");
#endif

// The first offset i < count of b (count + 3 bytes) that begins a candidate accept takes, or -1.
int64_t FindInBlock(const uint8_t* b, int64_t count, int64_t at, const std::function<bool(int64_t)>& accept) {
    int64_t i = 0;
#if defined(RAVELIN_AVX2)
    if (HasAvx2)
        if (const int64_t k = FindInBlock32(b, count, at, i, accept); k >= 0) return k;
#endif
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
    if (!SecondBytes[static_cast<unsigned char>(FourCCChar(id, 1))] || !IsPrintableId(id)) return false;
    return DataKindOf(id) != TDataKind::None || ReadAsStdIndex(id) || IsStreamlessId(id) || IsListId(id) ||
           id == FOURCC_idx1;
}

int64_t FindHead(TSource& source, const TControl& control, int64_t from, int64_t to,
                 const std::function<bool(int64_t)>& accept) {
    from = std::max<int64_t>(from, 0);
    std::vector<uint8_t> block;
    // The heads accept looks at inside the block come from it rather than from another read.
    struct TLending {
        TSource& Source;
        TSource::TLent Before;
        ~TLending() { Source.Lend(Before); }
    } lending{source, source.Lend({})};
    for (int64_t at = from, lastProgress = from; at < to;) {
        if (at - lastProgress >= ProgressStep) {
            control.Check(at, source.Size());
            lastProgress = at;
        }
        const int64_t count = std::min(Block, to - at); // offsets looked at in this block
        const int64_t have = std::min(count + 3, source.Size() - at);
        if (have < 4) return -1;
        source.Lend({});
        block.resize(static_cast<size_t>(have));
        if (!source.Read(at, block.data(), block.size())) return -1;
        source.Lend({block.data(), at, have});
        if (const int64_t i = FindInBlock(block.data(), std::min(count, have - 3), at, accept); i >= 0) return at + i;
        at += count;
    }
    return -1;
}

} // namespace repair
