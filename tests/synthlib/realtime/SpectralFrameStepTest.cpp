// The spectral frame step stage by stage, from hand-made network slices, against a re-computation
// in double precision: decoding, peak suppression, harmonic amplitudes and bin envelopes, shaped
// noise, the harmonic sum, the level guard and the measurement.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "synthlib/core/Arena.h"
#include "synthlib/realtime/FftPlanSet.h"
#include "SpectralFixture.h"

namespace spectralFrameStepTest
{

using namespace Dorn;
using namespace spectraltest;

namespace
{
constexpr double pi = 3.14159265358979323846;

double sigmoid (double x)
{
    return 1.0 / (1.0 + std::exp (-x));
}

// ---- decoding ----------------------------------------------------------------------------------

struct DecodeCase
{
    const char* name;
    bool variant, logistic;
    int32_t middle, extraBlocks;
    // Network value placed in both periodic bands and in the aperiodic slot.
    float v;
    // Expected levels in dB.
    double periodic, aperiodic;
    int32_t aperiodicAt;   ///< where the aperiodic value sits in the slice (N = 2, M = 1)
};

// Plain decoding is 70 * (v + 1) - 140 for periodic and 120 * v for aperiodic levels, so 0.5 gives
// -35 and 60. The variant uses 70 * v - 30 and 100 * sigmoid (v) - 100, with 99 in place of 100 as
// the factor when there is a middle band. The logistic form takes sigmoid (2 * v), so 0.3 gives
// about -36.7 and 35. The aperiodic value follows the two periodic ones; two extra blocks of two
// move it to index 6, but with a middle band it sits at 3 whether or not there are extra blocks.
const DecodeCase decodeCases[] = {
    { "plain -1", false, false, 0, 0, -1.0f, -140.0, -120.0, 2 },
    { "plain +1", false, false, 0, 0, 1.0f, 0.0, 120.0, 2 },
    { "plain 0", false, false, 0, 0, 0.0f, -70.0, 0.0, 2 },
    { "plain, two extra blocks", false, false, 0, 2, 0.5f, -35.0, 60.0, 6 },
    { "plain, a middle band", false, false, 1, 2, 0.5f, -35.0, 60.0, 3 },
    { "variant -1", true, false, 0, 0, -1.0f, -100.0, 100.0 * sigmoid (-1.0) - 100.0, 2 },
    { "variant +1", true, false, 0, 0, 1.0f, 40.0, 100.0 * sigmoid (1.0) - 100.0, 2 },
    { "variant, a middle band", true, false, 1, 0, 1.0f, 40.0, 99.0 * sigmoid (1.0) - 100.0, 3 },
    { "variant, a negative middle count", true, false, -1, 0, 1.0f, 40.0, 100.0 * sigmoid (1.0) - 100.0, 1 },
    { "logistic 0.3", false, true, 0, 0, 0.3f, 160.0 * sigmoid (0.6) - 140.0, 240.0 * sigmoid (0.6) - 120.0, 2 },
    { "logistic -2", false, true, 0, 0, -2.0f, 160.0 * sigmoid (-4.0) - 140.0, 240.0 * sigmoid (-4.0) - 120.0, 2 },
};

class Decode : public ::testing::TestWithParam<DecodeCase>
{
};

// Runs one case through SpectralDecodeEnvelopes and reads the levels back, with the first real
// band at index 1 behind a leading guard.
TEST_P (Decode, LevelsFromNetworkValues)
{
    const DecodeCase& c = GetParam();
    SignalModelConfig config = bands (2, 1);
    config.levelDecodeVariant = c.variant;
    config.logisticLevelDecode = c.logistic;
    config.middleBandCount = c.middle;
    config.extraEnvelopeBlocks = c.extraBlocks;
    Spectral s (config, analysisConfig(), 4);
    std::vector<float> slice (16, 99.0f);   // a value read by mistake decodes far off
    slice[0] = slice[1] = c.v;
    // With a middle count of -1 this is index 1, already holding the same value, so the periodic
    // expectation is unaffected.
    slice[size_t (c.aperiodicAt)] = c.v;
    SpectralDecodeEnvelopes (s.st, slice.data());
    // fast exponentials: a few thousandths of a dB
    EXPECT_NEAR (s.st.periodicLevels[1], c.periodic, 0.01) << c.name;
    EXPECT_NEAR (s.st.periodicLevels[2], c.periodic, 0.01) << c.name;
    EXPECT_NEAR (s.st.aperiodicLevels[1], c.aperiodic, 0.01) << c.name;
    // guards repeat the edge bands
    EXPECT_EQ (s.st.periodicLevels[0], s.st.periodicLevels[1]);
    // Two guards follow the last band because the cubic reading takes four neighbours: at the top
    // end of the axis it starts at the last band and still looks two entries further.
    EXPECT_EQ (s.st.periodicLevels[3], s.st.periodicLevels[2]);
    EXPECT_EQ (s.st.periodicLevels[4], s.st.periodicLevels[2]);
    EXPECT_EQ (s.st.aperiodicLevels[2], s.st.aperiodicLevels[1]);
}

INSTANTIATE_TEST_SUITE_P (Cases, Decode, ::testing::ValuesIn (decodeCases));

// With output spectrum mode 1 the slice goes on after the N + M levels with four phase values and
// then four delay values, each block decoded on its own and guarded like the levels.
TEST (SpectralDecode, PhaseModelAnglesAndDelays)
{
    SignalModelConfig config = bands (2, 1);
    config.outputSpectrumMode = 1;
    Spectral s (config, analysisConfig(), 4);
    // Indices 0 to 2 are the levels, 3 to 6 the phases, 7 to 10 the delays. The -30 is there to
    // reach the floor in the delay's divisor.
    const std::vector<float> slice { 0.0f, 0.0f, 0.0f, -2.0f, -0.5f, 0.5f, 2.0f, -30.0f, 0.0f, 1.0f, 2.0f };
    SpectralDecodeEnvelopes (s.st, slice.data());
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (s.st.phaseAngles[i + 1], 2.0 * pi * sigmoid (slice[size_t (3 + i)]), 2e-4) << i;
        // A value of 0 gives pi / 400, about 0.00785. For -30 the divisor would be about 3.7e-11,
        // so the floor of 0.000001 applies and the delay is about 3141593; hence a tolerance
        // relative to the delay.
        const double delay = pi / std::max (0.000001, 400.0 * std::exp (double (slice[size_t (7 + i)])));
        EXPECT_NEAR (s.st.groupDelays[i + 1], delay, delay * 1e-5) << i;
    }
    EXPECT_EQ (s.st.phaseAngles[0], s.st.phaseAngles[1]);
    EXPECT_EQ (s.st.phaseAngles[5], s.st.phaseAngles[4]);
    EXPECT_EQ (s.st.groupDelays[6], s.st.groupDelays[4]);
}

// ---- peak suppression ---------------------------------------------------------------------------

double htk (double f)
{
    // Mel value of a frequency in Hz, the same formula Reference::s uses for scale 1; 1000 Hz
    // comes out at about 1000.
    return 2595.0 * std::log10 (1.0 + f / 700.0);
}
double htkInverse (double s)
{
    // Solves htk for f, so that band edges can be chosen as places on the scale and handed to the
    // config in Hz.
    return 700.0 * (std::pow (10.0, s / 2595.0) - 1.0);
}

struct PeakCase
{
    const char* name;
    double where;             ///< band 2's place between s(1500) (0) and s(4000) (1)
    // Input levels, turned back into network values by the test.
    std::vector<double> db;   ///< five band levels
    std::vector<double> expected;
};

// In the first case band 2 stands 6 dB above its neighbours and loses the part beyond 3 dB, ending
// at -51. That cut is scaled by the place on the scale (0.125 gives half, so -49.5) and by the
// level itself (a peak at -54 also gets half, so -55.5).
const PeakCase peakCases[] = {
    { "full excess lowered", 0.25, { -52, -54, -48, -54, -52 }, { -52, -54, -51, -54, -52 } },
    { "at s(1500) never lowered", 0.0, { -52, -54, -48, -54, -52 }, { -52, -54, -48, -54, -52 } },
    { "an eighth of the way: half", 0.125, { -52, -54, -48, -54, -52 }, { -52, -54, -49.5, -54, -52 } },
    { "six dB above the threshold: half", 0.25, { -58, -60, -54, -60, -58 }, { -58, -60, -55.5, -60, -58 } },
    { "excess of 3 dB or less stays", 0.25, { -52, -51, -48, -51, -52 }, { -52, -51, -48, -51, -52 } },
    // a broad peak: the second pass lowers the three bands by 7/12 of their excess over -47 dB
    { "broad peak, second pass",
      0.25,
      { -50, -40, -38, -40, -50 },
      { -50, -40 - 7.0 * 7.0 / 12.0, -38 - 9.0 * 7.0 / 12.0, -40 - 7.0 * 7.0 / 12.0, -50 } },
};

class Peaks : public ::testing::TestWithParam<PeakCase>
{
};

// Places five equally spaced bands so that the middle one lands at the wanted point of the 1500 to
// 4000 Hz fade-in, then compares the decoded levels with the expected ones.
TEST_P (Peaks, SuppressionAboveOnePointFiveKilohertz)
{
    const PeakCase& c = GetParam();
    const double s1 = htk (1500.0), s4 = htk (4000.0);
    // The spacing d is 50 on the scale. For where = 0.25 the centre is about 1291 + 214 = 1504, so
    // the bands sit at about 1404, 1454, 1504, 1554 and 1604.
    const double centre = s1 + c.where * (s4 - s1), d = 50.0;
    SignalModelConfig config = bands (5, 1);
    config.frequencyScale = 1;
    config.bandLowFrequency = float (htkInverse (centre - 2.0 * d));
    config.bandHighFrequency = float (htkInverse (centre + 2.0 * d));
    Spectral s (config, analysisConfig(), 4);
    std::vector<float> slice (16, 0.0f);
    // Inverts the plain level decoding: -48 dB becomes 92 / 70 - 1, about 0.314.
    for (int i = 0; i < 5; ++i)
        slice[size_t (i)] = float ((c.db[size_t (i)] + 140.0) / 70.0 - 1.0);
    SpectralDecodeEnvelopes (s.st, slice.data());
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (s.st.periodicLevels[size_t (i + 1)], c.expected[size_t (i)], 2e-3) << c.name << " band " << i;
}

INSTANTIATE_TEST_SUITE_P (Cases, Peaks, ::testing::ValuesIn (peakCases));

TEST (SpectralDecode, FewBandsAndDefaultEdgesLowerNoPeak)
{
    // Two bands: no pass runs. Default (negative) edges: every band sits at s(-1 Hz).
    for (int32_t N : { 2, 9 })
    {
        SignalModelConfig config = bands (N, 1);
        Spectral s (config, analysisConfig(), 4);
        // -0.9 decodes to -133 dB and 0.9 to -7 dB, a peak of 126 dB that would be cut heavily if
        // a pass touched it.
        std::vector<float> slice (size_t (N) + 9, -0.9f);
        slice[1] = 0.9f;   // a sharp peak at band 1
        SpectralDecodeEnvelopes (s.st, slice.data());
        // Slice entry 1 is level 2, because of the leading guard.
        EXPECT_NEAR (s.st.periodicLevels[2], -7.0, 1e-4) << N;
    }
}

// ---- reading the envelopes, in double precision -------------------------------------------------

struct Reference
{
    // The envelope reading redone in double precision from the decoded levels: a frequency is
    // warped by the formant shift, mapped to the band scale and interpolated between bands. It
    // shares the guarded level arrays with the state under test, so it checks the reading and not
    // the decoding.
    int scale = 1;
    double fs = 32000.0;
    // Ends of the band axis on the scale; the caller has to set sHi, since equal ends would divide
    // by zero in read.
    double sLo = 0.0, sHi = 0.0;

