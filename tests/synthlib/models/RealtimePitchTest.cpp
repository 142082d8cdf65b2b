// The real-time pitch generator: its filters, the models it refuses, the frame algorithm against a
// plain re-implementation, the cross-fade and the note-pitch anchoring on known predictions, the
// fuzziness clamp, allocation-free stepping, and the neutral model singing the written pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <numeric>
#include <vector>

#include "synthlib/core/SequenceInference.h"
#include "tests/support/AllocationCounter.h"
#include "tests/synthlib/core/KernelTestSupport.h"
#include "tests/synthlib/core/ReferenceNetwork.h"
#include "tests/synthlib/models/PitchFixtures.h"

namespace realtimePitchTest
{

using namespace Dorn;
using namespace Dorn::pitchtest;

namespace
{
// Nine fixed columns, 0 to 8, come first. The 8 model features follow from column 9, which is
// where the plain generator below starts reading them.
constexpr int kStride = 8 + 9;   // the default shape's curve row

// Creates a generator warmed up on one row with power control 0 and fuzziness 0. The result is
// null when creation is refused, which the refusal tests rely on.
GeneratorPtr generator (const PitchModel* model, const float* row = nullptr, int singer = 0)
{
    // 64 zeros are more than a row of 17 columns needs.
    static const std::vector<float> zeros (64, 0.0f);
    const RealtimePitchFrame initial { row != nullptr ? row : zeros.data(), 0.0f, 0.0f, singer };
    return GeneratorPtr (RealtimePitchCreate (model, &initial));
}

/** Curve rows with moving note pitches, nucleus flags, entry durations and offsets and features. */
std::vector<float> syntheticRows (int frames, int stride, uint32_t seed)
{
    // Noise is drawn for whole rows, but only the columns from 9 on use it. The fixed columns left
    // unset below stay 0.
    const auto noise = voicegen::SeededValues (size_t (frames) * size_t (stride), seed, 1.0f);
    std::vector<float> rows (size_t (frames) * size_t (stride));
    for (int f = 0; f < frames; ++f)
    {
        float* row = rows.data() + size_t (f) * size_t (stride);
        // Entries last 37 frames, which is not a multiple of the 16-frame prediction cycle, so
        // entry starts drift through the cycle's positions. Pitches run from -700 to 799: entry 0
        // gives -700, entry 1 gives -467, and entry 7 gives 131 - 700 = -569.
        const int entry = f / 37, within = f % 37;
        row[0] = float ((entry * 233) % 1500 - 700);
        row[1] = entry % 3 == 0 ? 0.0f : 1.0f;
        row[5] = entry % 2 == 0 ? 1.0f : 0.0f;
        // An entry lasts 0.185 s, short enough for both upper limits of the anchoring window to be
        // cut by the length: the hold ends at 0.7 * 0.185 = 0.1295 instead of 0.1425, and the
        // window ends at 0.185 instead of 0.1925.
        row[7] = 37 * 0.005f;
        row[8] = float (within) * 0.005f;
        for (int c = 9; c < stride; ++c)
            row[c] = noise[size_t (f) * size_t (stride) + size_t (c)];
    }
    return rows;
}

TEST (RealtimePitch, FilterCoefficientsHaveExactLengthsAndLeadingOnes)
{
    const struct
    {
        // These are filter orders, so a vector holds one coefficient more than its order: { 2, 3 }
        // gives 3 and 4.
        uint32_t numerator, denominator;
    } cases[] = { { 0, 0 }, { 4, 0 }, { 2, 3 }, { 64, 1 } };
    for (const auto& c : cases)
    {
        FilterCoefficients f;
        // Old contents that are longer than any case needs: the init must shrink the vector and
        // overwrite what it held.
        f.b.assign (100, 5.0f);
        FilterCoefficientsInit (f, c.numerator, c.denominator);
        ASSERT_EQ (f.b.size(), size_t (c.numerator) + 1);
        ASSERT_EQ (f.a.size(), size_t (c.denominator) + 1);
        EXPECT_EQ (f.b[0], 1.0f);
        EXPECT_EQ (f.a[0], 1.0f);
        // With a leading 1, a sum of 1 means that the remaining coefficients add nothing, so a
        // fresh filter passes its input through.
        EXPECT_EQ (std::accumulate (f.b.begin(), f.b.end(), 0.0f), 1.0f);
        EXPECT_EQ (std::accumulate (f.a.begin(), f.a.end(), 0.0f), 1.0f);
    }
}

TEST (RealtimePitch, HistoryFilterAddsPastInputsAndOutputs)
{
    HistoryFilter f;
    HistoryFilterInit (f, 2, 1);
    // Both histories get 2 slots, the larger of the two orders, although the feedback reaches back
    // just one step.
    EXPECT_EQ (f.inputHistory.size(), 2u);
    EXPECT_EQ (f.outputHistory.size(), 2u);
    // Set after the init, which sizes the histories and would replace these values with the
    // pass-through ones.
    f.coefficients.b = { 1.0f, 0.5f, 0.25f };
    f.coefficients.a = { 1.0f, 0.5f };   // feedback is added
    const float in[] = { 1.0f, 0.0f, 0.0f, 2.0f };
    // y0 = 1; y1 = 0.5 + 0.5 y0 = 1; y2 = 0.25 + 0.5 y1 = 0.75; y3 = 2 + 0.5 y2 = 2.375
    const float out[] = { 1.0f, 1.0f, 0.75f, 2.375f };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (HistoryFilterStep (f, in[i]), out[i]) << i;
    // The position counts steps and is not wrapped to the history length: it reads 4 after four
    // steps over 2 slots.
    EXPECT_EQ (f.position, 4u);
}

TEST (RealtimePitch, SlopeFilterIsAnOddTaperSummingToHalf)
{
    // One frame is 240 samples at 48 kHz, or 5 ms. Spans are measured in these periods.
    const double period = 240.0 / 48000.0;
    // Shorter than two frame periods: one tap that passes the input.
    for (float span : { 0.0f, 0.005f, 0.0099f })
        EXPECT_EQ (SlopeFilterTaps (span, period), std::vector<float> { 1.0f }) << span;
    // H = 1: c = -0.08, 0, 0.08 over S = 0.32.
    EXPECT_EQ (SlopeFilterTaps (0.0101f, period), (std::vector<float> { 0.25f, 0.0f, -0.25f }));

    // The filter has 2H + 1 taps, where H is half the whole number of periods in the span: 20
    // periods give H = 10 and 21 taps.
    const auto b = SlopeFilterTaps (0.1f, period);   // X = 20, H = 10
    ASSERT_EQ (b.size(), 21u);
    double magnitude = 0.0;
    for (size_t j = 0; j < b.size(); ++j)
    {
        // Taps mirrored around the middle cancel, so a constant input gives a slope of zero.
        EXPECT_EQ (b[j], -b[b.size() - 1 - j]) << j;
        magnitude += std::fabs (b[j]);
    }
    EXPECT_EQ (b[10], 0.0f);
    EXPECT_GT (b[0], 0.0f);   // the newest input weighs positive
    EXPECT_NEAR (magnitude, 0.5, 1e-6);

    // 65537 taps is the largest length accepted. The half period added here keeps rounding to
    // float from changing the whole number of periods. The span of 65539 periods below would give
    // H = 32769 and 65539 taps, which is over the limit.
    EXPECT_EQ (SlopeFilterTaps (float (65537 * period + period / 2), period).size(), 65537u);
    for (float span : { -0.01f, float (65539 * period), std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN() })
        EXPECT_THROW (SlopeFilterTaps (span, period), std::length_error) << span;
}

TEST (RealtimePitch, RefusesModelsTheStepCannotRun)
{
    using Change = std::function<void (voicegen::PitchModelShape&, voicegen::PitchModelParts&)>;
    // Wraps a change to the real-time network's shape so that new tensors are made to match it;
    // otherwise the file would hold weights of the old sizes. The change is captured by value
    // because the returned function outlives this call's parameter.
    auto reshapeRealtime = [] (std::function<void (voicegen::NetworkShape&)> change)
    {
        return Change (
            [change] (voicegen::PitchModelShape&, voicegen::PitchModelParts& p)
            {
                change (p.realtimeShape);
                p.realtime = voicegen::NetworkSeededTensors (p.realtimeShape, 4, 0.1f);
            });
    };
    const struct
    {
        const char* what;
        Change change;
    } cases[] = {
        { "23 predictions per step", [] (auto& s, auto&) { s.framesPerStep = 23; } },
        { "no predictions-per-step setting", [] (auto& s, auto&) { s.writeFramesPerStep = false; } },
        { "three real-time inputs", reshapeRealtime ([] (auto& n) { n.groupInputWidths = { 3 }; }) },
        { "a conditioning short of one switch", reshapeRealtime ([] (auto& n) { n.conditioningWidth -= 1; }) },
        { "fewer outputs than predictions", reshapeRealtime ([] (auto& n) { n.groupOutputWidths = { 23 }; }) },
        { "an empty pitch range", [] (auto& s, auto&) { s.maxPitch = s.minPitch; } },
        { "an inverted pitch range", [] (auto& s, auto&) { s.maxPitch = -5000.0f; } },
        { "a negative slope span", [] (auto& s, auto&) { s.slopeSpan = -0.01f; } },
        { "a slope span of more than 65,537 taps", [] (auto& s, auto&) { s.slopeSpan = 400.0f; } },
        { "a network whose state asks for gigabytes",
          reshapeRealtime (
              [] (auto& n)
              {
                  // A dilation adds no weights, so the file stays small while the state does not:
                  // 64 channels over 4,194,304 steps are 268,435,456 floats, or 1 GiB.
                  n.residualWidth = 64;
                  n.dilations = { 1, 1 << 22 };
              }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        voicegen::PitchModelShape shape;
        auto parts = voicegen::PitchModelTensors (shape, voicegen::PitchWeights::seeded);
        c.change (shape, parts);
        // The first two cases change settings of the whole model, so its tensors are built again
        // from the changed shape. The test is kept this narrow because a rebuild would discard the
        // real-time network that the other changes put into the parts.
        if (! shape.writeFramesPerStep || shape.framesPerStep != 24)
            parts = voicegen::PitchModelTensors (shape, voicegen::PitchWeights::seeded);
        const auto model = create (voicegen::PitchModelFile (shape, parts));
        // The file itself must load, so that the null below can be laid to the generator's
        // creation and not to the loader.
        ASSERT_NE (model, nullptr);
        EXPECT_EQ (generator (model.get()), nullptr);
    }

    {
        // A state of more than the 256 KiB a generator once reserved: the arena holds just what it took.
        voicegen::PitchModelShape shape;
        auto parts = voicegen::PitchModelTensors (shape, voicegen::PitchWeights::seeded);
        // The wrapper returns a function, which is called at once on this shape and these parts.
        reshapeRealtime (
            [] (auto& n)
            {
                n.residualWidth = 64;
                n.dilations = { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 };
            }) (shape, parts);
        const auto model = create (voicegen::PitchModelFile (shape, parts));
        ASSERT_NE (model, nullptr);
        const auto g = generator (model.get());
        ASSERT_NE (g, nullptr);
        // 262144 is 256 * 1024 bytes. Capacity equal to use shows that the arena was sized from
        // this network's needs and not from a fixed reserve.
        EXPECT_GT (g->arena.used, 262144);
        EXPECT_EQ (g->arena.capacity, g->arena.used);
        const std::vector<float> row (kStride, 0.0f);
        const RealtimePitchFrame frame { row.data(), 0.0f, 0.0f, 0 };
        float out[2] = { 0.0f, 0.0f };
        // With two taps a block the dilations reach back 1023 steps, so 2000 frames run the
        // histories well past their full length before the output is checked.
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ (RealtimePitchProcess (g.get(), &frame, out), 0);
        EXPECT_TRUE (std::isfinite (out[0]) && std::isfinite (out[1]));
    }

    const auto model = create (voicegen::PitchModelFile ({}, voicegen::PitchWeights::seeded));
    // The unchanged model must give a generator first; only then do the nulls that follow show
    // that the bad arguments were the cause.
    ASSERT_NE (generator (model.get()), nullptr);
    const RealtimePitchFrame noRow { nullptr, 0.0f, 0.0f, 0 };
    EXPECT_EQ (RealtimePitchCreate (model.get(), &noRow), nullptr);
    EXPECT_EQ (RealtimePitchCreate (model.get(), nullptr), nullptr);
    const std::vector<float> row (kStride, 0.0f);
    const RealtimePitchFrame frame { row.data(), 0.0f, 0.0f, 0 };
    EXPECT_EQ (RealtimePitchCreate (nullptr, &frame), nullptr);
}

TEST (RealtimePitch, ReportsAStepsWorkGrowingWithItsNetwork)
{
    // The work a start's priming is measured by: more blocks and wider ones cost more, whatever the machine.
    voicegen::PitchModelShape deeper, wider;
    // Twelve blocks against the default's three.
    deeper.realtimeNetwork.dilations = { 1, 2, 4, 8, 16, 32, 1, 2, 4, 8, 16, 32 };
    wider.realtimeNetwork.residualWidth = 4 * deeper.realtimeNetwork.residualWidth;
    std::vector<int64_t> works;
    for (const auto& shape : { voicegen::PitchModelShape {}, deeper, wider })
    {
        const auto model = create (voicegen::PitchModelFile (shape, voicegen::PitchWeights::seeded));
        const auto g = generator (model.get());
        ASSERT_NE (g, nullptr);
        // The order is default, deeper, wider, and the indices below depend on it.
        works.push_back (RealtimePitchGetStepWork (g.get()));
    }
    EXPECT_GT (works[0], 0);
    // The bound is 3 and not 4 because the parts outside the blocks, such as the input and output
    // layers, don't grow with the number of blocks.
    EXPECT_GT (works[1], 3 * works[0]);   // four times the blocks
    // Two taps of 2R x R are 4R² products a block. Going from R = 8 to R = 32 in three blocks adds
    // at least 3 * 4 * (1024 - 64) = 11520.
    EXPECT_GT (works[2], works[0] + 3 * 4 * (32 * 32 - 8 * 8));   // three blocks of two 2R x R taps grow by this
    EXPECT_EQ (RealtimePitchGetStepWork (nullptr), -1);
}

TEST (RealtimePitch, ProcessRefusesNullPointersAndHasNoDelay)
{
    const auto model = create (voicegen::PitchModelFile ({}, voicegen::PitchWeights::seeded));
    const auto g = generator (model.get());
    ASSERT_NE (g, nullptr);
    const std::vector<float> row (kStride, 0.0f);
    const RealtimePitchFrame frame { row.data(), 0.0f, 0.0f, 0 };
    const RealtimePitchFrame noRow { nullptr, 0.0f, 0.0f, 0 };
    // The fives are markers: a refused call returns -1 and must leave the output as it was.
    float out[2] = { 5.0f, 5.0f };
    EXPECT_EQ (RealtimePitchProcess (nullptr, &frame, out), -1);
    EXPECT_EQ (RealtimePitchProcess (g.get(), nullptr, out), -1);
    EXPECT_EQ (RealtimePitchProcess (g.get(), &noRow, out), -1);
    EXPECT_EQ (RealtimePitchProcess (g.get(), &frame, nullptr), -1);
    EXPECT_EQ (out[0], 5.0f);
    EXPECT_EQ (RealtimePitchProcess (g.get(), &frame, out), 0);
    EXPECT_EQ (RealtimePitchGetDelay (g.get()), 0);
    EXPECT_EQ (RealtimePitchGetDelay (nullptr), -1);
    // Destroying null must be accepted, as an owner may hold no generator after a refused
    // creation.
    RealtimePitchDestroy (nullptr);
}

/** The frame algorithm written out plainly: the network through the reference evaluation, every
    prediction kept, the slope filter over a list of past inputs. */
class PlainGenerator
{
public:
    // The slope filter is built from the copied config, so c must stay declared ahead of slope.
    // The network gets one more embedding row, all zeros, for singers outside the table.
    PlainGenerator (const voicegen::PitchModelParts& parts, const PitchModel& model, const RealtimePitchFrame& initial)
        : c (model.config)
        , n (model.config.framesPerStep)
        , width (model.width())
        , embeddingRows (parts.realtimeShape.embeddingRows)
        , net (parts.realtimeShape, withZeroRow (parts), true)
        , slope (SlopeFilterTaps (c.slopeSpan, 240.0 / 48000.0))
    {
        // The warm-up lasts as many steps as the network looks back: the input taps plus (kernel
        // size - 1) times each dilation.
        int steps = parts.realtimeShape.inputTaps;
        for (int d : parts.realtimeShape.dilations)
            steps += (parts.realtimeShape.kernelSize - 1) * d;
        // Warm-up steps feed column 0 as the previous pitch and column 1 as the note pitch,
        // whereas a normal frame feeds its own last output and column 0. They skip the anchoring
        // and draw no noise, but they do advance the cycle counter, so the first real frame may
        // fall in the middle of a cycle.
        for (int s = 0; s < steps; ++s)
            previous =
                step (initial.row + 9, initial.singerIndex, initial.row[0], initial.row[1], initial.powerControl, 0.0f)
                    .first;
    }

    // Runs one frame: clamp the fuzziness, draw noise, step the network on the last output, then
    // anchor the result. The order of float operations matters, because the test compares results
    // for equality.
    std::pair<float, float> process (const RealtimePitchFrame& frame)
    {
        const float* row = frame.row;
        const float f = std::min (std::max (frame.fuzziness, 0.0f), 1.0f);
        // A number is drawn even at fuzziness 0, so the noise sequence depends on the frame count
        // alone. The scale is 5 at full fuzziness.
        const float e = float (next() * (double (f) * 5.0));
        auto [w, v] = step (row + 9, frame.singerIndex, previous, row[0], frame.powerControl, e);
        if (row[5] > 0.5f)
        {
            // The window rises from a to the entry's middle b, holds until cc and falls until end.
            // For L = 0.185 these are 0.0425, 0.0925, 0.1295 and 0.185.
            const float L = row[7], P = row[8], b = 0.5f * L, a = std::max (0.0f, b - 0.05f);
            const float end = std::min (L, b + 0.1f), cc = std::min (0.7f * L, b + 0.05f);
            // The half-open test also keeps the divisions below from dividing by zero: P < b with
            // a <= P means a < b, and P >= cc with P < end means cc < end.
            if (a <= P && P < end)
            {
                // With L = 0.185, P = 0.06 gives k = 0.0175 / 0.05 = 0.35, and P = 0.15 gives 1 -
                // 0.0205 / 0.0555, about 0.63.
                const float k = P < b ? (P - a) / (b - a) : (P < cc ? 1.0f : 1.0f - (P - cc) / (end - cc));
                // w - v is the pitch without its vibrato, so only that part is pulled toward the
                // note. At k = 1 the result is the note pitch plus v.
                w = w - (w - v - row[0]) * k;
            }
        }
        // The anchored value is what the next frame feeds back to the network, so this must come
        // after the anchoring.
        previous = w;
        return { w, v };
    }

private:
    static voicegen::NetworkTensors withZeroRow (const voicegen::PitchModelParts& parts)
    {
        // The added row sits at index embeddingRows, where step sends any singer outside the
        // table. Its zeros make such a singer add nothing.
        auto t = parts.realtime;
        t.embedding.resize (t.embedding.size() + size_t (parts.realtimeShape.embeddingWidth), 0.0f);
        return t;
    }

    // Sums twelve xorshift draws, takes off the mean and scales, which gives a roughly normal
    // value of unit variance within -6 to 6. The sum stays far below 2^53, so it is exact in a
    // double.
    double next()
    {
        double sum = 0.0;
        for (int i = 0; i < 12; ++i)
        {
            const uint32_t t = x ^ (x << 11);
            x = y;
            y = z;
            z = w;
            w = w ^ (w >> 19) ^ t ^ (t >> 8);
            sum += double (w);
        }
        return (sum - 6.0 * 4294967295.0) / 4294967295.0;
    }

    // Maps the pitch range to -1 to 1 and clamps. Over -500 to 500, a pitch of 250 gives 0.5,
    // while -700 gives -1.4 and becomes -1.
    float normalise (float p) const
    {
        return std::min (std::max (2.0f * (p - c.minPitch) / (c.maxPitch - c.minPitch) - 1.0f, -1.0f), 1.0f);
    }

    // One network step, shared by warm-up and frames: filter the input, assemble the conditioning,
    // denormalise the predictions and blend the columns that belong to this position in the cycle.
    // Returns the pitch, vibrato included, and the vibrato alone.
    std::pair<float, float> step (const float* features, int singer, float x0, float x1, float p, float e)
    {
        const float u = normalise (x0);
        // The newest input goes to the front so that slope[0] meets it. Inputs from before the
        // first step count as 0.
        inputs.push_front (u);
        float h = slope[0] * u;
        for (size_t i = 1; i < slope.size(); ++i)
            h += slope[i] * (i < inputs.size() ? inputs[i] : 0.0f);

        // The order is fixed: features, note pitch, zero, power. A switch that is off takes no
        // slot, so the later ones move up. The rest of the width is filled with zeros.
        std::vector<float> conditioning (features, features + width);
        if (c.notePitchInput)
            conditioning.push_back (normalise (x1));
        if (c.zeroInput)
            conditioning.push_back (0.0f);
        if (c.powerInput)
            conditioning.push_back (p);
        conditioning.resize (size_t (net.conditioningWidth()), 0.0f);
        const int index = singer >= 0 && singer < embeddingRows ? singer : embeddingRows;
        // The noise is added after tanh, so the second input can leave the range -1 to 1.
        const auto out = net.output (net.step ({ u, std::tanh (h) + e }, conditioning, index));

        std::vector<float> pitch (static_cast<size_t> (n)), vibrato (static_cast<size_t> (n), 0.0f);
        const float range = c.maxPitch - c.minPitch;
        for (int i = 0; i < n; ++i)
        {
            // Twice as many outputs as predictions means interleaved pairs, pitch at even and
            // vibrato at odd indices. Vibrato maps -1 to 1 onto -600 to 600 cents and is added
            // into the pitch. Otherwise vibrato stays 0.
            if (int (out.size()) == 2 * n)
            {
                vibrato[size_t (i)] = (out[size_t (2 * i + 1)] + 1.0f) * 0.5f * 1200.0f - 600.0f;
                pitch[size_t (i)] = range * ((out[size_t (2 * i)] + 1.0f) * 0.5f) + c.minPitch + vibrato[size_t (i)];
            }
            else
                pitch[size_t (i)] = range * ((out[size_t (i)] + 1.0f) * 0.5f) + c.minPitch;
        }
        pitches.push_back (pitch);
        vibratos.push_back (vibrato);

        // The step at the start of a 16-step cycle supplies the whole cycle, one column a step.
        // Since last is this step's index, last - j is that start.
        const int j = int (counter++ % 16), last = int (pitches.size()) - 1;
        auto at = [&] (const std::vector<std::vector<float>>& made, int index, int column)
        { return index >= 0 ? made[size_t (index)][size_t (column)] : 0.0f; };
        // From the ninth step on, the current cycle stands alone.
        if (j >= 8)
            return { at (pitches, last - j, j), at (vibratos, last - j, j) };
        // Fades in over eight steps from the older cycle's columns 16 to 23. At j = 0 the weight
        // is 0 and the older cycle is heard alone. Step 20 has j = 4 and takes half of step 16's
        // column 4 and half of step 0's column 20. A missing older cycle reads as 0.
        const float F = float (j) * 0.125f;
        return { at (pitches, last - j, j) * F + at (pitches, last - j - 16, j + 16) * (1.0f - F),
                 at (vibratos, last - j, j) * F + at (vibratos, last - j - 16, j + 16) * (1.0f - F) };
    }

    struct Reference : reference::Network
    {
        Reference (const voicegen::NetworkShape& s, const voicegen::NetworkTensors& t, bool clip)
            : reference::Network (s, t, clip)
            , u (s.conditioningWidth)
        {
        }
        int conditioningWidth() const { return u; }
        int u;
    };

    PitchModelConfig c;
    int n, width, embeddingRows;
    Reference net;
    std::vector<float> slope;
    std::deque<float> inputs;
    std::vector<std::vector<float>> pitches, vibratos;
    // Counts warm-up steps as well as frames.
    uint32_t counter = 0;
    float previous = 0.0f;
    // The starting state must equal the generator's own, or the exact comparison would fail at the
    // first frame with fuzziness above 0.
    uint32_t x = 0xA1D31F49u, y = 0x857194D4u, z = 0x4A82AB01u, w = 0xE3B21AF0u;
};

TEST (RealtimePitch, EqualsAPlainReimplementationOverTwoThousandFrames)
{
    const struct
    {
        const char* what;
        bool vibrato, zeroInput, powerInput;
        float slopeSpan, pitchRange;
        std::function<float (int)> fuzziness;
    } models[] = {
        { "pitch and vibrato pairs, note pitch and power inputs", true, false, true, 0.05f, 4800.0f,
          [] (int) { return 0.5f; } },
        // A single-tap slope filter; note pitches past the range (+-700 cents over +-500) normalise
        // to +-1; the noise still draws at fuzziness 0, and values past 1 act as 1.
        { "pitch only, every input switch on", false, true, true, 0.009f, 500.0f,
          [] (int f) { return f >= 500 && f < 1000 ? 0.0f : (f >= 1000 && f < 1100 ? 3.0f : 0.5f); } },
    };
    for (const auto& m : models)
    {
        SCOPED_TRACE (m.what);
        voicegen::PitchModelShape shape;
        shape.vibrato = m.vibrato;
        shape.zeroInput = m.zeroInput;
        shape.powerInput = m.powerInput;
        shape.slopeSpan = m.slopeSpan;
        shape.minPitch = -m.pitchRange;
        shape.maxPitch = m.pitchRange;
        shape.realtimeNetwork.kind = Dorn::NetworkKind::centred;
        shape.realtimeNetwork.inputTaps = 3;
        const auto parts = voicegen::PitchModelTensors (shape, voicegen::PitchWeights::seeded, 17);
        // Levels without fused multiply-add compute exactly what the reference evaluation does.
        for (int level : { 1, 3 })
        {
            SCOPED_TRACE (level);
            // A level that yields no model is skipped and does not fail the test.
            const auto model = loadAtLevel (shape, parts, level);
            if (model == nullptr)
                continue;
            const auto rows = syntheticRows (2000, kStride, 3);
            const RealtimePitchFrame initial { rows.data(), 0.25f, 0.0f, 2 };
            const GeneratorPtr g (RealtimePitchCreate (model.get(), &initial));
            ASSERT_NE (g, nullptr);
            PlainGenerator plain (parts, *model, initial);
            for (int f = 0; f < 2000; ++f)
            {
                const int singer = f % 500 == 499 ? 9 : (f / 100) % 7;   // now and then one past the table
                // Power control sweeps from -1 to 0.95 every 40 frames, so the power input changes
                // from frame to frame.
                const RealtimePitchFrame frame { rows.data() + f * kStride, float (f % 40) / 20.0f - 1.0f,
                                                 m.fuzziness (f), singer };
                float out[2];
                ASSERT_EQ (RealtimePitchProcess (g.get(), &frame, out), 0);
                const auto expected = plain.process (frame);
                // Stopping at the first mismatch matters: the output is fed back, so one
                // difference would spread to later frames.
                ASSERT_EQ (out[0], expected.first) << "frame " << f;
                ASSERT_EQ (out[1], expected.second) << "frame " << f;
                if (! m.vibrato)
                {
                    ASSERT_EQ (out[1], 0.0f);
                }
            }
        }
    }
}

TEST (RealtimePitch, TwoGeneratorsFedTheSameFramesAgree)
{
    const auto blob = voicegen::PitchModelFile ({}, voicegen::PitchWeights::seeded, 8);
    const auto modelA = create (blob), modelB = create (blob);
    const auto rows = syntheticRows (300, kStride, 5);
    // Two generators share a model and the third uses a second load of the same bytes, so state
    // leaking through the model would show between a and b.
    const auto a = generator (modelA.get(), rows.data()), b = generator (modelA.get(), rows.data()),
               c = generator (modelB.get(), rows.data());
    ASSERT_TRUE (a && b && c);
    for (int f = 0; f < 300; ++f)
    {
        // Fuzziness 0.8 brings the noise in: agreement also requires that generators start from
        // the same noise state and don't share it.
        const RealtimePitchFrame frame { rows.data() + f * kStride, 0.3f, 0.8f, 1 };
        float x[2], y[2], z[2];
        RealtimePitchProcess (a.get(), &frame, x);
        RealtimePitchProcess (b.get(), &frame, y);
        RealtimePitchProcess (c.get(), &frame, z);
        ASSERT_EQ (x[0], y[0]);
        ASSERT_EQ (x[1], y[1]);
        ASSERT_EQ (x[0], z[0]);
        ASSERT_EQ (x[1], z[1]);
    }
}

TEST (RealtimePitch, FuzzinessIsClampedToZeroToOne)
{
    const auto model = create (voicegen::PitchModelFile ({}, voicegen::PitchWeights::seeded, 8));
    const auto rows = syntheticRows (200, kStride, 6);
    auto run = [&] (std::function<float (int)> fuzziness)
    {
        // A new generator for each run restarts the noise and the network state, so that runs
        // differ by their fuzziness alone.
        const auto g = generator (model.get(), rows.data());
        std::vector<float> out;
        for (int f = 0; f < 200; ++f)
        {
            const RealtimePitchFrame frame { rows.data() + f * kStride, 0.0f, fuzziness (f), 0 };
            float o[2];
            RealtimePitchProcess (g.get(), &frame, o);
            out.push_back (o[0]);
        }
        return out;
    };
    const auto atZero = run ([] (int) { return 0.0f; });
    const auto atOne = run ([] (int) { return 1.0f; });
    EXPECT_EQ (run ([] (int) { return -3.0f; }), atZero);
    EXPECT_EQ (run ([] (int) { return 7.0f; }), atOne);
    // Without this, the equalities above would also hold if fuzziness had no effect.
    EXPECT_NE (atZero, atOne);
    // Changes the value halfway, so the clamp is checked on a generator that is already running.
    EXPECT_EQ (run ([] (int f) { return f < 100 ? 0.0f : 1.0f; }), run ([] (int f) { return f < 100 ? -1.0f : 2.0f; }));
}

TEST (RealtimePitch, StepsWithoutAllocating)
{
    const auto model = create (voicegen::PitchModelFile ({}, voicegen::PitchWeights::seeded, 8));
    const auto rows = syntheticRows (100, kStride, 7);
    const auto g = generator (model.get(), rows.data());
    ASSERT_NE (g, nullptr);
    float out[2];
    // Counting starts after the model, rows and generator exist, so only the steps are measured.
    qotest::ScopedAllocationCount count;
    for (int f = 0; f < 10000; ++f)
    {
        const RealtimePitchFrame frame { rows.data() + (f % 100) * kStride, 0.1f, 0.5f, f % 9 };
        RealtimePitchProcess (g.get(), &frame, out);
    }
    EXPECT_EQ (count.allocations(), 0u);
}

/** A generator whose network predicts the same ramp at every step: zero weights, output biases
    i / 64 (pitch) and k / 64 (vibrato, paired models), over the range -8192 .. 8192 cents, so that
    prediction column i denormalises to exactly 128 i cents and vibrato column i to 9.375 k. */
struct RampGenerator
{
    explicit RampGenerator (bool vibrato)
    {
        shape.minPitch = -8192.0f;
        shape.maxPitch = 8192.0f;
        shape.vibrato = vibrato;
        auto parts = voicegen::PitchModelTensors (shape, voicegen::PitchWeights::zero);
        auto& bias = parts.realtime.finals[0].bias;
        // Paired outputs alternate: index 2i holds i / 64 and index 2i + 1 holds (i + 1) / 64.
        // Column 3 thus gives 384 cents of pitch and 37.5 of vibrato, 421.5 together. The biases
        // stay below 1, inside the normalised range.
        for (size_t i = 0; i < bias.size(); ++i)
            bias[i] = vibrato ? (i % 2 == 0 ? float (i / 2) / 64.0f : float (i / 2 + 1) / 64.0f) : float (i) / 64.0f;
        model = create (voicegen::PitchModelFile (shape, parts));
        g = generator (model.get());
        // Needed by the tests to know the cycle position of the first frame, as warm-up steps
        // advance the cycle.
        warmup = NetworkWarmupSteps (model->realtimeNetwork);
    }
    /** Column i's pitch and vibrato prediction. */
    double pitch (int i) const { return 128.0 * i + (shape.vibrato ? vibrato (i) : 0.0); }
    double vibrato (int i) const { return shape.vibrato ? 9.375 * (i + 1) : 0.0; }

    voicegen::PitchModelShape shape;
    // Declared before g, so that the generator made from it is destroyed first.
    ModelPtr model;
    GeneratorPtr g;
    int warmup = 0;
};

TEST (RealtimePitch, CrossFadesEachCycleIntoTheNextExactly)
{
    for (bool vibrato : { false, true })
    {
        SCOPED_TRACE (vibrato);
        RampGenerator ramp (vibrato);
        ASSERT_NE (ramp.g, nullptr);
        const std::vector<float> row (kStride, 0.0f);   // column 5 is 0: no anchoring
        // Forty frames cover two whole cycles and more, wherever the warm-up left the position.
        for (int f = 0; f < 40; ++f)
        {
            const RealtimePitchFrame frame { row.data(), 0.0f, 0.0f, 0 };
            float out[2];
            ASSERT_EQ (RealtimePitchProcess (ramp.g.get(), &frame, out), 0);
            // The expectation treats the older cycle as present from frame 0 on, which needs a
            // warm-up of at least 8 steps: steps 0 to 7 would fade in from nothing.
            const int j = (ramp.warmup + f) % 16;
            const double F = j * 0.125;
            // At j = 4 without vibrato this is 0.5 * 512 + 0.5 * 2560 = 1536.
            const double w = j >= 8 ? ramp.pitch (j) : ramp.pitch (j) * F + ramp.pitch (j + 16) * (1 - F);
            const double v = j >= 8 ? ramp.vibrato (j) : ramp.vibrato (j) * F + ramp.vibrato (j + 16) * (1 - F);
            EXPECT_EQ (out[0], float (w)) << "frame " << f;
            EXPECT_EQ (out[1], float (v)) << "frame " << f;
        }
    }
}

TEST (RealtimePitch, AnchoringPullsThePitchTowardTheNoteAroundTheEntryMiddle)
{
    // Entry of 1 s: b = 0.5, a = 0.45, end = 0.6, c = 0.55; the note pitch is column 0.
    const struct
    {
        const char* what;
        // The flag must exceed 0.5 for anchoring, so exactly 0.5 leaves the pitch alone.
        float flag, offset;
        double k;   // weight toward the note pitch; < 0: the output is untouched
    } cases[] = {
        { "flag 0", 0.0f, 0.5f, -1 },
        { "flag exactly 0.5", 0.5f, 0.5f, -1 },
        { "before the window", 1.0f, 0.3f, -1 },
        { "rising", 1.0f, 0.475f, 0.5 },
        { "at the middle", 1.0f, 0.5f, 1.0 },
        { "held", 1.0f, 0.54f, 1.0 },
        { "falling", 1.0f, 0.575f, 0.5 },
        { "at the window's end", 1.0f, 0.6f, -1 },
    };
    for (bool vibrato : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.what) + (vibrato ? ", with vibrato" : ""));
            RampGenerator ramp (vibrato);
            std::vector<float> row (kStride, 0.0f);
            row[0] = 3000.0f;
            row[5] = c.flag;
            row[7] = 1.0f;
            row[8] = c.offset;
            // 32 frames are two full cycles, so the last frame has the position at which the
            // warm-up ended.
            const int j = (ramp.warmup + 32) % 16;   // after two cycles of the same row
            float out[2];
            for (int f = 0; f <= 32; ++f)
            {
                const RealtimePitchFrame frame { row.data(), 0.0f, 0.0f, 0 };
                ASSERT_EQ (RealtimePitchProcess (ramp.g.get(), &frame, out), 0);
            }
            const double F = j * 0.125;
            // The pitch before anchoring. It doesn't depend on the fed-back output, because the
            // network's weights are zero.
            const double w = j >= 8 ? ramp.pitch (j) : ramp.pitch (j) * F + ramp.pitch (j + 16) * (1 - F);
            const double v = j >= 8 ? ramp.vibrato (j) : ramp.vibrato (j) * F + ramp.vibrato (j + 16) * (1 - F);
            // Anchoring changes the pitch alone; the reported vibrato stays as predicted.
            EXPECT_EQ (out[1], float (v));
            if (c.k < 0)
                EXPECT_EQ (out[0], float (w));
            else if (c.k == 1.0)
                EXPECT_EQ (out[0], 3000.0f + float (v));   // the note pitch plus the vibrato component
            else
                EXPECT_NEAR (out[0], w - (w - v - 3000.0) * c.k, 0.05);
        }
}

/** The curve the neutral model must sing: each step predicts the note pitch of its row (the initial
    row's column 1 during the warm-up), the cycle's start value holds, the previous cycle's fades
    out over 8 frames, and the anchoring pulls toward the note pitch. */
std::vector<float> neutralExpectation (const std::vector<float>& rows, int stride, int frames, int warmup,
                                       float initialColumn1)
{
    // The warm-up steps come first, so that indices here are the generator's own step numbers.
    std::vector<double> predicted (size_t (warmup), initialColumn1);
    std::vector<float> out;
    for (int f = 0; f < frames; ++f)
    {
        const float* row = rows.data() + size_t (f) * size_t (stride);
        // Added before the lookup, because at j = 0 the cycle's start is this very frame.
        predicted.push_back (row[0]);
        const int s = warmup + f, j = s % 16;
        auto at = [&] (int step) { return step >= 0 ? predicted[size_t (step)] : 0.0; };
        const double F = j * 0.125;
        double w = j >= 8 ? at (s - j) : at (s - j) * F + at (s - j - 16) * (1 - F);
        if (row[5] > 0.5f)
        {
            const float L = row[7], P = row[8], b = 0.5f * L, a = std::max (0.0f, b - 0.05f);
            const float end = std::min (L, b + 0.1f), c = std::min (0.7f * L, b + 0.05f);
            if (a <= P && P < end)
            {
                const float k = P < b ? (P - a) / (b - a) : (P < c ? 1.0f : 1.0f - (P - c) / (end - c));
                // Uses float operands like the frame algorithm, so that the rounding agrees and
                // the test can ask for equality. The 0.0f stands where the vibrato would be.
                w = float (w) - (float (w) - 0.0f - row[0]) * k;
            }
        }
        out.push_back (float (w));
    }
    return out;
}

TEST (RealtimePitch, NeutralModelSingsTheWrittenPitch)
{
    const auto model =
        create (voicegen::PitchModelFile (voicegen::PitchNeutralShape(), voicegen::PitchWeights::neutral));
    ASSERT_NE (model, nullptr);
    PitchModelInfo info {};
    PitchModelGetInfo (model.get(), &info);
    ASSERT_EQ (info.singerCount, 7);
    // Notes of whole cents with silences, 0.2 to 0.6 s each.
    const std::vector<PhonemeTiming> list {
        timing (0.0, 0.3, 0.0f, "sil"),         timing (0.3, 0.35, 300.0f, "k", 1),
        timing (0.35, 0.7, 300.0f, "a", 0, 1),  timing (0.7, 1.1, -500.0f, "a", 1, 1),
        timing (1.1, 1.3, 0.0f, "sil"),         timing (1.3, 1.9, 1200.0f, "o", 1, 1),
        timing (1.9, 2.3, -8000.0f, "e", 1, 1), timing (2.3, 2.5, 8191.0f, "i", 1, 1),
    };
    int32_t frames = 0;
    // The rows come from the model's own curve stage, so their stride is read from the model info
    // and not from kStride. 2.5 s at 5 ms a frame makes 500 frames.
    const auto rows = runCurve (model.get(), list, frames);
    ASSERT_EQ (frames, 500);

    const auto expected =
        neutralExpectation (rows, info.curveStride, frames, NetworkWarmupSteps (model->realtimeNetwork), 0.0f);
    // The first and last of the seven singers must give the same curve.
    for (int singer : { 0, 6 })
    {
        SCOPED_TRACE (singer);
        const std::vector<float> zeros (size_t (info.curveStride), 0.0f);
        const auto g = generator (model.get(), zeros.data(), singer);
        ASSERT_NE (g, nullptr);
        // Starts as long settled: the warm-up ran on a zero row, and the first written pitch is 0
        // too.
        int sinceChange = 1000;
        for (int f = 0; f < frames; ++f)
        {
            const float* row = rows.data() + size_t (f) * size_t (info.curveStride);
            sinceChange = f > 0 && row[0] != row[-info.curveStride] ? 0 : sinceChange + 1;
            const RealtimePitchFrame frame { row, 0.0f, 0.0f, singer };
            float out[2];
            ASSERT_EQ (RealtimePitchProcess (g.get(), &frame, out), 0);
            ASSERT_EQ (out[0], expected[size_t (f)]) << "frame " << f;
            ASSERT_EQ (out[1], 0.0f);
            // The slowest case is a change one step after a cycle starts: 15 frames until the next
            // cycle picks it up, then 8 until its fade ends, 23 in all. From then on the output
            // must equal the written pitch exactly.
            if (sinceChange >= 23)
            {
                ASSERT_EQ (out[0], row[0]) << "frame " << f << ", " << sinceChange << " frames after a change";
            }
        }
    }
}
}   // namespace

}   // namespace realtimePitchTest
