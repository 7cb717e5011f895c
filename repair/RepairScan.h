#pragma once
// The tolerant reading of a damaged input into a repair plan: where each chunk really is, which
// data chunks there are, and what the old indexes said about them. Nothing of a payload is kept.

#include "model/AVIRecords.h"
#include "platform/MappedWindow.h"
#include "repair/KeyFrames.h"
#include "repair/Repair.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace repair {

// A read of the input that failed (not one that found the file shorter than it claims).
class EInputRead : public std::runtime_error {
public:
    explicit EInputRead(int error);
    EInputRead(int error, const std::string& reason);
    [[nodiscard]] int Error() const { return FError; }

private:
    int FError;
};

// The caller's stop flag was raised.
struct EStopped {};

// Positioned reads of the input: small ones, the many chunk heads of a scan, from a mapped window
// of the file; large ones with pread.
class TSource {
public:
    TSource(int fd, int64_t size) : FFd(fd), FSize(size), FMapped(fd, size) {}
    [[nodiscard]] int Fd() const { return FFd; }
    [[nodiscard]] int64_t Size() const { return FSize; }
    // Exactly n bytes at offset; false when the file ends before them.
    bool Read(int64_t offset, void* buffer, size_t n);
    // The chunk head at offset: id and declared size.
    bool Head(int64_t offset, uint32_t& id, uint32_t& size);

private:
    int FFd;
    int64_t FSize;
    bool ReadThroughWindow(int64_t offset, uint8_t* out, size_t n);

    TMappedWindow FMapped;
    // Where the file cannot be mapped: a window read with pread.
    std::vector<uint8_t> FWindow;
    int64_t FWindowStart = 0;
};

// One chunk outside movi as found: a list with its children, or a leaf.
struct TNode {
    int64_t Offset = 0;
    uint32_t Id = 0;
    uint32_t ListType = 0;  // lists only
    uint32_t Declared = 0;  // the size field as read
    int64_t Payload = 0;    // the payload as really found (a list: its type and its children)
    bool PadPresent = true; // for an odd payload: its pad byte is there
    std::vector<TNode> Children;
    [[nodiscard]] bool IsList() const { return ListType != 0; }
};

struct TStreamInfo {
    int64_t StrlOffset = -1;
    int64_t StrhOffset = -1;
    AVISTREAMHEADER Strh;
    bool HasStrh = false;
    uint32_t Compression = 0;      // video format's compression
    int32_t Width = 0, Height = 0; // video format's frame size
    uint16_t BlockAlign = 0;       // audio format's block size
    TKeyFrameRule Rule = TKeyFrameRule::FromIndex;
    int64_t IndxOffset = -1; // an indx, or the JUNK an OpenDML writer reserved for it
    int64_t JunkOffset = -1; // other JUNK in the strl, room for an indx where one is needed
    // From the data chunks kept, over all parts and over the first.
    int64_t Chunks = 0, ChunksFirstPart = 0, Bytes = 0;
    uint32_t MaxSize = 0;
};

struct TDataChunk {
    int64_t Offset = 0; // of the head in the input
    uint32_t Id = 0;
    uint32_t Size = 0;
    int Stream = 0;
    int Part = 0;
    bool PadPresent = true;
    bool HasOldFlags = false; // an old index entry agrees with this chunk
    uint32_t OldFlags = 0;    // its idx1 flags (an ix## entry: 0x10 for a key frame)
    bool Key = false;
    bool Guessed = false;
    int64_t OutOffset = -1; // of the head in the output
};

// What a movi holds, in file order.
struct TMoviItem {
    int64_t OldBase = -1; // TKind::StdIndex: its base offset as read
    enum class TKind { Data, StdIndex, Other } Kind = TKind::Other;
    int64_t Offset = 0;
    uint32_t Id = 0;
    uint32_t Size = 0;
    bool PadPresent = true;
    size_t Data = 0; // TKind::Data: index into TPlan::Data
    int Stream = -1; // TKind::StdIndex: the stream it indexes
};

struct TTopItem {
    enum class TKind { Hdrl, Movi, Idx1, Copy } Kind = TKind::Copy;
    TNode Node; // the chunk (for Movi: its head only)
    std::vector<TMoviItem> Movi;
    int64_t MoviEnd = 0;
};

struct TPart {
    int64_t Offset = 0;
    uint32_t Declared = 0;
    uint32_t Form = 0;
    std::vector<TTopItem> Items;
};

struct TPlan {
    std::vector<TPart> Parts;
    std::vector<TStreamInfo> Streams;
    std::vector<TDataChunk> Data; // in file order
    bool HasHdrl = false, HasMovi = false, OpenDml = false;
    bool Split = false; // an AVI 1.0 file too big for one RIFF, laid out anew in OpenDML parts
    int64_t AvihOffset = -1;
    bool Idx1Absolute = false; // the old idx1 counts offsets from the file's start, not from movi
    AVIMAINHEADER Avih;
    int64_t DmlhOffset = -1;
    // Mends found by the scan (dropped bytes and chunks, missing pad bytes), each with the input
    // offset it sorts by.
    std::vector<TRepairChange> Changes;
    std::vector<TRepairChange> Notes;
};

struct TScanControl {
    const std::atomic<bool>* Stop = nullptr;
    std::function<void(int64_t done, int64_t total)> Progress;
    // Gives up when the stop flag is raised, else tells the progress of the reading pass (the first
    // half of the whole).
    void Check(int64_t done, int64_t inputSize) const;
};

// Reads the input into a plan. The first RIFF must be 'AVI '; otherwise false and nothing planned.
bool ScanInput(TSource& source, const TScanControl& control, TPlan& plan);

// Key-frame flags of every data chunk: from the data where the codec tells, else from an agreeing old
// index entry, else a guessed key frame.
void DecideKeyFrames(TSource& source, const TScanControl& control, TPlan& plan);

[[nodiscard]] std::string Hex(int64_t value);

} // namespace repair
