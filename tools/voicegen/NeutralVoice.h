#pragma once
// The neutral voice: a timbre model with constant outputs (a steady tone at each note's pitch, every
// harmonic at -30 dB), the pitch model whose generator returns the written pitch, a timing model with zero
// weights, and the model configuration naming the three. The instrument sings every note of a song at its
// written pitch with it, in one steady timbre whatever the lyric: for checks that want that timbre. The demo voice,
// which sings the lyric's vowels, is the vowel voice (VowelVoice.h).
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace voicegen
{
/** The three model files of a voice, as bytes. */
struct VoiceModelFiles
{
    std::vector<uint8_t> timbre, pitch, timing;
};
using NeutralVoiceModels = VoiceModelFiles;
NeutralVoiceModels NeutralVoiceModelFiles();

/** The neutral timbre model's phoneme map: every symbol the engine's phoneme classes list, so real lyrics
    sing; silence and breath have the silence's id 0. */
std::map<std::string, int32_t> NeutralPhonemeMap();

/** The singer numbers the neutral voice's configuration names. */
inline constexpr int32_t kNeutralTimingSinger = 0;
inline constexpr int32_t kNeutralDefaultSinger = 0;
inline constexpr int32_t kNeutralDefaultPitchSinger = 0;

/** The file names written into the voice's folder. */
inline constexpr const char* kNeutralTimbreFile = "neutral.vtbr";
inline constexpr const char* kNeutralPitchFile = "neutral.vpit";
inline constexpr const char* kNeutralTimingFile = "neutral.vtmg";
inline constexpr const char* kNeutralConfigurationFile = "neutral.json";

/** The model configuration (plain JSON) naming the three model files by the paths given. */
std::string NeutralVoiceConfiguration (const std::string& timbrePath, const std::string& pitchPath,
                                       const std::string& timingPath);

/** Writes the three model files and the configuration into `folder` (created when missing); the
    configuration names the models by absolute paths. Answers the configuration's path. */
std::string WriteNeutralVoice (const std::string& folder);

/** The file names of a voice's folder: the three models and the configuration. */
struct VoiceFileNames
{
    const char *timbre, *pitch, *timing, *configuration;
};
/** Writes a voice's models and its configuration (naming them by absolute paths) into `folder`, created when
    missing. Answers the configuration's path. */
std::string WriteVoiceFolder (const std::string& folder, const VoiceModelFiles& models, const VoiceFileNames& names);

/** The voicegen "voice" command: voice --neutral DIR or voice --vowels DIR. args[0] is "voice". */
int RunVoiceCommand (const std::vector<std::string>& args, std::ostream& out);
}   // namespace voicegen
