#include "MidiCommandQueue.h"

namespace
{
// Room for the 129 silencing events plus a busy block's own events.
constexpr int scratchBytes = 16384;
} // namespace

MidiCommandQueue::MidiCommandQueue()
{
    pending.ensureStorageAllocated (4);
    scratch.ensureSize (scratchBytes);
}

void MidiCommandQueue::addIfAbsent (int command)
{
    const juce::ScopedLock sl (lock);
    pending.addIfNotAlreadyThere (command);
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
    const juce::ScopedTryLock stl (lock);
    if (! stl.isLocked())
        return false;
    if (! pending.isEmpty())
    {
        applyMidiCommands (pending, midi, scratch);
        pending.clearQuick();
    }
    return true;
}

juce::Array<int> MidiCommandQueue::getPending() const
{
    const juce::ScopedLock sl (lock);
    return pending;
}

void applyMidiCommands (const juce::Array<int>& commands, juce::MidiBuffer& midi, juce::MidiBuffer& scratch) noexcept
{
    for (const auto command : commands)
    {
        if (command == SilenceAllNotes)
        {
            const juce::uint8 allNotesOff[3] = { 0xb0, 0x7b, 0x00 };
            midi.addEvent (allNotesOff, 3, 0);
            for (int note = 0; note < 128; ++note)
            {
                const juce::uint8 noteOff[3] = { 0x80, (juce::uint8) note, 0x00 };
                midi.addEvent (noteOff, 3, 0);
            }
        }
        else if (command == ClearNoteEvents)
        {
            scratch.clear();
            for (const auto meta : midi)
                if (meta.numBytes > 0 && (meta.data[0] & 0xe0) != 0x80)
                    scratch.addEvent (meta.data, meta.numBytes, meta.samplePosition);
            midi.swapWith (scratch);
        }
    }
}
