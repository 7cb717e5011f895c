#pragma once
// The one diagnostic channel: a line to standard error, or to a sink a test installs.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

using TDebugSink = std::function<void(const std::string& line)>;

// Writes one line. Never throws.
void DebugOutput(std::string_view line) noexcept;

// Installs a sink that receives every line instead of standard error; an empty sink restores
// standard error. Returns the sink that was installed before.
TDebugSink SetDebugSink(TDebugSink sink);

// Records the lines written while it lives; restores the previous sink when it goes.
class TDebugRecorder {
public:
    TDebugRecorder();
    ~TDebugRecorder();
    TDebugRecorder(const TDebugRecorder&) = delete;
    TDebugRecorder& operator=(const TDebugRecorder&) = delete;

    [[nodiscard]] const std::vector<std::string>& Lines() const { return FLines; }
    [[nodiscard]] bool Contains(std::string_view line) const;
    void Clear() { FLines.clear(); }

private:
    std::vector<std::string> FLines;
    TDebugSink FPrevious;
};
