#include "repair/KeyFrames.h"

#include "platform/FourCC.h"

#include <algorithm>

namespace repair {

namespace {
TKeyFrameRule RuleOf(const TStreamInfo& s) {
    return s.HasStrh ? KeyFrameRuleFor(s.Strh.Type, s.Strh.Handler, s.Compression) : TKeyFrameRule::FromIndex;
}

// What the chunk's first bytes say under the rule, read a little first and more only when needed.
std::optional<bool> KeyFromData(TSource& source, TKeyFrameRule rule, const TDataChunk& d, std::vector<uint8_t>& probe) {
    std::optional<bool> key;
    for (const size_t limit : {KeyFrameProbeFirst, KeyFrameProbeMax}) {
        const size_t want = std::min<size_t>(d.Size, limit);
        probe.resize(want);
        if (want > 0 && !source.Read(d.Offset + 8, probe.data(), want)) break;
        key = IsKeyFrame(rule, probe.data(), want, want == d.Size);
        if (key || want == d.Size) break;
    }
    return key;
}

// Audio streams whose every chunk the old index lists without the key flag, where it flags key frames
// elsewhere: GStreamer's way, which readers accept, as they take every audio chunk to stand alone.
// An index whose key flags were all cleared flags no key frame anywhere.
std::vector<bool> UnflaggedAudio(const TPlan& plan) {
    std::vector<bool> unflagged(plan.Streams.size(), false), flagged(plan.Streams.size(), false);
    bool anyKey = false;
    for (const TDataChunk& d : plan.Data) {
        if (!d.HasOldFlags) continue;
        const bool key = (d.OldFlags & AVIIF_KEYFRAME) != 0;
        anyKey = anyKey || key;
        (key ? flagged : unflagged)[static_cast<size_t>(d.Stream)] = true;
    }
    for (size_t i = 0; i < plan.Streams.size(); ++i) {
        const TStreamInfo& s = plan.Streams[i];
        unflagged[i] = anyKey && unflagged[i] && !flagged[i] && s.HasStrh && s.Strh.Type == FOURCC_auds;
    }
    return unflagged;
}
} // namespace

void DecideKeyFrames(TSource& source, const TControl& control, TPlan& plan) {
    std::vector<TKeyFrameRule> rules;
    for (const TStreamInfo& s : plan.Streams) rules.push_back(RuleOf(s));
    const std::vector<bool> unflaggedAudio = UnflaggedAudio(plan);
    std::vector<uint8_t> probe;
    int64_t n = 0;
    for (TDataChunk& d : plan.Data) {
        if (++n % 4096 == 0) control.Check(d.Offset, source.Size());
        const TKeyFrameRule rule = rules[static_cast<size_t>(d.Stream)];
        std::optional<bool> key;
        // Such a stream keeps its way in chunks the old index does not list too (those of a joined
        // recording), so that the indexes written agree with one another.
        if (unflaggedAudio[static_cast<size_t>(d.Stream)]) key = false;
        // A chunk of no bytes holds nothing to decide by (ffmpeg flags none of them).
        else if (d.HasOldFlags && d.Size == 0)
            key = (d.OldFlags & AVIIF_KEYFRAME) != 0;
        else if (rule == TKeyFrameRule::Always)
            key = true;
        else if (rule != TKeyFrameRule::FromIndex)
            key = KeyFromData(source, rule, d, probe);
        if (!key && d.HasOldFlags) key = (d.OldFlags & AVIIF_KEYFRAME) != 0;
        if (!key) {
            key = true;
            d.Guessed = true;
        }
        d.Key = *key;
    }
}

} // namespace repair
