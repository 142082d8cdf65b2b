/*
 * Turns F0 and feature frames into samples by passing each call through a fixed chain of
 * incremental convolutions. Creation measures how far back every reader looks and sizes the rings
 * from that; each layer then reads its window from one ring, computes in shared scratch and writes
 * finished rows to the next ring. Layers run at different delays, so step counters rather than
 * buffer offsets decide which rows belong together. The source branch has to run before the
 * upsampling stages that add its rows, and any change to a layer's look-back must be mirrored in
 * the measuring code.
 */
#include "synthlib/realtime/VocoderGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace Dorn
{
namespace
{
constexpr float kLeakySlope = 0.1f;
constexpr float kOutputLeakySlope = 0.01f;
constexpr float kLoudMeanSquare = 0.25118864f;   // -6 dB
constexpr int64_t kMaxRingRows = int64_t (1) << 24;

// Rounds up for non-negative a and positive b: 5 / 2 gives 3.
int64_t ceilDiv (int64_t a, int64_t b)
{
    return a / b + (a % b != 0 ? 1 : 0);
}

inline float leaky (float x, float slope)
{
    return x >= 0.0f ? x : x * slope;
}

/** Floats between two output rows of a layer: its width, or the padded rows its products write. */
int64_t outputStride (const VocoderConvLayer& layer)
{
    // A layer without taps has no first matrix to ask for its padded row count.
    const int64_t products = layer.kernelSize > 0 ? layer.taps[0]->outputCount() : 0;
    return roundUp (std::max<int64_t> (layer.outChannels, products), 8);
}

int32_t mostPhaseTaps (const VocoderConvLayer& layer)
{
    // Phase p takes file taps p, p + stride and so on, so phase 0 has at least as many as any
    // other: with kernel 10 and stride 4, phase 0 takes taps 0, 4 and 8, phase 2 only 2 and 6.
    return VocoderPhaseTaps (layer.kernelSize, layer.stride, 0);
}

// count products y[t] += W x[t] of one matrix: five at a time through the 16-row panel kernel when
// the matrix's rows are whole 16-row blocks, the rest one by one.
template <typename XAt, typename YAt>
void accumulateProducts (const Pelgon::BlockMatrix& m, const KernelTable& k, int32_t count, XAt xAt, YAt yAt)
{
    // The counter carries over from the batched loop to the single one: 12 products make two
    // batches of five and two single ones, and a matrix with other row counts starts the single
    // loop at 0. The products add to y, so the caller must have filled each output row beforehand.
    int32_t t = 0;
    if (m.rows % 16 == 0 && m.rows > 0)
    {
        for (; t + 5 <= count; t += 5)
        {
            const float* xs[5] = { xAt (t), xAt (t + 1), xAt (t + 2), xAt (t + 3), xAt (t + 4) };
            float* ys[5] = { yAt (t), yAt (t + 1), yAt (t + 2), yAt (t + 3), yAt (t + 4) };
            // All five products advance through the matrix one 16-row panel at a time, so each
            // output pointer moves by the panel's first row.
            for (int32_t start = 0; start < m.rows; start += 16)
            {
                float* block[5] = { ys[0] + start, ys[1] + start, ys[2] + start, ys[3] + start, ys[4] + start };
                m.multiplyPanel5 (k, xs, block, start, m.rows, m.cols);
            }
        }
    }
    for (; t < count; ++t)
        m.multiplyAccumulate (k, xAt (t), m.rows, m.cols, yAt (t));
}

void copyRow (const float* from, float* to, int32_t width, bool activate, float slope)
{
    if (activate)
        for (int32_t c = 0; c < width; ++c)
            to[c] = leaky (from[c], slope);
    else
        std::memcpy (to, from, size_t (width) * sizeof (float));
}

// ---- sizes --------------------------------------------------------------------------------------

/** What a state needs: the rows of every ring and the scratch floats. */
struct Geometry
{
    // Arrays of 12 are indexed 3 * stage + unit. downRows[i] belongs to the down convolution whose
    // output runs at the rate of upsampling stage 2 - i.
    int64_t featureRows = 0, inputRows = 0, excitationRows = 0, sourceRows = 0;
    int64_t downRows[3] = {}, upsampleRows[4] = {}, middleRows[12] = {}, outputRows[12] = {};
    int64_t scratchIn = 0, scratchOut = 0;
};

/** Rows a ring needs so that, in a call of 16 frames, every row a reader reads is still held after
    the writer's newest row: rate x 16 + (reader's look-back) - (writer's lag). */
int64_t span (int64_t rate, int64_t writerLag, int64_t readerBack)
{
    // In a call the newest row written lies rate x 16 - writerLag - 1 steps after the starting
    // counter and the oldest row read lies readerBack before it. With rate 1, no lag and a
    // look-back of 6 that makes 22 rows, which the ring creation rounds up to 32.
    return rate * kVocoderMaxFrames - writerLag + readerBack;
}

/** How far before its input counter a direct convolution's window starts. */
int64_t convBack (const VocoderConvLayer& layer)
{
    // This must equal the distance subtracted from the input counter when the convolution computes
    // its window start.
    return int64_t (layer.inputDelay) + layer.padding;
}

/** Floats a direct convolution gathers and writes in a call of 16 frames, n input steps per frame. */
void convScratch (const VocoderConvLayer& layer, int64_t inputRate, Geometry& g)
{
    const int64_t n = inputRate * kVocoderMaxFrames;
    const int64_t N = n / layer.stride;
    // The same window formula as in the convolution itself: 16 outputs at stride 1 with kernel 3
    // and dilation 3 need 15 + 6 + 1 = 22 rows.
    const int64_t rows = layer.stride * (N - 1) + int64_t (layer.dilation) * (layer.kernelSize - 1) + 1;
    g.scratchIn = std::max (g.scratchIn, rows * roundUp (layer.inChannels, 8));
    g.scratchOut = std::max (g.scratchOut, N * outputStride (layer));
}

// Each ring starts from its standard size and is then widened once per reader, so a ring with
// several readers fits the one that looks back furthest. A new reader of a ring, or a changed
// delay, needs its own widening here, otherwise rows are overwritten before they are read.
Geometry measure (const VocoderModel& m)
{
    Geometry g;
    const int32_t K = m.kernelSize, L = m.latency;
    const auto& r = m.upsampleFactors;
    const auto& k = m.upsampleKernelSizes;
    // Upsampling factors 5, 4, 4 and 2 give 5, 20, 80 and 160 steps per frame. The last value has
    // to equal hopSize, because the last stage adds source rows that exist at one per sample.
    int64_t P[4];   // steps per frame at the output of stage s
    P[0] = r[0];
    for (int s = 1; s < 4; ++s)
        P[s] = P[s - 1] * r[size_t (s)];
    const int64_t F = kVocoderMaxFrames;

    // The standard sizes (the minimum) ...
    g.featureRows = K + 15;
    g.inputRows = 32;
    g.excitationRows = K + int64_t (m.hopSize) * F - 1;
    g.sourceRows = int64_t (r[3]) * m.upsample[3].stageInputDelay + ceilDiv (r[3], 2) + k[3] + 15;
    for (int i = 0; i < 3; ++i)
    {
        // The source branch runs from the sample rate downwards while the stages run upwards,
        // hence the reversed index.
        const int s = 2 - i;
        g.downRows[i] = F * P[s] + int64_t (r[size_t (s)]) * m.upsample[s].stageInputDelay + ceilDiv (r[size_t (s)], 2)
            + (i < 2 ? k[size_t (s)] - 1 : 0);
    }
    for (int s = 0; s < 4; ++s)
    {
        g.upsampleRows[s] = F * P[s] + k[size_t (s)] - 1;
        for (int u = 0; u < 3; ++u)
        {
            g.middleRows[3 * s + u] = F * P[s] + 6;
            g.outputRows[3 * s + u] = F * P[s] + 30;
        }
    }

    // ... widened to every reader's real look-back.
    auto widen = [] (int64_t& rows, int64_t need) { rows = std::max (rows, need); };
    widen (g.featureRows, span (1, 0, convBack (m.input)));
    widen (g.excitationRows, span (m.hopSize, 0, convBack (m.sourceInput)));
    const VocoderConvLayer& source = m.sourceInput;
    // Two readers share the source ring: the first down convolution and the last upsampling stage,
    // which adds these rows to its own output.
    widen (g.sourceRows, span (m.hopSize, source.outputDelay, convBack (m.sourceDown[0].conv)));
    widen (g.sourceRows, span (m.hopSize, source.outputDelay, m.upsample[3].outputDelay));
    for (int i = 0; i < 3; ++i)
    {
        const VocoderConvLayer& down = m.sourceDown[i].conv;
        const int s = 2 - i;
        // The last down convolution has no successor, so only the upsampling stage reads its ring.
        if (i < 2)
            widen (g.downRows[i], span (P[s], down.outputDelay, convBack (m.sourceDown[i + 1].conv)));
        widen (g.downRows[i], span (P[s], down.outputDelay, m.upsample[s].outputDelay));
    }
    const VocoderConvLayer& first = m.upsample[0];
    // The stage gathers mostPhaseTaps - 1 older rows in front of its new ones, and these count as
    // look-back.
    widen (g.inputRows, span (1, m.input.outputDelay, first.stageInputDelay + mostPhaseTaps (first) - 1));
    for (int s = 0; s < 4; ++s)
    {
        const VocoderConvLayer& up = m.upsample[s];
        for (int u = 0; u < 3; ++u)
        {
            const VocoderResidualUnit& unit = m.residual[3 * s + u];
            const VocoderConvLayer& last = unit.hasSecond ? unit.second : unit.first;
            // the unit's input ring: the stage ring for unit 0, else the previous unit's output
            const int64_t inputLag = u == 0           ? up.outputDelay
                : m.residual[3 * s + u - 1].hasSecond ? m.residual[3 * s + u - 1].second.outputDelay
                                                      : m.residual[3 * s + u - 1].first.outputDelay;
            int64_t& inputRows = u == 0 ? g.upsampleRows[s] : g.outputRows[3 * s + u - 1];
            // A unit reads its input ring twice, once for its first convolution and once for the
            // residual sum. The sum waits for the unit's last convolution and therefore looks back
            // by that layer's output delay.
            widen (inputRows, span (P[s], inputLag, convBack (unit.first)));
            widen (inputRows, span (P[s], inputLag, last.outputDelay));
            if (unit.hasSecond)
                widen (g.middleRows[3 * s + u], span (P[s], unit.first.outputDelay, convBack (unit.second)));
            if (u == 2)
            {
                if (s < 3)
                {
                    const VocoderConvLayer& next = m.upsample[s + 1];
                    widen (g.outputRows[3 * s + u],
                           span (P[s], last.outputDelay, next.stageInputDelay + mostPhaseTaps (next) - 1));
                }
                else
                {
                    // The last unit of the last stage feeds the output convolution, whose window
                    // starts K / 2 + latency samples back.
                    widen (g.outputRows[3 * s + u], span (P[s], last.outputDelay, K / 2 + L));
                }
            }
        }
    }

    // scratch: the largest gather and output block of any layer in a call of 16 frames
    convScratch (m.input, 1, g);
    convScratch (m.sourceInput, m.hopSize, g);
    // Each down convolution divides the number of steps its successor receives.
    int64_t downInput = m.hopSize;
    for (int i = 0; i < 3; ++i)
    {
        convScratch (m.sourceDown[i].conv, downInput, g);
        downInput /= m.sourceDown[i].stride;
    }
    for (int s = 0; s < 4; ++s)
    {
        const VocoderConvLayer& up = m.upsample[s];
        g.scratchOut = std::max (g.scratchOut, F * P[s] * outputStride (up));
        // Gathered rows are packed without padding here, so the input width is not rounded up.
        g.scratchIn = std::max (g.scratchIn, (F * (P[s] / up.stride) + mostPhaseTaps (up) - 1) * up.inChannels);
        for (int u = 0; u < 3; ++u)
        {
            const VocoderResidualUnit& unit = m.residual[3 * s + u];
            convScratch (unit.first, P[s], g);
            if (unit.hasSecond)
                convScratch (unit.second, P[s], g);
        }
    }
    // The output convolution gathers into the same scratch: every sample of the call plus K - 1
    // older rows.
    g.scratchIn = std::max (g.scratchIn, (int64_t (m.hopSize) * F + K - 1) * kVocoderSourceChannels);
    return g;
}

void makeRing (RowRing& ring, Arena& arena, int64_t width, int64_t rows, int64_t stride = -1)
{
    // Capping the request first keeps the rounding to a power of two in range while still
    // exceeding the limit tested next. The power of two is what lets a row be found with a mask,
    // even after the 32-bit step counter wraps.
    const int64_t r = nextPowerOfTwo (std::min (rows, kMaxRingRows + 1));
    if (r > kMaxRingRows)
        ArenaFail();
    // A negative stride selects the default, the width rounded up to 8: a width of 12 gets a
    // stride of 16.
    const int64_t s = stride >= 0 ? stride : roundUp (width, 8);
    const int64_t floats = r * s;
    ring.width = static_cast<int32_t> (width);
    ring.stride = static_cast<int32_t> (s);
    ring.writeCount = 0;
    ring.rows = static_cast<int32_t> (r);
    ring.mask = static_cast<int32_t> (r - 1);
    ring.data = ArenaAllocateArray<float> (arena, floats);
}

/** The widest ring row a layer's products write into: rings written from the scratch keep their width. */
int64_t unitStride (const VocoderResidualUnit& unit)
{
    return roundUp (unit.channels, 8);
}

// ---- the frame's parts --------------------------------------------------------------------------

void excitationFrame (VocoderState& s, float f0In, float* out)
{
    const float F0 = f0In >= 20.0f ? f0In : 20.0f;   // NaN synthesizes at 20 Hz too
    GaussianNoiseSourceFill (s.noise, out, s.hop);
    for (int32_t i = 0; i < s.hop; ++i)
        out[i] = out[i] * 0.003f;
    // The upper bound also limits the phase advance: at 32 kHz it is at most 0.25 per sample, so a
    // single subtraction is enough to wrap it.
    const float F = F0 < 8000.0f ? F0 : 8000.0f;
    const float hop = static_cast<float> (s.hop);
    const uint32_t mask = static_cast<uint32_t> (s.harmonicRows.mask);
    const float nyquist = s.sampleRate * 0.5f;

    // All rows of the frame are written before the next loop reads any, so the harmonic ring must
    // hold at least hop rows; 160 fit into its 256.
    for (int32_t i = 0; i < s.hop; ++i)
    {
        const float f = s.previousF0 + (F - s.previousF0) * static_cast<float> (i) / hop;
        // At 220 Hz and 32 kHz, nyquist / f is 72.7, which gives 10 groups here and 72 summed
        // values in the reading loop.
        const int32_t groups = std::min (24, static_cast<int32_t> (nyquist / f * 0.125f + 1.0f));
        float* row = s.harmonicRows.data + static_cast<int64_t> (s.harmonicWriteCount & mask) * s.harmonicRows.stride;
        s.kernels.harmonicCosines (row, groups, static_cast<float> (s.phase));
        ++s.harmonicWriteCount;
        // The phase counts cycles and is accumulated in double precision, so rounding errors build
        // up slowly over a long stream; only the copy given to the kernel is a float.
        s.phase = s.phase + static_cast<double> (f) / static_cast<double> (s.sampleRate);
        if (s.phase > 1.0)
            s.phase -= 1.0;
    }
    for (int32_t i = 0; i < s.hop; ++i)
    {
        // This must be the same glide as in the writing loop, so that the number of values summed
        // fits the row written for this sample.
        const float f = s.previousF0 + (F - s.previousF0) * static_cast<float> (i) / hop;
        const int32_t n = std::min (static_cast<int32_t> (nyquist / f), kVocoderHarmonicWidth);
        const float* row =
            s.harmonicRows.data + static_cast<int64_t> (s.harmonicReadCount & mask) * s.harmonicRows.stride;
        float value = out[i];
        // Stopping at nyquist / f leaves out harmonics above half the sample rate, which would
        // alias.
        for (int32_t h = 0; h < n; ++h)
            value += row[h] * 0.00390625f;
        out[i] = value;
        ++s.harmonicReadCount;
    }
    // Both loops interpolate from the old value, so it is replaced only after them.
    s.previousF0 = F;
}

/** Stage s of the upsampling path over frames frames. */
void upsampleStage (VocoderState& st, int s, int32_t frames)
{
    const VocoderModel& m = *st.model;
    const VocoderConvLayer& T = m.upsample[s];
    const KernelTable& k = *T.kernels;
    VocoderPosition& pos = st.upsamplePositions[s];
    const RowRing& X = s == 0 ? st.inputRing : st.units[3 * (s - 1) + 2].output;
    RowRing& Y = st.upsampleRings[s];
    const RowRing& source = s < 3 ? st.downRings[2 - s] : st.sourceRing;

    // Steps per frame at the stage input are the product of the earlier factors: stage 2 after
    // factors 5 and 4 receives 20 per frame.
    int32_t inputRate = 1;
    for (int i = 0; i < s; ++i)
        inputRate *= m.upsampleFactors[size_t (i)];
    const int32_t r = T.stride, A = T.stageInputDelay, width = T.outChannels;
    const int32_t nIn = frames * inputRate, nOut = nIn * r;
    const int64_t stride = outputStride (T);

    // every output row starts from the bias
    for (int32_t j = 0; j < nOut; ++j)
    {
        // The padding behind the width is cleared because the products add to it as well.
        float* y = st.scratchOut + j * stride;
        std::memcpy (y, T.bias.data, size_t (width) * sizeof (float));
        std::fill (y + width, y + stride, 0.0f);
    }
    // the stage's new input rows pass the leaky ReLU once, in place
    for (int32_t t = 0; t < nIn; ++t)
    {
        // Changing the ring in place works because no other layer reads these rows afterwards.
        // Each call continues exactly where the last one stopped, so no row is activated twice,
        // and the older rows of the window are already activated.
        float* x = X.row (pos.in - uint32_t (A) + uint32_t (t));
        for (int32_t c = 0; c < X.width; ++c)
            x[c] = leaky (x[c], kLeakySlope);
    }
    // the window rows side by side: input step t of phase p reads rows t + (most - q) .. t + most - 1
    const int32_t most = mostPhaseTaps (T), in = T.inChannels;
    // The window begins most - 1 rows before the first new one; these older rows come from earlier
    // calls.
    const uint32_t firstRow = pos.in - uint32_t (A) - uint32_t (most - 1);
    // Rows lie directly behind each other so that the q rows of a window form one input vector for
    // the phase matrix.
    for (int32_t g = 0; g < nIn + most - 1; ++g)
        std::memcpy (st.scratchIn + int64_t (g) * in, X.row (firstRow + uint32_t (g)), size_t (in) * sizeof (float));
    // output row r * i + p - h collects file taps p + r * j from input rows i - j
    for (int32_t p = 0; p < r; ++p)
    {
        const int32_t q = VocoderPhaseTaps (T.kernelSize, r, p);
        // A kernel shorter than the stride leaves some phases without taps; their output rows keep
        // just the bias.
        if (q == 0)
            continue;
        // With most = 3 and q = 2, input step 0 starts at gathered row 1, so a shorter phase skips
        // the oldest row and still ends at the current one.
        accumulateProducts (
            *T.phases[p], k, nIn,
            [&] (int32_t t) -> const float* { return st.scratchIn + int64_t (t + most - q) * in; },
            [&] (int32_t t) { return st.scratchOut + (p + int64_t (r) * t) * stride; });
    }
    // finished rows, with the source of this rate added
    const uint32_t first = pos.out - uint32_t (r) * uint32_t (A);
    for (int32_t j = 0; j < nOut; ++j)
    {
        const float* y = st.scratchOut + j * stride;
        const float* add = source.row (first + uint32_t (j));
        float* out = Y.row (first + uint32_t (j));
        for (int32_t c = 0; c < width; ++c)
            out[c] = y[c] + add[c];
    }
    pos.in += uint32_t (nIn);
    pos.out += uint32_t (nOut);

    // The units reuse both scratch buffers, so the stage's rows have to be in the ring before this
    // point.
    const RowRing* unitInput = &Y;
    for (int u = 0; u < 3; ++u)
    {
        VocoderUnitState& unitState = st.units[3 * s + u];
        VocoderResidualBlock (m.residual[3 * s + u], unitState, st.scratchIn, st.scratchOut, *unitInput, nOut);
        unitInput = &unitState.output;
    }
}

void outputConvolution (VocoderState& st, int32_t frames, float* samples)
{
    const VocoderModel& m = *st.model;
    const VocoderOutputLayer& out = m.output;
    const KernelTable& k = m.kernels;
    const RowRing& Z = st.units[11].output;
    const int32_t K = m.kernelSize, n = frames * m.hopSize, width = kVocoderSourceChannels;
    // The position is that of the call's first frame, so framePosition may be advanced only after
    // this convolution. The subtraction may wrap below zero at the start of a stream, which the
    // ring mask resolves.
    const uint32_t start = st.framePosition * uint32_t (m.hopSize) - uint32_t (K / 2) - uint32_t (m.latency);
    for (int32_t g = 0; g < n + K - 1; ++g)
        copyRow (Z.row (start + uint32_t (g)), st.scratchIn + int64_t (g) * width, width, true, kOutputLeakySlope);

    const float bias = out.conv.bias.data[0];
    std::fill_n (samples, n, bias);
    const bool halves = out.tapTableHalf != nullptr;
    // Each pass adds one tap's contribution to all n samples. The table holds the taps in reverse,
    // so gathered row i pairs with tap K - 1 - i.
    for (int32_t i = 0; i < K; ++i)
    {
        const int64_t row = int64_t ((K - 1 - i) & out.tapTableMask) * out.tapTableStride;
        if (halves)
            k.ringRowDotF16 (out.tapTableHalf + row, st.scratchIn, i, width, -1, samples, 1, n);
        else
            k.ringRowDotF32 (out.tapTable + row, st.scratchIn, i, width, -1, samples, 1, n);
    }
    for (int32_t t = 0; t < n; ++t)
        samples[t] = std::tanh (samples[t]);
}

// Cleans and mutes the call before filtering it. The order matters: the filter feeds back its own
// output, so a single NaN would stay in its memory and spoil every later sample.
void guardAndFilter (VocoderState& st, float* samples, int32_t count)
{
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i)
    {
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
        sum += double (samples[i]) * double (samples[i]);
    }
    // The mean covers the whole call, however many frames it has. A sine of amplitude 0.7 has a
    // mean square of 0.245 and passes, while one of full scale has 0.5 and is silenced.
    if (count > 0 && sum / count > double (kLoudMeanSquare))
        std::fill_n (samples, count, 0.0f);
    // The filter also runs over a silenced call, so its memory decays naturally and the next call
    // continues from a matching state.
    for (int32_t i = 0; i < count; ++i)
    {
        const float x = samples[i];
        // The feedback coefficients already carry their sign, so all terms are added.
        const float y = st.b0 * x + st.b1 * st.x1 + st.b2 * st.x2 + st.c1 * st.y1 + st.c2 * st.y2;
        st.x2 = st.x1;
        st.x1 = x;
        st.y2 = st.y1;
        st.y1 = y;
        samples[i] = y;
    }
}
}   // namespace

