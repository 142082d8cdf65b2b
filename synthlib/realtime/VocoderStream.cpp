/*
 * Runs a neural vocoder one frame at a time, from feature row to output samples. Set-up checks the
 * sizes, allocates the buffers and may prime the generator, so that a step can index its fixed
 * stack arrays without checks. Each step feeds two networks in turn, overlap-adds the second one's
 * output and keeps the resulting chunk both as the next frame's network input and as the row for
 * the generator. All state lives in the stream record: set-up comes first, then the steps in frame
 * order, then release.
 */
#include "synthlib/realtime/VocoderStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>

#include "synthlib/core/SequenceInference.h"

namespace Dorn
{
namespace
{
void refuse (const char* what)
{
    throw std::runtime_error (std::string ("vocoder stream: ") + what);
}

// Works in place on D columns, each with its own mean and deviation. Set-up has checked that both
// statistics lists reach that far.
void normalise (float* y, int32_t D, const VocoderModel& model)
{
    for (int32_t i = 0; i < D; ++i)
        y[i] = (y[i] - model.featureMeans[size_t (i)]) / model.featureStds[size_t (i)];
}

/** The generator's start for an envelope of levels: (L + 1) / hop frames of a silent envelope at 220 Hz. */
void warmUp (VocoderStream& s, int32_t N, int32_t n)
{
    // The first n columns hold the silent level and the others 0, all normalised as a step would
    // do it. The samples are thrown away; only the generator's state moves on.
    std::vector<float> features (size_t (N), 0.0f);
    std::fill_n (features.begin(), n, -140.0f);
    normalise (features.data(), s.model->featureCount, *s.model);
    std::vector<float> samples (size_t (s.model->hopSize));
    const float f0 = 220.0f;
    // Whole hops only: a latency of 799 samples with a hop of 160 gives 800 / 160 = 5 frames.
    const int32_t frames = (s.model->latency + 1) / s.hop;
    for (int32_t i = 0; i < frames; ++i)
    {
        VocoderFrameInput in { 1, &f0, features.data() };
        VocoderFrameOutput out { s.model->hopSize, samples.data() };
        VocoderFrame (*s.generator, in, out);
    }
}

// The row holds A envelope values, then B bands, then five weights. Air raises or lowers the bands
// and, when positive, also shifts weight from the first to the other four.
void applyAir (float* y, int32_t A, int32_t B, float air)
{
    if (B > 0)
    {
        y[A] += 12.0f * air;
        for (int32_t j = 1; j < B; ++j)
            y[A + j] += 20.0f * air;
        for (int32_t j = 0; j < B; ++j)
            y[A + j] = std::clamp (y[A + j], -20.0f, 0.0f);
    }
    else
    {
        y[A] += 12.0f * air;
    }
    float* weights = y + A + B;
    if (air > 0.0f)
    {
        // Up to half of the first weight is shared equally by the other four. With air 1 and
        // weights 0.8, 0.05, 0.05, 0.05, 0.05, m is 0.4 and the result is 0.4 and four times 0.15.
        const float m = air * 0.5f * weights[0];
        weights[0] -= m;
        for (int j = 1; j < 5; ++j)
            weights[j] = std::clamp (weights[j] + 0.25f * m, 0.0f, 1.0f);
    }
    float sum = 0.0f;
    for (int j = 0; j < 5; ++j)
        sum += weights[j];
    // Clamping can change the total, so the weights are scaled back to a sum of 1. A sum near zero
    // or below is left alone, which avoids dividing by it.
    if (double (sum) > 0.00001)
        for (int j = 0; j < 5; ++j)
            weights[j] /= sum;
}
}   // namespace

VocoderStream::VocoderStream()
{
    // Set-up does not touch the noise state, so seeding belongs to construction and a cleared
    // record is ready to draw from.
    GaussianNoiseSeed (inputNoise);
}

void VocoderWarpEnvelope (float* y, int32_t n, int32_t kind, float alpha) noexcept
{
    // The negated comparison also returns for a NaN alpha.
    if (! (std::fabs (double (alpha)) > 0.00001) || n <= 0)
        return;
    n = std::min (n, kVocoderStreamMaxRow);
    if (kind == 1)
    {
        // frequency warping of cepstral coefficients by the all-pass coefficient alpha
        const float beta = 1.0f - alpha * alpha;
        float d[kVocoderStreamMaxRow] = {};
        float g[kVocoderStreamMaxRow];
        // Takes the coefficients from last to first, passing the whole row through the all-pass
        // recursion each time. The row needs two buffers because g[j] uses the old d[j - 1] and
        // the new g[j - 1]. For y = {1, 0.5} and alpha 0.5, the first pass gives {0.5, 0} and the
        // second {1.25, 0.375}.
        for (int32_t m = n - 1; m >= 0; --m)
        {
            g[0] = alpha * d[0] + y[m];
            if (n > 1)
                g[1] = beta * d[0] + alpha * d[1];
            for (int32_t j = 2; j < n; ++j)
                g[j] = d[j - 1] + alpha * (d[j] - g[j - 1]);
            std::memcpy (d, g, size_t (n) * sizeof (float));
        }
        std::memcpy (y, d, size_t (n) * sizeof (float));
        return;
    }
    // envelope values on n bins: each new bin reads the old envelope at its warped position
    const float pi = std::numbers::pi_v<float>;
    float warped[kVocoderStreamMaxRow];
    for (int32_t i = 0; i < n; ++i)
    {
        const float omega = static_cast<float> (i) * pi / static_cast<float> (n);
        // A positive alpha reads from lower bins, which moves peaks upward: with n = 100 and alpha
        // 0.3, bin 50 reads position 31.4 or so.
        float w = (2.0f * std::atan (-alpha * std::sin (omega) / (1.0f + alpha * std::cos (omega))) + omega)
            * static_cast<float> (n) / pi;
        // Shifts of magnitude 1 or more leave the unit circle: keep the reads inside the block.
        if (! (w >= 0.0f))
            w = 0.0f;
        const int32_t L = static_cast<int32_t> (std::min (w, static_cast<float> (n - 1)));
        const float t = w - static_cast<float> (L);
        // Neighbours outside the block repeat its edge value. The cubic passes through y0 at t = 0
        // and would reach y1 at t = 1.
        const float ym = y[std::max (L - 1, 0)], y0 = y[L], y1 = y[std::min (L + 1, n - 1)],
                    y2 = y[std::min (L + 2, n - 1)];
        const float a1 = (y1 - ym) * 0.5f;
        const float a2 = ym - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const float a3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym);
        warped[i] = ((a3 * t + a2) * t + a1) * t + y0;
    }
    // Written back only now, since every bin has to read the unwarped envelope.
    std::memcpy (y, warped, size_t (n) * sizeof (float));
}

