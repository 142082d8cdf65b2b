#pragma once
// A bump allocator over one fixed, 32-byte aligned block: pieces are handed out front to back
// and the block is released as a whole with its owner. No lock, no system call per piece.
#include <cstdint>

namespace Dorn
{
/** Plain record embedded by value in its owner. */
struct Arena
{
    int32_t capacity = 0;   ///< size of the block in bytes
    int32_t used = 0;       ///< bytes handed out so far (offset of the next piece)
    void* base = nullptr;   ///< the block, 32-byte aligned
};

/** Obtains the block (posix_memalign, alignment 32) and sets used to 0. A capacity that is
    negative or cannot be obtained throws std::runtime_error("Failed to alloc memory.") and
    leaves the arena without a block. */
void ArenaReserve (Arena& arena, int64_t capacity);

/** Frees the block (if any) and clears the record. */
void ArenaRelease (Arena& arena);

/** A piece of at least `size` bytes, 32-byte aligned. The size is rounded up to a multiple of 32
    and added to used in 64-bit arithmetic; a negative size, an arena without a block or a
    request past the capacity throws std::runtime_error("Failed to alloc memory."). After an
    exhaustion the arena stays spent (used is left past the capacity). */
void* ArenaAllocate (Arena& arena, int64_t size);

/** Owns an arena for the length of a scope (a run's scratch space). */
class ScopedArena
{
public:
    explicit ScopedArena (int64_t capacity) { ArenaReserve (arena, capacity); }
    ~ScopedArena() { ArenaRelease (arena); }
    ScopedArena (const ScopedArena&) = delete;
    ScopedArena& operator= (const ScopedArena&) = delete;

    Arena arena;
};
}   // namespace Dorn
