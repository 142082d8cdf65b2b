#pragma once
// The gallery's sheets of the musical view's GL frame, read back from its renderer.
#include <juce_graphics/juce_graphics.h>

namespace uigallery
{
/** Writes musicalview-song.png, musicalview-zoom.png, musicalview-overlay.png, musicalview-empty.png and the
    sheet musicalview.png with the four, then the component grabbed from the screen with its controller floating
    and docked (musicalview-floating.png, musicalview-docked.png, sheet musicalview-component.png); false when one
    failed. Draws in windows on the display. */
bool musicalViewSheets (const juce::File& folder);

/** The screen's pixels in an area, read from the X server; an invalid image when the display cannot be read. */
juce::Image grabScreenArea (juce::Rectangle<int> area);
}   // namespace uigallery