// Every size check comes before the first write to the stream, so a refused configuration leaves
// it unchanged.
void VocoderStreamSetup (VocoderStream& s, const Network& main, const Network* pre, Arena& arena,
                         const VocoderModel& model, const std::vector<TensorPair>& groupRanges, float gainDb,
                         const std::vector<VocoderStage>& layout, int32_t e, int32_t hop, int32_t featureWidth)
{
    // sizes the step relies on
    if (e < 1)
        refuse ("the chunk count must be at least 1");
    if (hop != model.hopSize)
        refuse ("the hop must be the vocoder's 160 samples");
    if (layout.size() < 2 || layout[0].parameter < 0 || layout[1].parameter < 0)
        refuse ("the feature layout needs an envelope block and an aperiodicity block");
    if (groupRanges.empty())
        refuse ("the group ranges are empty");
    if (pre == nullptr)
        refuse ("the vocoder path needs a pre-network");
    const int64_t n = layout[0].parameter, B = layout[1].parameter;
    const int64_t N = int64_t (groupRanges[0].first.size());
    const int64_t G = main.groupOutputWidths[0];
    const int64_t chunk = G / e;
    const int64_t P = pre->inputWidth;
    if (int64_t (groupRanges[0].second.size()) < N)
        refuse ("the group ranges' high list is shorter than the low list");
    // The step's stack row holds first a chunk and later the N features plus the pitch, so both
    // must fit.
    if (N + 1 > kVocoderStreamMaxRow || chunk > kVocoderStreamMaxRow)
        refuse ("a feature row or chunk holds more than 256 values");
    if (n + B + 5 > N || N > chunk)
        refuse ("the feature row does not fit its layout or its chunk");
    // Each output chunk is copied back as the main network's next input, so the widths must agree.
    if (chunk != main.inputWidth)
        refuse ("the main network's input is not one chunk");
    if (N != model.featureCount || N > model.featureStatCount || N > int64_t (model.featureStds.size()))
        refuse ("the vocoder model's feature count differs");
    // The pre-network's last two inputs are the pitch and the power; the other P - 2 come from the
    // feature row.
    if (P < 2 || P - 2 > featureWidth || pre->conditioningWidth != 0)
        refuse ("the pre-network's input does not fit the feature row");
    if (pre->groupOutputWidths[0] != main.conditioningWidth)
        refuse ("the pre-network's output is not the main network's conditioning");

    // 1. pre-network
    s.mainNetwork = &main;
    s.preNetwork = pre;
    s.chunkCount = e;
    NetworkStateCreate (*pre, s.preState, arena);
    s.preInput.assign (size_t (P), 0.0f);
    s.preHidden.assign (size_t (pre->skipWidth), 0.0f);
    s.preDelay = static_cast<uint32_t> (NetworkLatency (*pre));
    // Holds the current frame and the preDelay frames before it: a delay of 5 needs 6 slots and
    // gets 8. Until that many frames have passed, the step reads untouched slots, which hold
    // default controls.
    s.controlRing.assign (size_t (nextPowerOfTwo (int64_t (s.preDelay) + 1)), VocoderControl {});
    s.controlMask = static_cast<uint32_t> (s.controlRing.size() - 1);

    // 2. main network
    NetworkStateCreate (main, s.mainState, arena);
    s.mainInput.assign (size_t (main.inputWidth), 0.0f);
    s.mainConditioning.assign (size_t (main.conditioningWidth), 0.0f);
    s.mainHidden.assign (size_t (main.skipWidth), 0.0f);

    // 3. frame rows, overlap buffers and the window
    s.frameWidth = static_cast<int32_t> (G);
    s.frameStride = static_cast<int32_t> (roundUp (s.frameWidth, 8));
    s.frameRows = 1;
    // Rounded up to a power of two so that a mask can pick the row: e = 3 gives 4 rows.
    while (s.frameRows < e)
        s.frameRows *= 2;
    s.frameMask = s.frameRows - 1;
    s.frameData = ArenaAllocateArray<float> (arena, int64_t (s.frameRows) * s.frameStride);
    s.overlapA.assign (size_t (G), 0.0f);
    s.overlapB.assign (size_t (G), 0.0f);
    s.window.assign (size_t (e), 1.0f);
    // For an even e, two such windows half a length apart sum to 1: e = 4 gives 0, 0.5, 1, 0.5,
    // and 0 + 1 = 0.5 + 0.5 = 1.
    if (e > 1)
        for (int32_t c = 0; c < e; ++c)
            s.window[size_t (c)] =
                static_cast<float> (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * c / static_cast<double> (e)));

    // 4. counters and copies
    s.frameCount = s.phase = 0;
    s.ranges = groupRanges;
    s.layout = layout;
    s.hop = hop;
    s.gain = static_cast<float> (std::pow (10.0, double (gainDb) / 20.0));
    s.model = &model;

    // 5. and 6. the generator, warmed up for an envelope of levels
    s.generator = VocoderStateCreate (model);
    // Needs the generator, the model and the hop set above, so it cannot move up.
    if (layout[0].code == 2)
        warmUp (s, static_cast<int32_t> (N), static_cast<int32_t> (n));

    // 7. the row store
    s.rowWeights.assign (1, 1.0f);
    s.rowWidth = static_cast<uint32_t> (N + 1);
    s.rowStride = static_cast<int32_t> (roundUp (N + 1, 8));
    s.rowCount = 0;
    s.rowSlots = 2;
    s.rowMask = 1;
    s.rowData = ArenaAllocateArray<float> (arena, int64_t (s.rowSlots) * s.rowStride);
}

