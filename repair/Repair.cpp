#include "repair/Repair.h"

#include "platform/AtomicFile.h"
#include "platform/FourCC.h"
#include "platform/LittleEndian.h"
#include "platform/SameFile.h"
#include "repair/RepairScan.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

using namespace repair;

std::string TRepairChange::Line() const {
    const std::string where = Offset < 0 ? " (new)" : " at " + Hex(Offset);
    return "'" + Chunk + "'" + where + ": " + What + ": " + OldValue + " -> " + NewValue;
}

namespace {
constexpr uint32_t KeyFlag = AVIIF_KEYFRAME;
// A header chunk bigger than this is copied, not patched: no header is that big.
constexpr int64_t MaxPatchedChunk = int64_t{1} << 20;

void PutU32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutFourCC(std::string& s, uint32_t v) { PutU32(s, v); }
void SetU32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t GetU32(const std::string& s, size_t at) { return GetU32LE(reinterpret_cast<const uint8_t*>(s.data() + at)); }

// Bytes made here, or a range of the input copied as it is.
struct TPiece {
    int64_t Source = -1;
    int64_t Length = 0;
    std::string Bytes;
};

class TOutput {
public:
    [[nodiscard]] int64_t Size() const { return FSize; }
    size_t Put(std::string bytes) {
        FSize += static_cast<int64_t>(bytes.size());
        Pieces.push_back({-1, static_cast<int64_t>(bytes.size()), std::move(bytes)});
        return Pieces.size() - 1;
    }
    void Copy(int64_t source, int64_t length) {
        if (length <= 0) return;
        FSize += length;
        if (!Pieces.empty() && Pieces.back().Source >= 0 && Pieces.back().Source + Pieces.back().Length == source) {
            Pieces.back().Length += length;
            return;
        }
        Pieces.push_back({source, length, {}});
    }
    std::vector<TPiece> Pieces;

private:
    int64_t FSize = 0;
};

// A change with the input offset it sorts by (a chunk the input lacks sorts where it is put).
struct TSortedChange {
    int64_t Key;
    TRepairChange Change;
};

class TEmitter {
public:
    TEmitter(TSource& source, TPlan& plan) : FSource(source), FPlan(plan), FOdml(plan.OpenDml) {
        for (const TRepairChange& c : plan.Changes) FChanges.push_back({c.Offset, c});
        ComputeCounts();
    }

    void Emit() {
        for (size_t i = 0; i < FPlan.Parts.size(); ++i) EmitPart(FPlan.Parts[i], static_cast<int>(i));
        if (FOdml) FillIndexes();
    }
    TOutput Out;

    std::vector<TRepairChange> Changes() {
        std::stable_sort(FChanges.begin(), FChanges.end(),
                         [](const TSortedChange& a, const TSortedChange& b) { return a.Key < b.Key; });
        std::vector<TRepairChange> list;
        for (auto& c : FChanges) list.push_back(std::move(c.Change));
        return list;
    }

private:
    // Room in a super index made here: as many parts as common writers reserve for.
    static constexpr int64_t SuperIndexRoom = 256;
    static constexpr int64_t DmlhPayload = 248;

    void Change(int64_t key, const std::string& chunk, int64_t offset, const std::string& what, const std::string& from,
                const std::string& to) {
        FChanges.push_back({key, {chunk, offset, what, from, to}});
    }

    void ComputeCounts() {
        for (const TDataChunk& d : FPlan.Data) {
            if (d.Part < 0) continue;
            TStreamInfo& s = FPlan.Streams[static_cast<size_t>(d.Stream)];
            ++s.Chunks;
            if (d.Part == 0) ++s.ChunksFirstPart;
            s.Bytes += d.Size;
            s.MaxSize = std::max(s.MaxSize, d.Size);
        }
        // As common writers count: the frames of the longest video stream, in the first part for
        // avih and in all of them for dmlh.
        for (const TStreamInfo& s : FPlan.Streams)
            if (s.HasStrh && s.Strh.Type == FOURCC_vids) {
                FTotalFrames = std::max<int64_t>(FTotalFrames, s.ChunksFirstPart);
                FGrandFrames = std::max<int64_t>(FGrandFrames, s.Chunks);
            }
    }

    // Samples or blocks for a stream of fixed-size samples, chunks for any other.
    static int64_t Duration(const TStreamInfo& s, int64_t chunks, int64_t bytes) {
        const uint32_t block = s.BlockAlign != 0 ? s.BlockAlign : s.Strh.SampleSize;
        return s.Strh.SampleSize != 0 && block != 0 ? bytes / block : chunks;
    }

    // Sets a 32-bit field of a header, reporting it when it changes.
    void Field(std::string& bytes, size_t at, uint32_t value, const std::string& chunk, int64_t offset,
               const std::string& what) {
        const uint32_t old = GetU32(bytes, at);
        if (old == value) return;
        SetU32(bytes, at, value);
        Change(offset, chunk, offset, what, std::to_string(old), std::to_string(value));
    }

    static uint32_t Clamp(int64_t v) { return static_cast<uint32_t>(std::min<int64_t>(v, UINT32_MAX)); }

