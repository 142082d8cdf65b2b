#pragma once
// The real-time pitch generator: steps the pitch model's real-time network once per synthesis frame
// over the rows of a pitch curve, feeding back its own output, and cross-fades the predictions of
// successive 16-frame cycles into the sung pitch and its vibrato. The step allocates nothing.
//
// FilterCoefficients and FilterCoefficientsInit also serve the plug-in processor.
#include <cstdint>
#include <vector>

#include "synthlib/core/Arena.h"
#include "synthlib/core/NetworkStep.h"
#include "synthlib/core/NetworkWeights.h"
#include "synthlib/models/PitchModel.h"
#include "synthlib/realtime/GaussianNoise.h"
#include "synthlib/synthlib.h"

namespace Dorn
{
/** A filter's numerator b (b[0] applies to the newest input) and denominator a (a[0] unused; a[i]
    applies to the output i steps back and is added). */
struct FilterCoefficients
{
    std::vector<float> b;
    std::vector<float> a;
};

/** Sizes b to numeratorOrder + 1 and a to denominatorOrder + 1 floats, all zero but b[0] = a[0] = 1. */
void FilterCoefficientsInit (FilterCoefficients& coefficients, uint32_t numeratorOrder, uint32_t denominatorOrder);

/** A filter with its input and output histories (power-of-two rings). */
struct HistoryFilter
{
    FilterCoefficients coefficients;
    std::vector<float> inputHistory;
    std::vector<float> outputHistory;
    uint32_t inputMask = 0;
    uint32_t outputMask = 0;
    uint32_t position = 0;   ///< samples filtered so far (wraps)
};

/** Coefficients as FilterCoefficientsInit sets them; each history the smallest power of two not
    below max (its order, 2), zeroed. */
void HistoryFilterInit (HistoryFilter& filter, uint32_t numeratorOrder, uint32_t denominatorOrder);

/** Filters one sample: y = b[0] u + sum b[i] x past inputs + sum a[i] x past outputs. */
float HistoryFilterStep (HistoryFilter& filter, float u);

/** The slope filter's numerator for a span in seconds: 2H + 1 odd Hamming-tapered taps estimating the
    slope about H frames back, with H = trunc (trunc (span / framePeriod) / 2); a single tap 1 when
    H <= 0. Throws std::length_error for a span that is not finite, is negative or needs more than
    kMaxSlopeTaps taps. */
std::vector<float> SlopeFilterTaps (float slopeSpan, double framePeriod);
inline constexpr int64_t kMaxSlopeTaps = 65537;

/** One prediction per step: `width` values per row in a power-of-two ring held in an arena. */
struct PredictionRing
{
    int32_t width = 0;
    int32_t stride = 0;
    uint32_t count = 0;   ///< rows written so far (wraps)
    int32_t rows = 0;
    int32_t mask = 0;
    float* storage = nullptr;

    const float* rowAgo (uint32_t ago) const
    {
        return storage + int64_t ((count - 1u - ago) & uint32_t (mask)) * stride;
    }
    void write (const float* values);
};

inline constexpr int32_t kMinFramesPerStep = 24;              ///< the step reads prediction columns up to 23
inline constexpr int32_t kPredictionCycle = 16;
inline constexpr int32_t kCrossFadeFrames = 8;
}   // namespace Dorn

/** The flat interface's real-time pitch generator. */
struct RealtimePitch
{
    Dorn::Arena arena;
    Dorn::PitchModelConfig configuration;
    int32_t width = 0;
    const Dorn::Network* network = nullptr;   ///< borrowed from the pitch model
    Dorn::NetworkState state {};
    Dorn::HistoryFilter slopeFilter;
    Dorn::HistoryFilter outputFilter;
    std::vector<float> conditioning;
    std::vector<float> skipSum;
    int32_t delay = 0;
    Dorn::PredictionRing pitchRing;
    Dorn::PredictionRing vibratoRing;
    std::vector<float> output;
    std::vector<float> vibrato;
    uint32_t frameCounter = 0;   ///< steps taken, warm-up included (wraps)
    float previousPitch = 0.0f;
    Dorn::GaussianNoiseState noise {};

    RealtimePitch() = default;
    ~RealtimePitch() { Dorn::ArenaRelease (arena); }
    RealtimePitch (const RealtimePitch&) = delete;
    RealtimePitch& operator= (const RealtimePitch&) = delete;
};

namespace Dorn
{
/** Builds a generator on a model; throws on any failure, including a model whose real-time network
    or settings the step cannot run (the flat create answers null). */
RealtimePitch* RealtimePitchBuild (const PitchModel& model, const RealtimePitchFrame& initial);

/** The pitch value w and vibrato value v of one step. */
struct RealtimePitchValues
{
    float pitch;
    float vibrato;
};

/** Steps 2 to 11 of a frame: conditioning from `features` (width floats), previous pitch x0, note
    pitch x1, power control p and noise term e. */
RealtimePitchValues RealtimePitchStep (RealtimePitch& g, const float* features, int32_t singer, float x0, float x1,
                                       float p, float e);
}   // namespace Dorn
