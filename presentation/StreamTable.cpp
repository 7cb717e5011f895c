/*
 * Builds one table per header stream from the loaded chunk tree, then fills in each frame's key
 * flag. Build runs in a fixed order: it reads the streams from the first RIFF part and works out
 * each stream's time unit and key-frame rule. It then walks every part of the recording, turning
 * data chunks inside movi lists into frames and setting index chunks aside. Standard indexes are
 * applied before idx1 entries, and the first source to flag a frame keeps it; frames still
 * unflagged are decided from their bytes. Finally each table is tallied into seconds, groups of
 * pictures and a summary, and audio streams are measured against the first video stream.
 */
#include "presentation/StreamTable.h"

#include "model/ChunkKinds.h"
#include "model/KeyFrameRules.h"
#include "platform/FourCC.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// What the header says about one stream, and how its frames are counted in time.
struct THeaderStream {
    // The first strh in the strl. When it is null the stream gets no type, no time and the
    // FromIndex rule.
    const AVISTREAMHEADER* Strh = nullptr;
    // Comes from a video strf's Compression or an audio strf's FormatTag; if a strl holds both,
    // the later one wins.
    uint32_t Compression = 0;
    uint16_t BlockAlign = 0;
    uint32_t AvgBytesPerSec = 0;
};

// A frame's key flag and where it came from, while the table is made.
struct TFrameKey {
    // Stays Unknown until Flag or DecideFromData sets it; once it is set, later index entries
    // leave the frame alone.
    TKeySource Source = TKeySource::Unknown;
};

// Looks only at direct sub-chunks and returns the first list of that type.
const TAVICommonChunk* ChildList(const TAVICommonChunk& parent, uint32_t listType) {
    for (const auto& c : parent.SubChunks)
        if (c->IsList() && c->ListType == listType) return c.get();
    return nullptr;
}

// Makes one entry per strl in hdrl order, so a stream's number is its strl's position. A strl
// without strh still gets an entry, which keeps the numbers after it aligned. The result is empty
// when the part has no hdrl.
std::vector<THeaderStream> HeaderStreams(const TAVICommonChunk& riff) {
    std::vector<THeaderStream> streams;
    const TAVICommonChunk* hdrl = ChildList(riff, FOURCC_hdrl);
    if (hdrl == nullptr) return streams;
    for (const auto& strl : hdrl->SubChunks) {
        if (!strl->IsList() || strl->ListType != FOURCC_strl) continue;
        THeaderStream s;
        for (const auto& c : strl->SubChunks) {
            // Only the first strh counts, while each strf found overwrites the format fields.
            if (c->Strh() != nullptr && s.Strh == nullptr) s.Strh = c->Strh();
            if (const BITMAPINFOHEADER* v = c->VidStrf()) s.Compression = v->Compression;
            if (const WAVEFORMATEX* a = c->AudStrf()) {
                s.Compression = a->FormatTag;
                s.BlockAlign = a->BlockAlign;
                s.AvgBytesPerSec = a->AvgBytesPerSec;
            }
        }
        streams.push_back(s);
    }
    return streams;
}

// The RIFF parts of the first recording: the first RIFF and the AVIX parts up to another RIFF AVI.
std::vector<const TAVICommonChunk*> RecordingParts(const TAVICommonChunk& root) {
    std::vector<const TAVICommonChunk*> parts;
    for (const auto& c : root.SubChunks) {
        if (c->ChunkId != FOURCC_RIFF) continue;
        // The first RIFF is taken whatever its type. Any later RIFF AVI starts another recording
        // and ends the list, while other RIFF types (the AVIX parts) are added.
        if (!parts.empty() && c->ListType == FOURCC_AVI) break;
        parts.push_back(c.get());
    }
    return parts;
}

// Other kinds of data chunk inside movi are not frames and are not counted as Unassigned.
bool IsFrameKind(TDataKind kind) { return IsVideoKind(kind) || kind == TDataKind::Audio || kind == TDataKind::Text; }

