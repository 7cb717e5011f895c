#pragma once
// What ravelin-cli prints on a terminal: control bytes that a file put into a chunk id, a report or a
// finding are shown as C-style escapes ("\x1B"), so that a stream type of ESC [ 2 J cannot clear the
// screen or move the cursor. Output to a file or a pipe is never filtered.

#include <cstdio>
#include <string>
#include <string_view>

// The escaping rule, over text that may arrive in pieces: 0x00-0x1F and 0x7F become "\xHH" except
// LF, tab and the CR of a CR LF line end; so do the C1 controls U+0080-U+009F written as UTF-8 and the
// bytes 0x80-0x9F that belong to no UTF-8 character. Everything else (UTF-8 text, other bytes) stays.
class TTerminalEscaper {
public:
    // Appends the shown form of bytes to out; a UTF-8 sequence or a CR cut off at the end of bytes
    // waits for the next piece.
    void Put(std::string_view bytes, std::string& out);
    // Appends what still waits, as bytes that end there.
    void Finish(std::string& out);

private:
    void Take(std::string_view data, bool last, std::string& out);
    std::string FPending;
};

// Standard output for the commands: stdout itself, or when that is a terminal a stream that escapes
// by the rule above and writes to it. Such a stream has no descriptor (fileno gives -1).
class TCommandOutput {
public:
    TCommandOutput();
    ~TCommandOutput();
    TCommandOutput(const TCommandOutput&) = delete;
    TCommandOutput& operator=(const TCommandOutput&) = delete;

    [[nodiscard]] std::FILE* Stream() const { return FStream; }

private:
    std::FILE* FStream = stdout;
    TTerminalEscaper FEscaper;
};
