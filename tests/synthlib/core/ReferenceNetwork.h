/*
 * Computes a gated, dilated convolution network one frame per call, keeping every past row it
 * needs in histories ordered from newest to oldest. Calling step pushes the input, runs the blocks
 * in turn and sums their skip values; passing that result to output applies the post layers and
 * the final layer. The histories start at zero and carry over between calls, so frames must be fed
 * in order and each new sequence needs a new object. For the centred kind the skip values of
 * earlier blocks are held back until they line up with the last block, which delays the result by
 * latency() frames.
 */
#pragma once
// A direct, unoptimised evaluation of a network from its file-order tensors: plain float
// vectors, full histories, every product formed column by column (product rounded, then added),
// so it matches the frame step bit for bit at the kernel levels without fused multiply-add.
#include <algorithm>
#include <deque>
#include <vector>

#include "synthlib/core/FastActivations.h"
#include "tools/voicegen/NetworkBuilder.h"

namespace Dorn::reference
{
class Network
{
public:
    // The shape and the tensors are copied into the members, so the arguments need not outlive the
    // object. The body reads the parameters, which hide the members of the same name.
    Network (const voicegen::NetworkShape& s, const voicegen::NetworkTensors& t, bool clip)
        : s (s)
        , t (t)
        , clip (clip)
    {
        const int L = int (s.dilations.size());
        inputHistory.assign (size_t (s.inputTaps), std::vector<float> (size_t (s.inputWidth()), 0.0f));
        blockHistory.resize (size_t (L));
        // A block looks back (K - 1) * d frames and also needs the current one: kernel 3 with
        // dilation 2 keeps 5 rows and reads ages 0, 2 and 4. Dilation 0 keeps a single row that
        // every tap reads.
        for (int l = 0; l < L; ++l)
            blockHistory[size_t (l)].assign (size_t ((s.kernelSize - 1) * s.dilations[size_t (l)] + 1),
                                             std::vector<float> (size_t (s.residualWidth), 0.0f));
        // D[0] is the delay of the input layer and D[l + 1] the total delay after block l. All
        // stay zero unless the kind is centred. With 3 input taps, kernel 3 and dilations 1 and 2
        // they become 1, 2 and 4.
        D.assign (size_t (L + 1), 0);
        if (s.kind == NetworkKind::centred)
        {
            D[0] = (s.inputTaps - 1) / 2;
            for (int l = 0; l < L; ++l)
                D[size_t (l + 1)] = D[size_t (l)] + (s.kernelSize - 1) * s.dilations[size_t (l)] / 2;
        }
        skipHistory.resize (size_t (L));
        // Block l has to wait D[L] - D[l + 1] frames for the last block. With delays 1, 2, 4 the
        // first block keeps 3 rows and the second keeps 1.
        for (int l = 0; l < L; ++l)
            skipHistory[size_t (l)].assign (size_t (D[size_t (L)] - D[size_t (l + 1)] + 1),
                                            std::vector<float> (size_t (s.skipWidth), 0.0f));
    }

