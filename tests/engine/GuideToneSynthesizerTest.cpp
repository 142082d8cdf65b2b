/*
 * Plays scripted MIDI through a GuideToneSynthesizer and compares the audio with a sine and
 * envelope computed independently in the test. The render helper cuts a timeline into blocks and
 * feeds each one to process, expectedTone models one voice, and expectChannelNear compares the two
 * sample by sample. The synthesizer keeps its voices between render calls, so a test that needs a
 * clean start calls prepare or reset first. Silence is checked as an exact zero, while tones are
 * allowed a few millionths of rounding error.
 */
#include "engine/guidetone/GuideToneSynthesizer.h"

#include "tests/support/AllocationCounter.h"
#include "tests/engine/RefusedPrepares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace guideToneSynthesizerTest
{

namespace
{
// Two pi rounded to single precision, slightly above the true value. The phase step and the wrap
// both use it, so they agree on the length of a cycle.
constexpr double twoPiFloat = 6.2831854820251465;

struct Event
{
    // Counted from the start of the whole render, not from the start of a block.
    int sample;
    juce::MidiMessage message;
};

// Takes the synthesizer by reference, so notes left on by one call sound on into the next.
juce::AudioBuffer<float> render (QO::GuideToneSynthesizer& synth, int channels, int numSamples,
                                 const std::vector<Event>& events, int blockSize = 512)
{
    juce::AudioBuffer<float> out (channels, numSamples);
    // A new JUCE buffer holds undefined samples, and voices add to what is there, so it must start
    // at zero.
    out.clear();
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);
        juce::MidiBuffer midi;
        // The range is half open, so an event on a block boundary goes to the later block only.
        // With blocks of 512, an event at 10000 lands in the block starting at 9728, at offset
        // 272. Events at or past numSamples are not sent.
        for (const auto& e : events)
            if (e.sample >= start && e.sample < start + n)
                midi.addEvent (e.message, e.sample - start);
        // Refers to the channels of out from start onwards without copying, so process writes
        // straight into the result.
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), channels, start, n);
        synth.process (block, midi, 0, n);
    }
    return out;
}

/** The tone a single voice should add: a sine from phase 0 under a 10 ms linear attack and,
    from releaseAt on, a 10 ms linear release. */
std::vector<float> expectedTone (int note, double rate, int startAt, int releaseAt, int numSamples)
{
    std::vector<float> v ((size_t) numSamples, 0.0f);
    const double inc = std::pow (2.0, (note - 69) / 12.0) * 440.0 * twoPiFloat / rate;
    // At 44100 Hz this is 1/441 per sample.
    const auto attackRate = (float) (1.0 / (0.01 * rate));
    double phase = 0.0;
    float env = 0.0f, releaseRate = 0.0f;
    bool releasing = false;
    for (int i = startAt; i < numSamples; ++i)
    {
        // A releaseAt of -1 matches no sample, which gives a note that is held to the end.
        if (i == releaseAt)
        {
            releasing = true;
            // The slope is scaled to the level reached so far, so a release takes 10 ms even when
            // it cuts an attack short.
            releaseRate = (float) (env / (0.01f * rate));
        }
        // Read before the phase advances, so the sample at startAt is zero although the envelope
        // has already taken its first step.
        const double s = std::sin (phase);
        if (releasing)
            env = std::max (0.0f, env - releaseRate);
        else
            env = std::min (1.0f, env + attackRate);
        v[(size_t) i] = (float) (env * s);
        phase += inc;
        if (phase > twoPiFloat)
            phase = std::fmod (phase, twoPiFloat);
    }
    return v;
}

// Compares from up to but not including to. ASSERT_NEAR leaves only this helper at the first
// mismatch; the calling test carries on.
void expectChannelNear (const juce::AudioBuffer<float>& b, int channel, const std::vector<float>& expected, int from,
                        int to, float tolerance = 2e-6f)
{
    for (int i = from; i < to; ++i)
        ASSERT_NEAR (b.getSample (channel, i), expected[(size_t) i], tolerance) << "sample " << i;
}

juce::MidiMessage on (int channel, int note, float velocity = 1.0f)
{
    return juce::MidiMessage::noteOn (channel, note, velocity);
}
juce::MidiMessage off (int channel, int note)
{
    return juce::MidiMessage::noteOff (channel, note);
}

// Gives each test its own synthesizer at 44100 Hz, where the 10 ms ramps last 441 samples.
struct GuideTone : testing::Test
{
    GuideTone() { synth.prepare (44100.0, 512); }
    QO::GuideToneSynthesizer synth;
};
}   // namespace

TEST (GuideToneSetup, RendersNothingBeforeTheFirstRebuildThenHasOneVoicePerNote)
{
    QO::GuideToneSynthesizer synth;
    EXPECT_EQ (synth.getNumVoices(), 0);
    auto silent = render (synth, 2, 1000, { { 0, on (1, 60) } });
    EXPECT_EQ (silent.getMagnitude (0, 1000), 0.0f);

    ASSERT_EQ (synth.prepare (48000.0, 512), Kesto::PrepareResult::ready);
    EXPECT_TRUE (synth.isPrepared());
    EXPECT_EQ (synth.getNumVoices(), 126);
    EXPECT_EQ (synth.getNumSounds(), 1);
    EXPECT_TRUE (synth.isMonoMode());
    EXPECT_TRUE (synth.isNoteStealingEnabled());
}