class TBuilder {
public:
    TBuilder(const TAVIReader& reader, const std::atomic<bool>* stop) : FReader(reader), FStop(stop) {}

    // Returns empty tables when there is no root or no RIFF part. Rules must follow Describe's
    // sizing, and Walk must finish before any index is matched, because FrameAt searches the
    // complete Frames in walk order as if it were ascending offset order.
    TStreamsData Build() {
        if (!FReader.RootChunk) return std::move(FData);
        const auto parts = RecordingParts(*FReader.RootChunk);
        if (parts.empty()) return std::move(FData);
        FHeader = HeaderStreams(*parts.front());
        FData.Streams.resize(FHeader.size());
        FKeys.resize(FHeader.size());
        for (size_t i = 0; i < FHeader.size(); ++i) Describe(static_cast<int>(i));
        for (const THeaderStream& h : FHeader)
            FRules.push_back(h.Strh != nullptr ? KeyFrameRuleFor(h.Strh->Type, h.Strh->Handler, h.Compression)
                                               : TKeyFrameRule::FromIndex);
        Reserve(parts);
        for (const TAVICommonChunk* part : parts) Walk(*part, false);
        // Done before idx1 so that, for a frame both flag, the standard index's word stands.
        TakeStdIndexes();
        for (const TAVICommonChunk* idx1 : FIdx1) TakeIdx1(*idx1);
        // Reaches only frames that neither index flagged.
        for (size_t i = 0; i < FData.Streams.size(); ++i) DecideFromData(i);
        for (TStreamTable& s : FData.Streams) Tally(s);
        for (TStreamTable& s : FData.Streams) Interleave(s);
        return std::move(FData);
    }

private:
    // For example, Scale 1, Rate 25 and Start 10 give 0.04 s per frame and StartSeconds 0.4. A
    // Rate of 0 leaves UnitSeconds 0, meaning no time.
    void Describe(int n) {
        TStreamTable& s = FData.Streams[static_cast<size_t>(n)];
        const THeaderStream& h = FHeader[static_cast<size_t>(n)];
        s.Number = n;
        s.Compression = h.Compression;
        if (h.Strh == nullptr) return;
        s.Type = h.Strh->Type;
        s.Handler = h.Strh->Handler;
        const double perUnit =
            h.Strh->Rate != 0 ? static_cast<double>(h.Strh->Scale) / static_cast<double>(h.Strh->Rate) : 0;
        s.StartSeconds = static_cast<double>(h.Strh->Start) * perUnit;
        s.UnitSeconds = perUnit;
        // Audio of a fixed sample size is timed by its bytes, by the format's byte rate.
        if (ByBytes(n))
            s.UnitSeconds =
                h.AvgBytesPerSec != 0 ? 1.0 / h.AvgBytesPerSec : perUnit / static_cast<double>(h.Strh->SampleSize);
    }
    [[nodiscard]] bool ByBytes(int n) const {
        const THeaderStream& h = FHeader[static_cast<size_t>(n)];
        return h.Strh != nullptr && h.Strh->Type == FOURCC_auds && h.Strh->SampleSize != 0;
    }
    // The time units a chunk of the stream lasts: one frame, its bytes, or its blocks.
    [[nodiscard]] int64_t UnitsOf(int n, int64_t size) const {
        const THeaderStream& h = FHeader[static_cast<size_t>(n)];
        if (ByBytes(n)) return size;
        // Audio with SampleSize 0 but a BlockAlign above 1 counts whole blocks, rounded up and at
        // least one. For example, 1000 bytes with BlockAlign 384 make 3, and an empty chunk makes
        // 1.
        if (h.Strh != nullptr && h.Strh->Type == FOURCC_auds && h.BlockAlign > 1)
            return std::max<int64_t>(1, (size + h.BlockAlign - 1) / h.BlockAlign);
        return 1;
    }

