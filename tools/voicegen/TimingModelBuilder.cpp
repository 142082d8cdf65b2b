/*
 * Turns a timing model's sizes into named weight arrays, a JSON document and finally a model file.
 * The layer table is the one source of names and sizes: the zero weights are allocated from it,
 * and the seeded weights start as zero weights and are then overwritten. The document step writes
 * whatever arrays it is given, so they should come from the same shape.
 */
#include "tools/voicegen/TimingModelBuilder.h"

#include <random>

namespace voicegen
{
// The numbered conv and cond layers both give 2 * W values. With the default widths (82, 32, 4),
// pre1 holds 32 x 82 = 2624 weights and conv1 holds 64 x 32 x 3 = 6144.
std::vector<TimingLayerShape> TimingLayerShapes (const TimingModelShape& s)
{
    const int32_t W = s.hiddenWidth, C = s.conditionWidth;
    return { { "pre1", s.inputWidth, W, 1 }, { "pre2", W, W, 1 },      { "conv1", W, 2 * W, 3 },
             { "cond1", C, 2 * W, 1 },       { "conv2", W, 2 * W, 3 }, { "cond2", C, 2 * W, 1 },
             { "conv3", W, 2 * W, 3 },       { "cond3", C, 2 * W, 1 }, { "linear", W, 3, 1 } };
}

TimingWeights TimingZeroWeights (const TimingModelShape& shape)
{
    TimingWeights w;
    for (const auto& l : TimingLayerShapes (shape))
    {
        w[std::string (l.name) + ".weight"].assign ((size_t) l.out * (size_t) l.in * (size_t) l.taps, 0.0f);
        w[std::string (l.name) + ".bias"].assign ((size_t) l.out, 0.0f);
    }
    return w;
}

TimingWeights TimingSeededWeights (const TimingModelShape& shape, uint32_t seed, float scale)
{
    std::mt19937 rng (seed);
    auto w = TimingZeroWeights (shape);
    // Walking the weight map itself would go in key order, with "cond1.bias" first, and give other
    // values for the same seed.
    for (const auto& l : TimingLayerShapes (shape))   // fixed order, so the draw is reproducible
        for (const char* part : { ".weight", ".bias" })
            for (auto& x : w[std::string (l.name) + part])
                x = (float) ((double) rng() / 4294967295.0 * 2.0 - 1.0) * scale;
    return w;
}

std::string TimingModelDocument (const TimingModelShape& shape, const TimingWeights& weights, TensorForm form)
{
    using namespace modelkeys;
    picojson::object durations;
    for (const auto& [symbol, seconds] : shape.durations)
        durations[symbol] = picojson::value (seconds);
    KeyedObject sizes, tensors, root;
    sizes.set (kTmInputWidth, picojson::value ((double) shape.inputWidth))
        .set (kTmHiddenWidth, picojson::value ((double) shape.hiddenWidth))
        .set (kTmConditionWidth, picojson::value ((double) shape.conditionWidth));
    for (const auto& [name, values] : weights)
        tensors.setNamed (name, TensorValue (values, form));
    root.set (kTmDurations, picojson::value (durations))
        .set (kTmSizes, sizes.value())
        .set (kTmWeights, tensors.value());
    return root.serialize();
}

// The seed reaches only the container; the weights are already final, and they are written in the
// default f32 form.
std::vector<uint8_t> TimingModelFile (const TimingModelShape& shape, const TimingWeights& weights, uint32_t seed)
{
    return EncodeModelContainer (TimingModelDocument (shape, weights), "VTMG", seed);
}
}   // namespace voicegen
