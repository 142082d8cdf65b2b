#pragma once
// The fixed names of an installed voice bank, the installed-voice registry's location and keys, and the
// vpl payload's keystream seed. The voice-bank library reads installations with them and
// tools/voicegen writes test installations with them, so both always agree. Free of JUCE.
//
// File and folder names are assembled when asked for rather than kept as whole literals.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace VoiceBank::Settings
{
//==============================================================================
// Installed-voice registry: an XML property list below the common application-data root.

/** Folders below the common root that hold the registry file, in order. */
inline std::vector<std::string> registryFolderParts()
{
    return { std::string ("Rozov") + " " + "Instruments", std::string ("Voice") + "Database" };
}

inline std::string registryFileName()
{
    return std::string ("Installed") + "Voices" + "." + "plist";
}

// Keys of the property list: the top-level section, the voice table inside it, the attributes of one
// voice and the numbers of its version dictionary.
inline constexpr const char* kRegistrySectionKey = "VoiceDatabase";
inline constexpr const char* kRegistryVoiceTableKey = "Voices";
inline constexpr const char* kVoiceNameKey = "Name";
inline constexpr const char* kVoiceText2Key = "Text2";
inline constexpr const char* kVoiceText3Key = "Text3";
inline constexpr const char* kVoiceRelativePathKey = "RelativePath";
inline constexpr const char* kVoiceText5Key = "Text5";
inline constexpr const char* kVoiceSingerIdsKey = "SingerIds";
inline constexpr const char* kVoiceTimingSingerKey = "TimingSinger";
inline constexpr const char* kVoiceBaseFolderKey = "BaseFolder";
inline constexpr const char* kVoiceVersionKey = "Version";
inline constexpr const char* kVersionMajorKey = "Major";
inline constexpr const char* kVersionMinorKey = "Minor";
inline constexpr const char* kVersionThirdKey = "Third";

//==============================================================================
// Files of one voice bank.

/** The folder below the product's common application-data folder that holds the component folders. */
inline std::string componentRootName()
{
    return std::string ("Compo") + "nents";
}

/** The two folders below componentRootName() searched for a voice's component folder, first to last. */
inline std::array<std::string, 2> componentCandidateNames()
{
    return { std::string ("Voice") + "Banks", std::string ("Shared") + "Voice" + "Banks" };
}

/** The signed component metadata file inside a component folder. */
inline std::string metadataFileName()
{
    return std::string ("component") + "." + "vpl";
}

/** Model file extensions (with the dot): the voice data path takes one of them for each model. */
inline std::string timbreModelExtension()
{
    return std::string (".") + "vtbr";
}
inline std::string pitchModelExtension()
{
    return std::string (".") + "vpit";
}
inline std::string timingModelExtension()
{
    return std::string (".") + "vtmg";
}

/** The base name of the shared default models, without extension. */
inline std::string defaultModelName()
{
    return std::string ("de") + "fault";
}

/** Three folders below the common root that hold the shared default models, in order. */
inline std::array<std::string, 3> sharedModelFolderParts()
{
    return { std::string ("Rozov") + " " + "Instruments", std::string ("Shared") + "Voice" + "Data",
             std::string ("Mo") + "dels" };
}

/** The timing singer of a voice that uses the shared default timing model: singer 0, which every timing
    model has. */
inline constexpr int kSharedTimingSinger = 0;

//==============================================================================
// vpl resources.

/** Initial keystream state (x, y, z, w) that scrambles every vpl payload. */
inline constexpr std::array<uint32_t, 4> kVplScramblerSeed { 0x5eed7a1cu, 0x0b5c2d93u, 0xc41e6f08u, 0x7d2a9b35u };
}   // namespace VoiceBank::Settings
