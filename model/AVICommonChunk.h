#pragma once
// One node of the in-memory RIFF tree of an AVI file, and the parser that builds it.

#include "model/AVIRecords.h"
#include "model/ChunkKinds.h"
#include "model/Report.h"
#include "platform/FileStream.h"
#include "platform/FourCC.h"
#include "platform/Status.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

// Lets a caller follow a long load from another thread and cut it short. A stopped load keeps the
// chunks read so far and still succeeds; the caller knows from its own flag that it stopped.
struct TLoadControl {
    const std::atomic<bool>* Stop = nullptr;
    // Told the file offset read up to, after each chunk and while the movi scan passes over junk.
    std::function<void(int64_t position)> Reached;
    // Set (when given) if a chunk could not be read for a failure of the program rather than of the
    // file, such as memory running out: the load goes on as before, but the tree lacks what the
    // file holds there.
    bool* Unfinished = nullptr;

    [[nodiscard]] bool Stopped() const { return Stop != nullptr && Stop->load(std::memory_order_relaxed); }
};

// Deepest level a chunk may stand at (the root's children are at level 1). Deeper lists are not
// read, so that a hostile file cannot exhaust the stack.
inline constexpr int MaxChunkLevel = 256;

class TAVICommonChunk {
public: // life cycle
    explicit TAVICommonChunk(TAVICommonChunk* parent) noexcept;
    virtual ~TAVICommonChunk();
    TAVICommonChunk(const TAVICommonChunk&) = delete;
    TAVICommonChunk& operator=(const TAVICommonChunk&) = delete;
#ifndef RAVELIN_PLAIN_HEAP
    // Nodes come from a pool: a large file has a million of them.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
#endif

public: // operations
    int32_t ClearSubChunks() noexcept;
    // Reports go to function as text, or (SetReportSink) to sink as data; the last call decides.
    int32_t SetReportFunction(TReportFunction function) noexcept;
    int32_t SetReportSink(TReportSink sink) noexcept;
    int32_t Report(int32_t moduleId, int32_t reportType, const char* message, int32_t code) noexcept;
    // Reads this chunk from the stream position (the root: the whole file) and all its children.
    int32_t LoadChunk(TFileStream* stream, const TLoadControl* control = nullptr) noexcept;
    // First chunk below this one with that id (and list type): 0 found, 1 not found, E_FAIL on failure.
    // Recursive searches go depth first in file order; this chunk itself is never a candidate.
    int32_t FindChunkByName(uint32_t id, bool recursive, TAVICommonChunk*& found) const noexcept;
    int32_t FindChunkByNameAndType(uint32_t id, uint32_t listType, bool recursive,
                                   TAVICommonChunk*& found) const noexcept;
    // May these four bytes begin a chunk inside a movi list?
    [[nodiscard]] static bool IsChunkSyncId(uint32_t fourCC) noexcept;

public: // records (at most one is set)
    [[nodiscard]] const AVIMAINHEADER* Avih() const { return Get<AVIMAINHEADER>(); }
    [[nodiscard]] const AVISTREAMHEADER* Strh() const { return Get<AVISTREAMHEADER>(); }
    [[nodiscard]] const BITMAPINFOHEADER* VidStrf() const { return Get<BITMAPINFOHEADER>(); }
    [[nodiscard]] const WAVEFORMATEX* AudStrf() const { return Get<WAVEFORMATEX>(); }
    [[nodiscard]] const DVINFO* IavsStrf() const { return Get<DVINFO>(); }
    [[nodiscard]] const AVIEXTHEADER* Dmlh() const { return Get<AVIEXTHEADER>(); }
    [[nodiscard]] const TAVIindxChunk* Indx() const { return Get<TAVIindxChunk>(); }
    [[nodiscard]] const TAVIidx1Chunk* Idx1() const { return Get<TAVIidx1Chunk>(); }
    [[nodiscard]] const TAVIStdIndexEx* IxXX() const { return Get<TAVIStdIndexEx>(); }
    [[nodiscard]] bool HasRecord() const { return FRecord != nullptr; }

    [[nodiscard]] bool IsList() const { return IsListId(ChunkId); }

public: // data
    TAVICommonChunk* Parent = nullptr;
    uint32_t ChunkId = 0;
    uint32_t ListType = 0;
    int64_t ChunkSize = 0;
    int64_t ChunkOffset = 0;
    std::vector<std::unique_ptr<TAVICommonChunk>> SubChunks;

private:
    using TRecord = std::variant<AVIMAINHEADER, AVISTREAMHEADER, BITMAPINFOHEADER, WAVEFORMATEX, DVINFO, AVIEXTHEADER,
                                 TAVIindxChunk, TAVIidx1Chunk, TAVIStdIndexEx>;

    template <typename T> [[nodiscard]] const T* Get() const {
        return FRecord ? std::get_if<T>(FRecord.get()) : nullptr;
    }

    int32_t LoadChunkOrThrow(TFileStream* stream, const TLoadControl* control);
    int32_t LoadChildren(TFileStream& stream, const TLoadControl* control);
    void DecodePayload(TFileStream& stream);
    void DecodeStreamFormat(TFileStream& stream);
    void DecodeIndx(TFileStream& stream);
    void DecodeIdx1(TFileStream& stream);
    void DecodeStdIndex(TFileStream& stream);
    [[nodiscard]] int Level() const;
    // Sends a report about chunkId (none: no id was read) at offset; its text is a printf format over
    // the arguments followed by " Offset 0x" and the offset, as every report of the parser ends.
    void ReportAt(int32_t reportType, int32_t code, std::optional<uint32_t> chunkId, int64_t offset, const char* format,
                  ...) noexcept __attribute__((format(printf, 6, 7)));
    // This chunk's id as a report names it: none for the root, which is the file and no chunk.
    [[nodiscard]] std::optional<uint32_t> ReportedId() const;
    template <typename TSearch>
    int32_t Find(const TSearch& matches, bool recursive, TAVICommonChunk*& found, int depth) const;

    std::unique_ptr<TRecord> FRecord;
    // Shared by every chunk of a tree: one sink, not a copy per chunk.
    std::shared_ptr<const TReportSink> FReportSink;
};
