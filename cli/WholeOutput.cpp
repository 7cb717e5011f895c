/*
 * Collects a command's output in an anonymous memory file, or a temporary file where that cannot
 * be made, and then copies it to the destination. The constructor makes the spool, the command
 * writes through Stream or Fd, and Deliver flushes, rewinds and copies in 64 KiB blocks. Every
 * failure throws EExportWrite carrying the system's message.
 */
#include "cli/WholeOutput.h"

#include "presentation/StructureExport.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// An errno of 0 falls back to EIO, so a write that returns 0 still yields a message.
[[noreturn]] void Failed(int error) { throw EExportWrite(std::strerror(error != 0 ? error : EIO)); }

// Writes all of n bytes to fd, through interruptions and short writes.
void WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) Failed(errno);
        data += w;
        n -= static_cast<size_t>(w);
    }
}
} // namespace

TWholeOutput::TWholeOutput() {
    FFd = ::memfd_create("ravelin-output", MFD_CLOEXEC);
    // Without memfd (an old kernel, a sandbox), a temporary file does as well.
    FSpool = FFd >= 0 ? ::fdopen(FFd, "w+") : std::tmpfile();
    if (FSpool == nullptr) {
        const int e = errno;
        if (FFd >= 0) ::close(FFd);
        throw EExportWrite(std::string("cannot create a temporary file: ") + std::strerror(e));
    }
    // After tmpfile, FFd was -1; here it takes that file's descriptor.
    FFd = fileno(FSpool);
}

TWholeOutput::~TWholeOutput() { std::fclose(FSpool); }

void TWholeOutput::Deliver(std::FILE* out) {
    if (std::fflush(FSpool) != 0 || std::ferror(FSpool)) Failed(errno);
    // Reads go through the descriptor, so the stream buffer is flushed first and the offset
    // rewound.
    if (::lseek(FFd, 0, SEEK_SET) != 0) Failed(errno);
    // Anything already buffered in out must go before the bytes written straight to its
    // descriptor.
    if (std::fflush(out) != 0) Failed(errno);
    const int outFd = fileno(out);
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(FFd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Failed(errno);
        if (n == 0) break;
        if (outFd >= 0)
            WriteAll(outFd, block, static_cast<size_t>(n));
        else if (std::fwrite(block, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n))
            Failed(errno);
    }
    if (std::fflush(out) != 0 || std::ferror(out)) Failed(errno);
}
