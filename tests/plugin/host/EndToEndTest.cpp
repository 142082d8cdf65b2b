// The whole instrument, end to end: the built plug-in, loaded as a host loads it, sings a generated song with the
// neutral voice, and an independent pitch tracker and onset detector (aubio-tools) check what it sang.
#include "tests/plugin/host/VST3TestHost.h"
#include "tests/support/ScopedAppDataFolders.h"
#include "tests/support/SungSong.h"
#include "tools/voicegen/NeutralVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
/** The song: eight notes over an octave on "a", each half a second, with half-second rests between groups. */
qotest::SungSong song()
{
    qotest::SungSong s;
    s.bpm = 120.0;
    s.lyric = "a";
    s.notes = { { -1, 1 }, { 60, 1 }, { 62, 1 }, { 64, 1 }, { -1, 1 }, { 65, 1 },
                { 67, 1 }, { -1, 1 }, { 69, 1 }, { 71, 1 }, { 72, 1 }, { -1, 1 } };
    return s;
}

/** An executable found on the search path, or a default File. */
juce::File findTool (const juce::String& name)
{
    juce::StringArray folders;
    folders.addTokens (juce::String (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : ""), ":", "");
    for (const auto& folder : folders)
        if (juce::File::isAbsolutePath (folder))
            if (const auto file = juce::File (folder).getChildFile (name); file.existsAsFile())
                return file;
    return {};
}

/** Runs a tool and answers its output; empty with a failure recorded when it cannot run or fails. */
juce::String runTool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut))
    {
        ADD_FAILURE() << "cannot start " << arguments.joinIntoString (" ");
        return {};
    }
    const auto output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (60000) || process.getExitCode() != 0)
    {
        ADD_FAILURE() << arguments.joinIntoString (" ") << " failed: " << output;
        return {};
    }
    return output;
}

/** Lines of numbers (time first) from a tool's output. */
std::vector<std::vector<double>> numbersOf (const juce::String& output)
{
    std::vector<std::vector<double>> rows;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        juce::StringArray fields;
        fields.addTokens (line.trim(), " \t", "");
        fields.removeEmptyStrings();
        if (fields.isEmpty())
            continue;
        std::vector<double> row;
        for (const auto& f : fields)
            row.push_back (f.getDoubleValue());
        rows.push_back (row);
    }
    return rows;
}

double rmsOf (const juce::AudioBuffer<float>& audio, double rate, double from, double to)
{
    const int a = juce::jlimit (0, audio.getNumSamples(), (int) std::lround (from * rate));
    const int b = juce::jlimit (a, audio.getNumSamples(), (int) std::lround (to * rate));
    double sum = 0.0;
    for (int i = a; i < b; ++i)
        sum += (double) audio.getSample (0, i) * audio.getSample (0, i);
    return b > a ? std::sqrt (sum / (b - a)) : 0.0;
}

double decibels (double x)
{
    return x > 0.0 ? 20.0 * std::log10 (x) : -1000.0;
}

