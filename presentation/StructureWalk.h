#pragma once
// The one walk every structure output makes: each chunk below the root, depth first in file order,
// handed to a visitor on the way in and on the way out. A format is one visitor.

#include "model/AVICommonChunk.h"

class TStructureVisitor {
public:
    virtual ~TStructureVisitor() = default;
    // Before chunk's children; depth 0 for the root's children.
    virtual void Enter(const TAVICommonChunk& chunk, int depth) = 0;
    // After chunk's children.
    virtual void Leave(const TAVICommonChunk& chunk, int depth) = 0;
};

// Walks every chunk below root (root itself is the file, not a chunk). A template over the
// visitor's own (final) class, so that a million chunks cost no million indirect calls. The parser
// builds no tree deeper than MaxChunkLevel, so the recursion stays that shallow. What the visitor
// throws reaches the caller.
template <typename TVisitor> void WalkStructure(const TAVICommonChunk& root, TVisitor& visitor, int depth = 0) {
    for (const auto& sub : root.SubChunks) {
        visitor.Enter(*sub, depth);
        if (!sub->SubChunks.empty()) WalkStructure(*sub, visitor, depth + 1);
        visitor.Leave(*sub, depth);
    }
}
