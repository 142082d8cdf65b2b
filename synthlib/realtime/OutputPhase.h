#pragma once
// The phase response given to each harmonic frame before it is written out: one phase per bin of a
// 512-point spectrum, either the minimum phase of the smoothed periodic envelope (real cepstrum)
// or the network's four-point phase model with the envelope slope as group delay, then a rotation
// of the frame's spectrum by that phase with quarter-wave-table cosines.
#include <cstdint>

#include "synthlib/realtime/SpectralFrameStep.h"

namespace Dorn
{
/** Minimum phase of the smoothed periodic bin levels (the bin levels are read on an L-point grid). */
void OutputPhaseCepstral (SpectralFrameState& state, float f0) noexcept;

/** Phase from the four-point phase model plus group delay times the smoothed envelope's slope. */
void OutputPhaseModel (SpectralFrameState& state, float f0, float formantShift) noexcept;

/** Minimum phase of 257 levels in dB of power on the 512-point grid, into state.outputPhase. */
void OutputPhaseMinimumFromLevels (SpectralFrameState& state, const float* levelsDb) noexcept;

/** Rotates every bin of the frame's 512-point spectrum by state.outputPhase; frame holds `length`
    (at most 512) samples and is rewritten in place. */
void OutputPhaseRotate (SpectralFrameState& state, float* frame, int32_t length) noexcept;

/** Cosine of an angle in radians from the quarter-wave table (2^20 steps per turn, linear
    interpolation between table entries). */
float QuarterWaveCos (const float* table, float angle) noexcept;
}   // namespace Dorn
