#include "plugin/MidiCommandQueue.h"

namespace
{
// Room for the 129 silencing events plus a busy block's own events.
constexpr int scratchBytes = 16384;

void addSilencingEvents (juce::MidiBuffer& midi)
{
    const juce::uint8 allNotesOff[3] = { 0xb0, 0x7b, 0x00 };
    midi.addEvent (allNotesOff, 3, 0);
    for (int note = 0; note < 128; ++note)
    {
        const juce::uint8 noteOff[3] = { 0x80, (juce::uint8) note, 0x00 };
        midi.addEvent (noteOff, 3, 0);
    }
}

juce::MidiBuffer makeSilencingEvents()
{
    juce::MidiBuffer midi;
    addSilencingEvents (midi);
    return midi;
}

// Built when the program loads, so the audio thread only copies it.
const juce::MidiBuffer silencingEvents = makeSilencingEvents();

bool isNoteEvent (const juce::MidiMessageMetadata& meta) noexcept
{
    return meta.numBytes > 0 && (meta.data[0] & 0xe0) == 0x80;
}
}   // namespace

MidiCommandQueue::MidiCommandQueue()
{
    pending.ensureStorageAllocated (4);
    scratch.ensureSize (scratchBytes);
}

void MidiCommandQueue::addIfAbsent (int command)
{
    const juce::ScopedLock sl (lock);
    pending.addIfNotAlreadyThere (command);
    hasPending.store (true, std::memory_order_release);
    // After an application the scratch holds whatever storage the host's buffer had; grow it here,
    // off the audio thread.
    scratch.ensureSize (scratchBytes);
}

void MidiCommandQueue::queueSilence()
{
    const juce::ScopedLock sl (lock);
    addIfAbsent (ClearNoteEvents);
    addIfAbsent (SilenceAllNotes);
}

bool MidiCommandQueue::tryApply (juce::MidiBuffer& midi) noexcept
{
    // A command queued after this look waits for the next block, as one behind a busy lock does.
    if (! hasPending.load (std::memory_order_acquire))
        return true;
    const juce::ScopedTryLock stl (lock);
    if (! stl.isLocked())
        return false;
    if (! pending.isEmpty())
    {
        applyMidiCommands (pending, midi, scratch);
        pending.clearQuick();
    }
    hasPending.store (false, std::memory_order_relaxed);
    return true;
}

juce::Array<int> MidiCommandQueue::getPending() const
{
    const juce::ScopedLock sl (lock);
    return pending;
}

void applyMidiCommands (const juce::Array<int>& commands, juce::MidiBuffer& midi, juce::MidiBuffer& scratch) noexcept
{
    // The usual pair in one pass: the block's events at sample 0 that are not notes, then the silencing
    // events (appended whole: they all sit at sample 0 too), then the block's later events that are not notes.
    if (commands.size() == 2 && commands[0] == ClearNoteEvents && commands[1] == SilenceAllNotes)
    {
        scratch.clear();
        auto it = midi.begin();
        for (; it != midi.end() && (*it).samplePosition <= 0; ++it)
            if (! isNoteEvent (*it))
                scratch.addEvent ((*it).data, (*it).numBytes, (*it).samplePosition);
        // From a pointer the framework copies the bytes in one go; from the array it adds them one at a time.
        scratch.data.addArray (silencingEvents.data.begin(), silencingEvents.data.size());
        for (; it != midi.end(); ++it)
            if (! isNoteEvent (*it))
                scratch.addEvent ((*it).data, (*it).numBytes, (*it).samplePosition);
        midi.swapWith (scratch);
        return;
    }

    for (const auto command : commands)
    {
        if (command == SilenceAllNotes)
        {
            addSilencingEvents (midi);
        }
        else if (command == ClearNoteEvents)
        {
            scratch.clear();
            for (const auto meta : midi)
                if (! isNoteEvent (meta))
                    scratch.addEvent (meta.data, meta.numBytes, meta.samplePosition);
            midi.swapWith (scratch);
        }
    }
}
