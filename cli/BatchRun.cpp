#include "cli/BatchRun.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct TChild {
    pid_t Pid = -1;
    int OutFd = -1;
    int ErrFd = -1;
    size_t Index = 0;
};

// Starts the child with its output and error on pipes; 0 on success, else the error that kept it from
// starting.
int Spawn(const std::string& exe, std::vector<std::string> argv, TChild& child) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return errno;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return e;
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
        return rc;
    }
    child.OutFd = outPipe[0];
    child.ErrFd = errPipe[0];
    return 0;
}

// A limit on processes or descriptors (ulimit -u, ulimit -n, the system's tables): it passes once
// processes end, the batch's own children first among them.
bool IsLimit(int error) { return error == EAGAIN || error == EMFILE || error == ENFILE || error == ENOMEM; }

// How long to wait before the next try to start a child while none of ours is running to end first;
// past the last try the file is reported as not started.
constexpr int BackOffMs[] = {20, 50, 100, 200, 400, 800, 1600};

// Reads what is waiting on the children's pipes into their outcomes, closing each pipe at its end.
void ReadReady(std::vector<TChild>& running, const std::vector<pollfd>& fds, std::vector<TBatchOutcome>& outcomes) {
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
}

// Waits for the children whose pipes have both closed and concludes their outcomes; returns how many.
size_t Reap(std::vector<TChild>& running, std::vector<TBatchOutcome>& outcomes) {
    size_t reaped = 0;
    for (auto it = running.begin(); it != running.end();) {
        if (it->OutFd >= 0 || it->ErrFd >= 0) {
            ++it;
            continue;
        }
        int status = 0;
        while (::waitpid(it->Pid, &status, 0) < 0 && errno == EINTR) {
        }
        outcomes[it->Index].Conclude(status);
        ++reaped;
        it = running.erase(it);
    }
    return reaped;
}

} // namespace

std::string RunChildren(const std::string& exe, const TBatchCommand& command, size_t jobs,
                        std::vector<TBatchOutcome>& outcomes, const TBatchSettled& settled) {
    std::vector<TChild> running;
    size_t started = 0;
    size_t done = 0;
    // A start refused for a limit while children of ours run: tried again once one of them has ended,
    // so that no file is counted unreadable for a limit the batch itself has reached.
    bool waitForEnd = false;
    size_t tries = 0; // starts refused in a row while none of ours runs
    while (started < outcomes.size() || !running.empty()) {
        while (!waitForEnd && running.size() < jobs && started < outcomes.size()) {
            TChild child;
            child.Index = started;
            const int error = Spawn(exe, command(child.Index), child);
            if (error == 0) {
                running.push_back(child);
                ++started;
                tries = 0;
            } else if (IsLimit(error) && !running.empty()) {
                waitForEnd = true;
            } else if (IsLimit(error) && tries < std::size(BackOffMs)) {
                ::usleep(static_cast<useconds_t>(BackOffMs[tries++]) * 1000);
            } else {
                outcomes[started].NotStarted =
                    std::string("ravelin-cli could not start its validation: ") + std::strerror(error);
                outcomes[started].Done = true;
                ++started;
                ++done;
                // The tries stay spent: the files after it get one each until a child starts again.
            }
        }
        settled(done);
        if (running.empty()) continue;

        std::vector<pollfd> fds;
        for (const TChild& c : running)
            for (int fd : {c.OutFd, c.ErrFd})
                if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return std::strerror(errno);
        ReadReady(running, fds, outcomes);
        const size_t ended = Reap(running, outcomes);
        if (ended > 0) waitForEnd = false;
        done += ended;
        settled(done);
    }
    return {};
}