// Each ring descriptor is cleared before the arena behind it is released. The reset leaves the
// harmonic rows alone, so they are cleared separately here.
VocoderState::~VocoderState()
{
    harmonicRows = RowRing {};
    ArenaRelease (arena2);
    VocoderStateReset (*this);
    ArenaRelease (arena);
}

VocoderState* VocoderStateCreate (const VocoderModel& m)
{
    // Until the final release the smart pointer owns the state, so an exception on the way runs
    // the destructor, which gives back both arenas.
    auto state = std::make_unique<VocoderState>();
    VocoderState& st = *state;
    ArenaReserve (st.arena, kVocoderStateArenaBytes);
    ArenaReserve (st.arena2, kVocoderHarmonicArenaBytes);
    GaussianNoiseSourceInit (st.noise);
    // Only the address is kept; the frame functions read weights and sizes through it.
    st.model = &m;

    const Geometry g = measure (m);
    Arena& a = st.arena;
    makeRing (st.inputRing, a, m.channels, g.inputRows);
    makeRing (st.featureRing, a, m.featureCount, g.featureRows);
    makeRing (st.excitationRing, a, 1, g.excitationRows);
    makeRing (st.sourceRing, a, kVocoderSourceChannels, g.sourceRows, kVocoderSourceChannels);
    for (int i = 0; i < 3; ++i)
        makeRing (st.downRings[i], a, m.sourceDown[i].outChannels, g.downRows[i]);
    for (int s = 0; s < 4; ++s)
    {
        makeRing (st.upsampleRings[s], a, m.upsample[s].outChannels, g.upsampleRows[s]);
        // The output counter starts below zero by the stage's offset: an offset of 2 wraps to
        // 4294967294, which the mask maps to the second-last row.
        st.upsamplePositions[s].out = 0u - uint32_t (m.upsample[s].upsampleOffset);
        for (int u = 0; u < 3; ++u)
        {
            const VocoderResidualUnit& unit = m.residual[3 * s + u];
            VocoderUnitState& unitState = st.units[3 * s + u];
            if (unit.hasSecond)
                makeRing (unitState.middle, a, unit.channels, g.middleRows[3 * s + u], unitStride (unit));
            makeRing (unitState.output, a, unit.channels, g.outputRows[3 * s + u], unitStride (unit));
        }
    }
    st.scratchIn = ArenaAllocateArray<float> (a, g.scratchIn);
    st.scratchOut = ArenaAllocateArray<float> (a, g.scratchOut);
    st.framePosition = 0;

    st.sampleRate = static_cast<float> (m.sampleRate);
    st.hop = m.hopSize;
    // The first frame glides from 220 Hz to its own F0.
    st.previousF0 = 220.0f;
    st.harmonicWriteCount = st.harmonicReadCount = 0;
    KernelTableInit (st.kernels);
    st.phase = 0.0;
    makeRing (st.harmonicRows, st.arena2, kVocoderHarmonicWidth, kVocoderHarmonicRows, kVocoderHarmonicWidth);

    st.excitation = ArenaAllocateArray<float> (a, int64_t (kVocoderMaxFrames) * st.hop);
    st.featureContext = ArenaAllocateArray<float> (a, int64_t (kVocoderMaxFrames) * m.featureCount);
    st.savedFeatures = ArenaAllocateArray<float> (a, m.featureCount);

    // second-order Butterworth high-pass at 20 Hz
    const double K = std::tan (static_cast<double> (62.831855f) / static_cast<double> (m.sampleRate));
    const float Kf = static_cast<float> (K), root2 = std::sqrt (2.0f);
    const float L = 1.0f / (root2 * Kf + 1.0f + Kf * Kf);
    st.b0 = L;
    // The three feed-forward coefficients sum to zero, which removes a constant offset completely.
    st.b1 = -2.0f * L;
    st.b2 = L;
    st.c1 = 2.0f * (1.0f - Kf * Kf) * L;
    st.c2 = -(1.0f - root2 * Kf + Kf * Kf) * L;
    st.x1 = st.x2 = st.y1 = st.y2 = 0.0f;
    return state.release();
}

