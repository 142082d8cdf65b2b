/*
 * Builds vocoder models from shapes and seeded tensors and checks what the loader makes of them. A
 * shape and its tensors become a JSON document, load reads it with the kernel table of one level,
 * and the loaded layers, delays and statistics are compared with the same tensors or with
 * hand-computed numbers. The refusal cases edit a valid document in place and pass it through the
 * flat create, which answers null where load would throw. The delay test goes round the loader: it
 * fills a model by hand and runs the delay computation alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/synthlib/core/VocoderFixtures.h"
#include "synthlib/core/ModelKeys.h"

using namespace Dorn;
using namespace Dorn::vocodertest;
namespace mk = Dorn::modelkeys;

namespace
{
// Returns a reference into the document itself, so an edit through it changes what is serialized
// later. The key must already be present and hold an object: operator[] would insert a null for an
// absent one, and a null cannot be read as an object.
picojson::object& member (picojson::object& o, const mk::FixedKey& key)
{
    return o[key.digest].get<picojson::object>();
}

// Goes two levels down, since the hyperparameters lie inside the generator object, whereas the
// weights lie at the top of the document.
picojson::object& hyper (picojson::object& doc)
{
    return member (member (doc, mk::kVocGenerator), mk::kVocHyperparameters);
}

// References into the weights end with the document, so an edit must be finished while that
// document is alive.
picojson::object& weights (picojson::object& doc)
{
    return member (doc, mk::kVocWeights);
}

// JSON numbers are doubles in picojson, hence the conversion of each element. Nothing is checked
// here, so that zeros, negative values and lists of the wrong length can be written on purpose.
picojson::value ints (std::vector<int> values)
{
    picojson::array a;
    for (int v : values)
        a.emplace_back (double (v));
    return picojson::value (a);
}

/** A document of the small shape with seeded weights. */
picojson::object smallDocument (voicegen::VocoderModelShape shape = smallShape())
{
    // The same shape goes to both calls, because the tensor sizes have to agree with the
    // hyperparameters written beside them.
    return voicegen::VocoderModelDocument (shape, voicegen::VocoderSeededTensors (shape, 5, 0.5f));
}

/** A loader level that keeps floats, and one that keeps halves when this machine has it. */
std::vector<int> loaderLevels()
{
    // Level 1 is used without asking, while level 0 joins only if the machine lists it. Without
    // level 0 the tests still pass, but their checks on half matrices are then not exercised.
    std::vector<int> levels { 1 };
    for (int level : kerneltest::availableLevels())
        if (level == 0)
            levels.push_back (0);
    return levels;
}
}   // namespace