    // The header fields that follow from the data, patched in the chunk's own bytes (head included).
    void PatchHeader(const TNode& node, std::string& bytes) {
        if (node.Offset == FPlan.AvihOffset) {
            const std::string avih = "avih";
            Field(bytes, 8 + 12, GetU32(bytes, 8 + 12) | AVIF_HASINDEX, avih, node.Offset, "Flags");
            Field(bytes, 8 + 16, Clamp(FTotalFrames), avih, node.Offset, "TotalFrames");
            Field(bytes, 8 + 24, static_cast<uint32_t>(FPlan.Streams.size()), avih, node.Offset, "Streams");
            return;
        }
        if (node.Offset == FPlan.DmlhOffset) {
            Field(bytes, 8, Clamp(FGrandFrames), "dmlh", node.Offset, "TotalFrames");
            return;
        }
        for (const TStreamInfo& s : FPlan.Streams) {
            if (s.StrhOffset != node.Offset) continue;
            Field(bytes, 8 + 32, Clamp(Duration(s, s.Chunks, s.Bytes)), "strh", node.Offset, "Length");
            // 0 says "unknown", which no reader takes for too small.
            const uint32_t buffer = GetU32(bytes, 8 + 36);
            if (buffer != 0 && buffer < s.MaxSize)
                Field(bytes, 8 + 36, s.MaxSize, "strh", node.Offset, "SuggestedBufferSize");
        }
    }

    // Readers take a stream format to hold at least the structure of its kind (for audio the 16
    // bytes of a PCM format, which has no cbSize); a shorter one is written at that length, zeros
    // after its own bytes. False when the format is long enough.
    bool PutFullFormat(int stream, const TNode& strf) {
        const uint32_t type = FPlan.Streams[static_cast<size_t>(stream)].Strh.Type;
        const int64_t least = type == FOURCC_vids   ? BITMAPINFOHEADER::ByteSize
                              : type == FOURCC_auds ? int64_t{16} // PCM's format ends before cbSize
                              : type == FOURCC_iavs ? DVINFO::ByteSize
                                                    : 0;
        if (strf.Payload >= least) return false;
        std::string bytes(static_cast<size_t>(8 + strf.Payload), '\0');
        if (!FSource.Read(strf.Offset, bytes.data(), bytes.size())) return false;
        bytes.resize(static_cast<size_t>(8 + least), '\0');
        SetU32(bytes, 4, static_cast<uint32_t>(least));
        Change(strf.Offset, "strf", strf.Offset, "size", std::to_string(strf.Payload), std::to_string(least));
        Out.Put(std::move(bytes));
        return true;
    }

    [[nodiscard]] bool IsPatched(const TNode& node) const {
        if (node.Payload > MaxPatchedChunk) return false;
        if (node.Offset == FPlan.AvihOffset || node.Offset == FPlan.DmlhOffset) return true;
        return std::any_of(FPlan.Streams.begin(), FPlan.Streams.end(),
                           [&](const TStreamInfo& s) { return s.StrhOffset == node.Offset; });
    }

    [[nodiscard]] int StreamOfStrl(int64_t offset) const {
        for (size_t i = 0; i < FPlan.Streams.size(); ++i)
            if (FPlan.Streams[i].StrlOffset == offset) return static_cast<int>(i);
        return -1;
    }

    // The OpenDML header: GrandFrames and room as common writers leave it.
    [[nodiscard]] std::string OdmlList() const {
        std::string bytes = "LIST";
        PutU32(bytes, static_cast<uint32_t>(4 + 8 + DmlhPayload));
        bytes += "odml";
        bytes += "dmlh";
        PutU32(bytes, static_cast<uint32_t>(DmlhPayload));
        PutU32(bytes, Clamp(FGrandFrames));
        bytes.append(static_cast<size_t>(DmlhPayload - 4), '\0');
        return bytes;
    }

    // A super index of a stream, filled in once the standard indexes have their places.
    void PutSuperIndex(int stream, int64_t payload, int64_t oldOffset, int64_t key) {
        const int64_t need = 24 + 16 * static_cast<int64_t>(FPlan.Parts.size());
        if (payload < need) payload = 24 + 16 * std::max<int64_t>(SuperIndexRoom, FPlan.Parts.size());
        std::string bytes(static_cast<size_t>(8 + payload), '\0');
        FIndx[stream] = {Out.Put(std::move(bytes)), oldOffset, key};
    }

