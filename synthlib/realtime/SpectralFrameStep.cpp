/*
 * Renders one slice of network output as a harmonic frame and a noise frame, then measures their
 * sum. SpectralFrameStep decodes the slice into band levels in dB, reads these at the harmonics
 * and FFT bins, sums cosine rows for the harmonic part and filters random noise for the other.
 * Then come the level guard, the output phase and the measurement. The stages hand data on through
 * SpectralFrameState, so setup must have sized its buffers and their order matters. In the level
 * arrays band k sits at element k + 1, with one guard element below the bands and two above, and
 * the noise renderer and the measurement share one FFT work buffer.
 */
#include "synthlib/realtime/SpectralFrameStep.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "synthlib/core/FastActivations.h"
#include "synthlib/core/MathConstants.h"
#include "synthlib/realtime/OutputPhase.h"
#include "synthlib/realtime/RealFft.h"

namespace Dorn
{
namespace
{
constexpr float kPowerFloorDb = -379.2978f;   // a power below the smallest normal float

// The floor keeps a silent frame at about -379.3 dB instead of minus infinity.
float powerDb (float power) noexcept
{
    return power < kSmallestNormal ? kPowerFloorDb : 10.0f * std::log10 (power);
}

/** Rotates n values by half their length (the centre moves to position 0, and back). */
void swapHalves (float* data, int32_t n) noexcept
{
    // For an even n the swap is its own inverse, so the same call serves before and after a
    // transform. With n = 8, element 4 moves to 0 and element 0 to 4.
    const int32_t h = n / 2;
    for (int32_t i = 0; i < h; ++i)
        std::swap (data[i], data[i + h]);
}

int32_t roundUp8 (int32_t v)
{
    // Gives 16 for 9, and 0 for zero or a negative count.
    return (std::max (v, 0) + 7) / 8 * 8;
}
}   // namespace

// Maps hertz to the scale on which the bands are evenly spaced. Setup, the envelope reads and the
// peak suppression must all use the same axis, or levels would be looked up at the wrong band.
float EnvelopeScale (const EnvelopeAxis& axis, float f) noexcept
{
    // The common mel formula, which puts 1000 Hz at about 1000.
    if (axis.scale == 1)
        return 2595.0f * std::log10 (1.0f + f / 700.0f);
    if (axis.scale == 2)
    {
        const float a = axis.warp;
        // The phase of a first-order all-pass divided by pi, so 0 Hz maps to 0 and half the rate
        // to 1; a warp of 0 leaves the scale linear.
        const float w = kTwoPi * f / axis.sampleRate;
        return (w + 2.0f * std::atan (a * std::sin (w) / (1.0f - a * std::cos (w)))) / kPi;
    }
    // Linear below 1000 Hz and logarithmic above. The two pieces meet at about 15, and 2000 Hz
    // lands near 25.08.
    if (f < 1000.0f)
        return f / 66.666664f;
    return 15.000001f + std::log (f / 1000.0f) / 0.068751775f;
}

float FormantWarp (float hz, float shift, float sampleRate) noexcept
{
    if (shift == 0.0f)
        return hz;   // the all-pass of coefficient 0 is the identity
    // A positive shift reads the envelope at a lower frequency, which moves its features up in the
    // output. At a rate of 48000 Hz and a shift of 0.1, 12000 Hz reads from about 10477 Hz; 0 Hz
    // and half the rate stay in place.
    const float w = kTwoPi * hz / sampleRate;
    return (w + 2.0f * std::atan (-shift * std::sin (w) / (1.0f + shift * std::cos (w)))) * sampleRate / kTwoPi;
}

// Reads a level at scale position s from an array with guards, linearly for interpolation 0 and by
// a cubic otherwise. Positions outside the axis take the end bands' levels.
float EnvelopeRead (const float* g, int32_t bands, const EnvelopeAxis& axis, float s, int32_t interpolation,
                    float limitDb) noexcept
{
    // Written so that a position that is not a number fails the comparison and becomes the low
    // end.
    float c = s >= axis.low ? s : axis.low;
    c = c > axis.high ? axis.high : c;
    const float top = static_cast<float> (bands - 1);
    float x = (c - axis.low) * top / (axis.high - axis.low);
    x = x >= 0.0f ? x : 0.0f;   // also a position that is not a number
    x = x <= top ? x : top;
    // The clamping above keeps n within 0 to bands - 1, so the furthest read is element bands + 2,
    // the second upper guard. With 80 bands the last read starts at 79 and ends at 82 of 83
    // elements.
    const int32_t n = static_cast<int32_t> (x);
    const float t = x - static_cast<float> (n);
    const float p0 = g[n], p1 = g[n + 1], p2 = g[n + 2], p3 = g[n + 3];
    if (interpolation == 0)
        return p1 + t * (p2 - p1);
    // These are the Catmull-Rom coefficients: the curve passes through p1 at t = 0 and p2 at t =
    // 1, with slopes taken from the neighbours on either side.
    const float cc = (p2 - p0) / 2.0f;
    const float b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float a = 1.5f * (p1 - p2) + 0.5f * (p3 - p0);
    const float v = ((a * t + b) * t + cc) * t + p1;
    // The cubic can overshoot next to a steep step, so it may rise at most limitDb above the
    // louder of the two bands. Between -40 and -30 dB with a limit of 3.01 it stops at -26.99 dB.
    // Undershoot is not limited.
    return std::min (v, std::max (p1, p2) + limitDb);
}

// Any change to the arithmetic here or in EnvelopeRead has to be made in both, since the last
// count modulo 4 values go through the scalar function and must agree with the lanes.
void EnvelopeReadMany (const float* g, int32_t bands, const EnvelopeAxis& axis, const float* s, int32_t count,
                       int32_t interpolation, float limitDb, float* out) noexcept
{
    // The same operations as EnvelopeRead, in the same order, on four lanes; the selects are written as
    // masks so that signed zeros and NaNs take the branch they take there.
    auto select = [] (__m128 mask, __m128 a, __m128 b)
    { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); };
    const __m128 low = _mm_set1_ps (axis.low), high = _mm_set1_ps (axis.high);
    const __m128 top = _mm_set1_ps (static_cast<float> (bands - 1)), span = _mm_set1_ps (axis.high - axis.low);
    const __m128 zero = _mm_setzero_ps(), limit = _mm_set1_ps (limitDb);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 v = _mm_loadu_ps (s + i);
        __m128 c = select (_mm_cmpge_ps (v, low), v, low);
        c = select (_mm_cmpgt_ps (c, high), high, c);
        __m128 x = _mm_div_ps (_mm_mul_ps (_mm_sub_ps (c, low), top), span);
        x = select (_mm_cmpge_ps (x, zero), x, zero);
        x = select (_mm_cmple_ps (x, top), x, top);
        // Truncation equals rounding down here, because x has already been limited to zero or
        // more.
        const __m128i n = _mm_cvttps_epi32 (x);
        const __m128 t = _mm_sub_ps (x, _mm_cvtepi32_ps (n));
        // SSE2 has no gather instruction, so the indices go through memory and each level is
        // loaded on its own.
        alignas (16) int32_t at[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (at), n);
        const __m128 p0 = _mm_setr_ps (g[at[0]], g[at[1]], g[at[2]], g[at[3]]);
        const __m128 p1 = _mm_setr_ps (g[at[0] + 1], g[at[1] + 1], g[at[2] + 1], g[at[3] + 1]);
        const __m128 p2 = _mm_setr_ps (g[at[0] + 2], g[at[1] + 2], g[at[2] + 2], g[at[3] + 2]);
        if (interpolation == 0)
        {
            _mm_storeu_ps (out + i, _mm_add_ps (p1, _mm_mul_ps (t, _mm_sub_ps (p2, p1))));
            continue;
        }
        const __m128 p3 = _mm_setr_ps (g[at[0] + 3], g[at[1] + 3], g[at[2] + 3], g[at[3] + 3]);
        const __m128 cc = _mm_div_ps (_mm_sub_ps (p2, p0), _mm_set1_ps (2.0f));
        const __m128 b = _mm_sub_ps (
            _mm_add_ps (_mm_sub_ps (p0, _mm_mul_ps (_mm_set1_ps (2.5f), p1)), _mm_mul_ps (_mm_set1_ps (2.0f), p2)),
            _mm_mul_ps (_mm_set1_ps (0.5f), p3));
        const __m128 a = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (1.5f), _mm_sub_ps (p1, p2)),
                                     _mm_mul_ps (_mm_set1_ps (0.5f), _mm_sub_ps (p3, p0)));
        const __m128 value =
            _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (a, t), b), t), cc), t), p1);
        // std::max (p1, p2) is p2 only when p1 < p2; std::min (value, m) is m only when m < value
        const __m128 m = _mm_add_ps (select (_mm_cmplt_ps (p1, p2), p2, p1), limit);
        _mm_storeu_ps (out + i, select (_mm_cmplt_ps (m, value), m, value));
    }
    for (; i < count; ++i)
        out[i] = EnvelopeRead (g, bands, axis, s[i], interpolation, limitDb);
}