// The step count n must be a multiple of the stride: the input counter advances by n but the
// output counter by the truncated n / stride, and a remainder would shift the layer against the
// others.
void VocoderDilatedConv (const VocoderConvLayer& layer, VocoderPosition& pos, float* scratchIn, float* scratchOut,
                         const RowRing& X, RowRing& Y, int32_t n) noexcept
{
    const int32_t stride = layer.stride, dilation = layer.dilation, K = layer.kernelSize;
    const int32_t in = layer.inChannels, out = layer.outChannels;
    const int32_t N = n / stride;
    const int64_t outStride = outputStride (layer);
    const KernelTable& k = *layer.kernels;

    // The window rows, from inputDelay + padding steps before the input counter, packed so that the
    // rows one output reads (dilation apart) lie side by side: grouped by their step modulo the
    // dilation. Row g of R = a x dilation + b rows sits at block g mod dilation, place g / dilation.
    const int32_t rows = N > 0 ? stride * (N - 1) + dilation * (K - 1) + 1 : 0;
    const int32_t a = rows / dilation, b = rows % dilation;
    // With 22 rows and dilation 3, a is 7 and b is 1, so residue 0 holds 8 rows and residue 1
    // starts at place 8. Output 4 reads rows 4, 7 and 10, which lie at places 9, 10 and 11.
    auto place = [&] (int32_t g)
    {
        const int32_t residue = g % dilation;
        return (int64_t (residue) * a + std::min (residue, b) + g / dilation) * in;
    };
    const uint32_t start = pos.in - uint32_t (layer.inputDelay) - uint32_t (layer.padding);
    const bool activate = layer.activation == VocoderActivation::leakyInput;
    // The activation goes into the copy and leaves X as it was, since the next call's window and
    // the residual sum read the same rows again.
    for (int32_t g = 0; g < rows; ++g)
        copyRow (X.row (start + uint32_t (g)), scratchIn + place (g), in, activate, kLeakySlope);

    // every output starts from the bias and collects all taps in one product
    for (int32_t t = 0; t < N; ++t)
    {
        float* y = scratchOut + t * outStride;
        std::memcpy (y, layer.bias.data, size_t (out) * sizeof (float));
        std::fill (y + out, y + outStride, 0.0f);
    }
    // The window of output t starts at gathered row stride * t, and from there all K rows follow
    // without gaps.
    accumulateProducts (
        *layer.fused, k, N, [&] (int32_t t) -> const float* { return scratchIn + place (stride * t); },
        [&] (int32_t t) { return scratchOut + t * outStride; });

    const bool activateOutput = layer.activation == VocoderActivation::leakyOutput;
    // A finished row is stored outputDelay steps behind the counter, at the step it belongs to, so
    // later layers can match rows from different paths by step alone.
    const uint32_t first = pos.out - uint32_t (layer.outputDelay);
    for (int32_t t = 0; t < N; ++t)
        copyRow (scratchOut + t * outStride, Y.row (first + uint32_t (t)), out, activateOutput, kLeakySlope);
    pos.in += uint32_t (n);
    pos.out += uint32_t (N);
}