    void EmitNode(const TNode& node) {
        if (node.IsList()) {
            std::string head;
            PutFourCC(head, node.Id);
            PutU32(head, 0);
            PutFourCC(head, node.ListType);
            const size_t piece = Out.Put(std::move(head));
            const int64_t start = Out.Size() - 12;
            const int stream = node.ListType == FOURCC_strl ? StreamOfStrl(node.Offset) : -1;
            // The super index goes where the strl has one, or room for one.
            int64_t indxAt = -1;
            if (stream >= 0) {
                const TStreamInfo& s = FPlan.Streams[static_cast<size_t>(stream)];
                indxAt = s.IndxOffset >= 0 ? s.IndxOffset : s.JunkOffset;
            }
            const bool wantIndx = FOdml && stream >= 0 && indxAt < 0;
            bool indxDone = false;
            for (const TNode& c : node.Children) {
                if (node.ListType == FOURCC_hdrl && FOdml && FPlan.DmlhOffset < 0 && !FOdmlDone &&
                    c.Id == FOURCC_JUNK && (c.Payload == 4 + 8 + DmlhPayload || c.Payload >= 4 + 16 + DmlhPayload)) {
                    // The room a writer reserved for the OpenDML header.
                    Out.Put(OdmlList());
                    if (c.Payload > 4 + 8 + DmlhPayload) {
                        std::string rest = "JUNK";
                        const int64_t left = c.Payload - (4 + 8 + DmlhPayload) - 8;
                        PutU32(rest, static_cast<uint32_t>(left));
                        rest.append(static_cast<size_t>(left + left % 2), '\0');
                        Out.Put(std::move(rest));
                    }
                    FOdmlDone = true;
                    Change(c.Offset, "JUNK", c.Offset, "OpenDML header", "room",
                           "'LIST odml', GrandFrames " + std::to_string(FGrandFrames));
                    continue;
                }
                if (FOdml && stream >= 0 && c.Offset == indxAt && c.Payload >= 24) {
                    PutSuperIndex(stream, c.Payload + (c.Payload % 2), c.Offset, c.Offset);
                    continue;
                }
                if (stream < 0 || c.Id != FOURCC_strf || !PutFullFormat(stream, c)) EmitNode(c);
                if (wantIndx && !indxDone && c.Id == FOURCC_strf) {
                    PutSuperIndex(stream, 0, -1, c.Offset);
                    indxDone = true;
                }
            }
            if (wantIndx && !indxDone) PutSuperIndex(stream, 0, -1, node.Offset);
            if (node.ListType == FOURCC_hdrl && FOdml && FPlan.DmlhOffset < 0 && !FOdmlDone) {
                Out.Put(OdmlList());
                FOdmlDone = true;
                Change(node.Offset + 8 + node.Payload, "LIST odml", -1, "GrandFrames", "none",
                       std::to_string(FGrandFrames));
            }
            const int64_t size = Out.Size() - start - 8;
            SetU32(Out.Pieces[piece].Bytes, 4, static_cast<uint32_t>(size));
            if (size != node.Declared)
                Change(node.Offset, "LIST " + FourCCToStr(node.ListType), node.Offset, "size",
                       std::to_string(node.Declared), std::to_string(size));
            return;
        }
        const bool odd = node.Payload % 2 != 0;
        // Readers take avih, strh and dmlh to be as long as their structures wherever one stands; a
        // shorter one is written at that length, zeros after its own bytes.
        const int64_t least = node.Id == FOURCC_avih || node.Id == FOURCC_strh ? int64_t{56}
                              : node.Id == FOURCC_dmlh                         ? DmlhPayload
                                                                               : 0;
        if (node.Payload < least) {
            std::string bytes(static_cast<size_t>(8 + node.Payload), '\0');
            if (FSource.Read(node.Offset, bytes.data(), bytes.size())) {
                bytes.resize(static_cast<size_t>(8 + least), '\0');
                if (IsPatched(node)) PatchHeader(node, bytes);
                SetU32(bytes, 4, static_cast<uint32_t>(least));
                Change(node.Offset, FourCCToStr(node.Id), node.Offset, "size", std::to_string(node.Payload),
                       std::to_string(least));
                Out.Put(std::move(bytes));
                return;
            }
        }
        if (IsPatched(node)) {
            std::string bytes(static_cast<size_t>(8 + node.Payload), '\0');
            if (FSource.Read(node.Offset, bytes.data(), bytes.size())) {
                PatchHeader(node, bytes);
                if (node.Offset == FPlan.DmlhOffset && node.Payload < DmlhPayload) {
                    // Readers take dmlh to be as long as common writers make it.
                    bytes.resize(static_cast<size_t>(8 + DmlhPayload), '\0');
                    SetU32(bytes, 4, static_cast<uint32_t>(DmlhPayload));
                    Change(node.Offset, "dmlh", node.Offset, "size", std::to_string(node.Payload),
                           std::to_string(DmlhPayload));
                } else if (odd) {
                    bytes += '\0';
                }
                Out.Put(std::move(bytes));
                return;
            }
        }
        Out.Copy(node.Offset, 8 + node.Payload + (odd && node.PadPresent ? 1 : 0));
        if (odd && !node.PadPresent) Out.Put(std::string(1, '\0'));
    }

    // A standard index of one stream in one part, filled in once every chunk has its place.
    void PutStdIndex(int part, int stream, int64_t oldOffset, int64_t key) {
        int64_t n = 0;
        for (const TDataChunk& d : FPlan.Data) n += d.Part == part && d.Stream == stream;
        TStdIndexOut ix;
        ix.Offset = Out.Size();
        ix.Size = 8 + 24 + 8 * n;
        ix.Piece = Out.Put(std::string(static_cast<size_t>(ix.Size), '\0'));
        ix.OldOffset = oldOffset;
        ix.Key = key;
        ix.Base = FMoviFourCC;
        ix.Part = part;
        ix.Stream = stream;
        FStdIndexes.push_back(ix);
    }

