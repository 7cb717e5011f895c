// ravelin-cli hexdump: one page of dump lines, as the window's hex view shows it.

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/TerminalText.h"
#include "hex/HexViewUtils.h"
#include "platform/FileStream.h"

#include <limits>
#include <memory>

// Reads one page of ReadDumpPage lines, starting at the line that holds offset, and prints each
// line followed by a newline.
int RunHexdump(const THexdumpArgs& args, std::FILE* out, std::FILE* err) {
    const std::string& fileName = args.FileName;
    const int64_t offset = args.Offset, lines = args.Lines;
    if (!FileExists(fileName)) {
        std::fputs("File not found.\n", err);
        return ExitFailed;
    }
    TFileStream stream;
    if (!stream.Open(fileName, TFileMode::Read)) {
        std::fprintf(err, "ravelin-cli: cannot open %s\n", fileName.c_str());
        return ExitFailed;
    }
    std::vector<std::string> page;
    // The cast to int fits because the --lines option bounds lines to 1 through DumpMaxPageLines.
    if (!ReadDumpPage(stream, offset, static_cast<int>(lines), page)) {
        // The size is read again because the file may have changed since it was opened. A failed
        // read at or past the end is then no error: offset 1000 in a 1000-byte file exits 0 and
        // prints nothing.
        stream.RefreshSize();
        if (offset >= stream.Size()) return ExitOk; // nothing there to show
        std::fprintf(err, "ravelin-cli: cannot read %s\n", fileName.c_str());
        return ExitFailed;
    }
    for (const std::string& line : page) {
        std::fwrite(line.data(), 1, line.size(), out);
        std::fputc('\n', out);
    }
    // Write errors can stay in the buffer until the flush, so the flush result and ferror are both
    // checked.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fputs("ravelin-cli: cannot write the dump\n", err);
        return ExitFailed;
    }
    return ExitOk;
}

TCommandLineEntry RegisterHexdump(CLI::App& app) {
    auto args = std::make_shared<THexdumpArgs>();
    CLI::App* const command = app.add_subcommand(
        "hexdump",
        "print the hex dump page that starts at the line holding offset N\n(default 0), N lines long "
        "(default 16, at most 640); N is decimal or\n0x-hex; an offset at or past the end prints nothing");
    AddFileArgument(*command, args->FileName);
    AddNumberOption(*command, "--offset", args->Offset, 0, std::numeric_limits<int64_t>::max(),
                    "the offset of the first byte to show (default 0)");
    AddNumberOption(*command, "--lines", args->Lines, 1, DumpMaxPageLines, "the number of lines (default 16)");
    return {command, [args](std::FILE* out) { return RunHexdump(*args, out, ErrorStream()); }};
}
