#include "TreeLoader.h"

#include "ExceptionGuard.h"
#include "LittleEndian.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {
unsigned long long Hex(int64_t value) { return static_cast<unsigned long long>(value); }

void ReportTo(TAVICommonChunk& chunk, int32_t type, int32_t code, const char* text) {
    chunk.Report(MODULE_FILE_MODEL, type, text, code);
}
} // namespace

bool TTreeLoader::Load(TFileStream& stream, TAVICommonChunk& root, const TReportFunction& report) {
    FReport = report;
    root.SetReportFunction(report);
    root.ChunkOffset = 0;
    root.ChunkId = 0;
    root.ListType = 0;
    root.ChunkSize = stream.Size();
    stream.Seek(0);
    return WalkChildren(stream, root, 0);
}

// The children loop of the model's parser, for the root (level 0), its RIFF chunks (level 1) and
// their movi lists (level 2). Any other child is read whole by the model's LoadChunk.
bool TTreeLoader::WalkChildren(TFileStream& stream, TAVICommonChunk& list, int level) {
    const bool inMovi = list.ListType == FOURCC_movi;
    int64_t remaining = level == 0 ? list.ChunkSize : list.ChunkSize - 4;
    char text[256];
    while (true) {
        if (Stopped()) return false;
        if (remaining == 0) break;
        if (remaining < 0) {
            std::snprintf(text, sizeof text,
                          "Corrupted chunk %s. Last chunk exceeds the parent chunk boundaries. Offset 0x%.8llx",
                          FourCCToStr(list.ChunkId).c_str(), Hex(list.ChunkOffset));
            ReportTo(list, REPORT_WARNING, 206, text);
            break;
        }
        if (inMovi) {
            bool complete = false, found = false;
            uint8_t block[4096];
            int64_t want = 16;
            int64_t at = stream.Position();
            while (true) {
                if (Stopped()) return false;
                stream.Seek(at);
                const int64_t got = stream.Read(block, want);
                if (got < 4) break;
                for (int64_t i = 0; i + 4 <= got; ++i) {
                    if (TAVICommonChunk::IsChunkSyncId(GetU32LE(block + i))) {
                        stream.Seek(at + i);
                        found = true;
                        break;
                    }
                    if (--remaining == 0) {
                        stream.Seek(at + i + 1);
                        complete = true;
                        break;
                    }
                }
                if (found || complete) break;
                at += got - 3;
                want = std::min<int64_t>(want * 2, sizeof block);
                if (FReached) FReached(at);
            }
            if (complete) break;
        }

        auto child = std::make_unique<TAVICommonChunk>(&list);
        child->SetReportFunction(FReport);
        const int64_t at = stream.Position();
        uint8_t header[12];
        const int64_t got = stream.Read(header, sizeof header);
        const uint32_t id = got >= 4 ? GetU32LE(header) : 0;
        const uint32_t type = got >= 12 ? GetU32LE(header + 8) : 0;
        const bool walkHere = got == 12 && ((level == 0 && id == FOURCC_RIFF) ||
                                            (level == 1 && id == FOURCC_LIST && type == FOURCC_movi));
        if (walkHere) {
            child->ChunkOffset = at;
            child->ChunkId = id;
            child->ChunkSize = GetU32LE(header + 4);
            child->ListType = type;
            if (child->ChunkSize > stream.Size() - 8 - child->ChunkOffset) {
                std::snprintf(text, sizeof text, "Incomplete chunk %s. Chunk size exceeds the file. Offset 0x%.8llx",
                              FourCCToStr(id).c_str(), Hex(at));
                ReportTo(*child, REPORT_ERROR, 205, text);
            }
            if (!WalkChildren(stream, *child, level + 1)) {
                list.SubChunks.push_back(std::move(child));
                return false;
            }
        } else {
            stream.Seek(at);
            if (child->LoadChunk(&stream) != S_OK) {
                DebugError("TAVICommonChunk.LoadChunk", "LoadChunk");
                break;
            }
        }
        const int64_t childSize = child->ChunkSize;
        stream.Seek(child->ChunkOffset + childSize + 8);
        remaining -= childSize + 8;
        if (!inMovi && (childSize & 1) != 0 && remaining > 0) {
            stream.Seek(stream.Position() + 1);
            --remaining;
        }
        if (FReached) FReached(stream.Position());
        list.SubChunks.push_back(std::move(child));
    }
    return true;
}
