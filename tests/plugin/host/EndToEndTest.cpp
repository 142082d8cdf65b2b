// The whole instrument, end to end: the built plug-in, loaded as a host loads it, sings a generated song with the
// demo voice (the vowel voice), and an independent pitch tracker and onset detector (aubio-tools) check what it
// sang, and an envelope estimate which vowel.
#include "tests/plugin/host/ScopedHome.h"
#include "tests/plugin/host/VST3TestHost.h"
#include "tests/support/DemoSong.h"
#include "tests/support/ScopedAppDataFolders.h"
#include "tests/support/SpectralEnvelope.h"
#include "tests/support/SungSong.h"
#include "tools/voicegen/VowelVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

/** Every test under a home of its own: the plug-in keeps its files under the user's home. */
class EndToEnd : public qotest::TemporaryHomeSuite
{
protected:
    EndToEnd()
    {
        folder.createDirectory();
        configuration = juce::File (
            juce::String (voicegen::WriteVowelVoice (folder.getChildFile ("voice").getFullPathName().toStdString())));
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
};
}   // namespace

TEST_F (EndToEnd, TheDemoVoiceSingsEachNoteAtItsPitchWithSilentRests)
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
                // Its onset: at the note's start.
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

namespace
{
/** A song of the table, the file it is written as, and where playback starts. */
struct TableSong
{
    const char* name;
    qotest::SungSong song;
    const char* extension = ".musicxml";
    double startSeconds = 0.0;
    double onsetSeconds = 0.0;   ///< the consonants sung before a note's start (words that begin with one)
    int jumpAfterSamples = -1;   ///< then the play head jumps (a multiple of every block size of the table)
    double jumpToSeconds = 0.0;   ///< to here
    bool openingRests = false;   ///< opens with rests before a word that begins with a vowel: its first note checked
};

qotest::SungSong songOf (std::vector<qotest::SongNote> notes)
{
    qotest::SungSong s;
    s.bpm = 120.0;
    s.lyric = "a";
    s.notes = std::move (notes);
    return s;
}

/** Runs of adjacent rests as one silence: start and end in seconds. */
std::vector<std::pair<double, double>> silencesOf (const qotest::SungSong& song)
{
    std::vector<std::pair<double, double>> runs;
    for (const auto& span : song.spans())
        if (span.noteNumber < 0)
        {
            if (! runs.empty() && std::abs (runs.back().second - span.start) < 1e-9)
                runs.back().second = span.end;
            else
                runs.push_back ({ span.start, span.end });
        }
    return runs;
}

/** The largest step from one sample to the next in [from, to) (from 0: the step from silence into sample 0). */
double largestStep (const juce::AudioBuffer<float>& audio, int from, int to)
{
    double step = 0.0;
    const float* x = audio.getReadPointer (0);
    to = std::min (to, audio.getNumSamples());
    for (int i = std::max (from, 0); i < to; ++i)
        step = std::max (step, (double) std::abs (x[i] - (i > 0 ? x[i - 1] : 0.0f)));
    return step;
}

double peakOf (const juce::AudioBuffer<float>& audio, double rate, double from, double to)
{
    const int a = juce::jlimit (0, audio.getNumSamples(), (int) std::lround (from * rate));
    const int b = juce::jlimit (a, audio.getNumSamples(), (int) std::lround (to * rate));
    return b > a ? (double) audio.getMagnitude (0, a, b - a) : 0.0;
}
}   // namespace

