#pragma once
// What ravelin-cli prints on a terminal: control bytes that a file put into a chunk id, a report or a
// finding are shown as C-style escapes ("\x1B"), so that a stream type of ESC [ 2 J cannot clear the
// screen or move the cursor. Output to a file or a pipe is never filtered.

#include "platform/TextCodec.h"

#include <cstdio>

// Standard output for the commands: stdout itself, or when that is a terminal a stream that escapes
// by the terminal rule of platform/TextCodec.h and writes to it. Such a stream has no descriptor (fileno gives -1).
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
