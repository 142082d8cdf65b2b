#include "synthlib/models/SignalModelConfig.h"

#include "synthlib/core/ModelKeys.h"
#include "synthlib/core/NetworkConfig.h"

#include <stdexcept>

namespace Dorn
{
namespace
{
using modelkeys::FixedKey;

const picojson::object& requireSection (const picojson::object& root, const FixedKey& key)
{
    const auto* v = JsonFind (root, key.digest);
    if (v == nullptr || ! v->is<picojson::object>())
        throw std::runtime_error (std::string ("model has no ") + key.name + " section");
    return v->get<picojson::object>();
}

struct SectionReader
{
    const picojson::object& obj;

    const picojson::value* find (const FixedKey& key) const { return JsonFind (obj, key.digest); }
    bool readInt (const FixedKey& key, int32_t& field) const
    {
        if (const auto* v = find (key))
        {
            field = ConfigNumberToInt (*v);
            return true;
        }
        return false;
    }
    bool readFloat (const FixedKey& key, float& field) const
    {
        if (const auto* v = find (key))
        {
            field = ConfigNumberToFloat (*v);
            return true;
        }
        return false;
    }
    void readBool (const FixedKey& key, bool& field) const
    {
        if (const auto* v = find (key))
            field = v->get<bool>();
    }
    // A choice is a digest string matched case-insensitively against the listed options; the
    // first equal option gives its value, no match keeps the field.
    template <size_t N>
    void readChoice (const FixedKey& key, int32_t& field, const std::pair<const FixedKey*, int32_t> (&options)[N]) const
    {
        const auto* v = find (key);
        if (v == nullptr)
            return;
        const std::string s = LowerAscii (v->get<std::string>());
        for (const auto& [option, value] : options)
            if (s == option->digest)
            {
                field = value;
                return;
            }
    }
};
}   // namespace

void ParseSignalModelConfig (SignalModelConfig& out, const picojson::object& root)
{
    using namespace modelkeys;
    const SectionReader first { requireSection (root, kSigSection) };
    out = SignalModelConfig {};

    static const std::pair<const FixedKey*, int32_t> subharmonicOptions[] = { { &kOptSubharmonicNone, 0 },
                                                                              { &kOptSubharmonicFirst, 1 },
                                                                              { &kOptSubharmonicSecond, 2 },
                                                                              { &kOptSubharmonicThird, 3 } };
    static const std::pair<const FixedKey*, int32_t> interpolationOptions[] = { { &kOptInterpolationLinear, 0 },
                                                                                { &kOptInterpolationCubic, 1 } };
    static const std::pair<const FixedKey*, int32_t> windowOptions[] = { { &kOptWindowHann, 0 },
                                                                         { &kOptWindowTrapezoid, 1 } };

    first.readInt (kSigPeriodicBandCount, out.periodicBandCount);
    first.readInt (kSigMiddleBandCount, out.middleBandCount);
    first.readInt (kSigAperiodicBandCount, out.aperiodicBandCount);
    first.readInt (kSigOutputSpectrumMode, out.outputSpectrumMode);
    first.readFloat (kSigBandLowFrequency, out.bandLowFrequency);
    first.readFloat (kSigBandHighFrequency, out.bandHighFrequency);
    first.readFloat (kSigLowBinCut, out.lowBinCut);
    first.readInt (kSigNoiseSegmentLength, out.noiseSegmentLength);
    first.readBool (kSigPitchScaledGain, out.pitchScaledGain);
    first.readBool (kSigPitchLevelCorrection, out.pitchLevelCorrection);
    first.readBool (kSigLevelDecodeVariant, out.levelDecodeVariant);
    first.readInt (kSigExtraEnvelopeBlocks, out.extraEnvelopeBlocks);
    first.readBool (kSigSampledLevelCorrection, out.sampledLevelCorrection);
    first.readBool (kSigLogisticLevelDecode, out.logisticLevelDecode);
    if (first.readFloat (kSigWarpCoefficient, out.warpCoefficient))
        out.frequencyScale = 2;
    if (first.readFloat (kSigSpareWarpCoefficient, out.spareWarpCoefficient))
        out.spareFrequencyScale = 2;
    first.readChoice (kSigSubharmonicMode, out.subharmonicMode, subharmonicOptions);
    first.readInt (kSigExtraBandCount, out.extraBandCount);
    first.readFloat (kSigSpareFrequencyLow, out.spareFrequencyLow);
    first.readFloat (kSigSpareFrequencyHigh, out.spareFrequencyHigh);
    first.readFloat (kSigSpareThreshold, out.spareThreshold);
    first.readInt (kSigDelayLength, out.delayLength);
    first.readInt (kSigSpareSize, out.spareSize);
    first.readBool (kSigSpareFlag, out.spareFlag);
    first.readInt (kSigSpareIndex, out.spareIndex);
    first.readInt (kSigNoiseModelMode, out.noiseModelMode);
    first.readInt (kSigNoiseGroupBandCount, out.noiseGroupBandCount);
    first.readInt (kSigNoiseGroupCount, out.noiseGroupCount);
    first.readInt (kSigFftSize, out.fftSize);
    first.readBool (kSigNoiseVariant, out.noiseVariant);
    first.readChoice (kSigPeriodicInterpolation, out.periodicInterpolation, interpolationOptions);
    first.readChoice (kSigAperiodicInterpolation, out.aperiodicInterpolation, interpolationOptions);

    const SectionReader second { requireSection (root, kSigSynthesisSection) };
    second.readChoice (kSigOutputWindowKind, out.outputWindowKind, windowOptions);
    second.readInt (kSigOutputWindowRamp, out.outputWindowRamp);
}
}   // namespace Dorn
