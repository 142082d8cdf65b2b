/*
 * Turns a model document into a filled VocoderModel. The load checks the hyperparameters first,
 * because they give the shapes of the convolutions it then places in the model's arena; the delays
 * come next, since they are derived from the loaded layers, and the feature statistics last. The
 * kernel table has to be in the model before any of this: the layers keep its address, and its
 * level decides how weights are stored. Failures travel as exceptions, which free the half-built
 * model on the way, and the flat create function turns them into a null handle.
 */
#include "synthlib/core/VocoderModel.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "synthlib/core/ModelDocument.h"
#include "synthlib/core/ModelKeys.h"

namespace
{
using namespace Dorn::modelkeys;
using Dorn::ModelObject;
using Dorn::VocoderActivation;
using Dorn::VocoderConvLayer;

/** Steps of look-back or delay past this are refused: no ring of the generator could hold them. */
constexpr int64_t kMaxVocoderDelay = int64_t (1) << 24;

constexpr const char* kLabel = "vocoder model";

// Rounds up only for a not negative and b positive: 7 / 2 gives 3 with a remainder, so 4. Both
// hold for the delays, which start at 0 or more, and for the strides, which are at least 1.
int64_t ceilDiv (int64_t a, int64_t b)
{
    return a / b + (a % b != 0 ? 1 : 0);
}

ModelObject elementObject (const picojson::value& v)
{
    return ModelObject (v.get<picojson::object>(), kLabel);
}

// Checks a lower bound only, so callers may index entries 0 to count - 1 without a test of their
// own, and extra entries are ignored.
const picojson::array& requireElements (const ModelObject& where, const FixedKey& key, size_t count)
{
    const picojson::array& elements = where.requireArray (key);
    if (elements.size() < count)
        where.fail (std::string (key.name) + " has too few entries");
    return elements;
}

// Takes 64 bits so that a product or sum is compared with the limit before it is narrowed. The
// limit itself still passes.
int32_t checkedDelay (int64_t v)
{
    if (v < 0 || v > kMaxVocoderDelay)
        throw std::runtime_error ("vocoder model: a layer delay is out of range");
    return static_cast<int32_t> (v);
}

/** Whether a direct convolution whose input lags its counter by inputLag steps reads only finished
    input steps: its newest read, stride * (N - 1) + dilation * (kernel - 1) steps after the window
    start, may not pass the input's newest finished step. */
bool readsFinishedSteps (const VocoderConvLayer& layer, int64_t inputLag)
{
    // With kernel 7, dilation 1, stride 1, padding 3 and input delay 3 the reach is 6, and 3 + 3 +
    // 0 - 6 = 0 just meets an input lag of 0. One step less padding would read a step that does
    // not exist yet.
    const int64_t reach = int64_t (layer.dilation) * (layer.kernelSize - 1);
    return int64_t (layer.inputDelay) + layer.padding + layer.stride - 1 - reach >= inputLag;
}

}   // namespace

