#pragma once
// One synthesis frame of a pitch curve: the element of the pitch editor's curves, of what it commits to the
// engine and of the "TimeBasedPitchSequence" the processor saves. Frame i lies at i × pitchFramePeriodSeconds.
namespace QO
{
/** The editors' frame grid, in single precision wherever time or pixels are computed from it. */
inline constexpr float pitchFramePeriodSeconds = 0.005f;

struct PitchFrame
{
    float pitch = 0.0f;     ///< cents relative to A4 (440 Hz)
    float vibrato = 0.0f;   ///< the real-time pitch generator's second output for the frame
    bool applicable = false;   ///< the frame carries a user edit
};
static_assert (sizeof (PitchFrame) == 12);

/** The processor's name for the same record. */
using TimeBasedPitchFrame = PitchFrame;
}   // namespace QO