    // Room for the frames the idx1 lists, so that millions of them are not copied as the tables grow.
    void Reserve(const std::vector<const TAVICommonChunk*>& parts) {
        // Counts only idx1 entries lying directly in a part, ignoring ix## indexes and the LIST
        // flag, so the reserve is a size hint; frames beyond it still push_back.
        std::vector<size_t> counts(FData.Streams.size(), 0);
        for (const TAVICommonChunk* part : parts)
            for (const auto& c : part->SubChunks)
                if (const TAVIidx1Chunk* idx1 = c->Idx1())
                    for (const TAVIidx1Entry& e : idx1->Entries) {
                        const int n = DataStreamNumber(e.ChunkId);
                        if (n >= 0 && static_cast<size_t>(n) < counts.size()) ++counts[static_cast<size_t>(n)];
                    }
        for (size_t n = 0; n < counts.size(); ++n) {
            FData.Streams[n].Frames.reserve(counts[n]);
            FKeys[n].reserve(counts[n]);
        }
    }

    // Once inside a movi list, nested lists (such as rec) stay inMovi. Index chunks are collected
    // wherever they lie, and data chunks outside movi are not frames.
    void Walk(const TAVICommonChunk& list, bool inMovi) {
        for (const auto& child : list.SubChunks) {
            const TAVICommonChunk& c = *child;
            if (c.IsList()) {
                Walk(c, inMovi || c.ListType == FOURCC_movi);
            } else if (const TAVIStdIndexEx* ix = c.IxXX()) {
                TakeStdIndex(*ix);
            } else if (c.Idx1() != nullptr) {
                FIdx1.push_back(&c);
            } else if (inMovi && IsFrameKind(DataKindOf(c.ChunkId))) {
                AddFrame(c);
            }
        }
    }

    // Frames whose stream number falls outside the header are counted as Unassigned and get no
    // table.
    void AddFrame(const TAVICommonChunk& c) {
        const int n = DataStreamNumber(c.ChunkId);
        if (n < 0 || static_cast<size_t>(n) >= FData.Streams.size()) {
            ++FData.Unassigned;
            return;
        }
        TStreamTable& s = FData.Streams[static_cast<size_t>(n)];
        // Units takes EndUnits before this chunk adds its own units, so it is the frame's start
        // time.
        s.Frames.push_back({c.ChunkOffset, c.ChunkSize, s.EndUnits, false});
        // Pushed in step with Frames so that FKeys[n][i] always describes Frames[i].
        FKeys[static_cast<size_t>(n)].push_back({});
        s.EndUnits += UnitsOf(n, c.ChunkSize);
    }

    // Index entries come after the chunks they list, so they wait until the walk is over.
    void TakeStdIndex(const TAVIStdIndexEx& ix) { FStdIndexes.push_back(&ix); }

    // The frame of stream n whose head is at offset and whose size is size; -1 when none. Entries
    // mostly follow the frames in order, so the next frame after the last one found is tried first.
    int64_t FrameAt(size_t n, int64_t offset, int64_t size) {
        // The FCursor hint must be reset before each index, as TakeIdx1 and TakeStdIndexes do.
        // Among frames sharing an offset, lower_bound finds the first, and a matching offset with
        // a different size still gives -1.
        const std::vector<TStreamFrame>& frames = FData.Streams[n].Frames;
        size_t& next = FCursor[n];
        size_t at = next;
        if (at >= frames.size() || frames[at].Offset != offset) {
            const auto it = std::lower_bound(frames.begin(), frames.end(), offset,
                                             [](const TStreamFrame& f, int64_t o) { return f.Offset < o; });
            if (it == frames.end() || it->Offset != offset) return -1;
            at = static_cast<size_t>(it - frames.begin());
        }
        if (frames[at].Size != size) return -1;
        next = at + 1;
        return static_cast<int64_t>(at);
    }

