/*
 * Builds a complete neutral voice in memory and writes voices to disk as three model files plus a
 * JSON configuration that points to them. The voice command picks the neutral or the vowel voice,
 * and for the neutral one the models are built first and then handed to the general folder writer.
 * That writer puts the configuration last, because it records the paths of the models.
 */
#include "tools/voicegen/NeutralVoice.h"

#include "tools/voicegen/ModelWriter.h"
#include "tools/voicegen/PitchModelBuilder.h"
#include "tools/voicegen/TimbreModelBuilder.h"
#include "tools/voicegen/TimingModelBuilder.h"
#include "tools/voicegen/VowelVoice.h"

#include "synthlib/core/PhonemeClassTables.h"

#include <filesystem>
#include <set>
#include <ostream>
#include "synthlib/core/Json.h"
#include <stdexcept>

namespace voicegen
{
// Collects the sung symbols in a set, which sorts them and merges those found in several classes,
// then numbers them after the first two classes have been given id 0.
std::map<std::string, int32_t> NeutralPhonemeMap()
{
    // Silence is 0. A breath shares the silence's id, so the synthesizer's gate keeps a rest silent up to 0.1 s
    // before the next note (the timing run turns every short silence before a note into a breath). Every other
    // symbol the engine classifies is sung, each with an id of its own from 2 in byte order.
    const auto& classes = Dorn::SilenceSymbols();
    std::set<std::string> sung (Dorn::VowelSymbols().begin(), Dorn::VowelSymbols().end());
    for (size_t c = 2; c < classes.size(); ++c)
        sung.insert (classes[c].begin(), classes[c].end());
    std::map<std::string, int32_t> map;
    for (size_t c = 0; c < 2 && c < classes.size(); ++c)
        for (const auto& symbol : classes[c])
            map[symbol] = 0;
    int32_t id = 2;
    // The id advances only when the symbol was really inserted. One already mapped to 0 keeps that
    // id and leaves no gap: if "b" is taken among "a", "b" and "c", then "a" gets 2 and "c" gets
    // 3.
    for (const auto& symbol : sung)
        if (map.emplace (symbol, id).second)
            ++id;
    return map;
}

NeutralVoiceModels NeutralVoiceModelFiles()
{
    NeutralVoiceModels models;
    TimbreModelShape timbreShape;
    timbreShape.constantFrameOutputs = NeutralFrameOutputs (timbreShape);
    timbreShape.phonemes = NeutralPhonemeMap();
    models.timbre = TimbreModelFile (timbreShape, TimbreWeights::constant, 1);
    // The pitch model frames the song at the timbre model's rate and hop, as the instrument requires.
    auto pitchShape = PitchNeutralShape();
    // Copied from the timbre shape, not repeated as numbers, so a change of its defaults carries
    // over to the pitch model.
    pitchShape.sampleRate = timbreShape.sampleRate;
    pitchShape.hopSize = timbreShape.hopSize;
    models.pitch = PitchModelFile (pitchShape, PitchWeights::neutral, 1);
    const TimingModelShape timingShape;
    // The same shape goes to both calls, so the weights have the sizes the file declares.
    models.timing = TimingModelFile (timingShape, TimingZeroWeights (timingShape), 1);
    return models;
}

// Stores the paths exactly as given; WriteVoiceFolder passes absolute ones. The result is indented
// JSON.
std::string NeutralVoiceConfiguration (const std::string& timbrePath, const std::string& pitchPath,
                                       const std::string& timingPath)
{
    picojson::object configuration;
    configuration["TIMBRE_MODEL"] = picojson::value (timbrePath);
    configuration["PITCH_MODEL"] = picojson::value (pitchPath);
    configuration["TIMING_MOODEL"] = picojson::value (timingPath);
    configuration["TIMING_SINGER"] = picojson::value ((double) kNeutralTimingSinger);
    configuration["DEFAULT_SINGER_ID"] = picojson::value ((double) kNeutralDefaultSinger);
    configuration["DEFAULT_PITCH_SINGER_ID"] = picojson::value ((double) kNeutralDefaultPitchSinger);
    configuration["USE_PITCH_MODEL_ENCODER"] = picojson::value (true);
    return picojson::value (configuration).serialize (true);
}

std::string WriteVoiceFolder (const std::string& folder, const VoiceModelFiles& models, const VoiceFileNames& names)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Absolute paths let the configuration be used from any working directory, but they go stale
    // once the folder is moved.
    const auto root = fs::absolute (fs::path (folder), error);
    if (error)
        throw std::runtime_error ("cannot resolve " + folder);
    // An existing folder is no error, so its files are overwritten. The is_directory test covers a
    // path that exists as something else.
    fs::create_directories (root, error);
    if (error || ! fs::is_directory (root))
        throw std::runtime_error ("cannot create " + root.string());

    // File names should be relative, because joining an absolute path would discard the root.
    const auto timbre = (root / names.timbre).string();
    const auto pitch = (root / names.pitch).string();
    const auto timing = (root / names.timing).string();
    WriteFile (timbre, models.timbre);
    WriteFile (pitch, models.pitch);
    WriteFile (timing, models.timing);

    const auto configurationPath = (root / names.configuration).string();
    const auto text = NeutralVoiceConfiguration (timbre, pitch, timing);
    // Written after the models, so in a new folder a configuration appears only once all three are
    // in place. An earlier failure throws and leaves the files already written.
    WriteFile (configurationPath,
               std::span<const uint8_t> (reinterpret_cast<const uint8_t*> (text.data()), text.size()));
    return configurationPath;
}

std::string WriteNeutralVoice (const std::string& folder)
{
    return WriteVoiceFolder (folder, NeutralVoiceModelFiles(),
                             { kNeutralTimbreFile, kNeutralPitchFile, kNeutralTimingFile, kNeutralConfigurationFile });
}

int RunVoiceCommand (const std::vector<std::string>& args, std::ostream& out)
{
    bool neutral = false, vowels = false;
    std::vector<std::string> paths;
    for (size_t i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--neutral")
            neutral = true;
        else if (args[i] == "--vowels")
            vowels = true;
        else
            paths.push_back (args[i]);
    }
    // Equal flags mean both or neither were given, and either case is refused. Unknown options
    // count as paths, so they usually fail the size test.
    if (neutral == vowels || paths.size() != 1)
        throw std::invalid_argument ("voice needs --neutral DIR or --vowels DIR");
    out << "wrote " << (neutral ? WriteNeutralVoice (paths[0]) : WriteVowelVoice (paths[0])) << "\n";
    return 0;
}
}   // namespace voicegen
