#pragma once
// The signal-model synthesis settings of a timbre model (envelope layout and decoding, frequency
// axis, FFT length, noise part, subharmonics, output window), read from the model document.
#include <cstdint>

#include "synthlib/core/Json.h"

namespace Dorn
{
struct SignalModelConfig
{
    int32_t periodicBandCount = 40;
    int32_t middleBandCount = 0;
    int32_t aperiodicBandCount = 20;
    int32_t outputSpectrumMode = 0;
    int32_t noiseSegmentLength = -1;
    float bandLowFrequency = -1.0f;
    float bandHighFrequency = -1.0f;
    float lowBinCut = 0.0f;
    bool pitchScaledGain = false;
    bool pitchLevelCorrection = false;
    bool levelDecodeVariant = false;
    int32_t extraEnvelopeBlocks = 0;
    bool sampledLevelCorrection = true;
    bool logisticLevelDecode = false;
    int32_t frequencyScale = 1;   ///< 0 Slaney mel, 1 HTK mel, 2 all-pass warped
    float warpCoefficient = 0.0f;
    int32_t spareFrequencyScale = 1;
    float spareWarpCoefficient = 0.0f;
    int32_t subharmonicMode = 0;
    int32_t subharmonicFirst = 2;
    int32_t subharmonicLast = 3;
    int32_t extraBandCount = 16;
    float spareFrequencyLow = 50.0f;
    float spareFrequencyHigh = 4000.0f;
    float spareThreshold = 0.6f;
    int32_t delayLength = 127;
    int32_t spareSize = 256;
    bool spareFlag = false;
    int32_t spareIndex = -1;
    int32_t noiseModelMode = -1;
    int32_t noiseGroupCount = 0;
    int32_t noiseGroupBandCount = 0;
    int32_t fftSize = 1024;
    bool noiseVariant = false;
    int32_t periodicInterpolation = 1;   ///< 1 cubic, 0 linear
    int32_t aperiodicInterpolation = 1;
    int32_t outputWindowKind = 0;   ///< 0 periodic Hann, 1 trapezoid
    int32_t outputWindowRamp = 0;
};

/** Fills `out` from the model's root object: both configuration sections must be objects; a
    present value of the wrong JSON type throws std::runtime_error. Absent keys keep defaults;
    unmatched choice strings keep the field's value. */
void ParseSignalModelConfig (SignalModelConfig& out, const picojson::object& root);
}   // namespace Dorn
