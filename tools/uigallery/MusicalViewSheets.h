#pragma once
// The gallery's sheets of the musical view's GL frame, read back from its renderer.
#include <juce_core/juce_core.h>

namespace uigallery
{
/** Writes musicalview-song.png, musicalview-zoom.png, musicalview-overlay.png, musicalview-empty.png and the
    sheet musicalview.png with the four, then the component grabbed from the screen with its controller floating
    and docked (musicalview-floating.png, musicalview-docked.png, sheet musicalview-component.png); false when one
    failed. Draws in windows on the display. */
bool musicalViewSheets (const juce::File& folder);
}   // namespace uigallery
