#pragma once
// Some hosts build and destroy an instance on a thread of their own while the framework's message thread runs
// beside it (a VST3 host on Linux without a run loop of its own: the framework then dispatches messages on a
// thread inside the plug-in). Timers, posted steps and component callbacks of the half-built or half-destroyed
// instance would run on that thread at the same time. The processor holds the message thread while it builds
// and while it tears down: acquired by its first member, released when its construction has finished, acquired
// again at the start of its destructor and released when that first member goes, after every other member.
#include <juce_events/juce_events.h>

#include <memory>

class MessageThreadHold
{
public:
    MessageThreadHold() { acquireIfElsewhere(); }

    /** Holds the message thread unless this is it, this thread holds it already, or there is no message manager. */
    void acquireIfElsewhere()
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        if (lock != nullptr || messageManager == nullptr || messageManager->isThisTheMessageThread()
            || messageManager->currentThreadHasLockedMessageManager())
            return;
        lock = std::make_unique<juce::MessageManagerLock>();
    }

    void release() noexcept { lock.reset(); }

    bool isHolding() const noexcept { return lock != nullptr; }

private:
    std::unique_ptr<juce::MessageManagerLock> lock;
};
