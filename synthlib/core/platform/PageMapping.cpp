/*
 * Wraps mmap and munmap, turning their failure values into null or false.
 */
#include "synthlib/core/platform/PageMapping.h"

#include <sys/mman.h>
#include <unistd.h>

namespace Dorn
{
std::size_t PageBytes() noexcept
{
    static const std::size_t bytes = static_cast<std::size_t> (sysconf (_SC_PAGESIZE));
    return bytes;
}

void* MapPages (std::size_t bytes) noexcept
{
    void* p = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool UnmapPages (void* block, std::size_t bytes, std::size_t keep) noexcept
{
    // Without a block or a tail to return, this answers false and makes no system call.
    if (block == nullptr || keep >= bytes)
        return false;
    return munmap (static_cast<char*> (block) + keep, bytes - keep) == 0;
}
}   // namespace Dorn