// Fills only layer geometry, no weights, and compares the computed delays with numbers worked out
// by hand. Each delay is counted in steps at the rate of its own stage, so it is multiplied by the
// stride whenever the signal passes an upsampling layer.
TEST (VocoderDelays, FollowTheLayersOfEachStage)
{
    // Kernel 3, factors 2, 2, 2, 2 with upsampling kernels 4, dilations 1, 3, 5, no second convolutions.
    VocoderModel m;
    m.kernelSize = 3;
    // Padding decides how far a layer looks ahead: a kernel of 3 with dilation d spans 2d + 1
    // steps, and padding d leaves d of them after the current step.
    auto direct = [] (VocoderConvLayer& l, int32_t kernel, int32_t stride, int32_t dilation, int32_t padding)
    {
        l.kernelSize = kernel;
        l.stride = stride;
        l.dilation = dilation;
        l.padding = padding;
    };
    direct (m.sourceInput, 3, 1, 1, 1);
    direct (m.input, 3, 1, 1, 1);
    for (auto& down : m.sourceDown)
        direct (down.conv, 4, 2, 1, 1);
    for (int s = 0; s < 4; ++s)
    {
        m.upsample[s].kernelSize = 4;
        m.upsample[s].stride = 2;
        m.upsample[s].upsampleOffset = 1;
        // The padding below equals the dilation, so the three units of a stage add 1, 3 and 5
        // steps.
        const int dilations[] = { 1, 3, 5 };
        for (int u = 0; u < 3; ++u)
            direct (m.residual[3 * s + u].first, 3, 1, dilations[u], dilations[u]);
    }
    // Has to follow the whole setup, because the delays of a stage build on those of the stage
    // before it.
    VocoderModelComputeDelays (m);

    EXPECT_EQ (m.input.outputDelay, 1);
    // Stage 0 starts with the delay 1 of the input layer. Upsampling gives 1 * 2 + 1 = 3, and the
    // units raise it to 4, 7 and 12. Stage 1 then starts at 12: 12 * 2 + 1 = 25, units 26, 29, 34.
    // Stage 2 gives 69 and ends at 78, stage 3 gives 157 and ends at 166.
    const int stageDelays[] = { 1, 12, 34, 78 };
    const int unitDelays[] = { 4, 7, 12, 26, 29, 34, 70, 73, 78, 158, 161, 166 };
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ (m.upsample[s].stageInputDelay, stageDelays[s]) << "stage " << s;
    for (int u = 0; u < 12; ++u)
        EXPECT_EQ (m.residual[u].first.outputDelay, unitDelays[u]) << "unit " << u;
    // The last unit ends at 166, and the output convolution with kernel 3 waits one more step.
    EXPECT_EQ (m.latency, 167);
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_EQ (m.sourceDown[j].conv.outputDelay, 2) << "source layer " << j;
        EXPECT_EQ (m.sourceDown[j].conv.inputDelay, 4) << "source layer " << j;
    }

    // A down-sampling kernel that reaches past what its input has finished is refused.
    m.sourceDown[0].conv.kernelSize = 20;
    EXPECT_THROW (VocoderModelComputeDelays (m), std::runtime_error);
}

// Loads one document at each loader level and checks the scalars, the delays, the panel widths and
// then every weight. The delays must not depend on the level; only the element type of the
// matrices does.
TEST (VocoderModelLoad, RealisticShapeAtEveryLevel)
{
    // 256 channels, 25 features, kernels 3 and 3, rates 5, 4, 4, 2 with kernels 2r, dilations 1, 3, 5.
    const voicegen::VocoderModelShape shape;
    const auto tensors = voicegen::VocoderSeededTensors (shape, 3, 0.5f);
    const auto document = voicegen::VocoderModelDocument (shape, tensors);
    for (const int level : loaderLevels())
    {
        SCOPED_TRACE ("level " + std::to_string (level));
        const auto m = load (document, level);
        EXPECT_EQ (m->featureCount, 25);
        EXPECT_EQ (m->secondKernelSize, 3);
        EXPECT_EQ (m->featureStatCount, 25);
        EXPECT_EQ (m->sampleRate, 32000);
        // The hop is the product of the rates: 5 * 4 * 4 * 2 = 160 output samples for one feature
        // frame.
        EXPECT_EQ (m->hopSize, 160);
        // stage 0: 1 * 5 + 3 = 8, units 10, 14, 20; stage 1: 82, units 84, 88, 94; stage 2: 378, units
        // 380, 384, 390; stage 3: 781, units 783, 787, 793; plus 1 for the output convolution.
        EXPECT_EQ (m->latency, 794);
        // Stage 3 starts with what stage 2 ends with, 390, still counted before the upsampling by
        // 2: 390 * 2 + 1 = 781.
        EXPECT_EQ (m->upsample[3].stageInputDelay, 390);
        EXPECT_EQ (m->residual[11].second.outputDelay, 793);
        EXPECT_EQ (m->input.taps[0]->isHalf(), level == 0);

        // Panel widths: 16 for the source input, stages 1 to 3 and the residual units; 96 elsewhere.
        EXPECT_EQ (m->sourceInput.taps[0]->panelWidth, 16);
        EXPECT_EQ (m->input.taps[0]->panelWidth, 96);
        EXPECT_EQ (m->upsample[0].taps[0]->panelWidth, 96);
        for (int s = 1; s < 4; ++s)
            EXPECT_EQ (m->upsample[s].taps[0]->panelWidth, 16);
        EXPECT_EQ (m->residual[0].first.taps[0]->panelWidth, 16);
        EXPECT_EQ (m->output.conv.taps[0]->panelWidth, 96);

        // Every layer holds its tensor in tap order, the upsampling layers in transposed order.
        expectLayerHolds (m->sourceInput, tensors.sourceInput, 16, 1, 3, false);
        expectLayerHolds (m->input, tensors.input, 256, 25, 3, false);
        for (int j = 0; j < 3; ++j)
            expectLayerHolds (m->sourceDown[j].conv, tensors.source[size_t (j)], m->sourceDown[j].outChannels,
                              m->sourceDown[j].inChannels, m->sourceDown[j].kernelSize, false);
        // Rows are outputs and columns are inputs. Each stage halves the channels, 256 to 128, 64,
        // 32 and 16, so stage 3 has 16 rows and 32 columns.
        for (int s = 0; s < 4; ++s)
            expectLayerHolds (m->upsample[s], tensors.upsample[size_t (s)], 128 >> s, 256 >> s,
                              shape.upsampleKernelSizes[size_t (s)], true);
        for (int u = 0; u < 12; ++u)
        {
            // Units lie flat, three to a stage, so u / 3 is the stage: unit 7 belongs to stage 2
            // and is 128 >> 2 = 32 channels wide.
            const int32_t width = 128 >> (u / 3);
            expectLayerHolds (m->residual[u].first, tensors.unitFirst[size_t (u)], width, width, 3, false);
            expectLayerHolds (m->residual[u].second, tensors.unitSecond[size_t (u)], width, width, 3, false);
        }
        expectLayerHolds (m->output.conv, tensors.output, 1, 16, 3, false);
    }
}