// Cents count from 440 Hz, so 1200 gives 880 Hz. The result lies between 1 Hz and half the rate,
// and a pitch that is not a number gives 1 Hz, so callers can divide by it.
float BoundedF0 (float cents, float sampleRate) noexcept
{
    const float f0 = 440.0f * std::exp2 (cents / 1200.0f);
    const float top = sampleRate * 0.5f;
    return f0 >= 1.0f ? (f0 <= top ? f0 : top) : 1.0f;
}

void QuarterWaveFill (float* table) noexcept
{
    // Fills 257 entries from angle 0 to pi / 2 inclusive; entry 128 is the cosine of pi / 4, about
    // 0.7071.
    for (int32_t i = 0; i <= 256; ++i)
        table[i] = static_cast<float> (std::cos (static_cast<double> (i) * 3.14159265358979323846 / 512.0));
    // The computed cosine of pi / 2 is a tiny non-zero number, so the end is set to exactly zero.
    table[256] = 0.0f;
}

// Sizes every buffer the frame step writes to, so that a frame needs no allocation in the code
// here. The list of analysis configurations must not be empty: the first one sets the rate and the
// hop and is the one SpectralMeasure uses.
void SpectralFrameStateSetup (SpectralFrameState& st, const SpectralFrameSetup& su)
{
    const SignalModelConfig& cfg = *su.config;
    const std::vector<AnalysisConfig>& configs = *su.analysisConfigs;
    const AnalysisConfig& first = configs.front();
    const float fs = first.sampleRate;

    st.config = cfg;
    st.sampleRate = fs;
    st.hop = first.hopSize;
    // The frame must hold the two hops that overlap-add takes from its middle; a hop of 480 gives
    // 1024 samples.
    st.frameLength = static_cast<int32_t> (nextPowerOfTwo (2 * first.hopSize));
    const int32_t L = st.frameLength;

    // Scale, warp and rate have to be set before the EnvelopeScale calls that follow, which read
    // them from this axis.
    st.axis.scale = cfg.frequencyScale;
    st.axis.warp = cfg.warpCoefficient;
    st.axis.sampleRate = fs;
    // A negative limit in the configuration stands for the end of the range: 0 Hz here and half
    // the rate for the upper limit.
    st.axis.low = EnvelopeScale (st.axis, cfg.bandLowFrequency < 0.0f ? 0.0f : cfg.bandLowFrequency);
    st.axis.high = EnvelopeScale (st.axis, cfg.bandHighFrequency < 0.0f ? fs * 0.5f : cfg.bandHighFrequency);
    st.sPeakLow = EnvelopeScale (st.axis, 1500.0f);
    st.sPeakHigh = EnvelopeScale (st.axis, 4000.0f);
    st.sBandLow = EnvelopeScale (st.axis, cfg.bandLowFrequency);
    st.sBandHigh = EnvelopeScale (st.axis, cfg.bandHighFrequency);

    const int32_t N = std::max (cfg.periodicBandCount, 0), X = cfg.middleBandCount;
    const int32_t M = std::max (cfg.aperiodicBandCount, 0);
    // Finds where the aperiodic bands start in the network slice: after the periodic and middle
    // bands, or else after the periodic block and its extra blocks. With 80 periodic bands, no
    // middle bands and 2 extra blocks, that is element 240.
    if (X >= 1 || cfg.levelDecodeVariant)
        st.aperiodicOffset = N + X;
    else
        st.aperiodicOffset = N * (cfg.extraEnvelopeBlocks + 1);

    // Three elements more than bands, for the guards that EnvelopeRead relies on.
    st.periodicLevels.assign (size_t (N) + 3, 0.0f);
    st.periodicSnapshot.assign (size_t (N) + 3, 0.0f);
    st.peakMarks.assign (size_t (N) + 3, 0.0f);
    st.aperiodicLevels.assign (size_t (M) + 3, 0.0f);
    std::fill (std::begin (st.phaseAngles), std::end (st.phaseAngles), 0.0f);
    std::fill (std::begin (st.groupDelays), std::end (st.groupDelays), 0.0f);
    st.harmonicCount = su.harmonicCount;
    // Rounded up to whole groups of eight, the unit in which SpectralRenderHarmonics hands
    // amplitudes to the kernel.
    st.harmonicAmplitudes.allocate (size_t (roundUp8 (su.harmonicCount)));

    const int32_t Nn = std::max (cfg.fftSize, 0), Na = std::max (first.fftSize, 0);
    const size_t bins = size_t (Nn / 2 + 1);
    st.periodicBinLevels.assign (bins, 0.0f);
    st.aperiodicBinLevels.assign (bins, 0.0f);
    st.aperiodicBinOffsets.assign (bins, 0.0f);
    st.binScales.assign (bins, 0.0f);
    st.binScalesHeld = false;

    FftPlanSetBorrow (st.fftTable, su.sharedFft);
    // Synthesis and measurement may use different FFT sizes, so the shared buffers take the
    // larger.
    st.fftScratch.assign (size_t (std::max (Nn, Na)), 0.0f);
    // A negative level asks for the default kernels, which are also the fallback when the
    // requested level cannot be set up.
    if (su.kernelLevel < 0 || ! KernelTableInitForLevel (st.kernels, su.kernelLevel))
        KernelTableInit (st.kernels);
    GaussianNoiseSourceInit (st.noiseSource);
    st.noiseBuffer.assign (size_t (std::max (Nn, Na)), 0.0f);
    st.noiseFrameBuffer.assign (size_t (L), 0.0f);
    st.harmonicFrameBuffer.assign (size_t (L), 0.0f);
    st.levelWindow.assign (size_t (L), 0.0f);
    // A periodic Hann window: 0 at the first sample and 1 at L / 2.
    for (int32_t i = 0; i < L; ++i)
        st.levelWindow[size_t (i)] = 0.5f - 0.5f * std::cos (kTwoPi * static_cast<float> (i) / static_cast<float> (L));

    st.analysisWindows.clear();
    st.analysisFilterbanks.clear();
    for (const AnalysisConfig& c : configs)
    {
        std::vector<float> window (size_t (std::max (c.fftSize, 0)), 0.0f);
        const int32_t wl = c.windowLength;
        if (wl > 0)
        {
            std::vector<float> w (static_cast<size_t> (wl));
            FillCosineWindow (c.windowKind, wl, w.data());
            float sum = 0.0f;
            for (float v : w)
                sum += v;
            // A sinusoid of amplitude 1 peaks at half the window's sum in the spectrum, so
            // dividing by that makes the peak read 1 whatever the window's length or kind.
            const float half = sum / 2.0f;
            // Centres a shorter window in the FFT with zeros on both sides: 1200 samples in 2048
            // start at 424. The window must not be longer than the FFT.
            const int32_t at = c.fftSize != wl ? (c.fftSize - wl) / 2 : 0;
            for (int32_t k = 0; k < wl; ++k)
                window[size_t (at + k)] = w[size_t (k)] / half;
        }
        st.analysisWindows.push_back (std::move (window));
        st.analysisFilterbanks.emplace_back();
        TriangularFilterbankInit (st.analysisFilterbanks.back(), c);
    }
    st.measureSpectrum.assign (size_t (Na / 2 + 1), 0.0f);
    st.measureLevels.assign (size_t (Na / 2 + 1), 0.0f);

    FftPlanSetInit (st.phaseFft, uint32_t (kPhaseFftLength), uint32_t (kPhaseFftLength));
    st.smoothedLevels.assign (size_t (kPhaseBins), 0.0f);
    st.outputPhase.assign (size_t (kPhaseBins), 0.0f);
    st.phaseEnvelope.assign (size_t (kPhaseBins), 0.0f);
    st.phaseScales.assign (size_t (kPhaseBins), 0.0f);
    st.phaseScalesHeld = false;
    QuarterWaveFill (st.quarterWave);

    // The phase-model form's smoothing weights and phase-axis positions depend only on the rate.
    st.phaseSmoothing.clear();
    st.phaseTapValues.clear();
    st.phaseAxis.clear();
    if (cfg.outputSpectrumMode >= 1)
    {
        // The smoothing radius in bins shrinks as the rate rises. At 48000 Hz it is 5, giving 11
        // weights from 0.08 at the edges to 1 in the middle. A radius of 0 leaves the weights
        // empty.
        const int32_t r = static_cast<int32_t> (std::lround (256000.0f / fs));
        for (int32_t t = -r; t <= r && r > 0; ++t)
            st.phaseSmoothing.push_back (
                0.54f + 0.46f * std::cos (kTwoPi * static_cast<float> (t) / static_cast<float> (2 * r)));
        // the smoothing's last group of eight bins reads up to 7 places past 256 + r
        st.phaseTapValues.assign (st.phaseSmoothing.empty() ? 0 : size_t (kPhaseBins + 2 * r + 7), 0.0f);
        const float span = st.axis.high - st.axis.low;
        for (int32_t k = 0; k < kPhaseBins; ++k)
        {
            const float s = EnvelopeScale (st.axis, static_cast<float> (k) * fs / 512.0f);
            float c = s >= st.axis.low ? s : st.axis.low;
            c = c > st.axis.high ? st.axis.high : c;
            // Places each bin between the four points of the phase model, numbered 0 to 3, and
            // limits it to that range; a value that is not a number becomes 0.
            const float x = (c - st.axis.low) * 3.0f / span;
            st.phaseAxis.push_back (x >= 0.0f ? (x <= 3.0f ? x : 3.0f) : 0.0f);
        }
    }
}

