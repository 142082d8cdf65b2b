// Loads the built QOBeta.vst3 through JUCE's VST3 hosting, as a host would.
#include "tests/plugin/host/ScopedHome.h"
#include "tests/plugin/host/VST3TestHost.h"
#include "tests/support/MessagePump.h"
#include "tests/support/SpectrumPeak.h"

#include <gtest/gtest.h>


namespace
{
// One row of the parameter table: the texts a host must read for a parameter at its default and at
// normalised 0 and 1. They are compared as exact strings, so sign, decimals and unit all count;
// Key, for instance, has "-12" at one end and "+12" at the other.
struct ExpectedParameter
{
    const char* name;
    const char* defaultText;
    const char* minimumText;
    const char* maximumText;
    // The unit as the host reads it apart from the value text. The two are checked independently:
    // Power has the label "%" but the bare text "65", while Out Gain has "dB" in both.
    const char* label;
};

// The row order is part of the check: row i must be the host's user parameter i. currentTexts()
// joins its values in this order too, so adding, removing or moving a row also changes the literal
// string in the state round-trip test.
const ExpectedParameter expectedParameters[] = {
    { "Pitch Shift", "0", "-2400", "2400", "" },
    { "Power", "65", "0", "100", "%" },
    { "Presence", "10", "0", "100", "" },
    { "Out Gain", "0.0 dB", "-12.0 dB", "12.0 dB", "dB" },
    { "Air", "50", "0", "100", "" },
    { "Singer/Style", "0", "0", "127", "" },
    { "Kero", "0", "0", "100", "" },
    { "Fuzzy", "15", "0", "100", "" },
    { "Attack", "50", "0", "100", "" },
    { "Timing", "0 ms", "-250 ms", "250 ms", "ms" },
    { "Keep Voicing", "Off", "Off", "On", "" },
    { "GuideTone", "On", "Off", "On", "" },
    { "Formant", "50", "0", "100", "" },
    { "Vibrato", "50", "0", "100", "" },
    { "Key", "0", "-12", "+12", "" },
    { "Tuning", "440.0 Hz", "415.3 Hz", "466.2 Hz", "Hz" },
};

/** Every test under a home of its own: the plug-in keeps its files under the user's home. */
class QOBetaHost : public qotest::TemporaryHomeSuite
{
protected:
    // ASSERT_NE needs a function returning void, so a failed load is only recorded here, with the
    // host's error text. The caller still gets the null pointer and has to stop the test itself
    // before using it.
    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto instance = host.load (bundle, sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // Takes a snapshot of the whole table as one string, so that two states can be compared in a
    // single expectation. Each name in the table must exist in the processor, because the lookup
    // result is used without a null check.
    static juce::String currentTexts (juce::AudioProcessor& processor)
    {
        juce::StringArray texts;
        for (const auto& e : expectedParameters)
            texts.add (qotest::VST3TestHost::findParameter (processor, e.name)->getCurrentValueAsText());
        return texts.joinIntoString ("|");
    }

    qotest::VST3TestHost host;
    const juce::File bundle = qotest::VST3TestHost::bundleOfModule (juce::File (QO_QOBETA_VST3_MODULE));
};
}   // namespace

TEST_F (QOBetaHost, DescribesAnInstrumentWithItsBuses)
{
    // Stops here with the path when the bundle isn't there, instead of failing later on an empty
    // list of types.
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    const auto types = host.describe (bundle);
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "QOBeta");
    EXPECT_EQ (types[0]->pluginFormatName, "VST3");
    EXPECT_EQ (types[0]->manufacturerName, "Rozov Instruments");
    EXPECT_TRUE (types[0]->isInstrument);
    EXPECT_TRUE (types[0]->category.contains ("Instrument"));

    // The editor.dat count at the end of this test depends on this load. The home is shared by the
    // whole suite, so that recursive search covers whatever other instances have left there too.
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getBus (false, 0)->getNumberOfChannels(), 2);
    ASSERT_EQ (instance->getBusCount (true), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Sidechain");

    // The instance keeps its editor state in the user folder under the (test) home.
    EXPECT_TRUE (
        homeFolder().getChildFile (".config").findChildFiles (juce::File::findFiles, true, "editor.dat").size()
        == 1);
}