    double s (double f) const
    {
        if (scale == 1)
            return 2595.0 * std::log10 (1.0 + f / 700.0);
        // Linear up to 1000 Hz and logarithmic above; the two pieces meet at 15, and 16000 Hz
        // gives about 55.3.
        return f < 1000.0 ? f / 66.666664 : 15.000001 + std::log (f / 1000.0) / 0.068751775;
    }
    double warp (double f, double shift) const
    {
        const double w = 2.0 * pi * f / fs;
        // The phase curve of a first-order all-pass. It leaves 0 and fs / 2 in place and moves
        // what lies between: at 32 kHz a shift of 0.2 takes 8000 Hz down to about 5989 Hz, a
        // negative shift moves it up.
        return (w + 2.0 * std::atan (-shift * std::sin (w) / (1.0 + shift * std::cos (w)))) * fs / (2.0 * pi);
    }
    double read (const std::vector<float>& g, int B, double f, int interpolation, double limit) const
    {
        // Clamping keeps positions beyond the axis on the first or last band, so n stays within 0
        // to B - 1 and n + 3 within the B + 3 guarded entries.
        const double c = std::clamp (s (f), sLo, sHi);
        const double x = (c - sLo) * (B - 1) / (sHi - sLo);
        const int n = int (x);
        const double t = x - n;
        // Band n is at g[n + 1], so p1 and p2 enclose the position, and p0 and p3 are their outer
        // neighbours.
        const double p0 = g[size_t (n)], p1 = g[size_t (n + 1)], p2 = g[size_t (n + 2)], p3 = g[size_t (n + 3)];
        if (interpolation == 0)
            return p1 + t * (p2 - p1);
        // Catmull-Rom coefficients: the curve passes through p1 at t = 0 and p2 at t = 1.
        const double cc = (p2 - p0) / 2, b = p0 - 2.5 * p1 + 2 * p2 - 0.5 * p3, a = 1.5 * (p1 - p2) + 0.5 * (p3 - p0);
        // Only overshoot is limited. With p0 = p3 = -80 and p1 = p2 = 0 the cubic reaches 10 at t
        // = 0.5 and is held to the limit, such as 3.01.
        return std::min (((a * t + b) * t + cc) * t + p1, std::max (p1, p2) + limit);
    }
};

struct EnvelopeCase
{
    int scale;
    int interpolation;
    bool variant;
    float shift;
    float f0;
};

class Envelopes : public ::testing::TestWithParam<EnvelopeCase>
{
};

// Decodes random levels, lets the state compute harmonic amplitudes and bin levels, and checks
// both against Reference at the same warped frequencies.
TEST_P (Envelopes, AmplitudesAndBinLevelsMatchADoubleReading)
{
    const EnvelopeCase& c = GetParam();
    const int32_t N = 40, M = 20, H = 60;
    SignalModelConfig config = bands (N, M);
    config.frequencyScale = c.scale;
    config.periodicInterpolation = config.aperiodicInterpolation = c.interpolation;
    config.levelDecodeVariant = c.variant;
    config.pitchLevelCorrection = true;   // with sampled-level correction: the pitch term
    config.noiseModelMode = -1;
    Spectral s (config, analysisConfig(), H);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-1.0f, 0.6f);
    std::vector<float> slice (size_t (N + M + 8));
    for (auto& v : slice)
        v = u (rng);
    // Decoding has to come first: the two calls after it read the levels it stores.
    SpectralDecodeEnvelopes (s.st, slice.data());
    SpectralHarmonicAmplitudes (s.st, c.f0, c.shift);
    SpectralBinEnvelopes (s.st, c.f0, c.shift);

