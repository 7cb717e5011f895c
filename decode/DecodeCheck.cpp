/*
 * Decodes every video and audio chunk of an AVI file with libavcodec to find the chunks that give
 * no picture or a concealed one. CheckDecoding opens a TDecoder per decodable stream and runs
 * FastPass, which feeds all streams interleaved in file order and notes per stream the earliest
 * chunk worth a closer look. ExactPass then decodes each such stream again on one thread from the
 * key frame before that chunk. Per-chunk results live in TStreamRun::States, indexed by chunk
 * number and filled by the sink, and Conclude turns them into counts, problems and lost time.
 */
#include "decode/DecodeCheck.h"

#include "decode/Decoder.h"
#include "decode/Streams.h"
#include "platform/Status.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <unistd.h>

namespace {

// The most bytes a frame marked as not coded (an N-VOP, a skipped picture) takes.
constexpr int64_t NotCodedFrameBytes = 32;
// Means no suspect chunk, so that Suspect's std::min takes the first real chunk number.
constexpr int64_t NoSuspect = std::numeric_limits<int64_t>::max();

// What decoding one chunk gave: the frames the sink put down to it, and whether any of them was
// damaged or a key frame.
struct TChunkState {
    uint32_t Frames = 0;
    bool Concealed = false;
    bool Key = false;
    bool Troubled = false; // the single-threaded pass saw an error or a message for it
    std::string Message;
};

// One stream on its way through the check.
struct TStreamRun {
    // Stream points into the collected streams and Out into the result's streams. Both are sized
    // before the runs are built and never resized, so the pointers hold throughout the check.
    const TDecodeStream* Stream = nullptr;
    TStreamDecodeCheck* Out = nullptr;
    std::unique_ptr<TDecoder> Decoder;
    std::vector<TChunkState> States;
    int64_t FirstSuspect = NoSuspect;
    int64_t LastSent = -1;
    int Delay = 1; // chunks an error of a frame thread may arrive late by

    // Keeps the lowest chunk seen, clamped at 0: with a delay of 9, trouble at chunk 3 makes chunk
    // 0 the suspect.
    void Suspect(int64_t chunk) { FirstSuspect = std::min(FirstSuspect, std::max<int64_t>(chunk, 0)); }
    TFrameSink Sink() {
        return [this](const AVFrame& frame) {
            // The frame's pts is taken as the chunk number that produced it, falling back to
            // LastSent when out of range; a frame before any chunk was sent is ignored. The lambda
            // captures this, so the run must not move while its decoder is in use.
            const int64_t at = frame.pts >= 0 && frame.pts < static_cast<int64_t>(States.size()) ? frame.pts : LastSent;
            if (at < 0) return;
            TChunkState& state = States[static_cast<size_t>(at)];
            ++state.Frames;
            if (frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0) state.Concealed = true;
            if (frame.key_frame) state.Key = true;
        };
    }
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
    return text;
}

std::string KindOf(const TDecodeStream& stream) {
    return stream.IsVideo() ? "video" : stream.IsAudio() ? "audio" : "other";
}

// Every data chunk of the decodable streams in file order: (stream run, chunk number).
std::vector<std::pair<TStreamRun*, int64_t>> FileOrder(std::vector<TStreamRun>& runs) {
    std::vector<std::pair<TStreamRun*, int64_t>> order;
    for (TStreamRun& run : runs)
        if (run.Decoder)
            for (size_t i = 0; i < run.Stream->Chunks.size(); ++i) order.emplace_back(&run, static_cast<int64_t>(i));
    // Sorting by offset reads the file front to back, matching the sequential hint on its
    // descriptor; chunks at equal offsets keep no set order.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first->Stream->Chunks[static_cast<size_t>(a.second)].Offset <
               b.first->Stream->Chunks[static_cast<size_t>(b.second)].Offset;
    });
    return order;
}

// Sends one chunk; false when the file could not be read there.
bool SendChunk(int fd, TStreamRun& run, int64_t number, AVPacket& packet, bool exact) {
    const TDecodeChunk& chunk = run.Stream->Chunks[static_cast<size_t>(number)];
    TChunkState& state = run.States[static_cast<size_t>(number)];
    // Empty chunks are dropped frames: nothing is sent and LastSent stays as it was.
    if (chunk.Size == 0) return true;
    if (!ReadPacket(fd, chunk.Offset + 8, chunk.Size, packet)) return false;
    run.LastSent = number;
    const int status = run.Decoder->Send(packet, number, run.Sink());
    const std::vector<std::string> messages = run.Decoder->TakeMessages();
    // On one thread an error belongs to this chunk. In the fast pass it may arrive up to Delay
    // chunks late, so the suspect moves back that far; a chunk cut off by the end of the file is
    // suspect too.
    if (exact) {
        if (status < 0 || !messages.empty()) {
            state.Troubled = true;
            state.Message = messages.empty() ? DecoderErrorText(status) : Joined(messages);
        }
    } else if (status < 0 || !messages.empty() || chunk.Cut) {
        run.Suspect(number - run.Delay);
    }
    return true;
}

