#pragma once
// How the musical view follows playback, one step per drawn frame on the view's render thread: the play
// position extrapolated from an anchor and smoothed, held for the first frames after playback starts, and the
// followed pitch smoothed; then the time window centred on the play position and the pitch window placed so
// that the followed pitch sits on the follow row. No GL, no lock and no clock of its own: the caller hands in
// the snapshot's transport, the clock reading and the view's flags, and holds the view's range lock around
// `moveRanges`.
#include <juce_core/juce_core.h>

#include <cstdint>

namespace QO::MusicalView
{
/** A second-order filter y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2, in 32-bit floats. */
struct SecondOrderFilter
{
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    float process (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    /** Low-pass, Q 0.5, unity gain at DC, cutoff 1/30 of the frame rate. */
    static SecondOrderFilter position() noexcept { return { 0.009045528f, 0.018091056f, 0.009045528f, 1.619568f, -0.6557502f }; }
    /** Low-pass, Q 0.5, unity gain at DC, cutoff 1/60 of the frame rate. */
    static SecondOrderFilter pitch() noexcept { return { 0.0024798389f, 0.0049596778f, 0.0024798389f, 1.8008080f, -0.8107274f }; }
};

/** What one frame's follow step reads. */
struct FollowInput
{
    double playPositionSeconds = 0.0;   // the snapshot's
    bool isPlaying = false, isRecording = false;
    int64_t nowTicks = 0;               // the high-resolution clock just before the snapshot was taken
    int64_t ticksPerSecond = 1;
    float pitchCents = 0.0f;            // the pitch to follow, cents relative to A4
    bool followSuspended = false;
    bool horizontalFollowEnabled = false;
    bool verticalFollowEnabled = false;
    float verticalFollowOffset = 0.0f;  // logical pixels from the top edge
    float viewHeight = 0.0f;            // logical pixels
};

class FollowStep
{
public:
    /** Playback transitions, the anchor, both filters and the start hold (no lock needed). */
    void advance (const FollowInput& in) noexcept;
    /** Moves the windows for this frame; the caller holds the view's range lock. Time in seconds, pitch in
        cents with the start at the bottom edge. */
    void moveRanges (const FollowInput& in, juce::Range<double>& horizontal, juce::Range<double>& vertical) const noexcept;
    /** At the end of the drawn frame: keeps the snapshot's play flags for the next frame. */
    void endFrame (const FollowInput& in) noexcept
    {
        previousIsPlaying = in.isPlaying;
        previousIsRecording = in.isRecording;
    }

    float getSmoothedPlayPosition() const noexcept { return smoothedPlayPosition; }
    float getFollowedPitch() const noexcept { return followedPitch; }
    int getFollowFrameCount() const noexcept { return followFrameCount; }
    double getPlayAnchorPosition() const noexcept { return playAnchorPosition; }
    int64_t getPlayAnchorTime() const noexcept { return playAnchorTime; }

    /** A jump between the extrapolated and the reported position larger than this re-anchors. */
    static constexpr double reanchorSeconds = 0.5;
    /** Frames after the start during which the smoothed position is held at its value at the start. */
    static constexpr int startHoldFrames = 20;

private:
    static bool playing (const FollowInput& in) noexcept { return in.isPlaying || in.isRecording; }

    bool previousIsPlaying = false, previousIsRecording = false;
    double playAnchorPosition = 0.0;
    int64_t playAnchorTime = 0;
    SecondOrderFilter positionFilter = SecondOrderFilter::position();
    SecondOrderFilter pitchFilter = SecondOrderFilter::pitch();
    int followFrameCount = 0;
    float followStartHold = 0.0f;
    float smoothedPlayPosition = 0.0f;
    float followedPitch = 0.0f;
};
}   // namespace QO::MusicalView
