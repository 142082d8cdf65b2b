/*
 * Checks a stage that plays a guide tone from MIDI notes and adds it to an audio block. The helper
 * play() cuts a run into blocks, shifts each event to its block's offset and collects the output,
 * which the tests measure for pitch, level and silence or compare sample by sample. A stage keeps
 * its notes and gain between play() calls, so several tests continue a run with a second call. It
 * must be prepared first; a refused stage may still be called but adds nothing. playUnfiltered()
 * builds the reference from the synthesizer and gain ramp alone, to show that skipping note-offs
 * no voice needs changes no sample.
 */
#include "engine/guidetone/GuideToneStage.h"

#include "tests/engine/RefusedPrepares.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/SpectrumPeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace guideToneStageTest
{

namespace
{
// The sample counts from the start of the whole run. play() turns it into an offset in the block:
// with blocks of 512, sample 5000 falls in the block starting at 4608, at offset 392.
struct Event
{
    int sample;
    juce::MidiMessage message;
};

/** Plays events through a prepared stage in blocks of blockSize over numSamples, into silent output. */
juce::AudioBuffer<float> play (Kesto::GuideToneStage& stage, int channels, int numSamples,
                               const std::vector<Event>& events, int blockSize, const std::vector<int>& hostNotes = {},
                               bool audible = true)
{
    // The stage is handed a bare pointer, so the array always has maxHostNotes entries, with -1
    // for the unused ones. hostNotes must not be longer than that, or the copy runs past the end.
    std::vector<int> slots (Kesto::GuideToneStage::maxHostNotes, -1);
    std::copy (hostNotes.begin(), hostNotes.end(), slots.begin());

    juce::AudioBuffer<float> out (channels, numSamples);
    out.clear();
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);
        // The last block may be shorter: 16384 samples in blocks of 3000 end with one of 1384. The
        // final argument keeps the memory already allocated.
        block.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.0f, n);   // silent, not marked clear
        midi.clear();
        for (const auto& e : events)
            if (e.sample >= start && e.sample < start + n)
                midi.addEvent (e.message, e.sample - start);
        stage.process (block, channels, midi, slots.data(), audible);
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, start, block, c, 0, n);
    }
    return out;
}

// The largest magnitude over a half-open range: from is included, to is not.
float peakOf (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    float peak = 0.0f;
    for (int i = from; i < to; ++i)
        peak = std::max (peak, std::fabs (b.getSample (channel, i)));
    return peak;
}

juce::MidiMessage on (int note, int channel = 1)
{
    // The velocity of 30 is low on purpose for the checks: the tone is still expected at its full
    // level, so velocity must not scale it.
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 30);
}
}   // namespace

TEST (GuideToneStage, RefusesWhatItCannotRunAndThenAddsNothing)
{
    auto refusals = enginetest::refusedByEveryProcessor();
    refusals.push_back ({ 48000.0, 512, Kesto::PrepareResult::invalidBlockSize });   // with no channel, below
    for (size_t i = 0; i < refusals.size(); ++i)
    {
        const auto& r = refusals[i];
        Kesto::GuideToneStage stage;
        // Just the last entry is prepared with no channel. Its rate and block size are valid by
        // themselves, as other tests show, so the refusal can come from the channel count alone.
        const int channels = i + 1 == refusals.size() ? 0 : 2;
        EXPECT_EQ (stage.prepare (r.sampleRate, r.maxBlockSize, channels), r.expected) << i;
        EXPECT_FALSE (stage.isPrepared());
        const auto out = play (stage, 2, 2048, { { 0, on (69) } }, 512);
        EXPECT_EQ (peakOf (out, 0, 0, 2048), 0.0f);
    }
}