// Writes the same tensors as floats, halves and plain JSON arrays and expects equal layers from
// each. The values are rounded to half first; otherwise the half form, or a level that keeps
// halves, would differ from the source by rounding alone.
TEST (VocoderModelLoad, EveryTensorFormLoadsTheSameWeights)
{
    auto shape = smallShape();
    auto tensors = voicegen::VocoderSeededTensors (shape, 9, 0.5f);
    voicegen::VocoderTensorsRoundToHalf (tensors);   // values every form keeps exactly
    for (const int level : loaderLevels())
        for (const auto form : { voicegen::TensorForm::f32, voicegen::TensorForm::f16, voicegen::TensorForm::array })
        {
            SCOPED_TRACE ("level " + std::to_string (level) + ", form " + std::to_string (int (form)));
            shape.form = form;
            const auto m = load (voicegen::VocoderModelDocument (shape, tensors), level);
            // Transposed layers read every form inputs-major.
            for (int s = 0; s < 4; ++s)
                expectLayerHolds (m->upsample[s], tensors.upsample[size_t (s)], 128 >> s, 256 >> s,
                                  shape.upsampleKernelSizes[size_t (s)], true);
            expectLayerHolds (m->input, tensors.input, 256, 4, 3, false);
            // Unit 4 is the middle unit of stage 1, hence 64 channels.
            expectLayerHolds (m->residual[4].first, tensors.unitFirst[4], 64, 64, 3, false);
            // Arrays always get the default panel width.
            const int32_t expected = form == voicegen::TensorForm::array ? 96 : 16;
            EXPECT_EQ (m->upsample[2].taps[0]->panelWidth, expected);
            EXPECT_EQ (m->residual[4].first.taps[0]->panelWidth, expected);
        }
}