TEST (GuideToneSetup, RefusedPrepareAddsNothingUntilTheNextGoodOne)
{
    using R = Kesto::PrepareResult;
    for (const auto& c : enginetest::refusedByEveryProcessor())
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.maxBlockSize << " samples");
        QO::GuideToneSynthesizer synth;
        // Prepared successfully first, so that voices surviving the refused call would be heard in
        // the silence check.
        ASSERT_EQ (synth.prepare (44100.0, 512), R::ready);
        EXPECT_EQ (synth.prepare (c.sampleRate, c.maxBlockSize), c.expected);
        EXPECT_FALSE (synth.isPrepared());
        const auto silent = render (synth, 2, 1000, { { 0, on (1, 60) } });
        EXPECT_EQ (silent.getMagnitude (0, 1000), 0.0f);

        ASSERT_EQ (synth.prepare (44100.0, 512), R::ready);
        const auto b = render (synth, 2, 1000, { { 0, on (1, 69) } });
        expectChannelNear (b, 0, expectedTone (69, 44100.0, 0, -1, 1000), 0, 1000);
    }
}

TEST_F (GuideTone, Note69IsA440HzSineUnderA10msAttackAndRelease)
{
    const int releaseAt = 30000;
    const auto b = render (synth, 2, 40000, { { 0, on (1, 69) }, { releaseAt, off (1, 69) } });
    const auto expected = expectedTone (69, 44100.0, 0, releaseAt, 40000);
    expectChannelNear (b, 0, expected, 0, 40000);
    expectChannelNear (b, 1, expected, 0, 40000);

    // Attack reaches full level after 441 samples, release ends 441 samples after the note-off.
    EXPECT_NEAR (b.getMagnitude (0, 1000, 441), 1.0f, 1e-3f);
    // The 441 release steps fall on samples 30000 to 30440. Rounding can leave a tiny remainder
    // for one more step, so exact silence is required from 30442.
    EXPECT_EQ (b.getMagnitude (0, releaseAt + 442, 40000 - releaseAt - 442), 0.0f);

    // After the release the voice keeps its note (still active) but adds nothing.
    int holding = 0;
    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (synth.getVoice (i)->getCurrentlyPlayingNote() == 69)
        {
            ++holding;
            EXPECT_TRUE (synth.getVoice (i)->isVoiceActive());
        }
    EXPECT_EQ (holding, 1);
}

TEST_F (GuideTone, MonoModeReleasesTheSoundingNoteOfTheSameChannel)
{
    const int second = 10000;
    // The second note-on also acts as the first note's release, so the two ramps overlap from
    // sample 10000. The tolerance is doubled because two tones are summed.
    const auto mono = render (synth, 1, 20000, { { 0, on (1, 60) }, { second, on (1, 64) } });
    const auto first = expectedTone (60, 44100.0, 0, second, 20000);
    const auto next = expectedTone (64, 44100.0, second, -1, 20000);
    std::vector<float> sum (20000);
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = first[i] + next[i];
    expectChannelNear (mono, 0, sum, 0, 20000, 4e-6f);

    // On another channel the first note keeps sounding.
    synth.prepare (44100.0, 512);
    const auto both = render (synth, 1, 20000, { { 0, on (1, 60) }, { second, on (2, 64) } });
    const auto held = expectedTone (60, 44100.0, 0, -1, 20000);
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = held[i] + next[i];
    expectChannelNear (both, 0, sum, 0, 20000, 4e-6f);
}

TEST_F (GuideTone, NoteStruckAgainWhileReleasingStartsFromZero)
{
    // At 5200 the release has run for 200 of its 441 samples, so the old tail is still at about
    // 0.55 of full level when the note returns.
    const auto b = render (synth, 2, 12000, { { 0, on (1, 60) }, { 5000, off (1, 60) }, { 5200, on (1, 60) } });
    const auto fresh = expectedTone (60, 44100.0, 5200, -1, 12000);
    // Once the old release is over (441 samples at most from 5200) only the new note sounds.
    expectChannelNear (b, 0, fresh, 5200 + 442, 12000);
    // The new note starts at 0: its first sample is the old tail alone, below the old level.
    EXPECT_LT (std::fabs (b.getSample (0, 5200)), 1.0f);
}

