/*
 * Wraps a terminal descriptor in a stdio stream, made with fopencookie, whose writes pass through
 * a TTerminalEscaper before they reach the descriptor. The same file keeps the process-wide error
 * stream that ErrorStream returns. When no error stream has been set, or it has been cleared,
 * ErrorStream returns stderr itself.
 */
#include "cli/TerminalText.h"

#include "platform/AtomicFile.h"

#include <sys/types.h>
#include <unistd.h>

namespace {
std::FILE* GErrorStream = nullptr;

// Reports the whole of size as written once the escaped text, which may be longer, is on the
// descriptor; -1 marks a stream error.
template <typename TTarget> ssize_t WriteEscaped(void* cookie, const char* buffer, size_t size) {
    auto* target = static_cast<TTarget*>(cookie);
    std::string shown;
    target->Escaper.Put(std::string_view(buffer, size), shown);
    return WriteAll(target->Fd, shown) == 0 ? static_cast<ssize_t>(size) : -1;
}

// Runs at fclose and writes out whatever the escaper still holds back.
template <typename TTarget> int CloseEscaped(void* cookie) {
    auto* target = static_cast<TTarget*>(cookie);
    std::string shown;
    target->Escaper.Finish(shown);
    return WriteAll(target->Fd, shown) == 0 ? 0 : -1;
}
} // namespace

TCommandOutput::TCommandOutput(std::FILE* plain, int fd) : FPlain(plain), FStream(plain), FTarget{{}, fd} {
    if (::isatty(fd) == 0) return;
    std::fflush(plain);
    std::FILE* stream = ::fopencookie(&FTarget, "w", {nullptr, WriteEscaped<TTarget>, nullptr, CloseEscaped<TTarget>});
    if (stream == nullptr) return; // unfiltered then, as before
    // Lines appear as they are written, as on the terminal's own stream.
    std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
    FStream = stream;
}

TCommandOutput::~TCommandOutput() {
    // Clears the global so that ErrorStream does not return a stream closed below.
    if (FStream == GErrorStream) GErrorStream = nullptr;
    if (FStream != FPlain) std::fclose(FStream);
}

std::FILE* ErrorStream() { return GErrorStream != nullptr ? GErrorStream : stderr; }

void SetErrorStream(std::FILE* stream) { GErrorStream = stream; }
