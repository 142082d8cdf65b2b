#include "synthlib/core/NetworkConfig.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "synthlib/core/ModelKeys.h"

namespace Dorn
{
namespace
{
const picojson::value* findKey (const picojson::object& obj, const char* key)
{
    return JsonFind (obj, key);
}

const picojson::value& requireKey (const picojson::object& obj, const char* key, const char* what)
{
    if (auto* v = findKey (obj, key))
        return *v;
    throw std::runtime_error (std::string ("missing model entry: ") + what);
}

/** Index (0-based) of the first option digest the lower-cased string equals, or -1. */
int matchOption (const picojson::value& v, std::initializer_list<const char*> options)
{
    const auto s = LowerAscii (v.get<std::string>());
    int i = 0;
    for (auto* o : options)
    {
        if (s == o)
            return i;
        ++i;
    }
    return -1;
}

NameIndexMap readNameIndexMap (const picojson::value& v)
{
    NameIndexMap map;
    for (const auto& [name, index] : v.get<picojson::object>())
        map[name] = ConfigNumberToInt (index);
    return map;
}

ConfigSection readSection (const picojson::object& obj, const char* key, const char* what)
{
    return requireKey (obj, key, what).get<picojson::object>();
}
}   // namespace

int32_t ConfigNumberToInt (const picojson::value& v)
{
    const double d = v.get<double>();
    const double t = std::trunc (d);
    if (! std::isfinite (t) || t < -2147483648.0 || t > 2147483647.0)
        throw std::out_of_range ("model setting out of the integer range");
    return static_cast<int32_t> (t);
}

float ConfigNumberToFloat (const picojson::value& v)
{
    const double d = v.get<double>();
    if (std::fabs (d) > static_cast<double> (std::numeric_limits<float>::max()))
        throw std::out_of_range ("model setting out of the single-precision range");
    return static_cast<float> (d);
}

NameIndexMap ConfigReadNameIndexMap (const picojson::object& obj, NameIndexMapMember member)
{
    if (member == NameIndexMapMember::voices)
    {
        if (auto* v = findKey (obj, modelkeys::kNetVoiceMap.digest))
            return readNameIndexMap (*v);
        return {};
    }
    return readNameIndexMap (requireKey (obj, modelkeys::kNetPhonemeMap.digest, "phoneme map"));
}

namespace
{
const char* sectionKey (SectionMember member)
{
    switch (member)
    {
        case SectionMember::recurrent: return modelkeys::kNetRecurrentSection.digest;
        case SectionMember::secondNetwork: return modelkeys::kNetSecondNetwork.digest;
        case SectionMember::mainNetwork: break;
    }
    return modelkeys::kNetMainNetwork.digest;
}
}   // namespace

bool ConfigHasKey (const picojson::object& obj, SectionMember member)
{
    return findKey (obj, sectionKey (member)) != nullptr;
}

ConfigSection ConfigReadSection (const picojson::object& obj, SectionMember member)
{
    return readSection (obj, sectionKey (member), "network section");
}

ConfigSection ConfigReadNestedSection (const picojson::object& obj)
{
    const auto recurrent = ConfigReadSection (obj, SectionMember::recurrent);
    return readSection (recurrent, modelkeys::kNetRecurrentSettings.digest, "recurrent settings section");
}

NetworkConfig ReadNetworkConfig (const picojson::object& root)
{
    NetworkConfig c;
    c.coefficientList.clear();
    const auto& obj = requireKey (root, modelkeys::kNetConfig.digest, "network configuration").get<picojson::object>();

    auto number = [&] (const char* key, const char* what) -> const picojson::value&
    { return requireKey (obj, key, what); };
    auto readFloat = [&] (const char* key, const char* what) { return ConfigNumberToFloat (number (key, what)); };
    auto readInt = [&] (const char* key, const char* what) { return ConfigNumberToInt (number (key, what)); };
    auto optInt = [&] (const char* key, int32_t& field)
    {
        if (auto* v = findKey (obj, key))
            field = ConfigNumberToInt (*v);
    };
    auto optBool = [&] (const char* key, uint8_t& field)
    {
        if (auto* v = findKey (obj, key))
            field = v->get<bool>() ? 1 : 0;
    };
    // Read through single precision, then truncated.
    auto optIntViaFloat = [&] (const char* key, int32_t& field)
    {
        if (auto* v = findKey (obj, key))
        {
            const float f = ConfigNumberToFloat (*v);
            field = ConfigNumberToInt (picojson::value (static_cast<double> (f)));
        }
    };

    c.pitchRangeLow = readFloat (modelkeys::kNetPitchRangeLow.digest, "pitch range low");
    c.pitchRangeHigh = readFloat (modelkeys::kNetPitchRangeHigh.digest, "pitch range high");
    c.minPhonemeDuration = readFloat (modelkeys::kNetMinPhonemeDuration.digest, "minimum phoneme duration");
    c.maxPhonemeDuration = readFloat (modelkeys::kNetMaxPhonemeDuration.digest, "maximum phoneme duration");
    c.hopSize = readInt (modelkeys::kNetHopSize.digest, "hop size");
    c.sampleRate = readFloat (modelkeys::kNetSampleRate.digest, "sample rate");

    c.firstPitchColumnMode = 0;
    c.secondPitchColumnMode = 2;
    c.pitchContextCountFirst = 0;
    c.pitchContextCountSecond = 0;
    c.tableDivisions = 1;
    c.precedingContext = 0;
    c.followingContext = 0;
    c.trailingFeatureCount = 0;
    c.classFlagColumns = c.fullContextEntries = c.extraFlag = 0;
    c.altSynthSettingA = 0;
    c.altSynthSettingB = 1;

    const int kind =
        matchOption (number (modelkeys::kNetFeatureKind.digest, "feature kind"),
                     { modelkeys::kOptFeatureKindSpectral.digest, modelkeys::kOptFeatureKindBands.digest,
                       modelkeys::kOptFeatureKindBandsFft.digest, modelkeys::kOptFeatureKindBandsCepstral.digest });
    c.featureKind = kind == 0 ? 1 : (kind > 0 ? 2 : 0);

    c.conditioningMode = 1;
    if (auto* v = findKey (obj, modelkeys::kNetConditioningMode.digest))
        if (matchOption (*v, { modelkeys::kOptFeatureKindBands.digest }) == 0)
            c.conditioningMode = 0;

    c.featureKindSize = c.featureKind == 2 ? readInt (modelkeys::kNetFeatureKindSize.digest, "feature kind size") : 0;

    c.controlColumn = number (modelkeys::kNetControlColumn.digest, "control column").get<bool>() ? 1 : 0;
    c.phaseColumns = 0;
    optBool (modelkeys::kNetPhaseColumns.digest, c.phaseColumns);

    auto pitchColumnMode = [&] (const char* key, int32_t& field)
    {
        if (auto* v = findKey (obj, key))
        {
            const int m =
                matchOption (*v,
                             { modelkeys::kOptPitchColumnAbsolute.digest, modelkeys::kOptPitchColumnRelative.digest,
                               modelkeys::kOptPitchColumnNone.digest });
            if (m >= 0)
                field = m;
        }
    };
    pitchColumnMode (modelkeys::kNetFirstPitchColumnMode.digest, c.firstPitchColumnMode);
    pitchColumnMode (modelkeys::kNetSecondPitchColumnMode.digest, c.secondPitchColumnMode);

    optInt (modelkeys::kNetPitchContextCountFirst.digest, c.pitchContextCountFirst);
    optInt (modelkeys::kNetPitchContextCountSecond.digest, c.pitchContextCountSecond);
    optInt (modelkeys::kNetTableDivisions.digest, c.tableDivisions);
    optInt (modelkeys::kNetFollowingContext.digest, c.followingContext);
    optInt (modelkeys::kNetPrecedingContext.digest, c.precedingContext);
    optInt (modelkeys::kNetTrailingFeatureCount.digest, c.trailingFeatureCount);
    optBool (modelkeys::kNetClassFlagColumns.digest, c.classFlagColumns);
    optBool (modelkeys::kNetFullContextEntries.digest, c.fullContextEntries);
    optBool (modelkeys::kNetExtraFlag.digest, c.extraFlag);

    if (auto* v = findKey (obj, modelkeys::kNetCoefficientList.digest))
    {
        const auto& arr = v->get<picojson::array>();
        c.coefficientList.resize (arr.size());
        for (size_t i = 0; i < arr.size(); ++i)
            c.coefficientList[i] = ConfigNumberToFloat (arr[i]);
    }

    if (auto* v = findKey (obj, modelkeys::kNetCoefficientScale.digest))
        c.coefficientScale = ConfigNumberToFloat (*v);
    c.extraCodeWidth = 0;
    optInt (modelkeys::kNetExtraCodeWidth.digest, c.extraCodeWidth);

    optIntViaFloat (modelkeys::kNetAltSynthSettingA.digest, c.altSynthSettingA);
    optIntViaFloat (modelkeys::kNetAltSynthSettingB.digest, c.altSynthSettingB);
    return c;
}

int32_t NameIndexMapVoiceCount (const NameIndexMap& map)
{
    int32_t largest = -1;
    for (const auto& [name, index] : map)
        largest = std::max (largest, index);
    if (largest == INT32_MAX)
        throw std::out_of_range ("voice index out of range");
    return largest + 1;
}

int32_t NameIndexMapPhonemeCount (const NameIndexMap& map)
{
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
    head.framePeriod = static_cast<float> (config.hopSize) / config.sampleRate;
    head.secondNetworkPresent = secondNetworkPresent ? 1 : 0;
    head.recurrentPresent = recurrentPresent ? 1 : 0;
}
}   // namespace Dorn
