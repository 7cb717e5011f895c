#pragma once
// The guard around every operation: no exception leaves it; one debug line says where it happened.

#include "platform/DebugOutput.h"

#include <string>
#include <utility>

// "kzt: Error in <where> call..." -- where is "Class.Method" or a free function's name.
inline void GuardFailed(const char* where) noexcept {
    try {
        DebugOutput(std::string("kzt: Error in ") + where + " call...");
    } catch (...) {
    }
}

// "kzt: Error in <where> - <detail>." for failures that are not exceptions.
inline void DebugError(const char* where, const char* detail) noexcept {
    try {
        DebugOutput(std::string("kzt: Error in ") + where + " - " + detail + ".");
    } catch (...) {
    }
}

// Runs body; an exception makes it write the guard line and return failValue.
template <typename R, typename F> R Guarded(const char* where, R failValue, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        GuardFailed(where);
        return failValue;
    }
}

// The same for operations without a result (constructors, destructors, handlers).
template <typename F> void GuardedVoid(const char* where, F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
        GuardFailed(where);
    }
}