// Checks the table that the output layer keeps beside its tap matrices: one row of 16 weights for
// each tap, in the loader's reversed tap order, padded with zero rows up to a power of two.
// Kernels 1, 2 and 8 need no padding, while 5 does.
TEST (VocoderModelLoad, OutputTapTable)
{
    for (const int K : { 1, 2, 5, 8 })
        for (const int level : loaderLevels())
        {
            SCOPED_TRACE ("kernel " + std::to_string (K) + ", level " + std::to_string (level));
            auto shape = smallShape();
            shape.kernelSize = K;
            auto tensors = voicegen::VocoderSeededTensors (shape, 21, 0.5f);
            // Lets the float table be compared exactly at both levels, also where the matrices
            // hold halves.
            voicegen::VocoderTensorsRoundToHalf (tensors);
            const auto m = load (voicegen::VocoderModelDocument (shape, tensors), level);
            const auto& out = m->output;
            // The smallest power of two that is not below the kernel: K = 5 gives 8 rows and the
            // mask 7, K = 1 gives one row and the mask 0. With such a count, index & mask wraps an
            // index into the table.
            int rows = 1;
            while (rows < K)
                rows *= 2;
            EXPECT_EQ (out.tapTableRows, rows);
            EXPECT_EQ (out.tapTableMask, rows - 1);
            EXPECT_EQ (out.tapTableHalf != nullptr, level == 0);
            // Row i holds file tap K - 1 - i; the rows past the kernel are zero.
            for (int i = 0; i < rows; ++i)
                for (int k = 0; k < 16; ++k)
                {
                    // The file tensor runs through all taps of one channel before the next. With K
                    // = 5, row 0 and channel 2 read element 2 * 5 + 4 = 14, the last tap of that
                    // channel.
                    const float expected = i < K ? tensors.output.weight[size_t (k * K + (K - 1 - i))] : 0.0f;
                    EXPECT_EQ (out.tapTable[i * 16 + k], expected) << "row " << i << ", weight " << k;
                    if (out.tapTableHalf != nullptr)
                    {
                        EXPECT_EQ (out.tapTableHalf[i * 16 + k], FloatToHalfPortable (expected));
                    }
                }
            // The output bias holds one value in a row of 8.
            EXPECT_EQ (out.conv.bias.cols, 1);
            EXPECT_EQ (out.conv.bias.stride, 8);
            EXPECT_EQ (out.conv.bias.data[0], tensors.output.bias[0]);
        }
}

