#pragma once
// The gallery's sheets of the whole controller panel on a processor.
#include <juce_core/juce_core.h>

namespace uigallery
{
/** Writes panel-fresh.png, panel-voice.png, panel-alert.png, panel-scanning.png, panel-datause.png,
    panel-about.png and panel-selector.png; false when one failed. The application-data roots point at a
    temporary folder from then on, so nothing of the user's is read or written. */
bool panelSheets (const juce::File& folder);
}   // namespace uigallery
