#pragma once
// Finds a byte sequence in a file, forward or backward: the file read a cache-sized slice at a time
// and each slice searched sixteen bytes a step (a file cut short meanwhile ends the search).

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The longest sequence searched for; slices overlap by one byte less.
inline constexpr size_t MaxSearchBytes = 4096;

struct TByteSearchControl {
    const std::atomic<bool>* Stop = nullptr;
    // Told the bytes looked at so far, after each slice.
    std::function<void(int64_t done)> Looked;

    [[nodiscard]] bool Stopped() const { return Stop != nullptr && Stop->load(std::memory_order_relaxed); }
};

enum class TByteSearchEnd { Found, NotFound, Stopped, Failed };

struct TByteSearchResult {
    TByteSearchEnd End = TByteSearchEnd::NotFound;
    int64_t Offset = -1; // of the sequence found
};

class TFileByteSearch {
public:
    TFileByteSearch() = default;
    ~TFileByteSearch();
    TFileByteSearch(const TFileByteSearch&) = delete;
    TFileByteSearch& operator=(const TFileByteSearch&) = delete;

    // Opens fileName for reading; false when it cannot be opened.
    [[nodiscard]] bool Open(const std::string& fileName) noexcept;
    [[nodiscard]] int64_t Size() const { return FSize; }

    // The first occurrence of needle (1 to MaxSearchBytes bytes) that starts in [begin, limit) and
    // lies wholly in the file.
    [[nodiscard]] TByteSearchResult First(std::string_view needle, int64_t begin, int64_t limit,
                                          const TByteSearchControl& control = {}) noexcept;
    // The last such occurrence.
    [[nodiscard]] TByteSearchResult Last(std::string_view needle, int64_t begin, int64_t limit,
                                         const TByteSearchControl& control = {}) noexcept;

private:
    // Reads n bytes at offset into FBuffer; false when the file no longer holds them.
    bool ReadSlice(int64_t offset, size_t n) noexcept;

    int FFd = -1;
    int64_t FSize = 0;
    std::string FBuffer;
};
