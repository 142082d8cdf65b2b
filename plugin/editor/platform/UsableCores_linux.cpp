/*
 * Counts the CPUs in the calling thread's affinity mask: pinned to 2 of 16, it answers 2.
 */
#include "plugin/editor/platform/UsableCores.h"

#include <sched.h>

#include <thread>

namespace QO
{
unsigned int usableCores() noexcept
{
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0)
    {
        const int count = CPU_COUNT (&allowed);
        if (count > 0)
            return (unsigned int) count;
    }
    // Reached when the mask can't be read; this count may be 0.
    const unsigned int cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}
}   // namespace QO
