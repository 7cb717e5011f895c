#pragma once
// A one-line progress bar on standard error when it is a terminal, taken down before other lines are
// written.

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

class TProgressBar {
public:
    explicit TProgressBar(std::FILE* err) : FErr(err), FShown(::isatty(fileno(err)) != 0) {}
    // label follows the percentage ("12/200 files").
    void Show(double percent, const std::string& label = {}) {
        if (!FShown) return;
        const int width = 40;
        const int filled = static_cast<int>(std::clamp(percent, 0.0, 100.0) * width / 100.0);
        std::fprintf(FErr, "\r[%.*s%*s] %6.2f%%%s", filled, "########################################", width - filled,
                     "", percent, label.c_str());
        std::fflush(FErr);
        FVisible = true;
    }
    void Hide() {
        if (!FVisible) return;
        std::fputs("\r\033[K", FErr);
        std::fflush(FErr);
        FVisible = false;
    }

private:
    std::FILE* FErr;
    bool FShown;
    bool FVisible = false;
};
