// ravelin-cli hexdump: one page of dump lines, as the window's hex view shows it.

#include "cli/Commands.h"
#include "hex/HexViewUtils.h"
#include "platform/FileStream.h"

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
    if (!ReadDumpPage(stream, offset, static_cast<int>(lines), page)) {
        stream.RefreshSize();
        if (offset >= stream.Size()) return ExitOk; // nothing there to show
        std::fprintf(err, "ravelin-cli: cannot read %s\n", fileName.c_str());
        return ExitFailed;
    }
    for (const std::string& line : page) {
        std::fwrite(line.data(), 1, line.size(), out);
        std::fputc('\n', out);
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fputs("ravelin-cli: cannot write the dump\n", err);
        return ExitFailed;
    }
    return ExitOk;
}
