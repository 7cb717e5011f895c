/*
 * Reads the /proc/self/exe link into a growing buffer, and takes the folder by cutting that path
 * at its last slash.
 */
#include "platform/ExePath.h"

#include <unistd.h>

std::string ExecutablePath() {
    std::string path(256, '\0');
    while (true) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n <= 0) return {};
        // readlink gives no sign that it truncated, so a result that fills the whole buffer may be
        // cut short; the buffer then doubles and the read repeats.
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string ExecutableFolder() {
    const std::string path = ExecutablePath();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
