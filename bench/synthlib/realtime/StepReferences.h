#pragma once
// The references the step benchmarks time beside their own work, written once: a step's real transforms
// through our FFT and through FFTW (measured plans, in place or out of place), and the matrix-vector products of
// one step of the given networks through OpenBLAS sgemv (row- or column-major). Each benchmark names the
// transforms and networks of its own step. Also the network part of a conditioning frame, which both
// synthesizers' benchmarks time as a stage.
#include <cblas.h>
#include <fftw3.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "synthlib/core/NetworkStep.h"
#include "synthlib/core/NetworkWeights.h"
#include "synthlib/realtime/FftPlanSet.h"
#include "synthlib/realtime/FrameConditioning.h"
#include "synthlib/realtime/RealFft.h"

namespace qobench
{
/** The faster of a reference's two timings (row- or column-major, in place or out of place), either of which may be
    missing (0). */
inline double fasterReference (double a, double b)
{
    return a > 0.0 && b > 0.0 ? std::min (a, b) : std::max (a, b);
}

/** One real transform of a step: its length and direction (0 forward, 1 inverse). */
struct StepTransform
{
    uint32_t n;
    int inverse;
};

/** The transforms through our real FFT, on one plan set from 512 to 1024 points. */
inline void timeOurTransforms (benchmark::State& state, std::span<const StepTransform> transforms)
{
    Dorn::FftPlanSet set;
    Dorn::FftPlanSetInit (set, 512, 1024);
    for (uint32_t i = 0; i < 1026; ++i)
        set.work.data()[i] = float (i % 17) * 0.01f;
    for (auto _ : state)
    {
        for (const auto& t : transforms)
            Dorn::RealFft (*set.table, set.work, t.n, t.inverse);
        benchmark::ClobberMemory();
    }
    Dorn::FftPlanSetRelease (set);
}

/** The same transforms through FFTW, one measured plan each. */
inline void timeFftwTransforms (benchmark::State& state, std::span<const StepTransform> transforms, bool inPlace)
{
    struct Planned
    {
        fftwf_plan plan;
        float* in;
        float* out;
    };
    std::vector<Planned> plans;
    for (const auto& t : transforms)
    {
        float* in = fftwf_alloc_real (t.n + 2);
        float* out = inPlace ? in : fftwf_alloc_real (t.n + 2);
        auto* cin = reinterpret_cast<fftwf_complex*> (in);
        auto* cout = reinterpret_cast<fftwf_complex*> (out);
        const fftwf_plan p = t.inverse == 0 ? fftwf_plan_dft_r2c_1d (int (t.n), in, cout, FFTW_MEASURE)
                                            : fftwf_plan_dft_c2r_1d (int (t.n), cin, out, FFTW_MEASURE);
        for (uint32_t i = 0; i < t.n + 2; ++i)
            in[i] = float (i % 17) * 0.01f;
        plans.push_back ({ p, in, out });
    }
    for (auto _ : state)
    {
        for (auto& p : plans)
            fftwf_execute (p.plan);
        benchmark::ClobberMemory();
    }
    for (auto& p : plans)
    {
        fftwf_destroy_plan (p.plan);
        if (p.out != p.in)
            fftwf_free (p.out);
        fftwf_free (p.in);
    }
}

/** Every product of one step of the networks (input taps, per block the dilated taps, the conditioning and the
    skip projection, the post and final layers) as float sgemv on one thread, the vectors `vectorLength` long. */
inline void timeNetworkProducts (benchmark::State& state, std::initializer_list<const Dorn::Network*> networks,
                                 bool rowMajor, size_t vectorLength)
{
    struct Product
    {
        int rows, cols;
        std::vector<float> w;
    };
    std::vector<Product> products;
    for (const Dorn::Network* n : networks)
    {
        auto add = [&] (int rows, int cols) {
            products.push_back ({ rows, cols, std::vector<float> (size_t (rows) * size_t (cols), 0.01f) });
        };
        const int R = n->residualWidth, UE = n->conditioningWidth + n->embeddingWidth;
        for (int t = 0; t < n->inputTaps; ++t)
            add (R, n->inputWidth);
        for (int b = 0; b < n->blockCount; ++b)
        {
            for (int k = 0; k < n->kernelSize; ++k)
                add (2 * R, R);
            if (UE > 0)
                add (2 * R, UE);
            add (n->skipWidth, R);
        }
        for (int p = 0; p < n->postLayerCount; ++p)
            add (n->postWidth, p == 0 ? n->skipWidth : n->postWidth);
        add (n->groupOutputWidths[0], n->postWidth);
    }
    std::vector<float> x (vectorLength, 0.5f), y (vectorLength);
    for (auto _ : state)
    {
        for (const auto& p : products)
            cblas_sgemv (rowMajor ? CblasRowMajor : CblasColMajor, CblasNoTrans, p.rows, p.cols, 1.0f, p.w.data(),
                         rowMajor ? p.cols : p.rows, x.data(), 1, 1.0f, y.data(), 1);
        benchmark::DoNotOptimize (y.data());
    }
}
/** The network part of one conditioning frame, as both synthesizers run it: the pre-network and its output, then
    the main network and its output, each on the buffers the state already holds. */
inline void stepConditioningNetworks (Dorn::ConditioningState& c)
{
    Dorn::NetworkStep (*c.preNetwork, c.preState, c.conditioningVector.data(), nullptr, c.preHidden.data(), 0);
    Dorn::NetworkOutputStep (*c.preNetwork, c.preState, c.preHidden.data(), c.preOutput.data());
    Dorn::NetworkStep (*c.mainNetwork, c.mainState, c.feedbackInput.data(), c.preOutput.data(), c.hidden.data(), 0);
    Dorn::NetworkOutputStep (*c.mainNetwork, c.mainState, c.hidden.data(), c.networkOutput.data());
}

}   // namespace qobench
