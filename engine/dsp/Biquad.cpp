/*
 * Designs second-order filter sections and runs chains of them over blocks of samples. The design
 * functions turn frequency, gain and quality into coefficients already divided by the leading
 * denominator term, with the feedback terms negated so that a step only adds products. Each
 * section carries its own history, which the run functions load into local copies and store back
 * at the end, so consecutive blocks join without a break. A cascade picks its non-identity stages
 * per channel and runs them one after another; the pipeline computes the same chain with four
 * stages per vector.
 */
#include "engine/dsp/Biquad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Kesto
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double sqrt2 = 1.41421356237309504880;
constexpr double maxDesignFraction = 0.45;   // of the sample rate, i.e. 90 % of Nyquist

Biquad make (double b0, double b1, double b2, double c1, double c2) noexcept
{
    Biquad q;
    q.b0 = (float) b0;
    q.b1 = (float) b1;
    q.b2 = (float) b2;
    q.c1 = (float) c1;
    q.c2 = (float) c2;
    return q;
}

double prewarp (double frequency, double sampleRate) noexcept
{
    // The frequency cap keeps the tangent's argument below pi / 2, where it would run to infinity;
    // at the cap the result is about 6.3. A frequency of a quarter of the sample rate gives
    // exactly 1.
    return std::tan (pi * clampDesignFrequency (frequency, sampleRate) / sampleRate);
}
}   // namespace

// Limits from above only: 30000 Hz at a rate of 48000 becomes 21600, while lower values pass
// unchanged.
double clampDesignFrequency (double frequency, double sampleRate) noexcept
{
    return std::min (frequency, maxDesignFraction * sampleRate);
}

// Takes the coefficients but not the other filter's history. The own history is reset as well, so
// a new design does not start from samples filtered by the old one.
void Biquad::setCoefficientsFrom (const Biquad& other) noexcept
{
    b0 = other.b0;
    b1 = other.b1;
    b2 = other.b2;
    c1 = other.c1;
    c2 = other.c2;
    resetState();
}

// Orders 1 and 2 are designed; any other order answers the identity. The numerator terms sum to
// zero, so a constant input is removed entirely.
Biquad Biquad::butterworthHighPass (int order, double frequency, double sampleRate) noexcept
{
    const double k = prewarp (frequency, sampleRate);
    if (order == 2)
    {
        const double n = 1.0 / (1.0 + sqrt2 * k + k * k);
        return make (n, -2.0 * n, n, 2.0 * (1.0 - k * k) * n, -(1.0 - sqrt2 * k + k * k) * n);
    }
    if (order == 1)
    {
        // With b2 and c2 at zero the section is first order. For k = 1, n is 0.5 and the
        // coefficients are 0.5, -0.5 and no feedback.
        const double n = 1.0 / (1.0 + k);
        return make (n, -n, 0.0, (1.0 - k) * n, 0.0);
    }
    return identity();
}

Biquad Biquad::butterworthLowPass (double frequency, double sampleRate) noexcept
{
    const double k = prewarp (frequency, sampleRate);
    const double n = 1.0 / (1.0 + sqrt2 * k + k * k);
    // The numerator sum equals 1 - c1 - c2, which makes the gain at zero frequency one. For k = 1,
    // n is about 0.293, the numerator sums to 1.172 and c2 is -0.172.
    return make (k * k * n, 2.0 * k * k * n, k * k * n, 2.0 * (1.0 - k * k) * n, -(1.0 - sqrt2 * k + k * k) * n);
}

