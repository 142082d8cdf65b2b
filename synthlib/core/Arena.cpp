/*
 * Hands out 32-byte-aligned pieces of one contiguous block by advancing an offset, and frees them
 * only together. The block comes either from an AlignedBuffer or from mapped pages; a nonzero
 * mappedBytes marks the second kind, and release and shrinking depend on it. A reserve call must
 * precede allocation, and reserving again drops the earlier block, so pieces taken from it dangle.
 */
#include "synthlib/core/Arena.h"

#include "synthlib/core/platform/PageMapping.h"

#include <algorithm>

#include <new>
#include <stdexcept>
#include <utility>

namespace Dorn
{
void ArenaFail()
{
    throw std::runtime_error ("Failed to alloc memory.");
}

namespace
{
// Leaves base at the old address, so a caller that keeps the arena must overwrite it. An
// AlignedBuffer block has mappedBytes 0 and is freed by its own member instead.
void unmap (Arena& arena) noexcept
{
    if (arena.mappedBytes > 0 && arena.base != nullptr)
        UnmapPages (arena.base, arena.mappedBytes);
    arena.mappedBytes = 0;
}
}   // namespace

Arena::~Arena()
{
    unmap (*this);
}

Arena::Arena (Arena&& other) noexcept
    : capacity (std::exchange (other.capacity, 0))
    , used (std::exchange (other.used, 0))
    , base (std::exchange (other.base, nullptr))
    , block (std::move (other.block))
    , mappedBytes (std::exchange (other.mappedBytes, 0))
{
}

Arena& Arena::operator= (Arena&& other) noexcept
{
    if (this != &other)
    {
        // Must run before base and mappedBytes are overwritten, or the old mapping would leak.
        unmap (*this);
        capacity = std::exchange (other.capacity, 0);
        used = std::exchange (other.used, 0);
        base = std::exchange (other.base, nullptr);
        block = std::move (other.block);
        mappedBytes = std::exchange (other.mappedBytes, 0);
    }
    return *this;
}

void ArenaReserve (Arena& arena, int64_t capacity)
{
    arena = Arena {};
    if (capacity < 0 || capacity > INT32_MAX)
        ArenaFail();
    try
    {
        arena.block.allocateUninitialised (static_cast<size_t> (capacity));
    }
    catch (const std::bad_alloc&)
    {
        ArenaFail();
    }
    arena.base = arena.block.data();
    arena.capacity = static_cast<int32_t> (capacity);
    arena.used = 0;
}

void ArenaReserveForLoad (Arena& arena)
{
    arena = Arena {};
    const size_t bytes = static_cast<size_t> (roundUp (kArenaLoadLimitBytes, static_cast<int64_t> (PageBytes())));
    void* p = MapPages (bytes);
    if (p == nullptr)
        ArenaFail();
    arena.base = p;
    arena.mappedBytes = bytes;
    arena.capacity = static_cast<int32_t> (kArenaLoadLimitBytes);
    arena.used = 0;
}

void ArenaShrinkToFit (Arena& arena) noexcept
{
    if (arena.base == nullptr || arena.used < 0 || arena.used > arena.capacity)
        return;
    arena.capacity = arena.used;
    if (arena.mappedBytes == 0)
        return;
    // Keep at least one page, so that base stays a mapping of its own.
    const size_t keep =
        static_cast<size_t> (roundUp (std::max<int64_t> (arena.used, 1), static_cast<int64_t> (PageBytes())));
    // With 4096-byte pages, 5000 used bytes keep 8192. mappedBytes drops only if the unmapping
    // succeeds, so that the destructor otherwise still covers the whole mapping.
    if (keep < arena.mappedBytes && UnmapPages (arena.base, arena.mappedBytes, keep))
        arena.mappedBytes = keep;
}

void ArenaRelease (Arena& arena)
{
    arena = Arena {};
}

void* ArenaAllocate (Arena& arena, int64_t size)
{
    if (size < 0 || arena.base == nullptr)
        ArenaFail();
    if (size > INT32_MAX)
    {
        arena.used = INT32_MAX;
        ArenaFail();
    }
    const int64_t offset = arena.used;
    // The rounded size must fit: with capacity 100 and used 96, a request for 4 bytes ends at 128
    // and is refused. Size 0 advances nothing, so the next piece shares its address.
    const int64_t end = offset + roundUp (size, 32);
    // Spent: keep used past the capacity (saturated to the 32-bit field) so later requests fail too.
    arena.used = static_cast<int32_t> (end < INT32_MAX ? end : INT32_MAX);
    if (end > arena.capacity)
        ArenaFail();
    return static_cast<char*> (arena.base) + offset;
}
}   // namespace Dorn
