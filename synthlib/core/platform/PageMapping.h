#pragma once
// Blocks of whole pages straight from the system, for arenas large enough that giving back their unused
// tail matters: pages are backed when first written, and a block's tail can be returned while its head
// stays where it is.
#include <cstddef>

namespace Dorn
{
/** The system's page size in bytes. */
std::size_t PageBytes() noexcept;

/** A block of `bytes` (a multiple of PageBytes()), readable and writable, backed as it is first
    written; null when the system refuses. */
void* MapPages (std::size_t bytes) noexcept;

/** Returns [block + keep, block + bytes) of a block MapPages made (keep a multiple of PageBytes(), or
    0 for the whole block). Answers false when the system refused (the block is as it was). */
bool UnmapPages (void* block, std::size_t bytes, std::size_t keep = 0) noexcept;
}   // namespace Dorn