    void EmitMovi(const TTopItem& item, int part) {
        std::string head = "LIST";
        PutU32(head, 0);
        head += "movi";
        const size_t piece = Out.Put(std::move(head));
        const int64_t start = Out.Size() - 12;
        FMoviFourCC = Out.Size() - 4;
        if (part == 0) FFirstMoviFourCC = FMoviFourCC;
        std::vector<bool> indexed(FPlan.Streams.size(), false);
        for (const TMoviItem& m : item.Movi) {
            const bool odd = m.Size % 2 != 0;
            if (m.Kind == TMoviItem::TKind::StdIndex) {
                if (!FOdml || indexed[static_cast<size_t>(m.Stream)]) {
                    Change(m.Offset, FourCCToStr(m.Id), m.Offset, "a second standard index of its stream here",
                           std::to_string(m.Size) + " bytes", "dropped");
                    continue;
                }
                indexed[static_cast<size_t>(m.Stream)] = true;
                PutStdIndex(part, m.Stream, m.Offset, m.Offset);
                // A writer's own base, kept where it is from the movi as before.
                if (m.OldBase >= 0 && item.Node.Offset >= 0) {
                    // Compared before it is added: the old base may be anything up to 2^63.
                    const int64_t shift = m.OldBase - (item.Node.Offset + 8);
                    if (shift >= -FMoviFourCC && shift <= 12) FStdIndexes.back().Base = FMoviFourCC + shift;
                }
                continue;
            }
            if (m.Kind == TMoviItem::TKind::Data) FPlan.Data[m.Data].OutOffset = Out.Size();
            Out.Copy(m.Offset, 8 + static_cast<int64_t>(m.Size) + (odd && m.PadPresent ? 1 : 0));
            if (odd && !m.PadPresent) Out.Put(std::string(1, '\0'));
        }
        if (FOdml) {
            // Where common writers put them: at the end of the part's movi, one per stream.
            for (size_t s = 0; s < FPlan.Streams.size(); ++s) {
                if (indexed[s]) continue;
                const bool hasData = std::any_of(FPlan.Data.begin(), FPlan.Data.end(), [&](const TDataChunk& d) {
                    return d.Part == part && d.Stream == static_cast<int>(s);
                });
                if (hasData || FPlan.Split) PutStdIndex(part, static_cast<int>(s), -1, item.MoviEnd);
            }
        }
        const int64_t size = Out.Size() - start - 8;
        SetU32(Out.Pieces[piece].Bytes, 4, static_cast<uint32_t>(size));
        if (item.Node.Offset >= 0 && size != item.Node.Declared)
            Change(item.Node.Offset, "LIST movi", item.Node.Offset, "size", std::to_string(item.Node.Declared),
                   std::to_string(size));
    }

    // Compares rebuilt index bytes (head included) with the old chunk, and reports the difference.
    void CompareIndex(const std::string& name, int64_t oldOffset, int64_t key, const std::string& bytes,
                      int64_t entrySize, int64_t headSize, int64_t entries) {
        if (oldOffset < 0) {
            Change(key, name, -1, "entries", "none", std::to_string(entries));
            return;
        }
        uint32_t id = 0, size = 0;
        std::string before;
        if (FSource.Head(oldOffset, id, size)) {
            before.resize(8 + static_cast<size_t>(size));
            if (!FSource.Read(oldOffset, before.data(), before.size())) before.clear();
        }
        const std::string oldName = FourCCToStr(id);
        if (before == bytes) return;
        if (before.size() != bytes.size() || before.compare(0, 8, bytes, 0, 8) != 0) {
            const int64_t oldEntries = before.size() > static_cast<size_t>(headSize)
                                           ? (static_cast<int64_t>(before.size()) - headSize) / entrySize
                                           : 0;
            if (oldName == "JUNK")
                Change(key, oldName, oldOffset, "index", "room", std::to_string(entries) + " entries");
            else
                Change(key, oldName, oldOffset, "entries", std::to_string(oldEntries), std::to_string(entries));
            return;
        }
        int64_t wrong =
            before.compare(8, static_cast<size_t>(headSize - 8), bytes, 8, static_cast<size_t>(headSize - 8)) != 0;
        for (int64_t at = headSize; at + entrySize <= static_cast<int64_t>(bytes.size()); at += entrySize)
            wrong += before.compare(static_cast<size_t>(at), static_cast<size_t>(entrySize), bytes,
                                    static_cast<size_t>(at), static_cast<size_t>(entrySize)) != 0;
        Change(key, oldName, oldOffset, "entries", std::to_string(wrong) + " wrong", "rebuilt from the data");
    }

    // The OpenDML indexes, now that every chunk and every standard index has its place.
    void FillIndexes() {
        for (TStdIndexOut& ix : FStdIndexes) {
            const TStreamInfo& s = FPlan.Streams[static_cast<size_t>(ix.Stream)];
            char name[8];
            std::snprintf(name, sizeof name, "ix%02d", ix.Stream % 100);
            std::string bytes = name;
            PutU32(bytes, static_cast<uint32_t>(ix.Size - 8));
            bytes += std::string("\x02\x00\x00\x01", 4);
            const size_t count = bytes.size();
            PutU32(bytes, 0);
            PutFourCC(bytes, ChunkIdOf(ix.Stream));
            PutU32(bytes, static_cast<uint32_t>(ix.Base));
            PutU32(bytes, static_cast<uint32_t>(static_cast<uint64_t>(ix.Base) >> 32));
            PutU32(bytes, 0);
            uint32_t n = 0;
            int64_t chunkBytes = 0;
            for (const TDataChunk& d : FPlan.Data) {
                if (d.Part != ix.Part || d.Stream != ix.Stream) continue;
                PutU32(bytes, static_cast<uint32_t>(d.OutOffset + 8 - ix.Base));
                PutU32(bytes, (d.Size & TAVIStdIndexEntry::SizeMask) | (d.Key ? 0 : 0x80000000u));
                ++n;
                chunkBytes += d.Size;
            }
            SetU32(bytes, count, n);
            ix.Duration = Duration(s, n, chunkBytes);
            CompareIndex(name, ix.OldOffset, ix.Key, bytes, 8, 32, n);
            Out.Pieces[ix.Piece].Bytes = std::move(bytes);
        }
        for (auto& [stream, indx] : FIndx) {
            std::string& bytes = Out.Pieces[indx.Piece].Bytes;
            const std::string room = bytes;
            bytes = "indx";
            PutU32(bytes, static_cast<uint32_t>(room.size() - 8));
            bytes += std::string("\x04\x00\x00\x00", 4);
            const size_t count = bytes.size();
            PutU32(bytes, 0);
            PutFourCC(bytes, ChunkIdOf(stream));
            bytes.append(12, '\0');
            uint32_t n = 0;
            for (const TStdIndexOut& ix : FStdIndexes) {
                if (ix.Stream != stream) continue;
                PutU32(bytes, static_cast<uint32_t>(ix.Offset));
                PutU32(bytes, static_cast<uint32_t>(static_cast<uint64_t>(ix.Offset) >> 32));
                PutU32(bytes, static_cast<uint32_t>(ix.Size));
                PutU32(bytes, Clamp(ix.Duration));
                ++n;
            }
            SetU32(bytes, count, n);
            bytes.resize(room.size(), '\0');
            CompareIndex("indx", indx.OldOffset, indx.Key, bytes, 16, 32, n);
        }
    }

