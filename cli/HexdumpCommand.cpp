// ravelin-cli hexdump: one page of dump lines, as the window's hex view shows it.

#include "cli/Commands.h"

#include "platform/FileStream.h"
#include "hex/HexViewUtils.h"

#include <cstdint>
#include <limits>

namespace {
const char* const HexdumpUsage =
    "usage: ravelin-cli hexdump FILE [--offset N] [--lines N]\n"
    "       N decimal or 0x-hex; --lines 1 to 640\n";
} // namespace

int RunHexdump(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    std::string fileName;
    bool haveFile = false, haveOffset = false, haveLines = false;
    int64_t offset = 0, lines = 16;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--offset" || a == "--lines") {
            bool& seen = a == "--offset" ? haveOffset : haveLines;
            int64_t& value = a == "--offset" ? offset : lines;
            if (seen || i + 1 == args.size() || !ParseDumpNumber(args[i + 1], value)) {
                std::fputs(HexdumpUsage, err);
                return ExitUsage;
            }
            seen = true;
            ++i;
        } else if (!haveFile && !(a.size() > 1 && a[0] == '-')) {
            fileName = a;
            haveFile = true;
        } else {
            std::fputs(HexdumpUsage, err);
            return ExitUsage;
        }
    }
    if (!haveFile || lines < 1 || lines > DumpMaxPageLines) {
        std::fputs(HexdumpUsage, err);
        return ExitUsage;
    }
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