TEST_F (EndToEnd, EveryWrittenNoteSungAndSilenceInEveryRest)
{
    const auto aubiopitch = findTool ("aubiopitch");
    ASSERT_TRUE (aubiopitch.existsAsFile()) << "aubio-tools must be installed: see scripts/apt-packages.txt";

    using N = qotest::SongNote;
    const std::vector<TableSong> songs {
        { "one note, MusicXML", songOf ({ { 72, 4 } }) },
        { "one note, ust", songOf ({ { 72, 4 } }), ".ust" },
        { "ends on a sung note after a leap", songOf ({ { -1, 1 }, { 60, 1 }, { 72, 2 } }) },
        { "first note at 0 s", songOf ({ { 67, 2 }, { 69, 2 }, { -1, 4 } }) },
        // Played from inside the second note, past the generator's 80 ms of catching up after the leap to it; and a
        // jump back inside the first note, as a loop plays (the two notes the other way round: the demo voice sings
        // the A with smaller steps than the G, so the signal's own largest step, in the G after, is clear of those of
        // the note the jump leaves and lands in). Both fade in: no step into the note above the signal's own.
        { "first note at 0 s, played from inside its second note", songOf ({ { 67, 2 }, { 69, 2 }, { -1, 4 } }),
          ".musicxml", 1.25 },
        { "first note at 0 s, a jump back inside it", songOf ({ { 69, 2 }, { 67, 2 }, { -1, 4 } }), ".musicxml", 0.6,
          0.0, 17408, 0.3 },
        { "two and three adjacent rests",
          songOf ({ { 60, 2 }, { -1, 1 }, { -1, 1 }, { 62, 2 }, { -1, 1 }, { -1, 1 }, { -1, 1 }, { 64, 3 } }) },
        { "a long opening rest (silence and breath)", songOf ({ { -1, 4 }, { -1, 4 }, { 65, 4 }, { -1, 4 } }),
          ".musicxml", 0.0, 0.0, -1, 0.0, true },
        // "empty" (eh-m-p-t-iy) sings "eh" before its note and holds "iy"; the demo voice's "eh" is the louder
        // vowel, held at the end for the level it may reach.
        { "2 s of opening rests, then a word that begins with a vowel",
          songOf ({ { -1, 4 }, N { 60, 2, "empty" }, { -1, 1 }, N { 60, 2, "eh" }, { -1, 1 } }), ".musicxml", 0.0, 0.2,
          -1, 0.0, true },
        { "8 s of opening rests, then a word that begins with a vowel",
          songOf ({ { -1, 16 }, N { 60, 2, "empty" }, { -1, 1 }, N { 60, 2, "eh" }, { -1, 1 } }), ".musicxml", 0.0, 0.2,
          -1, 0.0, true },
        { "English words split over notes",
          songOf ({ N { 60, 1, "Ly", "begin" }, N { 62, 1, "rics", "end" }, { -1, 2 }, N { 64, 1, "beau", "begin" },
                    N { 65, 1, "ti", "middle" }, N { 67, 1, "ful", "end" }, { -1, 1 }, N { 60, 1, "ex", "begin" },
                    N { 62, 1, "tra", "middle" }, N { 64, 1, "or", "middle" }, N { 65, 1, "di", "middle" },
                    N { 67, 1, "na", "middle" }, N { 69, 1, "ry", "end" }, { -1, 2 } }),
          ".musicxml", 0.0, 0.2 },
    };
    struct Setting
    {
        double rate;
        int block;
    };
    for (const auto& setting : { Setting { 48000.0, 512 }, Setting { 44100.0, 1024 } })
        for (const auto& entry : songs)
        {
            const auto where = juce::String (entry.name) + ", " + juce::String (setting.rate) + " Hz / "
                + juce::String (setting.block);
            SCOPED_TRACE (where);
            const auto file = folder.getChildFile (juce::String ("table") + entry.extension);
            ASSERT_TRUE (file.replaceWithText (juce::String (entry.extension) == ".ust" ? qotest::toUst (entry.song)
                                                                                         : entry.song.toMusicXml()));
            auto instance = load (setting.rate, setting.block);
            ASSERT_NE (instance, nullptr);
            qotest::VST3TestHost::RenderSettings settings;
            settings.sampleRate = setting.rate;
            settings.blockSize = setting.block;
            // Where playback lands in the song (the start, or where it jumps to) and the audio before it.
            const bool jumps = entry.jumpAfterSamples >= 0;
            const double rate = setting.rate, start = jumps ? entry.jumpToSeconds : entry.startSeconds;
            const double lead = jumps ? entry.jumpAfterSamples / rate : 0.0;
            settings.startSeconds = entry.startSeconds;
            settings.jumpAfterSamples = entry.jumpAfterSamples;
            settings.jumpToSeconds = entry.jumpToSeconds;
            settings.seconds = lead + entry.song.lengthSeconds() - start;
            const auto result = qotest::VST3TestHost::render (
                *instance, qotest::VST3TestHost::voiceAndSongState (configuration, file), settings);
            ASSERT_EQ (result.error, "");
            const auto& audio = result.audio;
            const auto wav = folder.getChildFile ("table.wav");
            ASSERT_TRUE (qotest::writeWav (wav, audio, rate));
            const auto pitches = numbersOf (
                runTool ({ aubiopitch.getFullPathName(), "-u", "midi", "-p", "yin", "-i", wav.getFullPathName() }));
            ASSERT_FALSE (pitches.empty());

            // Every sung note (inside the rendered part): the middle half at its pitch.
            double sungPower = 0.0, sungSeconds = 0.0;
            for (const auto& span : entry.song.spans())
            {
                if (span.noteNumber < 0 || span.end <= start)
                    continue;
                const double a = std::max (span.start, start), quarter = (span.end - a) * 0.25;
                const double from = a + quarter - start + lead, to = span.end - quarter - start + lead;
                std::vector<double> inside;
                for (const auto& row : pitches)
                    if (row.size() >= 2 && row[0] >= from && row[0] < to)
                        inside.push_back (row[1]);
                ASSERT_FALSE (inside.empty()) << "note at " << span.start << " s";
                std::nth_element (inside.begin(), inside.begin() + (long) inside.size() / 2, inside.end());
                const double cents = (inside[inside.size() / 2] - span.noteNumber) * 100.0;
                EXPECT_LE (std::abs (cents), 20.0) << "note " << span.noteNumber << " at " << span.start << " s";
                sungPower += std::pow (rmsOf (audio, rate, from, to), 2.0) * (to - from);
                sungSeconds += to - from;
            }
            ASSERT_GT (sungSeconds, 0.0);
            const double sungLevel = decibels (std::sqrt (sungPower / sungSeconds));

            // A note sung from the first frame: its own pitch from 20 ms on (the tracker's rows from there to the
            // note's middle), no step into its first sample above the signal's own largest in the 20 ms from where
            // playback lands (after a jump from the latency before it: the plug-in's output after the jump starts
            // there once the host takes the latency off). At the song's start, and after a jump, from
            // 30 ms on: the demo voice's silence is silent, so a first note's vowel comes in over the synthesizer's
            // 10 ms crossfade at the note's start, and the tracker's first rows still hold the silence before it.
            const auto spans = entry.song.spans();
            const auto first = spans.front();
            if (first.noteNumber >= 0 || start > 0.0)
            {
                const auto* opening = &spans.front();
                for (const auto& span : spans)
                    if (span.start <= start && start < span.end)
                        opening = &span;
                const double to = lead + (opening->end - start) * 0.5,
                             from = lead + (start > 0.0 && ! jumps ? 0.02 : 0.03);
                for (const auto& row : pitches)
                {
                    if (row.size() >= 2 && row[0] >= from && row[0] < to)
                    {
                        EXPECT_LE (std::abs (row[1] - opening->noteNumber) * 100.0, 20.0) << "at " << row[0] << " s";
                    }
                }
                const int lands = jumps ? entry.jumpAfterSamples : 0, onset = (int) (0.02 * rate);
                const double into = largestStep (audio, lands - result.latencySamples, lands + onset),
                             after = largestStep (audio, lands + onset, audio.getNumSamples());
                std::cout << where << ": largest step into the note " << into << ", after it " << after << "\n";
                EXPECT_LE (into, after);
            }

            if (entry.openingRests)
            {
                // The first note after the opening rests starts at its own pitch: nothing louder than the song's
                // held vowels (the middle halves of its notes; 0.5 dB more for the few milliseconds a vowel's onset
                // stands above its held level), and the word's first sound at the note's pitch from 30 ms on, over
                // its first 90 ms (a vowel, then at most a voiced consonant before "empty" goes unvoiced).
                double held = 0.0;
                for (const auto& span : spans)
                    if (span.noteNumber >= 0)
                    {
                        const double quarter = (span.end - span.start) * 0.25;
                        held = std::max (held, peakOf (audio, rate, span.start + quarter, span.end - quarter));
                    }
                const double loudest = audio.getMagnitude (0, 0, audio.getNumSamples());
                std::cout << where << ": loudest sample " << loudest << ", " << decibels (loudest / held)
                          << " dB against the held vowels' peak " << held << "\n";
                EXPECT_LE (decibels (loudest / held), 0.5) << "loudest " << loudest << ", held vowels " << held;

                const auto note =
                    *std::find_if (spans.begin(), spans.end(), [] (const auto& s) { return s.noteNumber >= 0; });
                int begins = 0;
                while (begins < audio.getNumSamples() && std::abs (audio.getSample (0, begins)) < 0.01 * held)
                    ++begins;
                const double sound = begins / rate;
                int checked = 0;
                for (const auto& row : pitches)
                    if (row.size() >= 2 && row[0] >= sound + 0.03 && row[0] < sound + 0.09)
                    {
                        ++checked;
                        EXPECT_LE (std::abs (row[1] - note.noteNumber) * 100.0, 50.0)
                            << (row[0] - sound) * 1000.0 << " ms into the word (" << sound << " s)";
                    }
                EXPECT_GE (checked, 5) << "the word's first sound at " << sound << " s";
            }

            // Every silence (adjacent rests together) silent but for 0.1 s at its edges (and the consonants sung
            // before the next note); the gate works in 5 ms frames and the resampler's filter spreads its edges by
            // a few milliseconds, so 10 ms more at each edge.
            for (const auto& [from, to] : silencesOf (entry.song))
            {
                const double a = std::max (from, start) + 0.11, b = to - 0.11 - entry.onsetSeconds;
                if (b <= a)
                    continue;
                const double peak = decibels (peakOf (audio, rate, a - start + lead, b - start + lead));
                std::cout << where << ": silence " << from << "-" << to << " s: peak " << peak - sungLevel
                          << " dB against the notes";
                if (peak > sungLevel - 60.0)
                {
                    // Where the sound is: the 10 ms windows above the limit.
                    for (double t = a; t + 0.01 <= b; t += 0.01)
                        if (decibels (peakOf (audio, rate, t - start + lead, t + 0.01 - start + lead))
                            > sungLevel - 60.0)
                            std::cout << " " << t;
                }
                std::cout << "\n";
                EXPECT_LE (peak, sungLevel - 60.0) << "silence " << from << "-" << to << " s";
            }
        }
}

