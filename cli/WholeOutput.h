#pragma once
// An output a command makes whole before any of it goes out: written into an anonymous in-memory
// file (outside the process's address space, so a memory limit does not count it), then passed to
// standard output in one go. A command that fails half-way has printed nothing.

#include <cstdio>

class TWholeOutput {
public:
    // Throws EExportWrite when no such file can be made.
    TWholeOutput();
    ~TWholeOutput();
    TWholeOutput(const TWholeOutput&) = delete;
    TWholeOutput& operator=(const TWholeOutput&) = delete;

    // Where the command writes, as a stream and as its descriptor.
    [[nodiscard]] std::FILE* Stream() const { return FSpool; }
    [[nodiscard]] int Fd() const { return FFd; }
    // Passes all that was written to out: to its descriptor, or through out itself when it has none
    // (a terminal's escaping stream). Throws EExportWrite.
    void Deliver(std::FILE* out);

private:
    std::FILE* FSpool = nullptr;
    int FFd = -1;
};
