/*
 * Hands glibc's free heap memory back; elsewhere compiles to nothing.
 */
#include "engine/runtime/platform/FreeMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Kesto
{
void ReturnFreeHeapPages() noexcept
{
#if defined(__GLIBC__)
    malloc_trim (0);
#endif
}
}   // namespace Kesto
