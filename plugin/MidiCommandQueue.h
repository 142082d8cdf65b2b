#pragma once
// Commands that silence MIDI-driven sound at the start of the next audio block. Other threads queue them
// under the lock; the audio thread only tries the lock and rewrites the block's MIDI buffer in place.
#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

enum MidiCommand : int
{
    ClearNoteEvents = 0,   // drop the block's note-on and note-off events
    SilenceAllNotes = 1    // add all-notes-off and a note-off for every note number, at sample 0
};

class MidiCommandQueue
{
public:
    MidiCommandQueue();

    /** The queue's lock (recursive). Callers hold it while they queue. */
    juce::CriticalSection& getLock() noexcept { return lock; }

    /** Appends a command unless it is pending already. The caller holds the lock; never the audio thread. */
    void addIfAbsent (int command);

    /** Queues ClearNoteEvents then SilenceAllNotes, taking the lock. */
    void queueSilence();

    /** Audio thread: with commands pending, tries the lock once; when obtained, applies and empties them.
        Returns false when the lock was busy (the commands wait for a later block). Without pending
        commands nothing is locked. */
    bool tryApply (juce::MidiBuffer& midi) noexcept;

    /** A copy of the pending commands (takes the lock). */
    juce::Array<int> getPending() const;

private:
    juce::CriticalSection lock;
    juce::Array<int> pending;   // each code at most once
    std::atomic<bool> hasPending { false };   // set and cleared under the lock; read first without it
    juce::MidiBuffer scratch;   // filtering target, kept large on the queuing side
};

/** Applies commands, in order, to a block's MIDI buffer. `scratch` is a work buffer; when it has room for the
    block's events nothing is allocated. */
void applyMidiCommands (const juce::Array<int>& commands, juce::MidiBuffer& midi, juce::MidiBuffer& scratch) noexcept;