// Checks where the feature means and deviations come from: the document, if it carries them,
// otherwise a built-in set of 20.
TEST (VocoderModelLoad, Statistics)
{
    struct Case
    {
        const char* name;
        int featureCount;
        bool statistics;
        voicegen::TensorForm form;
        int dropMeans;
        int expectedCount;   // 0: refused
    };
    // The built-in set serves 20 features and also 4, with the count staying 20, but it cannot
    // cover 24. Statistics from the file load only as a float-tagged string, although weights may
    // also be halves or arrays.
    const Case cases[] = {
        { "built-in for 20 features", 20, false, voicegen::TensorForm::f32, 0, 20 },
        { "built-in for fewer features", 4, false, voicegen::TensorForm::f32, 0, 20 },
        { "built-in for more features", 24, false, voicegen::TensorForm::f32, 0, 0 },
        { "the file's 24", 24, true, voicegen::TensorForm::f32, 0, 24 },
        { "a half-tagged string", 24, true, voicegen::TensorForm::f16, 0, 0 },
        { "an array", 24, true, voicegen::TensorForm::array, 0, 0 },
        { "too few means", 24, true, voicegen::TensorForm::f32, 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto shape = smallShape();
        shape.featureCount = c.featureCount;
        shape.statistics = c.statistics;
        shape.statisticsForm = c.form;
        auto tensors = voicegen::VocoderSeededTensors (shape, 4, 0.5f);
        // Dropping one mean leaves 23 for 24 features. The count is subtracted unsigned, so
        // dropMeans must not exceed the number of means.
        tensors.means.resize (tensors.means.size() - size_t (c.dropMeans));
        const auto document = voicegen::VocoderModelDocument (shape, tensors);
        if (c.expectedCount == 0)
        {
            EXPECT_FALSE (flatCreateAccepts (document));
            continue;
        }
        const auto m = load (document, 1);
        EXPECT_EQ (m->featureStatCount, c.expectedCount);
        if (c.statistics)
        {
            EXPECT_EQ (m->featureMeans, tensors.means);
            EXPECT_EQ (m->featureStds, tensors.stds);
        }
        else
        {
            // The first mean and the last deviation mark both ends of the built-in set.
            EXPECT_EQ (m->featureMeans[0], -6.1282516f);
            EXPECT_EQ (m->featureStds[19], 4.465643f);
        }
    }
}

// Loads variants of one shape with parts left out and compares their latencies, so that each
// omission shows up as a known difference in steps.
TEST (VocoderModelLoad, OptionalParts)
{
    auto shape = smallShape();
    shape.secondConvolutions = true;
    auto tensors = voicegen::VocoderSeededTensors (shape, 8, 0.5f);
    tensors.input.bias.clear();   // written without a bias

    // Without the second kernel size the second convolutions take the first one's.
    auto document = voicegen::VocoderModelDocument (shape, tensors);
    const auto withSecond = load (document, 1);
    EXPECT_EQ (withSecond->secondKernelSize, 3);
    EXPECT_EQ (withSecond->residual[10].second.kernelSize, 3);
    for (int r = 0; r < 256; ++r)
        ASSERT_EQ (withSecond->input.bias.data[r], 0.0f);   // an absent bias is zero

    // A unit without its second convolution adds nothing to the delays.
    auto& unit = weights (document)[mk::kVocResidualGroups.digest]
                     .get<picojson::array>()[3]
                     .get<picojson::array>()[1]
                     .get<picojson::object>();
    // Group 3, unit 1 is residual[3 * 3 + 1], that is unit 10. The edit changes only the document;
    // the model loaded before it keeps its second convolution and serves as the reference.
    unit.erase (mk::kVocUnitSecond.digest);
    const auto without = load (document, 1);
    EXPECT_EQ (without->residual[10].hasSecond, 0);
    EXPECT_EQ (without->residual[9].hasSecond, 1);
    // Stage 3 already runs at the output rate, so the missing step is not multiplied by any later
    // factor.
    EXPECT_EQ (without->latency, withSecond->latency - 1);   // kernel 3: one step
    EXPECT_EQ (without->residual[10].first.outputDelay, withSecond->residual[10].first.outputDelay);

    shape.writeSecondKernelSize = true;
    shape.secondKernelSize = 5;
    // The tensors are made anew because the second convolutions now need five taps instead of
    // three.
    const auto five = load (voicegen::VocoderModelDocument (shape, voicegen::VocoderSeededTensors (shape, 8, 0.5f)), 1);
    // Kernel 5 looks two steps ahead instead of one. A step in stage 0 still passes the rates 4, 4
    // and 2 and counts 32 at the output; one in stage 1 counts 8, in stage 2 it counts 2, in stage
    // 3 it counts 1. With three units in each stage that makes 3 * 43 = 129.
    EXPECT_EQ (five->secondKernelSize, 5);
    // Each second convolution is one step longer, counted at its stage's rate: 3 x (32 + 8 + 2 + 1).
    EXPECT_EQ (five->latency, withSecond->latency + 129);
}

// Applies one edit at a time to a valid document and expects the flat create to answer null, then
// does the same with texts and a container that cannot be read.
TEST (VocoderModelLoad, RefusesBadInput)
{
    using Edit = std::function<void (picojson::object&)>;
    // The edit keeps a reference to the key and a copy of the value. The key must therefore
    // outlive the case table, as the constants of the key namespace do.
    auto setHyper = [] (const mk::FixedKey& key, picojson::value v)
    { return Edit ([&key, v] (picojson::object& d) { hyper (d)[key.digest] = v; }); };
    auto layerWeight = [] (picojson::object& d) -> picojson::value&
    { return member (weights (d), mk::kVocInput)[mk::kVocLayerWeight.digest]; };
    struct Case
    {
        const char* name;
        Edit edit;
    };
    // Some values pass the simpler checks on purpose. The factors -5, -4, 4, 2 and 10, 8, 2 still
    // multiply to 160, so the sign and the count have to be checked apart from the product. The
    // dilation 2000000000 fits 32 bits, but a kernel of 3 would reach twice as far, which does
    // not.
    const Case cases[] = {
        { "no output layer", [] (picojson::object& d) { weights (d).erase (mk::kVocOutput.digest); } },
        { "two source layers",
          [] (picojson::object& d) { weights (d)[mk::kVocSourceLayers.digest].get<picojson::array>().pop_back(); } },
        { "three upsampling layers",
          [] (picojson::object& d) { weights (d)[mk::kVocUpsampleLayers.digest].get<picojson::array>().pop_back(); } },
        { "a group of two units",
          [] (picojson::object& d)
          { weights (d)[mk::kVocResidualGroups.digest].get<picojson::array>()[2].get<picojson::array>().pop_back(); } },
        { "a unit without its first layer",
          [] (picojson::object& d)
          {
              weights (d)[mk::kVocResidualGroups.digest]
                  .get<picojson::array>()[0]
                  .get<picojson::array>()[0]
                  .get<picojson::object>()
                  .erase (mk::kVocUnitFirst.digest);
          } },
        { "a short weight tensor",
          [&] (picojson::object& d)
          {
              // The input layer of the small shape needs 256 * 4 * 3 = 3072 values, so this is one
              // too few. The integer case below has the full 3072, which leaves its type as the
              // only thing wrong.
              std::vector<float> values (256 * 4 * 3 - 1, 0.1f);
              layerWeight (d) = voicegen::TensorValue (values);
          } },
        { "a short bias",
          [] (picojson::object& d)
          {
              // One value short of the 256 output channels. An absent bias loads as zeros, but a
              // present one must be complete.
              member (weights (d), mk::kVocInput)[mk::kVocLayerBias.digest] =
                  voicegen::TensorValue (std::vector<float> (255, 0.0f));
          } },
        { "an integer weight tensor",
          [&] (picojson::object& d)
          { layerWeight (d) = voicegen::TensorValue (std::vector<float> (3072, 1.0f), voicegen::TensorForm::s32); } },
        { "a number for a weight", [&] (picojson::object& d) { layerWeight (d) = picojson::value (1.0); } },
        { "bad base64",
          [&] (picojson::object& d) { layerWeight (d) = picojson::value (std::string ("*F32AAA*AAAA")); } },
        { "a bias of another tag",
          [] (picojson::object& d) {
              member (weights (d), mk::kVocInput)[mk::kVocLayerBias.digest] =
                  picojson::value (std::string ("*S32AAAA"));
          } },
        { "factor 0", setHyper (mk::kVocUpsampleFactors, ints ({ 0, 4, 4, 2 })) },
        { "negative factor", setHyper (mk::kVocUpsampleFactors, ints ({ -5, -4, 4, 2 })) },
        { "factors of product 150", setHyper (mk::kVocUpsampleFactors, ints ({ 5, 5, 3, 2 })) },
        { "three factors", setHyper (mk::kVocUpsampleFactors, ints ({ 10, 8, 2 })) },
        { "128 channels", setHyper (mk::kVocChannels, picojson::value (128.0)) },
        { "kernel size 0", setHyper (mk::kVocKernelSize, picojson::value (0.0)) },
        { "second kernel size 0", setHyper (mk::kVocSecondKernelSize, picojson::value (0.0)) },
        { "upsampling kernel 0", setHyper (mk::kVocUpsampleKernelSizes, ints ({ 5, 0, 4, 2 })) },
        { "dilation 0", setHyper (mk::kVocDilationLists, picojson::value (picojson::array { ints ({ 1, 0, 3 }) })) },
        { "two dilations", setHyper (mk::kVocDilationLists, picojson::value (picojson::array { ints ({ 1, 2 }) })) },
        { "no dilation lists", setHyper (mk::kVocDilationLists, picojson::value (picojson::array {})) },
        { "a huge dilation",
          setHyper (mk::kVocDilationLists, picojson::value (picojson::array { ints ({ 1, 2, 2000000000 }) })) },
        { "negative feature count", setHyper (mk::kVocFeatureCount, picojson::value (-1.0)) },
        { "a string for the channels", setHyper (mk::kVocChannels, picojson::value (std::string ("256"))) },
        { "a down-sampling kernel past its delays", setHyper (mk::kVocUpsampleKernelSizes, ints ({ 5, 4, 4, 20 })) },
        { "no weights", [] (picojson::object& d) { d.erase (mk::kVocWeights.digest); } },
        { "no hyperparameters",
          [] (picojson::object& d) { member (d, mk::kVocGenerator).erase (mk::kVocHyperparameters.digest); } },
    };
    const auto valid = smallDocument();
    // Proves the starting point loads; without this, a refusal below could have a cause other than
    // its edit.
    ASSERT_TRUE (flatCreateAccepts (valid));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh copy for each case keeps one edit from leaking into the next.
        auto document = valid;
        c.edit (document);
        EXPECT_FALSE (flatCreateAccepts (document));
    }

    // Texts that are no model document at all.
    for (const std::string& text : { std::string ("[1, 2, 3]"), std::string ("{\"a\":"), std::string ("VHNV\x01\x02") })
        EXPECT_EQ (VocoderModelCreate (text.data(), int32_t (text.size())), nullptr) << text;
    EXPECT_EQ (VocoderModelCreate (nullptr, -1), nullptr);
    const auto file = voicegen::VocoderModelFile (smallShape(), voicegen::VocoderZeroTensors (smallShape()), 77);
    EXPECT_EQ (VocoderModelCreate (file.data(), int32_t (file.size() / 2)), nullptr);   // truncated container
    // The same bytes at full length must load, which shows that the cut caused the refusal above.
    VocoderModelHandle whole = VocoderModelCreate (file.data(), int32_t (file.size()));
    EXPECT_NE (whole, nullptr);
    VocoderModelDestroy (whole);
}

