// What a retyped lyric sounds like: the demo voice sings the demo song in-process on the real synthesis library;
// its last note's "la" is retyped as "no" through the lyric editor's model, and the render after the edit sings
// that note on the vowel of "no" (an envelope estimate of the audio peaks at that vowel's formants) while every
// other note keeps its harmonics' levels.
#include "plugin/editor/LyricEditorModel.h"
#include "tests/plugin/editor/PitchEditorSupport.h"
#include "tests/plugin/host/VST3TestHost.h"
#include "tests/support/DemoSong.h"
#include "tests/support/SpectralEnvelope.h"
#include "tools/voicegen/VowelVoice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

/** A processor on the real synthesis library singing the demo song with the demo voice, its lyric editor's model
    in place as an open editor would have it. */
class DemoSong
{
public:
    DemoSong (const juce::File& configuration)
    {
        rig.processor->setEditorModels (&rig.processor->getLyricEditorModel(), rig.model.get());
        const auto state = qotest::VST3TestHost::voiceAndSongState (configuration, file);
        rig.processor->prepareToPlay (rate, block);   // as a host does before it restores a state
        rig.processor->setStateInformation (state.getData(), (int) state.getSize());
        loaded = rig.idle (60000);
    }
    ~DemoSong() { rig.processor->setEditorModels (nullptr, rig.model.get()); }

    /** The lyric editor's lines of the sung notes. */
    juce::StringArray lines()
    {
        juce::StringArray result;
        auto& lyrics = rig.processor->getLyricEditorModel();
        qotest::pumpMessagesUntil ([&] { return lyrics.getVoicedLyricLines (result) && result.size() == 11; },
                                   qotest::kPatientWaitMs);
        return result;
    }

    /** Applies the lines through the lyric editor's model and waits until they are sung. */
    bool apply (const juce::StringArray& lines)
    {
        rig.processor->getLyricEditorModel().applyLines (lines);
        const auto resource = rig.idle (60000) ? qotest::currentResource (*rig.processor) : nullptr;
        return resource != nullptr && resource->preComputeData->source.filePath == kLyricEditorSourcePath;
    }

    /** The whole song rendered from its start (latency dropped). */
    juce::AudioBuffer<float> render() { return qotest::renderFromStart (*rig.processor, qotest::demoSongSeconds); }

    const juce::File file { juce::String (QO_SOURCE_DIR) + "/tools/demo/Demo Song.musicxml" };
    bool loaded = false;

private:
    qotest::PitchEditorRig rig { std::make_unique<RozovArAudioProcessor>() };
};

/** The envelope's first two peaks over 0.68 s around `seconds`. */
std::vector<double> formantsAt (const juce::AudioBuffer<float>& audio, double seconds)
{
    constexpr size_t length = 32768;
    const int from = (int) std::lround (seconds * rate) - (int) length / 2;
    if (from < 0 || from + (int) length > audio.getNumSamples())
        return {};
    auto peaks = qotest::lpcEnvelopePeaks (audio.getReadPointer (0, from), length, rate);
    peaks.resize (std::min<size_t> (peaks.size(), 2));
    return peaks;
}

/** The levels in dB of the first eight harmonics of a note over 0.34 s around `seconds` (each its largest bin):
    what a listener hears of its vowel and loudness, whatever the oscillator's phase. */
std::vector<double> harmonicLevels (const juce::AudioBuffer<float>& audio, double seconds, int noteNumber)
{
    constexpr size_t length = 16384;
    const int from = (int) std::lround (seconds * rate) - (int) length / 2;
    if (from < 0 || from + (int) length > audio.getNumSamples())
        return {};
    const auto x = qotest::hannSpectrum (audio.getReadPointer (0, from), length);
    const double f0 = 440.0 * std::exp2 ((noteNumber - 69) / 12.0), bin = rate / (double) length;
    std::vector<double> levels;
    for (int k = 1; k <= 8; ++k)
    {
        const auto centre = (size_t) std::lround (k * f0 / bin);
        double largest = 0.0;
        for (size_t b = centre - 3; b <= centre + 3; ++b)
            largest = std::max (largest, std::abs (x[b]));
        levels.push_back (20.0 * std::log10 (largest + 1e-30));
    }
    return levels;
}

class LyricEditHeard : public ::testing::Test
{
protected:
    ~LyricEditHeard() override { folder.deleteRecursively(); }

    qotest::ScopedQuietAnalytics quiet;
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("qo-lyric-heard-" + juce::Uuid().toString());   // one per process
    const juce::File configuration { juce::String (
        voicegen::WriteVowelVoice (folder.getChildFile ("voice").getFullPathName().toStdString())) };
};
}   // namespace

TEST_F (LyricEditHeard, ARetypedLyricChangesItsNotesVowelAndNothingElse)
{
    DemoSong song (configuration);
    ASSERT_TRUE (song.file.existsAsFile());
    ASSERT_TRUE (song.loaded);
    auto lines = song.lines();
    ASSERT_EQ (lines[10], "l-aa");
    const auto before = song.render();

    // "no" typed into the last row, as the row's editor divides it.
    const auto typed = QO::LyricText::divideTypedText ("no");
    ASSERT_EQ (typed, juce::StringArray ("n-ow"));
    lines.set (10, typed[0]);
    ASSERT_TRUE (song.apply (lines)) << "the edit was sung";
    const auto after = song.render();
    ASSERT_EQ (after.getNumSamples(), before.getNumSamples());

    // Before: the vowel of "la" (730 and 1090 Hz); after: the vowel "no" is sung with, that of "aw" (570 and
    // 840 Hz), the average formants for men of Peterson and Barney's study of the vowels of American English.
    // The last note, a whole note of C4, around its middle.
    const auto& last = qotest::demoSongNotes[std::size (qotest::demoSongNotes) - 1];
    const double middle = (last.start + last.end) * 0.5;
    const auto la = formantsAt (before, middle), no = formantsAt (after, middle);
    ASSERT_EQ (la.size(), 2u);
    ASSERT_EQ (no.size(), 2u);
    std::cout << "\"la\": envelope peaks " << la[0] << ", " << la[1] << " Hz; \"no\": " << no[0] << ", " << no[1]
              << " Hz\n";
    EXPECT_NEAR (la[0], 730.0, 0.2 * 730.0);
    EXPECT_NEAR (la[1], 1090.0, 0.2 * 1090.0);
    EXPECT_NEAR (no[0], 570.0, 0.2 * 570.0);
    EXPECT_NEAR (no[1], 840.0, 0.2 * 840.0);

    // Nothing else changed: every other note's harmonics at the same levels (the second render's oscillator starts
    // at another phase, so the samples themselves differ).
    for (size_t n = 0; n + 1 < std::size (qotest::demoSongNotes); ++n)
    {
        const auto& note = qotest::demoSongNotes[n];
        SCOPED_TRACE (testing::Message() << "note " << note.number << " at " << note.start << " s");
        const double middle = (note.start + note.end) * 0.5;
        const auto was = harmonicLevels (before, middle, note.number), is = harmonicLevels (after, middle, note.number);
        ASSERT_EQ (was.size(), 8u);
        ASSERT_EQ (is.size(), 8u);
        for (size_t k = 0; k < was.size(); ++k)
            EXPECT_NEAR (is[k], was[k], 1.0) << "harmonic " << k + 1;
    }
}
