#pragma once
// The repair plan: where each chunk of the input really is, which data chunks there are and what
// the old indexes said about them (found by the scan), and every change the mends make to that, as
// data, before any byte of the output is laid out. Nothing of a payload is kept.

#include "model/AVIRecords.h"
#include "model/RecordFields.h"
#include "repair/Change.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace repair {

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
    std::string Format;            // the strf payload (its first 4 KiB), to tell recordings apart
    int64_t StrfOffset = -1;
    WAVEFORMATEX Wave;       // an audio format as read (16 bytes of it at least), else all zero
    int64_t IndxOffset = -1; // an indx, or the JUNK an OpenDML writer reserved for it
    int64_t JunkOffset = -1; // other JUNK in the strl, room for an indx where one is needed
    // From the data chunks kept, over all parts and over the first.
    int64_t Chunks = 0, ChunksFirstPart = 0, Bytes = 0;
    uint32_t MaxSize = 0;
    int64_t MinSize = -1; // -1: no chunk
};

struct TDataChunk {
    int64_t Offset = 0; // of the head in the input
    uint32_t Id = 0;
    uint32_t Size = 0;
    int Stream = 0;
    int Part = 0; // -1: left out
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
    size_t Data = 0;         // TKind::Data: index into TPlan::Data
    int Stream = -1;         // TKind::StdIndex: the stream it indexes
    bool SizeMended = false; // the size field as read was wrong: the head is written anew with Size
};

struct TTopItem {
    enum class TKind { Hdrl, Movi, Idx1, Copy } Kind = TKind::Copy;
    TNode Node; // the chunk (for Movi: its head only)
    std::vector<TMoviItem> Movi;
    int64_t MoviEnd = 0;
};

struct TPart {
    int64_t Offset = 0; // -1: a part the input lacks
    uint32_t Declared = 0;
    uint32_t Form = 0;
    std::vector<TTopItem> Items;
};

// A header value written through the model's declaration of its field, at its offset from where
// the record starts: At bytes into the chunk, its head included (a stream format's fields count from
// its payload).
struct TFieldWrite {
    const TFieldLayout* Field = nullptr;
    uint64_t Value = 0;
    int64_t At = 0;
};

// What the mends do to one chunk the output keeps outside movi. Its bytes are made anew (the pad
// byte a zero) rather than copied, with the writes applied and, where Length is set, the payload
// made that long with zeros after its own bytes. The changes are told where the chunk is laid out.
struct TChunkEdit {
    std::vector<TFieldWrite> Writes;
    int64_t Length = -1;
    std::vector<TRepairChange> Changes;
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
    AVIEXTHEADER Dmlh; // GrandFrames only, as read

    // Counted from the data kept: the longest video stream's frames in the first part (avih) and in
    // all of them (dmlh).
    int64_t TotalFrames = 0, GrandFrames = 0;
    // By the input offset of the chunk they change.
    std::map<int64_t, TChunkEdit> Edits;
    // Every change, from the scan's dropped bytes on to the rebuilt indexes.
    TChanges Changes;
    // Conflicts the data cannot settle: told, left as they are.
    std::vector<TRepairChange> Notes;
    // Where the recording begins in the input, and where a further recording joined after it
    // begins (-1: none).
    int64_t Start = 0, NextRecording = -1;
};

// The stream whose strl list is at offset, or -1. The streams are read from one header list in
// file order, so their offsets ascend and a search finds one among many thousands at once.
[[nodiscard]] inline int StreamOfStrl(const TPlan& plan, int64_t offset) {
    const auto& streams = plan.Streams;
    const auto it = std::lower_bound(streams.begin(), streams.end(), offset,
                                     [](const TStreamInfo& s, int64_t o) { return s.StrlOffset < o; });
    if (it != streams.end() && it->StrlOffset == offset) return static_cast<int>(it - streams.begin());
    return -1;
}

} // namespace repair