// Both convolutions must have stride 1, because the middle ring and the residual sum are advanced
// by the same n as the input.
void VocoderResidualBlock (const VocoderResidualUnit& unit, VocoderUnitState& us, float* scratchIn, float* scratchOut,
                           const RowRing& X, int32_t n) noexcept
{
    RowRing& Y = us.output;
    if (unit.hasSecond)
    {
        VocoderDilatedConv (unit.first, us.first, scratchIn, scratchOut, X, us.middle, n);
        VocoderDilatedConv (unit.second, us.second, scratchIn, scratchOut, us.middle, Y, n);
    }
    else
    {
        VocoderDilatedConv (unit.first, us.first, scratchIn, scratchOut, X, Y, n);
    }
    // The delay of the last convolution selects exactly the rows of Y written in this call.
    // Another offset would add the input twice to some rows and never to others.
    const int32_t a = unit.hasSecond ? unit.second.outputDelay : unit.first.outputDelay;
    const uint32_t first = us.residual - uint32_t (a);
    for (int32_t t = 0; t < n; ++t)
    {
        const float* x = X.row (first + uint32_t (t));
        float* y = Y.row (first + uint32_t (t));
        for (int32_t c = 0; c < unit.channels; ++c)
            y[c] += x[c];
    }
    us.residual += uint32_t (n);
}