// Swapping with an empty vector gives the memory back, which clearing would not. Afterwards the
// state needs SpectralFrameStateSetup again before it can render.
void SpectralFrameStateRelease (SpectralFrameState& st) noexcept
{
    FftPlanSetRelease (st.fftTable);
    FftPlanSetRelease (st.phaseFft);
    st.harmonicAmplitudes = AlignedBuffer<float>();
    std::vector<float>().swap (st.periodicLevels);
    std::vector<float>().swap (st.periodicSnapshot);
    std::vector<float>().swap (st.peakMarks);
    std::vector<float>().swap (st.aperiodicLevels);
    std::vector<float>().swap (st.periodicBinLevels);
    std::vector<float>().swap (st.aperiodicBinLevels);
    std::vector<float>().swap (st.aperiodicBinOffsets);
    std::vector<float>().swap (st.binScales);
    // The kept positions went with their buffer, so the flag must not vouch for them.
    st.binScalesHeld = false;
    std::vector<float>().swap (st.fftScratch);
    std::vector<float>().swap (st.noiseBuffer);
    std::vector<float>().swap (st.noiseFrameBuffer);
    std::vector<float>().swap (st.harmonicFrameBuffer);
    std::vector<float>().swap (st.levelWindow);
    std::vector<std::vector<float>>().swap (st.analysisWindows);
    std::vector<TriangularFilterbank>().swap (st.analysisFilterbanks);
    std::vector<float>().swap (st.measureSpectrum);
    std::vector<float>().swap (st.measureLevels);
    std::vector<float>().swap (st.smoothedLevels);
    std::vector<float>().swap (st.outputPhase);
    std::vector<float>().swap (st.phaseEnvelope);
    std::vector<float>().swap (st.phaseScales);
    st.phaseScalesHeld = false;
    std::vector<float>().swap (st.phaseSmoothing);
    std::vector<float>().swap (st.phaseTapValues);
    std::vector<float>().swap (st.phaseAxis);
}

