// The structure as CSV (RFC 4180): a header row, then one row per chunk and one per index entry, in
// file order, CR LF lines. Columns:
//   kind       chunk, or the index an entry belongs to: idx1, indx, ix
//   offset     a chunk's file offset; an entry's offset as the index stores it
//   id         a chunk's id; an idx1 entry's ckid; an indx or ix entry: the index's dwChunkId
//   size       a chunk's size; an entry's size (an ix entry's without its key-frame bit)
//   list_type  the type of a RIFF or LIST chunk
//   parent     the offset of the list holding a chunk (none for the top level); the index's offset for an entry
//   stream     the stream a data chunk id ("01wb") or a standard index id ("ix01") names
//   flags      hex: an idx1 entry's dwFlags; for an ix entry 0x80000000 when its frame is no key frame
// FourCC bytes are read as Latin-1, so the file is valid UTF-8; a field holding a comma, a quote or a
// line break is quoted.

#include "model/ChunkKinds.h"
#include "platform/TextCodec.h"
#include "presentation/ExportFormats.h"
#include "presentation/LineText.h"
#include "presentation/StructureExport.h"
#include "presentation/StructureWalk.h"

#include <charconv>
#include <optional>

namespace {
constexpr std::string_view Header = "kind,offset,id,size,list_type,parent,stream,flags";
constexpr uint32_t NotKeyFrame = 0x80000000u;

// "01wb" and "ix01" name stream 1.
std::optional<int> StreamOf(uint32_t id) {
    if (IsStdIndexId(id)) return IndexStreamNumber(id);
    if (DataKindOf(id) != TDataKind::None) return DataStreamNumber(id);
    return std::nullopt;
}

class TCsvRows final : public TStructureVisitor {
public:
    explicit TCsvRows(int fd) : FWriter(fd) { FWriter.WriteLine(Header); }

    void Enter(const TAVICommonChunk& c, int depth) override {
        Row("chunk", c.ChunkOffset, c.ChunkId, c.ChunkSize);
        Field();
        if (c.IsList()) FourCC(c.ListType);
        Field();
        if (depth > 0) Number(c.Parent->ChunkOffset);
        Stream(c.ChunkId);
        Field();
        End();
        Entries(c);
    }
    void Leave(const TAVICommonChunk&, int) override {}
    void Finish() { FWriter.Flush(); }

private:
    void Entries(const TAVICommonChunk& c) {
        if (const TAVIidx1Chunk* idx1 = c.Idx1()) {
            for (const TAVIidx1Entry& e : idx1->Entries) Entry("idx1", c, e.Offset, e.ChunkId, e.Size, e.Flags);
        } else if (const TAVIindxChunk* indx = c.Indx()) {
            for (const TAVISuperIndexEntry& e : indx->Entries)
                Entry("indx", c, static_cast<int64_t>(e.Offset), indx->ChunkId, e.Size, std::nullopt);
        } else if (const TAVIStdIndexEx* ix = c.IxXX()) {
            for (const TAVIStdIndexEntry& e : ix->Entries)
                Entry("ix", c, e.Offset, ix->ChunkId, e.Size & ~NotKeyFrame, e.Size & NotKeyFrame);
            for (const TAVIStdIndexEntryEx& e : ix->EntriesEx)
                Entry("ix", c, static_cast<int64_t>(e.Offset), ix->ChunkId, e.Size & ~NotKeyFrame,
                      e.Size & NotKeyFrame);
        }
    }
    void Entry(std::string_view kind, const TAVICommonChunk& index, int64_t offset, uint32_t id, int64_t size,
               std::optional<uint32_t> flags) {
        Row(kind, offset, id, size);
        Field(); // no list type
        Field();
        Number(index.ChunkOffset);
        Stream(id);
        Field();
        if (flags) linetext::AppendHex(FLine.append("0x"), *flags, 8);
        End();
    }

    // The first four fields of a row.
    void Row(std::string_view kind, int64_t offset, uint32_t id, int64_t size) {
        FLine.assign(kind);
        Field();
        Number(offset);
        Field();
        FourCC(id);
        Field();
        Number(size);
    }
    void Field() { FLine.push_back(','); }
    void Number(int64_t value) {
        char digits[24];
        FLine.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }
    void Stream(uint32_t id) {
        Field();
        if (const auto stream = StreamOf(id)) Number(*stream);
    }
    // Four bytes as Latin-1, quoted where RFC 4180 asks for it.
    void FourCC(uint32_t id) {
        char text[8];
        const std::string_view value(text, FourCCUtf8(id, text));
        if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
            FLine.append(value);
            return;
        }
        FLine.push_back('"');
        for (const char c : value) {
            if (c == '"') FLine.push_back('"');
            FLine.push_back(c);
        }
        FLine.push_back('"');
    }
    void End() { FWriter.WriteLine(FLine); }

    TStructureExportWriter FWriter;
    std::string FLine;
};
} // namespace

void WriteCsvExport(int fd, const TExportSource& source) {
    if (!source.Reader.Stream || !source.Reader.RootChunk) throw EExportWrite("there is no file loaded");
    TCsvRows rows(fd);
    WalkStructure(*source.Reader.RootChunk, rows);
    rows.Finish();
}
