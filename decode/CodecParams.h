#pragma once
// A stream's format (strf, with its extradata, and the strh handler) as the codec parameters of
// libavcodec, the codec found from the AVI FourCC and format tag tables.

#include "decode/Streams.h"

#include <string>

struct AVCodecParameters;

// Fills params for stream. False, with why (the codec named), when no decoder is there for it.
[[nodiscard]] bool FillCodecParameters(const TDecodeStream& stream, AVCodecParameters& params, std::string& why);
