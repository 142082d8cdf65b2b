#pragma once
// Gives the heap's free pages back to the system. A build frees tens of megabytes of temporaries (the
// model files read to find their shared models, the encoder's work arrays) on its worker, and the system
// allocator keeps what a thread freed in that thread's own heap: every instance's worker would keep its
// share resident for as long as the instance lives.
namespace Kesto
{
/** Returns the whole free pages of every heap of the process to the system. Takes the allocator's
    locks: never on the audio thread. Does nothing where the platform has no such call. */
void ReturnFreeHeapPages() noexcept;
}   // namespace Kesto