TEST (GuideToneStage, GainRampReachesItsTargetInTenMilliseconds)
{
    Kesto::LinearGainRamp ramp;
    ramp.setTarget (0.5f);   // not prepared: taken at once
    EXPECT_EQ (ramp.current, 0.5f);
    EXPECT_EQ (ramp.next(), 0.5f);

    // Ten milliseconds at 44100 Hz are 441 steps. From here on a new target is approached step by
    // step instead of being taken at once.
    ramp.prepare (44100.0);
    EXPECT_EQ (ramp.stepsPerRamp, 441);
    EXPECT_EQ (ramp.rampSeconds, 0.01);
    ramp.setTarget (0.125f);
    float last = 0.0f;
    for (int i = 0; i < 441; ++i)
        last = ramp.next();
    EXPECT_EQ (last, 0.125f);   // the last step lands exactly on the target
    EXPECT_EQ (ramp.remainingSteps, 0);

    ramp.setTarget (0.0f);
    const float first = ramp.next();
    // One step covers 1/441 of the way from 0.125 to 0, about 0.000283, so the first value is near
    // 0.124717.
    EXPECT_NEAR (first, 0.125f - 0.125f / 441.0f, 1e-7f);
    ramp.setTarget (0.0f);   // the same target again restarts nothing
    EXPECT_EQ (ramp.remainingSteps, 440);
    ramp.reset();   // a reset jumps to the target
    EXPECT_EQ (ramp.current, 0.0f);
    EXPECT_EQ (ramp.next(), 0.0f);
}

TEST (GuideToneStage, PlaysTheNotesPitchAtMinusEighteenDecibels)
{
    struct Case
    {
        double rate;
        int note;
    };
    for (const auto& c : { Case { 48000.0, 69 }, Case { 44100.0, 60 }, Case { 96000.0, 81 }, Case { 32000.0, 57 } })
    {
        SCOPED_TRACE (c.rate);
        Kesto::GuideToneStage stage;
        ASSERT_EQ (stage.prepare (c.rate, 512, 2), Kesto::PrepareResult::ready);
        const int length = (int) c.rate;
        const auto out = play (stage, 2, length, { { 0, on (c.note) } }, 512);

        // Equal temperament around note 69 at 440 Hz: note 81 gives 880 Hz, note 57 gives 220 Hz
        // and note 60 about 261.63 Hz.
        const double expected = 440.0 * std::pow (2.0, (c.note - 69) / 12.0);
        const int fftLength = 16384;
        // Measures the last 16384 samples, away from the onset. Even the shortest run, 32000
        // samples, leaves 15616 before the window.
        const double measured = qotest::spectrumPeakHz (out.getReadPointer (0, length - fftLength), fftLength, c.rate);
        EXPECT_NEAR (qotest::centsBetween (expected, measured), 0.0, 2.0);
        // -18 dB is 10 to the power of -18/20, about 0.1259. The peak is taken over the second
        // half, when the gain has long finished its ramp.
        EXPECT_NEAR (peakOf (out, 0, length / 2, length), 0.125892541f, 1e-3f);
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (out.getSample (1, i), out.getSample (0, i));
    }
}

TEST (GuideToneStage, HostSequenceNotesAreKeptOutAndStopped)
{
    Kesto::GuideToneStage stage;
    ASSERT_EQ (stage.prepare (48000.0, 512, 1), Kesto::PrepareResult::ready);

    // A host note's note-on is dropped; another note is played.
    auto out = play (stage, 1, 4096, { { 100, on (64) } }, 512, { 64 });
    EXPECT_EQ (peakOf (out, 0, 0, 4096), 0.0f);
    out = play (stage, 1, 4096, { { 100, on (65) } }, 512, { 64 });
    EXPECT_GT (peakOf (out, 0, 0, 4096), 0.1f);

    // A note sounding when it becomes a host note gets a note-off at the start of the block: it releases
    // within its 10 ms release.
    Kesto::GuideToneStage held;
    ASSERT_EQ (held.prepare (48000.0, 512, 1), Kesto::PrepareResult::ready);
    out = play (held, 1, 4096, { { 0, on (67) } }, 512);
    EXPECT_GT (peakOf (out, 0, 3584, 4096), 0.1f);
    // Goes on with the same stage, so note 67 is still held from the call before. Its release of
    // 480 samples fits in the first block of 512, and checking from 1024 leaves another block as
    // margin.
    out = play (held, 1, 4096, {}, 512, { 67 });
    EXPECT_EQ (peakOf (out, 0, 1024, 4096), 0.0f);

    // Entries outside 0..127 are no notes.
    Kesto::GuideToneStage other;
    ASSERT_EQ (other.prepare (48000.0, 512, 1), Kesto::PrepareResult::ready);
    // Note 0 is the lowest valid note, next to the -1 that marks an unused slot; if such an entry
    // were taken for note 0, the tone would be missing.
    out = play (other, 1, 4096, { { 10, on (0) } }, 512, { -1, 128, 1000 });
    EXPECT_GT (peakOf (out, 0, 0, 4096), 0.1f);
}

