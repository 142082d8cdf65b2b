/*
 * Advances a network by one frame, using only the rings and work buffers that NetworkStateCreate
 * laid out in the arena. NetworkStep pushes the input into its ring, passes it through the
 * residual blocks, each of which writes the newest row of the next block's ring, and leaves the
 * activated skip values in skipOut. NetworkOutputStep then turns those values into outputs. The
 * two share workA, workB and scratch, whose contents are rebuilt within a frame, while the rings
 * carry the history from one frame to the next.
 */
#include "synthlib/core/NetworkStep.h"

#include <algorithm>
#include <cstring>

#include "synthlib/core/NetworkLayerOps.h"

namespace Dorn
{
using layerops::addBias;
using layerops::applyActivation;

namespace
{
// rows must be a power of two, as the mask is rows - 1. The limit of 2^30 is the largest power of
// two an int32_t can hold, and a width of 20 gives a stride of 24.
void initRing (HistoryRing& ring, int32_t width, int64_t rows, Arena& arena)
{
    if (width < 0 || rows > (int64_t (1) << 30))
        ArenaFail();
    ring.width = width;
    ring.stride = static_cast<int32_t> (roundUp (width, 8));
    ring.counter = 0;
    ring.rows = static_cast<int32_t> (rows);
    ring.mask = ring.rows - 1;
    ring.data = ArenaAllocateArray<float> (arena, rows * ring.stride);
}

}   // namespace

void HistoryRing::write (const float* values)
{
    // Only width floats are copied; the padding up to stride is left as it was.
    std::memcpy (nextRow(), values, static_cast<size_t> (width) * sizeof (float));
    advance();
}

void NetworkStateCreate (const Network& net, NetworkState& state, Arena& arena)
{
    const int32_t L = net.blockCount, R = std::max (0, net.residualWidth), S = net.skipWidth, H = net.postWidth;
    const int32_t Km1 = net.kernelSize - 1;

    // input ring: keeps the counter the owner left in the record
    const uint32_t inputCounter = state.input.counter;
    initRing (state.input, net.inputWidth, nextPowerOfTwo (std::max (1, net.inputTaps)), arena);
    state.input.counter = inputCounter;

    state.blockRings = ArenaAllocateArray<HistoryRing> (arena, L);
    // The oldest tap looks (K - 1) * d frames back and the newest row needs a place too: K = 3 and
    // d = 4 need 9 rows and get 16.
    for (int32_t l = 0; l < L; ++l)
        initRing (state.blockRings[l], R, nextPowerOfTwo (int64_t (Km1) * net.dilations[l] + 1), arena);
    if (net.kind == NetworkKind::centred)
    {
        // The summing loop in NetworkStep looks back by half of each later block's span, which
        // these lengths more than cover since they count the spans in full.
        state.skipRings = ArenaAllocateArray<HistoryRing> (arena, L);
        for (int32_t l = 0; l < L; ++l)
            initRing (state.skipRings[l], S, nextPowerOfTwo (int64_t (net.skipRingLengths[l + 1]) + 1), arena);
    }
    state.blockCount = L;

    int32_t widestOutput = 0;
    for (int32_t g = 0; g < net.groupCount; ++g)
        widestOutput = std::max (widestOutput, net.groupOutputWidths[g]);
    const int64_t UE = int64_t (net.conditioningWidth) + net.embeddingWidth;

    // The buffers are padded to 32 floats to leave room for the products' padded output.
    auto round32 = [] (int64_t v) { return roundUp (std::max<int64_t> (v, 0), 32); };
    state.skipSum = ArenaAllocateArray<float> (arena, round32 (S));
    // workA holds in turn the input convolution (R), the conditioning projection (S) and post
    // layer values (H), so it takes the widest. workB holds the 2 * R gate inputs and later post
    // layer values.
    state.workA = ArenaAllocateArray<float> (arena, round32 (std::max ({ int64_t (R), int64_t (H), int64_t (S) })));
    state.workB = ArenaAllocateArray<float> (arena, round32 (std::max (2 * int64_t (R), int64_t (H))));
    state.scratch = ArenaAllocateArray<float> (arena, round32 (std::max (UE, int64_t (widestOutput))));
}

void NetworkStep (const Network& net, NetworkState& state, const float* input, const float* conditioning,
                  float* skipOut, int32_t embeddingIndex)
{
    const KernelTable& k = net.kernels;
    const int32_t I = net.inputWidth, T = net.inputTaps, R = net.residualWidth, L = net.blockCount;
    const int32_t K = net.kernelSize, U = net.conditioningWidth, E = net.embeddingWidth, S = net.skipWidth;
    const int32_t UE = U + E;
    float* workA = state.workA;
    float* workB = state.workB;
    float* skipSum = state.skipSum;
    float* scratch = state.scratch;

    // The rows this step reads and writes lie where the ring was left a frame ago, long out of the
    // caches when many instances take turns: ask for all of them before the first product needs one.
    for (int32_t l = 0; l < L; ++l)
    {
        const HistoryRing& ring = state.blockRings[l];
        const int64_t bytes = int64_t (ring.width) * int64_t (sizeof (float));
        // Tap 2 at dilation 4 will read rowAgo (8) after the write, which is rowAgo (7) now. At
        // dilation 0 the unsigned subtraction wraps round and names the row about to be written,
        // which is the right one.
        for (int32_t tap = 0; tap < K; ++tap)
        {
            // Before this step's write, the row a tap reads once it is written lies one row nearer.
            const char* row = reinterpret_cast<const char*> (
                tap == 0 ? ring.nextRow() : ring.rowAgo (uint32_t (tap) * uint32_t (net.dilations[l]) - 1u));
            if (tap == 0)   // the row this step writes
                for (int64_t b = 0; b < bytes; b += 64)
                    __builtin_prefetch (row + b, 1, 3);
            else
                for (int64_t b = 0; b < bytes; b += 64)
                    __builtin_prefetch (row + b, 0, 3);
        }
    }

    // input convolution
    std::fill_n (workA, R, 0.0f);
    // The write comes before the products so that tap 0 reads the current input.
    state.input.write (input);
    for (int32_t t = 0; t < T; ++t)
        net.input.taps[t]->multiplyAccumulate (k, state.input.rowAgo (uint32_t (t)), I, I, workA);
    addBias (net.input.bias, workA, R);
    // The ring takes a copy, which frees workA for the conditioning projection below.
    if (L > 0)
        state.blockRings[0].write (workA);

    std::fill_n (skipSum, S, 0.0f);

    // conditioning vector: caller's values, then the embedding row (zeros without a table row)
    if (U > 0)
        std::memcpy (scratch, conditioning, size_t (U) * sizeof (float));
    if (E > 0)
    {
        const auto& table = net.embeddingTable;
        if (embeddingIndex >= 0 && embeddingIndex < table.rows && table.cols == E)
            std::memcpy (scratch + U, table.row (embeddingIndex), size_t (E) * sizeof (float));
        else
            std::fill_n (scratch + U, E, 0.0f);
    }
    // The projection stays in workA across the block loop, which touches only workB, skipSum and
    // the rings, and is added once the skip sum is complete.
    if (net.conditioningSkipPresent)
        net.conditioningSkip[0]->multiply (k, scratch, UE, UE, workA);

    for (int32_t l = 0; l < L; ++l)
    {
        const ResidualBlock& block = net.blocks[l];
        const HistoryRing& ring = state.blockRings[l];
        const uint32_t d = uint32_t (net.dilations[l]);
        std::fill_n (workB, 2 * R, 0.0f);
        for (int32_t tap = 0; tap < K; ++tap)
            block.dilated.taps[tap]->multiplyAccumulate (k, ring.rowAgo (uint32_t (tap) * d), R, R, workB);
        addBias (block.dilated.bias, workB, 2 * R);
        if (U > 0)
            block.conditioning->multiplyAccumulate (k, scratch, UE, UE, workB);
        // The gated values go straight into the next block's ring, which is where that block reads them.
        float* gated = workB;
        // advance() only moves the counter; the gate fills the row afterwards, still before the
        // next block reads it as its newest. The last block has no next ring and gates in place
        // within workB.
        if (l < L - 1)
        {
            HistoryRing& next = state.blockRings[l + 1];
            gated = next.nextRow();
            next.advance();
        }
        layerops::gate (k, workB, gated, R);
        // A centred network uses skipSum here only as a staging row for each block's ring and
        // builds the real sum below. A causal one accumulates the sum directly.
        if (net.kind == NetworkKind::centred)
        {
            block.skip[0]->multiply (k, gated, R, R, skipSum);
            state.skipRings[l].write (skipSum);
        }
        else
        {
            block.skip[0]->multiplyAccumulate (k, gated, R, R, skipSum);
        }
    }

    if (net.kind == NetworkKind::centred)
    {
        std::fill_n (skipSum, S, 0.0f);
        const int32_t last = net.centringDelays[L];
        for (int32_t l = 0; l < L; ++l)
        {
            // Blocks are lined up on the most delayed one: centring delays 1, 2, 4, 8 read the
            // three skip rings 6, 4 and 0 frames back.
            const float* row = state.skipRings[l].rowAgo (uint32_t (last - net.centringDelays[l + 1]));
            for (int32_t j = 0; j < S; ++j)
                skipSum[j] += row[j];
        }
    }
    if (net.conditioningSkipPresent)
        for (int32_t j = 0; j < S; ++j)
            skipSum[j] += workA[j];

    applyActivation (k, net.skipActivation, net.clip, skipSum, skipOut, S);
}

// Call it after NetworkStep for the same frame, since it overwrites the work buffers. It keeps no
// history, so frames whose outputs are not wanted can leave it out.
void NetworkOutputStep (const Network& net, NetworkState& state, const float* skipOut, float* out)
{
    const KernelTable& k = net.kernels;
    const int32_t S = net.skipWidth, H = net.postWidth, M = net.postLayerCount;
    const int32_t O = net.groupOutputWidths[0], off = net.groupOutputOffsets[0];
    float* buffers[2] = { state.workA, state.workB };

    const float* finalInput = buffers[0];
    if (M >= 1)
    {
        const ConvLayer* post = net.postLayers[0];
        post[0].taps[0]->multiply (k, skipOut, S, S, buffers[0]);
        addBias (post[0].bias, buffers[0], H);
        applyActivation (k, net.postActivation, net.clip, buffers[0], buffers[0], H);
        // Layers alternate between the buffers so that none reads the one it writes. With M = 3
        // the results land in buffers 0, 1, 0, and (M - 1) % 2 picks the last.
        for (int32_t m = 1; m < M; ++m)
        {
            float* y = buffers[m % 2];
            post[m].taps[0]->multiply (k, buffers[(m - 1) % 2], H, H, y);
            addBias (post[m].bias, y, H);
            applyActivation (k, net.postActivation, net.clip, y, y, H);
        }
        finalInput = buffers[(M - 1) % 2];
    }
    else if (H == S)
    {
        // Without post layers the final layer reads the skip values directly.
        finalInput = skipOut;
    }

    // The product goes to the padded scratch buffer first, so that exactly O floats reach the
    // caller's array and neighbouring values stay untouched.
    float* scratch = state.scratch;
    net.finalLayers[0][0]->multiply (k, finalInput, H, H, scratch);
    addBias (net.outputBias, scratch, O);
    layerops::applyOutputActivation (k, net.outputActivation, scratch, O);
    std::memcpy (out + off, scratch, size_t (O) * sizeof (float));
}
}   // namespace Dorn
