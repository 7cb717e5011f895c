/*
 * Decodes little-endian unsigned and signed integers one byte at a time from raw pointers, so
 * alignment and the host's byte order never matter; the caller must make sure enough bytes are
 * readable.
 */
#pragma once
// Little-endian field decoding from raw bytes; never casts a buffer to a struct.

#include <cstdint>
#include <cstring>

[[nodiscard]] inline uint8_t GetU8(const uint8_t* p) { return p[0]; }
[[nodiscard]] inline uint16_t GetU16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
[[nodiscard]] inline uint32_t GetU32LE(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
[[nodiscard]] inline uint64_t GetU64LE(const uint8_t* p) {
    // The low four bytes come first: 01 00 00 00 02 00 00 00 gives 0x0000000200000001.
    return static_cast<uint64_t>(GetU32LE(p)) | static_cast<uint64_t>(GetU32LE(p + 4)) << 32;
}
// The signed forms reinterpret the unsigned bits, so FF FF gives -1.
[[nodiscard]] inline int16_t GetI16LE(const uint8_t* p) { return static_cast<int16_t>(GetU16LE(p)); }
[[nodiscard]] inline int32_t GetI32LE(const uint8_t* p) { return static_cast<int32_t>(GetU32LE(p)); }
