#include "cli/TerminalText.h"

#include "platform/AtomicFile.h"

#include <sys/types.h>
#include <unistd.h>

namespace {
ssize_t WriteEscaped(void* cookie, const char* buffer, size_t size) {
    auto* escaper = static_cast<TTerminalEscaper*>(cookie);
    std::string shown;
    escaper->Put(std::string_view(buffer, size), shown);
    return WriteAll(STDOUT_FILENO, shown) == 0 ? static_cast<ssize_t>(size) : -1;
}

int CloseEscaped(void* cookie) {
    auto* escaper = static_cast<TTerminalEscaper*>(cookie);
    std::string shown;
    escaper->Finish(shown);
    return WriteAll(STDOUT_FILENO, shown) == 0 ? 0 : -1;
}
} // namespace

TCommandOutput::TCommandOutput() {
    if (::isatty(STDOUT_FILENO) == 0) return;
    std::fflush(stdout);
    std::FILE* stream = ::fopencookie(&FEscaper, "w", {nullptr, WriteEscaped, nullptr, CloseEscaped});
    if (stream == nullptr) return; // unfiltered then, as before
    // Lines appear as they are written, as on the terminal's own stream.
    std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
    FStream = stream;
}

TCommandOutput::~TCommandOutput() {
    if (FStream != stdout) std::fclose(FStream);
}
