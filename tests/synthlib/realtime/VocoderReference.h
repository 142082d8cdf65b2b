#pragma once
// The whole vocoder network evaluated offline in double precision from the file's tensors: direct
// and transposed convolutions as their textbook sums, the source branch, the residual units and the
// output convolution, over the whole input at once. Each layer's signal starts where a stream's
// first call starts it (its delay before step 0) and is zero before; the stream must match it sample
// for sample, delayed by the model's latency.
#include <cmath>
#include <cstdint>
#include <vector>

#include "synthlib/core/VocoderModel.h"
#include "tools/voicegen/VocoderModelBuilder.h"

namespace Dorn::vocodertest
{
/** Rows of one signal from step `first` on; steps outside read as zero. */
struct Signal
{
    int64_t first = 0;
    int32_t width = 0;
    std::vector<std::vector<double>> rows;

    double at (int64_t step, int32_t c) const
    {
        const int64_t i = step - first;
        return i < 0 || i >= int64_t (rows.size()) ? 0.0 : rows[size_t (i)][size_t (c)];
    }
};

inline double leakyRef (double x, double slope)
{
    return x >= 0.0 ? x : x * slope;
}

/** A direct convolution over the steps [-lag, steps - lag): file tap t of output r and input c at
    (r * cols + c) * taps + t, window start stride * o - padding. */
inline Signal convolve (const Signal& in, const voicegen::VocoderLayerTensors& w, const VocoderConvLayer& layer,
                        int64_t steps)
{
    const int32_t rows = layer.outChannels, cols = layer.inChannels, taps = layer.kernelSize;
    Signal out;
    out.first = -int64_t (layer.outputDelay);
    out.width = rows;
    out.rows.assign (size_t (steps), std::vector<double> (size_t (rows), 0.0));
    for (int64_t i = 0; i < steps; ++i)
    {
        const int64_t o = out.first + i;
        for (int32_t r = 0; r < rows; ++r)
        {
            double sum = w.bias.empty() ? 0.0 : w.bias[size_t (r)];
            for (int32_t c = 0; c < cols; ++c)
                for (int32_t t = 0; t < taps; ++t)
                {
                    double x = in.at (layer.stride * o - layer.padding + int64_t (layer.dilation) * t, c);
                    if (layer.activation == VocoderActivation::leakyInput)
                        x = leakyRef (x, 0.1);
                    sum += double (w.weight[(size_t (r) * cols + c) * taps + t]) * x;
                }
            out.rows[size_t (i)][size_t (r)] =
                layer.activation == VocoderActivation::leakyOutput ? leakyRef (sum, 0.1) : sum;
        }
    }
    return out;
}

/** A transposed convolution: input step i adds file tap k (inputs x outputs x taps) to output step
    stride * i + k - ceil(stride / 2); the input passes a leaky ReLU first. Output steps from
    -outputDelay on. */
inline Signal transpose (const Signal& in, const voicegen::VocoderLayerTensors& w, const VocoderConvLayer& layer,
                         int64_t steps)
{
    const int32_t rows = layer.outChannels, cols = layer.inChannels, taps = layer.kernelSize, r = layer.stride;
    const int32_t h = (r + 1) / 2;
    Signal out;
    out.first = -int64_t (layer.outputDelay);
    out.width = rows;
    out.rows.assign (size_t (steps), std::vector<double> (size_t (rows), 0.0));
    for (auto& row : out.rows)
        for (int32_t o = 0; o < rows; ++o)
            row[size_t (o)] = w.bias[size_t (o)];
    for (size_t i = 0; i < in.rows.size(); ++i)
    {
        const int64_t step = in.first + int64_t (i);
        for (int32_t k = 0; k < taps; ++k)
        {
            const int64_t o = int64_t (r) * step + k - h - out.first;
            if (o < 0 || o >= steps)
                continue;
            for (int32_t c = 0; c < cols; ++c)
            {
                const double x = leakyRef (in.rows[i][size_t (c)], 0.1);
                for (int32_t ro = 0; ro < rows; ++ro)
                    out.rows[size_t (o)][size_t (ro)] += double (w.weight[(size_t (c) * rows + ro) * taps + k]) * x;
            }
        }
    }
    return out;
}

inline void addInto (Signal& target, const Signal& source)
{
    for (size_t i = 0; i < target.rows.size(); ++i)
        for (int32_t c = 0; c < target.width; ++c)
            target.rows[i][size_t (c)] += source.at (target.first + int64_t (i), c);
}

/** The network's output samples 0 .. frames x 160 - 1 before the guards and the high-pass, for the
    features the network sees (frame t: input frame t - 1, zeros first) and the excitation. */
inline std::vector<double> referenceNetwork (const VocoderModel& m, const voicegen::VocoderTensors& w,
                                             const std::vector<float>& inputFeatures,
                                             const std::vector<float>& excitation, int64_t frames)
{
    const int32_t D = m.featureCount, hop = m.hopSize;
    Signal features;
    features.width = D;
    features.rows.assign (size_t (frames), std::vector<double> (size_t (D), 0.0));
    for (int64_t t = 1; t < frames; ++t)
        for (int32_t c = 0; c < D; ++c)
            features.rows[size_t (t)][size_t (c)] = inputFeatures[size_t ((t - 1) * D + c)];
    Signal source;
    source.width = 1;
    for (int64_t t = 0; t < frames * hop; ++t)
        source.rows.push_back ({ double (excitation[size_t (t)]) });

    // source branch: rates 160, then down to the rates of stages 2, 1, 0
    std::vector<Signal> sources;
    int64_t rate = hop;
    sources.push_back (convolve (source, w.sourceInput, m.sourceInput, rate * frames));
    for (int j = 0; j < 3; ++j)
    {
        rate /= m.sourceDown[j].stride;
        sources.push_back (convolve (sources.back(), w.source[size_t (j)], m.sourceDown[j].conv, rate * frames));
    }

    Signal x = convolve (features, w.input, m.input, frames);
    rate = 1;
    for (int s = 0; s < 4; ++s)
    {
        rate *= m.upsample[s].stride;
        Signal y = transpose (x, w.upsample[size_t (s)], m.upsample[s], rate * frames);
        addInto (y, sources[size_t (3 - s)]);
        for (int u = 0; u < 3; ++u)
        {
            const VocoderResidualUnit& unit = m.residual[3 * s + u];
            Signal z = convolve (y, w.unitFirst[size_t (3 * s + u)], unit.first, rate * frames);
            if (unit.hasSecond)
                z = convolve (z, w.unitSecond[size_t (3 * s + u)], unit.second, rate * frames);
            addInto (z, y);
            y = std::move (z);
        }
        x = std::move (y);
    }

    const int32_t K = m.kernelSize;
    std::vector<double> out (size_t (frames * hop));
    for (int64_t tau = 0; tau < frames * hop; ++tau)
    {
        double sum = w.output.bias[0];
        for (int32_t i = 0; i < K; ++i)
            for (int32_t k = 0; k < 16; ++k)
                sum += double (w.output.weight[size_t (k * K + i)])
                    * leakyRef (x.at (tau - K / 2 - m.latency + i, k), 0.01);
        out[size_t (tau)] = std::tanh (sum);
    }
    return out;
}

/** The generator's 20 Hz high-pass over a whole signal, in double, from the given coefficients. */
inline std::vector<double> highPass (const std::vector<double>& x, double b0, double b1, double b2, double c1,
                                     double c2)
{
    std::vector<double> y (x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        y[i] = b0 * x[i] + b1 * x1 + b2 * x2 + c1 * y1 + c2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = y[i];
    }
    return y;
}
}   // namespace Dorn::vocodertest
