#pragma once
// The standalone's window: the framework's, whose close requests quit the way the system's quit request does. A
// close click reaches it also while a dialog holds the window modal (the song chooser inside the panel, the export's
// save dialog, a menu): the framework sends a click that a modal component blocks to no component, so the window
// watches its close button among the desktop's mouse events and takes a blocked press on it as the click. The window
// manager's close comes through the same close path.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>
#include <memory>

namespace QO
{
class StandaloneWindow final : public juce::StandaloneFilterWindow
{
public:
    /** The framework's window with the given title, colour, settings (not owned) and preferred device setup;
        `quitApplication` ends the application (the application's quit). */
    StandaloneWindow (const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settings,
                      const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup,
                      std::function<void()> quitApplication);
    ~StandaloneWindow() override;

    /** Quits as on any quit: the plug-in state is saved, every modal component is ended as cancelled (a dialog's
        completion runs with no result: the song chooser chooses nothing) and, once none is left, the application
        quits. Where some were ended, it runs again 100 ms later, once their completions have run, and saves again;
        after `maxQuitRounds` such rounds the application quits whatever is still modal. */
    void quitSavingState();

    /** How many times a quit ends modal components and runs again before it quits anyway (about a second). */
    static constexpr int maxQuitRounds = 10;

    /** The rounds the quit has waited so far for modal components it ended: 0 until one found some, at most
        `maxQuitRounds`. */
    int getQuitRounds() const noexcept { return quitRounds; }

    /** The close button's click, a blocked press on it and the window manager's close. */
    void closeButtonPressed() override;

private:
    class BlockedCloseWatch;

    std::function<void()> quitApplication;
    std::unique_ptr<BlockedCloseWatch> blockedCloseWatch;
    int quitRounds = 0;   // rounds the quit waited for modal components it ended
};
}   // namespace QO
