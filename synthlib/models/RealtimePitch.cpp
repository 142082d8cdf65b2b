/*
 * Generates pitch and vibrato one frame at a time by stepping a network that is fed its own
 * previous pitch. RealtimePitchBuild checks the model, sizes the buffers and warms everything up.
 * Each RealtimePitchProcess call then draws noise, runs RealtimePitchStep, may pull the result
 * toward the note pitch, and stores it for the next call. Filter histories, network state,
 * prediction rings and the frame counter all advance with each step, so frames must be passed in
 * order and one at a time.
 */
#include "synthlib/models/RealtimePitch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "synthlib/core/SequenceInference.h"

namespace Dorn
{
namespace
{
// Smallest power of two that is at least 2 and at least the order: 0 gives 2, 3 gives 4, 5 gives
// 8. A power of two lets a mask do the wrap-around.
uint32_t historyLength (uint32_t order)
{
    uint32_t n = 1;
    while (n < std::max<uint32_t> (order, 2))
        n <<= 1;
    return n;
}

void initRing (PredictionRing& ring, int32_t width, Arena& arena)
{
    // Each row holds one prediction. A width of 30 gives 64 rows with a stride of 32, or 8192
    // bytes.
    int64_t rows = 1;
    while (rows < 2 * int64_t (width))
        rows <<= 1;
    const int64_t stride = (int64_t (width) + 7) / 8 * 8;
    const int64_t bytes = rows * stride * 4;
    if (bytes > INT32_MAX)
        throw std::runtime_error ("Failed to alloc memory.");
    ring.width = width;
    ring.stride = int32_t (stride);
    ring.count = 0;
    ring.rows = int32_t (rows);
    ring.mask = int32_t (rows - 1);
    ring.storage = static_cast<float*> (ArenaAllocate (arena, bytes));
    // The first steps look back at rows not yet written; zeroing makes those read as 0.
    std::memset (ring.storage, 0, size_t (bytes));
}

// Maps minPitch to -1 and maxPitch to 1, clamping beyond. For a range of 4000 to 8000, 6000 gives
// 0 and 9000 gives 1. checkModel has refused an empty range, so the divisor is positive.
float normalise (const PitchModelConfig& c, float x)
{
    const float t = 2.0f * (x - c.minPitch) / (c.maxPitch - c.minPitch) - 1.0f;
    return std::clamp (t, -1.0f, 1.0f);
}

// Inverse of normalise but without the clamp, so a network output beyond 1 gives a pitch above
// maxPitch.
float denormalise (const PitchModelConfig& c, float o)
{
    return (c.maxPitch - c.minPitch) * ((o + 1.0f) * 0.5f) + c.minPitch;
}

/** The model-side relations the step relies on; a generator is never made for a model that breaks one. */
void checkModel (const PitchModel& model, const RealtimePitchFrame& initial)
{
    const PitchModelConfig& c = model.config;
    const Network& net = model.realtimeNetwork;
    auto refuse = [] (const char* what) { throw std::invalid_argument (what); };
    if (initial.row == nullptr)
        refuse ("no initial row");
    // The cross-fade reads predictions up to index kPredictionCycle + kCrossFadeFrames - 1, so a
    // prediction must be long enough for that.
    if (c.framesPerStep < kMinFramesPerStep)
        refuse ("fewer than 24 predictions per step");
    if (net.inputWidth != 2)
        refuse ("the real-time network takes a pair of inputs");
    const int64_t switches = int64_t (c.notePitchInput != 0) + (c.zeroInput != 0) + (c.powerInput != 0);
    // Each enabled switch appends one value after the features, and a narrower vector would be
    // overrun. Slots left over in a wider one keep the 0 set at build time.
    if (int64_t (net.conditioningWidth) < int64_t (model.width()) + switches)
        refuse ("the real-time network's conditioning is narrower than a curve row");
    if (net.groupOutputWidths[0] < c.framesPerStep)
        refuse ("the real-time network predicts fewer frames than a step needs");
    // The negated form also refuses NaN bounds.
    if (! (c.maxPitch > c.minPitch))
        refuse ("the pitch range is empty");
}
}   // namespace

void FilterCoefficientsInit (FilterCoefficients& coefficients, uint32_t numeratorOrder, uint32_t denominatorOrder)
{
    coefficients.b.assign (size_t (numeratorOrder) + 1, 0.0f);
    coefficients.a.assign (size_t (denominatorOrder) + 1, 0.0f);
    // A leading 1 with zeros elsewhere passes the input through until other taps are set.
    coefficients.b[0] = 1.0f;
    coefficients.a[0] = 1.0f;
}

void HistoryFilterInit (HistoryFilter& filter, uint32_t numeratorOrder, uint32_t denominatorOrder)
{
    FilterCoefficientsInit (filter.coefficients, numeratorOrder, denominatorOrder);
    const uint32_t in = historyLength (numeratorOrder), out = historyLength (denominatorOrder);
    filter.inputHistory.assign (in, 0.0f);
    filter.outputHistory.assign (out, 0.0f);
    filter.inputMask = in - 1;
    filter.outputMask = out - 1;
    filter.position = 0;
}

// Computes one output from the current input and the two histories. The feedback terms are added,
// so the coefficients in a carry the sign used here, and a[0] is not read.
float HistoryFilterStep (HistoryFilter& filter, float u)
{
    const std::vector<float>& b = filter.coefficients.b;
    const std::vector<float>& a = filter.coefficients.a;
    const uint32_t p = filter.position;
    float y = b[0] * u;
    // The unsigned subtraction may wrap and the mask still finds the right slot: at position 0
    // with mask 3, one step back is slot 3.
    for (size_t i = 1; i < b.size(); ++i)
        y += b[i] * filter.inputHistory[(p - uint32_t (i)) & filter.inputMask];
    for (size_t i = 1; i < a.size(); ++i)
        y += a[i] * filter.outputHistory[(p - uint32_t (i)) & filter.outputMask];
    // Stored only after the sums, because with order 4 and length 4 the oldest value read shares
    // this slot.
    filter.inputHistory[p & filter.inputMask] = u;
    filter.outputHistory[p & filter.outputMask] = y;
    filter.position = p + 1;
    return y;
}

// Builds an odd, antisymmetric set of taps that measures the slope over the span. A span of 5
// frames gives H = 2 and the taps 0.057, 0.193, 0, -0.193, -0.057, newest input first. They sum to
// 0, so a constant pitch yields 0. Their magnitudes sum to 1, so inputs within -1 to 1 stay in
// that range.
std::vector<float> SlopeFilterTaps (float slopeSpan, double framePeriod)
{
    if (! std::isfinite (slopeSpan) || slopeSpan < 0.0f || ! (framePeriod > 0.0))
        throw std::length_error ("slope span out of range");
    const double X = std::trunc (double (slopeSpan) / framePeriod);
    // Compared as a double first, since converting a huge value to int64_t is undefined.
    if (X > double (kMaxSlopeTaps))
        throw std::length_error ("slope span out of range");
    const int64_t H = int64_t (X) / 2;
    if (2 * H + 1 > kMaxSlopeTaps)
        throw std::length_error ("slope span out of range");
    // A span under two frames would make the taper divide by 2 * H = 0, so a single tap is
    // returned that passes the input through.
    if (H <= 0)
        return { 1.0f };

    // c(m) = Hamming-shaped taper times the offset m, for m = -H .. H; tap j reads the input j frames back.
    std::vector<double> c (size_t (2 * H + 1));
    double sum = 0.0;
    for (int64_t m = -H; m <= H; ++m)
    {
        const double v = (0.54 + 0.46 * std::cos (double (6.2831855f) * double (m) / double (2 * H))) * double (m);
        c[size_t (m + H)] = v;
        sum += std::fabs (v);
    }
    const double S = 2.0 * sum;
    std::vector<float> b (size_t (2 * H + 1));
    // Reverses c so that the newest input gets the largest offset, which makes a rising pitch
    // positive.
    for (int64_t j = 0; j <= 2 * H; ++j)
        b[size_t (j)] = float (c[size_t ((H - j) + H)] / S);
    return b;
}

void PredictionRing::write (const float* values)
{
    // count keeps growing and the mask picks the row, so the oldest prediction is overwritten once
    // the ring is full.
    float* row = storage + int64_t (count & uint32_t (mask)) * stride;
    std::memcpy (row, values, size_t (width) * sizeof (float));
    ++count;
}

// Takes the previous pitch x0, the note pitch x1, the power control p and the noise e. It runs the
// network once and returns the pitch and vibrato for the current frame.
RealtimePitchValues RealtimePitchStep (RealtimePitch& g, const float* features, int32_t singer, float x0, float x1,
                                       float p, float e)
{
    const PitchModelConfig& c = g.configuration;
    const int32_t n = c.framesPerStep;

    // 2 to 6: the conditioning vector and the autoregressive pair
    std::copy_n (features, g.width, g.conditioning.data());
    const float u = normalise (c, x0);
    const float h = HistoryFilterStep (g.slopeFilter, u);
    // The noise is added after tanh, so it bypasses the slope filter's history and may push the
    // second input beyond 1.
    const float pair[2] = { u, std::tanh (h) + e };
    // Enabled values are packed in this fixed order, and a disabled one leaves no gap. With width
    // 64 and only note pitch and power enabled, they land in slots 64 and 65.
    int32_t k = g.width;
    if (c.notePitchInput != 0)
        g.conditioning[size_t (k++)] = normalise (c, x1);
    if (c.zeroInput != 0)
        g.conditioning[size_t (k++)] = 0.0f;
    if (c.powerInput != 0)
        g.conditioning[size_t (k++)] = p;

    // 7: one network frame
    NetworkStep (*g.network, g.state, pair, g.conditioning.data(), g.skipSum.data(), singer);
    NetworkOutputStep (*g.network, g.state, g.skipSum.data(), g.output.data());

    // 8 and 9: decode and store the predictions
    float* out = g.output.data();
    // An output of exactly twice the step length holds interleaved pitch and vibrato pairs;
    // otherwise it is pitch alone.
    const bool paired = int64_t (g.output.size()) == 2 * int64_t (n);
    if (paired)
    {
        // Decodes in place. The loop must run upward: slot i is written after slots 2 * i and 2 *
        // i + 1 are read, so no unread value is lost. Vibrato maps -1 to 1 onto -600 to 600 cents
        // and is included in the stored pitch.
        for (int32_t i = 0; i < n; ++i)
        {
            const float v = (out[2 * i + 1] + 1.0f) * 0.5f * 1200.0f - 600.0f;
            g.vibrato[size_t (i)] = v;
            out[i] = denormalise (c, out[2 * i]) + v;
        }
    }
    else
    {
        for (int32_t i = 0; i < n; ++i)
            out[i] = denormalise (c, out[i]);
    }
    g.pitchRing.write (out);
    // Without pairs this ring stays zeroed, and the returned vibrato is 0.
    if (paired)
        g.vibratoRing.write (g.vibrato.data());

    // 10: the cycle's prediction, cross-faded with the previous cycle's over its first 8 frames
    const uint32_t j = g.frameCounter & uint32_t (kPredictionCycle - 1);
    // Goes back j rows to the prediction made at the start of the cycle, whose element j stands
    // for the current frame. The predictions made at other positions are stored but not used for
    // output.
    const float* pitchNew = g.pitchRing.rowAgo (j);
    const float* vibratoNew = g.vibratoRing.rowAgo (j);
    float w = pitchNew[j], v = vibratoNew[j];
    if (j < uint32_t (kCrossFadeFrames))
    {
        // The new prediction's weight rises from 0 at j = 0 through 0.25 at j = 2 to 0.875 at j =
        // 7. The factor 0.125 fits a fade of 8 frames and must change with kCrossFadeFrames.
        const float F = float (j) * 0.125f;
        // The older prediction was made one cycle earlier, so the current frame lies one cycle
        // further into it.
        const float* pitchOld = g.pitchRing.rowAgo (j + kPredictionCycle);
        const float* vibratoOld = g.vibratoRing.rowAgo (j + kPredictionCycle);
        w = pitchNew[j] * F + pitchOld[j + kPredictionCycle] * (1.0f - F);
        v = vibratoNew[j] * F + vibratoOld[j + kPredictionCycle] * (1.0f - F);
    }

    // 11
    w = HistoryFilterStep (g.outputFilter, w);
    ++g.frameCounter;
    return { w, v };
}

RealtimePitch* RealtimePitchBuild (const PitchModel& model, const RealtimePitchFrame& initial)
{
    checkModel (model, initial);
    auto g = std::make_unique<RealtimePitch>();
    ArenaReserveForLoad (g->arena);
    GaussianNoiseSeed (g->noise);
    g->configuration = model.config;
    g->width = model.width();
    // Borrowed from the model, which must therefore outlive the generator.
    g->network = &model.realtimeNetwork;
    const Network& net = *g->network;
    NetworkStateCreate (net, g->state, g->arena);

    const double framePeriod = double (model.networkConfig.hopSize) / double (model.networkConfig.sampleRate);
    const std::vector<float> slope = SlopeFilterTaps (g->configuration.slopeSpan, framePeriod);
    // The order is the tap count minus one, so the history is long enough for the taps assigned on
    // the next line. Longer taps would need a new init.
    HistoryFilterInit (g->slopeFilter, uint32_t (slope.size() - 1), 0);
    g->slopeFilter.coefficients.b = slope;
    // The output smoothing span is 0 s: one tap that passes the pitch through.
    HistoryFilterInit (g->outputFilter, 0, 0);
    // Half the smoothing filter's length; with a single tap this is 0.
    g->delay = int32_t ((g->outputFilter.coefficients.b.size() - 1) / 2);

    g->conditioning.assign (size_t (net.conditioningWidth), 0.0f);
    g->skipSum.assign (size_t (std::max (net.skipWidth, 1)), 0.0f);
    initRing (g->pitchRing, g->configuration.framesPerStep, g->arena);
    initRing (g->vibratoRing, g->configuration.framesPerStep, g->arena);
    ArenaShrinkToFit (g->arena);
    g->output.assign (size_t (net.groupOutputWidths[0]), 0.0f);
    g->vibrato.assign (size_t (net.groupOutputWidths[0]), 0.0f);
    g->frameCounter = 0;

    // Warm-up over the network's receptive field with the initial frame and no noise.
    const float x0 = initial.row[0], x1 = initial.row[1];
    const float* features = initial.row + kPitchLeadingColumns;
    // The same x0 goes in at every step instead of the result being fed back. The steps also fill
    // the rings and advance the frame counter, so the first real frame continues from there,
    // starting from the last warm-up pitch.
    for (int32_t s = 0, steps = NetworkWarmupSteps (net); s < steps; ++s)
        g->previousPitch =
            RealtimePitchStep (*g, features, initial.singerIndex, x0, x1, initial.powerControl, 0.0f).pitch;
    return g.release();
}
}   // namespace Dorn