    Reference ref;
    ref.scale = c.scale;
    // The low end stays 0, which is s(0) on both scales; the high end is half the sample rate.
    ref.sHi = ref.s (16000.0);
    const auto& P = s.st.periodicLevels;
    const auto& A = s.st.aperiodicLevels;
    const double fs = 32000.0, f0 = c.f0;
    const float* amp = s.st.harmonicAmplitudes.data();
    bool stopped = false;
    // Amplitude k - 1 belongs to harmonic k, and H = 60 covers harmonics 1 to 59.
    for (int k = 1; k < H; ++k)
    {
        const double f = ref.warp (k * f0, c.shift);
        if (std::fabs (f - fs / 2) < 1.0)
            break;   // too close to call in single precision
        // Once a harmonic lies above half the rate, the later ones are expected to be zero. At
        // 523.25 Hz without shift harmonic 30 is at 15697.5 Hz and harmonic 31, at 16220.75 Hz, is
        // the first one cleared.
        stopped = stopped || f > fs / 2;
        if (stopped)
        {
            EXPECT_EQ (amp[k - 1], 0.0f) << "harmonic " << k << " past the stop";
            continue;
        }
        const double E = ref.read (P, N, f, c.interpolation, 3.01);
        double expected;
        if (c.variant)
        {
            const double a = ref.read (A, M, f, c.interpolation, 3.01);
            // The variant reads a power level and removes the aperiodic share a from it; the
            // factor 2 * f0 / fs spreads the power over the harmonics. The aperiodic levels drawn
            // here stay well below 0 dB, so 1 - 10^(a/10) is positive.
            expected = std::sqrt ((1.0 - std::pow (10.0, a / 10.0)) * 2.0 * std::pow (10.0, E / 10.0) * 2.0 * f0 / fs);
        }
        else
        {
            // The plain level is an amplitude in dB: -20 gives 0.1.
            expected = std::pow (10.0, E / 20.0);
        }
        // Comparing in dB makes the tolerance relative, about 0.1 percent at any level.
        EXPECT_NEAR (20.0 * std::log10 (amp[k - 1]), 20.0 * std::log10 (expected), 0.01) << "harmonic " << k;
    }

