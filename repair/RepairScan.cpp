/*
 * Scans a damaged AVI input into a plan: its RIFF parts, their top-level chunks, the stream
 * headers, every data chunk in the movi lists, and the old index entries that match those chunks.
 * TScanner moves forward only: ParseChildren walks each part and stops at a movi, ParseMovi reads
 * that movi, and parsing resumes where it ends. Each deviation found is recorded on the plan as a
 * change. Old idx1 and standard indexes are read last, once the data chunk list is complete and in
 * file order. TSource serves every read, and DecideKeyFrames later marks each data chunk as a key
 * frame or not.
 */
#include "repair/RepairScan.h"

#include "platform/FourCC.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace repair {

EInputRead::EInputRead(int error) : std::runtime_error(std::strerror(error)), FError(error) {}
// Used where no errno describes the fault, such as the input shrinking during a read; the code
// still travels with the reason.
EInputRead::EInputRead(int error, const std::string& reason) : std::runtime_error(reason), FError(error) {}

// Long loops call this now and then. A raised stop flag throws EStopped so the whole scan unwinds.
// Progress is reported out of twice the input's size because the scan is the first of two passes.
void TScanControl::Check(int64_t done, int64_t inputSize) const {
    if (Stop != nullptr && Stop->load(std::memory_order_relaxed)) throw EStopped{};
    if (Progress) Progress(done, 2 * inputSize);
}

// Fixed width of 16 upper-case digits: 255 gives "0x00000000000000FF". A negative value prints as
// its 64-bit two's-complement pattern.
std::string Hex(int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(value));
    return text;
}