namespace Dorn
{
// Walks the source branch and then the feature branch in the order data flows, carrying the delay
// gathered so far in steps of the current layer's rate. Each layer is tested against the lag of
// the layer before it, so the order of the walk matters.
void VocoderModelComputeDelays (VocoderModel& m)
{
    const int32_t K = m.kernelSize;

    // source convolution and the down-sampling layers
    VocoderConvLayer& source = m.sourceInput;
    source.inputDelay = source.outputDelay = checkedDelay (int64_t (source.kernelSize / 2) * source.dilation);
    bool finished = readsFinishedSteps (source, 0);
    int64_t lag = source.outputDelay;
    for (int j = 0; j < 3; ++j)
    {
        VocoderConvLayer& down = m.sourceDown[j].conv;
        // The lag is counted at the layer's input rate and becomes output steps here. Lag 3,
        // kernel 4 and stride 2 give ceil (5 / 2) = 3, hence an input delay of 6: rounding up
        // keeps the input delay a whole multiple of the stride.
        const int64_t v = ceilDiv (lag + down.kernelSize / 2, down.stride);
        down.outputDelay = checkedDelay (v);
        down.inputDelay = checkedDelay (int64_t (down.stride) * v);
        // This can fail for a kernel that is long for its stride: lag 3, kernel 12 and stride 2
        // give an input delay of 10, and 10 + 1 + 1 - 11 = 1 is below 3.
        finished = finished && readsFinishedSteps (down, lag);
        lag = v;
    }

    // input convolution, stages and residual units
    m.input.inputDelay = m.input.outputDelay = K / 2;
    finished = finished && readsFinishedSteps (m.input, 0);
    // Running delay of the feature branch. It starts at the frame rate and is independent of the
    // source branch until the two are compared in each stage.
    int64_t v = K / 2;
    for (int s = 0; s < 4; ++s)
    {
        VocoderConvLayer& up = m.upsample[s];
        up.stageInputDelay = up.inputDelay = checkedDelay (v);
        // One input step becomes stride output steps, so the delay grows by that factor before the
        // grid shift is added: delay 3, stride 5 and offset 3 give 18.
        v = v * up.stride + up.upsampleOffset;
        up.outputDelay = checkedDelay (v);
        // The source of this stage's rate must be finished where the stage adds it.
        const int64_t sourceLag = s < 3 ? m.sourceDown[2 - s].conv.outputDelay : m.sourceInput.outputDelay;
        // A source that is ready earlier than the stage passes; only one that lags further is
        // refused. The last stage has no down-sampling layer and is compared with the source
        // convolution itself.
        finished = finished && sourceLag <= v;
        for (int u = 0; u < 3; ++u)
        {
            Dorn::VocoderResidualUnit& unit = m.residual[3 * s + u];
            const int64_t unitInputLag = v;
            // The units run in series, so their delays add up: kernel 7 at dilation 3 adds 3 x 3 =
            // 9 steps.
            v += int64_t (unit.first.kernelSize / 2) * unit.first.dilation;
            unit.first.inputDelay = unit.first.outputDelay = checkedDelay (v);
            finished = finished && readsFinishedSteps (unit.first, unitInputLag);
            if (unit.hasSecond)
            {
                const int64_t middleLag = v;
                v += ceilDiv (int64_t (unit.second.kernelSize / 2) * unit.second.dilation, unit.second.stride);
                unit.second.inputDelay = unit.second.outputDelay = checkedDelay (v);
                finished = finished && readsFinishedSteps (unit.second, middleLag);
            }
        }
    }
    m.latency = checkedDelay (v + K / 2);
    // Tested after the whole walk, so a refused model already has its delays filled in; the
    // exception makes the loader discard it.
    if (! finished)
        throw std::runtime_error ("vocoder model: a layer would read steps its input has not produced");
}
}   // namespace Dorn

