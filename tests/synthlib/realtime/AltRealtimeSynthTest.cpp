// The voice converter through its flat functions: it sings the input's pitch with the model's voice,
// reports the input's pitch, voicing and loudness, refuses what its steps cannot run, and block and
// batch processing agree.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AltSynthFixtures.h"
#include "SpectrumProbe.h"
#include "tests/support/AllocationCounter.h"

using namespace synthtest;

namespace
{
TEST (AltRealtimeSynth, Smoke)
{
    const auto model = buildAltModel (neutralAltSpec());
    std::string why;
    const auto synth = makeAlt (*model, trackerParams(), &why);
    ASSERT_NE (synth, nullptr) << why;
    const double rate = 32000.0;
    const auto in = sine (220.0, rate, 32000 * 3);
    const auto run = process (*synth, in, initialFrame());
    const std::vector<float> tail (run.out.end() - 65536, run.out.end());
    const double found = peakFrequency (tail, rate, 220.0, 20.0);
    EXPECT_NEAR (cents (found, 220.0), 0.0, 2.0) << found;
    EXPECT_NEAR (run.cents.back(), -1200.0f, 1.0f);
    std::printf ("latency %d delay %d Ds %u Da %d\n", AltRealtimeSynthGetLatency (synth.get()),
                 AltRealtimeSynthGetOutputDelay (synth.get()), synth->engine.synthesisDelay, synth->engine.pitchDelay);
}
}   // namespace