TEST (GuideToneStage, WhileNotAudibleTheToneRampsToSilence)
{
    Kesto::GuideToneStage stage;
    // At 48000 Hz a block of 480 samples is exactly the 10 ms of the gain ramp, so the ramp down
    // ends at the first block boundary and the samples from 480 on must be exactly zero.
    ASSERT_EQ (stage.prepare (48000.0, 480, 2), Kesto::PrepareResult::ready);
    auto out = play (stage, 2, 48000, { { 0, on (69) } }, 480);
    ASSERT_GT (peakOf (out, 0, 47520, 48000), 0.12f);

    out = play (stage, 2, 4800, {}, 480, {}, false);   // a build starts, or the parameter goes off
    EXPECT_GT (peakOf (out, 0, 0, 100), 0.0f);         // ramping down
    EXPECT_EQ (peakOf (out, 0, 480, 4800), 0.0f);      // silent after 10 ms

    out = play (stage, 2, 4800, {}, 480, {}, true);   // back on: the held note is heard again
    // No new note-on is sent: the voice kept running behind the closed gain. The first 960 samples
    // are left out, which is twice the time of the ramp back up.
    EXPECT_GT (peakOf (out, 0, 960, 4800), 0.12f);
}

TEST (GuideToneStage, AnyBlockLengthGivesTheSameSamples)
{
    const std::vector<Event> events = {
        { 100, on (60) }, { 5000, juce::MidiMessage::noteOff (1, 60) }, { 6000, on (72) }, { 9000, on (74) }
    };
    Kesto::GuideToneStage reference;
    ASSERT_EQ (reference.prepare (44100.0, 128, 2), Kesto::PrepareResult::ready);
    const auto expected = play (reference, 2, 16384, events, 128);

    // 3000 does not divide the run or line up with the reference's blocks of 128, and 1 << 14
    // takes the whole run in one call. Long blocks are worked through in pieces of at most
    // maxSubBlock, so those seams must not be heard either.
    for (const int blockSize : { 8192, 2048, 3000, 1 << 14 })
    {
        SCOPED_TRACE (blockSize);
        Kesto::GuideToneStage stage;
        ASSERT_EQ (stage.prepare (44100.0, blockSize, 2), Kesto::PrepareResult::ready);
        EXPECT_LE (stage.getGuideBuffer().getNumSamples(), Kesto::GuideToneStage::maxSubBlock);
        const auto out = play (stage, 2, 16384, events, blockSize);
        for (int i = 0; i < 16384; ++i)
            ASSERT_EQ (out.getSample (0, i), expected.getSample (0, i)) << "sample " << i;
    }
}

TEST (GuideToneStage, AddsToTheVoiceAndFillsOnlyTheOutputChannels)
{
    Kesto::GuideToneStage stage;
    ASSERT_EQ (stage.prepare (48000.0, 256, 2), Kesto::PrepareResult::ready);

    // The block already holds the voice: the tone is added, and only to the channels named.
    juce::AudioBuffer<float> block (3, 256);
    // Three channels are filled but the call names one, so channels 1 and 2 must keep their 0.25
    // to the bit.
    for (int c = 0; c < 3; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.25f, 256);
    juce::MidiBuffer midi;
    midi.addEvent (on (69), 0);
    std::vector<int> slots (Kesto::GuideToneStage::maxHostNotes, -1);
    stage.process (block, 1, midi, slots.data(), true);
    EXPECT_NE (block.getSample (0, 200), 0.25f);
    EXPECT_EQ (block.getSample (1, 200), 0.25f);
    EXPECT_EQ (block.getSample (2, 200), 0.25f);

    // A block marked clear takes a copy of the tone.
    juce::AudioBuffer<float> cleared (2, 256);
    cleared.clear();
    midi.clear();
    // The MIDI is empty here; the tone comes from the note struck in the block before, which is
    // still held.
    stage.process (cleared, 2, midi, slots.data(), true);
    EXPECT_FALSE (cleared.hasBeenCleared());
    EXPECT_GT (std::fabs (cleared.getSample (1, 100)), 0.0f);
    EXPECT_EQ (cleared.getSample (1, 100), cleared.getSample (0, 100));
}

