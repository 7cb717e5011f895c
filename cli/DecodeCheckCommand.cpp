// ravelin-cli decode-check: every frame and audio block of each file through its decoder, the ones
// that do not decode named by their chunk. The decoding runs in ravelin-decode beside this program
// (cli/DecodeMain.cpp), so that ravelin-cli is not linked with the decoders: what the child prints
// is passed on as it comes, and its exit status is the command's.

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/TerminalText.h"
#include "platform/DebugOutput.h"
#include "platform/ExePath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct TDecodeCheckArgs {
    std::vector<std::string> Paths;
    std::string Format = "text";
    int64_t Jobs = 0;
};

// The child's command line: the checked options, then the paths after "--" so that none is taken
// for an option.
std::vector<std::string> DecoderLine(const std::string& exe, const TDecodeCheckArgs& args) {
    std::vector<std::string> line = {exe, "--format", args.Format, "-j", std::to_string(args.Jobs)};
    // main silences the diagnostic lines by a sink of its own unless --debug was given.
    const TDebugSink sink = SetDebugSink({});
    SetDebugSink(sink);
    if (!sink) line.push_back("--debug");
    line.push_back("--");
    line.insert(line.end(), args.Paths.begin(), args.Paths.end());
    return line;
}

// Starts exe with its standard output on a pipe, returned in outFd; 0 or the error number.
int StartDecoder(const std::string& exe, std::vector<std::string> line, pid_t& pid, int& outFd) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    std::vector<char*> argv;
    for (std::string& a : line) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return rc;
    }
    outFd = pipeFds[0];
    return 0;
}

int RunDecodeCheck(const TDecodeCheckArgs& args, std::FILE* out, std::FILE* err) {
    const std::string folder = ExecutableFolder();
    const std::string exe = (folder.empty() ? std::string(".") : folder) + "/ravelin-decode";
    pid_t pid = -1;
    int outFd = -1;
    std::fflush(out);
    if (const int rc = StartDecoder(exe, DecoderLine(exe, args), pid, outFd); rc != 0) {
        std::fprintf(err, "ravelin-cli decode-check: cannot run %s: %s\n", exe.c_str(), std::strerror(rc));
        return ExitUsage;
    }
    // Passed on through out, which on a terminal escapes what a file put into the text.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(outFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::fwrite(buffer, 1, size_t(n), out);
        std::fflush(out);
    }
    ::close(outFd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            std::fprintf(err, "ravelin-cli decode-check: %s\n", std::strerror(errno));
            return ExitUsage;
        }
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        if (code == ExitOk || code == ExitFailed || code == ExitUsage) return code;
        // 127: the program or one of its libraries could not be loaded; the loader has said which.
        std::fprintf(err, "ravelin-cli decode-check: %s ended with exit status %d\n", exe.c_str(), code);
    } else {
        std::fprintf(err, "ravelin-cli decode-check: %s stopped: %s\n", exe.c_str(),
                     WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "unknown reason");
    }
    return ExitUsage;
}

} // namespace

TCommandLineEntry RegisterDecodeCheck(CLI::App& app) {
    auto args = std::make_shared<TDecodeCheckArgs>();
    CLI::App* const command = app.add_subcommand(
        "decode-check",
        "decode every frame and audio block of each file and name the chunk of each\none that fails or "
        "decodes only with concealed errors; a PATH may be a folder");
    command->add_option("PATH", args->Paths, "files, and folders searched for .avi and .divx files")
        ->required()
        ->type_name("")
        ->check(NonEmpty());
    AddFormatOption(*command, args->Format, {"text", "json"},
                    "text (the default) or json: one JSON object a file (JSON Lines), then the summary");
    AddNumberOption(*command, "-j", args->Jobs, 1, 1024, "check N files at once (default: one per core)");
    command->footer(
        "Exit status: 0 everything decodes, 1 a frame or block does not, 2 a file cannot be read\nor a "
        "codec is not supported, or a usage error.");
    return {command, [args](std::FILE* out) { return RunDecodeCheck(*args, out, ErrorStream()); }};
}
