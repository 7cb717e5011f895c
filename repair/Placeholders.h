#pragma once
// The values a writer puts into its headers first and fills in when it ends (0 for a rate, a frame
// time, a byte rate or a block), where it never ended: filled from what the data and the format prove.

#include "repair/Plan.h"
#include "repair/Source.h"

#include <cstdint>

namespace repair {

// What an MPEG audio frame header says; all 0 where the bytes hold none.
struct TMpegAudioFrame {
    uint32_t Bitrate = 0; // bits a second
    uint32_t SampleRate = 0;
    uint32_t SamplesPerFrame = 0;
};
// The frame header in the 4 bytes at b.
[[nodiscard]] TMpegAudioFrame ParseMpegAudioHeader(const uint8_t* b);

// The bytes of one sample of every channel of a PCM format.
[[nodiscard]] uint32_t PcmBlock(const WAVEFORMATEX& w);

// avih MicroSecPerFrame and MaxBytesPerSec, strh Scale and Rate, strf AvgBytesPerSec and BlockAlign
// of 0, each filled where the data proves its value, with its change line; the plan's records then
// hold the values as the output will.
void FillPlaceholders(TSource& source, TPlan& plan);

} // namespace repair
