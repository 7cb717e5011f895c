#include "model/ChunkPool.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <sys/mman.h>

namespace chunkpool {
namespace {

constexpr std::size_t BlockSize = std::size_t{2} << 20;

// Sits at the start of each block; nodes follow it.
struct TBlock {
    std::size_t Live = 0; // nodes handed out and not yet released
    std::size_t Used = 0; // bytes handed out from the block's start, header included
};

constexpr std::size_t HeaderSize = (sizeof(TBlock) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

// Never destroyed: a tree released during the program's exit still needs it.
std::mutex& Lock() {
    static auto* m = new std::mutex;
    return *m;
}
TBlock* Current = nullptr; // the block new nodes come from

TBlock* BlockOf(void* p) { return reinterpret_cast<TBlock*>(reinterpret_cast<std::uintptr_t>(p) & ~(BlockSize - 1)); }

// Blocks are aligned to their size, so a node finds its block by masking its address. They come
// straight from the system, so that an emptied block really is given back.
TBlock* NewBlock() {
    void* raw = ::mmap(nullptr, 2 * BlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + BlockSize - 1) & ~(BlockSize - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    if (aligned + BlockSize < start + 2 * BlockSize)
        ::munmap(reinterpret_cast<void*>(aligned + BlockSize), start + 2 * BlockSize - aligned - BlockSize);
    void* memory = reinterpret_cast<void*>(aligned);
    ::madvise(memory, BlockSize, MADV_HUGEPAGE);
    auto* block = new (memory) TBlock;
    block->Used = HeaderSize;
    return block;
}

} // namespace

void* Allocate(std::size_t size) {
    const std::size_t slot = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    std::lock_guard guard(Lock());
    if (Current == nullptr || Current->Used + slot > BlockSize) {
        TBlock* full = Current;
        Current = NewBlock();
        // A block that was left with no live nodes had only been kept because it was current.
        if (full != nullptr && full->Live == 0) ::munmap(full, BlockSize);
    }
    void* p = reinterpret_cast<char*>(Current) + Current->Used;
    Current->Used += slot;
    ++Current->Live;
    return p;
}

void Release(void* p) noexcept {
    if (p == nullptr) return;
    std::lock_guard guard(Lock());
    TBlock* block = BlockOf(p);
    if (--block->Live > 0) return;
    if (block == Current) {
        // Empty and current: start it over instead of giving it back and taking a new one.
        block->Used = HeaderSize;
        return;
    }
    ::munmap(block, BlockSize);
}

} // namespace chunkpool
