/*
 * Runs a network over a whole sequence of inputs, layer by layer over blocks of up to 96 steps.
 * For each block, run fills the input rows, runBlocks carries them through the input convolution
 * and the residual blocks to the activated skip values, and runOutputs turns the wanted steps into
 * outputs for the sink. The rings keep the history that a later block reads back, so blocks must
 * run in step order from step 0. The order of products and additions mirrors NetworkStep and
 * NetworkOutputStep, and a change there needs the same change here.
 */
#include "synthlib/core/NetworkSequence.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "synthlib/core/AlignedBuffer.h"
#include "synthlib/core/NetworkLayerOps.h"
#include "synthlib/core/SequenceInference.h"

namespace Dorn
{
namespace
{
/** Steps per block: every layer runs over this many steps before the next layer starts. */
constexpr int32_t kBlockSteps = 96;

/** Rows of one layer's values indexed by step: a ring long enough for the history the next layer reads
    back plus one block of steps. Rows cover the products' padded output (a multiple of 32 floats), and
    rows before step 0 read as zero, like a fresh frame-step state. */
struct StepRows
{
    // The row count is a power of two so that a mask can stand in for a modulo. A history of 64
    // asks for 64 + 96 = 160 rows and gets 256, so the 96 new rows of a block cannot land on the
    // 64 older ones it still reads.
    StepRows (int32_t width, int64_t history)
        : stride (roundUp (std::max (width, 1), 32))
        , mask (nextPowerOfTwo (std::max<int64_t> (history, 0) + kBlockSteps) - 1)
    {
        data.allocate (size_t (mask + 1) * size_t (stride));
    }
    // Negative steps wrap to the end of the ring: with 256 rows, step -1 is row 255, which is not
    // written before step 255. That is how the first blocks read untouched rows as history.
    float* row (int64_t step) { return data.data() + (step & mask) * stride; }

    int64_t stride;
    int64_t mask;
    AlignedBuffer<float> data;
};

/** The per-frame operands of one product over a block of steps. */
struct Operands
{
    std::vector<const float*> xs = std::vector<const float*> (kBlockSteps);
    std::vector<float*> ys = std::vector<float*> (kBlockSteps);
};

// Holds the rings and operand lists of one pass. run starts at step 0, so a second call on the
// same runner would find old rows where it expects fresh history.
class SequenceRunner
{
public:
    explicit SequenceRunner (const Network& network)
        : net (network)
        , k (network.kernels)
        , R (network.residualWidth)
        , L (network.blockCount)
        , S (network.skipWidth)
        , H (network.postWidth)
        , M (network.postLayerCount)
        , UE (network.conditioningWidth + network.embeddingWidth)
        , warmup (NetworkWarmupSteps (network))
        , latency (NetworkLatency (network))
        , inputs (network.inputWidth, network.inputTaps - 1)
        , inputConv (R, 0)
        , work (2 * R, 0)
        , lastGate (R, 0)
        , skipSum (S, 0)
        , skipOut (S, 0)
        , post { StepRows (H, 0), StepRows (H, 0) }
        , final (network.groupOutputWidths[0], 0)
    {
        // The oldest tap of a block reads (kernelSize - 1) * dilation steps back: kernel size 3
        // and dilation 4 need 8 steps of history.
        for (int32_t l = 0; l < L; ++l)
            blockInputs.emplace_back (R, int64_t (net.kernelSize - 1) * net.dilations[l]);
        // In a centred network the skip rows of early blocks wait for the later blocks. With
        // centring delays 1, 2, 4, 8, block 0 is read 8 - 2 = 6 steps back, block 1 is read 4 back
        // and block 2 at once.
        if (net.kind == NetworkKind::centred)
            for (int32_t l = 0; l < L; ++l)
                skips.emplace_back (S, int64_t (net.centringDelays[L]) - net.centringDelays[l + 1]);

        // The conditioning vector of every step: no conditioning values, then embedding row 0.
        conditioning.allocate (size_t (roundUp (std::max (UE, 1), 32)));
        const auto& table = net.embeddingTable;
        if (net.embeddingWidth > 0 && table.rows > 0 && table.cols == net.embeddingWidth)
            std::memcpy (conditioning.data() + net.conditioningWidth, table.row (0),
                         size_t (net.embeddingWidth) * sizeof (float));
        if (net.conditioningSkipPresent)
        {
            // The conditioning vector is the same at every step, so its projection is computed
            // once here and only added to each step's sum later.
            conditioningSkip.allocate (size_t (roundUp (std::max (S, 1), 32)));
            net.conditioningSkip[0]->multiply (k, conditioning.data(), UE, UE, conditioningSkip.data());
        }
    }

