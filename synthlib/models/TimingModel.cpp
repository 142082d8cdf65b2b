/*
 * Loads a small phoneme-timing network from a blob and runs it over a note list, returning phoneme
 * spans with start and end times. Loading fills nine layers and a duration table. A run passes the
 * notes through the context builder, two dense layers, three gated convolutions conditioned on a
 * singer, a linear layer with three outputs per working note, and the span assembly. The model is
 * const during a run, and the network's activations live in a scratch arena of that call. The
 * extern "C" functions at the end turn exceptions into null or -1.
 */
#include "synthlib/models/TimingModel.h"

#include "synthlib/core/DenseProduct.h"
#include "synthlib/core/ModelDocument.h"
#include "synthlib/core/ModelKeys.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace Dorn
{
namespace
{
// Rows start a stride apart, and the stride is the column count rounded up to 8 floats: 10 columns
// take 16 floats, so row 3 begins at float 48. A negative size throws before anything is
// allocated, while a zero size passes.
DenseMatrix* newMatrices (Arena& arena, int32_t count, int32_t rows, int32_t cols)
{
    if (rows < 0 || cols < 0)
        throw std::runtime_error ("timing layer with a negative size");
    auto* m = ArenaAllocateArray<DenseMatrix> (arena, count);
    for (int32_t t = 0; t < count; ++t)
    {
        m[t].cols = cols;
        m[t].rows = rows;
        m[t].stride = (int32_t) roundUp (cols, 8);
        m[t].data = ArenaAllocateArray<float> (arena, (int64_t) rows * m[t].stride);
    }
    return m;
}

// The blob orders a layer by output, then input, then tap; this turns it into one matrix per tap
// with the input as the row. With in = 4 and taps = 3, output 1, input 0, tap 2 is read from v[(1
// * 4 + 0) * 3 + 2] = v[14] and lands in weights[2].row (0)[1].
void loadLayer (TimingModel& model, const ModelObject& weights, const char* name, int32_t in, int32_t out, int32_t taps,
                TimingLayer& layer)
{
    layer.weights = newMatrices (model.arena, taps, in, out);
    const auto v = weights.requireFloats (NamedMember (std::string (name) + ".weight"), (int64_t) out * in * taps);
    for (int32_t i = 0; i < out; ++i)
        for (int32_t j = 0; j < in; ++j)
            for (int32_t t = 0; t < taps; ++t)
                layer.weights[t].row (j)[i] = v[(size_t) (((int64_t) i * in + j) * taps + t)];

    layer.bias = newMatrices (model.arena, 1, 1, out);
    const auto b = weights.requireFloats (NamedMember (std::string (name) + ".bias"), out);
    for (int32_t i = 0; i < out; ++i)
        layer.bias->data[i] = b[(size_t) i];
}

// ---- network pass ----------------------------------------------------------------------

// y = M x + b for one row.
void dense (const KernelTable& k, const TimingLayer& layer, const float* x, float* y)
{
    // Works on the first tap matrix alone, so it suits the layers loaded with one tap. x holds
    // M.rows values and y receives M.cols.
    const DenseMatrix& M = layer.weights[0];
    DenseProduct (k, M, x, y);
    for (int32_t i = 0; i < M.cols; ++i)
        y[i] = y[i] + layer.bias->data[i];
}

// z += tap x for one tap matrix (inputs W, outputs 2W).
void accumulate (const KernelTable& k, const DenseMatrix& tap, const float* x, float* z)
{
    // A hidden width that is a multiple of 32 meets both size tests. The stride then equals the
    // column count, so the kernel walks whole panels of 64 outputs: W = 128 gives 256 columns and
    // four panels. Other widths, or a null kernel, take the plain loop below.
    if (tap.rows % 32 == 0 && tap.cols % 64 == 0 && k.accF32R64 != nullptr)
    {
        for (int32_t p = 0; p < tap.stride / 64; ++p)
            k.accF32R64 (tap.data + p * 64, x, z + p * 64, tap.rows, tap.stride);
        return;
    }
    for (int32_t c = 0; c < tap.rows; ++c)
    {
        const float* column = tap.row (c);
        for (int32_t i = 0; i < tap.cols; ++i)
            z[i] = z[i] + x[c] * column[i];
    }
}

// One gated convolution layer over rows l .. N - l - 1.
void gatedConv (const TimingModel& m, const TimingLayer& conv, const TimingLayer& cond, int32_t singer, int32_t l,
                const float* in, float* out, float* z, int32_t N)
{
    const int32_t W = m.hiddenWidth;
    const DenseMatrix& condMatrix = cond.weights[0];
    // Row i reads input rows i - 1 to i + 1, so the margin l must grow by one per layer to stay on
    // rows the previous layer wrote. With N = 10 the three layers write rows 1..8, 2..7 and 3..6.
    // Rows outside the margin keep what the output buffer already held.
    for (int32_t i = l; i < N - l; ++i)
    {
        std::fill (z, z + 2 * W, 0.0f);
        for (int32_t t = 0; t < 3; ++t)
            accumulate (m.kernels, conv.weights[t], in + (int64_t) (i - 1 + t) * W, z);
        // Multiplying the conditioning matrix by a one-hot singer vector would select a single
        // row, so that row is read directly. The singer index must be below the condition width,
        // which TimingModelSpans checks.
        const float* condColumn = condMatrix.row (singer);
        for (int32_t j = 0; j < 2 * W; ++j)
        {
            z[j] = z[j] + conv.bias->data[j];
            z[j] = z[j] + condColumn[j];
            z[j] = z[j] + cond.bias->data[j];
        }
        float* o = out + (int64_t) i * W;
        // The first W values of z act as a sigmoid gate between 0 and 1, the second W as the tanh
        // signal it scales. A gate input of 0 passes half the signal.
        for (int32_t j = 0; j < W; ++j)
            o[j] = (1.0f / (1.0f + std::exp (-z[j]))) * std::tanh (z[W + j]);
    }
}

// The network's three outputs per working note.
std::vector<float> networkPass (const TimingModel& m, const std::vector<float>& features, int32_t N, int32_t singer)
{
    const int64_t W = m.hiddenWidth;
    const int64_t rowFloats = roundUp (W, 8);
    // The arena size is in bytes: room for A, B and z with widths rounded up to 8 floats, times 4
    // bytes per float, plus slack for the separate allocations.
    ScopedArena scratch ((2 * N * rowFloats + 2 * rowFloats + 64) * 4 + 4 * 32);
    float* A = ArenaAllocateArray<float> (scratch.arena, N * W);
    float* B = ArenaAllocateArray<float> (scratch.arena, N * W);
    float* z = ArenaAllocateArray<float> (scratch.arena, 2 * W);
    std::vector<float> row (8 + (size_t) std::max<int64_t> (W, 3));

    for (int32_t r = 0; r < N; ++r)
    {
        float* a = A + r * W;
        dense (m.kernels, m.pre1, features.data() + (size_t) r * Dorn::kTimingFeatureWidth, a);
        for (int64_t j = 0; j < W; ++j)
            a[j] = std::tanh (a[j]);
        float* b = B + r * W;
        dense (m.kernels, m.pre2, a, b);
        for (int64_t j = 0; j < W; ++j)
            b[j] = std::tanh (b[j]);
    }
    // A and B swap roles from layer to layer, because a convolution still needs its neighbouring
    // input rows after it has written row i. Three layers starting from B leave the result in A,
    // which the linear layer reads; adding or removing a layer changes which buffer that is.
    gatedConv (m, m.conv1, m.cond1, singer, 1, B, A, z, N);
    gatedConv (m, m.conv2, m.cond2, singer, 2, A, B, z, N);
    gatedConv (m, m.conv3, m.cond3, singer, 3, B, A, z, N);

    std::vector<float> out ((size_t) N * 3);
    for (int32_t r = 0; r < N; ++r)
    {
        dense (m.kernels, m.linear, A + r * W, row.data());
        std::copy (row.begin(), row.begin() + 3, out.begin() + (ptrdiff_t) r * 3);
    }
    return out;
}

// A "sil" before sung material becomes a breath when short, else ends in a 0.6 s breath.
std::vector<Dorn::PhonemeSpan> silenceToBreath (const std::vector<Dorn::PhonemeSpan>& in)
{
    std::vector<Dorn::PhonemeSpan> out;
    for (size_t k = 0; k < in.size(); ++k)
    {
        const auto& e = in[k];
        const bool last = k + 1 == in.size();
        // The test for the last element comes first, so in[k + 1] is not read past the end. A
        // final "sil" is copied unchanged.
        const bool nextSilent = last || Dorn::IsSilenceOrBreathSymbol (in[k + 1].symbol);
        if (e.symbol == "sil" && ! last && ! nextSilent)
        {
            auto piece = [&] (double start, double end, const char* symbol)
            {
                auto p = e;
                p.start = start;
                p.end = end;
                p.symbol = symbol;
                p.noteStart = 1;
                p.vowel = 1;
                out.push_back (std::move (p));
            };
            // A silence from 2.0 to 2.8 becomes one breath. One from 2.0 to 3.5 becomes "sil" up
            // to 2.9 and "br" from 2.9 to 3.5. The pieces copy the remaining fields of the
            // original span.
            if (e.end - e.start < 1.0)
                piece (e.start, e.end, "br");
            else
            {
                piece (e.start, e.end - 0.6, "sil");
                piece (e.end - 0.6, e.end, "br");
            }
        }
        else
            out.push_back (e);
    }
    return out;
}
}   // namespace

TimingModel* TimingModelLoad (const void* blob, int64_t length)
{
    using namespace modelkeys;
    // The unique_ptr owns the model until the final release, so a throw during loading also runs
    // the destructor that releases the arena.
    auto model = std::make_unique<TimingModel>();
    ArenaReserveForLoad (model->arena);
    KernelTableInit (model->kernels);

    const picojson::value doc = ModelDocumentLoad (blob, length);
    const ModelObject root (doc.get<picojson::object>(), "timing model");

    for (const auto& [name, value] : root.requireObject (kTmDurations).members())
        model->fileDurations[name] = ModelNumberToFloat (value);

    const ModelObject sizes = root.requireObject (kTmSizes);
    model->inputWidth = sizes.requireInt (kTmInputWidth);
    model->hiddenWidth = sizes.requireInt (kTmHiddenWidth);
    model->conditionWidth = sizes.requireInt (kTmConditionWidth);

    const ModelObject weights = root.requireObject (kTmWeights);
    const int32_t in = model->inputWidth, W = model->hiddenWidth, C = model->conditionWidth;
    // The layer table computes 2 * W in 32 bits, so this check has to come before it.
    if ((int64_t) W * 2 > INT32_MAX)
        throw std::runtime_error ("timing model hidden width out of range");
    const struct
    {
        const char* name;
        int32_t in, out, taps;
        TimingLayer TimingModel::*layer;
    } layers[] = {
        { "pre1", in, W, 1, &TimingModel::pre1 },      { "pre2", W, W, 1, &TimingModel::pre2 },
        { "conv1", W, 2 * W, 3, &TimingModel::conv1 }, { "cond1", C, 2 * W, 1, &TimingModel::cond1 },
        { "conv2", W, 2 * W, 3, &TimingModel::conv2 }, { "cond2", C, 2 * W, 1, &TimingModel::cond2 },
        { "conv3", W, 2 * W, 3, &TimingModel::conv3 }, { "cond3", C, 2 * W, 1, &TimingModel::cond3 },
        { "linear", W, 3, 1, &TimingModel::linear },
    };
    for (const auto& l : layers)
        loadLayer (*model, weights, l.name, l.in, l.out, l.taps, (*model).*(l.layer));

    model->durations = model->fileDurations;
    // Shrinking comes after the last layer has been allocated from the arena.
    ArenaShrinkToFit (model->arena);
    return model.release();
}

std::vector<PhonemeSpan> TimingModelSpans (const TimingModel& model, const TimingModelInput& input, bool withValues)
{
    // networkPass steps through the features by kTimingFeatureWidth while the first layer was
    // sized by inputWidth, so the two must agree.
    if (model.inputWidth != kTimingFeatureWidth)
        throw std::runtime_error ("timing model input width is not the feature width");
    if (input.singerIndex < 0 || input.singerIndex >= model.conditionWidth)
        throw std::out_of_range ("singer index outside the timing model's conditioning");
    if (input.count < 2 || input.notes == nullptr)
        throw std::invalid_argument ("a timing run needs at least two notes");

    const auto ctx = BuildTimingContext (input.notes, input.count, withValues);
    const int32_t N = (int32_t) ctx.notes.size();
    const auto outputs = networkPass (model, ctx.features, N, input.singerIndex);
    auto spans =
        AssemblePhonemeTimings (ctx.notes, outputs.data(), input.count, input.onsetShiftScale, model.durations);
    if (input.postProcess != 0)
        spans = silenceToBreath (spans);
    return spans;
}
}   // namespace Dorn

