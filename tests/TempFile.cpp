/*
 * Test helpers built on POSIX calls. TTempFile and TTempDir create uniquely named entries under
 * the system temporary directory and remove them in their destructors. RunCommand runs a shell
 * command through popen and collects its standard output, and RunProgram and MakeFfmpegAvi build
 * on it.
 */
#include "tests/TempFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

TTempFile::TTempFile(const std::string& bytes, const std::string& suffix) {
    std::string pattern = (fs::temp_directory_path() / "ravelin-XXXXXX").string() + suffix;
    // mkstemps replaces the XXXXXX and keeps the suffix, whose length tells it how many trailing
    // characters to leave alone. The descriptor is closed at once, and the file is reopened by
    // name to write the bytes.
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0) throw std::runtime_error("mkstemps failed");
    ::close(fd);
    FPath = pattern;
    WriteWholeFile(FPath, bytes);
}

TTempFile::~TTempFile() { ::unlink(FPath.c_str()); }

TTempDir::TTempDir() {
    std::string pattern = (fs::temp_directory_path() / "ravelin-dir-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TTempDir::~TTempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(FPath, ec);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

int RunCommand(const std::string& command, std::string* out) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char buffer[65536];
    // Reads until end of file, so the command has finished its output before pclose waits for it.
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    const int status = ::pclose(pipe);
    if (out) *out = std::move(text);
    // Returns -1 for a command killed by a signal, the same as a failed popen; otherwise it
    // returns the shell's exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TProgramRun RunProgram(const std::string& program, const std::string& args, const std::string& prefix) {
    TTempDir dir;
    const std::string err = dir.File("stderr");
    TProgramRun run;
    // Stderr goes to a file in the scoped folder and is read back after the run; both are removed
    // on return. Only program is quoted here.
    run.Status = RunCommand(prefix + "'" + program + "' " + args + " 2>'" + err + "'", &run.Out);
    run.Err = ReadWholeFile(err);
    return run;
}

std::string MakeFfmpegAvi(const TTempDir& dir, const std::string& name, const std::string& extraArgs) {
    const std::string path = dir.File(name);
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440 "
        "-t 2 -c:v mpeg4 -c:a pcm_s16le " +
        extraArgs + " '" + path + "' 2>&1";
    std::string log;
    // The 2>&1 in the command puts ffmpeg's error messages into log, so the exception carries
    // them.
    if (RunCommand(command, &log) != 0) throw std::runtime_error("ffmpeg failed: " + log);
    return path;
}
