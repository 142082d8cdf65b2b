#pragma once
// The gallery's sheets of the voice-bank picker and the scanning view, over generated voice banks.
#include <juce_core/juce_core.h>

namespace uigallery
{
/** Writes picker-cards.png (cards, hover, the pick with its badge and shadow, a damaged picture, a long name)
    and scanning.png (the view at 0, 0.5 and 1); false when one failed. Needs the application-data roots
    overridden (panelSheets does it). */
bool voiceBankSheets (const juce::File& folder);
}   // namespace uigallery
