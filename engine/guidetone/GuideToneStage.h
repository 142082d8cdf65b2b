#pragma once
// The guide tone's part of an audio block: the host's MIDI notes (minus the notes the host sequence is
// singing in the block) played by the guide-tone synthesizer at -18 dB behind a 10 ms gain ramp, and
// mixed into the output. Every buffer it uses is sized in prepare(); process() serves any block length
// in sub-blocks of at most maxSubBlock samples, allocates nothing, and takes only the synthesizer's own
// lock (see GuideToneSynthesizer.h for when that lock is contended: never while the host processes).
#include "engine/PrepareResult.h"
#include "engine/guidetone/GuideToneSynthesizer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace Kesto
{
/** A linear gain ramp: a new target is reached in a fixed number of equal steps. */
struct LinearGainRamp
{
    float current = 0.0f;
    float target = 0.0f;
    int remainingSteps = 0;
    float step = 0.0f;
    int stepsPerRamp = 0;
    double sampleRate = 0.0;    // 0 until prepared
    double rampSeconds = 0.0;   // 0 until prepared, then 0.01

    /** A target equal to the current target changes nothing; without steps it is taken at once. */
    void setTarget (float newTarget) noexcept
    {
        if (newTarget == target)
            return;
        if (stepsPerRamp <= 0)
        {
            current = target = newTarget;
            remainingSteps = 0;
            return;
        }
        target = newTarget;
        remainingSteps = stepsPerRamp;
        step = (newTarget - current) / (float) stepsPerRamp;
    }

    float next() noexcept
    {
        if (remainingSteps <= 0)
            return target;
        --remainingSteps;
        current = remainingSteps == 0 ? target : current + step;
        return current;
    }

    /** Only with a rate: the steps per ramp follow the rate and the ramp jumps to its target. */
    void reset() noexcept
    {
        if (! (sampleRate > 0.0))
            return;
        stepsPerRamp = (int) std::floor (sampleRate * rampSeconds);
        current = target;
        remainingSteps = 0;
    }

    /** Sets the rate and the 10 ms ramp. */
    void prepare (double rate) noexcept
    {
        sampleRate = rate;
        reset();
        if (rampSeconds != 0.01)
        {
            rampSeconds = 0.01;
            reset();
        }
    }

    /** Takes numSamples values as process() would, on a block that holds only zeros. */
    void skip (int numSamples) noexcept
    {
        for (int i = 0; i < numSamples && remainingSteps > 0; ++i)
            next();
    }

    /** Multiplies every channel's sample at each index by the value taken once for that index. */
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
    {
        const int channels = buffer.getNumChannels();
        float* const* data = buffer.getArrayOfWritePointers();
        for (int i = startSample; i < startSample + numSamples; ++i)
        {
            const float g = next();
            for (int c = 0; c < channels; ++c)
                data[c][i] *= g;
        }
    }
};

class GuideToneStage
{
public:
    /** Blocks are processed in pieces of at most this many samples. */
    static constexpr int maxSubBlock = 2048;
    /** Host-sequence notes the stage keeps out of the guide tone per block. */
    static constexpr int maxHostNotes = 64;
    /** Bytes of guide MIDI per sub-block; events past it are not played (a block would need thousands). */
    static constexpr int guideMidiCapacityBytes = 32768;
    /** The guide tone's level while it sounds: -18 dB. */
    static constexpr float audibleGain = 0.125892541f;

    /** Mono mode and note stealing on, a fixed velocity of 1; nothing sounds until prepare(). */
    GuideToneStage();

    /** Rebuilds the synthesizer's sound and voices for the rate (sounding notes stop), sets the ramp's rate,
        and sizes the guide buffer (numChannels x min (maxBlockSize, maxSubBlock)) and the guide MIDI. A rate
        that is not positive and finite, a block size below 1 or no channel leaves the stage unprepared:
        process() then adds nothing. Only where no block is processed (the host's prepare-to-play). */
    PrepareResult prepare (double sampleRate, int maxBlockSize, int numChannels);

    /** The gain ramp's reset (the host's release call). */
    void resetGain() noexcept { gain.reset(); }

    /** Adds the guide tone of one block to the first numOutputChannels channels of output.
        midi: the block's MIDI. hostNotes: maxHostNotes slots; those between 0 and 127 are host-sequence notes
        sounding in the block, whose note-ons are dropped and which get a note-off at sample 0.
        audible: the tone should sound (its parameter is on and no build or restore is pending). */
    void process (juce::AudioBuffer<float>& output, int numOutputChannels, const juce::MidiBuffer& midi,
                  const int* hostNotes, bool audible) noexcept;

    bool isPrepared() const noexcept { return prepared; }
    QO::GuideToneSynthesizer& getSynthesizer() noexcept { return synthesizer; }
    /** The synthesizer's render lock, the one lock process() takes. */
    const juce::CriticalSection& getSynthesizerLock() const noexcept { return synthesizer.getRenderLock(); }
    const LinearGainRamp& getGain() const noexcept { return gain; }
    const juce::AudioBuffer<float>& getGuideBuffer() const noexcept { return guideBuffer; }

private:
    /** Fills guideMidi with the events of [start, start + length) of midi, shifted to 0, without the note-ons
        of the host notes; the first sub-block also gets the host notes' note-offs at 0. */
    void fillGuideMidi (const juce::MidiBuffer& midi, int start, int length, bool firstSubBlock) noexcept;
    bool addGuideEvent (const uint8_t* data, int numBytes, int position) noexcept;
    /** Whether a note-off for the note can change the synthesizer: some voice holds the note, or a note-on
        for it went into this sub-block. The voices are asked once per sub-block, at its first note-off. */
    bool mayHoldNote (int note) noexcept;

    QO::GuideToneSynthesizer synthesizer;
    LinearGainRamp gain;
    juce::AudioBuffer<float> guideBuffer;
    juce::MidiBuffer guideMidi;
    int guideMidiBytes = 0;
    int blockNotes[maxHostNotes] {};
    int numBlockNotes = 0;
    bool heldNotes[128] {};     ///< notes a voice holds, or that this sub-block starts
    bool heldNotesKnown = false;
    /** The synthesizer may sound: false only once no envelope runs, so a sub-block without guide MIDI
        is then skipped (a render would add nothing and change nothing). */
    bool synthesizerMaySound = false;
    int capacity = 0;
    bool prepared = false;
};
}   // namespace Kesto