TEST_F (QOBetaHost, SeesTheSixteenPublicParametersWithTheirTexts)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    const auto userParameters = qotest::VST3TestHost::userParameters (*instance);
    // The sizes must agree before the loop, which uses one index for both the host's list and the
    // table.
    ASSERT_EQ (userParameters.size(), (int) std::size (expectedParameters));
    for (int i = 0; i < userParameters.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE (e.name);
        auto* p = qotest::VST3TestHost::findParameter (*instance, e.name);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p, userParameters[i]);   // host order
        EXPECT_EQ (p->getText (p->getDefaultValue(), 1024), e.defaultText);
        EXPECT_EQ (p->getCurrentValueAsText(), e.defaultText);
        // 0 and 1 are the ends of the normalised range a host works in; for Pitch Shift they must
        // read "-2400" and "2400".
        EXPECT_EQ (p->getText (0.0f, 1024), e.minimumText);
        EXPECT_EQ (p->getText (1.0f, 1024), e.maximumText);
        EXPECT_EQ (p->getLabel(), e.label);
        EXPECT_TRUE (p->isAutomatable());
    }
    // Neither name may be visible to the host on its own, although "Singer/Style" contains the
    // second one.
    EXPECT_EQ (qotest::VST3TestHost::findParameter (*instance, "Voice"), nullptr);
    EXPECT_EQ (qotest::VST3TestHost::findParameter (*instance, "Style"), nullptr);

    // A host value snaps to the parameter's step.
    auto* outGain = qotest::VST3TestHost::findParameter (*instance, "Out Gain");
    outGain->setValueNotifyingHost (0.5004f);
    EXPECT_EQ (outGain->getCurrentValueAsText(), "0.0 dB");
    auto* pitchShift = qotest::VST3TestHost::findParameter (*instance, "Pitch Shift");
    // Text with a unit after the number must parse as well. On the range -2400 to 2400, -1200 lies
    // at (-1200 + 2400) / 4800 = 0.25.
    EXPECT_NEAR (pitchShift->getValueForText ("-1200 cents"), 0.25f, 1e-6f);
}

TEST_F (QOBetaHost, WithoutVoiceOrGuideToneItAnswersSilenceAtEveryRateAndBlockSize)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        // Loaded and prepared once for the largest block; the loop below then runs each smaller
        // size on the same instance without preparing again.
        auto instance = load (sampleRate, 4096);
        ASSERT_NE (instance, nullptr);
        // The note-ons below would sound through the guide tone.
        auto* guideTone = qotest::VST3TestHost::findParameter (*instance, "GuideTone");
        guideTone->setValueNotifyingHost (guideTone->getValueForText ("Off"));
        qotest::VST3TestHost::prepare (*instance, sampleRate, 4096);

        // JUCE processes in place: the same channels carry the input in and the output back, so
        // the buffer needs the larger of the two counts.
        const int channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, 4096);
        juce::MidiBuffer midi;
        int failures = 0;
        // Stops after five failing sizes, so that a general fault doesn't fill the log with
        // thousands of lines.
        for (int blockSize = 1; blockSize <= 4096 && failures < 5; ++blockSize)
        {
            // The last argument avoids reallocation, so the storage made for 4096 samples is
            // reused while the visible length grows from 1.
            buffer.setSize (channels, blockSize, false, false, true);
            // Refilled on each pass because processing overwrites the buffer. The input is
            // deliberately not silent: if it leaked through to the output, the peak would no
            // longer be zero.
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, blockSize);
            midi.clear();
            // Notes arrive at irregular intervals and in mid-block. Size 77 gets both events:
            // all-notes-off at sample 0 and note 65 (60 + 77 % 12) at sample 38.
            if (blockSize % 7 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + blockSize % 12, (juce::uint8) 100), blockSize / 2);
            if (blockSize % 11 == 0)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

            const auto facts = qotest::VST3TestHost::process (*instance, buffer, midi);
            if (! facts.allFinite || facts.peak != 0.0f)
            {
                ++failures;
                ADD_FAILURE() << "block size " << blockSize << ": finite " << facts.allFinite << ", peak "
                              << facts.peak;
            }
        }
        instance->releaseResources();
    }
}

TEST_F (QOBetaHost, StateRoundTripsThroughANewInstance)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    const auto defaults = currentTexts (*first);

    // Values are given as typed text without units; the plug-in's own parsing turns them into
    // normalised values. The seven parameters not listed stay at their defaults.
    const std::pair<const char*, const char*> changes[] = {
        { "Pitch Shift", "-1200" }, { "Power", "30" },    { "Out Gain", "-6.5" },
        { "Singer/Style", "7" },    { "Timing", "-100" }, { "Keep Voicing", "On" },
        { "GuideTone", "Off" },     { "Key", "-3" },      { "Tuning", "442" },
    };
    for (const auto& [name, text] : changes)
    {
        auto* p = qotest::VST3TestHost::findParameter (*first, name);
        p->setValueNotifyingHost (p->getValueForText (text));
    }
    const auto changed = currentTexts (*first);
    EXPECT_NE (changed, defaults);
    // Pins the result in table order, so a change that was parsed wrongly can't pass merely by
    // surviving the round trip.
    EXPECT_EQ (changed, "-1200|30|10|-6.5 dB|50|7|0|15|50|-100 ms|On|Off|50|50|-3|442.0 Hz");

    const auto state = qotest::VST3TestHost::getState (*first);
    ASSERT_GT (state.getSize(), 0u);

    auto second = load();
    ASSERT_NE (second, nullptr);
    // The first instance is still alive with its changed values. Seeing defaults here shows that
    // instances don't share parameters and that the match below comes from setState.
    EXPECT_EQ (currentTexts (*second), defaults);
    qotest::VST3TestHost::setState (*second, state);
    EXPECT_EQ (currentTexts (*second), changed);

    // A damaged state changes nothing and does not bring the host down.
    juce::MemoryBlock damaged (state.getData(), state.getSize() / 2);
    // Half of a real state, then seven bytes that were never one. Comparing with the changed
    // texts, not the defaults, also catches a failed restore that resets the parameters.
    qotest::VST3TestHost::setState (*second, damaged);
    qotest::VST3TestHost::setState (*second, juce::MemoryBlock ("garbage", 7));
    EXPECT_EQ (currentTexts (*second), changed);
}