Biquad Biquad::peaking (double gainDb, double frequency, double quality, double sampleRate) noexcept
{
    const double k = prewarp (frequency, sampleRate);
    // The ratio comes from the gain's magnitude, so v is at least 1 for cuts too: both +6 dB and
    // -6 dB give about 1.995. The sign only decides whether v widens the numerator or the
    // denominator, which makes a cut the exact inverse of the boost with the same settings.
    const double v = std::pow (10.0, std::fabs (gainDb) / 20.0);
    if (gainDb > 0.0)
    {
        const double d = 1.0 / (1.0 + k / quality + k * k);
        return make ((1.0 + v * k / quality + k * k) * d, 2.0 * (k * k - 1.0) * d, (1.0 - v * k / quality + k * k) * d,
                     2.0 * (1.0 - k * k) * d, -(1.0 - k / quality + k * k) * d);
    }
    if (gainDb < 0.0)
    {
        const double d = 1.0 / (1.0 + v * k / quality + k * k);
        return make ((1.0 + k / quality + k * k) * d, 2.0 * (k * k - 1.0) * d, (1.0 - k / quality + k * k) * d,
                     2.0 * (1.0 - k * k) * d, -(1.0 - v * k / quality + k * k) * d);
    }
    return identity();
}

Biquad Biquad::highShelf (double gainDb, double frequency, double quality, double sampleRate) noexcept
{
    // Dividing by 40 makes this the square root of the linear gain; the response reaches a * a at
    // Nyquist and stays at one at zero frequency. For +12 dB, a is about 1.995 and the shelf gain
    // about 3.98. At 0 dB numerator and denominator coincide.
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * clampDesignFrequency (frequency, sampleRate) / sampleRate;
    const double cw = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * quality);
    const double sa = 2.0 * std::sqrt (a) * alpha;

    const double b0 = a * ((a + 1.0) + (a - 1.0) * cw + sa);
    const double b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cw);
    const double b2 = a * ((a + 1.0) + (a - 1.0) * cw - sa);
    const double a0 = (a + 1.0) - (a - 1.0) * cw + sa;
    const double a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cw);
    const double a2 = (a + 1.0) - (a - 1.0) * cw - sa;
    return make (b0 / a0, b1 / a0, b2 / a0, -a1 / a0, -a2 / a0);
}

void OnePoleSmoother::setLowPass (double cornerHz, double sampleRate) noexcept
{
    const double k = prewarp (cornerHz, sampleRate);
    // Equal feed-forward terms give a gain of one at zero frequency: 2k / (1 + k) is also 1 - c1.
    b0 = b1 = (float) (k / (1.0 + k));
    c1 = (float) ((1.0 - k) / (1.0 + k));
    x1 = y1 = 0.0f;
}

// Gives both the coefficients and a fresh history to each channel of the stage, so calling it in
// mid-stream restarts that stage. The index is not checked.
void BiquadCascade::setStage (int index, const Biquad& design) noexcept
{
    for (auto& channel : stages[index])
        channel.setCoefficientsFrom (design);
}

void BiquadCascade::resetState() noexcept
{
    for (auto& stage : stages)
        for (auto& channel : stage)
            channel.resetState();
}

namespace
{
template <int N>
void runStages (Biquad* const* stages, const float* input, float* output, int numSamples) noexcept
{
    // Local copies spare the loop from going through the pointers for every sample. Each input
    // sample is read before its output is written, so both may be the same buffer.
    Biquad local[N];
    for (int k = 0; k < N; ++k)
        local[k] = *stages[k];
    for (int i = 0; i < numSamples; ++i)
    {
        float x = input[i];
        for (int k = 0; k < N; ++k)
            x = local[k].step (x);
        output[i] = x;
    }
    for (int k = 0; k < N; ++k)
        *stages[k] = local[k];
}
}   // namespace

void processBiquadStages (Biquad* const* stages, int numStages, const float* input, float* output,
                          int numSamples) noexcept
{
    switch (numStages)
    {
        case 0:
            if (input != output)
                std::copy_n (input, numSamples, output);
            return;
        case 1: return runStages<1> (stages, input, output, numSamples);
        case 2: return runStages<2> (stages, input, output, numSamples);
        case 3: return runStages<3> (stages, input, output, numSamples);
        case 4: return runStages<4> (stages, input, output, numSamples);
        case 5: return runStages<5> (stages, input, output, numSamples);
        case 6: return runStages<6> (stages, input, output, numSamples);
        case 7: return runStages<7> (stages, input, output, numSamples);
        case 8: return runStages<8> (stages, input, output, numSamples);
        default:
            // Longer chains go in groups of eight, the remainder reading what the first group
            // wrote: 19 stages run as 8, 8 and 3, in their original order.
            runStages<8> (stages, input, output, numSamples);
            return processBiquadStages (stages + 8, numStages - 8, output, output, numSamples);
    }
}

