#pragma once
// A plain sine guide tone that follows MIDI notes beside the singing voice: one sound covering
// notes 0 to 125 with a short fixed envelope, one sine voice per covered note, mono note
// handling per channel and a fixed velocity.
#include <juce_audio_basics/juce_audio_basics.h>

namespace QO
{
class GuideToneSynthesizer : public juce::Synthesiser
{
public:
    GuideToneSynthesizer();
    ~GuideToneSynthesizer() override;

    /** Passes the rate on, then replaces the sound and all voices (126 of them). Notes that
        sound at that moment end without release. Allocates: not for the audio thread. */
    void rebuildForSampleRate (double sampleRate);

    void setFixedVelocity (bool shouldUseFixedVelocity, float velocity) noexcept
    {
        useFixedVelocity = shouldUseFixedVelocity;
        fixedVelocity = velocity;
    }
    bool isMonoMode() const noexcept { return monoMode; }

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
    bool monoMode = true;
    bool useFixedVelocity = true;
    float fixedVelocity = 1.0f;
};
}   // namespace QO
