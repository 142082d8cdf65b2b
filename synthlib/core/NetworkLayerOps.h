#pragma once
// The element-wise parts of a network step (biases, the gate, the skip, post and output activations),
// shared by the frame step and the whole-sequence run so that both compute every value the same way.
// The AVX2 level takes eight values at a time, the others four; every level gives the scalar forms' bits.
#include <cstdint>
#include <emmintrin.h>

#include "synthlib/core/FastActivations.h"
#include "synthlib/core/KernelLevels.h"
#include "synthlib/core/KernelTable.h"
#include "synthlib/core/NetworkWeights.h"

namespace Dorn::layerops
{
/** Applies an activation to n values (in may equal out), four lanes at a time. */
template <typename Vector, typename Scalar>
inline void applyEach (const float* in, float* out, int32_t n, Vector vf, Scalar sf)
{
    int32_t j = 0;
    for (; j + 4 <= n; j += 4)
        _mm_storeu_ps (out + j, vf (_mm_loadu_ps (in + j)));
    for (; j < n; ++j)
        out[j] = sf (in[j]);
}

/** The skip or post activation: fast tanh, else the leaky form (clipped when the network clips). */
inline void applyActivation (const KernelTable& k, Activation activation, uint8_t clip, const float* in, float* out,
                             int32_t n)
{
    using namespace FastActivation;
    if (k.level == 0)
    {
        const ActivationKernels& a = kActivationsAvx2;
        (activation == Activation::tanh ? a.tanh : clip ? a.clippedLeaky : a.leaky) (in, out, n);
    }
    else if (activation == Activation::tanh)
        applyEach (in, out, n, tanhx4, fastTanh);
    else if (clip)
        applyEach (in, out, n, clippedLeakyx4, clippedLeaky);
    else
        applyEach (in, out, n, leakyx4, leaky);
}

/** The output activation: fast tanh or nothing. */
inline void applyOutputActivation (const KernelTable& k, Activation activation, float* values, int32_t n)
{
    if (activation != Activation::tanh)
        return;
    if (k.level == 0)
        kActivationsAvx2.tanh (values, values, n);
    else
        applyEach (values, values, n, FastActivation::tanhx4, fastTanh);
}

/** out[j] = tanh (in[j]) x sigmoid (in[R + j]) for j < R (out may equal in). */
inline void gate (const KernelTable& k, const float* in, float* out, int32_t R)
{
    using namespace FastActivation;
    if (k.level == 0)
    {
        kActivationsAvx2.gate (in, out, R);
        return;
    }
    int32_t j = 0;
    for (; j + 4 <= R; j += 4)
        _mm_storeu_ps (out + j, _mm_mul_ps (tanhx4 (_mm_loadu_ps (in + j)), sigmoidx4 (_mm_loadu_ps (in + R + j))));
    for (; j < R; ++j)
        out[j] = fastTanh (in[j]) * fastSigmoid (in[R + j]);
}

/** y[j] += bias[j] for j < n, when the bias is present. */
inline void addBias (const DenseMatrix& bias, float* y, int32_t n)
{
    if (bias.rows == 0)
        return;
    const float* b = bias.data;
    for (int32_t j = 0; j < n; ++j)
        y[j] += b[j];
}
}   // namespace Dorn::layerops
