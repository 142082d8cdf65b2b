/*
 * Fills an analysis record from JSON members: defaults first, then each key that is found
 * overwrites its field, with two fields derived from other keys.
 */
#include "synthlib/models/AnalysisConfig.h"

#include "synthlib/core/ModelDocument.h"
#include "synthlib/core/ModelKeys.h"

namespace Dorn
{
void ParseAnalysisConfig (AnalysisConfig& out, const picojson::object& members)
{
    using namespace modelkeys;
    // Clears what a reused record held, history taps included.
    out = AnalysisConfig {};
    const ModelObject obj (members, "analysis settings");

    obj.readFloat (kAnaSampleRate, out.sampleRate);
    obj.readFloat (kAnaFloorDb, out.floorDb);
    obj.readInt (kAnaHopSize, out.hopSize);
    obj.readFloat (kAnaMinFrequency, out.minFrequency);
    obj.readFloat (kAnaMaxFrequency, out.maxFrequency);
    obj.readInt (kAnaFftSize, out.fftSize);
    // Needs the FFT size read first: a file giving 2048 and no window length gets a window of
    // 2048, not the default 1024.
    if (! obj.readInt (kAnaWindowLength, out.windowLength))
        out.windowLength = out.fftSize;
    obj.readInt (kAnaBandCount, out.bandCount);

    // An absent key leaves the defaults, and a coefficient of 0 still selects scale 2.
    if (const auto* v = obj.find (kAnaWarpCoefficient))
    {
        // null keeps the mel scale; a number selects the all-pass warped scale
        if (v->is<picojson::null>())
        {
            out.warpCoefficient = 0.0f;
            out.frequencyScale = 0;
        }
        else
        {
            out.warpCoefficient = ModelNumberToFloat (*v);
            out.frequencyScale = 2;
        }
    }

    // Null counts as absent. The current kind is passed along as the fallback.
    if (const auto* v = obj.find (kAnaWindowKind); v != nullptr && ! v->is<picojson::null>())
        out.windowKind = ModelChoiceValue (
            *v, { { kOptWindowHann, 1 }, { kOptWindowBlackmanNuttall, 15 }, { kOptWindowRectangular, 0 } },
            ChoiceCase::exact, out.windowKind);

    obj.readBool (kAnaPowerSpectrum, out.powerSpectrum);
    obj.readFloatList (kAnaHistoryTaps, out.historyTaps);
    obj.readInt (kAnaWindowPeak, out.windowPeak);
}
}   // namespace Dorn
