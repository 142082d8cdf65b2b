#pragma once
// Where the engine counts voiced singing for the usage statistics. The engine owns the interface; the
// processor hands in its implementation through the engine's frontend, so the engine knows nothing of
// the statistics kept above it.
#include <cstdint>

class VoicedFrameCounter
{
public:
    virtual ~VoicedFrameCounter() = default;

    /** Audio thread: adds frames voiced synthesis frames (5 ms of singing each). Implementations allocate
        nothing and take no lock. */
    virtual void countVoicedFrames (std::int64_t frames) noexcept = 0;
};
