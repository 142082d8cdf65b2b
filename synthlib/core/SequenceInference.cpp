/*
 * Turns a phrase's entries into one output row per frame. SequenceForward computes a feature row
 * per entry, passes the rows through the optional second network and recurrent part, assigns each
 * frame to an entry, and feeds the main network that entry's encoding plus four position values.
 * Both networks go through runNetwork, which hides warm-up and latency from its callers, so row i
 * of the output matches row i of the input. The two network states are separate and are advanced
 * by the run, so a new phrase needs fresh ones.
 */
#include "synthlib/core/SequenceInference.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "synthlib/core/NetworkSequence.h"
#include "synthlib/core/RecurrentEncoder.h"

namespace Dorn
{
namespace
{
void require (bool ok, const char* what)
{
    if (! ok)
        throw std::length_error (what);
}

/** Projects each encoded row x (2H values) to P outputs: tanh (projection^T x + bias). */
void projectRows (const RecurrentWeights& rw, const std::vector<float>& encoded, int32_t N, std::vector<float>& out)
{
    const int32_t twoH = rw.projection.rows, P = rw.outputSize, stride = rw.projection.stride;
    out.assign (size_t (N) * size_t (P), 0.0f);
    const float* W = rw.projection.data;
    for (int32_t e = 0; e < N; ++e)
    {
        const float* x = encoded.data() + size_t (e) * size_t (twoH);
        float* y = out.data() + size_t (e) * size_t (P);
        // The kernel handles 64 outputs at a time, so it serves only widths that divide evenly: P
        // = 128 takes two calls, at offsets 0 and 64. Other widths use the plain loop, which adds
        // onto the zeros set by assign.
        if (P % 64 == 0)
        {
            for (int32_t b = 0; b < P / 64; ++b)
                rw.kernels.setF32R64Unaligned (W + 64 * b, x, y + 64 * b, twoH, stride);
        }
        else
        {
            for (int32_t c = 0; c < twoH; ++c)
            {
                const float* row = W + int64_t (c) * stride;
                for (int32_t o = 0; o < P; ++o)
                    y[o] += row[o] * x[c];
            }
        }
        for (int32_t o = 0; o < P; ++o)
            y[o] = std::tanh (y[o] + rw.projectionBias.data[o]);
    }
}

/** Runs a network over `count` inputs after its warm-up; row(i) gives the input of step i and
    sink(row, values) receives the output of every step past the latency. Networks the sequence run
    serves go layer by layer over many frames at once; the rest step frame by frame on the state. Both
    give the same bits. */
template <typename InputRow, typename Sink>
void runNetwork (const Network& net, NetworkState& state, int32_t count, InputRow inputRow, Sink sink)
{
    // This path neither reads nor advances state, and it copies each input row at once, so
    // inputRow may return a buffer that it reuses.
    if (NetworkRunsAsSequence (net))
    {
        const size_t width = size_t (net.inputWidth);
        NetworkRunSequence (
            net, count, [&] (int32_t i, float* row) { std::copy_n (inputRow (i), width, row); },
            [&] (int32_t row, const float* values) { sink (row, values); });
        return;
    }
    std::vector<float> skip (size_t (std::max (net.skipWidth, 1)));
    std::vector<float> out (
        size_t (std::max<int64_t> (int64_t (net.groupOutputOffsets[0]) + net.groupOutputWidths[0], 1)));
    // Stays zero for the whole run: the networks are stepped here without any conditioning input.
    std::vector<float> conditioning (size_t (std::max (net.conditioningWidth, 1)), 0.0f);
    const int32_t warmup = NetworkWarmupSteps (net), lat = NetworkLatency (net);
    // Warm-up repeats the first row, so the network's history holds that input instead of silence
    // when step 0 runs. The pointer stays valid because inputRow is not called again until the
    // warm-up is over.
    const float* first = inputRow (0);
    for (int32_t i = 0; i < warmup; ++i)
        NetworkStep (net, state, first, conditioning.data(), skip.data(), 0);
    for (int64_t i = 0; i < int64_t (count) + lat; ++i)
    {
        // After the last input the same row is held for lat more steps to push the delayed outputs
        // out. With count = 10 and lat = 3 there are 13 steps: steps 10 to 12 repeat input 9, step
        // 3 delivers row 0 and step 12 row 9.
        NetworkStep (net, state, inputRow (int32_t (std::min<int64_t> (i, count - 1))), conditioning.data(),
                     skip.data(), 0);
        NetworkOutputStep (net, state, skip.data(), out.data());
        if (i >= lat)
            sink (int32_t (i - lat), out.data() + net.groupOutputOffsets[0]);
    }
}
}   // namespace

// One input tap, kernel size 3 and dilations 1, 2 and 4 give 1 + 2 * (1 + 2 + 4) = 15 steps.
int32_t NetworkWarmupSteps (const Network& net)
{
    int64_t steps = net.inputTaps;
    for (int32_t l = 0; l < net.blockCount; ++l)
        steps += int64_t (net.kernelSize - 1) * net.dilations[l];
    return static_cast<int32_t> (steps);   // bounded at load time
}

int32_t NetworkLatency (const Network& net)
{
    return net.centringDelays[net.blockCount];
}

// A block counts its dilated product, its conditioning if there is any, and its skip product. With
// one input tap, I = 3, R = 2, a single block with K = 2, S = 4, one post layer with H = 5, a
// first group of width 2 and no conditioning, the sum is 6 + (16 + 8) + 20 + 10 = 60.
int64_t NetworkStepMultiplyAdds (const Network& net)
{
    const int64_t I = net.inputWidth, R = net.residualWidth, K = net.kernelSize, S = net.skipWidth, H = net.postWidth,
                  M = net.postLayerCount, UE = int64_t (net.conditioningWidth) + net.embeddingWidth;
    int64_t total = int64_t (net.inputTaps) * R * I;
    if (net.conditioningSkipPresent)
        total += S * UE;
    total += int64_t (net.blockCount) * (K * 2 * R * R + (net.conditioningWidth > 0 ? 2 * R * UE : 0) + S * R);
    if (M >= 1)
        total += S * H + (M - 1) * H * H;
    if (net.groupCount > 0 && net.groupOutputWidths != nullptr)
        total += H * net.groupOutputWidths[0];
    return total;
}

// Ten blocks add 30000, so a network with 20000 multiply-adds counts as 50000.
int64_t NetworkStepWork (const Network& net)
{
    constexpr int64_t blockWork = 3000;
    return NetworkStepMultiplyAdds (net) + int64_t (net.blockCount) * blockWork;
}

void SequenceForward (std::vector<float>& output, const SequenceBundle& bundle, const SequenceEntry* entries, int32_t N,
                      int32_t& frameCount, NetworkState states[2])
{
    require (N >= 1, "a phrase needs at least one entry");
    const float period = bundle.framePeriod;

    // The widths and the frame count are checked before anything grows with the phrase, so that an
    // inconsistent model or phrase fails before its working rows are made.
    const int32_t Wf = EntryFeatureWidth (bundle);
    if (bundle.secondNetworkPresent)
        require (bundle.secondNetwork.inputWidth == Wf, "second network input width does not match the entry features");
    if (bundle.recurrentPresent)
        require (bundle.recurrent.inputSize == Wf, "recurrent input size does not match the entry features");
    // The recurrent output takes precedence over the second network's, and that over the plain
    // features. The choice of encodings in step 3 must follow the same order, since W is the row
    // stride used to read them.
    const int32_t W = bundle.recurrentPresent ? bundle.recurrent.outputSize
        : bundle.secondNetworkPresent         ? bundle.secondNetwork.groupOutputWidths[0]
                                              : Wf;
    // The four extra inputs are the position values that frameRow appends. The sum is made in 64
    // bits so that a huge W cannot wrap around and match by accident.
    require (int64_t (bundle.mainNetwork.inputWidth) == int64_t (W) + 4,
             "main network input width does not match the entry encodings");
    // The count is cut down while entry ends are rounded up below, which is why each end is
    // limited to F there.
    const int32_t F = FrameCountTrunc (entries[N - 1].end, period);

    // 1. features
    std::vector<float> features;
    EntryFeatures (features, bundle, entries, N);

    // 2. second network, one step per entry
    std::vector<float> second;
    int32_t O2 = 0;
    if (bundle.secondNetworkPresent)
    {
        const Network& net = bundle.secondNetwork;
        O2 = net.groupOutputWidths[0];
        second.assign (size_t (N) * size_t (O2), 0.0f);
        runNetwork (
            net, states[0], N, [&] (int32_t row) { return features.data() + size_t (row) * size_t (Wf); },
            [&] (int32_t row, const float* v) { std::copy (v, v + O2, second.data() + size_t (row) * size_t (O2)); });
    }

    // 3. entry encodings
    const std::vector<float>* encodings = &features;
    std::vector<float> projected;
    if (bundle.recurrentPresent)
    {
        const RecurrentWeights& rw = bundle.recurrent;
        // Works on a copy, because each layer's output replaces it as the input of the next.
        std::vector<float> layerInput = features;
        std::vector<float> encoded;
        for (int32_t layer = 0; layer < rw.layerCount; ++layer)
        {
            encoded.assign (size_t (N) * size_t (RecurrentLayerOutputWidth (rw)), 0.0f);
            RecurrentEncoderRun (rw, layerInput.data(), encoded.data(), N, layer);
            if (layer + 1 < rw.layerCount)
                layerInput = encoded;
        }
        projectRows (rw, encoded, N, projected);
        encodings = &projected;
    }
    else if (bundle.secondNetworkPresent)
    {
        encodings = &second;
    }

    // 4. frame grid
    frameCount = F;
    // -1 marks a frame that no entry has claimed yet.
    std::vector<int32_t> frameEntry (size_t (F), -1);
    std::vector<float> frameT (size_t (F), 0.0f), frameD (size_t (F), 1.0f);
    int32_t first = 0;
    for (int32_t e = 0; e < N; ++e)
    {
        // An entry owns the frames from the previous entry's limit up to its own end, rounded up.
        // With period 0.25 and entries 0 to 0.6 and 0.6 to 1.5, the first takes frames 0 to 2 and
        // the second 3 to 5. Its lead is 0.75 - 0.6 = 0.15, so t runs 0.15, 0.40, 0.65 with d =
        // 0.9. An entry too short to reach a new frame gets none.
        const double start = entries[e].start, end = entries[e].end;
        const int32_t g = std::min (F, FrameCountCeil (std::max (end, 0.0), period));
        const double lead = static_cast<double> (first) * static_cast<double> (period) - start;
        for (int32_t f = std::max (first, 0); f < g; ++f)
        {
            const float a = static_cast<float> (f - first) * period;
            frameEntry[size_t (f)] = e;
            frameT[size_t (f)] = static_cast<float> (static_cast<double> (a) + lead);
            frameD[size_t (f)] = static_cast<float> (end - start);
        }
        first = g;
    }
    // Frames left over past the last claimed one borrow the last entry's encoding. The length of 1
    // keeps t / d defined and gives a ratio of 0.
    for (int32_t f = 0; f < F; ++f)
        if (frameEntry[size_t (f)] < 0)
        {
            frameEntry[size_t (f)] = N - 1;
            frameT[size_t (f)] = 0.0f;
            frameD[size_t (f)] = 1.0f;
        }

    // 6. main network
    const Network& net = bundle.mainNetwork;
    const int32_t O = net.groupOutputWidths[0];
    output.assign (size_t (F) * size_t (O), 0.0f);
    // Must come before runNetwork, which asks for input row 0 straight away and would index the
    // empty frame tables.
    if (F == 0)
        return;

    // One buffer serves all frames, so the pointer frameRow returns holds its values only until
    // the next call.
    std::vector<float> row (size_t (W + 4));
    auto frameRow = [&] (int32_t f) -> const float*
    {
        const float* enc = encodings->data() + size_t (frameEntry[size_t (f)]) * size_t (W);
        std::copy (enc, enc + W, row.begin());
        const float t = frameT[size_t (f)], d = frameD[size_t (f)];
        // The first two values are the position within the entry and its complement. The other two
        // mark the edges: the third is 1 at t = 0 and about 0.24 at t = 0.1, and the fourth
        // mirrors it, about 0.24 at 0.1 before the end and 1 at t = d.
        const float r = t / d;
        row[size_t (W)] = r;
        row[size_t (W + 1)] = 1.0f - r;
        row[size_t (W + 2)] = 1.0f - std::tanh (10.0f * t);
        row[size_t (W + 3)] = std::tanh (10.0f * (t - d)) + 1.0f;
        return row.data();
    };
    runNetwork (net, states[1], F, frameRow,
                [&] (int32_t f, const float* v) { std::copy (v, v + O, output.data() + size_t (f) * size_t (O)); });
}
}   // namespace Dorn
