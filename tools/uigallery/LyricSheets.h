#pragma once
// The gallery's sheets of the lyric panel on a processor.
#include <juce_core/juce_core.h>

namespace uigallery
{
/** Writes lyric-panel.png, lyric-disabled.png, lyric-dialog.png and lyric-round-buttons.png; false when one
    failed. */
bool lyricSheets (const juce::File& folder);
}   // namespace uigallery
