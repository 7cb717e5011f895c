/*
 * Scans an input that may hold several recordings one after another, and merges the matching ones
 * into the first recording's plan. ScanRecordings scans the first recording, then follows each
 * scan's NextRecording to scan the next into a fresh plan. A further recording is joined only when
 * the first and the next are both repairable and SameStreams holds. SameStreams compares formats
 * through FormatKey, so fields a writer fills from its own data do not split recordings.
 * JoinRecording moves the next's movi lists into new AVIX parts, shifting its data indices past
 * the first's. Recordings that are not joined are reported with their span.
 */
#include "repair/Recordings.h"

#include "platform/FourCC.h"
#include "repair/Scan.h"

#include <algorithm>

namespace repair {

namespace {
// The stream format without what a writer fills in from the data it has seen: a video format's
// image size and an audio format's byte rate.
std::string FormatKey(const TStreamInfo& s) {
    // Only the copied payload is altered; the plan's stored format stays as read.
    std::string key = s.Format;
    const auto clear = [&](size_t at) {
        // A format too short to hold the field keeps all its bytes, so two short formats still
        // compare on what they do hold.
        if (key.size() >= at + 4) key.replace(at, 4, 4, '\0');
    };
    if (s.Strh.Type == FOURCC_vids) clear(20);
    if (s.Strh.Type == FOURCC_auds) clear(8);
    return key;
}

bool SameStream(const TStreamInfo& a, const TStreamInfo& b) {
    if (a.HasStrh != b.HasStrh) return false;
    // Two streams that both lack a strh count as the same.
    if (!a.HasStrh) return true;
    const AVISTREAMHEADER &x = a.Strh, &y = b.Strh;
    return x.Type == y.Type && x.Handler == y.Handler && x.Scale == y.Scale && x.Rate == y.Rate &&
           x.SampleSize == y.SampleSize && FormatKey(a) == FormatKey(b);
}

bool Repairable(const TPlan& plan) {
    const bool streams =
        std::any_of(plan.Streams.begin(), plan.Streams.end(), [](const TStreamInfo& s) { return s.HasStrh; });
    // A recording needs a header list with avih, at least one stream with a strh, and at least one
    // data chunk.
    return plan.HasHdrl && plan.AvihOffset >= 0 && streams && !plan.Data.empty();
}
} // namespace

bool SameStreams(const TPlan& first, const TPlan& next) {
    if (first.Streams.size() != next.Streams.size()) return false;
    for (size_t i = 0; i < first.Streams.size(); ++i)
        if (!SameStream(first.Streams[i], next.Streams[i])) return false;
    return true;
}

void JoinRecording(TPlan& into, TPlan&& next) {
    // The next's chunks are appended after the first's, so each index it holds grows by this
    // count.
    const size_t base = into.Data.size();
    // Every chunk starts out left out; only those a movi item names get a part below.
    for (TDataChunk& d : next.Data) d.Part = -1;
    for (TPart& part : next.Parts)
        for (TTopItem& item : part.Items) {
            if (item.Kind != TTopItem::TKind::Movi || item.Movi.empty()) continue;
            // Each non-empty movi becomes one new part, and its index is the part count before the
            // push.
            const int index = static_cast<int>(into.Parts.size());
            for (TMoviItem& m : item.Movi) {
                if (m.Kind != TMoviItem::TKind::Data) continue;
                next.Data[m.Data].Part = index;
                m.Data += base;
            }
            TPart joined;
            // -1 marks a part the input lacks, so its RIFF head is written anew rather than
            // copied.
            joined.Offset = -1;
            joined.Form = FOURCC_AVIX;
            joined.Items.push_back(std::move(item));
            into.Parts.push_back(std::move(joined));
        }
    into.Data.insert(into.Data.end(), next.Data.begin(), next.Data.end());
    into.Changes.Append(next.Changes);
    // AVIX parts make the output OpenDML.
    into.OpenDml = true;
}

bool ScanRecordings(TSource& source, const TControl& control, TPlan& plan, std::vector<TOtherRecording>& others) {
    if (!ScanInput(source, control, plan)) return false;
    // Later recordings are joined only to a first recording that can itself be repaired.
    const bool first = Repairable(plan);
    for (int64_t start = plan.NextRecording; start >= 0;) {
        TPlan next;
        // The result is not checked; Repairable on the next plan decides what happens to it.
        ScanInput(source, control, next, start);
        const int64_t end = next.NextRecording >= 0 ? next.NextRecording : source.Size();
        // Kept before the move below, because next cannot be read once JoinRecording has taken it.
        const int64_t following = next.NextRecording;
        const std::string bytes = std::to_string(end - start) + " bytes";
        if (first && Repairable(next) && SameStreams(plan, next)) {
            const size_t chunks = next.Data.size();
            plan.Changes.Add({"RIFF", start, "a further recording, its streams the same as the first's",
                              "'AVI ', " + bytes, "joined as OpenDML parts, " + std::to_string(chunks) + " chunks"});
            JoinRecording(plan, std::move(next));
        } else {
            others.push_back({start, end, Repairable(next)});
        }
        start = following;
    }
    return true;
}

} // namespace repair
