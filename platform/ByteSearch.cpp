#include "platform/ByteSearch.h"

#include "platform/MappedWindow.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The window the slices are copied from, kept between searches.
struct TFileByteSearch::TWindow {
    TWindow(int fd, int64_t size) : Mapped(fd, size) {}
    TMappedWindow Mapped;
};

namespace {
// A slice as large as the mapped window copies at once.
constexpr size_t SliceBytes = TMappedWindow::MaxRead;

// The last occurrence of needle in [data, data + size), or nullptr.
const char* LastIn(const char* data, size_t size, std::string_view needle) {
    const char* last = nullptr;
    for (const char* from = data; size >= needle.size();) {
        const auto* at = static_cast<const char*>(::memmem(from, size, needle.data(), needle.size()));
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
    delete FWindow;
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
        FWindow = new TWindow(fd, st.st_size);
    } catch (...) {
        ::close(fd);
        return false;
    }
    FFd = fd;
    FSize = st.st_size;
    return true;
}

bool TFileByteSearch::ReadSlice(int64_t offset, size_t n) noexcept {
    switch (FWindow->Mapped.Read(offset, FBuffer.data(), n)) {
    case TMappedWindow::TRead::Done: return true;
    case TMappedWindow::TRead::Shrunk: return false;
    case TMappedWindow::TRead::Unmapped: break;
    }
    for (size_t done = 0; done < n;) {
        const ssize_t got = ::pread(FFd, FBuffer.data() + done, n - done, offset + static_cast<int64_t>(done));
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

TByteSearchResult TFileByteSearch::First(std::string_view needle, int64_t begin, int64_t limit,
                                         const TByteSearchControl& control) noexcept {
    const auto n = static_cast<int64_t>(needle.size());
    if (FWindow == nullptr || needle.empty() || needle.size() > MaxSearchBytes) return {TByteSearchEnd::Failed};
    begin = std::max<int64_t>(begin, 0);
    // The bytes an occurrence starting before limit can reach.
    const int64_t end = std::min(FSize, limit > FSize - n ? FSize : limit + n - 1);
    for (int64_t at = begin; end - at >= n;) {
        if (control.Stopped()) return {TByteSearchEnd::Stopped};
        const auto length = static_cast<size_t>(std::min<int64_t>(end - at, SliceBytes));
        if (!ReadSlice(at, length)) return {TByteSearchEnd::Failed};
        if (const void* hit = ::memmem(FBuffer.data(), length, needle.data(), needle.size()))
            return {TByteSearchEnd::Found, at + (static_cast<const char*>(hit) - FBuffer.data())};
        if (control.Looked) control.Looked(at + static_cast<int64_t>(length) - begin);
        if (at + static_cast<int64_t>(length) == end) break;
        at += static_cast<int64_t>(length) - (n - 1);
    }
    return {TByteSearchEnd::NotFound};
}

TByteSearchResult TFileByteSearch::Last(std::string_view needle, int64_t begin, int64_t limit,
                                        const TByteSearchControl& control) noexcept {
    const auto n = static_cast<int64_t>(needle.size());
    if (FWindow == nullptr || needle.empty() || needle.size() > MaxSearchBytes) return {TByteSearchEnd::Failed};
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
