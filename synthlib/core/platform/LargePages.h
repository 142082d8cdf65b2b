#pragma once
// Large pages for big weight storage: a matrix streamed from main memory crosses a page boundary every
// 4 KiB, where the processor's prefetchers stop; 2 MiB pages let them run on.
#include <cstddef>

namespace Dorn
{
/** Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with large pages when they
    are first touched (transparent huge pages on Linux, where the system allows them; nothing elsewhere).
    Contents and addresses stay as they are. */
void AdviseLargePages (void* data, std::size_t bytes) noexcept;
}   // namespace Dorn