    // The first flag wins. Under the Always rule a frame with bytes is never flagged here, so it
    // stays Unknown and DecideFromData marks it key; an empty one takes the index's flag.
    void Flag(size_t n, int64_t frame, bool key) {
        TFrameKey& k = FKeys[n][static_cast<size_t>(frame)];
        // Every picture of an intra-only codec (and every audio chunk) stands alone, as readers take
        // them, whatever the index flags; a chunk of no bytes holds none and keeps the index's word.
        if (k.Source != TKeySource::Unknown ||
            (FRules[n] == TKeyFrameRule::Always && FData.Streams[n].Frames[static_cast<size_t>(frame)].Size > 0))
            return;
        k.Source = TKeySource::Index;
        FData.Streams[n].Frames[static_cast<size_t>(frame)].Key = key;
    }

    void TakeIdx1(const TAVICommonChunk& chunk) {
        const TAVIidx1Chunk& idx1 = *chunk.Idx1();
        // Offsets count from the movi list's type field (most writers) or from the file's start.
        const TAVICommonChunk* movi = chunk.Parent != nullptr ? ChildList(*chunk.Parent, FOURCC_movi) : nullptr;
        // For example, a movi list at 2048 gives base 2056, and entry offset 4 is first tried as a
        // head at 2060, then at 4. Without a parent both tries are the same.
        const int64_t moviBase = movi != nullptr ? movi->ChunkOffset + 8 : 0;
        FCursor.assign(FData.Streams.size(), 0);
        for (const TAVIidx1Entry& e : idx1.Entries) {
            // Entries flagged as lists (rec) are skipped.
            if ((e.Flags & AVIIF_LIST) != 0 || !IsFrameKind(DataKindOf(e.ChunkId))) continue;
            const int n = DataStreamNumber(e.ChunkId);
            if (n < 0 || static_cast<size_t>(n) >= FData.Streams.size()) continue;
            const auto stream = static_cast<size_t>(n);
            for (const int64_t at : {moviBase + static_cast<int64_t>(e.Offset), static_cast<int64_t>(e.Offset)}) {
                const int64_t frame = FrameAt(stream, at, e.Size);
                if (frame < 0) continue;
                Flag(stream, frame, (e.Flags & AVIIF_KEYFRAME) != 0);
                break;
            }
        }
    }

    // The stream comes from the index chunk's own id, and the cursor restarts for each index.
    // Entry offsets point at payloads, so 8 is taken off to reach the chunk head.
    void TakeStdIndexes() {
        for (const TAVIStdIndexEx* ix : FStdIndexes) {
            const int n = IndexStreamNumber(ix->ChunkId);
            if (n < 0 || static_cast<size_t>(n) >= FData.Streams.size()) continue;
            const auto stream = static_cast<size_t>(n);
            FCursor.assign(FData.Streams.size(), 0);
            for (const TAVIStdIndexEntry& e : ix->Entries) {
                // In unsigned arithmetic: the base is the file's word, anything up to 2^64.
                const auto head = static_cast<int64_t>(ix->BaseOffset + e.Offset - 8);
                const int64_t frame = FrameAt(stream, head, e.Size & TAVIStdIndexEntry::SizeMask);
                // Any bit outside SizeMask marks the frame as not key.
                if (frame >= 0) Flag(stream, frame, (e.Size & ~TAVIStdIndexEntry::SizeMask) == 0);
            }
        }
    }