// The first pass: every stream at once, in file order, each decoder on all the cores.
bool FastPass(int fd, std::vector<TStreamRun>& runs, int64_t total, const TDecodeCheckControl& control) {
    AVPacket* packet = av_packet_alloc();
    int64_t done = 0;
    bool read = true;
    for (const auto& [run, number] : FileOrder(runs)) {
        if (control.Stop && control.Stop->load(std::memory_order_relaxed)) break;
        if (!SendChunk(fd, *run, number, *packet, false)) {
            read = false;
            break;
        }
        done += run->Stream->Chunks[static_cast<size_t>(number)].Size;
        // Progress is reported when the chunk number, counted per stream, is a multiple of 64, as
        // bytes sent so far out of those of all decodable streams.
        if (control.Progress && (number & 63) == 0) control.Progress(done, total);
    }
    for (TStreamRun& run : runs) {
        if (!run.Decoder) continue;
        if (run.Decoder->Drain(run.Sink()) < 0 || !run.Decoder->TakeMessages().empty())
            run.Suspect(run.LastSent - run.Delay);
        // A chunk with bytes but no frame, or with a concealed frame, is suspect even without an
        // error; only the first matters, since Suspect keeps the lowest.
        for (size_t i = 0; i < run.States.size(); ++i) {
            const TDecodeChunk& chunk = run.Stream->Chunks[i];
            if (chunk.Size > 0 && (run.States[i].Frames == 0 || run.States[i].Concealed)) {
                run.Suspect(static_cast<int64_t>(i));
                break;
            }
        }
    }
    av_packet_free(&packet);
    return read;
}

// The second pass over a stream where something went wrong: in this thread alone from the key frame
// before the first sign of trouble, so that each message belongs to the chunk that caused it.
bool ExactPass(int fd, TStreamRun& run, const TDecodeCheckControl& control) {
    // Restarts at the key chunk at or before the first suspect, or at chunk 0: a suspect at 130
    // with the last key frame at 120 restarts at 120. An empty stream gives -1, clamped to 0, so
    // nothing is sent. Earlier chunks keep their fast-pass results, and later ones are cleared so
    // they are not counted twice.
    int64_t start = std::min<int64_t>(run.FirstSuspect, static_cast<int64_t>(run.States.size()) - 1);
    while (start > 0 && !run.States[static_cast<size_t>(start)].Key) --start;
    for (size_t i = static_cast<size_t>(std::max<int64_t>(start, 0)); i < run.States.size(); ++i)
        run.States[i] = TChunkState{};
    // A failure to open returns false, which CheckDecoding takes as an unfinished read.
    run.Decoder = std::make_unique<TDecoder>();
    std::string why;
    if (!run.Decoder->Open(*run.Stream, 1, why)) return false;
    AVPacket* packet = av_packet_alloc();
    bool read = true;
    for (int64_t i = std::max<int64_t>(start, 0); i < static_cast<int64_t>(run.States.size()); ++i) {
        if (control.Stop && control.Stop->load(std::memory_order_relaxed)) break;
        if (!SendChunk(fd, run, i, *packet, true)) {
            read = false;
            break;
        }
    }
    const int status = run.Decoder->Drain(run.Sink());
    const std::vector<std::string> messages = run.Decoder->TakeMessages();
    // Trouble found while draining goes to the last chunk sent, without replacing a message it
    // already holds.
    if ((status < 0 || !messages.empty()) && run.LastSent >= 0) {
        TChunkState& last = run.States[static_cast<size_t>(run.LastSent)];
        last.Troubled = true;
        if (last.Message.empty()) last.Message = messages.empty() ? DecoderErrorText(status) : Joined(messages);
    }
    av_packet_free(&packet);
    return read;
}

