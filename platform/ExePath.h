#pragma once
// Where the running program lies, for what is installed beside it.

#include <string>

// The running executable's path, from /proc/self/exe; empty when it cannot be read.
[[nodiscard]] std::string ExecutablePath();
// The folder of ExecutablePath(), without the final slash; empty when unknown.
[[nodiscard]] std::string ExecutableFolder();
