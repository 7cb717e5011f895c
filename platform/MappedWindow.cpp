#include "platform/MappedWindow.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr size_t WindowLength = size_t{16} << 20;

// The reading thread's way back out of a copy that touched a page past the file's end.
thread_local sigjmp_buf* tBusErrorExit = nullptr;
struct sigaction gPreviousBusError {};
std::once_flag gHandlerInstalled;

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* exit = tBusErrorExit) {
        tBusErrorExit = nullptr;
        siglongjmp(*exit, 1);
    }
    // Not raised by a guarded copy: whoever handled it before does, or the default action when the
    // faulting instruction runs again.
    if ((gPreviousBusError.sa_flags & SA_SIGINFO) != 0 && gPreviousBusError.sa_sigaction != nullptr) {
        gPreviousBusError.sa_sigaction(signal, info, context);
    } else if (gPreviousBusError.sa_handler != SIG_DFL && gPreviousBusError.sa_handler != SIG_IGN &&
               gPreviousBusError.sa_handler != nullptr) {
        gPreviousBusError.sa_handler(signal);
    } else {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(SIGBUS, &fallback, nullptr);
    }
}

void InstallHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER: the jump leaves the handler without restoring the signal mask (which would cost a
    // system call on every guarded copy), so the signal must not be blocked while it runs.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    ::sigaction(SIGBUS, &action, &gPreviousBusError);
}

// memcpy that reports a bus error instead of dying of it. Nothing here needs cleaning up when the
// handler jumps back.
bool GuardedCopy(void* to, const void* from, size_t n) noexcept {
    sigjmp_buf exit;
    if (sigsetjmp(exit, 0) != 0) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        tBusErrorExit = nullptr;
        return false;
    }
    tBusErrorExit = &exit;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tBusErrorExit = nullptr;
    return true;
}
} // namespace

TMappedWindow::~TMappedWindow() {
    if (FBase != nullptr) ::munmap(const_cast<unsigned char*>(FBase), FLength);
}

bool TMappedWindow::MapAround(int64_t offset, size_t n) noexcept {
    if (FBase != nullptr) {
        ::munmap(const_cast<unsigned char*>(FBase), FLength);
        FBase = nullptr;
    }
    static const int64_t page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    const int64_t start = offset / page * page;
    const int64_t length = std::min<int64_t>(std::max<int64_t>(WindowLength, offset + n - start), FSize - start);
    void* base = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, FFd, start);
    if (base == MAP_FAILED) {
        FFailed = true;
        return false;
    }
    FBase = static_cast<const unsigned char*>(base);
    FStart = start;
    FLength = static_cast<size_t>(length);
    return true;
}

TMappedWindow::TRead TMappedWindow::Read(int64_t offset, void* buffer, size_t n) noexcept {
    if (FFailed || n > MaxRead || offset < 0 || offset + static_cast<int64_t>(n) > FSize) return TRead::Unmapped;
    if (n == 0) return TRead::Done;
    if (FBase == nullptr || offset < FStart ||
        offset + static_cast<int64_t>(n) > FStart + static_cast<int64_t>(FLength)) {
        std::call_once(gHandlerInstalled, InstallHandler);
        if (!MapAround(offset, n)) return TRead::Unmapped;
    }
    return GuardedCopy(buffer, FBase + (offset - FStart), n) ? TRead::Done : TRead::Shrunk;
}

bool RunGuarded(void (*fn)(void*), void* context) noexcept {
    std::call_once(gHandlerInstalled, InstallHandler);
    sigjmp_buf exit;
    if (sigsetjmp(exit, 0) != 0) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        tBusErrorExit = nullptr;
        return false;
    }
    tBusErrorExit = &exit;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    fn(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tBusErrorExit = nullptr;
    return true;
}
