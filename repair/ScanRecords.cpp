/*
 * Reads the header chunks and old indexes that the scan has already found into the plan.
 * ReadHeaders walks the header list, handing each strl to ReadStrl, which appends one stream per
 * strl, and each odml list to ReadOdml. ReadOldIdx1 and ReadOldStdIndex match each index entry
 * against the plan's data chunks through DataAt, which needs plan.Data sorted by offset. They copy
 * key flags only onto chunks whose id and size agree, and the first index to give a chunk flags
 * keeps them. A failed or short read skips that chunk or ends the pass.
 */
#include "repair/ScanRecords.h"

#include "model/RecordFields.h"
#include "platform/FourCC.h"
#include "platform/LittleEndian.h"
#include "repair/Idx1Slices.h"

#include <algorithm>

namespace repair {

namespace {
// Bit 31 of a standard index entry's size marks a chunk that is not a key frame; the bits under
// SizeMask are the size itself.
constexpr uint32_t StdIndexNotKey = 0x80000000;
// At most this many bytes of a strf payload are kept as the stream's format, so a damaged size
// cannot ask for a huge buffer.
constexpr int64_t MaxFormatKept = 4096;

// Every strl yields one stream, pushed even when no strh was readable, so plan.Streams follows
// strl order. Only the first readable strh counts, and a strf counts only after it, since the
// strf's layout depends on the stream type.
void ReadStrl(TSource& source, const TNode& strl, TPlan& plan) {
    TStreamInfo s;
    s.StrlOffset = strl.Offset;
    for (const TNode& c : strl.Children) {
        // ByteSize counts the 8-byte head, which is read along with the header, so the payload
        // need only hold ByteSize - 8.
        if (c.Id == FOURCC_strh && !s.HasStrh && c.Payload >= AVISTREAMHEADER::ByteSize - 8) {
            uint8_t b[AVISTREAMHEADER::ByteSize];
            if (!source.Read(c.Offset, b, sizeof b)) continue;
            s.Strh = DecodeAVIStreamHeader(b);
            s.HasStrh = true;
            s.StrhOffset = c.Offset;
        } else if (c.Id == FOURCC_strf && s.HasStrh) {
            s.Format.resize(static_cast<size_t>(std::min<int64_t>(c.Payload, MaxFormatKept)));
            // A failed read clears the kept format, but the type-specific fields below are still
            // tried with their own shorter read.
            if (!source.Read(c.Offset + 8, s.Format.data(), s.Format.size())) s.Format.clear();
            // Zero-filled, so a 16-byte audio format leaves the fields past its end at zero.
            uint8_t b[BITMAPINFOHEADER::ByteSize] = {};
            const size_t n = static_cast<size_t>(std::min<int64_t>(c.Payload, sizeof b));
            if (!source.Read(c.Offset + 8, b, n)) continue;
            if (s.Strh.Type == FOURCC_vids && n >= BITMAPINFOHEADER::ByteSize) {
                const BITMAPINFOHEADER f = DecodeBitmapInfoHeader(b);
                s.Compression = f.Compression;
                s.Width = f.Width;
                s.Height = f.Height;
            } else if (s.Strh.Type == FOURCC_auds && n >= 16) {
                s.Wave = DecodeWaveFormatEx(b);
                s.BlockAlign = s.Wave.BlockAlign;
            }
            s.StrfOffset = c.Offset;
        } else if (c.Id == FOURCC_indx) {
            s.IndxOffset = c.Offset;
            plan.OpenDml = true;
        } else if (c.Id == FOURCC_JUNK && s.IndxOffset < 0 && c.Payload >= 24) {
            // An OpenDML writer reserves the super index's room as JUNK until it is needed.
            uint8_t b[24];
            // The head of an OpenDML super index: four longs per entry and an index type byte of
            // 0, an index of indexes. Anything else is plain padding, and only the first such JUNK
            // is kept as JunkOffset.
            if (source.Read(c.Offset + 8, b, sizeof b) && GetU16LE(b) == 4 && b[3] == 0)
                s.IndxOffset = c.Offset;
            else if (s.JunkOffset < 0)
                s.JunkOffset = c.Offset;
        }
    }
    plan.Streams.push_back(s);
}

// When several dmlh chunks appear, the last one sets DmlhOffset and GrandFrames. A failed read
// leaves GrandFrames at 0.
void ReadOdml(TSource& source, const TNode& odml, TPlan& plan) {
    // The OpenDML header alone makes no file OpenDML: GStreamer writes it into every file, and its
    // indexes only once the file goes on past its first RIFF.
    for (const TNode& d : odml.Children) {
        if (d.Id != FOURCC_dmlh) continue;
        constexpr const TFieldLayout& grandFrames = FieldNamed<AVIEXTHEADER>("GrandFrames");
        // Sized to end where GrandFrames ends, and zeroed, so a dmlh too short to hold the whole
        // field gives zeros for its missing bytes.
        uint8_t b[grandFrames.Offset + grandFrames.Width] = {};
        const auto have = static_cast<size_t>(std::min<int64_t>(8 + d.Payload, sizeof b));
        plan.DmlhOffset = d.Offset;
        plan.Dmlh.GrandFrames = source.Read(d.Offset, b, have) ? static_cast<uint32_t>(ReadField(b, grandFrames)) : 0;
    }
}

// The data chunk whose head is at offset, if any.
TDataChunk* DataAt(TPlan& plan, int64_t offset) {
    // Binary search, so plan.Data must be sorted by offset. Only an exact head match counts: an
    // offset inside a chunk finds nothing.
    auto it = std::lower_bound(plan.Data.begin(), plan.Data.end(), offset,
                               [](const TDataChunk& d, int64_t o) { return d.Offset < o; });
    return it != plan.Data.end() && it->Offset == offset ? &*it : nullptr;
}
} // namespace

void ReadHeaders(TSource& source, const TNode& hdrl, TPlan& plan) {
    plan.HasHdrl = true;
    for (const TNode& c : hdrl.Children) {
        // Only the first avih that reads in full is taken; once AvihOffset is set, later ones are
        // passed over.
        if (c.Id == FOURCC_avih && plan.AvihOffset < 0 && c.Payload >= AVIMAINHEADER::ByteSize - 8) {
            uint8_t b[AVIMAINHEADER::ByteSize];
            if (!source.Read(c.Offset, b, sizeof b)) continue;
            plan.Avih = DecodeAVIMainHeader(b);
            plan.AvihOffset = c.Offset;
        } else if (c.IsList() && c.ListType == FOURCC_strl) {
            ReadStrl(source, c, plan);
        } else if (c.IsList() && c.ListType == FOURCC_odml) {
            ReadOdml(source, c, plan);
        }
    }
}

void ReadOldIdx1(TSource& source, const TNode& idx1, int64_t moviFourCC, TPlan& plan) {
    // The count is the whole entries the payload holds; a trailing partial entry is dropped.
    TIdx1Slices entries(source, idx1.Offset + 8, idx1.Payload / TAVIidx1Entry::ByteSize);
    int64_t relative = 0, absolute = 0;
    TAVIidx1Entry e;
    for (int64_t i = 0; i < entries.Count(); ++i) {
        // What the slices before it told stands; the rest of the index tells nothing.
        if (!entries.At(i, e)) return;
        // List entries name no data chunk.
        if (e.Flags & AVIIF_LIST) continue;
        // Offsets count from the movi fourcc, or from the file's start.
        for (const int64_t at : {moviFourCC + static_cast<int64_t>(e.Offset), static_cast<int64_t>(e.Offset)}) {
            TDataChunk* d = DataAt(plan, at);
            if (d != nullptr && d->Id == e.ChunkId && d->Size == e.Size) {
                (at == moviFourCC + static_cast<int64_t>(e.Offset) ? relative : absolute) += 1;
                // The first flags a chunk gets stand: a duplicate entry or a later index does not
                // overwrite them.
                if (!d->HasOldFlags) {
                    d->HasOldFlags = true;
                    d->OldFlags = e.Flags;
                }
                break;
            }
        }
    }
    // Absolute offsets win only by majority. A tie, such as 5 relative and 5 absolute, leaves
    // Idx1Absolute as it was.
    if (absolute > relative) plan.Idx1Absolute = true;
}

void ReadOldStdIndex(TSource& source, const TMoviItem& ix, TPlan& plan) {
    // Too short to hold the payload part of the index header.
    if (ix.Size < TAVIStdIndexEx::HeaderSize - 8) return;
    // Eight unread leading bytes put the payload where the header decoder expects it, so header
    // and entry offsets count from the chunk head.
    std::vector<uint8_t> withHead(8 + static_cast<size_t>(ix.Size));
    if (!source.Read(ix.Offset + 8, withHead.data() + 8, ix.Size)) return;
    TAVIStdIndexEx header;
    DecodeStdIndexHeader(withHead.data(), header);
    // Only an index of chunks with two longs per entry, the standard index, is read.
    if (header.LongsPerEntry != 2 || header.IndexType != 1) return;
    // Every movi item at this index's offset records its base, in every part.
    for (TPart& part : plan.Parts)
        for (TTopItem& item : part.Items)
            for (TMoviItem& m : item.Movi)
                if (m.Offset == ix.Offset) m.OldBase = static_cast<int64_t>(header.BaseOffset);
    const uint8_t* entries = withHead.data() + TAVIStdIndexEx::HeaderSize;
    // These are the entries that fit after the 24 header bytes of the payload. For example, a
    // 104-byte payload with 8-byte entries holds 10, so a larger EntriesInUse is cut to 10.
    const int64_t room = (static_cast<int64_t>(ix.Size) - 24) / TAVIStdIndexEntry::ByteSize;
    const int64_t count = std::min<int64_t>(header.EntriesInUse, room);
    for (int64_t i = 0; i < count; ++i) {
        const TAVIStdIndexEntry e = DecodeStdIndexEntry(entries + i * TAVIStdIndexEntry::ByteSize);
        // In unsigned arithmetic: the base is the file's word, anything up to 2^64.
        TDataChunk* d = DataAt(plan, static_cast<int64_t>(header.BaseOffset + e.Offset - 8));
        if (d == nullptr || d->Id != header.ChunkId || d->Size != (e.Size & TAVIStdIndexEntry::SizeMask)) continue;
        // Only the first standard index naming a chunk is recorded.
        if (d->OldStdIndex < 0) d->OldStdIndex = ix.Offset;
        if (!d->HasOldFlags) {
            d->HasOldFlags = true;
            d->OldFlags = (e.Size & StdIndexNotKey) ? 0 : AVIIF_KEYFRAME;
        }
    }
}

} // namespace repair