// ---- decoding -------------------------------------------------------------------------------

namespace
{
/** Lowers the live level of sharp peaks above 1.5 kHz; `reach` 1 compares with the direct
    neighbours, 2 with the bands two away and lowers the peak's three bands. */
void suppressPeaks (SpectralFrameState& st, int32_t reach, float threshold) noexcept
{
    const int32_t N = st.config.periodicBandCount;
    float* live = st.periodicLevels.data();
    float* snap = st.periodicSnapshot.data();
    float* marks = st.peakMarks.data();
    // Comparisons use this copy while the live levels change, so lowering one peak does not alter
    // how the next band is judged in the same pass.
    std::copy (live, live + N + 3, snap);
    if (reach == 2)
        std::fill (marks, marks + N + 3, 0.0f);
    const float span = st.sBandHigh - st.sBandLow;
    const float weightSpan = st.sPeakHigh - st.sPeakLow;
    // The first and last bands are left out. With a reach of 2 the outermost comparisons still
    // land on element 0 and element N + 1, which are guards.
    for (int32_t k = 1; k <= N - 2; ++k)
    {
        const float position = st.sBandLow + static_cast<float> (k) * span / static_cast<float> (N - 1);
        const float level = snap[k + 1];   // band k sits at element k + 1
        const float left = snap[k + 1 - reach];
        const float right = snap[k + 1 + reach];
        // A peak must lie above 1.5 kHz, exceed the threshold and stand more than 3 dB over both
        // compared bands.
        if (! (position > st.sPeakLow && level > threshold && level - left > 3.0f && level - right > 3.0f))
            continue;
        // The target is 3 dB above the louder neighbour, so a peak is lowered towards a small bump
        // and never cut into a dip.
        const float reference = (left >= right ? left : right) + 3.0f;
        const float excess = level - reference;
        const float w = (position - st.sPeakLow) / weightSpan;
        // The reduction fades in with frequency, loudness and excess. At reach 1 with a threshold
        // of -60, a level of -40 between -50 and -52 has a reference of -47 and an excess of 7. At
        // 4 kHz g reaches 1 and the band drops to -47; where w is 0.125, g is 0.5 and it drops to
        // -43.5.
        const float g =
            std::min (1.0f, 4.0f * w * std::min (1.0f, (level - threshold) / 12.0f) * std::min (1.0f, excess / 3.0f));
        if (reach == 1)
        {
            live[k + 1] -= g * excess;
            continue;
        }
        // Neighbouring peaks can share a band. The marks let only the first peak lower it, and the
        // maximum with zero keeps a band already below the reference from being raised.
        for (int32_t e = k; e <= k + 2; ++e)   // bands k - 1 .. k + 1
            if (marks[e] == 0.0f)
                live[e] -= std::max (0.0f, g * (snap[e] - reference));
        marks[k] = marks[k + 1] = marks[k + 2] = 1.0f;
    }
}

float decodePeriodic (const SignalModelConfig& c, float v) noexcept
{
    if (c.levelDecodeVariant)
        return (v + 1.0f) * 0.5f * 140.0f - 100.0f;
    if (c.logisticLevelDecode)
        return 160.0f * fastSigmoid (2.0f * v) - 140.0f;
    // Maps -1, 0 and 1 to -140, -70 and 0 dB; the variant form spans the same 140 dB but starts at
    // -100.
    return (v + 1.0f) * 0.5f * 140.0f - 140.0f;
}

float decodeAperiodic (const SignalModelConfig& c, float v) noexcept
{
    // In this form the value is the aperiodic share of the power in dB, later used as a ratio and
    // subtracted from 1. The decoded range therefore tops out at 0 dB, or at -1 dB when there are
    // middle bands.
    if (c.levelDecodeVariant)
        return c.middleBandCount <= 0 ? 100.0f * fastSigmoid (v) - 100.0f : 99.0f * fastSigmoid (v) - 100.0f;
    if (c.logisticLevelDecode)
        return 240.0f * fastSigmoid (2.0f * v) - 120.0f;
    return (v + 1.0f) * 0.5f * 240.0f - 120.0f;
}

// Extends the end bands as constants, so interpolation at either edge sees a flat continuation. It
// must run after the last change to the bands, or the guards would hold outdated levels.
void guard (float* levels, int32_t bands) noexcept
{
    levels[0] = levels[1];
    levels[bands + 1] = levels[bands];
    levels[bands + 2] = levels[bands];
}
}   // namespace

