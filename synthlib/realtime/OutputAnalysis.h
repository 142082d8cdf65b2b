#pragma once
// The band levels of a timbre model's further analysis settings, measured from a synthesizer's own
// output: 1024 samples of the two output rings (harmonic plus noise) a fixed distance behind the
// newest, a periodic Hann window, one transform, an optional formant warp of the magnitudes and the
// second setting's filterbank. Every further setting receives the same levels. Both real-time
// synthesizers use it once per hop when their model has two or more analysis settings.
#include <cstdint>
#include <vector>

#include "synthlib/models/AnalysisConfig.h"
#include "synthlib/realtime/FftPlanSet.h"
#include "synthlib/realtime/TriangularFilterbank.h"

namespace Dorn
{
inline constexpr int32_t kOutputAnalysisLength = 1024;

struct OutputAnalysis
{
    size_t settings = 0;               ///< analysis settings of the model (the first is measured elsewhere)
    int32_t firstBands = 0;            ///< band count of the first setting: where the levels start
    FftPlanSet fft;                    ///< planned for the second setting's FFT length (1024)
    TriangularFilterbank filterbank;   ///< the second setting's
    std::vector<float> window;         ///< periodic Hann of 1024
    float windowHalfSum = 1.0f;
    std::vector<float> magnitudes;   ///< 513
    std::vector<float> levels;       ///< 513
};

/** Builds the analysis for a list of two or more settings (the second gives the filterbank and the
    FFT length). Throws on failure; the record must then be released. */
void OutputAnalysisInit (OutputAnalysis& analysis, const std::vector<AnalysisConfig>& configs);

/** Frees every part; harmless on a released record. */
void OutputAnalysisRelease (OutputAnalysis& analysis) noexcept;

/** Measures the 1024 samples of harmonicOut + noiseOut from ring position `from` on (rings of
    ringMask + 1 floats) and writes the band levels of every further setting into bandLevels, from
    firstBands on. A formant shift of 0 leaves the magnitudes unwarped. Allocates nothing. */
void OutputAnalysisRun (OutputAnalysis& analysis, const float* harmonicOut, const float* noiseOut, uint32_t ringMask,
                        uint32_t from, float formantShift, float* bandLevels) noexcept;
}   // namespace Dorn
