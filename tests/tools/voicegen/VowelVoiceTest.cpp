// The vowel voice voicegen writes (the demo voice): the files the command and the bank installer write, and what
// its phoneme classes sound like when the synthesis library sings a phrase with it.
#include "engine/records/SynthFunctions.h"
#include "engine/runtime/ModelLoading.h"
#include "synthlib/synthlib.h"
#include "tests/support/ScopedAppDataFolders.h"
#include "tests/support/SpectrumPeak.h"
#include "tools/voicegen/VoicegenCommand.h"
#include "tools/voicegen/VowelVoice.h"
#include "tools/voicegen/bank/BankCommand.h"
#include "tools/voicegen/bank/BankWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

namespace
{
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

juce::MemoryBlock blockOf (const std::vector<uint8_t>& bytes)
{
    return juce::MemoryBlock (bytes.data(), bytes.size());
}
}   // namespace

// Makes the voice three times, through the command, through the bank installer and by a direct
// call, and compares the first two byte for byte with the third, so output that varied between
// runs would fail here.
TEST (VowelVoice, TheCommandAndTheBankInstallerWriteTheSameVoiceOnEveryRun)
{
    const auto folder = qotest::uniqueTempFolder ("qo-vowel-voice");
    folder.createDirectory();
    std::ostringstream out, err;
    const auto voice = folder.getChildFile ("voice");
    ASSERT_EQ (voicegen::RunVoicegen ({ "voice", "--vowels", voice.getFullPathName().toStdString() }, out, err), 0)
        << err.str();

    RozovARConfig config;
    config.modelFilePath = voice.getChildFile (voicegen::kVowelConfigurationFile).getFullPathName();
    const auto models = Kesto::loadModelData (config, Kesto::librarySynthFunctions());
    ASSERT_TRUE (models->isComplete());
    EXPECT_EQ (models->timbreInfo.sampleRate, Kesto::VoiceLimits::modelRate);
    EXPECT_EQ (models->pitchInfo.hopSize, models->timbreInfo.hopSize);

    const auto keys = voicegen::makeSigningKeys (512, 7);
    const auto root = folder.getChildFile ("bank");
    ASSERT_EQ (voicegen::RunBankCommand ({ "bank", "--private-key", keys.privateKey.toString().toStdString(),
                                           "--voices", "1", "--vowels", root.getFullPathName().toStdString() },
                                         out, err),
               0)
        << err.str();
    const voicegen::BankInstallation installation (root);
    // This is a path with the voice's base name; the loop below swaps its extension for that of
    // each model file, because the bank keeps the names alike and tells the files apart by
    // extension.
    const auto data = installation.baseFolder (voicegen::voiceIdForSeed (1))
                          .getChildFile (juce::String (voicegen::VoiceSpec().relativePath));

    const auto written = voicegen::VowelVoiceModelFiles();
    const std::pair<const char*, const std::vector<uint8_t>*> files[] = {
        { voicegen::kVowelTimbreFile, &written.timbre },
        { voicegen::kVowelPitchFile, &written.pitch },
        { voicegen::kVowelTimingFile, &written.timing },
    };
    for (const auto& [name, bytes] : files)
    {
        EXPECT_EQ (bytesOf (voice.getChildFile (name)), blockOf (*bytes)) << name;
        EXPECT_EQ (bytesOf (data.withFileExtension (juce::File (name).getFileExtension())), blockOf (*bytes)) << name;
    }
    // The checks above would also pass if both kinds of voice came out alike, so the vowel timbre
    // must differ from the neutral one.
    EXPECT_NE (blockOf (written.timbre), blockOf (voicegen::NeutralVoiceModelFiles().timbre));
    folder.deleteRecursively();
}

namespace
{
/** A phrase sung by the library with the vowel voice at one pitch: the phrase run, then the synthesizer frame by
    frame (its latency taken off), harmonic and noise parts added. */
struct SungPhrase
{
    struct Part
    {
        const char* symbol;
        double seconds;
    };

