#pragma once
// The vowel voice, the demo voice: a timbre model whose designed networks give every phoneme class a spectral
// envelope of its own, with the neutral voice's pitch and timing models, so each note is sung at its written pitch
// on the vowel of its lyric. Vowels have formant peaks at published average formant frequencies; nasals, liquids
// and glides are quieter voiced envelopes; fricatives and stops are shaped noise (the voiced ones over a low voice
// bar); silence, breath and closures are silent. Written deterministically: the same bytes on every run.
#include "tools/voicegen/NeutralVoice.h"
#include "tools/voicegen/TimbreModelBuilder.h"

#include <functional>
#include <string>
#include <vector>

namespace voicegen
{
/** One timbre class of the vowel voice: its name and its envelopes in dB at the given frequencies (Hz). The
    voiced envelope is the level of a harmonic there; the noise envelope is the level of the noise part (a bin
    gain at which 0 dB is noise of unit variance). A level of -140 dB or below is silence. */
struct VowelVoiceClass
{
    std::string name;
    std::function<double (double)> voicedDb;
    std::function<double (double)> noiseDb;
};

/** The classes in the order of their feature columns. */
const std::vector<VowelVoiceClass>& VowelVoiceClasses();

/** The class a phoneme symbol is sung with: an index into VowelVoiceClasses, or -1 for silence (silence, breath
    and every symbol that the phoneme map gives the silence's id). */
int VowelVoiceClassOf (const std::string& symbol);

/** The vowel voice's timbre model: the neutral voice's sizes and phoneme map, with 80 periodic and 20 aperiodic
    bands, shaped noise and 96 harmonics, and the designed phrase and frame networks. */
TimbreModelShape VowelTimbreShape();

VoiceModelFiles VowelVoiceModelFiles();

inline constexpr const char* kVowelTimbreFile = "vowels.vtbr";
inline constexpr const char* kVowelPitchFile = "vowels.vpit";
inline constexpr const char* kVowelTimingFile = "vowels.vtmg";
inline constexpr const char* kVowelConfigurationFile = "vowels.json";

/** Writes the three model files and the configuration into `folder` (created when missing), the configuration
    naming the models by absolute paths. Answers the configuration's path. */
std::string WriteVowelVoice (const std::string& folder);
}   // namespace voicegen