namespace {
// Reads of at most a quarter of this (16 KiB) go through the mapping or the cached window in
// TSource::Read. Larger reads go straight to pread.
constexpr size_t WindowSize = size_t{64} << 10;
constexpr uint32_t KeyFlag = AVIIF_KEYFRAME;
// In an OpenDML standard index entry, the top bit of the size word marks a chunk that is not a key
// frame.
constexpr uint32_t StdIndexNotKey = 0x80000000;

// Rejects noise taken for a chunk head: each of the four bytes must lie in 0x20..0x7E.
bool Printable(uint32_t id) {
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(FourCCChar(id, i));
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only the kinds a reader finds in a movi: a chunk of another kind is no frame or sample to keep,
// and an index entry for it would point where a reader sees no chunk.
bool IsDataId(uint32_t id) {
    // "00dc", "01db" and "12wb" pass. "00pc", "ix00" and "a0dc" do not.
    const char c2 = FourCCChar(id, 2), c3 = FourCCChar(id, 3);
    return IsDigit(FourCCChar(id, 0)) && IsDigit(FourCCChar(id, 1)) &&
           ((c2 == 'd' && (c3 == 'c' || c3 == 'b')) || (c2 == 'w' && c3 == 'b'));
}
// Palette changes (pc) and text (tx) belong to their stream too. The file model does not take them
// for chunks in a movi, so they are neither counted nor indexed, but kept where they are: they are
// data of the file that a player may use.
bool IsKeptOtherId(uint32_t id) {
    const char c2 = FourCCChar(id, 2), c3 = FourCCChar(id, 3);
    return IsDigit(FourCCChar(id, 0)) && IsDigit(FourCCChar(id, 1)) &&
           ((c2 == 'p' && c3 == 'c') || (c2 == 't' && c3 == 'x'));
}
// Only "ix" followed by two digits ("ix00".."ix99") is taken for a standard index inside a movi.
// ReadAsStdIndex below is wider.
bool IsStdIndexId(uint32_t id) {
    return FourCCChar(id, 0) == 'i' && FourCCChar(id, 1) == 'x' && IsDigit(FourCCChar(id, 2)) &&
           IsDigit(FourCCChar(id, 3));
}
// What readers take for a standard index wherever it stands: any id beginning with "ix".
bool ReadAsStdIndex(uint32_t id) { return FourCCChar(id, 0) == 'i' && FourCCChar(id, 1) == 'x'; }
// Two decimal digits starting at character first: "01wb" with first 0 gives 1, and "ix12" with
// first 2 gives 12. Callers check both are digits, so the result is 0..99.
int StreamOf(uint32_t id, int first) { return (FourCCChar(id, first) - '0') * 10 + (FourCCChar(id, first + 1) - '0'); }

std::string Name(uint32_t id) {
    std::string s = FourCCToStr(id);
    return s;
}

// Where the scan of one list is and what may follow.
enum class TLevel { Riff, Hdrl, Strl, Odml, OtherList, Movi };

// Holds the plan it fills and the old indexes it meets. Those indexes are matched only after Run
// has scanned every part.
class TScanner {
public:
    TScanner(TSource& source, const TScanControl& control, TPlan& plan)
        : FSource(source), FControl(control), FPlan(plan), FEnd(source.Size()) {}

    bool Run();

private:
    // What the chunk at offset is, when it looks like a chunk that ends inside the file.
    struct THead {
        uint32_t Id = 0, Size = 0, ListType = 0;
        bool Valid = false; // readable, printable id, and for a list its type readable
    };
    // Valid needs the 8-byte head inside the file and a printable id. For RIFF or LIST it also
    // needs a size of at least 4 and a printable type. Whether the payload fits is left to the
    // callers.
    THead HeadAt(int64_t offset);
    // A chunk this level owns for certain, so that a declared end just before it is wrong.
    bool Owns(TLevel level, const THead& h) const;
    // A chunk that may stand at this level.
    bool Admits(TLevel level, const THead& h) const;
    // Pad handling after a payload that ends at offset: whether a pad byte is there.
    bool PadAt(TLevel level, int64_t offset, int64_t listEnd);
    // A whole chunk that may stand at this level, or one that ends the list.
    bool FitsAt(TLevel level, int64_t offset);

    void Change(const std::string& chunk, int64_t offset, const std::string& what, const std::string& from,
                const std::string& to) {
        FPlan.Changes.push_back({chunk, offset, what, from, to});
    }
    // Reads the children of a list from start on; returns where the list really ends.
    int64_t ParseChildren(TNode& list, TLevel level, int64_t start, int64_t declaredEnd);
    void ParseMovi(TTopItem& item, int partIndex);
    void ReadHeaders(const TNode& hdrl);
    void ReadStrl(const TNode& strl);
    void ReadOldIdx1(const TNode& idx1, int64_t moviFourCC);
    void ReadOldStdIndex(const TMoviItem& ix);
    bool NextPart(int64_t& pos);
    [[nodiscard]] TDataChunk* DataAt(int64_t offset);

    TSource& FSource;
    const TScanControl& FControl;
    TPlan& FPlan;
    int64_t FEnd;
    std::vector<std::pair<TNode, int64_t>> FOldIdx1; // with the movi fourcc offset before it
    std::vector<TMoviItem> FOldStdIndexes;
};

TScanner::THead TScanner::HeadAt(int64_t offset) {
    THead h;
    if (offset < 0 || offset + 8 > FEnd || !FSource.Head(offset, h.Id, h.Size) || !Printable(h.Id)) return h;
    if (h.Id == FOURCC_LIST || h.Id == FOURCC_RIFF) {
        uint8_t type[4];
        if (h.Size < 4 || !FSource.Read(offset + 8, type, 4)) return h;
        h.ListType = GetU32LE(type);
        if (!Printable(h.ListType)) return h;
    }
    h.Valid = true;
    return h;
}

// When a list's declared end falls just before a chunk owned here, the size is taken as wrong and
// the list goes on. Example: a RIFF whose declared end stops just before its idx1 still gets that
// idx1.
bool TScanner::Owns(TLevel level, const THead& h) const {
    const bool list = h.Id == FOURCC_LIST;
    switch (level) {
    case TLevel::Riff: return h.Id == FOURCC_idx1 || (list && h.ListType != FOURCC_rec && h.ListType != FOURCC_strl);
    case TLevel::Hdrl: return h.Id == FOURCC_avih || (list && (h.ListType == FOURCC_strl || h.ListType == FOURCC_odml));
    case TLevel::Strl:
        return h.Id == FOURCC_strh || h.Id == FOURCC_strf || h.Id == MakeFourCC("strd") || h.Id == MakeFourCC("strn") ||
               h.Id == FOURCC_indx || h.Id == MakeFourCC("vprp");
    case TLevel::Odml: return h.Id == FOURCC_dmlh;
    case TLevel::OtherList: return false;
    case TLevel::Movi:
        return IsDataId(h.Id) || IsKeptOtherId(h.Id) || IsStdIndexId(h.Id) || (list && h.ListType == FOURCC_rec);
    }
    return false;
}

// A RIFF head is never admitted, so a new RIFF ends any list. In a movi, JUNK is admitted beside
// the chunks the movi owns.
bool TScanner::Admits(TLevel level, const THead& h) const {
    if (!h.Valid || h.Id == FOURCC_RIFF) return false;
    const bool list = h.Id == FOURCC_LIST;
    switch (level) {
    case TLevel::Riff: return !IsDataId(h.Id) && !IsStdIndexId(h.Id) && !(list && h.ListType == FOURCC_strl);
    case TLevel::Hdrl:
        return !IsDataId(h.Id) && h.Id != FOURCC_idx1 &&
               (!list || h.ListType == FOURCC_strl || h.ListType == FOURCC_odml);
    case TLevel::Strl:
    case TLevel::Odml: return !list && !IsDataId(h.Id) && h.Id != FOURCC_idx1 && h.Id != FOURCC_avih;
    case TLevel::OtherList: return !list && !IsDataId(h.Id) && h.Id != FOURCC_idx1 && h.Id != FOURCC_JUNK;
    case TLevel::Movi: return Owns(TLevel::Movi, h) || h.Id == FOURCC_JUNK;
    }
    return false;
}

// The chunk must lie wholly inside the file. idx1, LIST and RIFF are accepted at any level because
// each can follow the end of a list.
bool TScanner::FitsAt(TLevel level, int64_t offset) {
    const THead h = HeadAt(offset);
    if (!h.Valid || offset + 8 + static_cast<int64_t>(h.Size) > FEnd) return false;
    return Admits(level, h) || h.Id == FOURCC_idx1 || h.Id == FOURCC_LIST || h.Id == FOURCC_RIFF;
}

// The byte after an odd payload counts as a pad when it is the last byte of the file or the list,
// or when a fitting chunk starts one byte later. Otherwise it counts as a pad only if no fitting
// chunk starts at offset itself. When offset is at the file's end, there is no pad.
bool TScanner::PadAt(TLevel level, int64_t offset, int64_t listEnd) {
    if (offset >= FEnd) return false;
    if (offset + 1 == FEnd || offset + 1 == listEnd || FitsAt(level, offset + 1)) return true;
    return !FitsAt(level, offset);
}

// Stops at the first head this level does not admit. The returned position replaces the declared
// size in the caller, so a list's payload becomes what was really parsed.
int64_t TScanner::ParseChildren(TNode& list, TLevel level, int64_t start, int64_t declaredEnd) {
    int64_t pos = start;
    while (pos < FEnd) {
        const THead h = HeadAt(pos);
        // At the declared end, the scan goes past it only for a chunk this level certainly owns.
        if (pos == declaredEnd && !(h.Valid && Owns(level, h))) break;
        if (!Admits(level, h)) break;
        const int64_t payload = static_cast<int64_t>(h.Size);
        const bool movi = h.Id == FOURCC_LIST && h.ListType == FOURCC_movi;
        // A chunk running past the file's end is dropped and parsing ends there. A movi is exempt
        // because ParseMovi handles its cut-off contents chunk by chunk.
        if (pos + 8 + payload > FEnd && !movi) {
            Change(Name(h.Id), pos, "cut off by the end of the file",
                   std::to_string(FEnd - pos - 8) + " of " + std::to_string(payload) + " bytes", "dropped");
            pos = FEnd;
            break;
        }
        if (ReadAsStdIndex(h.Id)) {
            // A standard index belongs in a movi, where the repair writes new ones; elsewhere it is a
            // stale copy that readers would still take for an index.
            Change(Name(h.Id), pos, "index out of place", std::to_string(payload) + " bytes", "dropped");
            // The stale index is skipped with its pad, so the scan goes on behind it.
            pos += 8 + payload;
            if (payload % 2 != 0 && PadAt(level, pos, declaredEnd)) ++pos;
            continue;
        }
        TNode node;
        node.Offset = pos;
        node.Id = h.Id;
        node.Declared = h.Size;
        node.Payload = payload;
        if (h.Id == FOURCC_LIST) {
            node.ListType = h.ListType;
            const TLevel inner = h.ListType == FOURCC_strl   ? TLevel::Strl
                                 : h.ListType == FOURCC_odml ? TLevel::Odml
                                 : h.ListType == FOURCC_hdrl ? TLevel::Hdrl
                                                             : TLevel::OtherList;
            if (movi) {
                // Only the list type is kept as payload. The movi's contents are read by ParseMovi
                // into the item's Movi list, and pos stays at the movi's head.
                node.Payload = 4;
                list.Children.push_back(std::move(node));
                return pos; // the caller reads movi itself
            }
            // The inner list is read from after its type to its declared end. Example: a strl at
            // 500 declared as 100 bytes, whose parse really ends at 700, gets a payload of
            // 700-500-8 = 192.
            const int64_t end = ParseChildren(node, inner, pos + 12, pos + 8 + payload);
            node.Payload = end - pos - 8;
        }
        pos += 8 + node.Payload;
        if (node.Payload % 2 != 0) {
            node.PadPresent = PadAt(level, pos, declaredEnd);
            if (node.PadPresent)
                ++pos;
            else
                Change(Name(node.Id), node.Offset, "pad byte", "missing", "added");
        }
        list.Children.push_back(std::move(node));
    }
    return pos;
}

// The binary search relies on FPlan.Data being in offset order, which holds because ParseMovi
// appends chunks as it moves forward. Returns null unless a chunk starts exactly at offset.
TDataChunk* TScanner::DataAt(int64_t offset) {
    auto it = std::lower_bound(FPlan.Data.begin(), FPlan.Data.end(), offset,
                               [](const TDataChunk& d, int64_t o) { return d.Offset < o; });
    return it != FPlan.Data.end() && it->Offset == offset ? &*it : nullptr;
}

// Walks the movi starting past its 12-byte "LIST size movi". Bytes that form no admitted chunk
// become a stray run, advanced one byte at a time and reported once by endStray. The walk ends at
// the declared end unless the movi owns the next chunk, at a whole idx1 or LIST, or at a RIFF AVIX
// head.
void TScanner::ParseMovi(TTopItem& item, int partIndex) {
    const int64_t start = item.Node.Offset + 12;
    const int64_t declaredEnd = item.Node.Offset + 8 + static_cast<int64_t>(item.Node.Declared);
    const int streams = static_cast<int>(FPlan.Streams.size());
    int64_t pos = start;
    int64_t strayStart = -1;
    const auto endStray = [&](int64_t at) {
        if (strayStart < 0) return;
        Change("stray bytes", strayStart, "in movi", std::to_string(at - strayStart) + " bytes", "dropped");
        strayStart = -1;
    };
    int64_t lastProgress = 0;
    // The old idx1 after the movi tells how many chunks to expect, which spares growing the lists
    // entry by entry in a file of many chunks.
    if (const THead idx1 = HeadAt(declaredEnd); idx1.Valid && idx1.Id == FOURCC_idx1) {
        // idx1 entries are 16 bytes each, so 160000 bytes promise 10000 chunks. The cap at a
        // sixteenth of the file's size keeps a damaged size field from reserving far more than the
        // file holds.
        const size_t expected = std::min<size_t>(idx1.Size / TAVIidx1Entry::ByteSize, static_cast<size_t>(FEnd / 16));
        FPlan.Data.reserve(FPlan.Data.size() + expected);
        item.Movi.reserve(expected);
    }
    while (pos < FEnd) {
        // Reports progress and checks the stop flag every 16 MiB of movi.
        if (pos - lastProgress >= (int64_t{16} << 20)) {
            FControl.Check(pos, FEnd);
            lastProgress = pos;
        }
        const THead h = HeadAt(pos);
        // Fewer than 8 bytes are left outside a stray run. Inside a run, those bytes join the run
        // and are reported by endStray at the end.
        if (strayStart < 0 && pos + 8 > FEnd) {
            Change("chunk head", pos, "cut off by the end of the file", std::to_string(FEnd - pos) + " bytes",
                   "dropped");
            pos = FEnd;
            break;
        }
        if (strayStart < 0 && pos == declaredEnd && !(h.Valid && Owns(TLevel::Movi, h))) break;
        const bool whole = h.Valid && pos + 8 + static_cast<int64_t>(h.Size) <= FEnd;
        if (h.Valid && Admits(TLevel::Movi, h) && h.Id != FOURCC_LIST) {
            if (!whole) {
                // Within a stray run, a head whose payload runs past the end is not trusted, so
                // the search moves on one byte.
                if (strayStart >= 0) {
                    // Only a chunk head that fits counts as the end of a stray run.
                    ++pos;
                    continue;
                }
                Change(Name(h.Id), pos, "cut off by the end of the file",
                       std::to_string(FEnd - pos - 8) + " of " + std::to_string(h.Size) + " bytes", "dropped");
                pos = FEnd;
                break;
            }
            endStray(pos);
            TMoviItem m;
            m.Offset = pos;
            m.Id = h.Id;
            m.Size = h.Size;
            pos += 8 + static_cast<int64_t>(h.Size);
            if (h.Size % 2 != 0) {
                m.PadPresent = PadAt(TLevel::Movi, pos, declaredEnd);
                if (m.PadPresent)
                    ++pos;
                else
                    Change(Name(h.Id), m.Offset, "pad byte", "missing", "added");
            }
            if (IsDataId(h.Id)) {
                const int stream = StreamOf(h.Id, 0);
                // The stream number comes from the chunk id and must be below the number of strl
                // lists read. Otherwise continue leaves the chunk out of both the movi items and
                // the data list.
                if (stream >= streams) {
                    Change(Name(h.Id), m.Offset, "stream " + std::to_string(stream) + " does not exist",
                           std::to_string(h.Size) + " bytes", "dropped");
                    continue;
                }
                m.Kind = TMoviItem::TKind::Data;
                // m.Data is the index that the chunk pushed just below will have in FPlan.Data.
                m.Data = FPlan.Data.size();
                TDataChunk d;
                d.Offset = m.Offset;
                d.Id = h.Id;
                d.Size = h.Size;
                d.Stream = stream;
                d.Part = partIndex;
                d.PadPresent = m.PadPresent;
                FPlan.Data.push_back(d);
            } else if (IsKeptOtherId(h.Id)) {
                const int stream = StreamOf(h.Id, 0);
                if (stream >= streams) {
                    Change(Name(h.Id), m.Offset, "stream " + std::to_string(stream) + " does not exist",
                           std::to_string(h.Size) + " bytes", "dropped");
                    continue;
                }
            } else if (IsStdIndexId(h.Id)) {
                // The index is queued for ReadOldStdIndex and marks the file OpenDML before its
                // stream is checked. Even an index dropped for its stream number still counts for
                // both.
                m.Kind = TMoviItem::TKind::StdIndex;
                m.Stream = StreamOf(h.Id, 2);
                FPlan.OpenDml = true;
                FOldStdIndexes.push_back(m);
                if (m.Stream >= streams) {
                    Change(Name(h.Id), m.Offset, "stream " + std::to_string(m.Stream) + " does not exist",
                           std::to_string(h.Size) + " bytes", "dropped");
                    continue;
                }
            }
            item.Movi.push_back(m);
            continue;
        }
        // Only the rec's 12-byte head is skipped, so its children are scanned as ordinary movi
        // chunks. The rec's own size is not used.
        if (h.Valid && h.Id == FOURCC_LIST && h.ListType == FOURCC_rec && whole) {
            // The grouping adds nothing a player needs; its chunks are kept, one after another.
            endStray(pos);
            Change("LIST rec ", pos, "grouping", "list", "dropped (its chunks kept)");
            pos += 12;
            continue;
        }
        // The end of movi: the chunks that follow it in a RIFF, or the next RIFF.
        if (whole && (h.Id == FOURCC_idx1 || h.Id == FOURCC_LIST || h.Id == FOURCC_JUNK)) break;
        // A RIFF AVIX head ends the movi even when its declared size runs past the file.
        if (h.Valid && h.Id == FOURCC_RIFF && h.ListType == FOURCC_AVIX) break;
        if (strayStart < 0) strayStart = pos;
        ++pos;
    }
    endStray(pos);
    // Run resumes the part's top-level parse here.
    item.MoviEnd = pos;
}

void TScanner::ReadStrl(const TNode& strl) {
    TStreamInfo s;
    s.StrlOffset = strl.Offset;
    for (const TNode& c : strl.Children) {
        // AVISTREAMHEADER::ByteSize includes the 8-byte head, so the read starts at the chunk's
        // offset. Only the first strh large enough counts.
        if (c.Id == FOURCC_strh && !s.HasStrh && c.Payload >= AVISTREAMHEADER::ByteSize - 8) {
            uint8_t b[AVISTREAMHEADER::ByteSize];
            if (!FSource.Read(c.Offset, b, sizeof b)) continue;
            s.Strh = DecodeAVIStreamHeader(b);
            s.HasStrh = true;
            s.StrhOffset = c.Offset;
        } else if (c.Id == FOURCC_strf && s.HasStrh) {
            uint8_t b[BITMAPINFOHEADER::ByteSize] = {};
            // A short strf leaves the rest of the buffer zeroed. Video fields are taken only from
            // a full BITMAPINFOHEADER, and audio needs the 16 bytes that hold BlockAlign.
            const size_t n = static_cast<size_t>(std::min<int64_t>(c.Payload, sizeof b));
            if (!FSource.Read(c.Offset + 8, b, n)) continue;
            if (s.Strh.Type == FOURCC_vids && n >= BITMAPINFOHEADER::ByteSize) {
                const BITMAPINFOHEADER f = DecodeBitmapInfoHeader(b);
                s.Compression = f.Compression;
                s.Width = f.Width;
                s.Height = f.Height;
            } else if (s.Strh.Type == FOURCC_auds && n >= 16)
                s.BlockAlign = DecodeWaveFormatEx(b).BlockAlign;
        } else if (c.Id == FOURCC_indx) {
            s.IndxOffset = c.Offset;
            FPlan.OpenDml = true;
        } else if (c.Id == FOURCC_JUNK && s.IndxOffset < 0 && c.Payload >= 24) {
            // An OpenDML writer reserves the super index's room as JUNK until it is needed.
            uint8_t b[24];
            // An AVISUPERINDEX header has wLongsPerEntry 4 and bIndexType 0 (index of indexes).
            // Any other JUNK is remembered, the first one only, as spare room.
            if (FSource.Read(c.Offset + 8, b, sizeof b) && GetU16LE(b) == 4 && b[3] == 0)
                s.IndxOffset = c.Offset;
            else if (s.JunkOffset < 0)
                s.JunkOffset = c.Offset;
        }
    }
    // A strl without strh is still pushed, so stream numbers taken from chunk ids keep matching
    // the position of each strl.
    if (s.HasStrh) s.Rule = KeyFrameRuleFor(s.Strh.Type, s.Strh.Handler, s.Compression);
    FPlan.Streams.push_back(s);
}

void TScanner::ReadHeaders(const TNode& hdrl) {
    FPlan.HasHdrl = true;
    for (const TNode& c : hdrl.Children) {
        // The first avih with a full header wins. Later ones are ignored.
        if (c.Id == FOURCC_avih && FPlan.AvihOffset < 0 && c.Payload >= AVIMAINHEADER::ByteSize - 8) {
            uint8_t b[AVIMAINHEADER::ByteSize];
            if (!FSource.Read(c.Offset, b, sizeof b)) continue;
            FPlan.Avih = DecodeAVIMainHeader(b);
            FPlan.AvihOffset = c.Offset;
        } else if (c.IsList() && c.ListType == FOURCC_strl) {
            ReadStrl(c);
        } else if (c.IsList() && c.ListType == FOURCC_odml) {
            for (const TNode& d : c.Children)
                if (d.Id == FOURCC_dmlh && d.Payload >= 4) {
                    FPlan.DmlhOffset = d.Offset;
                    FPlan.OpenDml = true;
                }
        }
    }
}

// A trailing partial entry is ignored. Entries flagged AVIIF_LIST describe rec lists, not data
// chunks. An entry counts only where a known data chunk has the same id and size.
void TScanner::ReadOldIdx1(const TNode& idx1, int64_t moviFourCC) {
    const int64_t count = idx1.Payload / TAVIidx1Entry::ByteSize;
    std::vector<uint8_t> bytes(static_cast<size_t>(count * TAVIidx1Entry::ByteSize));
    if (!bytes.empty() && !FSource.Read(idx1.Offset + 8, bytes.data(), bytes.size())) return;
    int64_t relative = 0, absolute = 0;
    for (int64_t i = 0; i < count; ++i) {
        const TAVIidx1Entry e = DecodeIdx1Entry(bytes.data() + i * TAVIidx1Entry::ByteSize);
        if (e.Flags & AVIIF_LIST) continue;
        // Offsets count from the movi fourcc, or from the file's start.
        for (const int64_t at : {moviFourCC + static_cast<int64_t>(e.Offset), static_cast<int64_t>(e.Offset)}) {
            TDataChunk* d = DataAt(at);
            if (d != nullptr && d->Id == e.ChunkId && d->Size == e.Size) {
                (at == moviFourCC + static_cast<int64_t>(e.Offset) ? relative : absolute) += 1;
                // The first index to describe a chunk sets its old flags. idx1s are read before
                // standard indexes, so an idx1 entry takes precedence.
                if (!d->HasOldFlags) {
                    d->HasOldFlags = true;
                    d->OldFlags = e.Flags;
                }
                break;
            }
        }
    }
    // Once any idx1 matches more entries as absolute offsets, the plan keeps Idx1Absolute set.
    if (absolute > relative) FPlan.Idx1Absolute = true;
}

void TScanner::ReadOldStdIndex(const TMoviItem& ix) {
    // Too small to hold the standard index header.
    if (ix.Size < TAVIStdIndexEx::HeaderSize - 8) return;
    std::vector<uint8_t> bytes(ix.Size);
    if (!FSource.Read(ix.Offset + 8, bytes.data(), bytes.size())) return;
    TAVIStdIndexEx header;
    // Eight placeholder bytes stand in for the chunk head, so the decoder sees the header at the
    // offsets it has in the file.
    std::vector<uint8_t> withHead(8);
    withHead.insert(withHead.end(), bytes.begin(), bytes.end());
    DecodeStdIndexHeader(withHead.data(), header);
    // Only an index of chunks with two dwords per entry is read.
    if (header.LongsPerEntry != 2 || header.IndexType != 1) return;
    for (TPart& part : FPlan.Parts)
        for (TTopItem& item : part.Items)
            for (TMoviItem& m : item.Movi)
                if (m.Offset == ix.Offset) m.OldBase = static_cast<int64_t>(header.BaseOffset);
    // Entries start 24 bytes into the payload, 8 bytes each. The count is capped by the room the
    // chunk really has.
    const int64_t room = (static_cast<int64_t>(ix.Size) - 24) / 8;
    const int64_t count = std::min<int64_t>(header.EntriesInUse, room);
    for (int64_t i = 0; i < count; ++i) {
        const TAVIStdIndexEntry e = DecodeStdIndexEntry(bytes.data() + 24 + i * 8);
        // In unsigned arithmetic: the base is the file's word, anything up to 2^64.
        TDataChunk* d = DataAt(static_cast<int64_t>(header.BaseOffset + e.Offset - 8));
        if (d != nullptr && d->Id == header.ChunkId && d->Size == (e.Size & TAVIStdIndexEntry::SizeMask) &&
            !d->HasOldFlags) {
            d->HasOldFlags = true;
            // A cleared top bit marks a key frame, kept in idx1 form so both index kinds share
            // OldFlags.
            d->OldFlags = (e.Size & StdIndexNotKey) ? 0 : KeyFlag;
        }
    }
}

// Searches byte by byte for "RIFF size AVIX", checking the stop flag every 16 MiB. The skipped
// bytes are reported as one change. Returns false with pos at the file's end when none is found.
bool TScanner::NextPart(int64_t& pos) {
    // Past the end of a part: the next RIFF, with whatever lies before it dropped.
    const int64_t from = pos;
    uint8_t b[12];
    int64_t at = pos;
    while (at + 12 <= FEnd) {
        if (FSource.Read(at, b, 12) && GetU32LE(b) == FOURCC_RIFF && GetU32LE(b + 8) == FOURCC_AVIX) break;
        ++at;
        if ((at - from) % (int64_t{16} << 20) == 0) FControl.Check(at, FEnd);
    }
    if (at + 12 > FEnd) at = FEnd;
    if (at > from)
        Change(at == FEnd ? "trailing bytes" : "stray bytes", from,
               at == FEnd ? "after the last RIFF" : "between RIFF parts", std::to_string(at - from) + " bytes",
               "dropped");
    pos = at;
    return at < FEnd;
}

bool TScanner::Run() {
    uint8_t head[12];
    // The input must open with "RIFF size AVI ". Otherwise nothing is scanned.
    if (!FSource.Read(0, head, 12) || GetU32LE(head) != FOURCC_RIFF || GetU32LE(head + 8) != FOURCC_AVI) return false;
    int64_t pos = 0;
    do {
        TPart part;
        part.Offset = pos;
        // The 12 bytes read here are known to exist, checked above for the first part and by
        // NextPart for later ones.
        FSource.Read(pos, head, 12);
        part.Declared = GetU32LE(head + 4);
        part.Form = GetU32LE(head + 8);
        const int64_t declaredEnd = pos + 8 + static_cast<int64_t>(part.Declared);
        const int partIndex = static_cast<int>(FPlan.Parts.size());
        pos += 12;
        while (pos < FEnd) {
            TNode holder;
            const int64_t before = pos;
            // ParseChildren returns at a movi's head. Then ParseMovi moves pos to the movi's end,
            // and the loop parses what follows.
            pos = ParseChildren(holder, TLevel::Riff, pos, declaredEnd);
            for (TNode& n : holder.Children) {
                TTopItem item;
                const bool movi = n.IsList() && n.ListType == FOURCC_movi;
                // Only the first hdrl of the first part is read as the file's headers. Any other
                // is copied like an unknown list.
                const bool hdrl = n.IsList() && n.ListType == FOURCC_hdrl && !FPlan.HasHdrl && partIndex == 0;
                item.Kind = movi                  ? TTopItem::TKind::Movi
                            : hdrl                ? TTopItem::TKind::Hdrl
                            : n.Id == FOURCC_idx1 ? TTopItem::TKind::Idx1
                                                  : TTopItem::TKind::Copy;
                item.Node = std::move(n);
                if (hdrl) ReadHeaders(item.Node);
                if (item.Kind == TTopItem::TKind::Idx1) {
                    // An idx1 is paired with the last movi before it in the same part, or -1 when
                    // there is none.
                    int64_t moviFourCC = -1;
                    for (auto it = part.Items.rbegin(); it != part.Items.rend(); ++it)
                        if (it->Kind == TTopItem::TKind::Movi) {
                            moviFourCC = it->Node.Offset + 8;
                            break;
                        }
                    FOldIdx1.emplace_back(item.Node, moviFourCC);
                }
                if (movi) {
                    FPlan.HasMovi = true;
                    ParseMovi(item, partIndex);
                    pos = item.MoviEnd;
                }
                part.Items.push_back(std::move(item));
            }
            // The part ends unless a movi was just read and parsing moved forward. Without the
            // position test, an empty parse could loop forever.
            if (pos == before || !(part.Items.size() && part.Items.back().Kind == TTopItem::TKind::Movi &&
                                   part.Items.back().MoviEnd == pos))
                break;
            // After a movi the part goes on with what follows it.
        }
        FPlan.Parts.push_back(std::move(part));
        FControl.Check(pos, FEnd);
    } while (pos < FEnd && NextPart(pos));

    // An AVIX part makes a file OpenDML, whether or not its indexes survived.
    if (FPlan.Parts.size() > 1) FPlan.OpenDml = true;
    // Read last, when every data chunk is known, so each lookup by offset sees them all.
    for (const auto& [node, moviFourCC] : FOldIdx1) ReadOldIdx1(node, moviFourCC);
    for (const TMoviItem& ix : FOldStdIndexes) ReadOldStdIndex(ix);
    return true;
}
} // namespace

// A request outside the file returns false. Small reads try the mapping, fall back to the window,
// and throw if the file shrank. Larger reads loop on pread, retry on EINTR, throw on an error, and
// return false at an early end of file.
bool TSource::Read(int64_t offset, void* buffer, size_t n) {
    if (offset < 0 || offset + static_cast<int64_t>(n) > FSize) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    if (n <= WindowSize / 4) {
        switch (FMapped.Read(offset, out, n)) {
        case TMappedWindow::TRead::Done: return true;
        case TMappedWindow::TRead::Shrunk: throw EInputRead(EIO, "it became shorter while it was being read");
        case TMappedWindow::TRead::Unmapped: return ReadThroughWindow(offset, out, n);
        }
    }
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(FFd, out + done, n - done, offset + static_cast<int64_t>(done));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw EInputRead(errno);
        }
        if (r == 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

// On a miss, the window is refilled starting at offset with up to 64 KiB. A forward scan reading
// chunk heads then serves many reads from one refill. A short refill that cannot cover n bytes
// returns false.
bool TSource::ReadThroughWindow(int64_t offset, uint8_t* out, size_t n) {
    const int64_t windowEnd = FWindowStart + static_cast<int64_t>(FWindow.size());
    if (FWindow.empty() || offset < FWindowStart || offset + static_cast<int64_t>(n) > windowEnd) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(WindowSize, FSize - offset));
        FWindow.resize(want);
        size_t done = 0;
        while (done < want) {
            const ssize_t r = ::pread(FFd, FWindow.data() + done, want - done, offset + static_cast<int64_t>(done));
            if (r < 0) {
                if (errno == EINTR) continue;
                FWindow.clear();
                throw EInputRead(errno);
            }
            if (r == 0) break;
            done += static_cast<size_t>(r);
        }
        FWindow.resize(done);
        FWindowStart = offset;
        if (done < n) return false;
    }
    std::memcpy(out, FWindow.data() + (offset - FWindowStart), n);
    return true;
}

