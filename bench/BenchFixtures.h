#pragma once
// Writes the synthetic AVI files the benchmarks load, streaming them to disk so that even large
// fixtures need no more memory than one small buffer.

#include <cstdint>
#include <string>

namespace bench {

// RIFF AVI with one hdrl and a movi list of count small data chunks (00dc and 01wb taking turns,
// payloads of 1..16 bytes, odd ones padded). Without idx1 what a load keeps is the chunk tree only;
// with it, an idx1 of one entry per chunk follows movi. Returns false when the file cannot be written.
bool WriteManyChunks(const std::string& fileName, uint32_t count, bool withIdx1 = false);

// RIFF AVI whose movi list holds junkBytes bytes of 0x01 (which never form a chunk id) and then
// one 00dc chunk, so a load must scan across all of them to find it.
bool WriteMoviJunk(const std::string& fileName, uint32_t junkBytes);

// RIFF AVI of two streams, as a capture lays them out: count chunks, each video frame (00dc, MPEG-4,
// a key frame every 12th, 20..400 bytes) followed by the same time of 8-bit PCM (01wb, 320 bytes), and an
// idx1 flagging the key frames. Returns false when the file cannot be written.
bool WriteTwoStreams(const std::string& fileName, uint32_t count);

// The smallest file that loads: RIFF AVI with an hdrl and an empty movi.
bool WriteTiny(const std::string& fileName);

} // namespace bench