    // A step that fails returns early and leaves audio empty, so a caller checks audio before it
    // uses middleOf or rate. The pitch is in cents and stays the same in every frame.
    SungPhrase (const std::vector<Part>& parts, float pitchCents)
    {
        const auto files = voicegen::VowelVoiceModelFiles();
        std::unique_ptr<TimbreModel, void (*) (TimbreModel*)> model (
            TimbreModelCreate (files.timbre.data(), (int32_t) files.timbre.size()), TimbreModelDestroy);
        if (model == nullptr)
            return;
        TimbreModelInfo info {};
        TimbreModelGetInfo (model.get(), &info);
        rate = info.sampleRate;

        std::vector<PhonemeTiming> entries;
        double t = 0.0;
        for (const auto& part : parts)
        {
            PhonemeTiming e {};
            // Parts follow one another without gaps: 0.5 s of "sil" and 0.5 s of "a" become 0 to
            // 0.5 and 0.5 to 1.0, and t is left at the start of the next part.
            e.start = t;
            e.end = t += part.seconds;
            std::strncpy (e.symbol, part.symbol, sizeof (e.symbol) - 1);
            entries.push_back (e);
            starts.push_back (e.start);
        }
        PhonemeTimingList list { entries.data(), (int32_t) entries.size() };
        const int32_t frames = TimbreModelGetFrameCount (model.get(), &list);
        std::vector<float> rows ((size_t) frames * (size_t) info.featureStride);
        FrameMatrix matrix { rows.data(), frames, info.featureStride };
        if (TimbreModelRun (model.get(), &list, &matrix) != 0)
            return;

        VocoderModel* none = nullptr;
        const RealtimeSynthFrame initial { rows.data(), pitchCents, 0.0f, 0, 0.0f, 0.0f };
        std::unique_ptr<RealtimeSynth, void (*) (RealtimeSynth*)> synth (
            RealtimeSynthCreate (model.get(), &none, &initial), RealtimeSynthDestroy);
        if (synth == nullptr)
            return;
        std::vector<float> out;
        float buffer[512] {};
        for (int32_t f = 0; f < matrix.frames; ++f)
        {
            const RealtimeSynthFrame frame { rows.data() + (size_t) f * (size_t) info.featureStride, pitchCents, 0.0f,
                                             0,           0.0f,
                                             0.0f };
            if (RealtimeSynthProcess (synth.get(), &frame, buffer) != 0)
                return;
            // The first 256 floats of the buffer hold one part of the sound and the next 256 the
            // other, so a hop may be at most 256 samples.
            for (int32_t i = 0; i < info.hopSize; ++i)
                out.push_back (buffer[i] + buffer[256 + i]);
        }
        const auto latency = (size_t) RealtimeSynthGetLatency (synth.get());
        // Dropping the latency puts sample n at n / rate seconds of the phrase, which middleOf
        // relies on to turn part times into positions. Output no longer than the latency leaves
        // audio empty.
        if (latency < out.size())
            audio.assign (out.begin() + (std::ptrdiff_t) latency, out.end());
    }

    /** 8192 samples (0.26 s) around the middle of part `index`. */
    const float* middleOf (size_t index, size_t length = 8192) const
    {
        const double end = index + 1 < starts.size() ? starts[index + 1] : (double) audio.size() / rate;
        // At 32000 Hz a part from 0.5 s to 1.0 s has its middle at sample 24000, so 8192 samples
        // around it begin at 19904. The middle has to lie at least length / 2 samples into the
        // audio; a window that runs past the end gives null.
        const auto from = (size_t) std::lround ((starts[index] + end) * 0.5 * rate) - length / 2;
        return from + length <= audio.size() ? audio.data() + from : nullptr;
    }

    std::vector<float> audio;
    std::vector<double> starts;
    double rate = 0.0;
};

double decibels (double power)
{
    // The small addend keeps the logarithm finite: zero power reads as -300 dB.
    return 10.0 * std::log10 (power + 1e-30);
}

/** Power of a stretch (Hann-windowed) below and above a frequency, and at the harmonics of f0 (their bins and the
    two beside each) against all of it. */
struct Spectrum
{
    double total = 0.0, below = 0.0, above = 0.0, harmonic = 0.0;
};
Spectrum spectrumOf (const float* x, size_t length, double rate, double splitHz, double f0)
{
    const auto X = qotest::hannSpectrum (x, length);
    Spectrum s;
    for (size_t k = 1; k < length / 2; ++k)
    {
        const double hz = (double) k * rate / (double) length, p = std::norm (X[k]);
        s.total += p;
        (hz < splitHz ? s.below : s.above) += p;
        // The distance to the nearest multiple of f0 is taken in Hz and may be one and a half
        // bins, 5.9 Hz for 8192 samples at 32000 Hz. At f0 = 220, 443 Hz counts for the second
        // harmonic and 450 Hz does not. Multiple 0 is excluded, or the lowest bins would count as
        // voiced.
        const double h = hz / f0;
        if (std::abs (h - std::round (h)) * f0 <= 1.5 * rate / (double) length && std::round (h) >= 1.0)
            s.harmonic += p;
    }
    return s;
}
}   // namespace

