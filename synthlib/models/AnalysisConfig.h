#pragma once
// One short-time analysis description of a model file (sample rate, floor, hop, FFT and window,
// filterbank range, band count and frequency scale). A plain value record, copied deeply.
#include <cstdint>
#include <vector>

#include "synthlib/core/Json.h"

namespace Dorn
{
struct AnalysisConfig
{
    float sampleRate = 32000.0f;
    float floorDb = -140.0f;
    int32_t hopSize = 160;
    int32_t fftSize = 1024;
    int32_t windowLength = 1024;
    int32_t windowPeak = -1;
    int32_t windowKind = 1;
    float minFrequency = 50.0f;
    float maxFrequency = 15000.0f;
    int32_t bandCount = 80;
    bool powerSpectrum = false;
    int32_t frequencyScale = 0;   // 0 Slaney mel, 1 HTK mel, 2 all-pass warped frequency
    float warpCoefficient = 0.0f;
    std::vector<float> historyTaps;
};

/** Fills `out` from `obj`: defaults first, then every present key. A value of the wrong JSON type
    throws std::runtime_error; unknown keys and unmatched window strings are ignored. */
void ParseAnalysisConfig (AnalysisConfig& out, const picojson::object& obj);
}   // namespace Dorn
