#pragma once
// The output chain's per-sample formulas evaluated plainly, one stage after the other, with the
// library's logarithm and power: in double precision the yardstick the chain is measured against,
// in single precision the chain as it was computed before its vector form (the same operations in
// the same order). It reads the coefficients and settings of a prepared chain, so only the
// arithmetic differs.
#include "engine/OutputEffectChain.h"

#include <cmath>

namespace enginetest
{
template <typename T>
struct ReferenceBiquad
{
    T b0 = 1, b1 = 0, b2 = 0, c1 = 0, c2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    ReferenceBiquad() = default;
    explicit ReferenceBiquad (const Kesto::Biquad& q)
        : b0 (q.b0)
        , b1 (q.b1)
        , b2 (q.b2)
        , c1 (q.c1)
        , c2 (q.c2)
    {
    }

    T step (T x)
    {
        const T y = b0 * x + b1 * x1 + b2 * x2 + c1 * y1 + c2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

template <typename T>
struct ReferenceSmoother
{
    T b0 = 0, b1 = 0, c1 = 0, x1 = 0, y1 = 0;

    ReferenceSmoother() = default;
    explicit ReferenceSmoother (const Kesto::OnePoleSmoother& s)
        : b0 (s.b0)
        , b1 (s.b1)
        , c1 (s.c1)
    {
    }

    T step (T x)
    {
        const T y = b0 * x + b1 * x1 + c1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

/** One mono compressor with an identity side chain: level 20*log10(|x| + 1e-30), the soft-knee
    curve, the rectifying attack/release follower, gain 10^((make-up - reduction)/20). */
template <typename T>
struct ReferenceCompressor
{
    T threshold = 0, ratio = 1, knee = 0, makeUp = 0, attack = 0, release = 0;
    T value = 0;

    ReferenceCompressor() = default;
    explicit ReferenceCompressor (const Kesto::OutputCompressor& c)
        : threshold (c.thresholdDb)
        , ratio (c.ratio)
        , knee (c.kneeDb)
        , makeUp (c.makeUpDb)
        , attack (c.followers[0].attackCoefficient)
        , release (c.followers[0].releaseCoefficient)
    {
    }

    T staticReduction (T level) const
    {
        const T over = level - threshold;
        T compressed = level;
        if (T (2) * over < -knee)
            compressed = level;
        else if (T (2) * over > knee)
            compressed = threshold + over / ratio;
        else if (knee > T (0))
        {
            const T d = over + knee * T (0.5);
            compressed = level + (T (1) / ratio - T (1)) * d * d / (T (2) * knee);
        }
        return std::fabs (level - compressed);
    }

    T step (T x)
    {
        const T r = std::fabs (staticReduction (T (20) * std::log10 (std::fabs (x) + T (1e-30))));
        value += (r - value) * (r > value ? attack : release);
        return x * std::pow (T (10), (makeUp - value) / T (20));
    }
};

/** The whole chain, stage by stage in the chain's order, from a prepared chain's designs and targets. */
template <typename T>
struct ReferenceOutputChain
{
    explicit ReferenceOutputChain (const Kesto::OutputEffectChain& chain)
        : inputTrim (chain.getInputTrimSmoother())
        , presenceMix (chain.getInputTrimSmoother())
        , layerLevel (chain.getInputTrimSmoother())
        , outputTrim (chain.getInputTrimSmoother())
        , low (chain.getCrossoverLow())
        , high (chain.getCrossoverHigh())
        , air (chain.getCrossoverAir())
        , preMain (chain.getPreMainHighPass())
        , mainCompressor (chain.getMainCompressor())
        , preLayer (chain.getPreLayerHighPass())
        , layerCompressor (chain.getLayerCompressor())
        , inputTrimTarget (chain.getInputTrimTarget())
        , presenceTarget (chain.getPresenceMixTarget())
        , layerTarget (chain.getParallelLevelTarget())
        , outputTrimTarget (chain.getOutputTrimTarget())
    {
        for (int b = 0; b < 4; ++b)
            bands[b] = ReferenceCompressor<T> (chain.getBandCompressor (b));
        for (int s = 0; s < Kesto::BiquadCascade::numStages; ++s)
        {
            mainCascade[s] = ReferenceBiquad<T> (chain.getMainCascade().stages[s][0]);
            layerCascade[s] = ReferenceBiquad<T> (chain.getLayerCascade().stages[s][0]);
        }
    }

    T step (T x)
    {
        const T a = inputTrim.step (inputTrimTarget) * x;
        const T lo = low.step (a), hi = high.step (a), ai = air.step (a);
        const T split[4] = { lo, a - lo - hi, hi, ai };
        T b = a;
        for (int k = 0; k < 4; ++k)
            b += bands[k].step (split[k]);
        const T g = presenceMix.step (presenceTarget);
        T e = mainCompressor.step (preMain.step ((T (1) - g) * a + g * b));
        for (auto& q : mainCascade)
            e = q.step (e);
        T f = preLayer.step (e);
        for (auto& q : layerCascade)
            f = q.step (f);
        f = layerCompressor.step (f);
        const T s = e + layerLevel.step (layerTarget) * f;
        return outputTrim.step (outputTrimTarget) * s;
    }

    ReferenceSmoother<T> inputTrim, presenceMix, layerLevel, outputTrim;
    ReferenceBiquad<T> low, high, air, preMain;
    ReferenceCompressor<T> bands[4];
    ReferenceCompressor<T> mainCompressor;
    ReferenceBiquad<T> mainCascade[Kesto::BiquadCascade::numStages];
    ReferenceBiquad<T> preLayer;
    ReferenceBiquad<T> layerCascade[Kesto::BiquadCascade::numStages];
    ReferenceCompressor<T> layerCompressor;
    T inputTrimTarget, presenceTarget, layerTarget, outputTrimTarget;
};
}   // namespace enginetest
