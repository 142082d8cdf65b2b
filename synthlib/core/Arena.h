#pragma once
// A bump allocator over one fixed, 32-byte aligned block: pieces are handed out front to back
// and the block is released as a whole with its owner. No lock, no system call per piece.
// A create that cannot know its size beforehand (a model load, a real-time object's states) takes a
// block of mapped pages (obtained as they are first written) up to a generous limit and, at its end,
// gives back the pages past its last piece: the owner keeps what it measured it needs. Also the size
// helpers the arena's users share.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "synthlib/core/AlignedBuffer.h"

namespace Dorn
{
/** The most one arena of a create that measures its need may hold (ArenaReserveForLoad): a model or
    real-time object asking for more is refused with "Failed to alloc memory.". */
inline constexpr int64_t kArenaLoadLimitBytes = int64_t (1) << 30;

/** Embedded by value in its owner, which releases it (ArenaRelease) or lets it go with itself. */
struct Arena
{
    int32_t capacity = 0;             ///< size of the block in bytes
    int32_t used = 0;                 ///< bytes handed out so far (offset of the next piece)
    void* base = nullptr;             ///< the block, 32-byte aligned (null without one)
    AlignedBuffer<std::byte> block;   ///< owns what base points to, for a block of a fixed size
    size_t mappedBytes = 0;           ///< a measured block: the pages mapped at base (owned)

    Arena() = default;
    ~Arena();
    Arena (Arena&& other) noexcept;
    Arena& operator= (Arena&& other) noexcept;
};

/** Obtains the block (alignment 32, contents as handed out) and sets used to 0. A capacity that is
    negative or cannot be obtained throws std::runtime_error("Failed to alloc memory.") and
    leaves the arena without a block. */
void ArenaReserve (Arena& arena, int64_t capacity);

/** For a create that measures what it needs: a block of kArenaLoadLimitBytes of mapped pages, none of
    them backed until written, and used 0. The create ends with ArenaShrinkToFit. Throws "Failed to
    alloc memory." when the system refuses the block, leaving the arena without one. */
void ArenaReserveForLoad (Arena& arena);

/** Ends the arena's growth where it stands: the capacity becomes `used`, and the whole pages of a
    mapped block past it go back to the system. For an owner that has taken every piece it will ever
    take (a create, at its end); later requests fail as past any capacity. A spent arena or one without
    a block is left as it is. */
void ArenaShrinkToFit (Arena& arena) noexcept;

/** Frees the block (if any) and clears the record. */
void ArenaRelease (Arena& arena);

/** A piece of at least `size` bytes, 32-byte aligned, its contents as the block holds them. The size
    is rounded up to a multiple of 32 and added to used in 64-bit arithmetic; a negative size, an
    arena without a block or a request past the capacity throws std::runtime_error("Failed to alloc
    memory."). After an exhaustion the arena stays spent (used is left past the capacity). */
void* ArenaAllocate (Arena& arena, int64_t size);

/** Throws std::runtime_error("Failed to alloc memory."). */
[[noreturn]] void ArenaFail();

/** A zero-filled piece for `count` values of a plain record type T. A negative count, or one whose
    bytes leave the 32-bit size range, throws "Failed to alloc memory." without touching the arena;
    so does an exhausted arena. */
template <typename T>
T* ArenaAllocateArray (Arena& arena, int64_t count)
{
    static_assert (std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                   "arena arrays hold plain records: the arena runs no constructors or destructors");
    if (count < 0 || count > INT32_MAX / static_cast<int64_t> (sizeof (T)))
        ArenaFail();
    const int64_t bytes = count * static_cast<int64_t> (sizeof (T));
    void* piece = ArenaAllocate (arena, bytes);
    std::memset (piece, 0, static_cast<size_t> (bytes));
    return static_cast<T*> (piece);
}

/** value rounded up to a multiple of step (step at least 1), computed in 64 bits. */
constexpr int64_t roundUp (int64_t value, int64_t step) noexcept
{
    return (value + step - 1) / step * step;
}

/** The smallest power of two not below n (1 for n <= 1); n at most 2^62. */
constexpr int64_t nextPowerOfTwo (int64_t n) noexcept
{
    int64_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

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