    // Frames no index flags: the codec's rule over their first bytes, read a little first and more
    // only when the rule needs it.
    void DecideFromData(size_t n) {
        // The FromIndex rule leaves undecided frames Unknown. The stop flag is checked once per
        // undecided frame; when it is set, Stopped is raised and the rest stay Unknown. The probe
        // buffer is reused across frames.
        TStreamTable& s = FData.Streams[n];
        const TKeyFrameRule rule = FRules[n];
        std::vector<uint8_t> probe;
        for (size_t i = 0; i < s.Frames.size(); ++i) {
            TFrameKey& k = FKeys[n][i];
            if (k.Source != TKeySource::Unknown || rule == TKeyFrameRule::FromIndex) continue;
            if (FStop != nullptr && FStop->load(std::memory_order_relaxed)) {
                FData.Stopped = true;
                return;
            }
            const std::optional<bool> key =
                rule == TKeyFrameRule::Always ? s.Frames[i].Size > 0 : Probe(rule, s.Frames[i], probe);
            if (!key) continue;
            k.Source = TKeySource::Data;
            s.Frames[i].Key = *key;
        }
    }

    // Reads at most 256 bytes, then KeyFrameProbeFirst, then KeyFrameProbeMax, seeking past the
    // 8-byte head each time. It stops once the rule answers or the whole payload has been read: a
    // 100-byte frame is answered on the first pass with complete set. A failed seek or short read
    // gives no answer.
    std::optional<bool> Probe(TKeyFrameRule rule, const TStreamFrame& f, std::vector<uint8_t>& probe) {
        TFileStream* stream = FReader.Stream.get();
        if (stream == nullptr) return std::nullopt;
        for (const size_t limit : {size_t{256}, KeyFrameProbeFirst, KeyFrameProbeMax}) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(f.Size, static_cast<int64_t>(limit)));
            probe.resize(want);
            if (want > 0 && (!stream->Seek(f.Offset + 8) ||
                             stream->Read(probe.data(), static_cast<int64_t>(want)) != static_cast<int64_t>(want)))
                return std::nullopt;
            const auto key = IsKeyFrame(rule, probe.data(), want, want == static_cast<size_t>(f.Size));
            if (key || want == static_cast<size_t>(f.Size)) return key;
        }
        return std::nullopt;
    }

    void Tally(TStreamTable& s) {
        TStreamSummary& sum = s.Summary;
        // Indexed by Number, which Describe set equal to the table's position.
        const std::vector<TFrameKey>& keys = FKeys[static_cast<size_t>(s.Number)];
        sum.Frames = static_cast<int64_t>(s.Frames.size());
        for (size_t i = 0; i < s.Frames.size(); ++i) {
            const TStreamFrame& f = s.Frames[i];
            sum.Bytes += f.Size;
            sum.EmptyFrames += f.Size == 0 ? 1 : 0;
            sum.KeyFrames += f.Key ? 1 : 0;
            switch (keys[i].Source) {
            case TKeySource::Index: ++sum.KeysFromIndex; break;
            case TKeySource::Data: ++sum.KeysFromData; break;
            case TKeySource::Unknown: ++sum.KeysUnknown; break;
            }
            // The LargestFrame < 0 test takes the first frame even when it is empty; ties keep the
            // earlier frame.
            if (f.Size > sum.LargestSize || sum.LargestFrame < 0) {
                sum.LargestSize = f.Size;
                sum.LargestFrame = static_cast<int64_t>(i);
            }
        }
        // Duration leaves out StartSeconds. For example, 1,000,000 bytes over 10 s give a mean of
        // 800,000 bit/s.
        sum.Duration = static_cast<double>(s.EndUnits) * s.UnitSeconds;
        if (sum.Duration > 0) sum.MeanBitrate = static_cast<double>(sum.Bytes) * 8 / sum.Duration;
        Seconds(s);
        if (s.Type == FOURCC_vids) Gops(s);
    }

    static void Seconds(TStreamTable& s) {
        // A header can also put the frames past what a 64-bit count of seconds holds.
        if (s.Frames.empty() || !(s.TimeOf(static_cast<int64_t>(s.Frames.size()) - 1) < 0x1p62)) return;
        const auto secondOf = [&s](size_t i) {
            return static_cast<int64_t>(std::floor(std::max(0.0, s.TimeOf(static_cast<int64_t>(i)))));
        };
        // Negative times count as second 0.
        const int64_t first = secondOf(0), last = std::max(first, secondOf(s.Frames.size() - 1));
        // A broken header can put frames years apart: the seconds are kept to what one frame each fills.
        if (last - first > static_cast<int64_t>(s.Frames.size()) + 1) return;
        s.Seconds.resize(static_cast<size_t>(last - first + 1));
        for (size_t k = 0; k < s.Seconds.size(); ++k) s.Seconds[k].Second = first + static_cast<int64_t>(k);
        for (size_t i = 0; i < s.Frames.size(); ++i) {
            const auto k = static_cast<size_t>(std::clamp<int64_t>(secondOf(i) - first, 0, last - first));
            TStreamSecond& sec = s.Seconds[k];
            if (sec.Frames == 0) sec.FirstFrame = static_cast<int64_t>(i);
            ++sec.Frames;
            sec.Bytes += s.Frames[i].Size;
            sec.KeyFrames += s.Frames[i].Key ? 1 : 0;
        }
        // A second the stream covers only in part (its first or last) counts by the time it covers.
        const double from = std::max(0.0, s.StartSeconds), to = s.EndTime();
        for (const TStreamSecond& sec : s.Seconds) {
            const auto at = static_cast<double>(sec.Second);
            // For example, a stream from 0.4 s to 1.6 s covers 0.6 s of second 0, so 60,000 bytes
            // there give 800,000 bit/s.
            const double covered = std::min(at + 1, to) - std::max(at, from);
            if (covered > 0)
                s.Summary.PeakBitrate = std::max(s.Summary.PeakBitrate, static_cast<double>(sec.Bytes) * 8 / covered);
        }
        // Walking backwards, a second with no frame takes the next filled second's first frame, or
        // the frame count after the last filled one.
        auto next = static_cast<int64_t>(s.Frames.size());
        for (auto k = s.Seconds.rbegin(); k != s.Seconds.rend(); ++k)
            if (k->Frames == 0)
                k->FirstFrame = next;
            else
                next = k->FirstFrame;
    }

    static void Gops(TStreamTable& s) {
        for (size_t i = 0; i < s.Frames.size(); ++i) {
            const TStreamFrame& f = s.Frames[i];
            // Frame 0 always opens a group, even when it is not a key frame, and then
            // StartsWithKey is false.
            if (s.Gops.empty() || f.Key) s.Gops.push_back({static_cast<int64_t>(i), 0, 0, f.Key});
            ++s.Gops.back().Frames;
            s.Gops.back().Bytes += f.Size;
        }
        TStreamSummary& sum = s.Summary;
        int64_t total = 0;
        for (size_t g = 0; g < s.Gops.size(); ++g) {
            const TStreamGop& gop = s.Gops[g];
            const bool closed = g + 1 < s.Gops.size();
            // Groups without a leading key are left out, and the last, open group counts only when
            // no group counted before it. For example, keys at 0, 12 and 24 in 30 frames give
            // groups of 12, 12 and 6; the 6 is skipped, giving a count of 2 and a mean of 12.
            if (!gop.StartsWithKey || (!closed && sum.GopCount > 0)) continue;
            sum.GopMin = sum.GopCount == 0 ? gop.Frames : std::min(sum.GopMin, gop.Frames);
            sum.GopMax = std::max(sum.GopMax, gop.Frames);
            total += gop.Frames;
            ++sum.GopCount;
        }
        if (sum.GopCount > 0) sum.GopMean = static_cast<double>(total) / static_cast<double>(sum.GopCount);
    }

    // An audio stream against the first video stream.
    void Interleave(TStreamTable& a) {
        // The video frame of the audio's time is found by dividing by UnitSeconds, which treats
        // each video frame as one unit. For example, t = 2.0 with start 0 and 0.04 s per frame
        // gives frame 50.
        if (a.Type != FOURCC_auds || a.Frames.empty()) return;
        const auto video = std::find_if(FData.Streams.begin(), FData.Streams.end(), [](const TStreamTable& s) {
            return s.Type == FOURCC_vids && !s.Frames.empty() && s.UnitSeconds > 0;
        });
        if (video == FData.Streams.end()) return;
        const TStreamTable& v = *video;
        TStreamSummary& sum = a.Summary;
        sum.Against = v.Number;
        const auto last = static_cast<int64_t>(v.Frames.size()) - 1;
        size_t before = 0; // the video frames before the audio chunk in the file
        double skew = 0;
        for (size_t i = 0; i < a.Frames.size(); ++i) {
            const TStreamFrame& f = a.Frames[i];
            const double t = a.TimeOf(static_cast<int64_t>(i));
            // Clamped while a double: the audio can lie past the video by more than 2^63 of its frames.
            const double same =
                std::clamp(std::floor((t - v.StartSeconds) / v.UnitSeconds), 0.0, static_cast<double>(last));
            const TStreamFrame& vf = v.Frames[static_cast<size_t>(same)];
            const int64_t distance = f.Offset > vf.Offset ? f.Offset - vf.Offset : vf.Offset - f.Offset;
            if (distance > sum.InterleaveBytes) {
                sum.InterleaveBytes = distance;
                sum.InterleaveFrame = static_cast<int64_t>(i);
            }
            while (before < v.Frames.size() && v.Frames[before].Offset < f.Offset) ++before;
            if (before == 0) continue;
            // For example, audio at 2.0 s after a video frame at 1.5 s lies 0.5 s ahead; the value
            // of largest magnitude is kept with its sign.
            const double ahead = t - v.TimeOf(static_cast<int64_t>(before) - 1);
            if (std::fabs(ahead) > std::fabs(skew)) skew = ahead;
        }
        sum.InterleaveSeconds = skew;
    }

    const TAVIReader& FReader;
    const std::atomic<bool>* FStop;
    // Moved out by Build, so a builder makes one set of tables.
    TStreamsData FData;
    std::vector<THeaderStream> FHeader;
    std::vector<TKeyFrameRule> FRules;
    std::vector<std::vector<TFrameKey>> FKeys;
    std::vector<const TAVICommonChunk*> FIdx1;
    std::vector<const TAVIStdIndexEx*> FStdIndexes;
    // Per stream, the frame after the last one FrameAt matched.
    std::vector<size_t> FCursor;
};

} // namespace

