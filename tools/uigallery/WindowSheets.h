#pragma once
// Pictures of the editor window after a size or layout change, grabbed from the screen.
#include <juce_core/juce_core.h>

namespace uigallery
{
/** Writes 1-title-bar-<suffix>.png (the standalone window's top after a compact start is widened by the visual
    layout, drawn by the window's own repaints alone), 2-drag-by-title-middle, 3-panel-onto-lyrics,
    4-smallest-size, 5-compact and 6-first-view-of-a-song (the installed voice below `voiceRoot` and the song
    opened), each the editor as the screen shows it; false when one failed. */
bool windowSheets (const juce::File& folder, const juce::File& voiceRoot, const juce::String& publicKey,
                   const juce::File& song, const juce::String& suffix);
}   // namespace uigallery