// Must come first in a frame, as both envelope readers take their levels from what it leaves in
// the state.
void SpectralDecodeEnvelopes (SpectralFrameState& st, const float* slice) noexcept
{
    const SignalModelConfig& c = st.config;
    const int32_t N = c.periodicBandCount, M = c.aperiodicBandCount;
    float* periodic = st.periodicLevels.data();
    for (int32_t i = 0; i < N; ++i)
        periodic[i + 1] = decodePeriodic (c, slice[i]);
    // With two bands or fewer there is no inner band that could be a peak.
    if (N > 2)
    {
        // The order matters: the wider pass takes its snapshot from levels the narrow pass has
        // already lowered.
        suppressPeaks (st, 1, c.levelDecodeVariant ? -20.0f : -60.0f);
        // The second pass reads the guards, which still hold the previous frame's values.
        suppressPeaks (st, 2, c.levelDecodeVariant ? -20.0f : -45.0f);
    }
    guard (periodic, N);

    float* aperiodic = st.aperiodicLevels.data();
    for (int32_t i = 0; i < M; ++i)
        aperiodic[i + 1] = decodeAperiodic (c, slice[st.aperiodicOffset + i]);
    guard (aperiodic, M);

    // The phase model is read only by the phase-model form of the output phase.
    if (c.outputSpectrumMode >= 1)
    {
        const float* phase = slice + N + c.middleBandCount + M;
        for (int32_t i = 0; i < 4; ++i)
        {
            // The first four values become angles from 0 to one full turn, and the four after them
            // become delays. A raw delay value of 0 gives pi / 400, about 0.00785, and the lower
            // bound on the divisor keeps a very negative value from dividing by zero.
            st.phaseAngles[i + 1] = 2.0f * kPi * fastSigmoid (phase[i]);
            st.groupDelays[i + 1] = kPi / std::max (0.000001f, 400.0f * std::exp (phase[4 + i]));
        }
        guard (st.phaseAngles, 4);
        guard (st.groupDelays, 4);
    }
}

// Harmonic k goes to element k - 1, in step with the cosine rows, and H - 1 harmonics are set in
// all.
void SpectralHarmonicAmplitudes (SpectralFrameState& st, float f0, float formantShift) noexcept
{
    const SignalModelConfig& c = st.config;
    const float fs = st.sampleRate;
    const int32_t H = st.harmonicCount;
    float* amp = st.harmonicAmplitudes.data();
    // With the scaled gain, 120 Hz at a rate of 48000 Hz gives 0.05, so amplitudes grow with the
    // square root of the pitch.
    const float gain = c.pitchScaledGain ? std::sqrt (f0 / fs) : 1.0f;
    int32_t k = 1;
    for (; k <= H - 1; ++k)
    {
        const float f = FormantWarp (static_cast<float> (k) * f0, formantShift, fs);
        // The limit applies to the warped frequency. Harmonics rise with k, so none after this one
        // can come back below it.
        if (f > fs * 0.5f)
            break;
        const float s = EnvelopeScale (st.axis, f);
        const float e =
            EnvelopeRead (st.periodicLevels.data(), c.periodicBandCount, st.axis, s, c.periodicInterpolation, 3.01f);
        if (c.levelDecodeVariant)
        {
            const float a = EnvelopeRead (st.aperiodicLevels.data(), c.aperiodicBandCount, st.axis, s,
                                          c.aperiodicInterpolation, 3.01f);
            // The aperiodic share is removed from the power first. The remaining density is
            // multiplied by a width proportional to f0, and the root turns the power into an
            // amplitude.
            amp[k - 1] =
                std::sqrt ((1.0f - std::pow (10.0f, a / 10.0f)) * 2.0f * std::pow (10.0f, e / 10.0f) * 2.0f * f0 / fs);
        }
        else
        {
            // Levels here are amplitudes in dB, so -20 dB gives 0.1 before the gain.
            amp[k - 1] = std::pow (10.0f, e / 20.0f) * gain;
        }
    }
    // Harmonics from the stop on would otherwise sound with an earlier frame's amplitudes.
    for (; k <= H - 1; ++k)
        amp[k - 1] = 0.0f;
}

