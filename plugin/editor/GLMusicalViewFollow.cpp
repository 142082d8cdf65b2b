// The follow step's place in the frame, on the render thread: the play position and pitch followed from the
// snapshot and the editor's pitch, the windows moved under viewRangeLock, and the bars and keys brought up to
// date on the message thread once the frame is drawn.
#include "plugin/editor/GLMusicalView.h"

void GLMusicalView::followStep (const MusicalViewData& snapshot, juce::int64 nowTicks, juce::Range<double>& horizontal,
                                juce::Range<double>& vertical)
{
    auto& in = followInput;
    in.playPositionSeconds = snapshot.playPositionSeconds;
    in.isPlaying = snapshot.isPlaying;
    in.isRecording = snapshot.isRecording;
    in.nowTicks = nowTicks;
    in.ticksPerSecond = juce::Time::getHighResolutionTicksPerSecond();
    in.pitchCents = followPitchInput.load();
    in.followSuspended = followSuspended.load();
    in.horizontalFollowEnabled = horizontalFollowEnabled.load();
    in.verticalFollowEnabled = verticalFollowEnabled.load();
    in.verticalFollowOffset = verticalFollowOffset.load();
    in.viewHeight = (float) viewHeight.load();

    follow.advance (in);
    smoothedPlayPosition = follow.getSmoothedPlayPosition();
    const std::lock_guard<std::recursive_mutex> lock (viewRangeLock);
    follow.moveRanges (in, horizontalRange, verticalRange);
    horizontal = horizontalRange;
    vertical = verticalRange;
}

void GLMusicalView::endFollowStep (const MusicalViewData& snapshot)
{
    previousIsPlaying = snapshot.isPlaying;
    previousIsRecording = snapshot.isRecording;
    follow.endFrame (followInput);
    if (scrollBarAsyncUpdater != nullptr)
        scrollBarAsyncUpdater->triggerAsyncUpdate();
}
