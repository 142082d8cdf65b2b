/*
 * Drives the streaming vocoder generator with small synthetic models and compares its samples with
 * double-precision calculations. A shape and its tensors become a document, load turns that into a
 * model, makeState creates a stream on it, and run feeds frames in calls of chosen sizes. The
 * excitation that run collects goes into the offline reference network, whose output is then
 * high-passed with the state's own coefficients. Models with zero weights isolate the excitation,
 * the output guards and the filter. A state carries history from call to call, so runs that are
 * compared with each other start from new states.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tests/synthlib/core/VocoderFixtures.h"
#include "tests/synthlib/realtime/VocoderReference.h"
#include "synthlib/realtime/GaussianNoise.h"
#include "synthlib/realtime/VocoderGenerator.h"

namespace vocoderGeneratorTest
{

using namespace Dorn;
using namespace Dorn::vocodertest;

namespace
{
// Lets unique_ptr end a state through VocoderStateRelease instead of delete. The state keeps a
// pointer to its model, which run reads, so the model must outlive it; the tests declare the model
// first and it is therefore destroyed last.
struct StateDeleter
{
    void operator() (VocoderState* s) const { VocoderStateRelease (s); }
};
using State = std::unique_ptr<VocoderState, StateDeleter>;

State makeState (const VocoderModel& m)
{
    return State (VocoderStateCreate (m));
}

// Values lie frame after frame, D per frame, as run indexes them. The fixed seed makes a failure
// repeatable.
std::vector<float> randomFeatures (int frames, int D, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (size_t (frames) * size_t (D));
    for (auto& x : v)
        x = dist (rng);
    return v;
}

/** Runs frames through a state in calls of the given sizes (cycled); answers the samples and, when
    asked, the excitation of every frame. */
std::vector<float> run (VocoderState& st, const std::vector<float>& f0, const std::vector<float>& features,
                        const std::vector<int>& callSizes, std::vector<float>* excitation = nullptr)
{
    const int frames = int (f0.size()), D = st.model->featureCount;
    std::vector<float> out (size_t (frames) * 160);
    for (int done = 0, call = 0; done < frames; ++call)
    {
        // The last call is cut to the frames that remain: 12 frames with sizes { 3, 1, 16, 2 } run
        // as 3, 1 and 8.
        const int n = std::min (callSizes[size_t (call) % callSizes.size()], frames - done);
        VocoderFrameInput in { n, f0.data() + done, features.data() + size_t (done) * size_t (D) };
        VocoderFrameOutput o { n * 160, out.data() + size_t (done) * 160 };
        VocoderFrame (st, in, o);
        EXPECT_EQ (o.count, n * 160);
        // Each call's excitation is read from the start of the same buffer, so it has to be copied
        // out before the next call.
        if (excitation != nullptr)
            excitation->insert (excitation->end(), st.excitation, st.excitation + n * 160);
        done += n;
    }
    return out;
}

struct Variant
{
    const char* name;
    voicegen::VocoderModelShape shape;
    std::vector<int> callSizes;
};

std::vector<Variant> variants()
{
    std::vector<Variant> list;
    // realistic: rates 5, 4, 4, 2, kernels 2r, second convolutions, dilations 1, 3, 5
    voicegen::VocoderModelShape realistic;
    realistic.featureCount = 6;
    list.push_back ({ "realistic", realistic, { 1 } });

    // arrays (96-row panels whose products write padding rows), an even kernel, a first stage of
    // rate 2, upsampling kernels that are not multiples of their rate, and calls of several frames
    voicegen::VocoderModelShape odd = smallShape();
    odd.form = voicegen::TensorForm::array;
    odd.kernelSize = 2;
    odd.upsampleFactors = { 2, 4, 4, 5 };
    odd.upsampleKernelSizes = { 3, 6, 5, 7 };
    odd.dilationLists = { { 1, 2, 4 } };
    list.push_back ({ "arrays, odd kernels", odd, { 3, 1, 16, 2 } });

    // Half-precision storage together with second convolutions whose kernel size, 5, is written
    // out explicitly. Calls of 5 and 2 frames split the 12 frames unevenly as 5, 2, 5.
    voicegen::VocoderModelShape halves = smallShape();
    halves.form = voicegen::TensorForm::f16;
    halves.secondConvolutions = true;
    halves.writeSecondKernelSize = true;
    halves.secondKernelSize = 5;
    list.push_back ({ "halves, second kernel 5", halves, { 5, 2 } });
    return list;
}

