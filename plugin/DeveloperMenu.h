#pragma once
// The developer menus of the standalone window's menu bar: "Menu" with the transport emulator and "Debug" with
// the developer windows and three actions on the processor and its engine. Under any other wrapper (a host)
// every menu here is empty, so no developer window can be opened there. Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

class RozovArAudioProcessor;

/** Adds the developer items that belong to services of the processor (the voice-bank loading tool). */
class MenuProvider
{
public:
    static void createDeveloperMenu (RozovArAudioProcessor& processor, juce::PopupMenu& menu);
};

namespace DeveloperMenuBar
{
/** "Menu" and "Debug", in that order. */
juce::StringArray getMenuBarNames();

/** A new menu each call, so ticks and enabled states show the state now: 0 "Menu", 1 "Debug", any other index
    an empty menu; empty for every index unless the processor runs in the standalone window. */
juce::PopupMenu getMenuForIndex (RozovArAudioProcessor& processor, int topLevelMenuIndex);
}   // namespace DeveloperMenuBar
