#include "platform/ByteSearch.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A slice fits the processor's second-level cache: read there by the kernel's copy and searched while
// it is still there. (Searching a mapping of the file in place costs three times the processor
// time: every page of it must be mapped and unmapped again.)
constexpr size_t SliceBytes = size_t{128} << 10;

// The first occurrence of needle in [data, data + size), or nullptr. Sixteen places at a time are
// tested for the needle's first and last bytes together (two compares and an and), and only where
// both stand is the needle compared whole: on video, and most other data, one place in 65,536.
const char* FirstIn(const char* data, size_t size, std::string_view needle) {
    const size_t n = needle.size();
    if (size < n) return nullptr;
    const size_t places = size - n + 1; // where a match can start
    size_t i = 0;
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    for (; i + 16 <= places; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + n - 1));
        auto mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask != 0) {
            const auto bit = static_cast<size_t>(__builtin_ctz(mask));
            if (std::memcmp(data + i + bit, needle.data(), n) == 0) return data + i + bit;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < places; ++i)
        if (data[i] == needle.front() && std::memcmp(data + i, needle.data(), n) == 0) return data + i;
    return nullptr;
}

// The last occurrence of needle in [data, data + size), or nullptr.
const char* LastIn(const char* data, size_t size, std::string_view needle) {
    const char* last = nullptr;
    for (const char* from = data; size >= needle.size();) {
        const char* at = FirstIn(from, size, needle);
        if (at == nullptr) break;
        last = at;
        const size_t step = static_cast<size_t>(at - from) + 1;
        from += step;
        size -= step;
    }
    return last;
}
} // namespace

TFileByteSearch::~TFileByteSearch() {
    if (FFd >= 0) ::close(FFd);
}

bool TFileByteSearch::Open(const std::string& fileName) noexcept {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    try {
        FBuffer.resize(SliceBytes);
    } catch (...) {
        ::close(fd);
        return false;
    }
    FFd = fd;
    FSize = st.st_size;
    return true;
}

bool TFileByteSearch::ReadSlice(int64_t offset, size_t n) noexcept {
    for (size_t done = 0; done < n;) {
        const ssize_t got = ::pread(FFd, FBuffer.data() + done, n - done, offset + static_cast<int64_t>(done));
        // Zero bytes: the file was cut short meanwhile.
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

TByteSearchResult TFileByteSearch::First(std::string_view needle, int64_t begin, int64_t limit,
                                         const TByteSearchControl& control) noexcept {
    const auto n = static_cast<int64_t>(needle.size());
    if (FFd < 0 || needle.empty() || needle.size() > MaxSearchBytes) return {TByteSearchEnd::Failed};
    begin = std::max<int64_t>(begin, 0);
    // The bytes an occurrence starting before limit can reach.
    const int64_t end = std::min(FSize, limit > FSize - n ? FSize : limit + n - 1);
    for (int64_t at = begin; end - at >= n;) {
        if (control.Stopped()) return {TByteSearchEnd::Stopped};
        const auto length = static_cast<size_t>(std::min<int64_t>(end - at, SliceBytes));
        if (!ReadSlice(at, length)) return {TByteSearchEnd::Failed};
        if (const char* hit = FirstIn(FBuffer.data(), length, needle))
            return {TByteSearchEnd::Found, at + (hit - FBuffer.data())};
        if (control.Looked) control.Looked(at + static_cast<int64_t>(length) - begin);
        if (at + static_cast<int64_t>(length) == end) break;
        at += static_cast<int64_t>(length) - (n - 1);
    }
    return {TByteSearchEnd::NotFound};
}

TByteSearchResult TFileByteSearch::Last(std::string_view needle, int64_t begin, int64_t limit,
                                        const TByteSearchControl& control) noexcept {
    const auto n = static_cast<int64_t>(needle.size());
    if (FFd < 0 || needle.empty() || needle.size() > MaxSearchBytes) return {TByteSearchEnd::Failed};
    begin = std::max<int64_t>(begin, 0);
    const int64_t end = std::min(FSize, limit > FSize - n ? FSize : limit + n - 1);
    for (int64_t stop = end; stop - begin >= n;) {
        if (control.Stopped()) return {TByteSearchEnd::Stopped};
        const int64_t at = std::max<int64_t>(begin, stop - static_cast<int64_t>(SliceBytes));
        const auto length = static_cast<size_t>(stop - at);
        if (!ReadSlice(at, length)) return {TByteSearchEnd::Failed};
        if (const char* hit = LastIn(FBuffer.data(), length, needle))
            return {TByteSearchEnd::Found, at + (hit - FBuffer.data())};
        if (control.Looked) control.Looked(end - at);
        if (at == begin) break;
        stop = at + n - 1;
    }
    return {TByteSearchEnd::NotFound};
}