// The parameter is one of the levels from kerneltest::availableLevels and is handed to load, so
// these tests repeat for each level found on the machine.
class VocoderGenerator : public ::testing::TestWithParam<int>
{
protected:
    int level = GetParam();
};
}   // namespace

TEST_P (VocoderGenerator, StreamEqualsTheOfflineNetworkDelayedByItsLatency)
{
    for (const auto& v : variants())
    {
        SCOPED_TRACE (v.name);
        auto tensors = voicegen::VocoderSeededTensors (v.shape, 31, 1.0f, 0.1f);
        voicegen::VocoderTensorsRoundToHalf (tensors);   // the same weights in every storage form
        // Built after the rounding, so the model and the reference below work from the same
        // weights and storage precision adds no difference.
        const auto model = load (voicegen::VocoderModelDocument (v.shape, tensors), level);
        const State state = makeState (*model);

        const int frames = 12;
        std::vector<float> f0;
        for (int t = 0; t < frames; ++t)
            f0.push_back (110.0f + 37.0f * float (t));
        const auto features = randomFeatures (frames, model->featureCount, 5);
        std::vector<float> excitation;
        const auto streamed = run (*state, f0, features, v.callSizes, &excitation);

        // Using the excitation the stream really produced keeps its noise and phase out of this
        // comparison; only the network and the filter are judged here. The excitation has its own
        // test.
        const auto network = referenceNetwork (*model, tensors, features, excitation, frames);
        const auto expected = highPass (network, state->b0, state->b1, state->b2, state->c1, state->c2);
        double largest = 0.0, worst = 0.0, energy = 0.0;
        // The peak is tracked beside the error because two silent signals would also agree; the
        // mean energy shows that the loudness guard had no cause to act.
        for (size_t i = 0; i < streamed.size(); ++i)
        {
            largest = std::max (largest, std::fabs (expected[i]));
            worst = std::max (worst, std::fabs (double (streamed[i]) - expected[i]));
            energy += expected[i] * expected[i];
        }
        EXPECT_GT (largest, 0.05);   // a signal worth comparing, quiet enough for the guard
        EXPECT_LT (energy / double (streamed.size()), 0.25);
        EXPECT_LT (worst, 5e-5) << "largest " << largest;
    }
}

TEST_P (VocoderGenerator, OneCallOfManyFramesEqualsManyCallsOfOne)
{
    const auto shape = smallShape();
    const auto model =
        load (voicegen::VocoderModelDocument (shape, voicegen::VocoderSeededTensors (shape, 4, 1.0f)), level);
    const int frames = 16;
    std::vector<float> f0 (frames);
    for (int t = 0; t < frames; ++t)
        f0[size_t (t)] = 180.0f + 11.0f * float (t);
    const auto features = randomFeatures (frames, model->featureCount, 9);
    // Three separate states, since a second run on one state would continue from the history of
    // the first.
    const State a = makeState (*model), b = makeState (*model), c = makeState (*model);
    const auto ones = run (*a, f0, features, { 1 });
    const auto fours = run (*b, f0, features, { 4 });
    const auto sixteen = run (*c, f0, features, { 16 });
    // Bits are compared, not values within a tolerance: how frames are grouped into calls must not
    // change even the rounding.
    EXPECT_TRUE (kerneltest::sameBits (ones, fours));
    EXPECT_TRUE (kerneltest::sameBits (ones, sixteen));
}

INSTANTIATE_TEST_SUITE_P (Levels, VocoderGenerator, ::testing::ValuesIn (kerneltest::availableLevels()),
                          kerneltest::levelName);