// Fills the per-bin levels that SpectralRenderNoise reads, so it has to run before it in the same
// frame.
void SpectralBinEnvelopes (SpectralFrameState& st, float f0, float formantShift) noexcept
{
    const SignalModelConfig& c = st.config;
    const float fs = st.sampleRate;
    const int32_t Nn = c.fftSize;
    const float* periodic = st.periodicLevels.data();
    const float* aperiodic = st.aperiodicLevels.data();
    // Higher pitches get a smaller correction: at 48000 Hz, 120 Hz adds about 23 dB and 240 Hz
    // about 20 dB.
    const float correction = c.sampledLevelCorrection && c.pitchLevelCorrection && ! c.pitchScaledGain
        ? 10.0f * std::log10 (fs / (2.0f * f0))
        : 0.0f;
    // The bins' places on the scale change only with the formant shift: kept from frame to frame.
    auto binScale = [&] (int32_t b)
    { return EnvelopeScale (st.axis, FormantWarp (static_cast<float> (b) * fs / static_cast<float> (Nn), formantShift, fs)); };
    // Comparing bits rather than values lets even a shift that is not a number match itself, so it
    // does not force a recomputation each frame.
    const uint32_t shiftBits = std::bit_cast<uint32_t> (formantShift);
    const bool keep = st.binScales.size() > size_t (std::max (Nn / 2, 0));   // else every frame computes them
    if (keep && ! (st.binScalesHeld && st.binScalesShiftBits == shiftBits))
    {
        for (int32_t b = 0; b <= Nn / 2; ++b)
            st.binScales[size_t (b)] = binScale (b);
        st.binScalesShiftBits = shiftBits;
        st.binScalesHeld = true;
    }
    // The envelope reads first (all bins at once when their places are kept), then each bin's levels.
    const bool withAperiodic = c.levelDecodeVariant || c.sampledLevelCorrection;
    const float periodicLimit = c.levelDecodeVariant ? 3.01f : 3.0f;
    float* e = st.periodicBinLevels.data();
    // In the variant form the raw reads land in the same arrays that later receive the final
    // levels, which saves a buffer but makes the order inside the loop below matter.
    float* a = c.levelDecodeVariant ? st.aperiodicBinLevels.data() : st.aperiodicBinOffsets.data();
    const int32_t count = Nn / 2 + 1;
    if (keep)
    {
        EnvelopeReadMany (periodic, c.periodicBandCount, st.axis, st.binScales.data(), count, c.periodicInterpolation,
                          periodicLimit, e);
        if (withAperiodic)
            EnvelopeReadMany (aperiodic, c.aperiodicBandCount, st.axis, st.binScales.data(), count,
                              c.aperiodicInterpolation, 3.01f, a);
    }
    else
    {
        for (int32_t b = 0; b < count; ++b)
        {
            const float s = binScale (b);
            e[b] = EnvelopeRead (periodic, c.periodicBandCount, st.axis, s, c.periodicInterpolation, periodicLimit);
            if (withAperiodic)
                a[b] = EnvelopeRead (aperiodic, c.aperiodicBandCount, st.axis, s, c.aperiodicInterpolation, 3.01f);
        }
    }
    for (int32_t b = 0; b < count; ++b)
    {
        if (c.levelDecodeVariant)
        {
            // Both reads are turned into local values before either array element is overwritten
            // with its result.
            const float p = 2.0f * std::pow (10.0f, e[b] / 10.0f);
            const float ar = std::pow (10.0f, a[b] / 10.0f);
            // The two shares add up to the whole power p. The small constant holds an empty share
            // at -100 dB instead of minus infinity.
            st.periodicBinLevels[size_t (b)] = 10.0f * std::log10 ((1.0f - ar) * p + 1e-10f);
            st.aperiodicBinLevels[size_t (b)] = 10.0f * std::log10 (ar * p + 1e-10f);
            continue;
        }
        // Periodic and aperiodic levels start out equal; only the sampled correction separates
        // them, by adding the aperiodic offset to the latter.
        const float level = e[b] + correction;
        st.periodicBinLevels[size_t (b)] = level;
        st.aperiodicBinLevels[size_t (b)] = level;
        if (c.sampledLevelCorrection)
        {
            float offset = a[b];
            // Cubic interpolation may exceed the decoded range by up to 3.01 dB, so the offset is
            // limited again here.
            if (c.aperiodicInterpolation != 0)
                offset = std::min (offset, 140.0f);
            st.aperiodicBinOffsets[size_t (b)] = offset;
            st.aperiodicBinLevels[size_t (b)] += offset;
        }
    }
}

// ---- rendering ------------------------------------------------------------------------------

void SpectralRenderNoise (SpectralFrameState& st) noexcept
{
    // Shapes random noise in the frequency domain: transform, scale each bin by its aperiodic
    // level, transform back, then cut or centre the result to the frame length.
    const SignalModelConfig& c = st.config;
    const int32_t L = st.frameLength;
    float* frame = st.noiseFrameBuffer.data();
    std::fill (frame, frame + L, 0.0f);
    // Grouped noise is rendered per group but never written out: its frame stays silent.
    if (c.noiseGroupCount != 0)
        return;

    const int32_t Nn = c.fftSize;
    const float fs = st.sampleRate;
    float* work = st.fftTable.work.data();
    // Nn / 2 + 1 complex bins need two floats more than the Nn samples. Samples outside the noise
    // segment must be zero.
    std::fill (work, work + Nn + 2, 0.0f);
    const int32_t S = c.noiseSegmentLength < 1 ? Nn : c.noiseSegmentLength;
    // Centres the segment in the FFT: 1024 samples in 2048 start at 512.
    const int32_t Z = Nn / 2 - S / 2;
    // Draws the unused values before Z as well, so buffer and work positions share one index. This
    // also fixes how far the random sequence advances per frame.
    GaussianNoiseSourceFill (st.noiseSource, st.noiseBuffer.data(), Z + S);
    const float g = c.noiseVariant ? 1.0f : 2.0f / static_cast<float> (Nn);
    for (int32_t i = Z; i < Z + S; ++i)
        work[i] = st.noiseBuffer[size_t (i)] * g;
    // Moves the centre of the segment to sample 0, so the gains act symmetrically around it; the
    // second swap after the inverse transform moves it back.
    swapHalves (work, Nn);
    RealFft (*st.fftTable.table, st.fftTable.work, uint32_t (Nn), 0);

    const float* levels = st.aperiodicBinLevels.data();
    float sum = 0.0f;
    int32_t count = 0;
    for (int32_t b = 0; b <= Nn / 2; ++b)
    {
        const float f = static_cast<float> (b) * fs / static_cast<float> (Nn);
        if (f >= 4000.0f && f < 10000.0f)
        {
            sum += std::pow (10.0f, levels[b] / 10.0f);
            ++count;
        }
    }
    const float mean = count > 0 ? sum / static_cast<float> (count) : 0.0f;
    // The cap lies 12 dB above the mean power from 4 to 10 kHz: a mean of 1e-6 gives -48 dB. The
    // fixed value is the power floor plus the same 12 dB, for a band with practically no power.
    const float cap = mean < kSmallestNormal ? -367.2978f : 10.0f * std::log10 (mean) + 12.0f;
    for (int32_t b = 0; b <= Nn / 2; ++b)
    {
        const float f = static_cast<float> (b) * fs / static_cast<float> (Nn);
        // Bins up to 12 kHz are held to 0 dB and those above to the cap, so the top of the
        // spectrum cannot stand far out over the band below it.
        const float x = f <= 12000.0f ? std::min (levels[b], 0.0f) : std::min (levels[b], cap);
        const float gain = std::pow (10.0f, x / 20.0f);
        work[2 * b] *= gain;
        work[2 * b + 1] *= gain;
    }
    // Four floats are two complex bins, so this removes bins 0 and 1.
    if (c.lowBinCut > 0.000001f)
        std::fill (work, work + 4, 0.0f);
    RealFft (*st.fftTable.table, st.fftTable.work, uint32_t (Nn), 1);
    swapHalves (work, Nn);

    // The inverse transform does not divide by its length, so the copies below do.
    const float scale = static_cast<float> (Nn);
    if (L < Nn)
    {
        // Keeps the middle of a longer FFT: with 2048 and a frame of 1024, samples 512 to 1535.
        const int32_t from = Nn / 2 - L / 2;
        for (int32_t i = 0; i < L; ++i)
            frame[i] = work[from + i] / scale;
    }
    else
    {
        // A shorter result is centred instead, and the clearing at the top leaves silence on both
        // sides.
        const int32_t at = L / 2 - Nn / 2;
        for (int32_t i = 0; i < Nn; ++i)
            frame[at + i] = work[i] / scale;
    }
}