// A video chunk's time counts one unit per chunk, so chunk 17 at 0.04 s per unit with start 0
// lands at 0.680 s. An audio chunk's time uses the units of all chunks before it. Every chunk's
// units, failed or not, count as held by the file.
void Conclude(TStreamRun& run) {
    const TDecodeStream& stream = *run.Stream;
    TStreamDecodeCheck& out = *run.Out;
    const double unit = stream.UnitSeconds();
    double units = 0;
    double failedUnits = 0;
    for (size_t i = 0; i < run.States.size(); ++i) {
        const TDecodeChunk& chunk = stream.Chunks[i];
        const TChunkState& state = run.States[i];
        const double chunkUnits = stream.UnitsIn(chunk.Size);
        const double time = (stream.Header.Start + (stream.IsVideo() ? static_cast<double>(i) : units)) * unit;
        units += chunkUnits;
        out.Decoded += state.Frames;
        if (chunk.Size == 0) {
            if (stream.IsVideo()) ++out.Dropped;
            continue;
        }
        // A frame a writer marks as not coded is a few bytes that give no picture; more bytes that give
        // none, with no word from the decoder, are garbage it passed over.
        const bool silent = state.Frames == 0 && chunk.Size > NotCodedFrameBytes;
        // A chunk with no frame fails only with a reason: an error, a cut, or more than 32 bytes.
        // A smaller silent chunk is taken as a not-coded frame and is no problem.
        const bool failed = state.Frames == 0 && (state.Troubled || chunk.Cut || silent);
        const bool concealed = state.Frames > 0 && (state.Troubled || state.Concealed);
        if (!failed && !concealed) continue;
        TDecodeProblem problem;
        problem.Frame = static_cast<int64_t>(i);
        problem.Time = time;
        problem.Offset = chunk.Offset;
        problem.Concealed = concealed;
        problem.Message = !state.Message.empty() ? state.Message
                          : chunk.Cut            ? "the chunk is cut off by the end of the file"
                          : failed               ? "no picture came out of " + std::to_string(chunk.Size) + " bytes"
                                                 : "decoded with concealed errors";
        if (failed) {
            ++out.Failed;
            failedUnits += chunkUnits;
        } else {
            ++out.Concealed;
        }
        out.Problems.push_back(std::move(problem));
    }
    // Missing units are the header's length beyond those the chunks hold. The small tolerance
    // makes 9.9999999999 count as 10. At 0.04 s per unit, 2 failed units and 10 missing give 0.480
    // s lost.
    const double missing = std::max(0.0, static_cast<double>(stream.Header.Length) - units);
    out.Missing = static_cast<int64_t>(std::floor(missing + 1e-9));
    out.TimeLost = (failedUnits + missing) * unit;
}

} // namespace

// Returns 2 at the first unsupported stream even after a damaged one; dropped frames alone never
// make a file damaged.
int TFileDecodeCheck::Status() const {
    if (!Unreadable.empty()) return 2;
    bool damaged = false;
    for (const TStreamDecodeCheck& stream : Streams) {
        if (!stream.Unsupported.empty()) return 2;
        damaged = damaged || stream.Failed > 0 || stream.Concealed > 0 || stream.Missing > 0;
    }
    return damaged ? 1 : 0;
}

TFileDecodeCheck CheckDecoding(const std::string& fileName, const TDecodeCheckControl& control) {
    TFileDecodeCheck result;
    result.File = fileName;
    if (!FileExists(fileName)) {
        result.Unreadable = "File not found.";
        return result;
    }
    TAVIReader reader;
    if (!IsAVIFile(fileName) || reader.LoadFile(fileName) != S_OK) {
        result.Unreadable = "Invalid AVI file.";
        return result;
    }
    if (reader.Incomplete) {
        result.Unreadable = "the file could not be read completely (out of memory).";
        return result;
    }
    const std::vector<TDecodeStream> streams = CollectStreams(reader);
    const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.Unreadable = "File not found.";
        return result;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Every stream gets an entry, decodable or not. Streams of other types get no decoder, and a
    // decoder that fails to open leaves its reason in Unsupported.
    result.Streams.resize(streams.size());
    std::vector<TStreamRun> runs(streams.size());
    int64_t total = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        TStreamRun& run = runs[i];
        run.Stream = &streams[i];
        run.Out = &result.Streams[i];
        run.Out->Number = streams[i].Number;
        run.Out->Kind = KindOf(streams[i]);
        run.Out->Chunks = static_cast<int64_t>(streams[i].Chunks.size());
        run.States.resize(streams[i].Chunks.size());
        if (!streams[i].IsVideo() && !streams[i].IsAudio()) continue;
        run.Decoder = std::make_unique<TDecoder>();
        std::string why;
        if (!run.Decoder->Open(streams[i], 0, why)) {
            run.Out->Unsupported = why;
            run.Decoder.reset();
            continue;
        }
        run.Out->Codec = run.Decoder->Context()->codec->name;
        // The thread count plus one, at least 2: eight threads give 9.
        run.Delay = std::max(1, run.Decoder->Context()->thread_count) + 1;
        for (const TDecodeChunk& chunk : streams[i].Chunks) total += chunk.Size;
    }
    bool read = FastPass(fd, runs, total, control);
    // Exact passes run only for streams with a suspect and only while reads succeed.
    for (TStreamRun& run : runs)
        if (read && run.Decoder && run.FirstSuspect != NoSuspect) read = ExactPass(fd, run, control);
    close(fd);
    // A stop or a failed read discards whatever the passes found: Conclude and the final progress
    // call run only on a finished check.
    if (control.Stop && control.Stop->load(std::memory_order_relaxed)) {
        result.Unreadable = "the check was stopped";
        return result;
    }
    if (!read) {
        result.Unreadable = "the file could not be read to its end";
        return result;
    }
    for (TStreamRun& run : runs)
        if (run.Decoder) Conclude(run);
    if (control.Progress) control.Progress(total, total);
    return result;
}