    void run (int32_t count, const std::function<void (int32_t, float*)>& inputRow,
              const std::function<void (int32_t, const float*)>& sink)
    {
        // With warm-up 10, count 100 and latency 4 there are 114 steps in blocks of 96 and 18.
        // Steps 0 to 9 take input 0, steps 10 to 109 take inputs 0 to 99, and steps 110 to 113
        // repeat input 99. Step 14 is the first one sent to the sink, as row 0.
        const int64_t total = int64_t (warmup) + count + latency;
        for (int64_t first = 0; first < total; first += kBlockSteps)
        {
            const int64_t end = std::min (total, first + kBlockSteps);
            const int32_t n = int32_t (end - first);
            for (int64_t s = first; s < end; ++s)
                inputRow (s < warmup ? 0 : int32_t (std::min<int64_t> (s - warmup, count - 1)), inputs.row (s));
            runBlocks (first, n);
            // Earlier steps still had to pass through runBlocks to fill the rings. The post and
            // final layers read only the current step, so they can skip those steps.
            const int64_t firstOutput = std::max<int64_t> (first, int64_t (warmup) + latency);
            if (firstOutput < end)
                runOutputs (firstOutput, int32_t (end - firstOutput), sink);
        }
    }

private:
    /** One product over n steps from `first`: x of step s from xOf (s), y from yOf (s). */
    template <typename X, typename Y>
    void product (const BlockMatrix* m, int32_t columns, int64_t first, int32_t n, X xOf, Y yOf, bool accumulate)
    {
        // The pointer lists are shared by every product and have kBlockSteps entries, so n must
        // not exceed that.
        for (int32_t i = 0; i < n; ++i)
        {
            ops.xs[size_t (i)] = xOf (first + i);
            ops.ys[size_t (i)] = yOf (first + i);
        }
        BlockMatrixMultiplyFrames (*m, k, ops.xs.data(), columns, ops.ys.data(), n, accumulate);
    }

    void clear (StepRows& rows, int64_t first, int32_t n)
    {
        // The whole stride is cleared, padding included, since the rows also take the products'
        // padded output.
        for (int32_t i = 0; i < n; ++i)
            std::fill_n (rows.row (first + i), rows.stride, 0.0f);
    }

    // A layer can finish the whole block before the next starts because a tap reads only its own
    // step or earlier ones, which the layer before has already written.
    void runBlocks (int64_t first, int32_t n)
    {
        using namespace layerops;
        const int32_t I = net.inputWidth;
        // input convolution
        clear (inputConv, first, n);
        for (int32_t t = 0; t < net.inputTaps; ++t)
            product (
                net.input.taps[t], I, first, n, [&] (int64_t s) { return inputs.row (s - t); },
                [&] (int64_t s) { return inputConv.row (s); }, true);
        for (int32_t i = 0; i < n; ++i)
        {
            float* a = inputConv.row (first + i);
            addBias (net.input.bias, a, R);
            if (L > 0)
                std::memcpy (blockInputs[0].row (first + i), a, size_t (R) * sizeof (float));
        }

        if (net.kind == NetworkKind::causal)
            clear (skipSum, first, n);
        for (int32_t l = 0; l < L; ++l)
        {
            const ResidualBlock& block = net.blocks[l];
            StepRows& in = blockInputs[size_t (l)];
            // The gate writes straight into the next block's input ring. The last block has no
            // successor, so its gated values go to lastGate, where only its skip product reads
            // them.
            StepRows& out = l + 1 < L ? blockInputs[size_t (l + 1)] : lastGate;
            const int64_t d = net.dilations[l];
            clear (work, first, n);
            for (int32_t tap = 0; tap < net.kernelSize; ++tap)
                product (
                    block.dilated.taps[tap], R, first, n, [&] (int64_t s) { return in.row (s - tap * d); },
                    [&] (int64_t s) { return work.row (s); }, true);
            for (int32_t i = 0; i < n; ++i)
                addBias (block.dilated.bias, work.row (first + i), 2 * R);
            if (net.conditioningWidth > 0)
                product (
                    block.conditioning, UE, first, n, [&] (int64_t) { return conditioning.data(); },
                    [&] (int64_t s) { return work.row (s); }, true);
            for (int32_t i = 0; i < n; ++i)
                gate (k, work.row (first + i), out.row (first + i), R);
            // Centred blocks each keep their own skip rows, overwritten without a clear, because
            // they are summed at different delays. Causal blocks add into skipSum at once.
            if (net.kind == NetworkKind::centred)
                product (
                    block.skip[0], R, first, n, [&] (int64_t s) { return out.row (s); },
                    [&] (int64_t s) { return skips[size_t (l)].row (s); }, false);
            else
                product (
                    block.skip[0], R, first, n, [&] (int64_t s) { return out.row (s); },
                    [&] (int64_t s) { return skipSum.row (s); }, true);
        }

        for (int32_t i = 0; i < n; ++i)
        {
            const int64_t s = first + i;
            float* sum = skipSum.row (s);
            if (net.kind == NetworkKind::centred)
            {
                // Float sums depend on their order, so blocks are added from 0 upwards and the
                // conditioning projection last, as in the frame step.
                std::fill_n (sum, S, 0.0f);
                for (int32_t l = 0; l < L; ++l)
                {
                    const float* row = skips[size_t (l)].row (s - (net.centringDelays[L] - net.centringDelays[l + 1]));
                    for (int32_t j = 0; j < S; ++j)
                        sum[j] += row[j];
                }
            }
            if (net.conditioningSkipPresent)
                for (int32_t j = 0; j < S; ++j)
                    sum[j] += conditioningSkip.data()[j];
            applyActivation (k, net.skipActivation, net.clip, sum, skipOut.row (s), S);
        }
    }

