#pragma once
// The standalone's start: the framework's window, and the output its device manager plays through (the one the
// saved settings name, else the sound server's where a server is there), without a device of the manager's own
// opened first where the sound server's output may be chosen.
#include "plugin/standalone/SoundServerOutput.h"
#include "plugin/standalone/StandaloneWindow.h"

#include <functional>
#include <memory>

namespace SoundServer
{
/** Makes the standalone's window (not shown yet) on `settings`, the user's settings (the settings for all users may
    answer for their missing values), and opens its output through `install` with `connection`. Where `install`
    chooses the output (nothing saved, or the sound server's output saved), the window's device manager opens
    nothing of its own first: its default device, and a saved setup it cannot open yet, would open the framework's
    default device, which waits half a minute for a stopped server. The saved setup stays in the settings as it
    was. `quitApplication` ends the application once the window has quit (see QO::StandaloneWindow). */
std::unique_ptr<QO::StandaloneWindow> makeStandaloneWindow (const juce::String& title, juce::PropertySet& settings,
                                                            std::shared_ptr<Connection> connection,
                                                            std::function<void()> quitApplication);
}   // namespace SoundServer
