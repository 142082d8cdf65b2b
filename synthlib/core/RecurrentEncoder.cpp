/*
 * Carries a hidden state along the rows of a phrase and records it after each step.
 * RecurrentEncoderRun owns the state, hands it to GruStep row by row and copies it out after each
 * call; with bidirectional set it does the same from the last row back with the reverse weights.
 * The two width functions give the row strides, so callers must size their buffers from them.
 */
#include "synthlib/core/RecurrentEncoder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "synthlib/core/FastActivations.h"

namespace Dorn
{
namespace
{
float dot (const float* a, const float* b, int32_t n)
{
    float s = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}
}   // namespace

int32_t RecurrentLayerInputWidth (const RecurrentWeights& w, int32_t layer)
{
    return layer == 0 ? w.inputSize : (w.bidirectional ? 2 * w.hiddenSize : w.hiddenSize);
}

int32_t RecurrentLayerOutputWidth (const RecurrentWeights& w)
{
    return w.bidirectional ? 2 * w.hiddenSize : w.hiddenSize;
}

// The weights stack three blocks of H rows: the first gives r, the second z, the third the
// candidate n. h is overwritten only in the last loop, because the products before it need the
// previous state.
void GruStep (const RecurrentWeights& w, const float* x, float* h, int32_t layer, int32_t direction)
{
    const int32_t H = w.hiddenSize, in = RecurrentLayerInputWidth (w, layer);
    const auto& l = w.layers[size_t (layer)];
    const bool rev = direction == 1;
    const float* Wih = (rev ? l.weightIhReverse : l.weightIh).data();
    const float* Whh = (rev ? l.weightHhReverse : l.weightHh).data();
    const float* bih = (rev ? l.biasIhReverse : l.biasIh).data();
    const float* bhh = (rev ? l.biasHhReverse : l.biasHh).data();

    std::vector<float> g (size_t (3 * H), 0.0f);
    for (int32_t q = 0; q < 3 * H; ++q)
    {
        g[size_t (q)] += dot (Wih + int64_t (q) * in, x, in);
        g[size_t (q)] += dot (Whh + int64_t (q) * H, h, H);
    }
    if (w.hasBias)
        for (int32_t q = 0; q < 3 * H; ++q)
            g[size_t (q)] = (bhh[q] + g[size_t (q)]) + bih[q];
    for (auto& v : g)
        v = fastSigmoid (v);
    const float* r = g.data();
    const float* z = g.data() + H;

    std::vector<float> n (static_cast<size_t> (H));
    for (int32_t i = 0; i < H; ++i)
    {
        float v = dot (Whh + int64_t (2 * H + i) * H, h, H);
        if (w.hasBias)
            v += bhh[2 * H + i];
        // r scales the recurrent product together with its bias, before the input terms are added,
        // so those are not gated.
        v = v * r[i];
        if (w.hasBias)
            v += bih[2 * H + i];
        v += dot (Wih + int64_t (2 * H + i) * in, x, in);
        n[size_t (i)] = std::tanh (v);
    }
    // z is the share of the old state that is kept: h = 0.8, z = 0.25 and n = 0.4 give 0.2 + 0.3 =
    // 0.5.
    for (int32_t i = 0; i < H; ++i)
        h[i] = h[i] * z[i] + n[size_t (i)] * (1.0f - z[i]);
}

void RecurrentEncoderRun (const RecurrentWeights& w, const float* input, float* output, int32_t N, int32_t layer)
{
    const int32_t H = w.hiddenSize, in = RecurrentLayerInputWidth (w, layer), outW = RecurrentLayerOutputWidth (w);
    if (H <= 0 || N <= 0)
        return;
    std::vector<float> h (size_t (H), 0.0f);
    for (int32_t t = 0; t < N; ++t)
    {
        GruStep (w, input + int64_t (t) * in, h.data(), layer, 0);
        std::copy (h.begin(), h.end(), output + int64_t (t) * outW);
    }
    if (w.bidirectional)
    {
        // The reverse pass must not inherit the forward pass's final state. Its own states fill
        // columns H to 2H - 1 of the same rows.
        std::fill (h.begin(), h.end(), 0.0f);
        for (int32_t t = N - 1; t >= 0; --t)
        {
            GruStep (w, input + int64_t (t) * in, h.data(), layer, 1);
            std::copy (h.begin(), h.end(), output + int64_t (t) * outW + H);
        }
    }
}
}   // namespace Dorn