TEST (VocoderExcitation, SumsTheHarmonicsBelowHalfTheRate)
{
    const auto shape = smallShape();
    // The weights can all be zero because only the excitation is examined, not the network's
    // output.
    const auto model = load (voicegen::VocoderModelDocument (shape, voicegen::VocoderZeroTensors (shape)), 1);
    for (const float F : { 100.0f, 20.0f, 1000.0f })
    {
        SCOPED_TRACE ("F0 " + std::to_string (F));
        const State st = makeState (*model);
        std::vector<float> excitation;
        run (*st, { F, F }, std::vector<float> (8, 0.0f), { 1 }, &excitation);

        // A second noise source, initialised in the same way, must yield the state's own draws. It
        // is filled with 160 values per frame, in step with the generator.
        GaussianNoiseSource noise;
        GaussianNoiseSourceInit (noise);
        double phase = 0.0, previous = 220.0;
        double worst = 0.0;
        int longest = 0;
        for (int frame = 0; frame < 2; ++frame)
        {
            float drawn[160];
            GaussianNoiseSourceFill (noise, drawn, 160);
            std::vector<double> phases;
            for (int i = 0; i < 160; ++i)
            {
                // The phase is stored before it advances, so the very first sample has phase 0 and
                // all its cosines peak together.
                phases.push_back (phase);
                // F0 moves linearly from the previous frame's value and reaches F only at the next
                // frame's first sample. Gliding from 220 to 100 Hz, sample 80 has 160 Hz.
                const float f = float (previous) + (F - float (previous)) * float (i) / 160.0f;
                phase += double (f) / 32000.0;
                if (phase > 1.0)
                    phase -= 1.0;
            }
            for (int i = 0; i < 160; ++i)
            {
                const float f = float (previous) + (F - float (previous)) * float (i) / 160.0f;
                // harmonics below half the rate, at most the 192 the cosine rows hold
                const int count = std::min ({ int (16000.0f / f), 256, 192 });
                // Only the second frame counts, because there F0 rests at F. During the glide to
                // 1000 Hz the first frame starts at 220 Hz with 72 harmonics, which would hide the
                // expected 16.
                if (frame == 1)
                    longest = std::max (longest, count);
                // The noise is added once per sample, and the harmonics are divided by a fixed 256
                // whatever their count: 160 of them at phase 0 add up to 0.625.
                double sum = double (drawn[i] * 0.003f);
                for (int h = 1; h <= count; ++h)
                    sum += std::cos (2.0 * std::numbers::pi * h * double (float (phases[size_t (i)]))) / 256.0;
                worst = std::max (worst, std::fabs (sum - excitation[size_t (frame * 160 + i)]));
            }
            previous = F;   // the first frame glides from 220 Hz
        }
        // 16000 / 100 gives 160 and 16000 / 1000 gives 16, while 16000 / 20 = 800 is cut to 192.
        EXPECT_EQ (longest, F == 100.0f ? 160 : F == 20.0f ? 192 : 16);
        EXPECT_LT (worst, 2e-5);
    }

    // F0 at or below 0, or not a number, sounds at 20 Hz; above 8000 Hz at 8000 Hz.
    auto excitationAt = [&] (float f)
    {
        // A new state for each pitch restarts the glide, the phase and the noise, without which
        // equal bits could not be expected.
        const State st = makeState (*model);
        std::vector<float> excitation;
        run (*st, { f, f }, std::vector<float> (8, 0.0f), { 1 }, &excitation);
        return excitation;
    };
    const auto low = excitationAt (20.0f), high = excitationAt (8000.0f);
    for (const float f : { 0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_TRUE (kerneltest::sameBits (excitationAt (f), low)) << f;
    EXPECT_TRUE (kerneltest::sameBits (excitationAt (9000.0f), high));
}

TEST (VocoderGuards, NonFiniteSamplesAndLoudCallsBecomeSilence)
{
    auto shape = smallShape();
    auto tensors = voicegen::VocoderZeroTensors (shape);

    // Features that are not numbers reach every sample through the zero weights: all become 0.
    {
        const auto model = load (voicegen::VocoderModelDocument (shape, tensors), 1);
        const State st = makeState (*model);
        // Eight frames in calls of 1, 3, 1, 3, so the guard is exercised in calls of one frame and
        // of several.
        const auto out = run (*st, std::vector<float> (8, 150.0f),
                              std::vector<float> (32, std::numeric_limits<float>::quiet_NaN()), { 1, 3 });
        for (const float s : out)
            ASSERT_EQ (s, 0.0f);
    }
    // An output of tanh(3) in every sample is too loud: silence.
    tensors.output.bias = { 3.0f };
    {
        const auto model = load (voicegen::VocoderModelDocument (shape, tensors), 1);
        const State st = makeState (*model);
        for (const float s : run (*st, std::vector<float> (4, 150.0f), std::vector<float> (16, 0.0f), { 1 }))
            ASSERT_EQ (s, 0.0f);
    }
}

TEST (VocoderGuards, HighPassIsTheTwentyHertzButterworth)
{
    auto shape = smallShape();
    auto tensors = voicegen::VocoderZeroTensors (shape);
    // With zero weights each network sample is tanh (0.2), about 0.197: a constant quiet enough to
    // pass the loudness guard.
    tensors.output.bias = { 0.2f };
    const auto model = load (voicegen::VocoderModelDocument (shape, tensors), 1);
    const State st = makeState (*model);

    // Its magnitude response against the analytic one of the bilinear design: within 0.1 dB (the
    // single-precision coefficients of a cutoff this low move the response by a few hundredths of a dB).
    const double K = std::tan (std::numbers::pi * 20.0 / 32000.0);
    for (const double f : { 5.0, 10.0, 20.0, 40.0, 100.0, 1000.0, 10000.0 })
    {
        const std::complex<double> z1 = std::polar (1.0, -2.0 * std::numbers::pi * f / 32000.0);
        // The feedback coefficients are added in the filter's recursion, as highPass shows, so
        // they appear with a minus sign in the denominator.
        const auto H = (double (st->b0) + double (st->b1) * z1 + double (st->b2) * z1 * z1)
            / (1.0 - double (st->c1) * z1 - double (st->c2) * z1 * z1);
        // At the cutoff the ratio is 1 and the response 1 / sqrt (2), about -3 dB. At 10 Hz the
        // ratio is close to 2, giving 1 / sqrt (17), about -12.3 dB.
        const double ratio = K / std::tan (std::numbers::pi * f / 32000.0);
        const double analytic = 1.0 / std::sqrt (1.0 + std::pow (ratio, 4.0));
        EXPECT_NEAR (20.0 * std::log10 (std::abs (H)), 20.0 * std::log10 (analytic), 0.1) << f << " Hz";
    }

    // A constant network output comes out as the filter's step response.
    const auto out = run (*st, std::vector<float> (6, 150.0f), std::vector<float> (24, 0.0f), { 2 });
    const auto expected =
        highPass (std::vector<double> (out.size(), std::tanh (double (0.2f))), st->b0, st->b1, st->b2, st->c1, st->c2);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR (out[i], expected[i], 1e-5) << i;
    // Magnitudes are compared because the step response of a second-order Butterworth high-pass
    // swings below zero before it settles.
    EXPECT_LT (std::fabs (out.back()), 0.9 * std::fabs (out.front()));   // the step decays
}

TEST (VocoderGuards, RefusedCallsWriteNothing)
{
    const auto shape = smallShape();
    const auto model = load (voicegen::VocoderModelDocument (shape, voicegen::VocoderZeroTensors (shape)), 1);
    const State st = makeState (*model);
    std::vector<float> f0 (17, 100.0f), features (17 * 4, 0.0f), samples (17 * 160, 7.0f);
    struct Case
    {
        int frames, capacity;
    };
    // No frames, one frame more than the 16 that another test runs in a single call, a negative
    // count, and room for 319 samples where two frames need 320.
    for (const Case c : { Case { 0, 160 }, Case { 17, 17 * 160 }, Case { -1, 160 }, Case { 2, 319 } })
    {
        VocoderFrameInput in { c.frames, f0.data(), features.data() };
        VocoderFrameOutput out { c.capacity, samples.data() };
        VocoderFrame (*st, in, out);
        // A refused call leaves count at the capacity passed in, so the caller can't tell a
        // refusal from it. The frame position stays at 0, which lets one state serve all the
        // cases.
        EXPECT_EQ (out.count, c.capacity);
        EXPECT_EQ (st->framePosition, 0u);
    }
    // The buffer was filled with 7, so a refused call that wrote silence would be caught as well.
    for (const float s : samples)
        ASSERT_EQ (s, 7.0f);
}

TEST (VocoderGuards, StateThatCannotFitItsRingsIsRefused)
{
    auto shape = smallShape();
    shape.dilationLists = { { 1, 2, 65536 } };   // a look-back of 2^17 rows of 128 channels
    const auto model = load (voicegen::VocoderModelDocument (shape, voicegen::VocoderZeroTensors (shape)), 1);
    // The model itself loads; the refusal comes when a state has to reserve the history, here
    // 131072 * 128 = 16777216 values for one layer.
    EXPECT_THROW (VocoderStateCreate (*model), std::runtime_error);
}

}   // namespace vocoderGeneratorTest
