/*
 * Turns playback position and pitch into smoothed values, then moves the view ranges after them.
 * advance updates the state kept between frames; moveRanges only reads it, so it works from the
 * latest advance.
 */
#include "ui/musicalview/FollowStep.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QO::MusicalView
{
void FollowStep::advance (const FollowInput& in) noexcept
{
    const bool isPlayingNow = playing (in);
    if (! previousIsPlaying && ! previousIsRecording && isPlayingNow)
    {
        playAnchorPosition = in.playPositionSeconds;
        playAnchorTime = in.nowTicks;
        followStartHold = smoothedPlayPosition;
        followFrameCount = 0;
    }

    const int oldCount = followFrameCount;
    if (followFrameCount < std::numeric_limits<int>::max())
        ++followFrameCount;

    followedPitch = pitchFilter.process (in.pitchCents);

    const double ticksPerSecond = (double) std::max<int64_t> (1, in.ticksPerSecond);
    double extrapolated = playAnchorPosition + (double) (in.nowTicks - playAnchorTime) / ticksPerSecond;
    // The negated comparison also re-anchors when the difference is not a number.
    if (! (std::abs (extrapolated - in.playPositionSeconds) <= reanchorSeconds))
    {
        playAnchorPosition = in.playPositionSeconds;
        playAnchorTime = in.nowTicks;
        extrapolated = in.playPositionSeconds;
    }

    if (isPlayingNow)
    {
        float y = positionFilter.process ((float) extrapolated);
        // If startHoldFrames were 3, the first three frames could not fall below the held
        // position, and moveRanges would start horizontal following on the fourth.
        if (oldCount < startHoldFrames)
            y = std::max (y, followStartHold);
        smoothedPlayPosition = y;
    }
    else
    {
        smoothedPlayPosition = positionFilter.process ((float) in.playPositionSeconds);
    }
}

void FollowStep::moveRanges (const FollowInput& in, juce::Range<double>& horizontal,
                             juce::Range<double>& vertical) const noexcept
{
    if (playing (in) && followFrameCount > startHoldFrames && ! in.followSuspended && in.horizontalFollowEnabled)
    {
        // Centres the position without going below zero: width 8 gives 6 to 14 at position 10, but
        // 0 to 8 at position 2.
        const double w = horizontal.getLength();
        const double start = std::max (0.0, (double) smoothedPlayPosition - 0.5 * w);
        horizontal = { start, start + w };
    }
    // A view without height has no follow row (and the offset would divide by its height).
    if (! in.followSuspended && in.verticalFollowEnabled && in.viewHeight > 0.0f)
    {
        // With length 1200, view height 600 and offset 300, t is 600, so pitch 0 gives -600 to
        // 600.
        const double h = vertical.getLength();
        const double t = (double) in.verticalFollowOffset * h / (double) in.viewHeight;
        const double p = (double) followedPitch;
        vertical = { p - h + t, p + t };
    }
}
}   // namespace QO::MusicalView
