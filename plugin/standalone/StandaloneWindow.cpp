#include "plugin/standalone/StandaloneWindow.h"

#include <utility>

namespace QO
{
/** Every mouse event of the process passes the desktop's listeners, those that a modal component keeps from their
    component too: a press on the close button that a modal component blocks is taken as its click. */
class StandaloneWindow::BlockedCloseWatch final : public juce::MouseListener
{
public:
    explicit BlockedCloseWatch (StandaloneWindow& w)
        : window (w)
    {
        juce::Desktop::getInstance().addGlobalMouseListener (this);
    }
    ~BlockedCloseWatch() override { juce::Desktop::getInstance().removeGlobalMouseListener (this); }

    void mouseDown (const juce::MouseEvent& e) override
    {
        auto* close = window.getCloseButton();
        if (close != nullptr && (e.originalComponent == close || close->isParentOf (e.originalComponent))
            && e.mods.isLeftButtonDown() && e.originalComponent->isCurrentlyBlockedByAnotherModalComponent())
            window.closeButtonPressed();
    }

private:
    StandaloneWindow& window;
};

StandaloneWindow::StandaloneWindow (const juce::String& title, juce::Colour backgroundColour,
                                    juce::PropertySet* settings,
                                    const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup,
                                    std::function<void()> quit)
    : juce::StandaloneFilterWindow (title, backgroundColour, settings, false, juce::String(), preferredSetup),
      quitApplication (std::move (quit)),
      blockedCloseWatch (std::make_unique<BlockedCloseWatch> (*this))
{
}

StandaloneWindow::~StandaloneWindow() = default;

void StandaloneWindow::closeButtonPressed()
{
    quitSavingState();
}

void StandaloneWindow::quitSavingState()
{
    pluginHolder->savePluginState();
    // A modal component that will not end (one that starts again whenever it is ended) keeps the quit waiting only
    // for a bounded number of rounds: then the application quits with it.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents() && quitRounds < maxQuitRounds)
    {
        ++quitRounds;
        juce::Timer::callAfterDelay (100,
                                     [safeThis = juce::Component::SafePointer<StandaloneWindow> (this)]
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->quitSavingState();
                                     });
    }
    else if (quitApplication != nullptr)
    {
        quitApplication();
    }
}
}   // namespace QO
