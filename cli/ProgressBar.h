#pragma once
// A one-line progress bar on standard error when it is a terminal, taken down before other lines are
// written. Its own control sequences go to the terminal's descriptor past the escaping stream.

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

class TProgressBar {
public:
    explicit TProgressBar(std::FILE* err)
        : FErr(err), FFd(fileno(err) >= 0 ? fileno(err) : STDERR_FILENO), FShown(::isatty(FFd) != 0) {}
    // label follows the percentage ("12/200 files").
    void Show(double percent, const std::string& label = {}) {
        if (!FShown) return;
        const int width = 40;
        const int filled = static_cast<int>(std::clamp(percent, 0.0, 100.0) * width / 100.0);
        char line[128];
        std::snprintf(line, sizeof line, "\r[%.*s%*s] %6.2f%%", filled, "########################################",
                      width - filled, "", percent);
        // The label is ours ("12/200 files"), no file's text.
        Put(line + label);
        FVisible = true;
    }
    void Hide() {
        if (!FVisible) return;
        Put("\r\033[K");
        FVisible = false;
    }

private:
    void Put(const std::string& text) {
        std::fflush(FErr);
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(FFd, text.data() + done, text.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

    std::FILE* FErr;
    int FFd;
    bool FShown;
    bool FVisible = false;
};