    // The pitch term raises plain bin levels by the number of harmonics that fit under half the
    // rate, in dB: at 220 Hz that is 72.7, or about 18.6 dB. The variant puts its pitch factor
    // into the amplitudes instead.
    const double D = c.variant ? 0.0 : 10.0 * std::log10 (fs / (2.0 * f0));
    for (int b = 0; b <= 256; ++b)
    {
        const double f = ref.warp (b * fs / 512.0, c.shift);
        double periodic, aperiodic;
        if (c.variant)
        {
            const double E = ref.read (P, N, f, c.interpolation, 3.01);
            const double a = std::pow (10.0, ref.read (A, M, f, c.interpolation, 3.01) / 10.0);
            const double p = 2.0 * std::pow (10.0, E / 10.0);
            // The 1e-10 keeps the logarithm finite; a vanishing share reads -100 dB.
            periodic = 10.0 * std::log10 ((1.0 - a) * p + 1e-10);
            aperiodic = 10.0 * std::log10 (a * p + 1e-10);
        }
        else
        {
            // The periodic bins cap the cubic's overshoot at 3.0 dB, while the harmonic amplitudes
            // above use 3.01.
            periodic = ref.read (P, N, f, c.interpolation, 3.0) + D;
            double a = ref.read (A, M, f, c.interpolation, 3.01);
            if (c.interpolation != 0)
                a = std::min (a, 140.0);
            EXPECT_NEAR (s.st.aperiodicBinOffsets[size_t (b)], a, 2e-3) << "bin " << b;
            // In the plain form the aperiodic value is an offset from the periodic bin level, so
            // the pitch term enters both.
            aperiodic = periodic + a;
        }
        EXPECT_NEAR (s.st.periodicBinLevels[size_t (b)], periodic, 5e-3) << "bin " << b;
        EXPECT_NEAR (s.st.aperiodicBinLevels[size_t (b)], aperiodic, 5e-3) << "bin " << b;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, Envelopes,
    ::testing::Values (EnvelopeCase { 1, 1, false, 0.0f, 220.0f }, EnvelopeCase { 1, 0, false, 0.0f, 523.25f },
                       EnvelopeCase { 0, 1, false, 0.2f, 330.0f }, EnvelopeCase { 1, 1, false, -0.3f, 1000.0f },
                       EnvelopeCase { 1, 1, true, 0.1f, 180.0f }, EnvelopeCase { 0, 0, true, -0.2f, 800.0f }));

// The four-lane reading gives EnvelopeRead's bits for every position: inside, at and past the axis ends,
// signed zeros, infinities and NaN, for few and many bands, both interpolations, and counts that leave
// positions after the last group of four.
TEST (EnvelopeReadMany, MatchesEnvelopeReadBitForBit)
{
    // Compares the bit pattern, so that NaN results can match and -0 differs from 0.
    auto bitsOf = [] (float f)
    {
        uint32_t u;
        std::memcpy (&u, &f, 4);
        return u;
    };
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> u (-60.0f, 10.0f);
    for (const EnvelopeAxis& axis :
         { EnvelopeAxis { 1, 0.0f, 32000.0f, 0.0f, 40.0f }, EnvelopeAxis { 1, 0.0f, 32000.0f, 2.5f, 31.0f } })
        for (const int32_t bands : { 1, 2, 7, 40 })
        {
            // guarded levels with runs of equal neighbours and signed zeros, which the limit's max must keep
            std::vector<float> g (size_t (bands + 3));
            // Entry 3 repeats entry 2 and entry 1 is +0; a -0 first appears at entry 22, which
            // only the 40-band array has.
            for (size_t i = 0; i < g.size(); ++i)
                g[i] = i % 5 == 3 ? g[i - 1] : i % 7 == 1 ? (i % 2 ? 0.0f : -0.0f) : u (rng);
            // The nearest representable values just inside the two ends of the axis.
            const float belowHigh = std::nextafter (axis.high, 0.0f), aboveLow = std::nextafter (axis.low, 100.0f);
            std::vector<float> s { axis.low, axis.high, -0.0f, 0.0f,      axis.low - 1.0f, axis.high + 1.0f,
                                   INFINITY, -INFINITY, NAN,   belowHigh, aboveLow };
            // The sweep starts and ends about 3 units outside the axis, so the clamping is covered
            // on both sides.
            for (float x = axis.low - 3.0f; x < axis.high + 3.0f; x += 0.173f)
                s.push_back (x);
            // Counts run from 0 to 13 one by one, which covers every remainder after groups of
            // four several times, and then jump to the full list.
            for (const int32_t interpolation : { 0, 1 })
                for (const float limit : { 3.0f, 3.01f, 0.0f })
                    for (int32_t count = 0; count <= int32_t (s.size());
                         count += count < 13 ? 1 : int32_t (s.size()) - 13)
                    {
                        // One element more than the count, holding a marker that shows a store
                        // past the end.
                        std::vector<float> out (size_t (count) + 1, -7.0f);
                        EnvelopeReadMany (g.data(), bands, axis, s.data(), count, interpolation, limit, out.data());
                        for (int32_t i = 0; i < count; ++i)
                            ASSERT_EQ (
                                bitsOf (out[size_t (i)]),
                                bitsOf (EnvelopeRead (g.data(), bands, axis, s[size_t (i)], interpolation, limit)))
                                << "bands " << bands << " interpolation " << interpolation << " limit " << limit
                                << " at " << s[size_t (i)] << " (axis " << axis.low << " .. " << axis.high << ")";
                        EXPECT_EQ (out[size_t (count)], -7.0f) << "stored past the count " << count;
                    }
        }
}

// A state keeps its bins' places on the envelope scale between frames: after any change of the formant
// shift (and back, and with -0 for 0) its bin levels are those of a fresh state given the same frame.
TEST (SpectralBinEnvelopes, LevelsAfterShiftChangesEqualAFreshStates)
{
    const int32_t N = 40, M = 20, H = 60;
    for (const bool variant : { false, true })
    {
        SignalModelConfig config = bands (N, M);
        config.frequencyScale = 1;
        config.levelDecodeVariant = variant;
        config.pitchLevelCorrection = true;
        config.noiseModelMode = -1;
        Spectral kept (config, analysisConfig(), H);
        std::mt19937 rng (11);
        std::uniform_real_distribution<float> u (-1.0f, 0.6f);
        // Repeated shifts let the kept state reuse its places, a changed shift has to replace
        // them, and the return to 0 and 0.12 shows that no older places come back.
        for (const float shift : { 0.0f, 0.0f, 0.12f, 0.12f, -0.3f, 0.0f, -0.0f, 0.12f })
        {
            SCOPED_TRACE (testing::Message() << "variant " << variant << " shift " << shift);
            std::vector<float> slice (size_t (N + M + 8));
            for (auto& v : slice)
                v = u (rng);
            // A new state for each frame has no places from an earlier shift; it gets the same
            // slice, so any difference comes from what the other state kept.
            Spectral fresh (config, analysisConfig(), H);
            for (Spectral* s : { &kept, &fresh })
            {
                SpectralDecodeEnvelopes (s->st, slice.data());
                SpectralBinEnvelopes (s->st, 261.6f, shift);
            }
            auto same = [] (const std::vector<float>& a, const std::vector<float>& b)
            { return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0; };
            EXPECT_TRUE (same (kept.st.periodicBinLevels, fresh.st.periodicBinLevels));
            EXPECT_TRUE (same (kept.st.aperiodicBinLevels, fresh.st.aperiodicBinLevels));
            EXPECT_TRUE (same (kept.st.aperiodicBinOffsets, fresh.st.aperiodicBinOffsets));
        }
    }
}

TEST (SpectralAmplitudes, EntriesFromTheStopOnAreCleared)
{
    SignalModelConfig config = bands (10, 5);
    Spectral s (config, analysisConfig(), 40);
    std::vector<float> slice (24, 0.0f);
    SpectralDecodeEnvelopes (s.st, slice.data());
    const float* amp = s.st.harmonicAmplitudes.data();
    SpectralHarmonicAmplitudes (s.st, 250.0f, 0.0f);   // all 39 below 16 kHz
    EXPECT_GT (amp[38], 0.0f);
    // Harmonic 16 lies exactly on 16 kHz and still counts. Entries 16 to 38 hold values from the
    // 250 Hz call before, so a call that merely stopped early would leave them nonzero.
    SpectralHarmonicAmplitudes (s.st, 1000.0f, -0.3f);   // 16 below 16 kHz, warped or not
    for (int32_t k = 0; k < 39; ++k)
        EXPECT_EQ (amp[k] > 0.0f, k < 16) << k;
}

// ---- shaped noise -------------------------------------------------------------------------------

std::vector<double> powerSpectrum (const std::vector<float>& x)
{
    const size_t n = x.size();
    // The unit roots are kept between calls and rebuilt when the length changes; taking k * i
    // modulo n picks the right root from the one table.
    static std::vector<std::complex<double>> turn;
    if (turn.size() != n)
    {
        turn.resize (n);
        for (size_t i = 0; i < n; ++i)
            turn[i] = std::polar (1.0, -2.0 * pi * double (i) / double (n));
    }
    std::vector<double> p (n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
    {
        std::complex<double> sum = 0.0;
        for (size_t i = 0; i < n; ++i)
            sum += double (x[i]) * turn[(k * i) % n];
        p[k] = std::norm (sum);
    }
    return p;
}

struct NoiseCase
{
    const char* name;
    bool variant;
    float lowBinCut;
};

class Noise : public ::testing::TestWithParam<NoiseCase>
{
};

// Writes the aperiodic bin levels directly, skipping decoding, averages the spectra of many
// rendered noise frames and compares them with the capped levels.
TEST_P (Noise, LevelsFollowTheCappedAperiodicBins)
{
    const NoiseCase& c = GetParam();
    SignalModelConfig config = bands (10, 5);
    config.noiseModelMode = -1;
    config.noiseVariant = c.variant;
    config.lowBinCut = c.lowBinCut;
    Spectral s (config, analysisConfig(), 4);
    const double fs = 32000.0;
    // above 0 dB under 4 kHz (capped to 0), -20 dB from 4 to 10 kHz, -10 dB to 12 kHz, -3 dB above
    // 12 kHz (capped 12 dB over the 4-10 kHz mean: -8 dB)
    std::vector<double> expected (257);
    for (int b = 0; b <= 256; ++b)
    {
        const double f = b * fs / 512.0;
        float level = f < 4000.0 ? 6.0f : f < 10000.0 ? -20.0f : f <= 12000.0 ? -10.0f : -3.0f;
        s.st.aperiodicBinLevels[size_t (b)] = level;
        expected[size_t (b)] = f < 4000.0 ? 0.0 : f <= 12000.0 ? level : -8.0;
    }
    // Groups of four bins over 300 frames average 1200 power values, which leaves a spread of
    // roughly 0.13 dB, well inside the 1 dB tolerance.
    const int frames = 300;
    std::vector<double> sum (257, 0.0);
    std::vector<float> frame (512);
    for (int f = 0; f < frames; ++f)
    {
        SpectralRenderNoise (s.st);
        std::copy (s.st.noiseFrameBuffer.begin(), s.st.noiseFrameBuffer.end(), frame.begin());
        const auto p = powerSpectrum (frame);
        for (size_t k = 0; k < p.size(); ++k)
            sum[k] += p[k];
    }
    // White noise of unit deviation over the whole 512-point segment, times g, has |X|^2 = 512 g^2.
    const double g = c.variant ? 1.0 : 2.0 / 512.0;
    // 0.0078125 for the plain gain of 2 / 512 and 512 for the variant gain of 1; dividing by it
    // puts a bin at level 0 dB at 1.
    const double white = 512.0 * g * g;
    // The groups cover bins 2 to 253. Averaging power rather than dB keeps groups across a step
    // right: bins 62 to 65 hold two at 0 dB and two at -20 dB, so about -3 dB is expected.
    for (int b = 2; b + 4 <= 256; b += 4)
    {
        double band = 0.0, expectedPower = 0.0;
        for (int k = b; k < b + 4; ++k)
        {
            band += sum[size_t (k)] / frames / white;
            expectedPower += std::pow (10.0, expected[size_t (k)] / 10.0);
        }
        EXPECT_NEAR (10.0 * std::log10 (band / 4.0), 10.0 * std::log10 (expectedPower / 4.0), 1.0)
            << c.name << " bins " << b << "..";
    }
    const double dc = sum[0] / frames / white;
    if (c.lowBinCut > 0.0f)
        EXPECT_LT (dc, 1e-6) << c.name;
    else
        EXPECT_GT (10.0 * std::log10 (dc), -10.0) << c.name;   // kept (one bin: a loose bound)
}

// Test names may not contain spaces, so the index serves as the name and the case name goes into
// the failure messages.
INSTANTIATE_TEST_SUITE_P (Cases, Noise,
                          ::testing::Values (NoiseCase { "plain", false, 0.0f },
                                             NoiseCase { "variant gain", true, 0.0f },
                                             NoiseCase { "low bins cut", false, 0.5f }),
                          [] (const auto& info) { return std::to_string (info.index); });

TEST (SpectralNoise, GroupedNoiseLeavesTheFrameSilent)
{
    SignalModelConfig config = bands (10, 5);
    config.noiseModelMode = -1;
    config.noiseGroupCount = 2;
    Spectral s (config, analysisConfig(), 4);
    std::fill (s.st.aperiodicBinLevels.begin(), s.st.aperiodicBinLevels.end(), 0.0f);
    // A nonzero fill shows that the call clears the frame and does not just leave it alone.
    s.st.noiseFrameBuffer.assign (s.st.noiseFrameBuffer.size(), 5.0f);
    SpectralRenderNoise (s.st);
    for (float v : s.st.noiseFrameBuffer)
        ASSERT_EQ (v, 0.0f);
}

// ---- harmonics and level guard --------------------------------------------------------------------

TEST (SpectralHarmonics, RenderedHarmonicsStopAtTheCosinesTheBankWrote)
{
    struct Case
    {
        float f0;
        float expected;   // amplitudes 1, cosines 1 where written and 1000 beyond 192
    };
    // The count is the smallest of three limits: harmonics up to 16 kHz, the H amplitudes and the
    // 192 cosines. At 20 Hz 800 harmonics would fit, so 192 decides; at 1000 Hz it is 16.
    const Case cases[] = { { 20.0f, 192.0f }, { 1000.0f, 16.0f }, { 16000.0f, 1.0f } };
    const int32_t H = 300;
    SignalModelConfig config = bands (10, 5);
    Spectral s (config, analysisConfig(), H);
    ScopedArena arena (16 << 20);
    HarmonicBank bank;
    HarmonicBankInit (bank, H, 1024, arena.arena, 32000.0f);
    // Every row is the same, so the result does not depend on which rows the frame is read from,
    // and one cosine too many adds 1000 to the sum.
    for (int32_t r = 0; r < bank.rows; ++r)
        for (int32_t k = 0; k < bank.stride; ++k)
            bank.rowData[int64_t (r) * bank.stride + k] = k < 192 ? 1.0f : 1000.0f;
    std::fill_n (s.st.harmonicAmplitudes.data(), H, 1.0f);
    for (const auto& c : cases)
    {
        SpectralRenderHarmonics (s.st, bank, 700, c.f0);
        for (float v : s.st.harmonicFrameBuffer)
            ASSERT_EQ (v, c.expected) << c.f0;
    }
}

TEST (SpectralLevelGuard, LowersLoudFramesAndSilencesTheLoudest)
{
    struct Case
    {
        double levelDb, expectedChangeDb;
    };
    // Between the limits the change follows -0.75 * (level + 12.04): -9 gives -2.28 and -6.1 gives
    // -4.455. At -6.0 the frame is silenced, for which -1000 stands.
    const Case cases[] = { { -20.0, 0.0 }, { -12.05, 0.0 }, { -9.0, -2.28 }, { -6.1, -4.455 }, { -6.0, -1000.0 } };
    for (const auto& c : cases)
    {
        // half the level in each part: their sum has the level asked for
        const float value = float (std::pow (10.0, c.levelDb / 20.0)) / 2.0f;
        // A constant signal has the same peak and RMS level, so the case level holds for either
        // measure.
        std::vector<float> h (512, value), n (512, value);
        SpectralLevelGuard (h.data(), n.data(), 512);
        const double change = h[0] == 0.0f ? -1000.0 : 20.0 * std::log10 (h[0] / value);
        EXPECT_NEAR (change, c.expectedChangeDb, 0.01) << c.levelDb;
        // Both parts take the same gain, so the balance between harmonics and noise is kept.
        EXPECT_EQ (h[0], n[0]);
    }
}

// ---- measurement ----------------------------------------------------------------------------------

TEST (SpectralMeasure, PerBinLevelsOfASinusoid)
{
    // A window scaled to sum 2 makes a sinusoid of amplitude A read A at its bin.
    for (bool power : { false, true })
    {
        // 257 bands for a 512-point transform give one output for each bin from 0 to 256.
        AnalysisConfig a = analysisConfig (32000.0f, 512, 257);
        a.powerSpectrum = power;
        Spectral s (bands (10, 5), a, 4);
        std::vector<float> h (512), n (512, 0.0f), out (257);
        const double A = 0.25;
        // Ten whole periods in 512 samples put the sinusoid exactly on bin 10, with an expected
        // reading of about -12.04 dB in both the magnitude and the power setting.
        for (int i = 0; i < 512; ++i)
            h[size_t (i)] = float (A * std::cos (2.0 * pi * 10.0 * i / 512.0));
        SpectralMeasure (s.st, h.data(), n.data(), 0.0f, 0.0f, out.data());
        EXPECT_NEAR (out[10], 20.0 * std::log10 (A), 1e-3) << power;
        EXPECT_LT (out[40], -100.0f) << power;
    }
}

TEST (SpectralMeasure, UnwarpsByTheFormantShift)
{
    AnalysisConfig a = analysisConfig (32000.0f, 512, 257);
    Spectral s (bands (10, 5), a, 4);
    std::vector<float> h (512), n (512, 0.0f), out (257);
    for (int i = 0; i < 512; ++i)
        h[size_t (i)] = float (0.25 * std::cos (2.0 * pi * 60.0 * i / 512.0));
    const double alpha = 0.2;
    SpectralMeasure (s.st, h.data(), n.data(), 0.0f, float (alpha), out.data());
    // The bin k whose warped position is 60 carries the peak: the inverse warp of 60.
    const double w = 2.0 * pi * 60.0 / 512.0;
    // For alpha = 0.2 this comes to about 41, so the peak moves down by some 19 bins; a missing or
    // reversed unwarping would miss by far more than the one bin allowed.
    const double k = (w + 2.0 * std::atan (-alpha * std::sin (w) / (1.0 + alpha * std::cos (w)))) * 512.0 / (2.0 * pi);
    const auto peak = std::max_element (out.begin(), out.end()) - out.begin();
    EXPECT_NEAR (double (peak), k, 1.0);
}
}   // namespace

}   // namespace spectralFrameStepTest