    void runOutputs (int64_t first, int32_t n, const std::function<void (int32_t, const float*)>& sink)
    {
        using namespace layerops;
        StepRows* finalInput = &skipOut;
        for (int32_t m = 0; m < M; ++m)
        {
            const ConvLayer& layer = net.postLayers[0][m];
            // The layers alternate between two rings: with three layers the path is skipOut,
            // post[0], post[1], post[0], and the final layer reads post[0]. With none it reads
            // skipOut, which then must be postWidth wide.
            StepRows* from = m == 0 ? &skipOut : &post[(m - 1) % 2];
            StepRows& to = post[m % 2];
            product (
                layer.taps[0], m == 0 ? S : H, first, n, [&] (int64_t s) { return from->row (s); },
                [&] (int64_t s) { return to.row (s); }, false);
            for (int32_t i = 0; i < n; ++i)
            {
                float* y = to.row (first + i);
                addBias (layer.bias, y, H);
                applyActivation (k, net.postActivation, net.clip, y, y, H);
            }
            finalInput = &to;
        }
        const int32_t O = net.groupOutputWidths[0];
        product (
            net.finalLayers[0][0], H, first, n, [&] (int64_t s) { return finalInput->row (s); },
            [&] (int64_t s) { return final.row (s); }, false);
        for (int32_t i = 0; i < n; ++i)
        {
            float* y = final.row (first + i);
            addBias (net.outputBias, y, O);
            applyOutputActivation (k, net.outputActivation, y, O);
            sink (int32_t (first + i - warmup - latency), y);
        }
    }

    // Both references point into the caller's network, which must outlive the runner.
    const Network& net;
    const KernelTable& k;
    // These widths are declared before the rings because members are initialised in declaration
    // order and the rings are sized from them.
    const int32_t R, L, S, H, M, UE, warmup, latency;
    StepRows inputs, inputConv, work, lastGate, skipSum, skipOut;
    StepRows post[2];
    StepRows final;
    std::vector<StepRows> blockInputs, skips;
    AlignedBuffer<float> conditioning, conditioningSkip;
    Operands ops;
};
}   // namespace

bool NetworkRunsAsSequence (const Network& net)
{
    // Without post layers the final product reads postWidth values from skip rows of skipWidth, so
    // the two must match: 0 layers with widths 32 and 64 give false.
    return net.postLayerCount > 0 || net.postWidth == net.skipWidth;
}

void NetworkRunSequence (const Network& net, int32_t count, const std::function<void (int32_t, float*)>& inputRow,
                         const std::function<void (int32_t, const float*)>& sink)
{
    // The runner lives for this call only, so every call begins with fresh rings.
    SequenceRunner runner (net);
    runner.run (count, inputRow, sink);
}
}   // namespace Dorn
