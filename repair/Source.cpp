/*
 * Answers reads of the repair input: a prefix of bytes held in memory, followed by a byte range of
 * the file. Read checks bounds in input offsets and answers from bytes a caller has lent, then
 * from the prefix. It hands the rest to ReadFile in file offsets, which tries the known bytes,
 * then serves small reads from a cached window and large ones by pread. Reads running past the end
 * return false, while read errors and a file shrinking under the window throw EInputRead.
 * TKnownBytes keeps its pieces in one string with parallel offset and start arrays.
 */
#include "repair/Source.h"

#include "platform/LittleEndian.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace repair {

namespace {
// Heads a few kilobytes apart come from one read of a window this large. A mapping of the file
// would spare the copy, but each page it maps costs a fault, dearer than copying the page (three
// times the whole read on a file of small chunks, measured).
constexpr size_t WindowSize = size_t{256} << 10;
// Reads up to this size go through the window; larger ones go straight to pread.
constexpr size_t SmallRead = size_t{16} << 10;
constexpr int64_t PageSize = 4096;
} // namespace

EInputRead::EInputRead(int error) : std::runtime_error(std::strerror(error)), FError(error) {}
EInputRead::EInputRead(int error, const std::string& reason) : std::runtime_error(reason), FError(error) {}

void TKnownBytes::Add(int64_t offset, const void* bytes, size_t n) {
    FOffsets.push_back(offset);
    FStarts.push_back(FBytes.size());
    FBytes.append(static_cast<const char*>(bytes), n);
}

void TKnownBytes::Reserve(size_t pieces, size_t bytes) {
    FOffsets.reserve(pieces);
    FStarts.reserve(pieces);
    FBytes.reserve(bytes);
}

// The last piece starting at or before offset is the only candidate, and a range running past its
// end fails even if the next piece continues it. With 10-byte pieces at 100 and 110, Get(105, 5)
// succeeds and Get(105, 6) fails.
bool TKnownBytes::Get(int64_t offset, void* out, size_t n) const {
    const auto it = std::upper_bound(FOffsets.begin(), FOffsets.end(), offset);
    if (it == FOffsets.begin()) return false;
    const auto i = static_cast<size_t>(it - FOffsets.begin() - 1);
    const size_t end = i + 1 < FStarts.size() ? FStarts[i + 1] : FBytes.size();
    const size_t at = FStarts[i] + static_cast<size_t>(offset - FOffsets[i]);
    if (at > end || n > end - at) return false;
    std::memcpy(out, FBytes.data() + at, n);
    return true;
}

// The stop flag is checked before progress is told, so a stopped run reports nothing more.
void TControl::Check(int64_t done, int64_t inputSize) const {
    if (Stop != nullptr && Stop->load(std::memory_order_relaxed)) throw EStopped{};
    if (Progress) Progress(done, 2 * inputSize);
}

// Start is clamped into the file. A Length shorter than what remains moves the end in; otherwise
// the range runs to the file's end. A 1000-byte file with start 200, length 300 and a 32-byte
// prefix gives FFileEnd 500 and FSize 332.
TSource::TSource(int fd, int64_t fileSize, TInputView view) : FFd(fd), FFileEnd(fileSize) {
    FStart = std::clamp<int64_t>(view.Start, 0, fileSize);
    if (view.Length >= 0 && view.Length < fileSize - FStart) FFileEnd = FStart + view.Length;
    FPrefix = std::move(view.Prefix);
    FSize = static_cast<int64_t>(FPrefix.size()) + (FFileEnd - FStart);
}

bool TSource::Read(int64_t offset, void* buffer, size_t n) {
    // Written as n > FSize - offset so that offset + n cannot overflow.
    if (offset < 0 || offset > FSize || static_cast<int64_t>(n) > FSize - offset) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    // Lent bytes answer only a read that lies wholly inside them.
    if (FLent.Data != nullptr && offset >= FLent.Start &&
        static_cast<int64_t>(n) <= FLent.Length - (offset - FLent.Start)) {
        std::memcpy(out, FLent.Data + (offset - FLent.Start), n);
        return true;
    }
    const auto prefix = static_cast<int64_t>(FPrefix.size());
    if (offset < prefix) {
        // A read across the prefix's end takes the prefix part, then continues at the range's
        // start. With a 32-byte prefix, 10 bytes at input offset 28 are 4 prefix bytes and 6 bytes
        // from FStart.
        const size_t made = static_cast<size_t>(std::min<int64_t>(prefix - offset, static_cast<int64_t>(n)));
        std::memcpy(out, FPrefix.data() + offset, made);
        return made == n || ReadFile(FStart, out + made, n - made);
    }
    return ReadFile(FileOffset(offset), out, n);
}

// n bytes at a file offset inside the range.
bool TSource::ReadFile(int64_t offset, uint8_t* out, size_t n) {
    // Known bytes are looked up by file offset, before any read of the file.
    if (FKnown && FKnown->Get(offset, out, n)) return true;
    if (n <= SmallRead) return ReadThroughWindow(offset, out, n);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(FFd, out + done, n - done, offset + static_cast<int64_t>(done));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw EInputRead(errno);
        }
        // Zero means the file ended early: this is a short read, reported as false, not as an
        // error.
        if (r == 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool TSource::ReadThroughWindow(int64_t offset, uint8_t* out, size_t n) {
    const auto length = static_cast<int64_t>(n);
    // A read past the range's end is a short read, not an error.
    if (length > FFileEnd - offset) return false;
    const bool inWindow = !FWindow.empty() && offset >= FWindowStart &&
                          length <= static_cast<int64_t>(FWindow.size()) - (offset - FWindowStart);
    if (!inWindow) {
        // From the page the bytes begin in, which the kernel copies fastest.
        const int64_t start = std::max(FStart, offset / PageSize * PageSize);
        const size_t want = static_cast<size_t>(std::min<int64_t>(WindowSize, FFileEnd - start));
        FWindow.resize(want);
        size_t done = 0;
        while (done < want) {
            const ssize_t r = ::pread(FFd, FWindow.data() + done, want - done, start + static_cast<int64_t>(done));
            if (r < 0) {
                if (errno == EINTR) continue;
                FWindow.clear();
                throw EInputRead(errno);
            }
            if (r == 0) break;
            done += static_cast<size_t>(r);
        }
        FWindow.resize(done);
        FWindowStart = start;
        // The file was this long when it was opened.
        if (length > static_cast<int64_t>(done) - (offset - start)) {
            FWindow.clear();
            throw EInputRead(EIO, "it became shorter while it was being read");
        }
    }
    std::memcpy(out, FWindow.data() + (offset - FWindowStart), n);
    return true;
}

bool TSource::Head(int64_t offset, uint32_t& id, uint32_t& size) {
    uint8_t b[8];
    if (!Read(offset, b, 8)) return false;
    id = GetU32LE(b);
    size = GetU32LE(b + 4);
    return true;
}

} // namespace repair
