#pragma once
// Polls the host every 200 ms on the message thread and tells its listener (the processor) whether the notes of
// its own host track appeared, changed or went away, against a snapshot of the notes it last reported.
#include "sequence/hostbridge/HostSequenceNote.h"

#include <juce_events/juce_events.h>

#include <vector>

namespace juce
{
class AudioProcessor;
}

namespace QO
{
class JuceSkiBridgeClient;

class HostSequenceEditDetectionTimer : public juce::Timer
{
public:
    /** What a tick reports. */
    enum Event
    {
        nothingChanged = 0,   // also: no project
        notesAppeared = 1,    // the snapshot was empty, now it is not
        notesChanged = 2,
        partGone = 3,   // after a part was seen
        partGoneWhileBlocked = 4
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void hostSequenceEditDetected (int event) = 0;
        virtual bool shouldBlockHostSequenceEditDetection() = 0;
        virtual juce::AudioProcessor* getAudioProcessor() = 0;
        virtual JuceSkiBridgeClient* getJuceSkiBridgeClient() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    static constexpr int periodMilliseconds = 200;

    /** Not started: the processor starts it with periodMilliseconds while the host offers its classes. */
    explicit HostSequenceEditDetectionTimer (Listener* listener);
    ~HostSequenceEditDetectionTimer() override;

    /** One detection round. Lets no exception out. */
    void timerCallback() override;

    /** Forgets the snapshot and whether a part was seen, as when the plug-in's context is cleared. */
    void clearSnapshot();

    const std::vector<HostSequenceNote>& getSnapshot() const noexcept { return snapshot; }

private:
    void detect();

    juce::WeakReference<Listener> listener;
    std::vector<HostSequenceNote> snapshot;
    bool seen = false;

    JUCE_DECLARE_NON_COPYABLE (HostSequenceEditDetectionTimer)
};
}   // namespace QO