TEST_F (GuideTone, VelocityIsFixedAndControllersAreIgnored)
{
    const auto loud = render (synth, 2, 5000, { { 0, on (1, 72, 1.0f) } });
    synth.prepare (44100.0, 512);
    auto soft = render (synth, 2, 5000,
                        { { 0, on (1, 72, 0.2f) },
                          { 100, juce::MidiMessage::pitchWheel (1, 16000) },
                          { 200, juce::MidiMessage::controllerEvent (1, 64, 127) },
                          { 300, juce::MidiMessage::controllerEvent (1, 1, 127) },
                          { 400, juce::MidiMessage::aftertouchChange (1, 72, 100) },
                          { 500, juce::MidiMessage::programChange (1, 5) } });
    // Exact equality, since neither velocity nor the controllers may alter even the rounding.
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (soft.getSample (0, i), loud.getSample (0, i)) << i;

    // Sustain pedal is ignored: the note-off releases at once. All-notes-off releases too.
    synth.prepare (44100.0, 512);
    const auto pedal = render (synth, 1, 3000,
                               { { 0, on (1, 60) },
                                 { 10, juce::MidiMessage::controllerEvent (1, 64, 127) },
                                 { 1000, off (1, 60) },
                                 { 1500, on (1, 62) },
                                 { 2000, juce::MidiMessage::allNotesOff (1) } });
    // Covers 1442 to 1499, between the end of the first release and the note-on at 1500. The next
    // check runs from 2442 to the end in the same way.
    EXPECT_EQ (pedal.getMagnitude (0, 1442, 58), 0.0f);
    EXPECT_EQ (pedal.getMagnitude (0, 2442, 558), 0.0f);
}

TEST_F (GuideTone, MonoBufferGetsTheAverageOfBothGains)
{
    const auto stereo = render (synth, 2, 3000, { { 0, on (3, 50) } });
    synth.prepare (44100.0, 512);
    const auto mono = render (synth, 1, 3000, { { 0, on (3, 50) } });
    // Summing the two gains instead of averaging them would make the mono signal twice as large.
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (mono.getSample (0, i), stereo.getSample (0, i)) << i;
    // Guards against the comparison passing on two silent buffers.
    EXPECT_GT (mono.getMagnitude (0, 0, 3000), 0.9f);
}

TEST_F (GuideTone, CoversNotes0To125Only)
{
    for (int note : { 126, 127 })
    {
        const auto b = render (synth, 2, 2000, { { 0, on (1, note) } });
        EXPECT_EQ (b.getMagnitude (0, 2000), 0.0f) << note;
    }
    for (int note : { 0, 125 })
    {
        const auto b = render (synth, 2, 2000, { { 0, on (1, note) } });
        EXPECT_GT (b.getMagnitude (0, 2000), 0.0f) << note;
        // Ends the held note, since otherwise note 0 would still sound in the next render and
        // could hide a silent note 125.
        synth.prepare (44100.0, 512);
    }
}

TEST_F (GuideTone, RebuildEndsSoundingNotesWithoutRelease)
{
    // No note-off is sent, so the note is past its attack and at full level when the rebuild
    // comes.
    render (synth, 2, 1000, { { 0, on (1, 60) } });
    synth.prepare (48000.0, 512);
    const auto b = render (synth, 2, 1000, {});
    EXPECT_EQ (b.getMagnitude (0, 1000), 0.0f);
}

TEST_F (GuideTone, ResetEndsEveryNoteWithoutReleaseAndKeepsTheVoices)
{
    // Leaves two kinds of voice for reset: note 60 still held, and note 64 whose release ended
    // before sample 1000 but which still keeps its note.
    render (synth, 2, 1000, { { 0, on (1, 60) }, { 0, on (2, 64) }, { 500, off (2, 64) } });
    synth.reset();
    EXPECT_EQ (synth.getNumVoices(), 126);
    for (int i = 0; i < synth.getNumVoices(); ++i)
        EXPECT_FALSE (synth.getVoice (i)->isVoiceActive()) << i;
    const auto silent = render (synth, 2, 1000, {});
    EXPECT_EQ (silent.getMagnitude (0, 1000), 0.0f);

    // A note after the reset starts from phase 0 and envelope 0, as on a fresh synthesizer.
    const auto after = render (synth, 2, 2000, { { 0, on (1, 69) } });
    expectChannelNear (after, 0, expectedTone (69, 44100.0, 0, -1, 2000), 0, 2000);
}

TEST_F (GuideTone, RenderAllocatesNothing)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Notes 16 apart share a channel, so mono releases are exercised too: note 56 releases note 40
    // on channel 9. The last note-off is at sample 399, inside the first block.
    for (int n = 40; n < 100; ++n)
    {
        midi.addEvent (on (1 + n % 16, n), n);
        midi.addEvent (off (1 + n % 16, n), n + 300);
    }
    const juce::MidiBuffer none;
    // Counting starts only once the audio and MIDI buffers exist, as building them may allocate.
    qotest::ScopedAllocationCount count;
    for (int block = 0; block < 20; ++block)
    {
        // Later blocks get no events and so cover the remaining releases and the voices that have
        // finished.
        buffer.clear();
        synth.process (buffer, block == 0 ? midi : none, 0, 512);
    }
    synth.reset();
    EXPECT_EQ (count.allocations(), 0u);
}

}   // namespace guideToneSynthesizerTest
