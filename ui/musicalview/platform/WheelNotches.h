#pragma once
// The wheel as the musical view's zoom and scroll constants expect it: one mouse notch is 10/256 of the
// framework's wheel unit. Where the framework reports a notch larger than that, the platform's notches are
// scaled down to it here, so the rest of the view never knows which platform it runs on.
#include <juce_gui_basics/juce_gui_basics.h>

namespace QO::MusicalView::Platform
{
/** The factor by which this platform's wheel deltas are multiplied before the view uses them. */
float wheelNotchScale() noexcept;

/** The wheel details with both deltas scaled to the view's notch. */
juce::MouseWheelDetails normaliseWheel (const juce::MouseWheelDetails& wheel) noexcept;
}   // namespace QO::MusicalView::Platform