// ---- flat functions ----------------------------------------------------------------------

extern "C" TimingModel* TimingModelCreate (const void* blob, int32_t length)
{
    try
    {
        return Dorn::TimingModelLoad (blob, length);
    }
    catch (...)
    {
        return nullptr;
    }
}

extern "C" void TimingModelDestroy (TimingModel* model)
{
    delete model;
}

extern "C" int32_t TimingModelGetConditionWidth (const TimingModel* model, int32_t* out)
{
    if (model == nullptr || out == nullptr)
        return -1;
    *out = model->conditionWidth;
    return 0;
}

extern "C" int32_t TimingModelGetOutputCount (const TimingModel* model, const TimingModelInput* input)
{
    try
    {
        if (model == nullptr || input == nullptr)
            return -1;
        // This costs a full network run, since the number of spans is known only after assembly
        // and the breath pass, which can split one span in two.
        return (int32_t) Dorn::TimingModelSpans (*model, *input, false).size();
    }
    catch (...)
    {
        return -1;
    }
}

extern "C" int32_t TimingModelRun (const TimingModel* model, const TimingModelInput* input, PhonemeTimingList* list)
{
    try
    {
        if (model == nullptr || input == nullptr || list == nullptr)
            return -1;
        const auto spans = Dorn::TimingModelSpans (*model, *input, true);
        // list->count is the capacity on entry and the number written on return. With 40 spans and
        // a capacity of 32, the first 32 are written and the call still returns 0; a negative
        // capacity gives 0 entries.
        const int32_t n = std::min<int64_t> (list->count, (int64_t) spans.size()) > 0
            ? (int32_t) std::min<int64_t> (list->count, (int64_t) spans.size())
            : 0;
        for (int32_t k = 0; k < n; ++k)
        {
            const auto& e = spans[(size_t) k];
            PhonemeTiming& r = list->entries[k];
            r.start = e.start;
            r.end = e.end;
            r.pitch = (float) e.pitch;
            r.noteStart = e.noteStart;
            r.vowel = e.vowel;
            // Zeroing first leaves no old bytes behind a shorter symbol; a longer one is cut to
            // the field size.
            std::memset (r.symbol, 0, sizeof (r.symbol));
            std::memcpy (r.symbol, e.symbol.data(), std::min (e.symbol.size(), sizeof (r.symbol)));
            r.phonemeValue = e.values.empty() ? -1 : e.values[0];
        }
        list->count = n;
        return 0;
    }
    catch (...)
    {
        return -1;
    }
}
