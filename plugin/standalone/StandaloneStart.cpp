#include "plugin/standalone/StandaloneStart.h"

#include <utility>

namespace SoundServer
{
std::unique_ptr<QO::StandaloneWindow> makeStandaloneWindow (const juce::String& title, juce::PropertySet& settings,
                                                            std::shared_ptr<Connection> connection,
                                                            std::function<void()> quitApplication)
{
    const auto saved = settings.getXmlValue ("audioSetup");
    // Where the sound server's output may be chosen, the window's device manager opens nothing of its own first: it
    // does not see the saved setup, which stays in the settings and is opened by the install below. The settings for
    // all users answer for a missing value: they stay out of the window's reach meanwhile, and are not changed.
    const bool deferred = choosesAtInstall (saved.get());
    const auto opensNothing = setupOpeningNothing();
    const auto savedText = settings.getValue ("audioSetup");
    auto* const sharedSettings = settings.getFallbackPropertySet();
    const bool hidden = deferred && saved != nullptr;
    if (hidden)
    {
        settings.setFallbackPropertySet (nullptr);
        settings.removeValue ("audioSetup");
    }
    auto window = std::make_unique<QO::StandaloneWindow> (
        title, juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        &settings, deferred ? &opensNothing : nullptr, std::move (quitApplication));
    if (hidden)
    {
        settings.setValue ("audioSetup", savedText);
        settings.setFallbackPropertySet (sharedSettings);
    }
    if (auto* holder = window->getPluginHolder(); holder != nullptr && holder->processor != nullptr)
        install (holder->deviceManager, std::move (connection), title, saved.get(),
                 holder->processor->getTotalNumOutputChannels());
    return window;
}
}   // namespace SoundServer
