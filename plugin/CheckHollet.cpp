/*
 * Holds each direct child of every movi list against the streams of the header list. Index chunks
 * and data chunks must name an existing stream, and data must be of a kind that fits that stream's
 * type.
 */
#include "plugin/Checks.h"
#include "validation/MediaValidatorControlInterface.h"

namespace {
constexpr int32_t Module = MV_MODULE_STREAM_DATA;

// Chunks held against no stream: lists, JUNK and ids that begin with '7F'.
bool OwnedByNoStream(const TAVICommonChunk& chunk) { return chunk.IsList() || IsStreamlessId(chunk.ChunkId); }

void CheckIndexChunk(const TFileFacts& facts, const TAVICommonChunk& chunk, TFindings& out) {
    const int number = IndexStreamNumber(chunk.ChunkId);
    // StreamOf returns null both for negative numbers and for numbers past the last stream.
    if (facts.StreamOf(number) == nullptr)
        out.Add(Module, MV_REPORT_ERROR, "index of missing stream", chunk,
                Format(": an index chunk of stream %d, which does not exist", number));
}

void CheckDataChunk(const TFileFacts& facts, const TAVICommonChunk& chunk, TFindings& out) {
    const int number = DataStreamNumber(chunk.ChunkId);
    const TStreamFacts* stream = facts.StreamOf(number);
    if (stream == nullptr) {
        out.Add(Module, MV_REPORT_ERROR, "data of missing stream", chunk,
                number < 0 ? std::string(": the chunk id names no stream")
                           : Format(": data of stream %d, which does not exist", number));
        return;
    }
    const TDataKind kind = KindOfCode(chunk.ChunkId);
    const bool videoLike = stream->Type == FOURCC_vids || stream->Type == FOURCC_iavs;
    // Only two mismatches are errors: audio data in a vids or iavs stream, and video-kind data in
    // an auds stream. Streams of other types are not checked.
    if ((videoLike && kind == TDataKind::Audio) || (stream->Type == FOURCC_auds && IsVideoKind(kind)))
        out.Add(Module, MV_REPORT_ERROR, "data kind", chunk,
                Format(": '%s' data in stream %d, which is of type '%s'", KindCode(chunk.ChunkId).c_str(), number,
                       FourCCToStr(stream->Type).c_str()));
}
} // namespace

void CheckHollet(const TFileFacts& facts, TFindings& out) {
    if (facts.Hdrl == nullptr) return; // without headers there are no streams to hold the data against
    size_t n = 0;
    for (const TAVICommonChunk* movi : facts.Movis) {
        if (movi == nullptr) continue;
        // Only direct children are walked, and lists are skipped, so chunks inside 'rec ' lists
        // are never checked here.
        for (const auto& child : movi->SubChunks) {
            out.Poll(++n);
            if (OwnedByNoStream(*child)) continue;
            if (ReadAsStdIndex(child->ChunkId))
                CheckIndexChunk(facts, *child, out);
            else
                CheckDataChunk(facts, *child, out);
        }
    }
}