// A rejected call returns before any counter or count changes, so the stream can go on with the
// next valid one. The numbered steps depend on their order: every layer expects its input ring to
// hold this call's rows.
void VocoderFrame (VocoderState& st, const VocoderFrameInput& input, VocoderFrameOutput& output) noexcept
{
    const int32_t frames = input.frames;
    if (frames < 1 || frames > kVocoderMaxFrames || output.samples == nullptr
        || output.count < int64_t (frames) * st.hop)
        return;
    const VocoderModel& m = *st.model;
    const int32_t D = m.featureCount, hop = st.hop;

    // 1. excitation
    for (int32_t f = 0; f < frames; ++f)
        excitationFrame (st, input.f0[f], st.excitation + int64_t (f) * hop);

    // 2. features, one frame late
    if (D > 0)
    {
        // For three frames a, b and c the network receives the saved frame, a and b, and c is
        // saved for the next call. The saved frame has to be copied out before it is overwritten.
        std::memcpy (st.featureContext, st.savedFeatures, size_t (D) * sizeof (float));
        if (frames > 1)
            std::memcpy (st.featureContext + D, input.features, size_t (frames - 1) * size_t (D) * sizeof (float));
        std::memcpy (st.savedFeatures, input.features + int64_t (frames - 1) * D, size_t (D) * sizeof (float));
    }
    for (int32_t t = 0; t < frames; ++t)
        if (D > 0)
            std::memcpy (st.featureRing.row (st.framePosition + uint32_t (t)), st.featureContext + int64_t (t) * D,
                         size_t (D) * sizeof (float));

    // 3. input convolution
    VocoderDilatedConv (m.input, st.inputPosition, st.scratchIn, st.scratchOut, st.featureRing, st.inputRing, frames);

    // 4. excitation into its ring
    const int32_t samples = frames * hop;
    // The product may wrap around 32 bits; ring sizes are powers of two, so the masked row stays
    // correct.
    const uint32_t firstSample = st.framePosition * uint32_t (hop);
    for (int32_t t = 0; t < samples; ++t)
        st.excitationRing.row (firstSample + uint32_t (t))[0] = st.excitation[t];

    // 5. source branch
    VocoderDilatedConv (m.sourceInput, st.sourcePosition, st.scratchIn, st.scratchOut, st.excitationRing, st.sourceRing,
                        samples);
    const RowRing* downInput = &st.sourceRing;
    int32_t downSteps = samples;
    for (int i = 0; i < 3; ++i)
    {
        VocoderDilatedConv (m.sourceDown[i].conv, st.downPositions[i], st.scratchIn, st.scratchOut, *downInput,
                            st.downRings[i], downSteps);
        downSteps /= m.sourceDown[i].stride;
        downInput = &st.downRings[i];
    }

    // 6. upsampling stages
    for (int s = 0; s < 4; ++s)
        upsampleStage (st, s, frames);

    // 7. output convolution
    outputConvolution (st, frames, output.samples);

    // 8. to 10.
    st.framePosition += uint32_t (frames);
    guardAndFilter (st, output.samples, samples);
    output.count = samples;
}

// Rings lose their data pointers but counters and scratch pointers stay, so afterwards the state
// can only be destroyed, not run again.
void VocoderStateReset (VocoderState& st) noexcept
{
    const RowRing harmonic = st.harmonicRows;
    st.inputRing = st.featureRing = st.sourceRing = st.excitationRing = RowRing {};
    for (auto& ring : st.upsampleRings)
        ring = RowRing {};
    for (auto& ring : st.downRings)
        ring = RowRing {};
    for (auto& unit : st.units)
        unit.middle = unit.output = RowRing {};
    st.harmonicRows = harmonic;
}

void VocoderStateRelease (VocoderState* state) noexcept
{
    delete state;
}
}   // namespace Dorn
