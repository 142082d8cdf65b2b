// On Linux the framework turns one X11 wheel notch (buttons 4 and 5) into ±50/256, five times a mouse notch
// elsewhere, and gives no horizontal wheel; a trackpad's horizontal delta reaches the view only through its
// peer. Both deltas are scaled by 1/5, so a notch zooms by 0.84 or 1.16 and scrolls time by about a quarter
// window.
#include "ui/musicalview/platform/WheelNotches.h"

namespace QO::MusicalView::Platform
{
float wheelNotchScale() noexcept
{
    return 0.2f;
}

juce::MouseWheelDetails normaliseWheel (const juce::MouseWheelDetails& wheel) noexcept
{
    auto scaled = wheel;
    scaled.deltaX *= wheelNotchScale();
    scaled.deltaY *= wheelNotchScale();
    return scaled;
}
}   // namespace QO::MusicalView::Platform
