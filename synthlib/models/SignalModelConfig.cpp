/*
 * Turns the two signal-model sections of a model's root object into one flat settings record. The
 * first section supplies the band layout, level decoding, frequency axis and noise settings, and
 * the second supplies only the output window. The read calls go through ModelObject wrappers and
 * write straight into the record's fields, so whatever a field holds before its read is its
 * default.
 */
#include "synthlib/models/SignalModelConfig.h"

#include "synthlib/core/ModelDocument.h"
#include "synthlib/core/ModelKeys.h"

namespace Dorn
{
void ParseSignalModelConfig (SignalModelConfig& out, const picojson::object& rootMembers)
{
    using namespace modelkeys;
    const ModelObject root (rootMembers, "signal model");
    const ModelObject first = root.requireObject (kSigSection);
    // The reset clears values left from an earlier use of the record. It comes after the first
    // section lookup, so a failure there leaves the record untouched, while a later failure leaves
    // it partly filled.
    out = SignalModelConfig {};

    // The named list keeps its entries alive to the end of the function, so both interpolation
    // reads below can share it.
    const auto interpolationOptions = { ModelChoice { kOptInterpolationLinear, 0 },
                                        ModelChoice { kOptInterpolationCubic, 1 } };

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
    // No key sets frequencyScale directly: it becomes 2 when a warp coefficient is read and
    // otherwise stays at the default 1.
    if (first.readFloat (kSigWarpCoefficient, out.warpCoefficient))
        out.frequencyScale = 2;
    if (first.readFloat (kSigSpareWarpCoefficient, out.spareWarpCoefficient))
        out.spareFrequencyScale = 2;
    // Only the mode is read; subharmonicFirst and subharmonicLast keep their defaults 2 and 3.
    first.readChoice (kSigSubharmonicMode, out.subharmonicMode,
                      { { kOptSubharmonicNone, 0 },
                        { kOptSubharmonicFirst, 1 },
                        { kOptSubharmonicSecond, 2 },
                        { kOptSubharmonicThird, 3 } },
                      ChoiceCase::ignoreCase);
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
    first.readChoice (kSigPeriodicInterpolation, out.periodicInterpolation, interpolationOptions,
                      ChoiceCase::ignoreCase);
    first.readChoice (kSigAperiodicInterpolation, out.aperiodicInterpolation, interpolationOptions,
                      ChoiceCase::ignoreCase);

    // This section is required even though both of its values may be absent.
    const ModelObject second = root.requireObject (kSigSynthesisSection);
    second.readChoice (kSigOutputWindowKind, out.outputWindowKind,
                       { { kOptWindowHann, 0 }, { kOptWindowTrapezoid, 1 } }, ChoiceCase::ignoreCase);
    second.readInt (kSigOutputWindowRamp, out.outputWindowRamp);
}
}   // namespace Dorn
