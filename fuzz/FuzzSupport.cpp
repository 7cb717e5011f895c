/*
 * Backs the fuzz targets' in-memory input file with a memfd that is truncated and rewritten for
 * each input, read back with positioned reads, and stops the process with a message when a check
 * fails.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

TMemoryFile::TMemoryFile(const char* name) {
    FFd = ::memfd_create(name, MFD_CLOEXEC);
    if (FFd < 0) FuzzFail("memfd_create");
    FPath = "/proc/self/fd/" + std::to_string(FFd);
}

TMemoryFile::~TMemoryFile() {
    if (FFd >= 0) ::close(FFd);
}

void TMemoryFile::Assign(const uint8_t* data, size_t size) {
    // Writers that go through the file position (write(2)) must start at 0 again as well.
    if (::ftruncate(FFd, 0) != 0 || ::lseek(FFd, 0, SEEK_SET) != 0) FuzzFail("ftruncate");
    size_t done = 0;
    while (done < size) {
        // pwrite may write fewer bytes than asked, so the loop continues from done; a zero or
        // failed write aborts instead of spinning.
        const ssize_t n = ::pwrite(FFd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) FuzzFail("pwrite");
        done += static_cast<size_t>(n);
    }
}

std::string TMemoryFile::Contents() const {
    std::string bytes;
    char buffer[65536];
    for (off_t at = 0;;) {
        // Positioned reads from 0 ignore wherever other writers left the file position.
        const ssize_t n = ::pread(FFd, buffer, sizeof buffer, at);
        if (n < 0) FuzzFail("pread");
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<size_t>(n));
        at += n;
    }
}

void FuzzFail(const char* what) {
    std::fprintf(stderr, "fuzz target: check failed: %s\n", what);
    std::abort();
}

namespace {
// Volatile, so each store in FuzzSink must happen and the summed values cannot be dropped.
volatile size_t Sunk = 0;
}

void FuzzSink(size_t value) { Sunk = Sunk + value; }
