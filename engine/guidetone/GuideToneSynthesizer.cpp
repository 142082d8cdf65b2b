/*
 * Plays MIDI notes as enveloped sine tones on top of JUCE's Synthesiser. prepare() installs one
 * sound and a pool of voices, and must succeed before process() renders. process() hands the block
 * to the framework's render, which calls back into noteOn() here and into startNote(), stopNote()
 * and renderNextBlock() on the voices. guideVoices mirrors the framework's own voice list with the
 * concrete type, so that isSounding() can ask each envelope directly.
 */
#include "engine/guidetone/GuideToneSynthesizer.h"

#include <cmath>

namespace QO
{
namespace
{
constexpr double twoPi = 6.2831854820251465;   // 2 pi rounded to single precision

class GuideToneSound : public juce::SynthesiserSound
{
public:
    // The second argument is a count, so bits 0 to 125 are set and getHighestBit() gives 125.
    GuideToneSound() { notes.setRange (0, 126, true); }

    bool appliesToNote (int midiNoteNumber) override
    {
        return midiNoteNumber >= 0 && midiNoteNumber <= notes.getHighestBit() && notes[midiNoteNumber];
    }
    bool appliesToChannel (int) override { return true; }

    juce::BigInteger notes;
    // Attack, decay, sustain, release: with sustain at 1 the decay has no distance to cover, so
    // the tone rises in 10 ms, holds, and falls in 10 ms.
    juce::ADSR::Parameters envelope { 0.01f, 0.01f, 1.0f, 0.01f };
};

}   // namespace

class GuideToneVoice : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound* sound) override
    {
        return dynamic_cast<GuideToneSound*> (sound) != nullptr;
    }

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int) override
    {
        auto* tone = dynamic_cast<GuideToneSound*> (sound);
        if (tone == nullptr)
            return;
        // Radians per sample: note 69 gives 440 Hz, about 0.0576 at 48000 Hz, and note 81 gives
        // twice that.
        phaseIncrement = std::pow (2.0, (midiNoteNumber - 69) / 12.0) * 440.0 * twoPi / getSampleRate();
        phase = 0.0;
        leftGain = rightGain = velocity;
        envelope.setSampleRate (getSampleRate());
        envelope.setParameters (tone->envelope);
        envelope.noteOn();
    }

    void stopNote (float, bool allowTailOff) override
    {
        if (allowTailOff)
        {
            // The note stays assigned during and after the release, so isVoiceActive() remains
            // true and the voice counts as taken until it is stopped without a tail or stolen.
            envelope.noteOff();
            return;
        }
        clearCurrentNote();
        envelope.reset();
    }

    bool isVoiceActive() const override { return getCurrentlyPlayingNote() >= 0 || envelope.isActive(); }

    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    void renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override
    {
        if (dynamic_cast<GuideToneSound*> (getCurrentlyPlayingSound().get()) == nullptr)
            return;
        // A voice whose release has ended keeps its note until it is reused or stolen, but it
        // only adds zeros: skip it. Its phase is restarted by the next note anyway.
        if (! envelope.isActive())
            return;

        float* left = buffer.getWritePointer (0, startSample);
        float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, startSample) : nullptr;

        for (int i = 0; i < numSamples; ++i)
        {
            const double s = std::sin (phase > twoPi ? std::fmod (phase, twoPi) : phase);
            const float e = envelope.getNextSample();
            const auto v = (float) (e * s);
            // A mono buffer gets the mean of both sides, so with equal gains its level matches
            // that of each stereo channel.
            if (right != nullptr)
            {
                left[i] += leftGain * v;
                right[i] += rightGain * v;
            }
            else
                left[i] += (leftGain * v + rightGain * v) * 0.5f;

            phase += phaseIncrement;
            // Wrapping keeps the phase small on long notes. fmod also covers steps beyond a full
            // turn: note 125 is about 11175 Hz, or 1.4 turns per sample at 8000 Hz.
            if (phase > twoPi)
                phase = std::fmod (phase, twoPi);
        }
    }

    using juce::SynthesiserVoice::renderNextBlock;

    bool isEnvelopeRunning() const noexcept { return envelope.isActive(); }

private:
    double phaseIncrement = 0.0;
    double phase = 0.0;
    float leftGain = 0.0f, rightGain = 0.0f;
    juce::ADSR envelope;
};

GuideToneSynthesizer::GuideToneSynthesizer()
{
    setNoteStealingEnabled (true);
    // After the first event, one less than 32 samples past the last split is handled at that
    // split: events at 100 and 110 both take effect at 100.
    setMinimumRenderingSubdivisionSize (32, false);
}

GuideToneSynthesizer::~GuideToneSynthesizer()
{
    currentSound = nullptr;
}

Kesto::PrepareResult GuideToneSynthesizer::prepare (double sampleRate, int maxBlockSize)
{
    // The negated comparison also refuses NaN; infinity passes it and needs the second test.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
    {
        prepared = false;
        return Kesto::PrepareResult::invalidRate;
    }
    if (maxBlockSize < 1)
    {
        prepared = false;
        return Kesto::PrepareResult::invalidBlockSize;
    }

    // Must precede addVoice(), which hands the current rate to each new voice; startNote() divides
    // by it.
    setCurrentPlaybackSampleRate (sampleRate);
    auto* sound = new GuideToneSound();
    currentSound = sound;
    {
        // Held across both calls, so no render can see an empty sound list; the lock is
        // re-entrant, so the calls may take it again.
        const juce::ScopedLock sl (lock);
        clearSounds();
        addSound (currentSound);
    }
    // This deletes the voices guideVoices points to, so that list is emptied with it.
    clearVoices();
    guideVoices.clear();
    for (int note = 0; note <= sound->notes.getHighestBit(); ++note)
        if (sound->notes[note])
            guideVoices.push_back (static_cast<GuideToneVoice*> (addVoice (new GuideToneVoice())));
    prepared = true;
    return Kesto::PrepareResult::ready;
}

void GuideToneSynthesizer::reset() noexcept
{
    allNotesOff (0, false);
}

void GuideToneSynthesizer::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int startSample,
                                    int numSamples) noexcept
{
    if (prepared)
        renderNextBlock (buffer, midi, startSample, numSamples);
}

bool GuideToneSynthesizer::isSounding() const noexcept
{
    if (guideVoices.size() != (size_t) voices.size())
        return true;
    for (const auto* voice : guideVoices)
        if (voice->isEnvelopeRunning())
            return true;
    return false;
}

void GuideToneSynthesizer::collectHeldNotes (bool* held) const noexcept
{
    for (const auto* voice : voices)
    {
        // A voice without a note reports -1. Entries are only ever set to true, so the caller
        // clears the array first.
        const int note = voice->getCurrentlyPlayingNote();
        if (note >= 0 && note < 128)
            held[note] = true;
    }
}

void GuideToneSynthesizer::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    if (useFixedVelocity)
        velocity = fixedVelocity;
    // Must come before the base call, or it would release the new note as well. The old note fades
    // over its release while the new one rises; other channels keep sounding.
    if (monoMode)
        allNotesOff (midiChannel, true);
    juce::Synthesiser::noteOn (midiChannel, midiNoteNumber, velocity);
}
}   // namespace QO
