/*
 * Narrows a byte range to the 2 MiB pages lying wholly inside it and passes the kernel's huge-page
 * advice for those.
 */
#include "synthlib/core/platform/LargePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Dorn
{
void AdviseLargePages (void* data, std::size_t bytes) noexcept
{
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t page = std::uintptr_t (2) << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t> (data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t> (data) + bytes) & ~(page - 1);
    // From 3 MiB to 5 MiB both ends round to 4 MiB, so nothing is advised.
    if (end > begin)
        madvise (reinterpret_cast<void*> (begin), end - begin,
                 MADV_HUGEPAGE);   // advice only: a refusal changes nothing
#else
    (void) data;
    (void) bytes;
#endif
}
}   // namespace Dorn
