#pragma once
// What the fuzz targets share: the input as a file that code opening files by name can read, without
// touching the disk, and a reader that takes fixed-size fields from the front of the input.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// An anonymous in-memory file (memfd), opened by name through /proc/self/fd/N. It stays one file for
// the whole process and is rewritten for every input, so that each input costs two system calls.
class TMemoryFile {
public:
    explicit TMemoryFile(const char* name);
    ~TMemoryFile();
    TMemoryFile(const TMemoryFile&) = delete;
    TMemoryFile& operator=(const TMemoryFile&) = delete;

    // Replaces the contents with the given bytes; aborts when that fails.
    void Assign(const uint8_t* data, size_t size);
    void Assign(std::string_view bytes) { Assign(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
    // Everything the file holds now (after something else has written it).
    [[nodiscard]] std::string Contents() const;

    [[nodiscard]] const std::string& Path() const { return FPath; }
    [[nodiscard]] int Fd() const { return FFd; }

private:
    int FFd = -1;
    std::string FPath;
};

// Takes fields from the front of the input; past its end they read as zero, so that every input,
// however short, gives a complete set of values.
class TFuzzBytes {
public:
    TFuzzBytes(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

    template <typename T> T Take() {
        T value{};
        const size_t n = FSize - FAt < sizeof value ? FSize - FAt : sizeof value;
        if (n > 0) std::memcpy(&value, FData + FAt, n);
        FAt += n;
        return value;
    }
    // Up to count bytes (fewer near the end).
    std::string_view TakeBytes(size_t count) {
        const size_t n = FSize - FAt < count ? FSize - FAt : count;
        const std::string_view piece(reinterpret_cast<const char*>(FData) + FAt, n);
        FAt += n;
        return piece;
    }
    // The bytes up to the next separator (which is skipped), or the rest when there is none.
    std::string_view TakeUntil(char separator) {
        const std::string_view rest = Rest();
        const size_t at = rest.find(separator);
        if (at == std::string_view::npos) {
            FAt = FSize;
            return rest;
        }
        FAt += at + 1;
        return rest.substr(0, at);
    }
    [[nodiscard]] std::string_view Rest() const { return {reinterpret_cast<const char*>(FData) + FAt, FSize - FAt}; }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FAt = 0;
};

// Stops the run with the input's finding when a property of the output does not hold. A message
// helps when the input is replayed by hand.
[[noreturn]] void FuzzFail(const char* what);
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) FuzzFail(#condition);                                                                        \
    } while (false)

// Keeps the compiler from dropping a computation whose result only has to be looked at.
void FuzzSink(size_t value);