TEST (GuideToneStage, ProcessAllocatesNothingWhateverTheBlockAndItsMidi)
{
    Kesto::GuideToneStage stage;
    ASSERT_EQ (stage.prepare (48000.0, 512, 2), Kesto::PrepareResult::ready);
    std::vector<int> slots (Kesto::GuideToneStage::maxHostNotes, -1);
    // The events below use notes 40 to 79, so 62 is among them and the path that drops host notes
    // runs while allocations are counted.
    slots[0] = 62;

    juce::AudioBuffer<float> block (2, 8192);
    juce::MidiBuffer midi;
    midi.ensureSize (200000);
    // Far more MIDI than the guide can take in one sub-block: the surplus is not played, nothing grows.
    for (int i = 0; i < 8192; i += 1)
        midi.addEvent (on (40 + i % 40), i);

    // Counting starts after the buffers, the MIDI and the slots have their memory, so what is
    // counted belongs to the loop. Its setSize calls stay within the 8192 samples allocated.
    qotest::ScopedAllocationCount count;
    for (const int n : { 1, 7, 512, 2048, 2049, 8192 })
    {
        block.setSize (2, n, false, false, true);
        // Odd lengths are played audible and even ones not, so the gain changes direction during
        // the run and both states are covered.
        stage.process (block, 2, midi, slots.data(), (n & 1) != 0);
    }
    EXPECT_EQ (count.allocations(), 0u);
}

namespace
{
/** The stage's sum without the stage: the synthesizer fed every event of the block unfiltered, behind the
    same gain ramp, block by block (the reference for what leaving out idle note-offs must not change). */
juce::AudioBuffer<float> playUnfiltered (int channels, int numSamples, const std::vector<Event>& events, int blockSize)
{
    QO::GuideToneSynthesizer synthesizer;
    // Makes the synthesizer ignore the velocity of 30 the events carry. The gain below then sets
    // the level alone, as in the stage.
    synthesizer.setFixedVelocity (true, 1.0f);
    EXPECT_EQ (synthesizer.prepare (48000.0, blockSize), Kesto::PrepareResult::ready);
    Kesto::LinearGainRamp gain;
    gain.prepare (48000.0);
    // Set after prepare so that the gain ramps up from rest; an unprepared ramp would take the
    // target at once.
    gain.setTarget (Kesto::GuideToneStage::audibleGain);

    juce::AudioBuffer<float> out (channels, numSamples), block (channels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);
        midi.clear();
        for (const auto& e : events)
            if (e.sample >= start && e.sample < start + n)
                midi.addEvent (e.message, e.sample - start);
        block.clear();
        synthesizer.process (block, midi, 0, n);
        gain.process (block, 0, n);
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, start, block, c, 0, n);
    }
    return out;
}

/** An all-notes-off and a note-off for every note at `sample`, as the silencing commands put them. */
void addSilencing (std::vector<Event>& events, int sample, int channel = 1)
{
    events.push_back ({ sample, juce::MidiMessage::allNotesOff (channel) });
    for (int note = 0; note < 128; ++note)
        events.push_back ({ sample, juce::MidiMessage::noteOff (channel, note) });
}
}   // namespace