TEST (VowelVoice, ConsonantsAreHeardApartFromTheVowels)
{
    // "a", then each consonant between two "a"s, on A3; every part long enough to measure its middle.
    const float pitch = -1200.0f;
    // 1200 cents under 440 Hz is 220 Hz. spectrumOf looks for harmonics of this value, so it has
    // to change together with pitch.
    const double f0 = 220.0;
    // Part 1 is the reference vowel and the even parts from 2 on are the ones measured. The cases
    // name parts by index, so inserting one here shifts them.
    const SungPhrase sung ({ { "sil", 0.5 },  { "a", 0.5 }, { "s", 0.4 },  { "a", 0.5 }, { "sh", 0.4 }, { "a", 0.5 },
                             { "m", 0.4 },    { "a", 0.5 }, { "cl", 0.4 }, { "a", 0.5 }, { "k", 0.4 },  { "a", 0.5 },
                             { "sil", 0.5 } },
                           pitch);
    ASSERT_FALSE (sung.audio.empty());
    const double rate = sung.rate;
    // At 32000 Hz this is 0.256 s, well inside a consonant of 0.4 s, so the neighbouring vowels
    // stay out of the window. It must equal the default length of middleOf.
    constexpr size_t length = 8192;
    const float* vowel = sung.middleOf (1);
    ASSERT_NE (vowel, nullptr);
    const auto a = spectrumOf (vowel, length, rate, 3000.0, f0);
    EXPECT_GT (a.harmonic, 0.8 * a.total) << "a vowel is voiced";

    struct Case
    {
        size_t part;
        const char* what;
        double highShare;   // at least this share of the power above 3 kHz (a hiss)
        double lowShare;    // at least this share below 3 kHz
        bool voiced;        // most power at the harmonics
        double quieterDb;   // at least this much under the vowel
    };
    // A share of 0.0 asks for nothing. "sh" has to carry power on both sides of 3 kHz, at least 30
    // % above and 20 % below, while 80 % of "s" lies above.
    const Case cases[] = {
        { 2, "s: a hiss above 3 kHz", 0.8, 0.0, false, 3.0 },
        { 4, "sh: a hiss above 2 kHz, not only above 3 kHz", 0.3, 0.2, false, 3.0 },
        { 6, "m: a voiced murmur under the vowel", 0.0, 0.95, true, 6.0 },
        { 8, "cl: silent", 0.0, 0.0, false, 60.0 },
        { 10, "k: a noise burst", 0.0, 0.3, false, 3.0 },
        { 12, "sil: silent", 0.0, 0.0, false, 60.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const float* x = sung.middleOf (c.part);
        ASSERT_NE (x, nullptr);
        const auto s = spectrumOf (x, length, rate, 3000.0, f0);
        const double under = decibels (a.total) - decibels (s.total);
        std::cout << c.what << ": " << under << " dB under the vowel, " << 100.0 * s.above / (s.total + 1e-30)
                  << " % above 3 kHz, " << 100.0 * s.harmonic / (s.total + 1e-30) << " % at the harmonics\n";
        EXPECT_GE (under, c.quieterDb);
        // A limit of 60 dB marks the silent parts. What is left of them is too little for shares
        // of power to mean anything, so their check ends here.
        if (c.quieterDb >= 60.0)
            continue;
        EXPECT_LE (under, 40.0) << "heard at all";
        EXPECT_GE (s.above, c.highShare * s.total);
        EXPECT_GE (s.below, c.lowShare * s.total);
        // The two limits leave a gap: a part with 50 to 80 % of its power at the harmonics passes
        // as neither voiced nor unvoiced.
        if (c.voiced)
            EXPECT_GT (s.harmonic, 0.8 * s.total);
        else
            EXPECT_LT (s.harmonic, 0.5 * s.total);
    }
}
