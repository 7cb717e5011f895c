/*
 * Builds idx1, ix## and indx chunks from the plan's data chunks, and measures how each rebuilt
 * index differs from the one the input had. StdIndexSize counts entries before output offsets
 * exist, so room can be laid out; BuildIdx1 and BuildStdIndex then need each chunk's OutOffset and
 * Key to be set. KeepsOldGrouping decides whether a TIndexedChunks selects by the old index's head
 * or by part. The compare functions read the old bytes through the TSource and give a
 * TRepairChange, or nothing when the bytes are equal.
 */
#include "repair/Indexes.h"

#include "platform/FourCC.h"
#include "platform/LittleEndian.h"
#include "repair/Bytes.h"
#include "repair/Mends.h"

#include <algorithm>
#include <cstring>

namespace repair {

namespace {
// Bit 31 of a standard index entry's size, set for a chunk that is not a key frame.
constexpr uint32_t StdIndexNotKey = 0x80000000u;


// Entries that differ between two idx1 payloads of count entries each, and of those how many differ
// in their flags alone.
void CountWrongEntries(const std::string& before, const std::string& bytes, int64_t count, int64_t& wrong,
                       int64_t& flagsOnly) {
    // before holds the old payload without its head, and bytes holds the new chunk with its 8-byte
    // head, hence the 8 + at. Entries are id, flags, offset and size; flagsOnly counts entries
    // whose id, offset and size all match.
    wrong = flagsOnly = 0;
    for (int64_t i = 0; i < count; ++i) {
        const size_t at = static_cast<size_t>(i * TAVIidx1Entry::ByteSize);
        if (before.compare(at, 16, bytes, 8 + at, 16) == 0) continue;
        ++wrong;
        if (before.compare(at, 4, bytes, 8 + at, 4) == 0 && before.compare(at + 8, 8, bytes, 8 + at + 8, 8) == 0)
            ++flagsOnly;
    }
}

// The old chunk at offset, head included; empty when it cannot be read, as when its declared size
// runs past the end of the input (nothing is allocated for a size the input cannot hold).
std::string OldChunk(TSource& source, int64_t offset, uint32_t& id) {
    uint32_t size = 0;
    std::string before;
    // The size check comes before the resize, so a damaged size field cannot force a large
    // allocation.
    if (source.Head(offset, id, size) && size <= source.Size() - offset - 8) {
        before.resize(8 + static_cast<size_t>(size));
        if (!source.Read(offset, before.data(), before.size())) before.clear();
    }
    return before;
}
} // namespace

// A stream that already has chunks keeps their id exactly. Otherwise the id is built from the
// stream's last two decimal digits and a "wb" or "dc" tail. For example, audio stream 3 gives
// '0','3','w','b' ("03wb"), and stream 112 gives "12dc" for video.
uint32_t ChunkIdOf(const TPlan& plan, int stream) {
    for (const TDataChunk& d : plan.Data)
        if (d.Stream == stream) return d.Id;
    const uint32_t type = plan.Streams[static_cast<size_t>(stream)].Strh.Type;
    const auto digit = [](int d) { return static_cast<uint32_t>('0' + d); };
    return digit(stream / 10 % 10) | digit(stream % 10) << 8 |
           ((type == FOURCC_auds ? MakeFourCC("00wb") : MakeFourCC("00dc")) & 0xFFFF0000u);
}

// Skipped chunks leave the tail of the room unused, and the resize below trims it off. The skipped
// chunks are those of other parts, those before base, and those whose offset from base does not
// fit 32 bits.
std::string BuildIdx1(const TPlan& plan, int64_t base) {
    // Entry by entry into room made once: an index of many chunks is megabytes long.
    std::string bytes(8 + plan.Data.size() * TAVIidx1Entry::ByteSize, '\0');
    std::memcpy(bytes.data(), "idx1", 4);
    size_t at = 8;
    for (const TDataChunk& d : plan.Data) {
        if (d.Part != 0 || d.OutOffset < base || d.OutOffset - base > UINT32_MAX) continue;
        uint32_t flags = d.Key ? AVIIF_KEYFRAME : 0;
        // Old flags other than the key and list bits carry over, and the key bit comes from the
        // decided Key.
        if (d.HasOldFlags) flags |= d.OldFlags & ~(AVIIF_KEYFRAME | AVIIF_LIST);
        SetU32(bytes, at, d.Id);
        SetU32(bytes, at + 4, flags);
        SetU32(bytes, at + 8, static_cast<uint32_t>(d.OutOffset - base));
        SetU32(bytes, at + 12, d.Size);
        at += TAVIidx1Entry::ByteSize;
    }
    // The size field is set only after the loop, because it counts only the entries actually
    // written.
    bytes.resize(at);
    SetU32(bytes, 4, static_cast<uint32_t>(at - 8));
    return bytes;
}

// With OldIndex -1, Lists picks chunks by part alone.
int64_t StdIndexSize(const TPlan& plan, int part, int stream) { return StdIndexSize(plan, {part, -1}, stream); }

int64_t StdIndexSize(const TPlan& plan, const TIndexedChunks& chunks, int stream) {
    int64_t n = 0;
    for (const TDataChunk& d : plan.Data) n += d.Stream == stream && chunks.Lists(d);
    // 8 bytes of chunk head, 24 of index head (entry shape, entries in use, chunk id, 64-bit base,
    // a reserved long), then one entry per listed chunk; BuildStdIndex writes exactly this layout.
    return 8 + 24 + TAVIStdIndexEntry::ByteSize * n;
}

std::string BuildStdIndex(const TPlan& plan, int part, int stream, int64_t base, int64_t& duration) {
    return BuildStdIndex(plan, {part, -1}, stream, base, duration);
}

std::string BuildStdIndex(const TPlan& plan, const TIndexedChunks& chunks, int stream, int64_t base,
                          int64_t& duration) {
    char name[8];
    std::snprintf(name, sizeof name, "ix%02d", stream % 100);
    std::string bytes = name;
    // Chunk size placeholder, filled in once the entries are written.
    PutU32(bytes, 0);
    bytes += std::string("\x02\x00\x00\x01", 4); // two longs an entry, a standard index of chunks
    // Position of the entries-in-use field, patched after the loop once n is known.
    const size_t count = bytes.size();
    PutU32(bytes, 0);
    PutU32(bytes, ChunkIdOf(plan, stream));
    PutU32(bytes, static_cast<uint32_t>(base));
    PutU32(bytes, static_cast<uint32_t>(static_cast<uint64_t>(base) >> 32));
    PutU32(bytes, 0);
    uint32_t n = 0;
    int64_t chunkBytes = 0;
    for (const TDataChunk& d : plan.Data) {
        if (d.Stream != stream || !chunks.Lists(d)) continue;
        // The offset points at the chunk's payload, past its 8-byte head, and is counted from
        // base.
        PutU32(bytes, static_cast<uint32_t>(d.OutOffset + 8 - base));
        PutU32(bytes, (d.Size & TAVIStdIndexEntry::SizeMask) | (d.Key ? 0 : StdIndexNotKey));
        ++n;
        chunkBytes += d.Size;
    }
    SetU32(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
    SetU32(bytes, count, n);
    // Duration derives from the entry count and the total payload bytes.
    duration = Duration(plan.Streams[static_cast<size_t>(stream)], n, chunkBytes);
    return bytes;
}

namespace {
// The part of each old standard index of a stream, by its head's offset: those in the movi each
// part keeps, in file order.
std::vector<std::pair<int64_t, int>> OldStdIndexes(const TPlan& plan, int stream) {
    // Indexes are collected part by part and in movi order within a part, so the list follows file
    // order. Each entry pairs a head offset with the part holding that index.
    std::vector<std::pair<int64_t, int>> indexes;
    for (size_t p = 0; p < plan.Parts.size(); ++p) {
        const auto& items = plan.Parts[p].Items;
        const auto movi =
            std::find_if(items.begin(), items.end(), [](const TTopItem& i) { return i.Kind == TTopItem::TKind::Movi; });
        if (movi == items.end()) continue;
        for (const TMoviItem& m : movi->Movi)
            if (m.Kind == TMoviItem::TKind::StdIndex && m.Stream == stream)
                indexes.emplace_back(m.Offset, static_cast<int>(p));
    }
    return indexes;
}
} // namespace

bool KeepsOldGrouping(const TPlan& plan, int stream) {
    const auto indexes = OldStdIndexes(plan, stream);
    // A split plan never keeps the old grouping.
    if (indexes.empty() || plan.Split) return false;
    size_t at = 0; // the index listing the chunks met so far
    bool ownWay = false;
    int64_t runFirst = -1, last = -1;
    // A 32-bit entry offset must reach each chunk of an index from its first, wherever they land.
    const auto reachable = [&] { return last - runFirst < int64_t{UINT32_MAX} / 2; };
    for (const TDataChunk& d : plan.Data) {
        if (d.Stream != stream || d.Part < 0) continue;
        // The first chunk must belong to indexes[0]. When the old index changes, it must be the
        // very next index, so an index whose chunks come back after a later one has started fails.
        if (d.OldStdIndex != indexes[at].first || runFirst < 0) {
            if (runFirst >= 0) {
                if (at + 1 == indexes.size() || d.OldStdIndex != indexes[at + 1].first || !reachable()) return false;
                ++at;
                // Two consecutive indexes in one part count as the writer's own grouping.
                ownWay |= indexes[at].second == indexes[at - 1].second;
            } else if (d.OldStdIndex != indexes[0].first) {
                return false;
            }
            runFirst = d.Offset;
        }
        last = d.Offset;
        ownWay |= indexes[at].second != d.Part;
    }
    // Every old index must have been reached, and the last run must also fit a 32-bit offset.
    return ownWay && at + 1 == indexes.size() && reachable();
}

// Entries are 16 bytes each: a 64-bit offset, a size and a clamped duration. They follow three
// longs of head and 12 reserved zero bytes, and resize pads the chunk with zeros to chunkSize.
std::string BuildSuperIndex(uint32_t chunkId, const std::vector<TSuperIndexEntryOut>& entries, size_t chunkSize) {
    std::string bytes = "indx";
    PutU32(bytes, static_cast<uint32_t>(chunkSize - 8));
    bytes += std::string("\x04\x00\x00\x00", 4); // four longs an entry, an index of indexes
    PutU32(bytes, static_cast<uint32_t>(entries.size()));
    PutU32(bytes, chunkId);
    bytes.append(12, '\0');
    for (const TSuperIndexEntryOut& e : entries) {
        PutU32(bytes, static_cast<uint32_t>(e.Offset));
        PutU32(bytes, static_cast<uint32_t>(static_cast<uint64_t>(e.Offset) >> 32));
        PutU32(bytes, static_cast<uint32_t>(e.Size));
        PutU32(bytes, Clamp(e.Duration));
    }
    bytes.resize(chunkSize, '\0');
    return bytes;
}

std::optional<TRepairChange> CompareIdx1(TSource& source, const TNode* old, const std::string& bytes) {
    const int64_t count = (static_cast<int64_t>(bytes.size()) - 8) / TAVIidx1Entry::ByteSize;
    if (old == nullptr) return TRepairChange{"idx1", -1, "entries", "none", std::to_string(count)};
    const int64_t oldCount = old->Payload / TAVIidx1Entry::ByteSize;
    // Read only an old index as long as the new one: a longer one differs by its count alone.
    if (oldCount != count || old->Payload != count * TAVIidx1Entry::ByteSize)
        return TRepairChange{"idx1", old->Offset, "entries", std::to_string(oldCount), std::to_string(count)};
    std::string before(static_cast<size_t>(old->Payload), '\0');
    const bool read = source.Read(old->Offset + 8, before.data(), before.size());
    // Equal payloads report no change.
    if (read && bytes.compare(8, std::string::npos, before) == 0) return std::nullopt;
    int64_t wrong = 0, flagsOnly = 0;
    CountWrongEntries(before, bytes, count, wrong, flagsOnly);
    // When all wrong entries differ in flags alone, the report says so.
    if (wrong == flagsOnly)
        return TRepairChange{"idx1", old->Offset, "flags of entries", std::to_string(wrong) + " wrong",
                             "rebuilt from the data"};
    return TRepairChange{"idx1", old->Offset, "entries",
                         std::to_string(wrong) + " of " + std::to_string(count) + " wrong", "rebuilt from the data"};
}

std::optional<TRepairChange> CompareIndex(TSource& source, const std::string& name, int64_t oldOffset,
                                          const std::string& bytes, int64_t entrySize, int64_t headSize,
                                          int64_t entries) {
    // With no old index, the change is from none to the new entry count.
    if (oldOffset < 0) return TRepairChange{name, -1, "entries", "none", std::to_string(entries)};
    uint32_t id = 0;
    const std::string before = OldChunk(source, oldOffset, id);
    const std::string oldName = FourCCToStr(id);
    if (before == bytes) return std::nullopt;
    // A different size or head means entries cannot be matched one to one, so only the counts are
    // reported. Old room in a JUNK chunk is reported as having received the index.
    if (before.size() != bytes.size() || before.compare(0, 8, bytes, 0, 8) != 0) {
        const int64_t oldEntries = before.size() > static_cast<size_t>(headSize)
                                       ? (static_cast<int64_t>(before.size()) - headSize) / entrySize
                                       : 0;
        if (oldName == "JUNK")
            return TRepairChange{oldName, oldOffset, "index", "room", std::to_string(entries) + " entries"};
        return TRepairChange{oldName, oldOffset, "entries", std::to_string(oldEntries), std::to_string(entries)};
    }
    const auto head = static_cast<size_t>(headSize - 8);
    // Any difference in the index head past the chunk head counts as one wrong item, and each
    // differing entry adds one more.
    int64_t wrong = before.compare(8, head, bytes, 8, head) != 0;
    for (int64_t at = headSize; entrySize <= static_cast<int64_t>(bytes.size()) - at; at += entrySize)
        wrong += before.compare(static_cast<size_t>(at), static_cast<size_t>(entrySize), bytes, static_cast<size_t>(at),
                                static_cast<size_t>(entrySize)) != 0;
    return TRepairChange{oldName, oldOffset, "entries", std::to_string(wrong) + " wrong", "rebuilt from the data"};
}

} // namespace repair