TEST (GuideToneStage, LeavingOutNoteOffsThatNoVoiceTakesChangesNoSample)
{
    struct Case
    {
        const char* what;
        std::vector<Event> events;
    };
    std::vector<Case> cases;
    {
        Case c { "silencing while a note is held", { { 10, on (69) } } };
        addSilencing (c.events, 3000);
        cases.push_back (c);
    }
    {
        Case c { "silencing again while the note is in its release", { { 10, on (69) } } };
        addSilencing (c.events, 3000);
        // The release that starts at 3000 lasts 480 samples, so 3100 falls inside it, and in the
        // next block. Repeating the note-offs must not restart or shorten it.
        addSilencing (c.events, 3100);
        cases.push_back (c);
    }
    {
        Case c { "a note struck and released inside one block among note-offs of other notes and channels",
                 { { 600, on (62) }, { 610, juce::MidiMessage::noteOff (2, 62) } } };
        // These 129 events for channel 3 fall at 605, between the note-on at 600 and its own
        // note-off at 700, all within the block from 512 to 1023. The note on channel 1 must sound
        // until 700.
        addSilencing (c.events, 605, 3);
        c.events.push_back ({ 700, juce::MidiMessage::noteOff (1, 62) });
        c.events.push_back ({ 700, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 0) });   // a note-off too
        c.events.push_back ({ 2000, on (64, 5) });
        c.events.push_back ({ 2600, juce::MidiMessage::noteOn (5, 64, (juce::uint8) 0) });
        cases.push_back (c);
    }
    {
        Case c { "silencing with nothing sounding, then a note", {} };
        addSilencing (c.events, 0);
        c.events.push_back ({ 1500, on (50) });
        addSilencing (c.events, 4000, 16);
        cases.push_back (c);
    }
    {
        Case c { "a note then all sound off in the same block, from silence", {} };
        c.events.push_back ({ 5000, on (57) });
        c.events.push_back ({ 5200, juce::MidiMessage::allSoundOff (1) });
        c.events.push_back ({ 5300, juce::MidiMessage::allNotesOff (1) });
        c.events.push_back ({ 5400, on (59) });
        cases.push_back (c);
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto events = c.events;
        // The cases list events out of time order, such as 605 after 610. The stable sort keeps
        // events of the same sample in the order given, so both runs get the same sequence.
        std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.sample < b.sample; });
        const auto expected = playUnfiltered (2, 8192, events, 512);
        Kesto::GuideToneStage stage;
        ASSERT_EQ (stage.prepare (48000.0, 512, 2), Kesto::PrepareResult::ready);
        const auto out = play (stage, 2, 8192, events, 512);
        // The reference has to sound, otherwise two silent runs would match and prove nothing.
        EXPECT_GT (peakOf (expected, 0, 0, 8192), 0.05f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 8192; ++i)
                ASSERT_EQ (out.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;
    }
}

TEST (GuideToneStage, AnIdleToneLeavesASilentBlockAsItIs)
{
    Kesto::GuideToneStage stage;
    ASSERT_EQ (stage.prepare (48000.0, 256, 2), Kesto::PrepareResult::ready);
    std::vector<int> slots (Kesto::GuideToneStage::maxHostNotes, -1);
    juce::MidiBuffer midi;

    // Tells whether the stage wrote to the block: asking a buffer for a write pointer drops its
    // cleared mark. It plays whatever midi holds at the time, so the steps below refill midi
    // before calling it.
    auto silentBlockStaysClear = [&] (bool audible)
    {
        juce::AudioBuffer<float> block (2, 256);
        block.clear();
        stage.process (block, 2, midi, slots.data(), audible);
        return block.hasBeenCleared();
    };
    EXPECT_TRUE (silentBlockStaysClear (true));
    EXPECT_FALSE (stage.getSynthesizer().isSounding());

    // Silencing commands with nothing sounding reach no voice.
    for (int note = 0; note < 128; ++note)
        midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    EXPECT_TRUE (silentBlockStaysClear (true));

    // A note sounds, is released and has died away after its 10 ms release: the blocks are left alone again,
    // also while the gain ramps.
    midi.clear();
    midi.addEvent (on (69), 0);
    EXPECT_FALSE (silentBlockStaysClear (true));
    EXPECT_TRUE (stage.getSynthesizer().isSounding());
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 69), 100);
    EXPECT_FALSE (silentBlockStaysClear (true));
    midi.clear();
    EXPECT_FALSE (silentBlockStaysClear (true));
    // The release starts at sample 100 of the second sounding block and takes 480 samples: 156
    // there, 256 in the next and the last 68 here. The block is therefore still written, and the
    // voice is idle afterwards.
    EXPECT_FALSE (silentBlockStaysClear (true));   // the release ends within this block
    EXPECT_FALSE (stage.getSynthesizer().isSounding());
    EXPECT_TRUE (silentBlockStaysClear (false));
    // The ramp down takes 480 steps and one block runs 256 of them, so 224 are left here and the
    // next block finishes it. The gain must advance even when no tone is added, or it would resume
    // from an old level.
    EXPECT_GT (stage.getGain().remainingSteps, 0);
    EXPECT_TRUE (silentBlockStaysClear (false));
    EXPECT_EQ (stage.getGain().remainingSteps, 0);   // the ramp still ran its course
    EXPECT_EQ (stage.getGain().current, 0.0f);

    // An all-notes-off after it changes nothing either (the voice that played keeps its note, so a note-off for
    // it still reaches the synthesizer).
    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    midi.addEvent (juce::MidiMessage::allSoundOff (2), 10);
    EXPECT_TRUE (silentBlockStaysClear (true));
}

}   // namespace guideToneStageTest