namespace
{
typedef float Lanes4 __attribute__ ((vector_size (16)));
// Lane masks for the vector select: -1 takes the new value, 0 keeps the old one.
typedef std::int32_t Mask4 __attribute__ ((vector_size (16)));
// The stage limit must be a multiple of four, or the last stages would have no vector.
constexpr int pipelineVectors = maxPipelineStages / 4;

/** Stage k of a pipeline lives in lane k % 4 of vector k / 4 and works two samples behind stage
    k - 1: the output it takes was made two steps before, so no step waits on the one before it. */
struct Pipeline
{
    Lanes4 b0[pipelineVectors], b1[pipelineVectors], b2[pipelineVectors], c1[pipelineVectors], c2[pipelineVectors];
    Lanes4 x1[pipelineVectors], x2[pipelineVectors], y1[pipelineVectors], y2[pipelineVectors];

    /** Steps every stage once: stage 0 takes x, stage k the output of stage k - 1 in fed (the
        outputs of two steps before). Stages outside active keep their state. Answers the outputs
        in made. */
    template <bool masked>
    __attribute__ ((always_inline)) void step (float x, const Lanes4* fed, const Mask4* active, Lanes4* made) noexcept
    {
        // All inputs are gathered before any history moves, because the steady loop passes y2
        // itself as fed.
        Lanes4 in[pipelineVectors];
        in[0] = __builtin_shufflevector ((Lanes4) { x, x, x, x }, fed[0], 0, 4, 5, 6);
        // Index 3 is the last lane of the vector before, so stage 4 takes the output of stage 3.
        for (int v = 1; v < pipelineVectors; ++v)
            in[v] = __builtin_shufflevector (fed[v - 1], fed[v], 3, 4, 5, 6);
        for (int v = 0; v < pipelineVectors; ++v)
        {
            const Lanes4 y = b0[v] * in[v] + b1[v] * x1[v] + b2[v] * x2[v] + c1[v] * y1[v] + c2[v] * y2[v];
            made[v] = y;
            if constexpr (masked)
            {
                x2[v] = active[v] ? x1[v] : x2[v];
                x1[v] = active[v] ? in[v] : x1[v];
                y2[v] = active[v] ? y1[v] : y2[v];
                y1[v] = active[v] ? y : y1[v];
            }
            else
            {
                x2[v] = x1[v];
                x1[v] = in[v];
                y2[v] = y1[v];
                y1[v] = y;
            }
        }
    }
};
}   // namespace

