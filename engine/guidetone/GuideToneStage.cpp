#include "engine/guidetone/GuideToneStage.h"

#include <algorithm>
#include <cmath>

namespace Kesto
{
namespace
{
/** A MIDI buffer event's stored size: its time, its length and its bytes. */
constexpr int storedEventBytes (int numBytes) noexcept
{
    return (int) (sizeof (int32_t) + sizeof (uint16_t)) + numBytes;
}
}   // namespace

GuideToneStage::GuideToneStage()
{
    synthesizer.setFixedVelocity (true, 1.0f);
}

PrepareResult GuideToneStage::prepare (double sampleRate, int maxBlockSize, int numChannels)
{
    prepared = false;
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return PrepareResult::invalidRate;
    if (maxBlockSize < 1 || numChannels < 1)
        return PrepareResult::invalidBlockSize;

    const auto result = synthesizer.prepare (sampleRate, maxBlockSize);
    if (result != PrepareResult::ready)
        return result;

    gain.prepare (sampleRate);
    capacity = std::min (maxBlockSize, maxSubBlock);
    guideBuffer.setSize (numChannels, capacity, false, true, false);
    guideBuffer.clear();
    guideMidi.clear();
    guideMidi.ensureSize ((size_t) guideMidiCapacityBytes);
    guideMidiBytes = 0;
    synthesizerMaySound = false;
    prepared = true;
    return PrepareResult::ready;
}

bool GuideToneStage::addGuideEvent (const uint8_t* data, int numBytes, int position) noexcept
{
    const int size = storedEventBytes (numBytes);
    if (guideMidiBytes + size > guideMidiCapacityBytes)
        return false;
    guideMidi.addEvent (data, numBytes, position);
    guideMidiBytes += size;
    return true;
}

bool GuideToneStage::mayHoldNote (int note) noexcept
{
    if (! heldNotesKnown)
    {
        std::fill (std::begin (heldNotes), std::end (heldNotes), false);
        synthesizer.collectHeldNotes (heldNotes);
        heldNotesKnown = true;
    }
    return heldNotes[note & 0x7f];
}

void GuideToneStage::fillGuideMidi (const juce::MidiBuffer& midi, int start, int length, bool firstSubBlock) noexcept
{
    guideMidi.clear();   // keeps its storage
    guideMidiBytes = 0;
    heldNotesKnown = false;

    // A note-off that no voice can take is left out: the synthesizer would look for its note through every
    // voice and change nothing (a block of silencing commands holds one for each of the 128 notes). So is an
    // all-notes-off or all-sound-off while nothing sounds and no note has started in this sub-block: it only
    // releases voices whose release has ended.
    bool mayBeSounding = synthesizerMaySound;
    auto isIdleNoteOff = [this, &mayBeSounding] (const uint8_t* data, int numBytes)
    {
        const bool noteOff = numBytes >= 3
            && ((data[0] & 0xf0) == 0x80 || ((data[0] & 0xf0) == 0x90 && data[2] == 0));
        if (noteOff)
            return ! mayHoldNote (data[1]);
        const bool allOff = numBytes >= 3 && (data[0] & 0xf0) == 0xb0 && (data[1] == 0x7b || data[1] == 0x78);
        return allOff && ! mayBeSounding;
    };

    for (const auto metadata : midi)
    {
        if (metadata.samplePosition < start)
            continue;
        if (metadata.samplePosition >= start + length)
            break;
        const uint8_t* data = metadata.data;
        if (numBlockNotes > 0 && metadata.numBytes >= 3 && (data[0] & 0xf0) == 0x90 && data[2] != 0)
        {
            const int note = data[1];
            if (std::find (blockNotes, blockNotes + numBlockNotes, note) != blockNotes + numBlockNotes)
                continue;
        }
        if (isIdleNoteOff (data, metadata.numBytes))
            continue;
        const bool noteOn = metadata.numBytes >= 3 && (data[0] & 0xf0) == 0x90 && data[2] != 0;
        if (noteOn)
            mayHoldNote (data[1]);   // the voices before it, then the note itself: its note-off counts from here on
        if (addGuideEvent (data, metadata.numBytes, metadata.samplePosition - start) && noteOn)
        {
            heldNotes[data[1] & 0x7f] = true;
            mayBeSounding = true;
        }
    }

    if (firstSubBlock)
        for (int i = 0; i < numBlockNotes; ++i)
        {
            const uint8_t noteOff[3] = { 0x80, (uint8_t) (blockNotes[i] & 0x7f), 0 };
            if (! isIdleNoteOff (noteOff, 3))
                addGuideEvent (noteOff, 3, 0);
        }
}

void GuideToneStage::process (juce::AudioBuffer<float>& output, int numOutputChannels, const juce::MidiBuffer& midi,
                              const int* hostNotes, bool audible) noexcept
{
    if (! prepared)
        return;

    numBlockNotes = 0;
    if (hostNotes != nullptr)
        for (int i = 0; i < maxHostNotes; ++i)
            if (hostNotes[i] >= 0 && hostNotes[i] <= 127)
                blockNotes[numBlockNotes++] = hostNotes[i];

    gain.setTarget (audible ? audibleGain : 0.0f);

    const int n = output.getNumSamples();
    const int channels = std::min ({ numOutputChannels, output.getNumChannels(), guideBuffer.getNumChannels() });
    for (int offset = 0; offset < n; offset += capacity)
    {
        const int m = std::min (capacity, n - offset);
        fillGuideMidi (midi, offset, m, offset == 0);
        if (! synthesizerMaySound && guideMidiBytes == 0)
        {
            // Nothing sounds and nothing starts: the tone is silence, and adding it changes no sample.
            gain.skip (m);
            continue;
        }
        guideBuffer.clear (0, m);
        synthesizer.process (guideBuffer, guideMidi, 0, m);
        synthesizerMaySound = synthesizer.isSounding();
        gain.process (guideBuffer, 0, m);

        for (int c = 0; c < channels; ++c)
        {
            if (output.hasBeenCleared())
                output.copyFrom (c, offset, guideBuffer, c, 0, m);
            else
                output.addFrom (c, offset, guideBuffer, c, 0, m);
        }
    }
}
}   // namespace Kesto
