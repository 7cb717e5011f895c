#pragma once
// Storage for chunk nodes. A large file has a million chunks; taking each node from the general heap
// costs an allocation and, for fresh memory, a page fault per 4 KiB. Nodes are carved here from
// 2 MiB blocks backed by huge pages where the system offers them, and a block goes back to the
// system as soon as its last node is released (trees are built and released whole, so blocks empty
// together). Thread-safe: the validator plug-in loads on a worker thread.

#include <cstddef>

namespace chunkpool {

// size must be the same for every call (the node size); never returns null (throws std::bad_alloc).
[[nodiscard]] void* Allocate(std::size_t size);
void Release(void* p) noexcept;

} // namespace chunkpool
