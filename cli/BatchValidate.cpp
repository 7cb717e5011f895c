// ravelin-cli validate over many files: each file is validated by a child run of this executable, so
// that a plug-in that crashes on one file costs that file alone. Results are printed in the order the
// files were given, each file's lines together, then a summary.

#include "cli/Commands.h"
#include "cli/ProgressBar.h"
#include "platform/ExePath.h"
#include "validation/FindingFormats.h"
#include "validation/MediaValidatorControlInterface.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <rapidjson/document.h>
#include <set>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct TOutcome {
    bool Done = false;
    std::string Out; // the child's standard output: its JSON object
    std::string Err;
    rapidjson::Document Json;
    std::string Unreadable; // why the file could not be validated; empty when it was
    std::string Problem;    // validated, but something else failed (the XML report)
    int Errors = 0;
    int Warnings = 0;
};

struct TChild {
    pid_t Pid = -1;
    int OutFd = -1;
    int ErrFd = -1;
    size_t Index = 0;
};

std::string Trimmed(const std::string& text) {
    const size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// "clip.xml", then "clip-2.xml", ... for further files of the same name.
std::string XmlNameFor(const std::string& file, std::set<std::string>& used) {
    std::string stem = fs::path(file).stem().string();
    if (stem.empty()) stem = "report";
    std::string name = stem + ".xml";
    for (int n = 2; used.count(name) != 0; ++n) name = stem + "-" + std::to_string(n) + ".xml";
    used.insert(name);
    return name;
}

// Starts `exe validate --format json FILE ...` with its output and error on pipes; empty on success,
// else why it could not start.
std::string Spawn(const std::string& exe, std::vector<std::string> argv, TChild& child) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return std::strerror(errno);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return std::strerror(e);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = ::posix_spawn(&child.Pid, exe.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return std::strerror(rc);
    }
    child.OutFd = outPipe[0];
    child.ErrFd = errPipe[0];
    return {};
}

bool IsFindingsObject(const rapidjson::Document& json) {
    if (!json.IsObject()) return false;
    const auto findings = json.FindMember("findings");
    const auto errors = json.FindMember("errors");
    const auto warnings = json.FindMember("warnings");
    return findings != json.MemberEnd() && findings->value.IsArray() && errors != json.MemberEnd() &&
           errors->value.IsInt() && warnings != json.MemberEnd() && warnings->value.IsInt();
}

// Whether the plug-in said that it could not read the whole file.
bool NotReadCompletely(const rapidjson::Document& json) {
    for (const auto& finding : json["findings"].GetArray()) {
        if (!finding.IsObject()) continue;
        const auto message = finding.FindMember("message");
        if (message != finding.MemberEnd() && message->value.IsString() &&
            std::string_view(message->value.GetString(), message->value.GetStringLength()) ==
                MV_MESSAGE_NOT_READ_COMPLETELY)
            return true;
    }
    return false;
}

// Reads what a finished child left: its findings, or why there are none.
void Conclude(TOutcome& o, int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        o.Unreadable = "validation stopped by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
        return;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string err = Trimmed(o.Err);
    if ((code == ExitOk || code == ExitFailed || code == ExitUsage) && !o.Json.Parse(o.Out.c_str()).HasParseError() &&
        IsFindingsObject(o.Json)) {
        // Findings over part of the file: it was not validated.
        if (code == ExitUsage && NotReadCompletely(o.Json)) {
            o.Unreadable = "the file could not be read completely (out of memory)";
            return;
        }
        o.Errors = o.Json["errors"].GetInt();
        o.Warnings = o.Json["warnings"].GetInt();
        // The findings are all there; only the report could not be written.
        if (code == ExitUsage) o.Problem = err.empty() ? "the XML report could not be written" : err;
        return;
    }
    o.Unreadable = err.empty() ? "validation ended with exit status " + std::to_string(code) : err;
}

void PrintOutcome(const std::string& file, const TOutcome& o, bool json, std::FILE* out, std::FILE* err) {
    if (json) {
        // A file's object as its own run wrote it.
        const std::string line = o.Unreadable.empty() ? Trimmed(o.Out) : UnreadableJson(file, o.Unreadable);
        std::fprintf(out, "%s\n", line.c_str());
    } else {
        std::fprintf(out, "== %s\n", file.c_str());
        if (!o.Unreadable.empty())
            std::fprintf(out, "Unreadable: %s\n", o.Unreadable.c_str());
        else
            for (const auto& f : o.Json["findings"].GetArray())
                if (f.IsObject() && f.HasMember("type") && f.HasMember("module") && f.HasMember("message"))
                    PrintFindingLine(out, f["type"].GetString(), f["module"].GetString(), f["message"].GetString());
    }
    std::fflush(out);
    if (!o.Problem.empty()) std::fprintf(err, "%s\n", o.Problem.c_str());
}

} // namespace