    /** One frame; returns the S skip values. */
    std::vector<float> step (const std::vector<float>& input, const std::vector<float>& conditioning,
                             int embeddingIndex)
    {
        const int R = s.residualWidth, S = s.skipWidth, T = s.inputTaps, K = s.kernelSize, I = s.inputWidth();
        const int U = s.conditioningWidth, E = s.embeddingWidth, UE = U + E, L = int (s.dilations.size());
        // The push comes first so that tap 0 reads the current frame.
        push (inputHistory, input);

        std::vector<float> a (size_t (R), 0.0f);
        // The file stores taps from oldest to newest, hence the reversed index. Summing the newest
        // tap first is part of the result, since float addition depends on its order.
        for (int tap = 0; tap < T; ++tap)   // tap 0 = newest = file tap T-1
            for (int o = 0; o < R; ++o)
                for (int i = 0; i < I; ++i)
                    a[size_t (o)] += t.input.weight[size_t ((o * I + i) * T + (T - 1 - tap))]
                        * inputHistory[size_t (tap)][size_t (i)];
        if (! t.input.bias.empty())
            for (int o = 0; o < R; ++o)
                a[size_t (o)] += t.input.bias[size_t (o)];

        // Conditioning values come first and the chosen embedding row after them, the column order
        // the weights expect. embeddingIndex must be a valid row whenever the embedding width is
        // above zero.
        std::vector<float> cond (size_t (UE), 0.0f);
        for (int u = 0; u < U; ++u)
            cond[size_t (u)] = conditioning[size_t (u)];
        for (int e = 0; e < E; ++e)
            cond[size_t (U + e)] = t.embedding[size_t (embeddingIndex * E + e)];

        // Uses the conditioning of this call and is added without delay, even when the centred
        // kind delays the block values.
        std::vector<float> projection;
        if (s.conditioningSkip)
            projection = product (t.conditioningSkip.weight, S, UE, cond, nullptr);

        std::vector<float> skipSum (size_t (S), 0.0f);
        std::vector<float> x = a;
        for (int l = 0; l < L; ++l)
        {
            auto& hist = blockHistory[size_t (l)];
            push (hist, x);
            const auto& b = t.blocks[size_t (l)];
            const int d = s.dilations[size_t (l)];
            // The first R values feed the tanh and the last R the sigmoid that gates them.
            std::vector<float> g (size_t (2 * R), 0.0f);
            for (int tap = 0; tap < K; ++tap)
                for (int o = 0; o < 2 * R; ++o)
                    for (int i = 0; i < R; ++i)
                        g[size_t (o)] += b.dilated.weight[size_t ((o * R + i) * K + (K - 1 - tap))]
                            * hist[size_t (tap * d)][size_t (i)];
            if (! b.dilated.bias.empty())
                for (int o = 0; o < 2 * R; ++o)
                    g[size_t (o)] += b.dilated.bias[size_t (o)];
            // Blocks see the embedding only when there is conditioning too; an embedding alone
            // reaches the result through the skip projection.
            if (U > 0)
                for (int o = 0; o < 2 * R; ++o)
                    for (int c = 0; c < UE; ++c)
                        g[size_t (o)] += b.conditioning[size_t (o * UE + c)] * cond[size_t (c)];
            std::vector<float> gated (static_cast<size_t> (R));
            for (int j = 0; j < R; ++j)
                gated[size_t (j)] = fastTanh (g[size_t (j)]) * fastSigmoid (g[size_t (R + j)]);
            if (s.kind == NetworkKind::centred)
            {
                // Each block's skip values are summed separately before being added up, whereas
                // the causal branch adds every product straight into the running sum. The two
                // round differently, so they cannot be merged.
                auto sk = product (b.skip.weight, S, R, gated, nullptr);
                push (skipHistory[size_t (l)], sk);
            }
            else
            {
                for (int o = 0; o < S; ++o)
                    for (int i = 0; i < R; ++i)
                        skipSum[size_t (o)] += b.skip.weight[size_t (o * R + i)] * gated[size_t (i)];
            }
            // The next block takes the gated values as they are, with no residual sum.
            x = gated;
        }
        if (s.kind == NetworkKind::centred)
        {
            std::fill (skipSum.begin(), skipSum.end(), 0.0f);
            for (int l = 0; l < L; ++l)
            {
                // Reads the oldest row kept. With delays 1, 2, 4, the first block's values from
                // two frames ago meet the second block's current ones.
                const auto& row = skipHistory[size_t (l)][size_t (D[size_t (L)] - D[size_t (l + 1)])];
                for (int j = 0; j < S; ++j)
                    skipSum[size_t (j)] += row[size_t (j)];
            }
        }
        if (s.conditioningSkip)
            for (int j = 0; j < S; ++j)
                skipSum[size_t (j)] += projection[size_t (j)];
        for (auto& v : skipSum)
            v = activate (s.skipActivation, v);
        return skipSum;
    }

    /** Group 0's outputs for the skip values of the last step. */
    std::vector<float> output (const std::vector<float>& skip)
    {
        // With no post layers the final layer reads the skip values directly, so postWidth must
        // then not exceed skipWidth.
        const int S = s.skipWidth, H = s.postWidth, M = s.postLayerCount, O = s.groupOutputWidths[0];
        std::vector<float> x = skip;
        for (int m = 0; m < M; ++m)
        {
            const auto& layer = t.post[0][size_t (m)];
            x = product (layer.weight, H, m == 0 ? S : H, x, layer.bias.empty() ? nullptr : &layer.bias);
            for (auto& v : x)
                v = activate (s.postActivation, v);
        }
        auto y = product (t.finals[0].weight, O, H, x, t.finals[0].bias.empty() ? nullptr : &t.finals[0].bias);
        if (s.outputActivation == Activation::tanh)
            for (auto& v : y)
                v = fastTanh (v);
        return y;
    }

    int latency() const { return D.back(); }

private:
    // Rotating the reversed range by one moves the oldest row to the front, where it is
    // overwritten. The row may be longer than the stored width, but not shorter.
    static void push (std::vector<std::vector<float>>& hist, const std::vector<float>& row)
    {
        std::rotate (hist.rbegin(), hist.rbegin() + 1, hist.rend());
        std::copy (row.begin(), row.begin() + long (hist[0].size()), hist[0].begin());
    }

    // Weights are stored row by row, and the bias is added after all products to keep the rounding
    // order.
    static std::vector<float> product (const std::vector<float>& w, int rows, int cols, const std::vector<float>& x,
                                       const std::vector<float>* bias)
    {
        std::vector<float> y (size_t (rows), 0.0f);
        for (int o = 0; o < rows; ++o)
            for (int i = 0; i < cols; ++i)
                y[size_t (o)] += w[size_t (o * cols + i)] * x[size_t (i)];
        if (bias != nullptr)
            for (int o = 0; o < rows; ++o)
                y[size_t (o)] += (*bias)[size_t (o)];
        return y;
    }

    // Anything other than tanh is treated as leaky, and clip then chooses the bounded form.
    float activate (Activation activation, float v) const
    {
        if (activation == Activation::tanh)
            return fastTanh (v);
        return clip ? clippedLeaky (v) : leaky (v);
    }

    voicegen::NetworkShape s;
    voicegen::NetworkTensors t;
    bool clip;
    std::vector<std::vector<float>> inputHistory;
    // Indexed by block, then age in frames, then channel.
    std::vector<std::vector<std::vector<float>>> blockHistory, skipHistory;
    std::vector<int> D;
};
}   // namespace Dorn::reference