bool TSource::Head(int64_t offset, uint32_t& id, uint32_t& size) {
    uint8_t b[8];
    if (!Read(offset, b, 8)) return false;
    id = GetU32LE(b);
    size = GetU32LE(b + 4);
    return true;
}

bool ScanInput(TSource& source, const TScanControl& control, TPlan& plan) {
    TScanner scanner(source, control, plan);
    return scanner.Run();
}

// Decides each data chunk in turn. The stream's Always rule makes it a key frame. FromIndex skips
// probing. Other rules probe the payload, first KeyFrameProbeFirst bytes, then up to
// KeyFrameProbeMax when that did not settle it. After that come the old index flags, and last a
// guessed key frame.
void DecideKeyFrames(TSource& source, const TScanControl& control, TPlan& plan) {
    std::vector<uint8_t> probe;
    int64_t n = 0;
    for (TDataChunk& d : plan.Data) {
        // Checks the stop flag and reports progress every 4096 chunks.
        if (++n % 4096 == 0) control.Check(d.Offset, source.Size());
        const TKeyFrameRule rule = plan.Streams[static_cast<size_t>(d.Stream)].Rule;
        std::optional<bool> key;
        if (rule == TKeyFrameRule::Always) {
            key = true;
        } else if (rule != TKeyFrameRule::FromIndex) {
            for (const size_t limit : {KeyFrameProbeFirst, KeyFrameProbeMax}) {
                const size_t want = std::min<size_t>(d.Size, limit);
                probe.resize(want);
                if (want > 0 && !source.Read(d.Offset + 8, probe.data(), want)) break;
                // The last argument tells IsKeyFrame whether the probe holds the whole payload.
                key = IsKeyFrame(rule, probe.data(), want, want == d.Size);
                // An optional tests true once it holds a decision, so a decided "not key" also
                // ends the probing.
                if (key || want == d.Size) break;
            }
        }
        // An undecided chunk falls back to the first old index entry that described it.
        if (!key && d.HasOldFlags) key = (d.OldFlags & KeyFlag) != 0;
        if (!key) {
            key = true;
            d.Guessed = true;
        }
        d.Key = *key;
    }
}

} // namespace repair
