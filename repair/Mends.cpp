#include "repair/Mends.h"

#include "model/ChunkKinds.h"
#include "model/RecordFields.h"
#include "platform/FourCC.h"
#include "repair/Indexes.h"
#include "repair/KeyFrames.h"
#include "repair/Placeholders.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string_view>

namespace repair {

namespace {
// A header chunk bigger than this is copied, not patched: no header is that big.
constexpr int64_t MaxPatchedChunk = int64_t{1} << 20;
// The most a RIFF part may hold, its head included, so that 32-bit sizes and offsets hold in each.
constexpr int64_t MaxPartSize = int64_t{1} << 30;

// The header values the mends write, as the file model declares them.
constexpr const TField<AVIMAINHEADER>& AvihFlags = FieldNamed<AVIMAINHEADER>("Flags");
constexpr const TField<AVIMAINHEADER>& AvihTotalFrames = FieldNamed<AVIMAINHEADER>("TotalFrames");
constexpr const TField<AVIMAINHEADER>& AvihStreams = FieldNamed<AVIMAINHEADER>("Streams");
constexpr const TField<AVISTREAMHEADER>& StrhLength = FieldNamed<AVISTREAMHEADER>("Length");
constexpr const TField<AVISTREAMHEADER>& StrhBufferSize = FieldNamed<AVISTREAMHEADER>("SuggestedBufferSize");
constexpr const TField<AVIEXTHEADER>& DmlhGrandFrames = FieldNamed<AVIEXTHEADER>("GrandFrames");

// Sets a header value where the record as read holds another, and says so under the field's name.
template <typename T>
void SetValue(TChunkEdit& edit, const std::string& chunk, int64_t offset, const T& record, const TField<T>& field,
              uint64_t value) {
    const uint64_t old = field.Get(record, 0);
    if (old == value) return;
    edit.Writes.push_back({&field, value});
    edit.Changes.push_back({chunk, offset, std::string(field.Name), std::to_string(old), std::to_string(value)});
}

// Calls visit with every chunk the output keeps outside movi (lists and their children) and the
// stream whose strl holds it (-1 for none).
void ForEachKeptNode(const TPlan& plan, const std::function<void(const TNode&, int stream)>& visit) {
    std::function<void(const TNode&, int)> walk = [&](const TNode& node, int stream) {
        visit(node, stream);
        const int inner = node.ListType == FOURCC_strl ? StreamOfStrl(plan, node.Offset) : -1;
        for (const TNode& c : node.Children) walk(c, inner);
    };
    for (const TPart& part : plan.Parts)
        for (const TTopItem& item : part.Items)
            if (item.Kind == TTopItem::TKind::Hdrl || item.Kind == TTopItem::TKind::Copy) walk(item.Node, -1);
}

// The least payload readers take a chunk to have: a stream format by its stream's kind (for audio
// the 16 bytes of a PCM format, which has no cbSize), avih and strh as their structures.
int64_t LeastPayload(const TPlan& plan, const TNode& node, int stream) {
    if (node.Id == FOURCC_strf && stream >= 0) {
        const uint32_t type = plan.Streams[static_cast<size_t>(stream)].Strh.Type;
        return type == FOURCC_vids   ? BITMAPINFOHEADER::ByteSize
               : type == FOURCC_auds ? int64_t{16}
               : type == FOURCC_iavs ? DVINFO::ByteSize
                                     : 0;
    }
    if (node.Id == FOURCC_avih || node.Id == FOURCC_strh) return AVIMAINHEADER::ByteSize - 8;
    // Readers take only GrandFrames from dmlh, and GStreamer writes no more; one without it is
    // made as long as common writers make it.
    if (node.Id == FOURCC_dmlh) return node.Payload >= 4 ? 4 : DmlhPayload;
    return 0;
}

// The part's movi chunks, cut where each part fills up: the part each goes to.
std::vector<int> PartsOfChunks(const std::vector<TMoviItem>& movi, int64_t fixed, int64_t indexHeads) {
    const auto chunk = [](const TMoviItem& m) { return 8 + static_cast<int64_t>(m.Size) + (m.Size % 2); };
    std::vector<int> parts;
    int64_t running = fixed;
    int part = 0;
    size_t inPart = 0;
    for (const TMoviItem& m : movi) {
        const bool data = m.Kind == TMoviItem::TKind::Data;
        int64_t cost = chunk(m) + (data ? 8 + (part == 0 ? 16 : 0) : 0);
        if (cost > MaxPartSize - running && inPart > 0) {
            ++part;
            inPart = 0;
            running = 12 + 12 + indexHeads;
            cost = chunk(m) + (data ? 8 : 0);
        }
        running += cost;
        ++inPart;
        parts.push_back(part);
    }
    return parts;
}
// An AVIX part the input lacks, holding an empty movi.
TPart NewAvixPart() {
    TPart part;
    part.Offset = -1;
    part.Form = FOURCC_AVIX;
    TTopItem list;
    list.Kind = TTopItem::TKind::Movi;
    list.Node.Offset = -1;
    list.Node.Id = FOURCC_LIST;
    list.Node.ListType = FOURCC_movi;
    part.Items.push_back(std::move(list));
    return part;
}
} // namespace

int64_t Duration(const TStreamInfo& s, int64_t chunks, int64_t bytes) {
    const uint32_t block = s.BlockAlign != 0 ? s.BlockAlign : s.Strh.SampleSize;
    return s.Strh.SampleSize != 0 && block != 0 ? bytes / block : chunks;
}

void DropSecondMovis(TPlan& plan) {
    for (TPart& part : plan.Parts) {
        bool seen = false;
        for (TTopItem& item : part.Items) {
            if (item.Kind != TTopItem::TKind::Movi) continue;
            if (!seen) {
                seen = true;
                continue;
            }
            for (const TMoviItem& m : item.Movi)
                if (m.Kind == TMoviItem::TKind::Data) plan.Data[m.Data].Part = -1;
            plan.Changes.Add({"LIST movi", item.Node.Offset, "a second movi in one RIFF",
                              std::to_string(item.Movi.size()) + " chunks", "dropped"});
        }
    }
}

// The first part keeps everything it had up to where its movi fills up.
void SplitIntoParts(TPlan& plan) {
    if (plan.OpenDml || plan.Parts.size() != 1) return;
    TPart& first = plan.Parts[0];
    const auto movi = std::find_if(first.Items.begin(), first.Items.end(),
                                   [](const TTopItem& i) { return i.Kind == TTopItem::TKind::Movi; });
    if (movi == first.Items.end()) return;
    const auto streams = static_cast<int64_t>(plan.Streams.size());
    const auto chunk = [](const TMoviItem& m) { return 8 + static_cast<int64_t>(m.Size) + (m.Size % 2); };
    const int64_t indexHeads = streams * 32;
    // All of the first part but its movi's chunks, and the room of the OpenDML headers it gains.
    int64_t fixed = 12 + 12 + 8 + streams * (8 + 24 + 16 * 256) + 8 + 4 + 8 + 248 + indexHeads + (int64_t{1} << 20);
    for (const TTopItem& item : first.Items)
        if (item.Kind != TTopItem::TKind::Movi && item.Kind != TTopItem::TKind::Idx1)
            fixed += 8 + item.Node.Payload + (item.Node.Payload % 2);
    int64_t whole = fixed;
    for (const TMoviItem& m : movi->Movi) whole += chunk(m) + (m.Kind == TMoviItem::TKind::Data ? 16 + 8 : 0);
    if (whole <= MaxPartSize) return;

    const std::vector<int> parts = PartsOfChunks(movi->Movi, fixed, indexHeads);
    // Parts are added as the chunks reach them, which moves the first part's items: from here on
    // the movi is named by its place.
    const auto moviIndex = static_cast<size_t>(movi - first.Items.begin());
    const std::vector<TMoviItem> items = std::move(movi->Movi);
    std::vector<TMoviItem> kept;
    for (size_t i = 0; i < items.size(); ++i) {
        const TMoviItem& m = items[i];
        if (m.Kind == TMoviItem::TKind::Data) plan.Data[m.Data].Part = parts[i];
        if (parts[i] == 0) {
            kept.push_back(m);
            continue;
        }
        if (parts[i] == static_cast<int>(plan.Parts.size())) plan.Parts.push_back(NewAvixPart());
        TTopItem& list = plan.Parts.back().Items.front();
        list.Movi.push_back(m);
        list.MoviEnd = m.Offset + chunk(m);
    }
    plan.Parts[0].Items[moviIndex].Movi = std::move(kept);
    plan.OpenDml = true;
    plan.Split = true;
}

void CountStreams(TPlan& plan) {
    for (const TDataChunk& d : plan.Data) {
        if (d.Part < 0) continue;
        TStreamInfo& s = plan.Streams[static_cast<size_t>(d.Stream)];
        ++s.Chunks;
        if (d.Part == 0) ++s.ChunksFirstPart;
        s.Bytes += d.Size;
        s.MaxSize = std::max(s.MaxSize, d.Size);
        s.MinSize = s.MinSize < 0 ? d.Size : std::min<int64_t>(s.MinSize, d.Size);
    }
    // As common writers count: the frames of the longest video stream, in the first part for avih
    // and in all of them for dmlh.
    for (const TStreamInfo& s : plan.Streams)
        if (s.HasStrh && s.Strh.Type == FOURCC_vids) {
            plan.TotalFrames = std::max<int64_t>(plan.TotalFrames, s.ChunksFirstPart);
            plan.GrandFrames = std::max<int64_t>(plan.GrandFrames, s.Chunks);
        }
}

// What a common writer does consistently and readers accept is its convention, not damage: the
// values below are kept where the data shows the writer's way of counting.
namespace {

// GStreamer takes an audio stream's Length from its duration, which misses the samples held by a few
// (one for PCM): less than a chunk holds, where a chunk lost or added always differs by a chunk.
bool LengthIsDuration(const TStreamInfo& s, int64_t samples) {
    const AVISTREAMHEADER& h = s.Strh;
    return h.Type == FOURCC_auds && h.SampleSize != 0 && s.MinSize > 0 &&
           std::llabs(int64_t{h.Length} - samples) < s.MinSize / h.SampleSize;
}

// The first chunk of the second RIFF's movi that is neither JUNK nor a list, or null.
const TDataChunk* OpeningOfSecondPart(const TPlan& plan) {
    if (plan.Split || plan.Parts.size() < 2 || plan.Parts[1].Form != FOURCC_AVIX) return nullptr;
    for (const TTopItem& item : plan.Parts[1].Items) {
        if (item.Kind != TTopItem::TKind::Movi) continue;
        for (const TMoviItem& m : item.Movi) {
            if (m.Id == FOURCC_JUNK || m.Id == FOURCC_LIST) continue;
            return m.Kind == TMoviItem::TKind::Data ? &plan.Data[m.Data] : nullptr;
        }
        return nullptr;
    }
    return nullptr;
}

// ffmpeg counts in TotalFrames the frame that opens the AVIX part when the first part ends right
// before it; readers take the count from the indexes and the strh Length.
bool CountsFrameOpeningNextPart(const TPlan& plan) {
    const TDataChunk* opening = OpeningOfSecondPart(plan);
    if (opening == nullptr || opening->Part != 1 || plan.Avih.TotalFrames != plan.TotalFrames + 1) return false;
    const TStreamInfo& s = plan.Streams[static_cast<size_t>(opening->Stream)];
    return s.HasStrh && s.Strh.Type == FOURCC_vids && s.ChunksFirstPart == plan.TotalFrames;
}

// mencoder writes the first part's frame count as GrandFrames, the same as avih TotalFrames.
bool GrandFramesCountFirstPart(const TPlan& plan) {
    return !plan.Split && plan.Parts.size() > 1 && plan.Dmlh.GrandFrames == plan.TotalFrames &&
           plan.Avih.TotalFrames == plan.TotalFrames;
}
} // namespace

// The chunks that hold these values get an edit even where no value changes: a header the repair
// patches is always made anew, an odd one's pad byte a zero.
void MendHeaderValues(TPlan& plan) {
    ForEachKeptNode(plan, [&](const TNode& node, int stream) {
        if (node.IsList() || node.Payload > MaxPatchedChunk) return;
        if (node.Offset == plan.AvihOffset) {
            TChunkEdit& edit = plan.Edits[node.Offset];
            const AVIMAINHEADER& h = plan.Avih;
            SetValue(edit, "avih", node.Offset, h, AvihFlags, h.Flags | AVIF_HASINDEX);
            SetValue(edit, "avih", node.Offset, h, AvihTotalFrames,
                     CountsFrameOpeningNextPart(plan) ? h.TotalFrames : Clamp(plan.TotalFrames));
            SetValue(edit, "avih", node.Offset, h, AvihStreams, static_cast<uint32_t>(plan.Streams.size()));
        } else if (node.Offset == plan.DmlhOffset) {
            const uint32_t grand = GrandFramesCountFirstPart(plan) ? plan.Dmlh.GrandFrames : Clamp(plan.GrandFrames);
            SetValue(plan.Edits[node.Offset], "dmlh", node.Offset, plan.Dmlh, DmlhGrandFrames, grand);
        }
        // A strh is its own strl's, so only that stream's is looked at.
        if (stream >= 0) {
            const TStreamInfo& s = plan.Streams[static_cast<size_t>(stream)];
            if (s.StrhOffset != node.Offset) return;
            TChunkEdit& edit = plan.Edits[node.Offset];
            const int64_t length = Duration(s, s.Chunks, s.Bytes);
            if (!LengthIsDuration(s, length)) SetValue(edit, "strh", node.Offset, s.Strh, StrhLength, Clamp(length));
            // 0 says "unknown", which no reader takes for too small.
            const uint32_t buffer = s.Strh.SuggestedBufferSize;
            if (buffer != 0 && buffer < s.MaxSize)
                SetValue(edit, "strh", node.Offset, s.Strh, StrhBufferSize, s.MaxSize);
        }
    });
}

// Each gets the length readers expect; the layout writes zeros after its own bytes.
void MendShortChunks(TPlan& plan) {
    ForEachKeptNode(plan, [&](const TNode& node, int stream) {
        if (node.IsList()) return;
        const int64_t least = LeastPayload(plan, node, stream);
        if (node.Payload >= least) return;
        TChunkEdit& edit = plan.Edits[node.Offset];
        edit.Length = least;
        edit.Changes.push_back(
            {FourCCToStr(node.Id), node.Offset, "size", std::to_string(node.Payload), std::to_string(least)});
    });
}

// Audio in a video stream or video in an audio one: which the data is cannot be told from its id, so
// it is kept as it is, with one note for each stream. A stream of a type neither video nor audio
// that holds both kinds is told the same way: its audio chunks are counted.
constexpr std::string_view MisfitWhat = "data of a kind its stream does not take";

void NoteMisfitData(TPlan& plan) {
    std::vector<int64_t> count(plan.Streams.size(), 0);
    std::vector<const TDataChunk*> first(plan.Streams.size(), nullptr);
    std::vector<bool> hasVideo(plan.Streams.size(), false);
    for (const TDataChunk& d : plan.Data)
        if (d.Part >= 0 && static_cast<size_t>(d.Stream) < plan.Streams.size() && IsVideoKind(DataKindOf(d.Id)))
            hasVideo[static_cast<size_t>(d.Stream)] = true;
    for (const TDataChunk& d : plan.Data) {
        const auto at = static_cast<size_t>(d.Stream);
        if (d.Part < 0 || at >= plan.Streams.size()) continue;
        const uint32_t type = plan.Streams[at].Strh.Type;
        const TDataKind kind = DataKindOf(d.Id);
        const bool videoLike = type == FOURCC_vids || type == FOURCC_iavs;
        const bool otherType = !videoLike && type != FOURCC_auds;
        const bool audioMisfit = kind == TDataKind::Audio && (videoLike || (otherType && hasVideo[at]));
        if (!(audioMisfit || (type == FOURCC_auds && IsVideoKind(kind)))) continue;
        if (count[at]++ == 0) first[at] = &d;
    }
    for (size_t i = 0; i < count.size(); ++i)
        if (count[i] > 0)
            plan.Notes.push_back({FourCCToStr(first[i]->Id), first[i]->Offset, std::string(MisfitWhat),
                                  std::to_string(count[i]) + " chunk(s) in stream " + std::to_string(i) + " of type '" +
                                      FourCCToStr(plan.Streams[i].Strh.Type) + "'",
                                  "left as it is"});
}

// A standard index names one chunk id for all its entries: in a copy with OpenDML indexes, the chunks
// of a stream under another id than the one its index names (both 'dc' and 'db', say) cannot be
// listed right there. Which of them the stream's data truly is cannot be told, so they are kept with
// one note.
void NoteMixedIds(TPlan& plan) {
    if (!plan.OpenDml) return;
    std::vector<int64_t> count(plan.Streams.size(), 0);
    std::vector<uint32_t> id(plan.Streams.size());
    for (size_t i = 0; i < id.size(); ++i) id[i] = ChunkIdOf(plan, static_cast<int>(i));
    std::vector<const TDataChunk*> first(plan.Streams.size(), nullptr);
    for (const TDataChunk& d : plan.Data) {
        const auto at = static_cast<size_t>(d.Stream);
        if (d.Part < 0 || at >= plan.Streams.size()) continue;
        if (d.Id != id[at] && count[at]++ == 0) first[at] = &d;
    }
    const auto told = [&plan](const TDataChunk* d) {
        return std::any_of(plan.Notes.begin(), plan.Notes.end(), [d](const TRepairChange& n) {
            return n.What == MisfitWhat && n.Chunk == FourCCToStr(d->Id);
        });
    };
    for (size_t i = 0; i < count.size(); ++i)
        if (count[i] > 0 && !told(first[i]))
            plan.Notes.push_back({FourCCToStr(first[i]->Id), first[i]->Offset,
                                  "data under another id than its stream's first, which its standard index names",
                                  std::to_string(count[i]) + " chunk(s) in stream " + std::to_string(i) + " beside '" +
                                      FourCCToStr(id[i]) + "'",
                                  "left as it is"});
}

void FindNotes(TPlan& plan) {
    NoteMisfitData(plan);
    NoteMixedIds(plan);
    const auto video = std::find_if(plan.Streams.begin(), plan.Streams.end(),
                                    [](const TStreamInfo& s) { return s.HasStrh && s.Strh.Type == FOURCC_vids; });
    if (video == plan.Streams.end() || plan.AvihOffset < 0) return;
    const AVIMAINHEADER& h = plan.Avih;
    if (video->Strh.Rate != 0) {
        const double perFrame = 1e6 * video->Strh.Scale / video->Strh.Rate;
        if (std::abs(perFrame - h.MicroSecPerFrame) > 1.0)
            plan.Notes.push_back({"avih", plan.AvihOffset, "MicroSecPerFrame against the video frame rate",
                                  std::to_string(h.MicroSecPerFrame) + " vs " + std::to_string(video->Strh.Rate) + "/" +
                                      std::to_string(video->Strh.Scale),
                                  "left as it is"});
    }
    const int64_t height = video->Height < 0 ? -int64_t{video->Height} : video->Height;
    if (video->Width != 0 && (h.Width != static_cast<uint32_t>(video->Width) || h.Height != height))
        plan.Notes.push_back({"avih", plan.AvihOffset, "frame size against the video format",
                              std::to_string(h.Width) + "x" + std::to_string(h.Height) + " vs " +
                                  std::to_string(video->Width) + "x" + std::to_string(height),
                              "left as it is"});
}

void ApplyMends(TSource& source, const TControl& control, TPlan& plan) {
    DropSecondMovis(plan);
    DecideKeyFrames(source, control, plan);
    SplitIntoParts(plan);
    CountStreams(plan);
    FillPlaceholders(source, plan);
    MendHeaderValues(plan);
    MendShortChunks(plan);
    FindNotes(plan);
}

} // namespace repair