void VocoderStreamStep (VocoderStream& s, const float* R, int32_t group, float* output, float pitch, float power,
                        float alpha, float air) noexcept
{
    const Network& main = *s.mainNetwork;
    const Network& pre = *s.preNetwork;

    // 1. this frame's controls
    s.controlRing[s.frameCount & s.controlMask] = { pitch, power, air, group };

    // 2. and 3. the pre-network on the features, the pitch and the power
    const int32_t P = static_cast<int32_t> (s.preInput.size());
    // The noise for both networks' inputs comes from one state, so changing the number or order of
    // draws changes what follows.
    for (int32_t i = 0; i < P - 2; ++i)
        s.preInput[size_t (i)] = static_cast<float> (double (R[i]) + 0.2 * GaussianNoiseNext (s.inputNoise, 0.0, 1.0));
    // Maps -4800 to 3000 cents onto -1 to 1, with -900 at 0; pitches outside are held at the ends.
    s.preInput[size_t (P - 2)] = std::clamp ((pitch + 4800.0f) * 2.0f / 7800.0f - 1.0f, -1.0f, 1.0f);
    s.preInput[size_t (P - 1)] = power;
    NetworkStep (pre, s.preState, s.preInput.data(), nullptr, s.preHidden.data(), 0);
    NetworkOutputStep (pre, s.preState, s.preHidden.data(), s.mainConditioning.data());

    // 4. the controls that line up with the pre-network's output
    const VocoderControl c = s.controlRing[(s.frameCount - s.preDelay) & s.controlMask];

    // 5. and 6. the main network
    for (float& v : s.mainInput)
        v = static_cast<float> (double (v) + 0.4 * GaussianNoiseNext (s.inputNoise, 0.0, 1.0));
    // The network runs every frame to keep its state moving, though only the rows at phase 0 and e
    // / 2 enter the overlap buffers.
    float* row = s.frameData + int64_t (s.frameCount & uint32_t (s.frameMask)) * s.frameStride;
    NetworkStep (main, s.mainState, s.mainInput.data(), s.mainConditioning.data(), s.mainHidden.data(), c.group);
    NetworkOutputStep (main, s.mainState, s.mainHidden.data(), row);

    // 7. and 8. windowed overlap-add: one chunk a frame
    const int32_t e = s.chunkCount, k = s.frameWidth / e;
    const uint32_t half = uint32_t (e / 2);
    // With e = 1 both phases are 0 and the first test wins, so overlapB stays zero and the sum
    // below is just the current row.
    std::vector<float>* target = s.phase == 0 ? &s.overlapA : (s.phase == half ? &s.overlapB : nullptr);
    if (target != nullptr)
        for (int32_t j = 0; j < e; ++j)
            for (int32_t i = 0; i < k; ++i)
                (*target)[size_t (j * k + i)] = row[j * k + i] * s.window[size_t (j)];
    float y[kVocoderStreamMaxRow];
    // The buffers are read half a length apart. With e = 4, phase 1 adds chunk 1 of A to chunk 3
    // of B; phase 2 has just refilled B and adds chunk 2 of A to chunk 0 of B.
    const int32_t a = int32_t (s.phase) * k, b = int32_t ((s.phase + half) % uint32_t (e)) * k;
    for (int32_t i = 0; i < k; ++i)
        y[i] = s.overlapA[size_t (a + i)] + s.overlapB[size_t (b + i)];

    // 9. the chunk is the next input
    std::memcpy (s.mainInput.data(), y, size_t (k) * sizeof (float));
    ++s.frameCount;
    // Counted separately, so the wrap of frameCount cannot upset it when e is not a power of two.
    if (++s.phase == uint32_t (e))
        s.phase = 0;

    // 10. physical ranges
    const int32_t N = static_cast<int32_t> (s.rowWidth) - 1;
    // -1 becomes the low level, 1 the high one and 0 their midpoint, without clamping. The network
    // input was copied before this because y is overwritten in place.
    const TensorPair& ranges = s.ranges[0];
    for (int32_t i = 0; i < N; ++i)
        y[i] =
            (ranges.second[size_t (i)] - ranges.first[size_t (i)]) * ((y[i] + 1.0f) * 0.5f) + ranges.first[size_t (i)];

    // 11. formant shift, 12. air, 13. normalisation
    const int32_t n = s.layout[0].parameter, B = s.layout[1].parameter;
    // Warp and air work on physical values, so they come before normalisation gives each column
    // its own offset and scale. This alpha is the current frame's, while air and pitch are the
    // delayed ones in c.
    VocoderWarpEnvelope (y, n, s.layout[0].code, alpha);
    applyAir (y, n, B, c.air);
    normalise (y, s.model->featureCount, *s.model);

    // 14. the row with its pitch
    y[N] = c.pitch;
    // The pitch travels as the row's last float and is turned into Hz below: -1200 cents gives 220
    // Hz.
    float* stored = s.rowData + int64_t (s.rowCount & uint32_t (s.rowMask)) * s.rowStride;
    std::memcpy (stored, y, size_t (N + 1) * sizeof (float));
    ++s.rowCount;
    float features[kVocoderStreamMaxRow];
    for (int32_t i = 0; i < N; ++i)
        features[i] = stored[i] * s.rowWeights[0];

    // 15. and 16. the generator
    const float f0 = 440.0f * std::exp2 (stored[N] / 1200.0f);
    float samples[kVocoderHopSize];
    VocoderFrameInput in { 1, &f0, features };
    VocoderFrameOutput out { kVocoderHopSize, samples };
    VocoderFrame (*s.generator, in, out);
    for (int32_t i = 0; i < kVocoderHopSize; ++i)
        output[i] = samples[i] * s.gain;
}

int32_t VocoderStreamLatency (const VocoderStream& s) noexcept
{
    // A cleared stream has no model and reports no delay.
    if (s.model == nullptr)
        return 0;
    // Widened to 64 bits before multiplying; a delay of 5 frames at hop 160 adds 800 samples to
    // the model's latency.
    return static_cast<int32_t> (int64_t (s.preDelay) * s.hop + s.model->latency);
}

void VocoderStreamRelease (VocoderStream& s) noexcept
{
    // Comes first, since the assignment below overwrites the only pointer the stream has to the
    // generator. That assignment also frees the vectors and drops the arena and borrowed pointers.
    VocoderStateRelease (s.generator);
    s = VocoderStream {};
}
}   // namespace Dorn
