#include "synthlib/realtime/OutputPhase.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>

#include "synthlib/core/MathConstants.h"
#include "synthlib/realtime/RealFft.h"

namespace Dorn
{
namespace
{
constexpr int32_t kLastSmoothedBin = 247;   // bins above it follow a 0.3 dB-per-bin slope

/** Hamming weights of the cepstral form's 17-tap smoothing, made when the library loads (never
    lazily on the audio thread). */
struct SmoothingTaps
{
    float w[17];
    SmoothingTaps()
    {
        for (int32_t t = 0; t <= 16; ++t)
            w[t] = 0.54f - 0.46f * std::cos (kTwoPi * static_cast<float> (t) / 16.0f);
    }
};

const SmoothingTaps smoothingTaps;

/** The periodic bin levels at f0, read as bins of an L-point grid. */
float levelAtF0 (const SpectralFrameState& st, float f0) noexcept
{
    const int32_t L = st.frameLength;
    const float q = f0 * static_cast<float> (L) / st.sampleRate;
    const int32_t n = std::clamp (static_cast<int32_t> (q), 0, L / 2);
    const int32_t n1 = std::min (L / 2, n + 1);
    const float* p = st.periodicBinLevels.data();
    return p[n] + (q - static_cast<float> (n)) * (p[n1] - p[n]);
}
}   // namespace

float QuarterWaveCos (const float* table, float angle) noexcept
{
    const float m = std::fabs (angle) * 166886.05f;   // 2^20 steps per turn
    uint32_t word = 0;
    if (m < 2147483648.0f)
        word = static_cast<uint32_t> (static_cast<int32_t> (m));
    else if (std::isfinite (m))
        word = static_cast<uint32_t> (std::fmod (static_cast<double> (m), 1048576.0));   // m is an integer here
    word &= 0xFFFFFu;
    const uint32_t quadrant = word >> 18;
    uint32_t position = word & 0x3FFFFu;
    if (quadrant & 1u)
        position = 0x40000u - position;
    const uint32_t i = position >> 10, f = position & 1023u;
    float v = table[i];
    if (f != 0)
        v = v + (table[i + 1] - table[i]) * (static_cast<float> (f) * (1.0f / 1024.0f));
    return (quadrant == 1u || quadrant == 2u) ? -v : v;
}

void OutputPhaseMinimumFromLevels (SpectralFrameState& st, const float* levelsDb) noexcept
{
    float* d = st.phaseFft.work.data();
    for (int32_t k = 0; k < kPhaseBins; ++k)
    {
        d[2 * k] = levelsDb[k] * 0.23025851f;   // dB of power to natural log of power
        d[2 * k + 1] = 0.0f;
    }
    RealFft (*st.phaseFft.table, st.phaseFft.work, uint32_t (kPhaseFftLength), 1);
    for (int32_t i = 0; i < kPhaseFftLength; ++i)
        d[i] *= 1.0f / 512.0f;
    d[0] *= 0.5f;
    d[256] *= 0.5f;
    std::fill (d + 257, d + kPhaseFftLength + 2, 0.0f);
    RealFft (*st.phaseFft.table, st.phaseFft.work, uint32_t (kPhaseFftLength), 0);
    for (int32_t k = 0; k < kPhaseBins; ++k)
        st.outputPhase[size_t (k)] = d[2 * k + 1];
}

void OutputPhaseCepstral (SpectralFrameState& st, float f0) noexcept
{
    const int32_t L = st.frameLength;
    const float fs = st.sampleRate;
    const float atF0 = levelAtF0 (st, f0);
    const float* p = st.periodicBinLevels.data();
    const int32_t g = L <= kPhaseFftLength ? 1 : L / kPhaseFftLength;
    const float* w = smoothingTaps.w;
    float* smoothed = st.smoothedLevels.data();
    for (int32_t k = 0; k < kPhaseBins; ++k)
    {
        float sum = 0.0f, weights = 0.0f;
        for (int32_t t = 0; t <= 16; ++t)
        {
            const int32_t j = k * g - 8 + t;
            if (j < 0 || j > L / 2)
                continue;
            const float f = static_cast<float> (j) * fs / static_cast<float> (L);
            float tap;
            if (f < f0)
                tap = atF0 - 3.0f * (1.0f - f / f0);
            else if (k <= kLastSmoothedBin)
                tap = p[j];
            else
                tap = p[kLastSmoothedBin * g] - 0.3f * static_cast<float> (k - kLastSmoothedBin);
            sum += w[t] * tap;
            weights += w[t];
        }
        smoothed[k] = sum / weights;
    }
    OutputPhaseMinimumFromLevels (st, smoothed);
}

void OutputPhaseModel (SpectralFrameState& st, float f0, float formantShift) noexcept
{
    const SignalModelConfig& c = st.config;
    const float fs = st.sampleRate;
    const float atF0 = levelAtF0 (st, f0);
    const float correction = c.sampledLevelCorrection && c.pitchLevelCorrection && ! c.pitchScaledGain
        ? 10.0f * std::log10 (fs / (2.0f * f0))
        : 0.0f;

    // Envelope on the 512-point grid (bins 0..256 are the ones the smoothing reads).
    // The grid's places on the scale change only with the formant shift: kept from frame to frame.
    float* envelope = st.phaseEnvelope.data();
    auto place = [&] (int32_t b)
    { return EnvelopeScale (st.axis, FormantWarp (static_cast<float> (b) * fs / 512.0f, formantShift, fs)); };
    const uint32_t shiftBits = std::bit_cast<uint32_t> (formantShift);
    const bool keep = st.phaseScales.size() >= size_t (kPhaseBins);
    if (keep && ! (st.phaseScalesHeld && st.phaseScalesShiftBits == shiftBits))
    {
        for (int32_t b = 0; b < kPhaseBins; ++b)
            st.phaseScales[size_t (b)] = place (b);
        st.phaseScalesShiftBits = shiftBits;
        st.phaseScalesHeld = true;
    }
    if (keep)
        EnvelopeReadMany (st.periodicLevels.data(), c.periodicBandCount, st.axis, st.phaseScales.data(), kPhaseBins,
                          c.periodicInterpolation, 3.0f, envelope);
    else
        for (int32_t b = 0; b < kPhaseBins; ++b)
            envelope[b] = EnvelopeRead (st.periodicLevels.data(), c.periodicBandCount, st.axis, place (b),
                                        c.periodicInterpolation, 3.0f);
    for (int32_t b = 0; b < kPhaseBins; ++b)
        envelope[b] += correction;

    // Smoothing over about +-500 Hz (r bins on each side; the weights were made with the state).
    float* S = st.smoothedLevels.data();
    const int32_t r = static_cast<int32_t> (st.phaseSmoothing.size() / 2);
    if (r == 0)
    {
        for (int32_t k = 0; k < kPhaseBins; ++k)
            S[k] = k <= kLastSmoothedBin
                ? envelope[k]
                : st.periodicBinLevels[size_t (kLastSmoothedBin)] - 0.3f * static_cast<float> (k - kLastSmoothedBin);
    }
    else
    {
        // Every bin reads the same 2r + 1 weights in the same order, so one sum of weights serves them all.
        const float* weight = st.phaseSmoothing.data() + r;
        float weights = 0.0f;
        for (int32_t o = -r; o <= r; ++o)
            weights += weight[o];
        // The value each tap reads at grid place t (reflected at the ends): the level at f0 below f0, else
        // the envelope, or for the bins above kLastSmoothedBin the envelope at that bin.
        float* values = st.phaseTapValues.data() + r;   // places -r .. 256 + r
        auto fillValues = [&] (int32_t from, int32_t to, bool aboveLast)
        {
            for (int32_t t = from; t <= to; ++t)
            {
                const int32_t index = t < 0 ? -t : (t > 256 ? 512 - t : t);
                const float f = static_cast<float> (index) * fs / 512.0f;
                values[t] = f < f0 ? atF0 : (aboveLast ? envelope[kLastSmoothedBin] : envelope[index]);
            }
        };
        // Eight bins at a time, each lane adding its own taps in tap order: every sum is the one tap
        // after tap would give.
        auto smooth = [&] (int32_t first, int32_t end)
        {
            constexpr int32_t lanes = 8;
            for (int32_t k = first; k < end; k += lanes)
            {
                float sum[lanes] = {};
                for (int32_t o = -r; o <= r; ++o)
                {
                    const float w = weight[o];
                    const float* v = values + k + o;
                    for (int32_t l = 0; l < lanes; ++l)
                        sum[l] += w * v[l];
                }
                for (int32_t l = 0; l < lanes && k + l < end; ++l)
                    S[k + l] = sum[l] / weights;
            }
        };
        fillValues (-r, kLastSmoothedBin + r, false);
        smooth (0, kLastSmoothedBin + 1);
        fillValues (kLastSmoothedBin + 1 - r, 256 + r, true);
        smooth (kLastSmoothedBin + 1, kPhaseBins);
    }

    // Phase angle and group delay from the four-point model, the delay times the envelope slope.
    const int32_t h = std::min (255, std::max (1, static_cast<int32_t> (f0 * 512.0f / fs)));
    for (int32_t k = 0; k < kPhaseBins; ++k)
    {
        const float x = st.phaseAxis[size_t (k)];
        const int32_t n = static_cast<int32_t> (x);
        const float t = x - static_cast<float> (n);
        const float theta = st.phaseAngles[n + 1] + t * (st.phaseAngles[n + 2] - st.phaseAngles[n + 1]);
        const float tau = st.groupDelays[n + 1] + t * (st.groupDelays[n + 2] - st.groupDelays[n + 1]);
        float slope;
        if (k < h)
            slope = S[h + 1] - S[h - 1];
        else if (k > 245)
            slope = S[246] - S[244];
        else
            slope = S[k + 1] - S[std::max (k, 1) - 1];
        st.outputPhase[size_t (k)] = theta + tau * slope * fs / 512.0f;
    }
}

void OutputPhaseRotate (SpectralFrameState& st, float* frame, int32_t length) noexcept
{
    float* d = st.phaseFft.work.data();
    const int32_t at = (kPhaseFftLength - length) / 2;
    std::fill (d, d + kPhaseFftLength + 2, 0.0f);
    std::copy (frame, frame + length, d + at);
    for (int32_t i = 0; i < 256; ++i)
        std::swap (d[i], d[i + 256]);
    RealFft (*st.phaseFft.table, st.phaseFft.work, uint32_t (kPhaseFftLength), 0);
    const float* table = st.quarterWave;
    for (int32_t k = 0; k < kPhaseBins; ++k)
    {
        const float phi = st.outputPhase[size_t (k)];
        const std::complex<float> rotation (QuarterWaveCos (table, phi), QuarterWaveCos (table, phi - kPi / 2.0f));
        const std::complex<float> bin = std::complex<float> (d[2 * k], d[2 * k + 1]) * rotation;
        d[2 * k] = bin.real();
        d[2 * k + 1] = bin.imag();
    }
    RealFft (*st.phaseFft.table, st.phaseFft.work, uint32_t (kPhaseFftLength), 1);
    for (int32_t i = 0; i < 256; ++i)
        std::swap (d[i], d[i + 256]);
    for (int32_t i = 0; i < length; ++i)
        frame[i] = d[at + i] * (1.0f / 512.0f);
}
}   // namespace Dorn
