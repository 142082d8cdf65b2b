#include "synthlib/models/AnalysisConfig.h"

#include "synthlib/core/ModelKeys.h"
#include "synthlib/core/NetworkConfig.h"

namespace Dorn
{
namespace
{
const picojson::value* find (const picojson::object& obj, const modelkeys::FixedKey& key)
{
    return JsonFind (obj, key.digest);
}
}   // namespace

void ParseAnalysisConfig (AnalysisConfig& out, const picojson::object& obj)
{
    using namespace modelkeys;
    out = AnalysisConfig {};

    auto readFloat = [&] (const FixedKey& key, float& field)
    {
        if (const auto* v = find (obj, key))
            field = ConfigNumberToFloat (*v);
    };
    auto readInt = [&] (const FixedKey& key, int32_t& field)
    {
        if (const auto* v = find (obj, key))
            field = ConfigNumberToInt (*v);
    };

    readFloat (kAnaSampleRate, out.sampleRate);
    readFloat (kAnaFloorDb, out.floorDb);
    readInt (kAnaHopSize, out.hopSize);
    readFloat (kAnaMinFrequency, out.minFrequency);
    readFloat (kAnaMaxFrequency, out.maxFrequency);
    readInt (kAnaFftSize, out.fftSize);
    if (find (obj, kAnaWindowLength) != nullptr)
        readInt (kAnaWindowLength, out.windowLength);
    else
        out.windowLength = out.fftSize;
    readInt (kAnaBandCount, out.bandCount);

    if (const auto* v = find (obj, kAnaWarpCoefficient))
    {
        if (v->is<picojson::null>())
        {
            out.warpCoefficient = 0.0f;
            out.frequencyScale = 0;
        }
        else
        {
            out.warpCoefficient = ConfigNumberToFloat (*v);
            out.frequencyScale = 2;
        }
    }

    if (const auto* v = find (obj, kAnaWindowKind); v != nullptr && ! v->is<picojson::null>())
    {
        const auto& s = v->get<std::string>();
        if (s == kOptWindowHann.digest)
            out.windowKind = 1;
        else if (s == kOptWindowBlackmanNuttall.digest)
            out.windowKind = 15;
        else if (s == kOptWindowRectangular.digest)
            out.windowKind = 0;
    }

    if (const auto* v = find (obj, kAnaPowerSpectrum))
        out.powerSpectrum = v->get<bool>();

    out.historyTaps.clear();
    if (const auto* v = find (obj, kAnaHistoryTaps))
    {
        const auto& a = v->get<picojson::array>();
        out.historyTaps.resize (a.size());
        for (size_t i = 0; i < a.size(); ++i)
            out.historyTaps[i] = ConfigNumberToFloat (a[i]);
    }

    readInt (kAnaWindowPeak, out.windowPeak);
}
}   // namespace Dorn
