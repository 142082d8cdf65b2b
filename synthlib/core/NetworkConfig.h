#pragma once
// Readers for the small JSON items that say how a pitch or timbre model uses its networks:
// name-index maps, network sections, the 27-setting NetworkConfig and the head of the
// SequenceBundle that whole-sequence inference reads.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "synthlib/core/Json.h"

namespace Dorn
{
/** Ordered map from a name to its index (byte-wise name order). */
using NameIndexMap = std::map<std::string, int32_t>;

/** A deep copy of the members of one JSON object. */
using ConfigSection = picojson::object;

/** Frame, audio and input settings of a pitch or timbre model. */
struct NetworkConfig
{
    float pitchRangeLow = 0.0f;
    float pitchRangeHigh = 0.0f;
    float minPhonemeDuration = 0.0f;
    float maxPhonemeDuration = 0.0f;
    int32_t hopSize = 0;
    float sampleRate = 0.0f;
    int32_t featureKindSize = 0;
    int32_t featureKind = 0;
    int32_t conditioningMode = 1;
    std::vector<float> coefficientList;
    float coefficientScale = 1.0f;   // fixed default when the file has none
    uint8_t controlColumn = 0;
    uint8_t phaseColumns = 0;
    int32_t firstPitchColumnMode = 0;
    int32_t secondPitchColumnMode = 2;
    int32_t pitchContextCountFirst = 0;
    int32_t pitchContextCountSecond = 0;
    int32_t tableDivisions = 1;
    int32_t precedingContext = 0;
    int32_t followingContext = 0;
    int32_t trailingFeatureCount = 0;
    uint8_t classFlagColumns = 0;
    uint8_t fullContextEntries = 0;
    uint8_t extraFlag = 0;
    int32_t extraCodeWidth = 0;
    int32_t altSynthSettingA = 0;
    int32_t altSynthSettingB = 1;
};

/** The part of a SequenceBundle that both model creates fill from the phoneme map and the
    NetworkConfig; the networks follow it in SequenceBundle (SequenceInference.h). */
struct SequenceBundleHead
{
    NameIndexMap phonemes;
    int32_t phonemeCount = 1;
    float minPhonemeDuration = 0.0f;
    float maxPhonemeDuration = 0.0f;
    int32_t followingContext = 0;
    int32_t precedingContext = 0;
    uint8_t classFlagColumns = 0;
    uint8_t fullContextEntries = 0;
    uint8_t extraFlag = 0;
    int32_t extraCodeWidth = 0;
    int32_t trailingFeatureCount = 0;
    float framePeriod = 0.0f;
    uint8_t secondNetworkPresent = 0;
    uint8_t recurrentPresent = 0;
};

// ---- readers ----------------------------------------------------------------------------

/** The two name-index maps of a model: voices (absent key: empty map) and phonemes (required). */
enum class NameIndexMapMember
{
    voices,
    phonemes
};

/** The sections that hold the tensors of one network part each. */
enum class SectionMember
{
    recurrent,       ///< optional
    secondNetwork,   ///< optional
    mainNetwork      ///< required
};

/** Reads a name-index map: every member's number truncated toward zero. */
NameIndexMap ConfigReadNameIndexMap (const picojson::object& obj, NameIndexMapMember member);

/** Whether obj holds the section's key, whatever its value. */
bool ConfigHasKey (const picojson::object& obj, SectionMember member);

/** A copy of the members of the object stored under the section's key. */
ConfigSection ConfigReadSection (const picojson::object& obj, SectionMember member);

/** The recurrent settings object nested inside the recurrent section (its sizes). */
ConfigSection ConfigReadNestedSection (const picojson::object& obj);

/** Reads the configuration object held by obj under its key. */
NetworkConfig ReadNetworkConfig (const picojson::object& obj);

/** Voice count: largest index + 1, counted from -1 (empty map: 0). */
int32_t NameIndexMapVoiceCount (const NameIndexMap& map);
/** Phoneme count: max (0, largest index) + 1 (empty map: 1). */
int32_t NameIndexMapPhonemeCount (const NameIndexMap& map);

/** Fills the SequenceBundle head from the phoneme map, the settings and the two presence flags. */
void FillSequenceBundleHead (SequenceBundleHead& head, const NameIndexMap& phonemes, const NetworkConfig& config,
                             bool secondNetworkPresent, bool recurrentPresent);
}   // namespace Dorn
