#include "presentation/StructureWalk.h"

namespace {
// The parser builds no tree deeper than MaxChunkLevel, so the recursion stays that shallow.
void Walk(const TAVICommonChunk& parent, TStructureVisitor& visitor, int depth) {
    for (const auto& sub : parent.SubChunks) {
        visitor.Enter(*sub, depth);
        if (!sub->SubChunks.empty()) Walk(*sub, visitor, depth + 1);
        visitor.Leave(*sub, depth);
    }
}
} // namespace

void WalkStructure(const TAVICommonChunk& root, TStructureVisitor& visitor) { Walk(root, visitor, 0); }
