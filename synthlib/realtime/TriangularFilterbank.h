#pragma once
// Band levels in dB from a spectrum: overlapping triangular filters placed evenly on a perceptual
// frequency scale (Slaney mel, HTK mel or all-pass warped), each band's weighted sum in dB.
#include "synthlib/models/AnalysisConfig.h"

#include <vector>

namespace Dorn
{
struct TriangularFilterbank
{
    AnalysisConfig config;      // a copy of the analysis description
    std::vector<float> edges;   // bandCount + 2 frequencies in Hz, strictly ascending, none above sampleRate / 2
    float floor = 0.0f;         // linear floor
};

/** Places the band edges and the floor. Edges above half the sample rate are clamped to it;
    band edges that do not strictly ascend throw std::runtime_error. */
void TriangularFilterbankInit (TriangularFilterbank& filterbank, const AnalysisConfig& config);

/** Writes bandCount levels: scale x log10(sum + floor) with addFloor, else scale x log10(max(floor, sum));
    scale 10 for power spectra, 20 for magnitudes. The spectrum must reach bin fftSize / 2. */
void TriangularFilterbankApply (const TriangularFilterbank& filterbank, const float* spectrum, float* out,
                                bool addFloor) noexcept;

/** Frequency in Hz to the configured scale, and back. */
float FilterbankScaleFromHz (const AnalysisConfig& config, float hz) noexcept;
float FilterbankScaleToHz (const AnalysisConfig& config, float u) noexcept;
}   // namespace Dorn
