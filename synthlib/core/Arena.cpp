#include "synthlib/core/Arena.h"

#include <cstdlib>
#include <stdexcept>

namespace Dorn
{
namespace
{
[[noreturn]] void failAlloc()
{
    throw std::runtime_error ("Failed to alloc memory.");
}
}   // namespace

void ArenaReserve (Arena& arena, int64_t capacity)
{
    arena = Arena {};
    if (capacity < 0 || capacity > INT32_MAX)
        failAlloc();
    void* block = nullptr;
    if (posix_memalign (&block, 32, static_cast<size_t> (capacity > 0 ? capacity : 32)) != 0 || block == nullptr)
        failAlloc();
    arena.base = block;
    arena.capacity = static_cast<int32_t> (capacity);
    arena.used = 0;
}

void ArenaRelease (Arena& arena)
{
    std::free (arena.base);
    arena = Arena {};
}

void* ArenaAllocate (Arena& arena, int64_t size)
{
    if (size < 0 || arena.base == nullptr)
        failAlloc();
    if (size > INT32_MAX)
    {
        arena.used = INT32_MAX;
        failAlloc();
    }
    const int64_t offset = arena.used;
    const int64_t rounded = (size + 31) & ~int64_t (31);
    const int64_t end = offset + rounded;
    // Spent: keep used past the capacity (saturated to the 32-bit field) so later requests fail too.
    arena.used = static_cast<int32_t> (end < INT32_MAX ? end : INT32_MAX);
    if (end > arena.capacity)
        failAlloc();
    return static_cast<char*> (arena.base) + offset;
}
}   // namespace Dorn
