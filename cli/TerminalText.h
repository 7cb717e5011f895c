#pragma once
// What ravelin-cli prints on a terminal: control bytes that a file put into a chunk id, a report or a
// finding, or a user into a file name or an option's value, are shown as C-style escapes ("\x1B"),
// so that a stream type of ESC [ 2 J cannot clear the screen or move the cursor. Standard output and
// standard error follow the one rule; output to a file or a pipe is never filtered.

#include "platform/TextCodec.h"

#include <cstdio>

// A standard stream for the commands: the stream itself, or when its descriptor is a terminal a
// stream that escapes by the terminal rule of platform/TextCodec.h and writes to it. Such a stream
// has no descriptor (fileno gives -1).
class TCommandOutput {
public:
    explicit TCommandOutput(std::FILE* plain = stdout, int fd = 1);
    ~TCommandOutput();
    TCommandOutput(const TCommandOutput&) = delete;
    TCommandOutput& operator=(const TCommandOutput&) = delete;

    [[nodiscard]] std::FILE* Stream() const { return FStream; }

private:
    struct TTarget {
        TTerminalEscaper Escaper;
        int Fd;
    };
    std::FILE* FPlain;
    std::FILE* FStream;
    TTarget FTarget;
};

// Standard error as the commands write their messages to it: escaped on a terminal once main has
// set it up, stderr itself before.
[[nodiscard]] std::FILE* ErrorStream();
void SetErrorStream(std::FILE* stream);