class EndToEnd : public ::testing::Test
{
protected:
    // The plug-in keeps its files under the user's home; give it a home of its own for the test run.
    static void SetUpTestSuite()
    {
        home = std::make_unique<juce::TemporaryFile> ("", juce::TemporaryFile::useHiddenFile);
        home->getFile().createDirectory();
        if (const char* previous = std::getenv ("HOME"))
            previousHome = previous;
        setenv ("HOME", home->getFile().getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    static void TearDownTestSuite()
    {
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        home->getFile().deleteRecursively();
        home.reset();
    }

    EndToEnd()
    {
        folder.createDirectory();
        configuration = juce::File (
            juce::String (voicegen::WriteNeutralVoice (folder.getChildFile ("voice").getFullPathName().toStdString())));
        songFile.replaceWithText (sung.toMusicXml());
    }
    ~EndToEnd() override { folder.deleteRecursively(); }

    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate, int blockSize)
    {
        juce::String error;
        auto instance = host.load (bundle, sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    qotest::VST3TestHost::Render render (const juce::MemoryBlock& state, double sampleRate, int blockSize)
    {
        auto instance = load (sampleRate, blockSize);
        if (instance == nullptr)
            return {};
        qotest::VST3TestHost::RenderSettings settings;
        settings.sampleRate = sampleRate;
        settings.blockSize = blockSize;
        settings.seconds = sung.lengthSeconds();
        auto result = qotest::VST3TestHost::render (*instance, state, settings);
        EXPECT_EQ (result.error, "");
        lastState = qotest::VST3TestHost::getState (*instance);
        return result;
    }

    qotest::VST3TestHost host;
    const juce::File bundle = qotest::VST3TestHost::bundleOfModule (juce::File (QO_QOBETA_VST3_MODULE));
    const juce::File folder = qotest::uniqueTempFolder ("qo-end-to-end");
    const qotest::SungSong sung = song();
    const juce::File songFile = folder.getChildFile ("song.musicxml");
    juce::File configuration;
    juce::MemoryBlock lastState;

    static inline std::unique_ptr<juce::TemporaryFile> home;
    static inline juce::String previousHome;
};
}   // namespace

TEST_F (EndToEnd, TheNeutralVoiceSingsEachNoteAtItsPitchWithSilentRests)
{
    // The checking tools are part of the test: without them it fails, it never passes unchecked.
    const auto aubiopitch = findTool ("aubiopitch"), aubioonset = findTool ("aubioonset");
    ASSERT_TRUE (aubiopitch.existsAsFile() && aubioonset.existsAsFile())
        << "aubio-tools (aubiopitch, aubioonset) must be installed: see scripts/apt-packages.txt";

    struct Setting
    {
        double rate;
        int block;
    };
    for (const auto& setting : { Setting { 48000.0, 512 }, Setting { 44100.0, 3000 } })
    {
        const auto where = juce::String (setting.rate) + " Hz / " + juce::String (setting.block);
        SCOPED_TRACE (where);
        const auto result =
            render (qotest::VST3TestHost::voiceAndSongState (configuration, songFile), setting.rate, setting.block);
        ASSERT_EQ (result.error, "");
        ASSERT_GT (result.audio.getNumSamples(), 0);
        const auto wav = folder.getChildFile ("sung-" + juce::String ((int) setting.rate) + ".wav");
        ASSERT_TRUE (qotest::writeWav (wav, result.audio, setting.rate));

        const auto pitches = numbersOf (
            runTool ({ aubiopitch.getFullPathName(), "-u", "midi", "-p", "yin", "-i", wav.getFullPathName() }));
        const auto onsets = numbersOf (runTool ({ aubioonset.getFullPathName(), "-i", wav.getFullPathName() }));
        ASSERT_FALSE (pitches.empty());

        double sungPower = 0.0, sungSeconds = 0.0;
        for (const auto& span : sung.spans())
            if (span.noteNumber >= 0)
            {
                const double a = span.start + 0.15, b = span.end;
                sungPower += std::pow (rmsOf (result.audio, setting.rate, a, b), 2.0) * (b - a);
                sungSeconds += b - a;
            }
        const double sungLevel = decibels (std::sqrt (sungPower / sungSeconds));

        for (const auto& span : sung.spans())
        {
            if (span.noteNumber < 0)
            {
                // The middle of a rest: the gate is closed there.
                const double level = decibels (rmsOf (result.audio, setting.rate, span.start + 0.15, span.end - 0.15));
                std::cout << where << ": rest " << span.start << "-" << span.end << " s: " << level - sungLevel
                          << " dB against the notes\n";
                EXPECT_LE (level, sungLevel - 40.0) << "rest at " << span.start << " s";
                continue;
            }

            std::vector<double> inside;
            for (const auto& row : pitches)
                if (row.size() >= 2 && row[0] >= span.start + 0.15 && row[0] < span.end)
                    inside.push_back (row[1]);
            ASSERT_FALSE (inside.empty()) << "note at " << span.start << " s";
            std::nth_element (inside.begin(), inside.begin() + (long) inside.size() / 2, inside.end());
            const double median = inside[inside.size() / 2];
            const double cents = (median - span.noteNumber) * 100.0;
            std::cout << where << ": note " << span.noteNumber << " at " << span.start << " s: median " << median
                      << " (" << cents << " cents)";
            EXPECT_LE (std::abs (cents), 20.0) << "note " << span.noteNumber << " at " << span.start << " s";

            if (span.afterRest)
            {
                // Its onset: the gate opens 0.1 s before the note.
                double nearest = 1.0e9;
                for (const auto& row : onsets)
                    if (! row.empty() && std::abs (row[0] - span.start) < std::abs (nearest - span.start))
                        nearest = row[0];
                std::cout << ", onset " << (nearest - span.start) * 1000.0 << " ms";
                EXPECT_GE (nearest, span.start - 0.150) << "note at " << span.start << " s";
                EXPECT_LE (nearest, span.start + 0.030) << "note at " << span.start << " s";
            }
            std::cout << "\n";
        }
    }
}

TEST_F (EndToEnd, ASavedStateRestoredIntoANewInstanceRendersTheSameBits)
{
    const auto first = render (qotest::VST3TestHost::voiceAndSongState (configuration, songFile), 48000.0, 512);
    ASSERT_EQ (first.error, "");
    const auto saved = qotest::VST3TestHost::componentState (lastState);

    // The saved state refers to the song file; the voice came by "MODEL_FILE_PATH", which is never saved, so the
    // host hands it over again.
    const auto text = saved.toString();
    EXPECT_TRUE (text.contains ("\"SEQUENCE_FILE_PATH\": \"" + songFile.getFullPathName() + "\"")) << text;
    EXPECT_FALSE (text.contains ("MODEL_FILE_PATH"));
    const auto second = render (qotest::VST3TestHost::withModelFile (saved, configuration), 48000.0, 512);
    ASSERT_EQ (second.error, "");
    ASSERT_EQ (second.audio.getNumSamples(), first.audio.getNumSamples());
    EXPECT_EQ (second.latencySamples, first.latencySamples);
    EXPECT_GT (first.audio.getMagnitude (0, 0, first.audio.getNumSamples()), 0.01f);
    EXPECT_EQ (std::memcmp (first.audio.getReadPointer (0), second.audio.getReadPointer (0),
                            sizeof (float) * (size_t) first.audio.getNumSamples()),
               0);
}