void processBiquadPipeline (Biquad* const* stages, int numStages, const float* input, float* output, int tapStage,
                            float* tapOutput, int numSamples) noexcept
{
    // The fallback has no tap: tapOutput is left unwritten for these stage counts.
    if (numStages <= 0 || numStages > maxPipelineStages)
        return processBiquadStages (stages, numStages, input, output, numSamples);
    if (tapStage < 0 || tapStage >= numStages)
        tapOutput = nullptr;
    // Keeps tapStage a valid index for the lag below even when nothing is tapped.
    if (tapOutput == nullptr)
        tapStage = numStages - 1;

    Pipeline p {};   // lanes past the last stage stay zero
    for (int k = 0; k < numStages; ++k)
    {
        const auto& q = *stages[k];
        const int v = k / 4, lane = k % 4;
        p.b0[v][lane] = q.b0;
        p.b1[v][lane] = q.b1;
        p.b2[v][lane] = q.b2;
        p.c1[v][lane] = q.c1;
        p.c2[v][lane] = q.c2;
        p.x1[v][lane] = q.x1;
        p.x2[v][lane] = q.x2;
        p.y1[v][lane] = q.y1;
        p.y2[v][lane] = q.y2;
    }

    // Step j gives stage k its sample j - 2k. In the first and last 2 * (numStages - 1) steps some
    // stages have no sample and keep their state; there the outputs of the last two steps are kept
    // apart from the state, which then does not move with every step.
    const int lag = 2 * (numStages - 1);
    const int tapLag = 2 * tapStage;
    Lanes4 made1[pipelineVectors] {}, made2[pipelineVectors] {}, made[pipelineVectors];
    auto maskedStep = [&] (int j)
    {
        Mask4 active[pipelineVectors];
        for (int k = 0; k < maxPipelineStages; ++k)
            active[k / 4][k % 4] = (k < numStages && j - 2 * k >= 0 && j - 2 * k < numSamples) ? -1 : 0;
        // Past the end of the input stage 0 is inactive, so the zero never enters its history.
        p.step<true> (j < numSamples ? input[j] : 0.0f, made2, active, made);
        float latest[maxPipelineStages];
        __builtin_memcpy (latest, made, sizeof (latest));
        if (tapOutput != nullptr && j - tapLag >= 0 && j - tapLag < numSamples)
            tapOutput[j - tapLag] = latest[tapStage];
        if (j - lag >= 0 && j - lag < numSamples)
            output[j - lag] = latest[numStages - 1];
        for (int v = 0; v < pipelineVectors; ++v)
        {
            made2[v] = made1[v];
            made1[v] = made[v];
        }
    };
    // The extra steps drain the pipeline. Three stages and 10 samples give a lag of 4 and 14
    // steps: 0 to 3 fill, 4 to 9 are steady, 10 to 13 drain. At step 4 the stages take samples 4,
    // 2 and 0, and the last one yields output[0].
    const int steps = numSamples + lag;
    int j = 0;
    // Two steady steps at least, so that afterwards y1 and y2 hold every stage's outputs of the
    // last two steps. Shorter blocks run entirely through the masked steps.
    if (numSamples - lag >= 2)   // steps lag .. numSamples - 1 give every stage a sample
    {
        for (; j < lag; ++j)
            maskedStep (j);
        Pipeline q = p;   // held in registers over the steady steps, where y1 and y2 are the outputs
        for (; j < numSamples; ++j)
        {
            // y2 can serve as fed from the first steady step on: every stage that feeds another
            // was already active in the two steps before.
            q.step<false> (input[j], q.y2, nullptr, made);
            float latest[maxPipelineStages];
            __builtin_memcpy (latest, made, sizeof (latest));
            if (tapOutput != nullptr)
                tapOutput[j - tapLag] = latest[tapStage];
            output[j - lag] = latest[numStages - 1];
        }
        // The masked steps work on p, so the state has to return there before draining.
        p = q;
        for (int v = 0; v < pipelineVectors; ++v)
        {
            made1[v] = p.y1[v];
            made2[v] = p.y2[v];
        }
    }
    for (; j < steps; ++j)
        maskedStep (j);

    // By now each stage has taken exactly numSamples samples, so its history is what a plain
    // stage-by-stage run would leave, and the next block may use either way.
    for (int k = 0; k < numStages; ++k)
    {
        auto& q = *stages[k];
        const int v = k / 4, lane = k % 4;
        q.x1 = p.x1[v][lane];
        q.x2 = p.x2[v][lane];
        q.y1 = p.y1[v][lane];
        q.y2 = p.y2[v][lane];
    }
}

void processBiquadCascade (BiquadCascade& cascade, const float* const* input, float* const* output,
                           int numSamples) noexcept
{
    // Handles two channels at most; further ones are not written.
    for (int c = 0; c < std::min (cascade.numChannels, 2); ++c)
    {
        Biquad* active[BiquadCascade::numStages];
        int count = 0;
        // Identity stages are left out to save work. If none remains, the count of zero turns the
        // call into a plain copy.
        for (auto& stage : cascade.stages)
            if (! stage[c].isIdentity())
                active[count++] = &stage[c];
        processBiquadStages (active, count, input[c], output[c], numSamples);
    }
}
}   // namespace Kesto