    // The chunk id a stream's data chunks carry: as its chunks have it, else as its type suggests.
    [[nodiscard]] uint32_t ChunkIdOf(int stream) const {
        for (const TDataChunk& d : FPlan.Data)
            if (d.Stream == stream) return d.Id;
        const uint32_t type = FPlan.Streams[static_cast<size_t>(stream)].Strh.Type;
        const auto digit = [](int d) { return static_cast<uint32_t>('0' + d); };
        return digit(stream / 10 % 10) | digit(stream % 10) << 8 |
               ((type == FOURCC_auds ? MakeFourCC("00wb") : MakeFourCC("00dc")) & 0xFFFF0000u);
    }

    // idx1 of the first part, rebuilt from its data chunks; old: the idx1 it replaces, or null.
    void EmitIdx1(const TNode* old, int64_t key) {
        // Entry by entry into room made once: an index of many chunks is megabytes long.
        std::string bytes(8 + FPlan.Data.size() * TAVIidx1Entry::ByteSize, '\0');
        std::memcpy(bytes.data(), "idx1", 4);
        size_t at = 8;
        int64_t count = 0;
        const int64_t base = FPlan.Idx1Absolute ? 0 : FFirstMoviFourCC;
        for (const TDataChunk& d : FPlan.Data) {
            // A chunk out of a 32-bit offset's reach is left to the OpenDML indexes.
            if (d.Part != 0 || d.OutOffset < base || d.OutOffset - base > UINT32_MAX) continue;
            uint32_t flags = d.Key ? KeyFlag : 0;
            if (d.HasOldFlags) flags |= d.OldFlags & ~(KeyFlag | AVIIF_LIST);
            SetU32(bytes, at, d.Id);
            SetU32(bytes, at + 4, flags);
            SetU32(bytes, at + 8, static_cast<uint32_t>(d.OutOffset - base));
            SetU32(bytes, at + 12, d.Size);
            at += TAVIidx1Entry::ByteSize;
            ++count;
        }
        bytes.resize(at);
        SetU32(bytes, 4, static_cast<uint32_t>(count * TAVIidx1Entry::ByteSize));
        if (old == nullptr) {
            Change(key, "idx1", -1, "entries", "none", std::to_string(count));
        } else {
            const int64_t oldCount = old->Payload / TAVIidx1Entry::ByteSize;
            std::string before(static_cast<size_t>(old->Payload), '\0');
            const bool read = FSource.Read(old->Offset + 8, before.data(), before.size());
            if (oldCount != count || old->Payload != count * TAVIidx1Entry::ByteSize) {
                Change(key, "idx1", old->Offset, "entries", std::to_string(oldCount), std::to_string(count));
            } else if (!read || bytes.compare(8, std::string::npos, before) != 0) {
                int64_t wrong = 0, flagsOnly = 0;
                for (int64_t i = 0; i < count; ++i) {
                    const size_t at = static_cast<size_t>(i * TAVIidx1Entry::ByteSize);
                    const bool same = before.compare(at, 16, bytes, 8 + at, 16) == 0;
                    if (same) continue;
                    ++wrong;
                    if (before.compare(at, 4, bytes, 8 + at, 4) == 0 &&
                        before.compare(at + 8, 8, bytes, 8 + at + 8, 8) == 0)
                        ++flagsOnly;
                }
                if (wrong == flagsOnly)
                    Change(key, "idx1", old->Offset, "flags of entries", std::to_string(wrong) + " wrong",
                           "rebuilt from the data");
                else
                    Change(key, "idx1", old->Offset, "entries",
                           std::to_string(wrong) + " of " + std::to_string(count) + " wrong", "rebuilt from the data");
            }
        }
        Out.Put(std::move(bytes));
    }