int RunValidateBatch(const TValidateArgs& args, const std::vector<std::string>& files, std::FILE* out, std::FILE* err) {
    const std::string exe = ExecutablePath();
    if (exe.empty()) {
        std::fputs("ravelin-cli: cannot find its own executable to validate the files with\n", err);
        return ExitUsage;
    }
    std::vector<std::string> xmlPaths(files.size());
    if (!args.XmlDir.empty()) {
        std::error_code ec;
        fs::create_directories(args.XmlDir, ec);
        if (!fs::is_directory(args.XmlDir, ec)) {
            std::fprintf(err, "ravelin-cli: cannot make the folder %s\n", args.XmlDir.c_str());
            return ExitUsage;
        }
        std::set<std::string> used;
        for (size_t i = 0; i < files.size(); ++i) xmlPaths[i] = args.XmlDir + "/" + XmlNameFor(files[i], used);
        // A report may not land on any of the files being validated, whatever name either goes by.
        std::set<std::pair<dev_t, ino_t>> inputs;
        for (const std::string& file : files) {
            struct stat st {};
            if (::stat(file.c_str(), &st) == 0) inputs.emplace(st.st_dev, st.st_ino);
        }
        for (const std::string& xmlPath : xmlPaths) {
            struct stat st {};
            if (::stat(xmlPath.c_str(), &st) == 0 && inputs.count({st.st_dev, st.st_ino}) != 0) {
                std::fprintf(err, "ravelin-cli: will not replace a file being validated: %s\n", xmlPath.c_str());
                return ExitUsage;
            }
        }
    }
    size_t jobs = args.Jobs > 0 ? static_cast<size_t>(args.Jobs) : std::max(1u, std::thread::hardware_concurrency());
    jobs = std::max<size_t>(1, std::min(jobs, files.size()));

    std::vector<TOutcome> outcomes(files.size());
    std::vector<TChild> running;
    size_t started = 0;
    size_t printed = 0;
    size_t done = 0;
    int clean = 0, withWarnings = 0, withErrors = 0, unreadable = 0;
    bool problem = false;
    TProgressBar bar(err);
    size_t shown = SIZE_MAX;
    const auto showProgress = [&] {
        if (shown == done) return;
        shown = done;
        bar.Show(files.empty() ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(files.size()),
                 "  " + std::to_string(done) + "/" + std::to_string(files.size()) + " files");
    };
    // Whatever has finished in order since the last call.
    const auto printReady = [&] {
        bool hidden = false;
        for (; printed < files.size() && outcomes[printed].Done; ++printed) {
            if (!hidden) bar.Hide();
            hidden = true;
            shown = SIZE_MAX;
            TOutcome& o = outcomes[printed];
            PrintOutcome(files[printed], o, args.Format == "json", out, err);
            if (!o.Unreadable.empty())
                ++unreadable;
            else if (o.Errors > 0)
                ++withErrors;
            else if (o.Warnings > 0)
                ++withWarnings;
            else
                ++clean;
            problem = problem || !o.Problem.empty();
            // A long run keeps no more than the files still to be printed.
            std::string().swap(o.Out);
            std::string().swap(o.Err);
            rapidjson::Document().Swap(o.Json);
        }
        showProgress();
    };

    showProgress();
    while (started < files.size() || !running.empty()) {
        while (running.size() < jobs && started < files.size()) {
            const size_t index = started++;
            std::vector<std::string> argv = {exe, "validate", "--format", "json", files[index]};
            if (!args.PluginPath.empty()) argv.insert(argv.end(), {"--plugin", args.PluginPath});
            if (!xmlPaths[index].empty()) argv.insert(argv.end(), {"--xml", xmlPaths[index]});
            TChild child;
            child.Index = index;
            const std::string why = Spawn(exe, argv, child);
            if (why.empty()) {
                running.push_back(child);
            } else {
                outcomes[index].Unreadable = "cannot start " + exe + ": " + why;
                outcomes[index].Done = true;
                ++done;
            }
        }
        printReady();
        if (running.empty()) continue;

        std::vector<pollfd> fds;
        for (const TChild& c : running)
            for (int fd : {c.OutFd, c.ErrFd})
                if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            std::fprintf(err, "ravelin-cli: %s\n", std::strerror(errno));
            return ExitUsage;
        }
        char buffer[65536];
        for (TChild& c : running) {
            for (int* fd : {&c.OutFd, &c.ErrFd}) {
                if (*fd < 0) continue;
                const auto ready = std::find_if(fds.begin(), fds.end(), [&](const pollfd& p) { return p.fd == *fd; });
                if (ready == fds.end() || ready->revents == 0) continue;
                const ssize_t n = ::read(*fd, buffer, sizeof buffer);
                if (n > 0) {
                    (fd == &c.OutFd ? outcomes[c.Index].Out : outcomes[c.Index].Err).append(buffer, size_t(n));
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    ::close(*fd);
                    *fd = -1;
                }
            }
        }
        for (auto it = running.begin(); it != running.end();) {
            if (it->OutFd >= 0 || it->ErrFd >= 0) {
                ++it;
                continue;
            }
            int status = 0;
            while (::waitpid(it->Pid, &status, 0) < 0 && errno == EINTR) {
            }
            TOutcome& o = outcomes[it->Index];
            Conclude(o, status);
            o.Done = true;
            ++done;
            it = running.erase(it);
        }
        printReady();
    }
    bar.Hide();

    PrintBatchSummary(out, {files.size(), clean, withWarnings, withErrors, unreadable}, args.Format == "json");
    std::fflush(out);
    if (unreadable > 0 || problem) return ExitUsage;
    return withErrors > 0 ? ExitFailed : ExitOk;
}