namespace
{

// Sets the shape by hand, loads the taps and then copies them into flat rows, one per tap. The
// copy needs the loaded matrices, and the half table exists only when those matrices hold halves.
void loadOutputLayer (VocoderModel& m, const ModelObject& object)
{
    Dorn::VocoderOutputLayer& out = m.output;
    VocoderConvLayer& conv = out.conv;
    const int32_t K = m.kernelSize;
    conv.inChannels = Dorn::kVocoderSourceChannels;
    conv.outChannels = 1;
    conv.kernelSize = K;
    conv.stride = 1;
    conv.dilation = 1;
    conv.kernels = &m.kernels;
    Dorn::LoadVocoderConvWeights (object, conv, Dorn::kVocoderSourceChannels, 1, K, m.kernels, m.arena, false,
                                  Dorn::Pelgon::kDefaultPanelWidth);
    conv.padding = K / 2;

    // A kernel of 7 gives 8 rows and the mask 7. The table index below is masked as well, which
    // changes nothing here because i stays below the row count.
    const int32_t rows = static_cast<int32_t> (Dorn::nextPowerOfTwo (K));
    out.tapTableRows = rows;
    out.tapTableMask = rows - 1;
    const int64_t floats = int64_t (rows) * out.tapTableStride;
    out.tapTable = Dorn::ArenaAllocateArray<float> (m.arena, floats);
    const bool halves = Dorn::Pelgon::UsesHalfWeights (m.kernels);
    if (halves)
    {
        out.tapTableHalf = Dorn::ArenaAllocateArray<uint16_t> (m.arena, floats);
    }
    for (int32_t i = 0; i < K; ++i)
    {
        const Dorn::Pelgon::BlockMatrix& tap = *conv.taps[i];
        for (int32_t k = 0; k < Dorn::kVocoderSourceChannels; ++k)
        {
            const int64_t row = int64_t (i & out.tapTableMask) * out.tapTableStride;
            out.tapTable[row + k] = tap.getFloat (0, k);
            // The bit pattern is copied without a conversion. The elementIndex call is needed
            // because the matrix has its own storage order, and reading the data as 16-bit values
            // is valid only under the halves test.
            if (halves)
                out.tapTableHalf[row + k] = static_cast<const uint16_t*> (tap.data())[tap.elementIndex (0, k)];
        }
    }
}

/** A statistics string: the first `count` floats of an "*F32" string, nothing for any other tag. */
std::vector<float> readStatistics (const ModelObject& stats, const FixedKey& key, int32_t count)
{
    const std::string& text = stats.require (key).get<std::string>();
    // An empty list is no error here: load compares the list sizes with the feature count and
    // refuses the model there if it has any features.
    if (! text.starts_with ("*F32"))
        return {};
    std::vector<float> values = Dorn::ModelTensor::typedFloats (stats.require (key)).floats();
    if (values.size() > size_t (count))
        values.resize (size_t (count));
    return values;
}

// Expects a freshly constructed model whose kernel table is set. On a throw the model is left
// partly filled and is fit only for destruction.
void load (VocoderModel& m, const void* blob, int64_t length)
{
    // Comes before the first layer allocates; the matching shrink at the end has to follow the
    // last allocation.
    Dorn::ArenaReserveForLoad (m.arena);

    const picojson::value document = Dorn::ModelDocumentLoad (blob, length);
    const ModelObject root (document.get<picojson::object>(), kLabel);
    const ModelObject wrapper = root.requireObject (kVocGenerator);
    const ModelObject hyper = wrapper.requireObject (kVocHyperparameters);
    const ModelObject weights = root.requireObject (kVocWeights);

    // hyperparameters
    m.featureCount = Dorn::ConfigReadInt (hyper.members(), kVocFeatureCount);
    m.channels = Dorn::ConfigReadInt (hyper.members(), kVocChannels);
    m.kernelSize = Dorn::ConfigReadInt (hyper.members(), kVocKernelSize);
    m.upsampleFactors = Dorn::ConfigReadIntList (hyper, kVocUpsampleFactors);
    m.upsampleKernelSizes = Dorn::ConfigReadIntList (hyper, kVocUpsampleKernelSizes);
    m.extraStageList = Dorn::ConfigReadIntList (hyper, kVocStageList);
    for (const picojson::value& list : hyper.requireArray (kVocDilationLists))
    {
        std::vector<int32_t> dilations;
        for (const picojson::value& d : list.get<picojson::array>())
            dilations.push_back (Dorn::ModelNumberToInt (d));
        m.dilationLists.push_back (std::move (dilations));
    }
    m.secondKernelSize =
        hyper.has (kVocSecondKernelSize) ? Dorn::ConfigReadInt (hyper.members(), kVocSecondKernelSize) : m.kernelSize;

    // The count is later converted to size_t, where a negative value would turn into a huge one.
    // Zero is let through.
    if (m.featureCount < 0)
        root.fail ("the feature count is negative");
    // Each stage halves the width, so four stages take 256 to 256 >> 4 = 16, the width that the
    // source and output convolutions are built for.
    if (m.channels != Dorn::kVocoderChannels)
        root.fail ("the channel count must be 256");
    if (m.kernelSize < 1 || m.secondKernelSize < 1)
        root.fail ("kernel sizes must be at least 1");
    if (m.upsampleFactors.size() < 4 || m.upsampleKernelSizes.size() < 4)
        root.fail ("four upsampling stages are needed");
    int64_t product = 1;
    for (int s = 0; s < 4; ++s)
    {
        if (m.upsampleFactors[size_t (s)] < 1)
            root.fail ("an upsampling factor is below 1");
        if (m.upsampleKernelSizes[size_t (s)] < 1)
            root.fail ("an upsampling kernel size is below 1");
        product *= m.upsampleFactors[size_t (s)];
        // Factors are at least 1, so the product never shrinks and can stop growing once it passes
        // 160. This also keeps it from overflowing with huge factors; those left unchecked do not
        // matter, as the model is refused just below.
        if (product > Dorn::kVocoderHopSize)
            break;
    }
    if (product != Dorn::kVocoderHopSize)
        root.fail ("the upsampling factors must multiply to 160");
    if (m.dilationLists.empty() || m.dilationLists[0].size() < 3)
        root.fail ("three dilations are needed");
    for (int u = 0; u < 3; ++u)
        if (m.dilationLists[0][size_t (u)] < 1)
            root.fail ("a dilation is below 1");

    const int32_t M = m.channels, K = m.kernelSize;
    const auto& factors = m.upsampleFactors;
    const auto& kernelSizes = m.upsampleKernelSizes;

    // source input and input convolutions
    Dorn::LoadVocoderConvLayer (m.sourceInput, weights.requireObject (kVocSourceInput), 1, Dorn::kVocoderSourceChannels,
                                K, 1, 1, VocoderActivation::none, m.kernels, m.arena, -1, 16);
    Dorn::LoadVocoderConvLayer (m.input, weights.requireObject (kVocInput), m.featureCount, M, K, 1, 1,
                                VocoderActivation::none, m.kernels, m.arena, -1, Dorn::Pelgon::kDefaultPanelWidth);

    // source branch: layer j brings the excitation to the rate of stage 2 - j
    const picojson::array& sourceLayers = requireElements (weights, kVocSourceLayers, 3);
    for (int j = 0; j < 3; ++j)
    {
        // Layer j undoes the upsampling of stage 3 - j and so borrows its kernel size and factor.
        // Layer 0 goes from 16 to 32 channels with the values of stage 3, layer 2 from 64 to 128
        // with those of stage 1; the factor of stage 0 is not used here.
        const int i = 3 - j;
        Dorn::VocoderSourceLayer& down = m.sourceDown[j];
        down.inChannels = M >> (i + 1);
        down.outChannels = M >> i;
        down.kernelSize = kernelSizes[size_t (i)];
        down.stride = factors[size_t (i)];
        // A padding of stride - 1 starts the window of output step o at stride x o - (stride - 1):
        // with stride 2, step 3 starts at input step 5.
        Dorn::LoadVocoderConvLayer (down.conv, elementObject (sourceLayers[size_t (j)]), down.inChannels,
                                    down.outChannels, down.kernelSize, down.stride, 1, VocoderActivation::leakyOutput,
                                    m.kernels, m.arena, down.stride - 1, down.outChannels % 16 == 0 ? 16 : -1);
    }

    // upsampling stages: transposed convolutions
    const picojson::array& upsampleLayers = requireElements (weights, kVocUpsampleLayers, 4);
    for (int s = 0; s < 4; ++s)
    {
        VocoderConvLayer& up = m.upsample[s];
        up.inChannels = M >> s;
        up.outChannels = M >> (s + 1);
        up.kernelSize = kernelSizes[size_t (s)];
        up.stride = factors[size_t (s)];
        up.dilation = 1;
        up.activation = VocoderActivation::leakyInput;
        up.kernels = &m.kernels;
        Dorn::LoadVocoderConvWeights (elementObject (upsampleLayers[size_t (s)]), up, up.inChannels, up.outChannels,
                                      up.kernelSize, m.kernels, m.arena, true,
                                      s == 0 ? Dorn::Pelgon::kDefaultPanelWidth : 16);
        // Half the stride rounded up, so 5 gives 3.
        up.upsampleOffset = up.stride / 2 + up.stride % 2;
        // Needs the taps and the stride in place, since it builds one matrix per phase and there
        // are stride phases.
        Dorn::VocoderFuseTaps (up, true, m.arena);
    }

    // residual units
    const picojson::array& groups = requireElements (weights, kVocResidualGroups, 4);
    for (int s = 0; s < 4; ++s)
    {
        const picojson::array& units = groups[size_t (s)].get<picojson::array>();
        if (units.size() < 3)
            root.fail ("a residual group has fewer than three units");
        for (int u = 0; u < 3; ++u)
        {
            const ModelObject unit = elementObject (units[size_t (u)]);
            const ModelObject first = unit.requireObject (kVocUnitFirst);
            // Stays null when the unit has no second convolution, which is how the unit loader
            // learns of it.
            std::unique_ptr<ModelObject> second;
            if (unit.has (kVocUnitSecond))
                second = std::make_unique<ModelObject> (unit.requireObject (kVocUnitSecond));
            // Equals the output width of the stage's transposed convolution, so a unit can add its
            // input to its output.
            const int32_t width = M >> (s + 1);
            Dorn::LoadVocoderResidualUnit (m.residual[3 * s + u], first, second.get(), width, width, K,
                                           m.secondKernelSize, m.dilationLists[0][size_t (u)], m.kernels, m.arena);
        }
    }

    loadOutputLayer (m, weights.requireObject (kVocOutput));
    Dorn::VocoderModelComputeDelays (m);

    // statistics
    if (root.has (kVocStatistics))
    {
        const ModelObject stats = root.requireObject (kVocStatistics);
        m.featureMeans = readStatistics (stats, kVocMeans, m.featureCount);
        m.featureStds = readStatistics (stats, kVocStds, m.featureCount);
    }
    else
    {
        m.featureMeans = Dorn::VocoderBuiltInMeans();
        m.featureStds = Dorn::VocoderBuiltInStds();
    }
    // The shorter list decides. Without statistics in the file, a model of 24 features is refused
    // because there are 20 built-in values, while one of 18 loads and keeps all 20, so
    // featureStatCount can exceed featureCount.
    if (std::min (m.featureMeans.size(), m.featureStds.size()) < size_t (m.featureCount))
        root.fail ("fewer statistics than features");

    m.sampleRate = Dorn::kVocoderSampleRate;
    m.hopSize = Dorn::kVocoderHopSize;
    m.featureStatCount = static_cast<int32_t> (m.featureMeans.size());
    Dorn::ArenaShrinkToFit (m.arena);
}
}   // namespace