// Sums amplitude times cosine for every sample of the frame, using rows the per-sample step has
// already put in the ring.
void SpectralRenderHarmonics (SpectralFrameState& st, const HarmonicBank& bank, uint32_t sampleIndex, float f0) noexcept
{
    const int32_t L = st.frameLength;
    // Up to half the rate, and never past the cosines the bank writes into a row.
    const float reach = (st.sampleRate * 0.5f) / f0;
    // One below the count, because SpectralHarmonicAmplitudes fills only that many elements. At
    // 48000 Hz and 440 Hz the reach of 54.5 cuts it to 54: six groups of eight and six single
    // harmonics.
    int32_t c = st.harmonicCount - 1;
    if (reach < static_cast<float> (c))
        c = static_cast<int32_t> (reach);
    c = std::clamp (c, 0, bank.maxHarmonics);
    const int32_t groups = c / 8;
    const float* amp = st.harmonicAmplitudes.data();
    float* frame = st.harmonicFrameBuffer.data();
    // The frame is centred on sampleIndex, so the rows up to sampleIndex + L / 2 - 1 must already
    // be written and the oldest ones not yet overwritten. The unsigned subtraction may wrap; the
    // mask still selects the right row.
    const uint32_t first = sampleIndex - static_cast<uint32_t> (L / 2);
    const uint32_t mask = static_cast<uint32_t> (bank.mask);
    KernelDotLanes8RowSums (st.kernels, amp, bank.rowData, first, mask, bank.stride, groups, frame, L);
    // The kernel takes whole groups only; the remaining harmonics are added to its sums here.
    if (groups * 8 < c)
        for (int32_t i = 0; i < L; ++i)
        {
            const float* row = bank.rowData + int64_t ((first + uint32_t (i)) & mask) * bank.stride;
            float sum = frame[i];
            for (int32_t j = groups * 8; j < c; ++j)
                sum += amp[j] * row[j];
            frame[i] = sum;
        }
}

// Checks the mean power of both parts together and scales them alike, so their balance is kept.
// The returned level is the one before the gain.
float SpectralLevelGuard (float* harmonic, float* noise, int32_t length) noexcept
{
    float sum = 0.0f;
    for (int32_t i = 0; i < length; ++i)
    {
        const float v = noise[i] + harmonic[i];
        sum += v * v;
    }
    const float level = powerDb (sum / static_cast<float> (length));
    float gain = 1.0f;
    // Above -6.02 dB the frame is muted. From -12.04 dB up to there, each further dB takes off
    // 0.75 dB, so -9.04 dB gets a gain of about 0.77.
    if (level > -6.02f)
        gain = 0.0f;
    else if (level > -12.04f)
        gain = std::pow (10.0f, -0.0375f * (level + 12.04f));
    if (gain != 1.0f)
        for (int32_t i = 0; i < length; ++i)
        {
            harmonic[i] *= gain;
            noise[i] *= gain;
        }
    return level;
}

// ---- the whole step -------------------------------------------------------------------------

