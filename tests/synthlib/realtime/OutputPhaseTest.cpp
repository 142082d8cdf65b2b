// The output phase: quarter-wave cosines, the rotation of a frame's spectrum, the minimum phase
// of the cepstral form against a closed form, and both forms' smoothing against a double
// re-computation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "SpectralFixture.h"
#include "synthlib/realtime/OutputPhase.h"

namespace outputPhaseTest
{

using namespace Dorn;
using namespace spectraltest;

namespace
{
constexpr double pi = 3.14159265358979323846;

TEST (OutputPhase, QuarterWaveCosineIsWithinOneInHundredThousand)
{
    // The 257 entries include both ends of the quarter wave, and the last must be an exact 0,
    // which a single-precision cosine of a rounded pi/2 would not give.
    float table[257];
    QuarterWaveFill (table);
    EXPECT_EQ (table[0], 1.0f);
    EXPECT_EQ (table[256], 0.0f);
    double worst = 0.0;
    for (int i = -200000; i <= 200000; ++i)
    {
        // Four turns to each side, with some 49 steps between neighbouring entries, which are
        // pi/512 apart. Taking the nearest entry would err by up to 0.003, far over the limit. The
        // reference uses the same rounded angle, so the angle's own rounding is not counted.
        const float a = float (i) * float (8.0 * pi / 200000.0);
        worst = std::max (worst, std::fabs (double (QuarterWaveCos (table, a)) - std::cos (double (a))));
    }
    EXPECT_LT (worst, 1e-5);
    // angles far beyond one turn and values that are no angle at all stay in the table
    EXPECT_LE (std::fabs (QuarterWaveCos (table, 3.0e9f)), 1.0f);
    EXPECT_LE (std::fabs (QuarterWaveCos (table, std::numeric_limits<float>::infinity())), 1.0f);
    // A NaN result would fail this comparison too, so even a NaN angle has to end up at a valid
    // table position.
    EXPECT_LE (std::fabs (QuarterWaveCos (table, std::numeric_limits<float>::quiet_NaN())), 1.0f);
}

std::vector<float> randomFrame (int32_t length, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    std::vector<float> f (static_cast<size_t> (length));
    for (auto& v : f)
        v = u (rng);
    return f;
}

struct RotationCase
{
    const char* name;
    float phase;
    int32_t length;
    float sign;   ///< the frame comes back times this
};

class Rotation : public ::testing::TestWithParam<RotationCase>
{
};

TEST_P (Rotation, WholeTurnsKeepAndHalfTurnsNegate)
{
    const RotationCase& c = GetParam();
    Spectral s (bands (10, 5), analysisConfig(), 4);
    // One phase for every bin multiplies the whole spectrum by e^(i phase): 1 for even multiples
    // of pi, -1 for odd ones. The frame then comes back as it was or negated, whatever its samples
    // are.
    std::fill (s.st.outputPhase.begin(), s.st.outputPhase.end(), c.phase);
    const auto original = randomFrame (c.length, 3);
    auto frame = original;
    OutputPhaseRotate (s.st, frame.data(), c.length);
    for (int32_t i = 0; i < c.length; ++i)
        ASSERT_NEAR (frame[size_t (i)], c.sign * original[size_t (i)], 1e-5f) << c.name << " at " << i;
}

// The tests are named by index because gtest allows no spaces or commas in a parameter name.
INSTANTIATE_TEST_SUITE_P (Cases, Rotation,
                          ::testing::Values (RotationCase { "zero", 0.0f, 512, 1.0f },
                                             RotationCase { "two pi", float (2.0 * pi), 512, 1.0f },
                                             RotationCase { "minus four pi", float (-4.0 * pi), 512, 1.0f },
                                             RotationCase { "pi", float (pi), 512, -1.0f },
                                             RotationCase { "pi, a 256-sample frame", float (pi), 256, -1.0f },
                                             RotationCase { "three pi", float (3.0 * pi), 512, -1.0f }),
                          [] (const auto& info) { return std::to_string (info.index); });

TEST (OutputPhase, FlatEnvelopeGivesZeroPhaseAndLeavesTheFrame)
{
    Spectral s (bands (10, 5), analysisConfig(), 4);
    // A constant log magnitude has no cepstrum beyond its zeroth term, and minimum phase is made
    // from the other terms, so the phase is 0 at any level.
    const std::vector<float> flat (257, -23.0f);
    OutputPhaseMinimumFromLevels (s.st, flat.data());
    for (float p : s.st.outputPhase)
        ASSERT_NEAR (p, 0.0f, 1e-5f);
    const auto original = randomFrame (512, 4);
    auto frame = original;
    OutputPhaseRotate (s.st, frame.data(), 512);
    for (size_t i = 0; i < frame.size(); ++i)
        ASSERT_NEAR (frame[i], original[i], 2e-6f) << i;
}

TEST (OutputPhase, CepstralPhaseIsTheMinimumPhaseOfAOnePoleEnvelope)
{
    // |H|^2 = 1 / |1 - a e^-iw|^2 has the minimum phase -atan2 (a sin w, 1 - a cos w).
    for (double a : { 0.5, -0.7, 0.9 })
    {
        Spectral s (bands (10, 5), analysisConfig(), 4);
        std::vector<float> levels (257);
        for (int k = 0; k <= 256; ++k)
        {
            const double w = pi * k / 256.0;
            // The level is the squared magnitude in decibels. For a = 0.5, bin 0 has 1 - 1 + 0.25
            // = 0.25, so +6.02 dB, and bin 256 has 2.25, so -3.52 dB; the phase is 0 at both and
            // -atan2 (0.5, 1) = -0.464 at bin 128. With |a| < 1 the pole lies inside the unit
            // circle, as minimum phase needs.
            levels[size_t (k)] = float (-10.0 * std::log10 (1.0 - 2.0 * a * std::cos (w) + a * a));
        }
        OutputPhaseMinimumFromLevels (s.st, levels.data());
        for (int k = 0; k <= 256; ++k)
        {
            const double w = pi * k / 256.0;
            EXPECT_NEAR (s.st.outputPhase[size_t (k)], -std::atan2 (a * std::sin (w), 1.0 - a * std::cos (w)), 2e-4)
                << "a " << a << " bin " << k;
        }
    }
}

TEST (OutputPhase, CepstralSmoothingMatchesADoubleReading)
{
    for (double f0 : { 90.0, 440.0, 2500.0 })
    {
        Spectral s (bands (10, 5), analysisConfig(), 4);
        std::mt19937 rng (9);
        std::uniform_real_distribution<float> u (-60.0f, -10.0f);
        for (auto& v : s.st.periodicBinLevels)
            v = u (rng);
        OutputPhaseCepstral (s.st, float (f0));
        const auto& p = s.st.periodicBinLevels;
        const double fs = 32000.0, L = 512.0;
        // f0 in bins of 62.5 Hz, with the level there read between two bins: 90 Hz is q = 1.44, so
        // p[1] + 0.44 * (p[2] - p[1]), while 2500 Hz falls on bin 40 exactly.
        const double q = f0 * L / fs;
        const int n = int (q);
        const double atF0 = p[size_t (n)] + (q - n) * (p[size_t (n + 1)] - p[size_t (n)]);
        for (int k = 0; k <= 256; ++k)
        {
            double sum = 0.0, weights = 0.0;
            for (int t = 0; t <= 16; ++t)
            {
                // Taps outside the spectrum are left out, and dividing by the remaining weights
                // makes up for them: bin 0 uses just taps 8 to 16.
                const int j = k - 8 + t;
                if (j < 0 || j > 256)
                    continue;
                const double f = j * fs / L;
                const double w = 0.54 - 0.46 * std::cos (2.0 * pi * t / 16.0);
                // Below f0 the envelope is replaced by a line that falls by 3 from f0 down to 0
                // Hz. Above bin 247 the value depends on the output bin k, not on the tap's bin j,
                // so all taps of one bin agree: bin 256 gives p[247] - 2.7.
                const double tap = f < f0 ? atF0 - 3.0 * (1.0 - f / f0)
                    : k <= 247            ? p[size_t (j)]
                                          : p[247] - 0.3 * (k - 247);
                sum += w * tap;
                weights += w;
            }
            EXPECT_NEAR (s.st.smoothedLevels[size_t (k)], sum / weights, 2e-4) << "f0 " << f0 << " bin " << k;
        }
    }
}

// A state keeps its grid's places on the envelope scale between frames: after any change of the formant
// shift (and back, and with -0 for 0) its phase is that of a fresh state given the same frame.
TEST (OutputPhase, PhaseModelAfterShiftChangesEqualsAFreshStates)
{
    SignalModelConfig config = bands (12, 4);
    config.outputSpectrumMode = 1;
    Spectral kept (config, analysisConfig(), 4);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (-1.0f, 0.6f);
    for (const float shift : { 0.0f, 0.0f, 0.2f, 0.2f, -0.15f, 0.0f, -0.0f, 0.2f })
    {
        SCOPED_TRACE (testing::Message() << "shift " << shift);
        std::vector<float> slice (12 + 4 + 8);
        for (auto& v : slice)
            v = u (rng);
        Spectral fresh (config, analysisConfig(), 4);
        // Both states take the same calls in the same order. The phase comes last, as it reads the
        // decoded envelopes and the bin levels.
        for (Spectral* s : { &kept, &fresh })
        {
            SpectralDecodeEnvelopes (s->st, slice.data());
            SpectralBinEnvelopes (s->st, 196.0f, shift);
            OutputPhaseModel (s->st, 196.0f, shift);
        }
        using Member = std::vector<float> SpectralFrameState::*;
        for (const Member member : { &SpectralFrameState::phaseEnvelope, &SpectralFrameState::smoothedLevels,
                                     &SpectralFrameState::outputPhase })
        {
            const auto& a = kept.st.*member;
            const auto& b = fresh.st.*member;
            ASSERT_EQ (a.size(), b.size());
            EXPECT_EQ (std::memcmp (a.data(), b.data(), a.size() * sizeof (float)), 0);
        }
    }
}

struct ModelFormCase
{
    float sampleRate;
    int32_t reach;   ///< smoothing bins on each side
    float f0;
};

class PhaseModelForm : public ::testing::TestWithParam<ModelFormCase>
{
};

TEST_P (PhaseModelForm, SmoothingReachAndSlopesAtTheEnds)
{
    const ModelFormCase& c = GetParam();
    SignalModelConfig config = bands (12, 4);
    config.outputSpectrumMode = 1;
    Spectral s (config, analysisConfig (c.sampleRate), 4);
    EXPECT_EQ (s.st.phaseSmoothing.size(), size_t (2 * c.reach + 1));

    // A sloping periodic envelope, a constant phase angle and group delay.
    std::vector<float> slice (12 + 4 + 8);
    for (int i = 0; i < 12; ++i)
        slice[size_t (i)] = -0.9f + 0.12f * float (i % 7);
    std::fill_n (slice.begin() + 16, 4, 0.4f);    // angles
    std::fill_n (slice.begin() + 20, 4, -1.0f);   // delays
    SpectralDecodeEnvelopes (s.st, slice.data());
    // Flat bin levels make the level at f0 exactly -40, wherever f0 falls between bins. They are
    // set by hand before the call that reads them.
    std::fill (s.st.periodicBinLevels.begin(), s.st.periodicBinLevels.end(), -40.0f);
    OutputPhaseModel (s.st, c.f0, 0.0f);

    const double fs = c.sampleRate;
    // All four angles are equal and so are all four delays, so the decoded values of band 1 hold
    // for every bin.
    const double theta = s.st.phaseAngles[1], tau = s.st.groupDelays[1];
    const auto& S = s.st.smoothedLevels;
    // The bin at or below f0, kept between 1 and 255 so that both neighbours exist: 440 Hz at
    // 32000 Hz is 7.04, so h = 7; 1200 Hz at 48000 Hz is 12.8, so h = 12.
    const int h = std::min (255, std::max (1, int (c.f0 * 512.0 / fs)));
    for (int k = 0; k <= 256; ++k)
    {
        double slope;
        // The slope is a difference over two bins. Below h it keeps the value at h, and above 245
        // the value at 245.
        if (k < h)
            slope = S[size_t (h + 1)] - S[size_t (h - 1)];
        else if (k > 245)
            slope = S[246] - S[244];
        else
            slope = S[size_t (k + 1)] - S[size_t (std::max (k, 1) - 1)];
        EXPECT_NEAR (s.st.outputPhase[size_t (k)], theta + tau * slope * fs / 512.0, 1e-4) << "bin " << k;
    }

    // The smoothing: Hamming-like weights over +-reach bins, reflected at the ends, the level at
    // f0 below it, bin 247's value above 247.
    const auto& env = s.st.phaseEnvelope;
    for (int k = 0; k <= 256; ++k)
    {
        double sum = 0.0, weights = 0.0;
        for (int t = k - c.reach; t <= k + c.reach; ++t)
        {
            const double w = 0.54 + 0.46 * std::cos (2.0 * pi * (t - k) / (2.0 * c.reach));
            // Reflection turns -3 into 3 and 260 into 252, so every bin has its full set of taps.
            // The comparison with f0 comes first and uses the reflected bin. Above 247 the output
            // bin decides, so bin 248 equals env[247], since its taps all lie over f0.
            const int i = t < 0 ? -t : t > 256 ? 512 - t : t;
            const double v = i * fs / 512.0 < c.f0 ? -40.0 : k <= 247 ? env[size_t (i)] : env[247];
            sum += w * v;
            weights += w;
        }
        EXPECT_NEAR (S[size_t (k)], sum / weights, 1e-3) << "bin " << k;
    }

    // In single precision, each bin's sum adds its taps in tap order, one rounded product and one rounded
    // sum a tap, and divides by the sum of the state's weights: bit for bit.
    const float f0 = c.f0, ffs = c.sampleRate;
    const float atF0 = -40.0f;   // the bin levels are flat, so the level at f0 is theirs
    const float* w = s.st.phaseSmoothing.data() + c.reach;
    for (int k = 0; k <= 256; ++k)
    {
        float sum = 0.0f, weights = 0.0f;
        for (int t = k - c.reach; t <= k + c.reach; ++t)
        {
            const int i = t < 0 ? -t : t > 256 ? 512 - t : t;
            const float v = float (i) * ffs / 512.0f < f0 ? atF0 : k <= 247 ? env[size_t (i)] : env[247];
            // A fused multiply-add or another order of the taps would round differently and break
            // the equality below.
            sum += w[t - k] * v;
            weights += w[t - k];
        }
        EXPECT_EQ (S[size_t (k)], sum / weights) << "bin " << k;
    }
}

// The reach is about 500 Hz at each rate: 8 * 62.5 = 500, 6 * 86.13 = 517 and 5 * 93.75 = 469 Hz.
INSTANTIATE_TEST_SUITE_P (Rates, PhaseModelForm,
                          ::testing::Values (ModelFormCase { 32000.0f, 8, 440.0f },
                                             ModelFormCase { 44100.0f, 6, 180.0f },
                                             ModelFormCase { 48000.0f, 5, 1200.0f }));
}   // namespace

}   // namespace outputPhaseTest
