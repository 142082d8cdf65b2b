// The follow step's place in the frame. Until the view follows playback, the play head is drawn at the
// snapshot's position and the ranges stay where they were set.
#include "plugin/editor/GLMusicalView.h"

void GLMusicalView::followStep (const MusicalViewData& snapshot, juce::int64, juce::Range<double>& horizontal,
                                juce::Range<double>& vertical)
{
    smoothedPlayPosition = (float) juce::jlimit (-1.0e30, 1.0e30, snapshot.playPositionSeconds);
    const std::lock_guard<std::recursive_mutex> lock (viewRangeLock);
    horizontal = horizontalRange;
    vertical = verticalRange;
}

void GLMusicalView::endFollowStep (const MusicalViewData& snapshot)
{
    previousIsPlaying = snapshot.isPlaying;
    previousIsRecording = snapshot.isRecording;
}