void SpectralMeasure (SpectralFrameState& st, const float* harmonicOut, const float* noiseOut, float dither,
                      float formantShift, float* analysisOut) noexcept
{
    // Analyses the rendered sum with the first configuration and writes one level in dB per band,
    // or per bin when the band count equals the bin count.
    const TriangularFilterbank& fb = st.analysisFilterbanks.front();
    const AnalysisConfig& ac = fb.config;
    const int32_t Na = ac.fftSize, L = st.frameLength;
    const int32_t bins = Na / 2 + 1;
    const float* window = st.analysisWindows.front().data();
    float* noise = st.noiseBuffer.data();
    GaussianNoiseSourceFill (st.noiseSource, noise, Na);
    float* x = st.fftTable.work.data();
    // Takes the samples from the middle of the frame, so the analysis FFT must not be longer than
    // the frame.
    const int32_t d = L / 2 - Na / 2;
    // Overwrites the work buffer that SpectralRenderNoise used, whose result has been copied out
    // by then.
    for (int32_t i = 0; i < Na; ++i)
        x[i] = (harmonicOut[d + i] + noiseOut[d + i] + noise[i] * dither) * window[i];
    RealFft (*st.fftTable.table, st.fftTable.work, uint32_t (Na), 0);

    float* spectrum = st.measureSpectrum.data();
    const bool perBin = ac.bandCount == bins;
    // The power form ends here and does not take the formant shift into account.
    if (ac.powerSpectrum)
    {
        for (int32_t k = 0; k < bins; ++k)
            spectrum[k] = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1] + 1e-14f;
        if (perBin)
            for (int32_t k = 0; k < bins; ++k)
                analysisOut[k] = 10.0f * std::log10 (spectrum[k] + 1e-14f);
        else
            TriangularFilterbankApply (fb, spectrum, analysisOut, true);
        return;
    }

    if (formantShift == 0.0f)
    {
        // No unwarping: the plain magnitude spectrum, four bins at a time.
        const __m128 tiny = _mm_set1_ps (1e-14f);
        int32_t k = 0;
        for (; k + 4 <= bins; k += 4)
        {
            const __m128 p = _mm_loadu_ps (x + 2 * k), q = _mm_loadu_ps (x + 2 * k + 4);
            // The spectrum alternates real and imaginary parts; the shuffles collect four of each
            // from eight floats.
            const __m128 re = _mm_shuffle_ps (p, q, _MM_SHUFFLE (2, 0, 2, 0));
            const __m128 im = _mm_shuffle_ps (p, q, _MM_SHUFFLE (3, 1, 3, 1));
            _mm_storeu_ps (spectrum + k,
                           _mm_sqrt_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (re, re), _mm_mul_ps (im, im)), tiny)));
        }
        for (; k < bins; ++k)
            spectrum[k] = std::sqrt (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1] + 1e-14f);
    }
    else
    {
        float* a = st.measureLevels.data();
        // Levels are converted to dB first, so the interpolation below runs between dB values
        // rather than magnitudes.
        for (int32_t k = 0; k < bins; ++k)
            a[k] = 20.0f * std::log10 (std::sqrt (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1] + 1e-14f));
        const float n = static_cast<float> (Na);
        const int32_t last = Na / 2;
        for (int32_t k = 0; k < bins; ++k)
        {
            const float w = kTwoPi * static_cast<float> (k) / n;
            // The sign of the shift is opposite to FormantWarp, which makes this its inverse: the
            // measured envelope comes back without the shift that rendering applied.
            const float q = (w + 2.0f * std::atan (formantShift * std::sin (w) / (1.0f - formantShift * std::cos (w))))
                * n / kTwoPi;
            float r = std::floor (q);
            // Keeps the index within the spectrum and sends a value that is not a number to bin 0;
            // the upper neighbour is limited to the last bin too.
            r = r >= 0.0f ? (r <= float (last) ? r : float (last)) : 0.0f;
            const int32_t i0 = static_cast<int32_t> (r);
            const int32_t i1 = std::min (i0 + 1, last);
            const float value = a[i0] + (q - r) * (a[i1] - a[i0]);
            spectrum[k] = std::pow (10.0f, value / 20.0f);
        }
    }
    if (perBin)
        for (int32_t k = 0; k < bins; ++k)
            analysisOut[k] = 20.0f * std::log10 (spectrum[k] + 1e-7f);
    else
        TriangularFilterbankApply (fb, spectrum, analysisOut, true);
}

void SpectralFrameStep (SpectralFrameState& st, const float* networkSlice, int32_t harmonicCount, uint32_t sampleIndex,
                        float* analysisOut, const HarmonicBank& bank, float pitch, float formantShift,
                        float analysisDither, float* harmonicOut, float* noiseOut, float* levelOut) noexcept
{
    const SignalModelConfig& c = st.config;
    const int32_t L = st.frameLength;
    const float f0 = BoundedF0 (pitch, st.sampleRate);
    // Set before the amplitudes are computed, as both harmonic stages read it. It must not exceed
    // the count the amplitude buffer was sized for in setup.
    st.harmonicCount = harmonicCount;

    SpectralDecodeEnvelopes (st, networkSlice);
    SpectralHarmonicAmplitudes (st, f0, formantShift);
    if (c.noiseModelMode < 1)
    {
        SpectralBinEnvelopes (st, f0, formantShift);
        SpectralRenderNoise (st);
    }
    // In modes 2 and 3 the cosine sum is skipped and the harmonic buffer is not refilled here.
    if (c.subharmonicMode != 2 && c.subharmonicMode != 3)
        SpectralRenderHarmonics (st, bank, sampleIndex, f0);

    float* harmonic = st.harmonicFrameBuffer.data();
    float* noise = st.noiseFrameBuffer.data();
    SpectralLevelGuard (harmonic, noise, L);
    // Without a harmonic output the call stops here, so the noise output, the level and the
    // measurement are not written either.
    if (harmonicOut == nullptr)
        return;

    if (c.outputSpectrumMode < 1)
        OutputPhaseCepstral (st, f0);
    else
        OutputPhaseModel (st, f0, formantShift);

    if (levelOut != nullptr)
    {
        // A root mean square weighted by the squared Hann window, so the middle of the frame
        // counts most. It is taken after the level guard and before the phase rotation, and never
        // falls below the smallest normal float.
        float weighted = 0.0f, weights = 0.0f;
        for (int32_t i = 0; i < L; ++i)
        {
            const float w = st.levelWindow[size_t (i)];
            weighted += (w * harmonic[i]) * (w * harmonic[i]);
            weights += w * w;
        }
        *levelOut = std::max (std::sqrt (weighted / weights), 1.1754944e-38f);
    }

    // Only the harmonic part is rotated. The copies and the measurement come afterwards, so the
    // measured levels describe what is actually handed out.
    OutputPhaseRotate (st, harmonic, L);
    std::memcpy (harmonicOut, harmonic, size_t (L) * sizeof (float));
    std::memcpy (noiseOut, noise, size_t (L) * sizeof (float));
    SpectralMeasure (st, harmonicOut, noiseOut, analysisDither, formantShift, analysisOut);
}
}   // namespace Dorn