TEST_F (QOBetaHost, TheGuideTonePlaysANoteAtItsPitch)
{
    struct Case
    {
        double sampleRate;
        int blockSize;
        int note;
    };
    for (const auto& c : { Case { 48000.0, 512, 69 }, Case { 44100.0, 3000, 64 }, Case { 96000.0, 8192, 76 } })
    {
        SCOPED_TRACE (c.sampleRate);
        auto instance = load (c.sampleRate, c.blockSize);
        ASSERT_NE (instance, nullptr);
        qotest::VST3TestHost::prepare (*instance, c.sampleRate, c.blockSize);

        const int channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        // One second of audio. The loop runs whole blocks, so it may collect a little more: at
        // 48000 Hz, 94 blocks of 512 give 48128 samples.
        const int length = (int) c.sampleRate;
        std::vector<float> left, right;
        juce::AudioBuffer<float> buffer (channels, c.blockSize);
        juce::MidiBuffer midi;
        for (int done = 0; done < length; done += c.blockSize)
        {
            buffer.clear();
            midi.clear();
            // The note starts with the first block and is never released, so it is held through
            // everything measured below. GuideTone is on by default and needs no setting.
            if (done == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, c.note, (juce::uint8) 40), 0);
            const auto facts = qotest::VST3TestHost::process (*instance, buffer, midi);
            ASSERT_TRUE (facts.allFinite);
            for (int i = 0; i < c.blockSize; ++i)
            {
                left.push_back (buffer.getSample (0, i));
                right.push_back (buffer.getSample (1, i));
            }
        }
        // Equal temperament from A4 = 440 Hz, the default Tuning: note 64 gives about 329.63 Hz
        // and note 76 about 659.26 Hz.
        const double expected = 440.0 * std::pow (2.0, (c.note - 69) / 12.0);
        const int fftLength = 16384;
        // Measures the last 16384 samples of the first second, well after the onset. A bin is
        // about 2.93 Hz wide at 48000 Hz, while 2 cents at 440 Hz is about 0.51 Hz, so the peak
        // has to be located between bins.
        const double measured = qotest::spectrumPeakHz (left.data() + length - fftLength, fftLength, c.sampleRate);
        EXPECT_NEAR (qotest::centsBetween (expected, measured), 0.0, 2.0);
        float peak = 0.0f;
        // Only the second half counts, which keeps the onset out of the level: 10^(-18/20) is
        // about 0.1259.
        for (size_t i = left.size() / 2; i < left.size(); ++i)
            peak = std::max (peak, std::abs (left[i]));
        EXPECT_NEAR (peak, 0.1259f, 2e-3f);   // -18 dB
        EXPECT_EQ (left, right);
        instance->releaseResources();
    }
}

TEST_F (QOBetaHost, TheLatencyTheHostSeesAfterPrepare)
{
    // Without a voice nothing adds latency; the value the host reads is the plug-in's, after the message loop
    // has run (the plug-in reports from the message thread).
    auto instance = load (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    // The same instance is prepared a second time at another rate, so the latency must also hold
    // after a change of rate.
    for (const double sampleRate : { 48000.0, 32000.0 })
    {
        qotest::VST3TestHost::prepare (*instance, sampleRate, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < 10; ++i)
            qotest::VST3TestHost::process (*instance, buffer, midi);
        qotest::pumpMessages (100);
        EXPECT_EQ (instance->getLatencySamples(), 0);
    }
}

TEST_F (QOBetaHost, InstancesComeAndGoOnTheHostsThreadWhileThePluginsMessageThreadRuns)
{
    // The host makes, restores, saves and drops instances on its own thread; the plug-in's messages, timers and
    // posted steps run meanwhile on the plug-in's message thread. Each instance is the only one, so the plug-in's
    // process-wide set-up and teardown run every time too.
    juce::MemoryBlock saved;
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        auto instance = load();
        ASSERT_NE (instance, nullptr);
        qotest::VST3TestHost::prepare (*instance, 48000.0, 512);
        // The first round has nothing to restore and starts from defaults; each later round
        // restores what the round before it saved, after prepare.
        if (! saved.isEmpty())
            qotest::VST3TestHost::setState (*instance, saved);
        saved = qotest::VST3TestHost::getState (*instance);
        // An empty state would make the next round skip its restore unnoticed, so the test stops
        // here instead.
        ASSERT_FALSE (saved.isEmpty());
    }
}