// The matrices and tap tables are raw pointers into the arena, so releasing it frees them
// together. This also runs when a load throws, because the model was fully constructed before.
VocoderModel::~VocoderModel()
{
    Dorn::ArenaRelease (arena);
}

namespace Dorn
{
// Built on the first call and kept until the program ends, so the reference stays valid; load
// takes a copy.
const std::vector<float>& VocoderBuiltInMeans()
{
    static const std::vector<float> means { -6.1282516f,  2.008059f,    -0.012505801f, 0.31258917f,  0.062041294f,
                                            0.2860644f,   -0.28968176f, 0.1960843f,    -0.04099479f, -0.022926072f,
                                            -0.08846789f, 0.06396934f,  -0.13170338f,  0.0908961f,   -0.05970047f,
                                            0.050827038f, -9.503899f,   -6.5711603f,   -5.5930223f,  -4.0784698f };
    return means;
}

// Has to keep as many entries as the means, in the same feature order.
const std::vector<float>& VocoderBuiltInStds()
{
    static const std::vector<float> stds { 2.1427627f,  0.8673532f,  0.55306596f, 0.4324345f,  0.4297009f,
                                           0.40189302f, 0.3561601f,  0.31964865f, 0.2687686f,  0.23840493f,
                                           0.22166887f, 0.20305413f, 0.20311248f, 0.19478995f, 0.17854786f,
                                           0.17138568f, 8.787881f,   7.0140653f,  6.096147f,   4.465643f };
    return stds;
}

// The table is copied before the load because the layers point at the model's own copy. The model
// is created on the heap and handed over by pointer, so that address stays the same. The caller
// owns the result.
VocoderModel* VocoderModelLoadWithKernels (const void* blob, int64_t length, const KernelTable& kernels)
{
    auto model = std::make_unique<VocoderModel>();
    model->kernels = kernels;
    load (*model, blob, length);
    return model.release();
}

VocoderModel* VocoderModelLoad (const void* blob, int64_t length)
{
    KernelTable kernels;
    KernelTableInit (kernels);
    return VocoderModelLoadWithKernels (blob, length, kernels);
}
}   // namespace Dorn

// The handle is a small heap cell that holds the model pointer. The model is released from its
// owner only after the cell exists, so a failed allocation of the cell still frees it. No
// exception may cross the C boundary, hence the catch of everything.
extern "C" VocoderModelHandle VocoderModelCreate (const void* blob, int32_t length)
{
    try
    {
        std::unique_ptr<VocoderModel> model (Dorn::VocoderModelLoad (blob, length));
        auto** cell = new VocoderModel*(model.get());
        model.release();
        return cell;
    }
    catch (...)
    {
        return nullptr;
    }
}

// Ignores null. The model is deleted through the cell and so before it; a handle may be destroyed
// once only.
extern "C" void VocoderModelDestroy (VocoderModelHandle handle)
{
    if (handle == nullptr)
        return;
    delete *handle;
    delete handle;
}
