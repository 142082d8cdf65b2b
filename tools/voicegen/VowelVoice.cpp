#include "tools/voicegen/VowelVoice.h"

#include "synthlib/core/FastActivations.h"
#include "synthlib/core/PhonemeClassTables.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

namespace voicegen
{
namespace
{
// How the designed networks carry a class from the phoneme to the envelope. The phrase network turns each frame's
// phoneme into its class's feature column: a gated unit per class whose tanh half reads the phoneme's one-hot and
// whose sigmoid half is held open, so a lone class gives tanh (g) x sigmoid (b), scaled back to 1 by the final
// layer; silence and breath (the silence's id) have no unit, so their columns are all 0. The frame network turns
// the columns into the envelopes the same way: one column of its final layer per class, over the silent envelope
// as the final bias. Each frame thus sings exactly its phoneme's class, and the synthesizer's 10 ms crossfade
// joins neighbouring phonemes.
constexpr float kGateGain = 1.0f;   // g: the tanh half's weight on a class's input
constexpr float kGateOpen = 8.0f;   // b: the sigmoid half's bias, which keeps it open

constexpr int32_t kPeriodicBands = 80;
constexpr int32_t kAperiodicBands = 20;
constexpr int32_t kHarmonicCount = 97;   // harmonics 1 .. 96: the whole band down to 167 Hz

constexpr double kSilentDb = -140.0;
constexpr double kVowelPeakDb = -20.0;   // every vowel's envelope peaks here

// Average formant frequencies (Hz) of the ten vowels of American English for the 33 men of Peterson, G. E. and
// Barney, H. L., "Control methods used in a study of the vowels", J. Acoust. Soc. Am. 24 (1952), 175-184,
// Table II. The symbols are the phoneme tables' spellings of those vowels.
struct Formants
{
    const char* symbol;
    double f1, f2, f3;
};
constexpr Formants kPublishedVowels[] = {
    { "iy", 270, 2290, 3010 }, { "ih", 390, 1990, 2550 }, { "eh", 530, 1840, 2480 }, { "ae", 660, 1720, 2410 },
    { "ah", 640, 1190, 2390 }, { "aa", 730, 1090, 2440 }, { "ao", 570, 840, 2410 },  { "uh", 440, 1020, 2240 },
    { "uw", 300, 870, 2240 },  { "er", 490, 1350, 1690 },
};
// Above the third formant every vowel has the upper resonances of a neutral tract; bandwidths (Hz) of the five.
constexpr double kUpperFormants[] = { 3500.0, 4500.0 };
constexpr double kBandwidths[] = { 90.0, 120.0, 180.0, 250.0, 300.0 };

/** The level in dB of a two-pole resonance at `hz`, 0 dB at 0 Hz (one stage of a cascade of formants). */
double resonanceDb (double hz, double formant, double bandwidth)
{
    const double b = bandwidth / 2.0;
    const double gain = (formant * formant + b * b)
        / std::sqrt (((hz - formant) * (hz - formant) + b * b) * ((hz + formant) * (hz + formant) + b * b));
    return 20.0 * std::log10 (gain);
}

/** A low-pass of the given order (6 dB an octave each) from `corner` on. */
double rollOffDb (double hz, double corner, int order)
{
    return -10.0 * std::log10 (1.0 + std::pow (hz / corner, 2.0 * order));
}

/** A band from `low` to `high` at `level`, falling 24 dB an octave outside. */
double bandDb (double hz, double low, double high, double level)
{
    const double f = std::max (hz, 1.0);
    return level + rollOffDb (f, high, 4) + rollOffDb (low, f, 4);
}

/** The cascade of a vowel's formants over the voice's source (falling 6 dB an octave from 200 Hz). */
double cascadeDb (const Formants& v, double hz)
{
    const double formants[] = { v.f1, v.f2, v.f3, kUpperFormants[0], kUpperFormants[1] };
    double level = rollOffDb (hz, 200.0, 1);
    for (size_t i = 0; i < 5; ++i)
        level += resonanceDb (hz, formants[i], kBandwidths[i]);
    return level;
}

/** An envelope moved so that its largest level below 5 kHz is `peak`. */
std::function<double (double)> withPeak (std::function<double (double)> shape, double peak)
{
    double largest = -1.0e9;
    for (double hz = 50.0; hz <= 5000.0; hz += 5.0)
        largest = std::max (largest, shape (hz));
    return [shape, offset = peak - largest] (double hz) { return shape (hz) + offset; };
}

const Formants& published (const char* symbol)
{
    for (const auto& v : kPublishedVowels)
        if (std::string (v.symbol) == symbol)
            return v;
    throw std::logic_error (std::string ("no formants for ") + symbol);
}

std::function<double (double)> vowel (const char* symbol, double peak = kVowelPeakDb)
{
    const Formants v = published (symbol);
    return withPeak ([v] (double hz) { return cascadeDb (v, hz); }, peak);
}

std::function<double (double)> silent()
{
    return [] (double) { return kSilentDb; };
}

std::function<double (double)> band (double low, double high, double level)
{
    return [=] (double hz) { return bandDb (hz, low, high, level); };
}

std::function<double (double)> quieter (std::function<double (double)> shape, double by)
{
    return [shape, by] (double hz) { return shape (hz) - by; };
}

/** The voice bar of voiced stops and fricatives: the fundamental region only, 18 dB under the vowels. */
std::function<double (double)> voiceBar()
{
    return withPeak ([] (double hz) { return resonanceDb (hz, 200.0, 150.0) + rollOffDb (hz, 300.0, 3); },
                     kVowelPeakDb - 18.0);
}

/** One timbre class: its name and its envelopes in dB at a frequency in Hz. The voiced envelope is the level of a
    harmonic there; the noise envelope the level of the noise part (a bin gain at which 0 dB is noise of unit
    variance). -140 dB or below is silence. */
struct VowelVoiceClass
{
    std::string name;
    std::function<double (double)> voicedDb;
    std::function<double (double)> noiseDb;
};

/** The classes in the order of their feature columns. */
std::vector<VowelVoiceClass> makeClasses()
{
    std::vector<VowelVoiceClass> classes;
    for (const auto& v : kPublishedVowels)
        classes.push_back ({ v.symbol, vowel (v.symbol), silent() });
    // Nasals: a murmur at 250 Hz with little above 500 Hz, 8 dB under the vowels.
    classes.push_back ({ "nasal",
                         withPeak ([] (double hz) { return resonanceDb (hz, 250.0, 100.0) + rollOffDb (hz, 450.0, 2); },
                                   kVowelPeakDb - 8.0),
                         silent() });
    // Liquids and glides: the vowel nearest each, 6 dB quieter.
    classes.push_back ({ "l", vowel ("uh", kVowelPeakDb - 6.0), silent() });
    classes.push_back ({ "r", vowel ("er", kVowelPeakDb - 6.0), silent() });
    classes.push_back ({ "y", vowel ("iy", kVowelPeakDb - 6.0), silent() });
    classes.push_back ({ "w", vowel ("uw", kVowelPeakDb - 6.0), silent() });
    // Voiceless fricatives and affricates: noise in the band of each, no voice.
    const auto s = band (4000.0, 10000.0, -28.0), sh = band (2000.0, 6500.0, -28.0), f = band (400.0, 12000.0, -44.0);
    classes.push_back ({ "s", silent(), s });
    classes.push_back ({ "sh", silent(), sh });
    classes.push_back ({ "f", silent(), f });
    // An aspiration: noise through the formants of a neutral vowel.
    classes.push_back ({ "h", silent(), vowel ("ah", -36.0) });
    // Voiceless stops: a short burst, low for the lips, high for the tongue's tip, in the middle for its back.
    classes.push_back ({ "p", silent(), band (300.0, 8000.0, -46.0) });
    classes.push_back ({ "t", silent(), band (3000.0, 9000.0, -38.0) });
    classes.push_back ({ "k", silent(), band (1500.0, 4000.0, -36.0) });
    // Voiced stops and fricatives: the voice bar under a weaker noise.
    classes.push_back ({ "b", voiceBar(), band (300.0, 6000.0, -52.0) });
    classes.push_back ({ "z", voiceBar(), quieter (s, 6.0) });
    classes.push_back ({ "zh", voiceBar(), quieter (sh, 6.0) });
    classes.push_back ({ "v", voiceBar(), quieter (f, 6.0) });
    // A closure: silent, though the gate leaves it open.
    classes.push_back ({ "cl", silent(), silent() });
    return classes;
}

/** The class name a symbol of the phoneme tables is sung with; "" for silence. */
std::string classNameOf (const std::string& symbol, int depth = 0)
{
    static const std::map<std::string, std::string> named {
        // vowels: each spelling to the published vowel it is nearest to
        { "iy", "iy" }, { "i", "iy" }, { "ii", "iy" }, { "ih", "ih" }, { "eh", "eh" }, { "e", "eh" }, { "ey", "eh" },
        { "ae", "ae" }, { "ah", "ah" }, { "ax", "ah" }, { "aa", "aa" }, { "a", "aa" }, { "ay", "aa" }, { "aw", "aa" },
        { "ao", "ao" }, { "o", "ao" }, { "ow", "ao" }, { "oy", "ao" }, { "wo", "ao" }, { "uh", "uh" }, { "uw", "uw" },
        { "u", "uw" }, { "er", "er" },
        // consonants
        { "n", "nasal" }, { "N", "nasal" }, { "m", "nasal" }, { "ny", "nasal" }, { "my", "nasal" }, { "ng", "nasal" },
        { "M", "nasal" }, { "l", "l" }, { "r", "r" }, { "ry", "r" }, { "y", "y" }, { "w", "w" }, { "s", "s" },
        { "ts", "s" }, { "sh", "sh" }, { "ch", "sh" }, { "C", "sh" }, { "hy", "sh" }, { "f", "f" }, { "th", "f" },
        { "h", "h" }, { "hh", "h" }, { "p", "p" }, { "py", "p" }, { "t", "t" }, { "ty", "t" }, { "k", "k" },
        { "ky", "k" }, { "b", "b" }, { "by", "b" }, { "d", "b" }, { "dy", "b" }, { "g", "b" }, { "gy", "b" },
        { "dh", "b" }, { "z", "z" }, { "zh", "zh" }, { "j", "zh" }, { "jh", "zh" }, { "v", "v" }, { "cl", "cl" },
        { "sil", "" }, { "Sil", "" }, { "SIL", "" }, { "br", "" }, { "Br", "" }, { "BR", "" },
    };
    if (const auto found = named.find (symbol); found != named.end())
        return found->second;
    // A Mandarin symbol sings as the English-style symbol it maps to.
    const auto& mandarin = Dorn::MandarinToEnglishPhonemeMap();
    if (const auto found = mandarin.find (symbol); found != mandarin.end() && depth == 0)
        return classNameOf (found->second, depth + 1);
    return "ah";   // anything else ("junk") as a neutral vowel
}

/** The gated unit's output for a lone class at full strength. */
float gatedUnit()
{
    return Dorn::fastTanh (kGateGain) * Dorn::fastSigmoid (kGateOpen);
}

/** One unit per class: one block of kernel 1 on one input tap (no history), leaky activations (linear for the
    positive values they see). */
NetworkShape classNetwork (int32_t classes)
{
    NetworkShape n;
    n.kind = Dorn::NetworkKind::causal;
    n.inputTaps = 1;
    n.kernelSize = 1;
    n.residualWidth = classes;
    n.dilations = { 1 };
    n.skipWidth = classes;
    n.postWidth = classes;
    n.postLayerCount = 1;
    n.skipActivation = Dorn::Activation::leakyRelu;
    n.postActivation = Dorn::Activation::leakyRelu;
    n.outputActivation = Dorn::Activation::none;
    return n;
}

/** The network's periodic value for a level in dB: (v + 1) x 70 - 140 dB. */
float periodicValue (double db)
{
    return float ((std::clamp (db, kSilentDb, 0.0) + 140.0) / 70.0 - 1.0);
}

/** The network's aperiodic value for an offset in dB: (v + 1) x 120 - 120 dB; the offset is added to the
    periodic level where the noise is shaped, and the synthesizer reads it up to 140 dB. */
float aperiodicValue (double db)
{
    return float ((std::clamp (db, -120.0, 140.0) + 120.0) / 120.0 - 1.0);
}

/** Where band j of `count` bands lies (Hz) on the envelopes' axis: evenly on the mel scale from 0 Hz to half
    the rate. */
double bandHz (int32_t j, int32_t count, double sampleRate)
{
    const double top = 2595.0 * std::log10 (1.0 + sampleRate / 2.0 / 700.0);
    return 700.0 * (std::pow (10.0, double (j) * top / double (count - 1) / 2595.0) - 1.0);
}

/** The frame network's outputs for a class: its periodic levels, then its noise as offsets to them. */
std::vector<float> classOutputs (const VowelVoiceClass& c, const TimbreModelShape& s)
{
    std::vector<float> out;
    for (int32_t j = 0; j < s.periodicBandCount; ++j)
        out.push_back (periodicValue (c.voicedDb (bandHz (j, s.periodicBandCount, s.sampleRate))));
    for (int32_t j = 0; j < s.aperiodicBandCount; ++j)
    {
        const double hz = bandHz (j, s.aperiodicBandCount, s.sampleRate);
        const double voiced = std::clamp (c.voicedDb (hz), kSilentDb, 0.0);
        out.push_back (aperiodicValue (c.noiseDb (hz) - voiced));
    }
    return out;
}

const std::map<std::string, int32_t>& phonemeMap()
{
    static const std::map<std::string, int32_t> map = NeutralPhonemeMap();
    return map;
}
const std::vector<VowelVoiceClass>& VowelVoiceClasses()
{
    static const std::vector<VowelVoiceClass> classes = makeClasses();
    return classes;
}

/** The class a phoneme symbol is sung with, an index into VowelVoiceClasses; -1 for silence (silence, breath and
    every symbol that the phoneme map gives the silence's id, or does not hold). */
int VowelVoiceClassOf (const std::string& symbol)
{
    const auto id = phonemeMap().find (symbol);
    if (id == phonemeMap().end() || id->second == 0)
        return -1;
    const auto name = classNameOf (symbol);
    const auto& classes = VowelVoiceClasses();
    for (size_t c = 0; c < classes.size(); ++c)
        if (classes[c].name == name)
            return int (c);
    return -1;
}

}   // namespace

TimbreModelShape VowelTimbreShape()
{
    TimbreModelShape s;
    s.phonemes = phonemeMap();
    s.periodicBandCount = kPeriodicBands;
    s.aperiodicBandCount = kAperiodicBands;
    s.harmonicCount = kHarmonicCount;
    s.noiseModelMode = 0;
    s.noiseVariant = true;
    const auto& classes = VowelVoiceClasses();
    const int32_t K = int32_t (classes.size());
    const size_t Kz = size_t (K);
    s.featureWidth = K;
    s.mainNetwork = classNetwork (K);
    s.frameNetwork = classNetwork (K);
    const float unit = gatedUnit();

    // The phrase network: the phoneme's one-hot (after the entry's duration value) to its class's unit.
    const auto main = TimbreMainNetworkShape (s);
    auto phrase = NetworkZeroTensors (main);
    const size_t I = size_t (main.inputWidth());
    for (const auto& [symbol, id] : s.phonemes)
        if (const int c = VowelVoiceClassOf (symbol); c >= 0)
            phrase.input.weight[size_t (c) * I + 1 + size_t (id)] = 1.0f;
    auto& block = phrase.blocks.at (0);
    for (size_t c = 0; c < Kz; ++c)
    {
        block.dilated.weight[c * Kz + c] = kGateGain;
        block.dilated.bias[Kz + c] = kGateOpen;
        block.skip.weight[c * Kz + c] = 1.0f;
        phrase.post.at (0).at (0).weight[c * Kz + c] = 1.0f;
        phrase.finals.at (0).weight[c * Kz + c] = 1.0f / unit;
    }
    s.mainTensors = phrase;

    // The frame network: feature column c to class c's envelopes over the silent ones; the band levels it is fed
    // back are not read (their weights are 0), nor are the pitch columns and the decoder group.
    const auto frameShape = TimbreFrameNetworkShape (s);
    auto frame = NetworkZeroTensors (frameShape);
    const size_t UE = size_t (frameShape.conditioningWidth + frameShape.embeddingWidth);
    const size_t O = size_t (s.frameNetworkOutputs());
    const auto silence = classOutputs ({ "silence", silent(), silent() }, s);
    auto& frameBlock = frame.blocks.at (0);
    for (size_t c = 0; c < Kz; ++c)
    {
        frameBlock.conditioning[c * UE + c] = kGateGain;
        frameBlock.dilated.bias[Kz + c] = kGateOpen;
        frameBlock.skip.weight[c * Kz + c] = 1.0f;
        frame.post.at (0).at (0).weight[c * Kz + c] = 1.0f;
        const auto levels = classOutputs (classes[c], s);
        for (size_t o = 0; o < O; ++o)
            frame.finals.at (0).weight[o * Kz + c] = (levels[o] - silence[o]) / unit;
    }
    std::copy (silence.begin(), silence.end(), frame.finals.at (0).bias.begin());
    s.frameTensors = frame;
    return s;
}

VoiceModelFiles VowelVoiceModelFiles()
{
    auto models = NeutralVoiceModelFiles();   // its pitch and timing models sing the written pitches
    models.timbre = TimbreModelFile (VowelTimbreShape(), TimbreWeights::zero, 1);
    return models;
}

std::string WriteVowelVoice (const std::string& folder)
{
    return WriteVoiceFolder (folder, VowelVoiceModelFiles(),
                             { kVowelTimbreFile, kVowelPitchFile, kVowelTimingFile, kVowelConfigurationFile });
}
}   // namespace voicegen
