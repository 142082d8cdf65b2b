#pragma once
// The gallery's sheets of the controller panel's looks and widgets.
#include <juce_core/juce_core.h>

namespace uigallery
{
/** Writes sliders.png, knobs.png, buttons.png, meter.png, alert.png, about.png and vmot.png; false when one
    failed.
    The meter sheet is shown on the screen for its one poll, so a display is needed. */
bool controllerSheets (const juce::File& folder);
}   // namespace uigallery