    void EmitPart(const TPart& part, int index) {
        std::string head = "RIFF";
        PutU32(head, 0);
        PutFourCC(head, part.Form);
        const size_t piece = Out.Put(std::move(head));
        const int64_t start = Out.Size() - 12;
        // Only an idx1 after the movi takes the rebuilt index's place.
        const auto firstMovi = std::find_if(part.Items.begin(), part.Items.end(),
                                            [](const TTopItem& i) { return i.Kind == TTopItem::TKind::Movi; });
        const bool hasIdx1 =
            std::any_of(firstMovi, part.Items.end(), [](const TTopItem& i) { return i.Kind == TTopItem::TKind::Idx1; });
        bool idx1Done = false, moviDone = false;
        for (const TTopItem& item : part.Items) {
            switch (item.Kind) {
            case TTopItem::TKind::Hdrl:
            case TTopItem::TKind::Copy: EmitNode(item.Node); break;
            case TTopItem::TKind::Movi:
                if (moviDone) break; // dropped by DropSecondMovis
                EmitMovi(item, index);
                moviDone = true;
                if (index == 0 && !hasIdx1 && !idx1Done) {
                    EmitIdx1(nullptr, item.MoviEnd);
                    idx1Done = true;
                }
                break;
            case TTopItem::TKind::Idx1:
                if (index == 0 && !idx1Done && moviDone) {
                    EmitIdx1(&item.Node, item.Node.Offset);
                    idx1Done = true;
                } else {
                    Change(item.Node.Offset, "idx1", item.Node.Offset, "index out of place",
                           std::to_string(item.Node.Payload / 16) + " entries", "dropped");
                }
                break;
            }
        }
        if (index == 0 && !moviDone && FPlan.Parts.size() > 1) {
            // All data is in AVIX parts; the first RIFF still holds a movi and an idx1, empty, as
            // readers look for them there.
            const TTopItem& last = part.Items.back();
            const int64_t key = last.Node.Offset + 8 + last.Node.Payload;
            TTopItem empty;
            empty.Kind = TTopItem::TKind::Movi;
            empty.Node.Offset = -1;
            Change(key, "LIST movi", -1, "chunks", "none", "0");
            EmitMovi(empty, index);
            EmitIdx1(nullptr, key);
        }
        const int64_t size = Out.Size() - start - 8;
        SetU32(Out.Pieces[piece].Bytes, 4, static_cast<uint32_t>(size));
        if (part.Offset < 0)
            Change(part.Items.front().Movi.front().Offset, "RIFF AVIX", -1, "OpenDML part", "none",
                   std::to_string(part.Items.front().Movi.size()) + " chunks");
        else if (size != part.Declared)
            Change(part.Offset, "RIFF", part.Offset, "size", std::to_string(part.Declared), std::to_string(size));
    }

    struct TStdIndexOut {
        int64_t Offset = 0, Size = 0, OldOffset = -1, Key = 0, Base = 0, Duration = 0;
        size_t Piece = 0;
        int Part = 0, Stream = 0;
    };
    struct TSuperIndexOut {
        size_t Piece = 0;
        int64_t OldOffset = -1, Key = 0;
    };

    TSource& FSource;
    TPlan& FPlan;
    const bool FOdml;
    std::vector<TSortedChange> FChanges;
    int64_t FTotalFrames = 0, FGrandFrames = 0;
    int64_t FMoviFourCC = 0, FFirstMoviFourCC = 0;
    bool FOdmlDone = false;
    std::vector<TStdIndexOut> FStdIndexes;
    std::map<int, TSuperIndexOut> FIndx;
};

// A RIFF holds one movi; the chunks of any further one in the same RIFF are left out.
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
            plan.Changes.push_back({"LIST movi", item.Node.Offset, "a second movi in one RIFF",
                                    std::to_string(item.Movi.size()) + " chunks", "dropped"});
        }
    }
}

// The most a RIFF part may hold, its head included, so that 32-bit sizes and offsets hold in each.
constexpr int64_t MaxPartSize = int64_t{1} << 30;

// Data that does not fit a first RIFF of MaxPartSize goes on in AVIX parts, as OpenDML lays it out:
// the first part keeps everything it had up to where its movi fills up.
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

    std::vector<TPart> added;
    std::vector<TMoviItem> kept;
    int64_t running = fixed;
    int part = 0;
    size_t inPart = 0;
    for (const TMoviItem& m : movi->Movi) {
        const bool data = m.Kind == TMoviItem::TKind::Data;
        int64_t cost = chunk(m) + (data ? 8 + (part == 0 ? 16 : 0) : 0);
        if (running + cost > MaxPartSize && inPart > 0) {
            ++part;
            inPart = 0;
            running = 12 + 12 + indexHeads;
            cost = chunk(m) + (data ? 8 : 0);
            TPart next;
            next.Offset = -1;
            next.Form = FOURCC_AVIX;
            TTopItem list;
            list.Kind = TTopItem::TKind::Movi;
            list.Node.Offset = -1;
            list.Node.Id = FOURCC_LIST;
            list.Node.ListType = FOURCC_movi;
            next.Items.push_back(std::move(list));
            added.push_back(std::move(next));
        }
        running += cost;
        ++inPart;
        if (data) plan.Data[m.Data].Part = part;
        if (part == 0) {
            kept.push_back(m);
        } else {
            TTopItem& list = added.back().Items.front();
            list.Movi.push_back(m);
            list.MoviEnd = m.Offset + chunk(m);
        }
    }
    movi->Movi = std::move(kept);
    for (TPart& p : added) plan.Parts.push_back(std::move(p));
    plan.OpenDml = true;
    plan.Split = true;
}

// Conflicts between header fields that the data cannot settle: reported, left as they are.
void FindNotes(const TPlan& plan, std::vector<TRepairChange>& notes) {
    const TStreamInfo* video = nullptr;
    for (const TStreamInfo& s : plan.Streams)
        if (s.HasStrh && s.Strh.Type == FOURCC_vids) {
            video = &s;
            break;
        }
    if (video == nullptr || plan.AvihOffset < 0) return;
    const AVIMAINHEADER& h = plan.Avih;
    if (video->Strh.Rate != 0) {
        const double perFrame = 1e6 * video->Strh.Scale / video->Strh.Rate;
        if (std::abs(perFrame - h.MicroSecPerFrame) > 1.0)
            notes.push_back({"avih", plan.AvihOffset, "MicroSecPerFrame against the video frame rate",
                             std::to_string(h.MicroSecPerFrame) + " vs " + std::to_string(video->Strh.Rate) + "/" +
                                 std::to_string(video->Strh.Scale),
                             "left as it is"});
    }
    const int64_t height = video->Height < 0 ? -int64_t{video->Height} : video->Height;
    if (video->Width != 0 && (h.Width != static_cast<uint32_t>(video->Width) || h.Height != height))
        notes.push_back({"avih", plan.AvihOffset, "frame size against the video format",
                         std::to_string(h.Width) + "x" + std::to_string(h.Height) + " vs " +
                             std::to_string(video->Width) + "x" + std::to_string(height),
                         "left as it is"});
}

