#include "synthlib/core/Arena.h"

#include <new>
#include <stdexcept>
#include <utility>

namespace Dorn
{
void ArenaFail()
{
    throw std::runtime_error ("Failed to alloc memory.");
}

Arena::Arena (Arena&& other) noexcept
    : capacity (std::exchange (other.capacity, 0))
    , used (std::exchange (other.used, 0))
    , base (std::exchange (other.base, nullptr))
    , block (std::move (other.block))
{
}

Arena& Arena::operator= (Arena&& other) noexcept
{
    if (this != &other)
    {
        capacity = std::exchange (other.capacity, 0);
        used = std::exchange (other.used, 0);
        base = std::exchange (other.base, nullptr);
        block = std::move (other.block);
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
    const int64_t end = offset + roundUp (size, 32);
    // Spent: keep used past the capacity (saturated to the 32-bit field) so later requests fail too.
    arena.used = static_cast<int32_t> (end < INT32_MAX ? end : INT32_MAX);
    if (end > arena.capacity)
        ArenaFail();
    return static_cast<char*> (arena.base) + offset;
}
}   // namespace Dorn
