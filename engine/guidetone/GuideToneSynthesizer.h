#pragma once
// A plain sine guide tone that follows MIDI notes beside the singing voice: one sound covering
// notes 0 to 125 with a short fixed envelope, one sine voice per covered note, mono note
// handling per channel and a fixed velocity.
//
// When it may rebuild: prepare() replaces the sound and deletes and creates all voices. The
// framework's synthesiser render takes the synthesiser's lock, a blocking lock, for the whole
// block, and every piece of the rebuild takes the same lock in turn: a rebuild that overlapped
// the audio thread's render would make the render wait on allocations, or render a half-built
// voice set. So prepare() runs only where the host guarantees no block is processed (its
// prepare-to-play call), never from the message thread or a worker while audio runs.
// reset() and process() take that lock too, uncontended as long as this rule holds; they
// allocate nothing.
#include "engine/PrepareResult.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace QO
{
class GuideToneVoice;

class GuideToneSynthesizer : public juce::Synthesiser
{
public:
    GuideToneSynthesizer();
    ~GuideToneSynthesizer() override;

    /** Rebuilds for a rate: passes it on, then replaces the sound and all voices (126 of them).
        Notes that sound at that moment end without release. The framework serves any block
        length, so maxBlockSize is only checked. A refused rate or block size replaces nothing
        and leaves the synthesizer unprepared: process() then adds nothing. Allocates; see above
        for when it may run. */
    Kesto::PrepareResult prepare (double sampleRate, int maxBlockSize);

    /** Ends every note on every channel without release; keeps the sound and the voices. */
    void reset() noexcept;

    /** Renders numSamples samples from startSample, adding to buffer, with the MIDI events of
        the block (the framework's render, which handles each event at its sample position). */
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int startSample,
                  int numSamples) noexcept;

    void setFixedVelocity (bool shouldUseFixedVelocity, float velocity) noexcept
    {
        useFixedVelocity = shouldUseFixedVelocity;
        fixedVelocity = velocity;
    }
    /** Whether a block rendered now could add anything or change a voice: some voice's envelope is running
        (a voice whose release has ended keeps its note but renders nothing). Voices not made by prepare()
        count as sounding. */
    bool isSounding() const noexcept;

    /** Sets held[n] for every note n (0 to 127) that some voice holds on any channel, the ones in release
        included: a note-off for a note no voice holds changes nothing. held has 128 entries; the others
        are left as they are. */
    void collectHeldNotes (bool* held) const noexcept;

    bool isMonoMode() const noexcept { return monoMode; }
    bool isPrepared() const noexcept { return prepared; }
    /** The framework synthesiser's lock that every render holds (tests allow it by address). */
    const juce::CriticalSection& getRenderLock() const noexcept { return lock; }

    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;
    void handlePitchWheel (int, int) override {}
    void handleController (int, int, int) override {}
    void handleAftertouch (int, int, int) override {}
    void handleChannelPressure (int, int) override {}
    void handleSustainPedal (int, bool) override {}
    void handleSostenutoPedal (int, bool) override {}
    void handleSoftPedal (int, bool) override {}
    void handleProgramChange (int, int) override {}

private:
    juce::SynthesiserSound::Ptr currentSound;
    std::vector<GuideToneVoice*> guideVoices;   ///< the voices prepare() made, owned by the synthesiser
    bool monoMode = true;
    bool useFixedVelocity = true;
    float fixedVelocity = 1.0f;
    bool prepared = false;
};
}   // namespace QO