namespace
{
/** The block-size table at one host rate. */
class EndToEndBlockSizes : public EndToEnd, public ::testing::WithParamInterface<double>
{
};
}   // namespace

TEST_P (EndToEndBlockSizes, EachSongRendersTheSameBitsAtEveryBlockSizeToTheEndOfItsTail)
{
    // Each song is rendered half a second past its end, so the last note's release and the gate's fade after it
    // are compared too; playback started inside a note, and a jump, are rendered the same way.
    using N = qotest::SongNote;
    const double rate = GetParam();
    const auto afterLeap = songOf ({ { 67, 2 }, { -1, 1 }, { -1, 1 }, N { 60, 1, "Ly", "begin" },
                                     N { 62, 1, "rics", "end" }, { 72, 2 } });
    struct Row
    {
        const char* name;
        qotest::SungSong song;
        double startSeconds = 0.0;
        int jumpAfterSamples = -1;   ///< a multiple of every block size the row is played at
        double jumpToSeconds = 0.0;
    };
    const Row rows[] = {
        { "ends on a sung note", songOf ({ { -1, 1 }, { 64, 2 }, { 67, 1 } }) },
        { "ends on a sung note after a leap", afterLeap },
        { "ends on a held note", songOf ({ { -1, 1 }, { 62, 8 } }) },
        { "played from inside its first note", afterLeap, 0.7 },
        { "a jump from a rest into the last note", afterLeap, 0.0, 61440, 3.3 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.name) + ", " + juce::String (rate) + " Hz");
        const auto file = folder.getChildFile ("blocks.musicxml");
        ASSERT_TRUE (file.replaceWithText (row.song.toMusicXml()));
        double seconds = row.song.lengthSeconds() + 0.5 - row.startSeconds;
        if (row.jumpAfterSamples >= 0)
            seconds = row.jumpAfterSamples / rate + row.song.lengthSeconds() + 0.5 - row.jumpToSeconds;

        juce::AudioBuffer<float> reference;
        int referenceBlock = 0;
        for (int block : { 32, 64, 128, 256, 333, 480, 512, 1000, 1024, 4096 })
        {
            if (row.jumpAfterSamples >= 0 && row.jumpAfterSamples % block != 0)
                continue;   // the jump would fall elsewhere in the song
            auto instance = load (rate, block);
            ASSERT_NE (instance, nullptr);
            qotest::VST3TestHost::RenderSettings settings;
            settings.sampleRate = rate;
            settings.blockSize = block;
            settings.seconds = seconds;
            settings.startSeconds = row.startSeconds;
            settings.jumpAfterSamples = row.jumpAfterSamples;
            settings.jumpToSeconds = row.jumpToSeconds;
            const auto result = qotest::VST3TestHost::render (
                *instance, qotest::VST3TestHost::voiceAndSongState (configuration, file), settings);
            ASSERT_EQ (result.error, "");
            if (reference.getNumSamples() == 0)
            {
                reference.makeCopyOf (result.audio);
                referenceBlock = block;
                // The tail is there to compare: the last note still sounds at the song's end.
                const double end = row.song.lengthSeconds() - row.startSeconds
                    - (row.jumpAfterSamples >= 0 ? row.jumpToSeconds - row.jumpAfterSamples / rate : 0.0);
                EXPECT_GT (peakOf (reference, rate, end - 0.05, end), 0.01);
                continue;
            }
            ASSERT_EQ (result.audio.getNumSamples(), reference.getNumSamples()) << block;
            const float* a = reference.getReadPointer (0);
            const float* b = result.audio.getReadPointer (0);
            int at = 0;   // the first sample whose bits differ
            while (at < reference.getNumSamples() && std::memcmp (a + at, b + at, sizeof (float)) == 0)
                ++at;
            EXPECT_EQ (at, reference.getNumSamples())
                << "block " << block << " differs from block " << referenceBlock << " from " << (double) at / rate
                << " s on";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (HostRates, EndToEndBlockSizes, ::testing::Values (48000.0, 44100.0),
                          [] (const auto& info) { return "At" + std::to_string ((int) info.param) + "Hz"; });

namespace
{
/** A vowel the way the demo song's lyrics are written (English words through the pronouncing dictionary), and the
    average formants of that vowel for adult men, from Peterson and Barney's study of the vowels of American English
    (J. Acoust. Soc. Am. 24, 1952, Table II); "oh" is sung with the vowel of "aw". */
struct SungVowel
{
    const char* lyric;
    double f1, f2;
};
constexpr SungVowel sungVowels[] = {
    { "ah", 730.0, 1090.0 }, { "ee", 270.0, 2290.0 }, { "ooh", 300.0, 870.0 },
    { "eh", 530.0, 1840.0 }, { "oh", 570.0, 840.0 },
};

/** Whether two frequencies differ by at least a fifth of the lower one. */
bool apart (double a, double b)
{
    return std::max (a, b) >= 1.2 * std::min (a, b);
}
}   // namespace

TEST_F (EndToEnd, EachVowelIsSungWithItsFormants)
{
    // One held low note per vowel, F3, so that the harmonics sample the envelope every 175 Hz (at A3 the first
    // harmonic, 220 Hz, sits right under the first formant of "ee" and "ooh" and pulls any estimate towards it),
    // with rests between. The envelope over each note's middle must peak near the vowel's first two formants.
    using N = qotest::SongNote;
    qotest::SungSong vowels;
    vowels.bpm = 120.0;
    for (const auto& v : sungVowels)
        vowels.notes.insert (vowels.notes.end(), { N { -1, 1 }, N { 53, 4, v.lyric } });
    vowels.notes.push_back ({ -1, 1 });
    const auto file = folder.getChildFile ("vowels.musicxml");
    ASSERT_TRUE (file.replaceWithText (vowels.toMusicXml()));

    auto instance = load (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    qotest::VST3TestHost::RenderSettings settings;
    settings.seconds = vowels.lengthSeconds();
    const auto result = qotest::VST3TestHost::render (
        *instance, qotest::VST3TestHost::voiceAndSongState (configuration, file), settings);
    ASSERT_EQ (result.error, "");

    std::vector<std::vector<double>> measured;
    size_t next = 0;
    for (const auto& span : vowels.spans())
    {
        if (span.noteNumber < 0)
            continue;
        const auto& vowel = sungVowels[next++];
        SCOPED_TRACE (vowel.lyric);
        constexpr size_t length = 32768;   // 0.68 s around the note's middle
        const auto from = (int) std::lround ((span.start + span.end) * 0.5 * 48000.0) - (int) length / 2;
        ASSERT_LE (from + (int) length, result.audio.getNumSamples());
        const auto peaks = qotest::lpcEnvelopePeaks (result.audio.getReadPointer (0, from), length, 48000.0);
        std::cout << vowel.lyric << ": envelope peaks";
        for (double p : peaks)
            std::cout << " " << p;
        std::cout << " Hz (formants " << vowel.f1 << ", " << vowel.f2 << ")\n";
        ASSERT_GE (peaks.size(), 2u);
        EXPECT_NEAR (peaks[0], vowel.f1, 0.2 * vowel.f1);
        EXPECT_NEAR (peaks[1], vowel.f2, 0.2 * vowel.f2);
        measured.push_back ({ peaks[0], peaks[1] });
    }
    for (size_t a = 0; a < measured.size(); ++a)
        for (size_t b = a + 1; b < measured.size(); ++b)
            EXPECT_TRUE (apart (measured[a][0], measured[b][0]) || apart (measured[a][1], measured[b][1]))
                << sungVowels[a].lyric << " and " << sungVowels[b].lyric;
}

TEST_F (EndToEnd, TheDemoSongIsSungAtItsWrittenPitches)
{
    // The song the run script installs, as it is.
    const auto aubiopitch = findTool ("aubiopitch");
    ASSERT_TRUE (aubiopitch.existsAsFile()) << "aubio-tools must be installed: see scripts/apt-packages.txt";
    const juce::File song (juce::String (QO_SOURCE_DIR) + "/tools/demo/Demo Song.musicxml");
    ASSERT_TRUE (song.existsAsFile());

    auto instance = load (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    qotest::VST3TestHost::RenderSettings settings;
    settings.seconds = qotest::demoSongSeconds;
    const auto result = qotest::VST3TestHost::render (
        *instance, qotest::VST3TestHost::voiceAndSongState (configuration, song), settings);
    ASSERT_EQ (result.error, "");
    const auto wav = folder.getChildFile ("demo.wav");
    ASSERT_TRUE (qotest::writeWav (wav, result.audio, 48000.0));
    const auto pitches = numbersOf (
        runTool ({ aubiopitch.getFullPathName(), "-u", "midi", "-p", "yin", "-i", wav.getFullPathName() }));

    // Each note's middle half at its pitch.
    for (const auto& note : qotest::demoSongNotes)
    {
        const double quarter = (note.end - note.start) * 0.25;
        std::vector<double> inside;
        for (const auto& row : pitches)
            if (row.size() >= 2 && row[0] >= note.start + quarter && row[0] < note.end - quarter)
                inside.push_back (row[1]);
        ASSERT_FALSE (inside.empty()) << "note at " << note.start << " s";
        std::nth_element (inside.begin(), inside.begin() + (long) inside.size() / 2, inside.end());
        EXPECT_LE (std::abs (inside[inside.size() / 2] - note.number) * 100.0, 20.0)
            << "note " << note.number << " at " << note.start << " s";
    }
}

namespace
{
/** What a stretch of 1024 samples holds: its level in dB and the share of its power above 3.5 kHz. */
struct Stretch
{
    double levelDb, highShare;
};
Stretch stretchAt (const juce::AudioBuffer<float>& audio, double rate, double from)
{
    constexpr std::size_t length = 1024;
    const auto a = (int) std::lround (from * rate);
    if (a < 0 || a + (int) length > audio.getNumSamples())
        return { -1000.0, 0.0 };
    const auto x = qotest::hannSpectrum (audio.getReadPointer (0, a), length);
    double all = 0.0, high = 0.0;
    for (std::size_t k = 1; k < length / 2; ++k)
    {
        all += std::norm (x[k]);
        if ((double) k * rate / (double) length >= 3500.0)
            high += std::norm (x[k]);
    }
    return { decibels (rmsOf (audio, rate, from, from + (double) length / rate)), all > 0.0 ? high / all : 0.0 };
}
}   // namespace

TEST_F (EndToEnd, AHeldSyllableSingsItsVowelOnEveryNoteAndClosesAtTheEndOfTheLast)
{
    // "notes" (n-ow-t-s) and "long" (l-ao-ng), each held over three notes of a second, with rests between: the
    // vowel (the demo voice sings "ow" with the formants of "aw") through all three notes, the closing consonants
    // (a hiss, a hum) only at the end of the last. Low notes, whose harmonics sample the two close formants of
    // "aw" densely enough for the envelope to part them (see the vowel table above).
    using N = qotest::SongNote;
    qotest::SungSong melismas;
    melismas.bpm = 60.0;
    melismas.notes = { N { -1, 1 },         N { 53, 1, "notes" }, N { 52, 1, "-" }, N { 50, 1, "-" }, N { -1, 1 },
                       N { 53, 1, "long" }, N { 52, 1, "-" },     N { 50, 1, "-" }, N { -1, 1 } };
    constexpr double f1 = 570.0, f2 = 840.0;   // the formants of "aw"
    const auto file = folder.getChildFile ("melismas.musicxml");
    ASSERT_TRUE (file.replaceWithText (melismas.toMusicXml()));

    constexpr double rate = 48000.0;
    auto instance = load (rate, 512);
    ASSERT_NE (instance, nullptr);
    qotest::VST3TestHost::RenderSettings settings;
    settings.seconds = melismas.lengthSeconds();
    const auto result = qotest::VST3TestHost::render (
        *instance, qotest::VST3TestHost::voiceAndSongState (configuration, file), settings);
    ASSERT_EQ (result.error, "");
    const auto& audio = result.audio;

    const auto spans = melismas.spans();
    for (const size_t first : { (size_t) 1, (size_t) 5 })
    {
        const juce::String word = melismas.notes[first].lyric;
        SCOPED_TRACE (word);
        const auto middleLevel = [&] (const qotest::SungSong::Span& s)
        { return decibels (rmsOf (audio, rate, s.start + 0.25, s.end - 0.25)); };
        const double sung = middleLevel (spans[first]);
        for (const size_t held : { first + 1, first + 2 })
        {
            const auto& span = spans[held];
            const double level = middleLevel (span);
            constexpr std::size_t length = 16384;   // 0.34 s around the note's middle
            const auto from = (int) std::lround ((span.start + span.end) * 0.5 * rate) - (int) length / 2;
            const auto peaks = qotest::lpcEnvelopePeaks (audio.getReadPointer (0, from), length, rate);
            std::cout << word << ", held note " << held - first + 1 << ": " << level - sung
                      << " dB against the first, envelope peaks";
            for (double p : peaks)
                std::cout << " " << p;
            std::cout << " Hz\n";
            EXPECT_NEAR (level, sung, 3.0) << "held note " << held - first + 1;
            EXPECT_GE (peaks.size(), 2u) << "held note " << held - first + 1;
            if (peaks.size() >= 2)
            {
                EXPECT_NEAR (peaks[0], f1, 0.2 * f1) << "held note " << held - first + 1;
                EXPECT_NEAR (peaks[1], f2, 0.2 * f2) << "held note " << held - first + 1;
            }
        }

        // Every stretch of the held notes sings the vowel up to the last 200 ms, where the closing consonants are:
        // a hiss (its power above 3.5 kHz, where the vowel has almost none) or a hum (6 dB or more under the vowel).
        const double end = spans[first + 2].end;
        const Stretch vowel = stretchAt (audio, rate, spans[first].start + 0.5);
        auto closes = [&] (const Stretch& s) { return s.levelDb < vowel.levelDb - 6.0 || s.highShare > 0.01; };
        std::cout << word << ": the vowel " << vowel.levelDb << " dB, " << vowel.highShare * 100.0
                  << " % above 3.5 kHz\n";
        int notVowel = 0, closing = 0;
        for (double t = spans[first + 1].start; t + 1024.0 / rate <= end - 0.2; t += 0.01)
            if (const auto s = stretchAt (audio, rate, t); closes (s))
            {
                if (notVowel++ < 4)
                    std::cout << "  at " << t << " s: " << s.levelDb << " dB, " << s.highShare * 100.0 << " %\n";
            }
        for (double t = end - 0.2; t + 1024.0 / rate <= end; t += 0.01)
            closing += closes (stretchAt (audio, rate, t)) ? 1 : 0;
        EXPECT_EQ (notVowel, 0) << "stretches of the held notes that are not the vowel";
        EXPECT_GT (closing, 0) << "the closing consonants in the last note's final 200 ms";
    }
}
