#pragma once
// Key-frame decisions from a chunk's own bytes, by codec: for rebuilding an index whose flags cannot
// be trusted, and for showing key frames of a file that has no index.

#include <cstddef>
#include <cstdint>
#include <optional>

enum class TKeyFrameRule {
    Always,     // every chunk is a key frame: audio, and intra-only video (MJPEG, DV, DIB, HuffYUV, ...)
    Mpeg4Part2, // the first VOP's coding type is I
    H264,       // the frame holds an IDR NAL unit
    MsMpeg4,    // the picture type of the frame header is I (the pre-standard MPEG-4 variants v1 to v3)
    H263,       // the picture coding type of PTYPE (or of PLUSPTYPE) is intra
    Vp8,        // bit 0 of the frame tag is 0
    Vp9,        // the uncompressed header's frame_type is KEY_FRAME (its first frame in a superframe)
    Mpeg12,     // the first picture's coding type is I
    Hevc,       // the first slice is an IRAP picture (NAL types 16 to 23)
    Av1,        // the first frame header is a shown KEY_FRAME
    FromIndex,  // nothing to read in the data: an old index entry decides, or it is a guess
};

// The rule for a stream, from its strh type and handler and (for video) the format's compression.
[[nodiscard]] TKeyFrameRule KeyFrameRuleFor(uint32_t streamType, uint32_t handler, uint32_t compression) noexcept;

// How many leading bytes of a chunk to read first; when the answer needs more, read up to
// KeyFrameProbeMax and ask again.
inline constexpr size_t KeyFrameProbeFirst = 4096;
inline constexpr size_t KeyFrameProbeMax = 65536;

// Decides from the first `size` bytes of a chunk's payload (`complete`: they are the whole payload).
// nullopt: these bytes do not tell (more needed, or the rule is FromIndex).
[[nodiscard]] std::optional<bool> IsKeyFrame(TKeyFrameRule rule, const uint8_t* data, size_t size,
                                             bool complete) noexcept;
