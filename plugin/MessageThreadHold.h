#pragma once
// Some hosts build, restore, save and destroy an instance on a thread of their own while the framework's message
// thread runs beside it (a VST3 host on Linux without a run loop of its own: the framework then dispatches
// messages on a thread inside the plug-in). Timers, posted steps and component callbacks of the instance would
// run on that thread halfway through. The processor holds the message thread meanwhile: its first member holds
// it from the start of its construction to the end, and again from the start of its destructor until that member
// goes, after every other member; the state calls hold it for their length.
//
// A host whose own thread is the message thread may be waiting for the very call that asks for it (or hold a
// lock that its message thread is waiting for): the hold never waits for it for good. When the message thread
// has not answered within the bound, the call goes on without it.
#include <juce_events/juce_events.h>

#include <memory>

class MessageThreadHold
{
public:
    static constexpr int defaultBoundMilliseconds = 1000;

    explicit MessageThreadHold (int boundMilliseconds = defaultBoundMilliseconds)
    {
        acquireIfElsewhere (boundMilliseconds);
    }
    ~MessageThreadHold() { release(); }
    MessageThreadHold (const MessageThreadHold&) = delete;
    MessageThreadHold& operator= (const MessageThreadHold&) = delete;

    /** Holds the message thread unless this is it, this thread holds it already, or there is no message manager;
        gives up when the message thread has not answered within the bound. */
    void acquireIfElsewhere (int boundMilliseconds = defaultBoundMilliseconds);

    void release() noexcept;

    bool isHolding() const noexcept { return lock != nullptr; }

private:
    std::unique_ptr<juce::MessageManager::Lock> lock;
};