// Takes the last frame starting at or before offset. A frame at 1000 with 20 bytes holds 1000 to
// 1027, and 1028 gives -1.
int64_t TStreamTable::FrameHolding(int64_t offset) const {
    const auto it = std::upper_bound(Frames.begin(), Frames.end(), offset,
                                     [](int64_t o, const TStreamFrame& f) { return o < f.Offset; });
    if (it == Frames.begin()) return -1;
    const TStreamFrame& f = *(it - 1);
    if (offset - f.Offset >= 8 + f.Size) return -1;
    return static_cast<int64_t>(it - 1 - Frames.begin());
}

int64_t TStreamTable::FirstFrameFrom(double t) const {
    // Without time all frames sit at StartSeconds: 0 when t is not later, else the frame count.
    if (UnitSeconds <= 0) return t <= StartSeconds ? 0 : static_cast<int64_t>(Frames.size());
    // For example, start 0, 0.04 s per unit and t = 1.0 give 25 units, and the result is the first
    // frame whose Units is at least 25.
    const double units = (t - StartSeconds) / UnitSeconds;
    const auto it = std::lower_bound(Frames.begin(), Frames.end(), units,
                                     [](const TStreamFrame& f, double u) { return static_cast<double>(f.Units) < u; });
    return static_cast<int64_t>(it - Frames.begin());
}

TStreamsData BuildStreams(const TAVIReader& reader, const std::atomic<bool>* stop) {
    return TBuilder(reader, stop).Build();
}