TEST (VocoderModelLoad, DestroyAcceptsEmptyHandles)
{
    VocoderModelDestroy (nullptr);
    // A handle is a pointer to a cell that holds the model pointer, so it can be empty in two
    // ways. The cell has to come from new, because the destroy call frees it.
    VocoderModelHandle cell = new VocoderModel*(nullptr);
    VocoderModelDestroy (cell);   // frees only the cell
}

// Checks that numbers are cut toward zero, so 3.9 gives 3 and -2.5 gives -2, not -3. An empty list
// is a valid answer, whereas an absent one throws, and a string is not converted even if it spells
// a number.
TEST (VocoderModelLoad, IntegerLists)
{
    picojson::object o;
    o["list"] = picojson::value (picojson::array { picojson::value (3.9), picojson::value (-2.5) });
    o["empty"] = picojson::value (picojson::array {});
    o["text"] = picojson::value (picojson::array { picojson::value (std::string ("1")) });
    const ModelObject object (o, "test");
    EXPECT_EQ (ConfigReadIntList (object, "list"), (std::vector<int32_t> { 3, -2 }));
    EXPECT_TRUE (ConfigReadIntList (object, "empty").empty());
    EXPECT_THROW (ConfigReadIntList (object, "text"), std::runtime_error);
    EXPECT_THROW (ConfigReadIntList (object, "absent"), std::runtime_error);
}
