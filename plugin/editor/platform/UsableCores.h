#pragma once
// How many cores this process may run on: the cores its affinity allows, which a host or a user can narrow below
// the machine's count.

namespace QO
{
/** The cores the calling process may run on (at least 1). */
unsigned int usableCores() noexcept;
}   // namespace QO
