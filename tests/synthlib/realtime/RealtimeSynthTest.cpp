// The real-time synthesizer through its flat functions: the neutral voice sings the given pitch,
// creation refuses what the frame step cannot run, the step's counters, gate and window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "SpectrumProbe.h"
#include "SynthFixtures.h"

using namespace synthtest;

namespace
{
// ---- the neutral voice sings the given pitch ----------------------------------------------------

struct PitchCase
{
    float sampleRate;
    float pitch;
};

class NeutralPitch : public ::testing::TestWithParam<PitchCase>
{
};

TEST_P (NeutralPitch, SteadyEightHarmonicToneAtThePitch)
{
    const auto [rate, pitch] = GetParam();
    const auto model = buildModel (neutralSpec (rate));
    std::string why;
    const auto synth = makeSynth (*model, pitch, &why);
    ASSERT_NE (synth, nullptr) << why;

    const int32_t hop = model->settings.hopSize;
    (void) render (*synth, *model, 20, pitch);   // past the start-up
    const auto out = render (*synth, *model, 65536 / hop, pitch);

    const double f0 = 440.0 * std::exp2 (pitch / 1200.0);
    const double found = peakFrequency (out, rate, f0, 0.03 * f0);
    EXPECT_NEAR (cents (found, f0), 0.0, 1.0) << "found " << found << " Hz for " << f0 << " Hz";

    // Harmonics 1 .. 8 at -30 dB each, nothing at the ninth.
    const double binHz = rate / double (out.size());
    for (int k = 1; k <= 8; ++k)
    {
        const double level = 20.0 * std::log10 (hannMagnitude (out, k * found / binHz));
        EXPECT_NEAR (level, -30.0, 0.5) << "harmonic " << k;
    }
    EXPECT_LT (20.0 * std::log10 (hannMagnitude (out, 9.0 * found / binHz)), -70.0);
}

INSTANTIATE_TEST_SUITE_P (Rates, NeutralPitch,
                          ::testing::Values (PitchCase { 32000.0f, 0.0f }, PitchCase { 32000.0f, -1200.0f },
                                             PitchCase { 32000.0f, 700.0f }, PitchCase { 44100.0f, 0.0f },
                                             PitchCase { 44100.0f, -500.0f }, PitchCase { 48000.0f, 0.0f },
                                             PitchCase { 48000.0f, 1000.0f }));

TEST (RealtimeSynth, NeutralLatencyIsFourHops)
{
    const auto model = buildModel (neutralSpec());
    const auto synth = makeSynth (*model);
    ASSERT_NE (synth, nullptr);
    // look-ahead ceil((126 + 256) / 160) = 3 frames, a causal network, plus one frame
    EXPECT_EQ (RealtimeSynthGetLatency (synth.get()), 640);
}
}   // namespace
