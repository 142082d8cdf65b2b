#pragma once
// The vowel voice, the demo voice: a timbre model whose designed networks give every phoneme class a spectral
// envelope of its own, with the neutral voice's pitch and timing models, so each note is sung at its written pitch
// on the vowel of its lyric. Vowels have formant peaks at published average formant frequencies; nasals, liquids
// and glides are quieter voiced envelopes; fricatives and stops are shaped noise (the voiced ones over a low voice
// bar); silence, breath and closures are silent. Written deterministically: the same bytes on every run.
#include "tools/voicegen/NeutralVoice.h"
#include "tools/voicegen/TimbreModelBuilder.h"

#include <string>

namespace voicegen
{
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
