#pragma once
// Every processor of the engine has the same three calls:
//   PrepareResult prepare (double sampleRate, int maxBlockSize)
//       off the audio thread, never while process() may run: designs for the rate, sizes every
//       buffer for blocks of up to maxBlockSize samples (allocates), then resets. A refused
//       prepare leaves the processor unprepared, and process() then outputs silence.
//   void reset() noexcept
//       clears the running state (filter memories, envelopes, rings, accumulators) and keeps the
//       design; allocates nothing, so the thread that runs process() may call it between blocks.
//   process (...) noexcept
//       the audio thread's call: allocates nothing and takes no lock (the guide tone's framework
//       render excepted, see its header). Blocks longer than maxBlockSize are still served, in
//       consecutive sub-blocks with the same result.

namespace Kesto
{
enum class PrepareResult
{
    ready,             ///< prepared; process() runs
    invalidRate,       ///< the sample rate is zero, negative or not a finite number
    unsupportedRate,   ///< a finite rate outside the range the processor serves
    invalidBlockSize   ///< the largest block is below one sample
};
}   // namespace Kesto
