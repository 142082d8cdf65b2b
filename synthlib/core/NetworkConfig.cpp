/*
 * Turns the parsed JSON of a model into plain structs and maps, then derives counts and a frame
 * period from them. The readers wrap the caller's picojson object in a ModelObject, look members
 * up by fixed keys and return their results by value, so no state is shared between calls. The
 * phoneme map and the NetworkConfig are read first, because FillSequenceBundleHead combines the
 * two with the presence flags that ConfigHasKey can supply.
 */
#include "synthlib/core/NetworkConfig.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "synthlib/core/ModelDocument.h"
#include "synthlib/core/ModelKeys.h"

namespace Dorn
{
namespace
{
constexpr const char* kConfigWhere = "model configuration";

// Indexes are stored as they come: nothing here rejects gaps, negative numbers or two names
// sharing one index, so the count functions below work from the largest index and not from the
// map's size.
NameIndexMap readNameIndexMap (const picojson::value& v)
{
    NameIndexMap map;
    for (const auto& [name, index] : v.get<picojson::object>())
        map[name] = ModelNumberToInt (index);
    return map;
}

const modelkeys::FixedKey& sectionKey (SectionMember member)
{
    // There is no default case, so a compiler can warn when a new SectionMember is not handled;
    // mainNetwork leaves the switch to reach the final return.
    switch (member)
    {
        case SectionMember::recurrent: return modelkeys::kNetRecurrentSection;
        case SectionMember::secondNetwork: return modelkeys::kNetSecondNetwork;
        case SectionMember::mainNetwork: break;
    }
    return modelkeys::kNetMainNetwork;
}

/** An optional integer read through single precision, then truncated. */
void readIntThroughFloat (const ModelObject& obj, MemberKey key, int32_t& field)
{
    // Going through float rounds large integers: 16777217 becomes 16777216, while 2.9 ends up as
    // 2. When readFloat returns false, field keeps the value it had, here the NetworkConfig
    // default.
    float f = 0.0f;
    if (obj.readFloat (key, f))
        field = ModelNumberToInt (picojson::value (static_cast<double> (f)));
}
}   // namespace

NameIndexMap ConfigReadNameIndexMap (const picojson::object& obj, NameIndexMapMember member)
{
    const ModelObject root (obj, kConfigWhere);
    if (member == NameIndexMapMember::voices)
    {
        const auto* voices = root.find (modelkeys::kNetVoiceMap);
        return voices != nullptr ? readNameIndexMap (*voices) : NameIndexMap {};
    }
    return readNameIndexMap (root.require (modelkeys::kNetPhonemeMap));
}

bool ConfigHasKey (const picojson::object& obj, SectionMember member)
{
    return ModelObject (obj, kConfigWhere).has (sectionKey (member));
}

ConfigSection ConfigReadSection (const picojson::object& obj, SectionMember member)
{
    // The return type is an object by value, so the section stays usable after obj is gone, at the
    // cost of copying everything in it.
    return ModelObject (obj, kConfigWhere).requireObject (sectionKey (member)).members();
}

ConfigSection ConfigReadNestedSection (const picojson::object& obj)
{
    // Both levels are required, so for a model whose recurrent section is optional, call
    // ConfigHasKey first.
    const ModelObject recurrent = ModelObject (obj, kConfigWhere).requireObject (modelkeys::kNetRecurrentSection);
    return recurrent.requireObject (modelkeys::kNetRecurrentSettings).members();
}

NetworkConfig ReadNetworkConfig (const picojson::object& root)
{
    using namespace modelkeys;
    NetworkConfig c;
    const ModelObject cfg = ModelObject (root, kConfigWhere).requireObject (kNetConfig);

    c.pitchRangeLow = cfg.requireFloat (kNetPitchRangeLow);
    c.pitchRangeHigh = cfg.requireFloat (kNetPitchRangeHigh);
    c.minPhonemeDuration = cfg.requireFloat (kNetMinPhonemeDuration);
    c.maxPhonemeDuration = cfg.requireFloat (kNetMaxPhonemeDuration);
    c.hopSize = cfg.requireInt (kNetHopSize);
    c.sampleRate = cfg.requireFloat (kNetSampleRate);

    c.featureKind = cfg.requireChoice (kNetFeatureKind,
                                       { { kOptFeatureKindSpectral, 1 },
                                         { kOptFeatureKindBands, 2 },
                                         { kOptFeatureKindBandsFft, 2 },
                                         { kOptFeatureKindBandsCepstral, 2 } },
                                       ChoiceCase::ignoreCase, 0);
    cfg.readChoice (kNetConditioningMode, c.conditioningMode, { { kOptFeatureKindBands, 0 } }, ChoiceCase::ignoreCase);
    // Depends on featureKind being set above. The size is required only for kind 2, which three of
    // the four option names select; for other kinds it is 0 and the key is not looked up.
    c.featureKindSize = c.featureKind == 2 ? cfg.requireInt (kNetFeatureKindSize) : 0;

    c.controlColumn = cfg.requireBool (kNetControlColumn) ? 1 : 0;
    cfg.readBool (kNetPhaseColumns, c.phaseColumns);

    // One list serves both columns so their option names cannot drift apart. Their defaults
    // differ, though: the first starts at 0 (absolute) and the second at 2 (none).
    const auto pitchColumnModes = { ModelChoice { kOptPitchColumnAbsolute, 0 },
                                    ModelChoice { kOptPitchColumnRelative, 1 },
                                    ModelChoice { kOptPitchColumnNone, 2 } };
    cfg.readChoice (kNetFirstPitchColumnMode, c.firstPitchColumnMode, pitchColumnModes, ChoiceCase::ignoreCase);
    cfg.readChoice (kNetSecondPitchColumnMode, c.secondPitchColumnMode, pitchColumnModes, ChoiceCase::ignoreCase);

    // These settings are optional, and the initializers in NetworkConfig are their defaults; some
    // are not zero, such as 1 for tableDivisions, so changing an initializer changes how files
    // without that key are read.
    cfg.readInt (kNetPitchContextCountFirst, c.pitchContextCountFirst);
    cfg.readInt (kNetPitchContextCountSecond, c.pitchContextCountSecond);
    cfg.readInt (kNetTableDivisions, c.tableDivisions);
    cfg.readInt (kNetFollowingContext, c.followingContext);
    cfg.readInt (kNetPrecedingContext, c.precedingContext);
    cfg.readInt (kNetTrailingFeatureCount, c.trailingFeatureCount);
    cfg.readBool (kNetClassFlagColumns, c.classFlagColumns);
    cfg.readBool (kNetFullContextEntries, c.fullContextEntries);
    cfg.readBool (kNetExtraFlag, c.extraFlag);

    cfg.readFloatList (kNetCoefficientList, c.coefficientList);
    cfg.readFloat (kNetCoefficientScale, c.coefficientScale);
    cfg.readInt (kNetExtraCodeWidth, c.extraCodeWidth);

    readIntThroughFloat (cfg, kNetAltSynthSettingA, c.altSynthSettingA);
    readIntThroughFloat (cfg, kNetAltSynthSettingB, c.altSynthSettingB);
    return c;
}

int32_t NameIndexMapVoiceCount (const NameIndexMap& map)
{
    // Starting at -1 makes an empty map give 0. Indexes 0, 1 and 4 give 5, since the gaps count
    // too.
    int32_t largest = -1;
    for (const auto& [name, index] : map)
        largest = std::max (largest, index);
    // Adding 1 to INT32_MAX would overflow a signed integer, which is undefined behaviour, so this
    // is checked before the return.
    if (largest == INT32_MAX)
        throw std::out_of_range ("voice index out of range");
    return largest + 1;
}

int32_t NameIndexMapPhonemeCount (const NameIndexMap& map)
{
    // Starting at 0, unlike the voice count, keeps the result at 1 or more even for an empty map.
    int32_t largest = 0;
    for (const auto& [name, index] : map)
        largest = std::max (largest, index);
    if (largest == INT32_MAX)
        throw std::out_of_range ("phoneme index out of range");
    return largest + 1;
}

void FillSequenceBundleHead (SequenceBundleHead& head, const NameIndexMap& phonemes, const NetworkConfig& config,
                             bool secondNetworkPresent, bool recurrentPresent)
{
    // The head keeps its own copy of the map, so the caller's map need not outlive it.
    head.phonemes = phonemes;
    head.phonemeCount = NameIndexMapPhonemeCount (phonemes);
    head.minPhonemeDuration = config.minPhonemeDuration;
    head.maxPhonemeDuration = config.maxPhonemeDuration;
    head.followingContext = config.followingContext;
    head.precedingContext = config.precedingContext;
    head.classFlagColumns = config.classFlagColumns;
    head.fullContextEntries = config.fullContextEntries;
    head.extraFlag = config.extraFlag;
    head.extraCodeWidth = config.extraCodeWidth;
    head.trailingFeatureCount = config.trailingFeatureCount;
    // Hop size over sample rate is the time one frame covers: 240 samples at 24000 per second give
    // 0.01. The division must be done in floating point, as an integer one would give 0 here.
    head.framePeriod = static_cast<float> (config.hopSize) / config.sampleRate;
    head.secondNetworkPresent = secondNetworkPresent ? 1 : 0;
    head.recurrentPresent = recurrentPresent ? 1 : 0;
}
}   // namespace Dorn