// ---- flat functions ----------------------------------------------------------------------

extern "C" RealtimePitch* RealtimePitchCreate (const PitchModel* model, const RealtimePitchFrame* initial)
{
    if (model == nullptr || initial == nullptr)
        return nullptr;
    try
    {
        return Dorn::RealtimePitchBuild (*model, *initial);
    }
    catch (...)
    {
        return nullptr;
    }
}

extern "C" int32_t RealtimePitchProcess (RealtimePitch* g, const RealtimePitchFrame* frame, float* out)
{
    if (g == nullptr || frame == nullptr || frame->row == nullptr || out == nullptr)
        return -1;
    const float* row = frame->row;

    // 1: the noise term (one draw per frame, also at zero fuzziness)
    const float f = frame->fuzziness > 0.0f ? (frame->fuzziness < 1.0f ? frame->fuzziness : 1.0f) : 0.0f;
    const double draw = Dorn::GaussianNoiseNext (g->noise, 0.0, 1.0);
    const float e = static_cast<float> (draw * (static_cast<double> (f) * 5.0));

    const auto [stepPitch, v] = Dorn::RealtimePitchStep (*g, row + Dorn::kPitchLeadingColumns, frame->singerIndex,
                                                         g->previousPitch, row[0], frame->powerControl, e);

    // 12: around the middle of a nucleus entry, pull the non-vibrato part toward the note pitch
    float w = stepPitch;
    if (row[5] > 0.5f)
    {
        const float L = row[7], P = row[8];
        // The pull fades in from a to b, holds until c and fades out by end. For L = 0.4 these are
        // 0.15, 0.2, 0.25 and 0.3, so P = 0.175 gives k = 0.5, P = 0.22 gives 1 and P = 0.275
        // gives 0.5. Neither division can be by zero, since P lies strictly below the upper limit
        // of its ramp.
        const float b = 0.5f * L, a = std::max (0.0f, b - 0.05f), end = std::min (L, b + 0.1f);
        if (a <= P && P < end)
        {
            float k;
            if (P < b)
                k = (P - a) / (b - a);
            else
            {
                const float c = std::min (0.7f * L, b + 0.05f);
                k = P < c ? 1.0f : 1.0f - (P - c) / (end - c);
            }
            // Vibrato is left out of the correction. With w = 6030, v = 10 and a note at 6000, k =
            // 0.5 gives 6020 and k = 1 gives 6010, the note plus its vibrato.
            w = w - (w - v - row[0]) * k;
        }
    }

    // 13
    out[0] = w;
    out[1] = v;
    // The corrected pitch is fed back, so the pull also affects what the network predicts next.
    g->previousPitch = w;
    return 0;
}

extern "C" int32_t RealtimePitchGetDelay (const RealtimePitch* g)
{
    return g != nullptr ? g->delay : -1;
}

extern "C" int32_t RealtimePitchGetLookBack (const RealtimePitch* g)
{
    if (g == nullptr || g->network == nullptr)
        return -1;
    const auto slopeTaps = static_cast<int32_t> (g->slopeFilter.coefficients.b.size());
    // Adds up the frames of history held by the network, the slope filter, the prediction cycle
    // and its cross-fade.
    return Dorn::NetworkWarmupSteps (*g->network) + slopeTaps + Dorn::kPredictionCycle + Dorn::kCrossFadeFrames;
}

extern "C" int64_t RealtimePitchGetStepWork (const RealtimePitch* g)
{
    if (g == nullptr || g->network == nullptr)
        return -1;
    // The network step, the slope filter and the predictions of a step.
    return Dorn::NetworkStepWork (*g->network) + static_cast<int64_t> (g->slopeFilter.coefficients.b.size())
        + 4 * int64_t (g->configuration.framesPerStep);
}

extern "C" void RealtimePitchDestroy (RealtimePitch* g)
{
    delete g;
}