TRepairResult Fail(TRepairOutcome outcome, std::string message) {
    TRepairResult r;
    r.Outcome = outcome;
    r.Message = std::move(message);
    return r;
}

class TInputFile {
public:
    explicit TInputFile(const std::string& path) : FFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~TInputFile() {
        if (FFd >= 0) ::close(FFd);
    }
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;
    [[nodiscard]] int Fd() const { return FFd; }

private:
    int FFd;
};

// The input copied into the output as it lies, on a thread of its own, while the scan is still
// reading it. A repair that leaves its chunks where they were, the common case, then only has its
// headers and indexes left to write; whatever the plan puts elsewhere is written over the copy.
class TCopyAhead {
public:
    // Starts only on an empty regular file, where bytes can be put at any offset.
    TCopyAhead(int in, int out, int64_t size, const std::atomic<bool>* stop) : FIn(in), FOut(out), FStop(stop) {
        struct stat st {};
        if (::fstat(out, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return;
        FLimit.store(size);
        FRunning = true;
        try {
            FThread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            FRunning = false; // no thread to spare: everything is written afterwards, as without
        }
    }
    ~TCopyAhead() {
        FLimit.store(0);
        if (FThread.joinable()) FThread.join();
    }
    TCopyAhead(const TCopyAhead&) = delete;
    TCopyAhead& operator=(const TCopyAhead&) = delete;

    [[nodiscard]] bool Active() const { return FThread.joinable(); }

    // Stops the copy at end, where the output stops matching the input, and waits for the thread,
    // telling how far it has come meanwhile. Returns n: bytes [0, n) of the output are the input's.
    int64_t Finish(int64_t end, const std::function<void(int64_t)>& progress) {
        FLimit.store(end);
        {
            std::unique_lock<std::mutex> lock(FMutex);
            while (!FFinished.wait_for(lock, std::chrono::milliseconds(100), [this] { return !FRunning; })) {
                lock.unlock();
                if (progress) progress(FDone.load());
                lock.lock();
            }
        }
        FThread.join();
        return FDone.load();
    }

private:
    void Run() {
        constexpr int64_t Step = int64_t{16} << 20;
        int64_t at = 0;
        for (;;) {
            const int64_t end = FLimit.load();
            if (at >= end || (FStop != nullptr && FStop->load(std::memory_order_relaxed))) break;
            const int64_t n = std::min(Step, end - at);
            // A failure ends the copy here; the writing that follows meets it again and reports it.
            if (CopyRange(FIn, at, FOut, n, at).Error != 0) break;
            at += n;
            FDone.store(at);
        }
        std::lock_guard<std::mutex> lock(FMutex);
        FRunning = false;
        FFinished.notify_all();
    }

    int FIn, FOut;
    const std::atomic<bool>* FStop;
    std::atomic<int64_t> FLimit{0};
    std::atomic<int64_t> FDone{0};
    std::mutex FMutex;
    std::condition_variable FFinished;
    bool FRunning = false;
    std::thread FThread;
};

// Where the output stops being the input byte for byte: the end of the last copied piece before
// the first one that lands elsewhere than it stood.
int64_t InPlaceEnd(const std::vector<TPiece>& pieces) {
    int64_t at = 0, end = 0;
    for (const TPiece& p : pieces) {
        if (p.Source >= 0) {
            if (p.Source != at) break;
            end = at + p.Length;
        }
        at += p.Source < 0 ? static_cast<int64_t>(p.Bytes.size()) : p.Length;
    }
    return end;
}

// Writes the pieces one after another, or with an active copy ahead each at its own offset, leaving
// out what the copy already put in place.
void WritePieces(int in, int out, const std::vector<TPiece>& pieces, const TRepairOptions& options, int64_t inputSize,
                 const std::string& output, TCopyAhead* ahead) {
    int64_t shown = 0;
    const auto progress = [&](int64_t done) {
        // The copy ahead may have told more than the pieces written after it have reached yet.
        shown = std::max(shown, std::min(done, inputSize));
        if (options.Progress) options.Progress(inputSize + shown, 2 * inputSize);
    };
    const bool positioned = ahead != nullptr && ahead->Active();
    int64_t copied = 0; // [0, copied) of the output holds the input's bytes
    if (positioned) copied = ahead->Finish(InPlaceEnd(pieces), progress);
    if (options.Stop != nullptr && options.Stop->load(std::memory_order_relaxed)) throw EStopped{};
    int64_t done = 0;
    int64_t written = 0;
    constexpr int64_t Step = int64_t{64} << 20;
    // The page cache takes a copy in large blocks only where the output offset is aligned to them;
    // a copy that starts a few kilobytes into the file would go in small pages all the way, a
    // quarter slower. So the first step ends on such a boundary.
    constexpr int64_t Align = int64_t{2} << 20;
    for (const TPiece& p : pieces) {
        if (p.Source < 0) {
            if (const int error = WriteAll(out, p.Bytes, positioned ? written : -1))
                throw EAtomicWrite("write", output, error);
            written += static_cast<int64_t>(p.Bytes.size());
            continue;
        }
        if (positioned && p.Source == written && written + p.Length <= copied) {
            written += p.Length;
            done += p.Length;
            continue;
        }
        // In steps, so that a stop and the progress need not wait for a long copy.
        for (int64_t at = 0; at < p.Length;) {
            if (options.Stop != nullptr && options.Stop->load(std::memory_order_relaxed)) throw EStopped{};
            const int64_t step = written % Align != 0 ? Align - written % Align : Step - written % Step;
            const int64_t n = std::min(step, p.Length - at);
            const TCopyResult r = CopyRange(in, p.Source + at, out, n, positioned ? written : -1);
            if (r.Error != 0) {
                if (r.Reading) throw EInputRead(r.Error);
                throw EAtomicWrite("write", output, r.Error);
            }
            at += n;
            written += n;
            done += n;
            progress(done);
        }
    }
    // The copy ahead may have gone past the end of the repaired file.
    if (positioned && ::ftruncate(out, static_cast<off_t>(written)) != 0) throw EAtomicWrite("write", output, errno);
    progress(inputSize);
}
} // namespace

TRepairResult RepairFile(const std::string& input, const std::string& output, const TRepairOptions& options) noexcept {
    try {
        TInputFile file(input);
        struct stat in {};
        if (file.Fd() < 0 || ::fstat(file.Fd(), &in) != 0)
            return Fail(TRepairOutcome::InputError, "cannot read " + input + ": " + std::strerror(errno));
        if (S_ISDIR(in.st_mode)) return Fail(TRepairOutcome::InputError, "cannot read " + input + ": it is a folder");
        if (SameFile(file.Fd(), output))
            return Fail(TRepairOutcome::OutputError, "will not write the repaired copy over its input: " + output);

        TSource source(file.Fd(), static_cast<int64_t>(in.st_size));
        TScanControl control{options.Stop, options.Progress};
        TPlan plan;
        std::optional<TEmitter> emitter;
        TRepairResult result;
        // Reads the input and works out the output; false when there is nothing to write, with
        // result saying why.
        const auto prepare = [&]() -> bool {
            const auto cannot = [&](const std::string& why) {
                result = Fail(TRepairOutcome::CannotRepair, "cannot repair " + input + ": " + why);
                return false;
            };
            if (!ScanInput(source, control, plan)) return cannot("it is no RIFF AVI file");
            if (!plan.HasHdrl || plan.AvihOffset < 0) return cannot("it has no header list");
            if (std::none_of(plan.Streams.begin(), plan.Streams.end(), [](const TStreamInfo& s) { return s.HasStrh; }))
                return cannot("it has no stream");
            const auto& first = plan.Parts.front().Items;
            const bool firstMovi = std::any_of(first.begin(), first.end(),
                                               [](const TTopItem& i) { return i.Kind == TTopItem::TKind::Movi; });
            // Without a movi in the first RIFF there is no AVI to put the data of later parts in.
            if (!plan.HasMovi || !firstMovi || plan.Data.empty()) return cannot("it has no data");
            DropSecondMovis(plan);
            DecideKeyFrames(source, control, plan);
            SplitIntoParts(plan);

            emitter.emplace(source, plan);
            emitter->Emit();
            result.Changes = emitter->Changes();
            FindNotes(plan, result.Notes);
            for (const TDataChunk& d : plan.Data) result.GuessedKeyFrames += d.Part >= 0 && d.Guessed;
            result.OutputSize = emitter->Out.Size();
            result.Outcome = result.Changes.empty() ? TRepairOutcome::NothingToRepair : TRepairOutcome::Repaired;
            return !result.Changes.empty() && !options.DryRun;
        };
        // A copy of a whole video can take the disk longer to flush than to write; the input is never
        // touched, so only a file the copy replaces needs the flush before the rename.
        const auto write = [&](bool ahead) {
            struct ENothingToWrite {};
            try {
                WriteFileAtomically(
                    output,
                    [&](int fd) {
                        std::optional<TCopyAhead> copy;
                        if (ahead) {
                            copy.emplace(file.Fd(), fd, source.Size(), options.Stop);
                            if (!prepare()) throw ENothingToWrite{};
                        }
                        WritePieces(file.Fd(), fd, emitter->Out.Pieces, options, source.Size(), output,
                                    copy ? &*copy : nullptr);
                    },
                    TReplaceExisting::Yes, TDurability::WhenReplacing);
            } catch (const ENothingToWrite&) {
            }
        };
        // The copy can start before the scan where the output is a file of its own (not a device or a
        // pipe written in place) and the input at least begins as an AVI file.
        uint8_t head[12];
        struct stat target {};
        const bool ahead = !options.DryRun && source.Read(0, head, sizeof head) && GetU32LE(head) == FOURCC_RIFF &&
                           GetU32LE(head + 8) == FOURCC_AVI &&
                           (::stat(output.c_str(), &target) != 0 ? errno == ENOENT : S_ISREG(target.st_mode));
        if (ahead) {
            try {
                write(true);
                return result;
            } catch (const EAtomicWrite&) {
                // No file could be made beside the target. Whether that matters depends on whether
                // there is anything to write: find out first, as below.
                if (emitter) throw;
            }
        }
        if (!prepare()) return result;
        write(false);
        return result;
    } catch (const EStopped&) {
        return Fail(TRepairOutcome::Stopped, "stopped");
    } catch (const EInputRead& e) {
        return Fail(TRepairOutcome::InputError, "cannot read " + input + ": " + e.what());
    } catch (const EAtomicWrite& e) {
        return Fail(TRepairOutcome::OutputError, e.what());
    } catch (const std::bad_alloc&) {
        return Fail(TRepairOutcome::InputError, "cannot repair " + input + ": out of memory");
    } catch (const std::exception& e) {
        return Fail(TRepairOutcome::OutputError, e.what());
    }
}
