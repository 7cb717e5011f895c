#include "cli/TerminalText.h"

#include "platform/AtomicFile.h"

#include <sys/types.h>
#include <unistd.h>

namespace {
void Escape(unsigned char byte, std::string& out) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += Digits[byte >> 4];
    out += Digits[byte & 0xF];
}

// The length of the UTF-8 sequence that a byte starts (0: it starts none), and its smallest code point.
size_t SequenceLength(unsigned char b, char32_t& min) {
    if (b >= 0xC2 && b <= 0xDF) return min = 0x80, 2;
    if (b >= 0xE0 && b <= 0xEF) return min = 0x800, 3;
    if (b >= 0xF0 && b <= 0xF4) return min = 0x10000, 4;
    return 0;
}
} // namespace

void TTerminalEscaper::Put(std::string_view bytes, std::string& out) {
    if (FPending.empty()) return Take(bytes, false, out);
    std::string data = std::move(FPending);
    FPending.clear();
    data.append(bytes);
    Take(data, false, out);
}

void TTerminalEscaper::Finish(std::string& out) {
    std::string data = std::move(FPending);
    FPending.clear();
    Take(data, true, out);
}

void TTerminalEscaper::Take(std::string_view data, bool last, std::string& out) {
    size_t i = 0;
    while (i < data.size()) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b == '\n' || b == '\t' || (b >= 0x20 && b < 0x7F)) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        if (b == '\r') {
            if (i + 1 == data.size() && !last) break; // is it a line end? the next piece tells
            if (i + 1 < data.size() && data[i + 1] == '\n')
                out += '\r';
            else
                Escape(b, out);
            ++i;
            continue;
        }
        if (b < 0x80) { // the other C0 controls and DEL
            Escape(b, out);
            ++i;
            continue;
        }
        char32_t min = 0;
        const size_t length = SequenceLength(b, min);
        size_t have = 1;
        char32_t cp = length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        while (length != 0 && have < length && i + have < data.size() &&
               (static_cast<unsigned char>(data[i + have]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(data[i + have]) & 0x3F);
            ++have;
        }
        if (length != 0 && have < length && i + have == data.size() && !last) break; // the rest comes later
        if (length != 0 && have == length && cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
            if (cp >= 0x80 && cp <= 0x9F) {
                for (size_t k = 0; k < length; ++k) Escape(static_cast<unsigned char>(data[i + k]), out);
            } else {
                out.append(data.substr(i, length));
            }
            i += length;
            continue;
        }
        // A byte of no UTF-8 character: shown as it is, unless a terminal could take it for a C1 control.
        if (b <= 0x9F)
            Escape(b, out);
        else
            out += static_cast<char>(b);
        ++i;
    }
    FPending.assign(data.substr(i));
}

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
