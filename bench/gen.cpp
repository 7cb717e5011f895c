// ravelin-bench-gen: writes the synthetic fixture files the benchmark script loads.

#include "bench/BenchFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// Printed for any argument mismatch, always followed by exit status 2.
const char* const Usage =
    "usage: ravelin-bench-gen many FILE COUNT   movi with COUNT small data chunks\n"
    "       ravelin-bench-gen indexed FILE COUNT  the same and an idx1 listing them\n"
    "       ravelin-bench-gen junk FILE BYTES   movi with BYTES bytes that never form a chunk id\n"
    "       ravelin-bench-gen tiny FILE         hdrl and an empty movi\n"
    "       ravelin-bench-gen streams FILE COUNT  COUNT chunks of a video and an audio stream, idx1\n";

// Reads a decimal count into value, leaving value untouched on failure: "12x" stops at 'x' and is
// refused, as are empty text and anything above UINT32_MAX, so the narrowing cast cannot truncate.
bool ParseCount(const char* text, uint32_t& value) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || v > UINT32_MAX) return false;
    value = static_cast<uint32_t>(v);
    return true;
}
} // namespace

int main(int argc, char** argv) {
    // argc counts the program name, so "tiny" needs exactly 3 arguments and the counted kinds
    // exactly 4.
    if (argc < 3) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const std::string kind = argv[1], file = argv[2];
    uint32_t count = 0;
    // Every branch that falls through assigns ok; the usage branch returns before it is read.
    bool ok;
    if (kind == "tiny" && argc == 3) {
        ok = bench::WriteTiny(file);
    } else if (kind == "streams" && argc == 4 && ParseCount(argv[3], count)) {
        ok = bench::WriteTwoStreams(file, count);
    } else if ((kind == "many" || kind == "indexed" || kind == "junk") && argc == 4 && ParseCount(argv[3], count)) {
        ok =
            kind == "junk" ? bench::WriteMoviJunk(file, count) : bench::WriteManyChunks(file, count, kind == "indexed");
    } else {
        std::fputs(Usage, stderr);
        return 2;
    }
    // Exit status 1 marks a failed write, kept apart from 2 for bad usage.
    if (!ok) {
        std::fprintf(stderr, "ravelin-bench-gen: cannot write %s\n", file.c_str());
        return 1;
    }
    return 0;
}
