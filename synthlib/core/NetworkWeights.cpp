/*
 * Builds a Network from a parsed model document: it reads the settings, checks every size and
 * copies the weights into block matrices in the arena. The sections run in a fixed order, because
 * each stores widths and counts in the Network that later ones use to size and check their own
 * tensors. Two public readers fetch integers that may be given as a number or as an array. Bad
 * sizes end in an exception, which leaves the Network partly filled. The last section derives the
 * delays and history lengths that the frame step and the sequence run rely on.
 */
#include "synthlib/core/NetworkWeights.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "synthlib/core/ModelKeys.h"

namespace Dorn
{
namespace
{
namespace mk = modelkeys;

constexpr const char* kWeightsWhere = "network load";

[[noreturn]] void fail (const std::string& what)
{
    throw std::runtime_error (std::string (kWeightsWhere) + ": " + what);
}

// Callers do their sums and products in 64 bits and narrow them here, so an overflow of int32_t
// becomes an error instead of a wrapped size.
int32_t checkedSize (int64_t v, const char* what)
{
    if (v < 0 || v > std::numeric_limits<int32_t>::max())
        fail (std::string ("size out of range: ") + what);
    return static_cast<int32_t> (v);
}

/** Guards a block matrix of rows x cols against sizes its storage cannot hold. */
void checkMatrix (int32_t rows, int32_t cols, const char* what)
{
    // Rows are counted in full groups of 96 and the size in bytes at 4 per value: 100 x 64 counts
    // as 192 * 64 * 4 = 49152 bytes.
    const int64_t paddedRows = (static_cast<int64_t> (rows) + 95) / 96 * 96;
    if (rows < 0 || cols < 0 || paddedRows * cols * 4 > std::numeric_limits<int32_t>::max())
        fail (std::string ("matrix too large: ") + what);
}

/** Width of the conditioning input the blocks read: the caller's values and the embedding row. */
int32_t conditioningInputWidth (const Network& net)
{
    return checkedSize (int64_t (net.conditioningWidth) + net.embeddingWidth, "conditioning width");
}

/** The dense matrix of rows x cols stored under key. An absent member, or one that holds no float
    tensor, leaves the matrix untouched. */
void loadDenseMatrix (const Network& net, const ModelObject& obj, MemberKey key, int32_t rows, int32_t cols,
                      DenseMatrix& out, Arena& arena)
{
    // Absence is not an error here. An embedding table left untouched fails the column test in
    // NetworkStep, for instance, and the step then uses zeros.
    const auto* value = obj.find (key);
    if (value == nullptr)
        return;
    const ModelTensor t = ModelTensor::typedFloats (*value);
    if (! t.holdsFloats())
        return;
    if (rows < 0 || cols < 0)
        fail ("negative matrix size");
    // A longer tensor is accepted and its tail ignored; only a shorter one fails.
    if (t.size() < static_cast<int64_t> (rows) * cols)
        obj.fail (std::string (key.name) + " is too short");
    out.cols = cols;
    out.rows = rows;
    // Rows are padded to 8 floats in memory but packed in the file. With 20 columns the stride is
    // 24, so row 1, column 2 is read from element 22 and stored at position 26.
    out.stride = static_cast<int32_t> (roundUp (cols, 8));
    out.data = ArenaAllocateArray<float> (arena, static_cast<int64_t> (rows) * out.stride);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            out.row (r)[c] = t.floatAt (static_cast<int64_t> (r) * cols + c, net.kernels.halfToFloat);
}

/** One convolution layer: tapCount block matrices of outWidth x inWidth (tap 0 = newest frame) and,
    when bias is given, the layer's bias row. */
void loadConvLayer (const Network& net, Arena& arena, const ModelObject& layer, BlockMatrix**& taps, DenseMatrix* bias,
                    int32_t inWidth, int32_t outWidth, int32_t tapCount)
{
    if (inWidth < 0 || outWidth < 0 || tapCount < 1)
        fail ("bad layer size");
    // The size check comes before the tensor is looked up and before anything is taken from the
    // arena.
    checkMatrix (outWidth, inWidth, "layer");
    const ModelTensor w =
        layer.requireTensor (mk::kNwLayerWeight, static_cast<int64_t> (outWidth) * inWidth * tapCount);

    taps = ArenaAllocateArray<BlockMatrix*> (arena, tapCount);
    for (int32_t t = 0; t < tapCount; ++t)
    {
        taps[t] = BlockMatrixCreate (net.kernels.level, arena);
        taps[t]->allocate (outWidth, inWidth, arena);
    }
    // Half-precision weights are handed over as halves, without a detour through float; other
    // forms are read as floats.
    const bool halves = w.form() == ModelTensor::Form::f16;
    int64_t index = 0;
    for (int32_t o = 0; o < outWidth; ++o)
        for (int32_t i = 0; i < inWidth; ++i)
            for (int32_t t = 0; t < tapCount; ++t, ++index)
            {
                // The file runs over outputs, then inputs, then taps with the oldest first, while
                // taps[0] must be the newest. With 4 inputs and 3 taps, output 1, input 2 begins
                // at element (1 * 4 + 2) * 3 = 18, which goes to taps[2], and element 20 goes to
                // taps[0].
                auto* m = taps[tapCount - 1 - t];
                if (halves)
                    m->setHalf (net.kernels, o, i, w.half (index));
                else
                    m->setFloat (net.kernels, o, i, w.floatAt (index, net.kernels.halfToFloat));
            }

    if (bias != nullptr)
        loadDenseMatrix (net, layer, mk::kNwLayerBias, 1, outWidth, *bias, arena);
}

// ---- the sections, in the order the load reads them ---------------------------------------

/** Kind, groups, taps, conditioning, activations and embedding sizes. */
void readSettings (Network& net, const ModelObject& cfg, Arena& arena)
{
    // The number beside each option is cast straight to the enum, so it has to equal that
    // enumerator's value. The same holds for the activations below.
    net.kind = static_cast<NetworkKind> (cfg.requireChoice (mk::kNwKind,
                                                            { { mk::kOptKindCausal, 0 }, { mk::kOptKindCentred, 1 } },
                                                            ChoiceCase::exact, static_cast<int32_t> (net.kind)));

    const int32_t G = ConfigReadInt (cfg.members(), mk::kNwGroupCount);
    if (G < 1)
        fail ("group count must be at least 1");
    net.groupCount = G;
    net.groupInputWidths = ArenaAllocateArray<int32_t> (arena, G);
    int64_t inputWidth = 0;
    // A plain number applies to every group: 8 with three groups makes 24 inputs. An array needs
    // an entry for each group.
    for (int32_t g = 0; g < G; ++g)
    {
        net.groupInputWidths[g] =
            checkedSize (ConfigReadIntAt (cfg.members(), mk::kNwGroupInputWidths, g), "group input width");
        inputWidth += net.groupInputWidths[g];
    }
    net.inputWidth = checkedSize (inputWidth, "input width");

    net.inputTaps = ConfigReadInt (cfg.members(), mk::kNwInputTaps);
    net.kernelSize = ConfigReadInt (cfg.members(), mk::kNwKernelSize);
    if (net.inputTaps < 1 || net.kernelSize < 1)
        fail ("input taps and kernel size must be at least 1");
    // A negative width counts as no conditioning, whereas negative embedding sizes are rejected
    // below.
    net.conditioningWidth = std::max (0, ConfigReadInt (cfg.members(), mk::kNwConditioningWidth));
    net.conditioningSkipPresent = cfg.requireBool (mk::kNwConditioningSkipFlag) ? 1 : 0;

    auto activation =
        [&] (const modelkeys::FixedKey& key, std::initializer_list<ModelChoice> options, Activation current)
    {
        return static_cast<Activation> (
            cfg.requireChoice (key, options, ChoiceCase::exact, static_cast<int32_t> (current)));
    };
    // The skip and post activations accept tanh or leaky, while the output accepts none or tanh.
    const auto hidden = { ModelChoice { mk::kOptActivationTanh, 1 }, ModelChoice { mk::kOptActivationLeaky, 2 } };
    net.skipActivation = activation (mk::kNwSkipActivation, hidden, net.skipActivation);
    net.postActivation = activation (mk::kNwPostActivation, hidden, net.postActivation);
    net.outputActivation =
        activation (mk::kNwOutputActivation, { { mk::kOptActivationNone, 0 }, { mk::kOptActivationTanh, 1 } },
                    net.outputActivation);

    net.embeddingWidth = checkedSize (ConfigReadInt (cfg.members(), mk::kNwEmbeddingWidth), "embedding width");
    net.embeddingRows = checkedSize (ConfigReadInt (cfg.members(), mk::kNwEmbeddingRows), "embedding rows");
}

// A width of 0 skips the table altogether. The closing call is made only for its check that the
// caller's values and the embedding row together fit an int32_t.
void loadEmbedding (Network& net, const ModelObject& doc, Arena& arena)
{
    if (net.embeddingWidth != 0)
        loadDenseMatrix (net, doc, mk::kNwEmbeddingTable, net.embeddingRows, net.embeddingWidth, net.embeddingTable,
                         arena);
    (void) conditioningInputWidth (net);
}

void loadInputLayer (Network& net, const ModelObject& doc, const ModelObject& cfg, Arena& arena)
{
    const ModelObject layer = doc.requireObject (mk::kNwInputLayer);
    // The residual width is fixed here for all the blocks. Its double is checked as well because
    // each block produces 2 * R values for the gate.
    net.residualWidth = checkedSize (ConfigReadInt (cfg.members(), mk::kNwResidualWidth), "residual width");
    (void) checkedSize (2 * int64_t (net.residualWidth), "residual width");
    loadConvLayer (net, arena, layer, net.input.taps, &net.input.bias, net.inputWidth, net.residualWidth,
                   net.inputTaps);
}

/** The dilation of every block: a "*S32" tensor or an array of numbers (any other value: no blocks). */
void loadDilations (Network& net, const ModelObject& cfg, Arena& arena)
{
    std::vector<int32_t> dilations;
    if (const auto* d = cfg.find (mk::kNwDilations))
    {
        const ModelTensor t = ModelTensor::typedInts (*d);
        for (int64_t i = 0; i < t.size(); ++i)
            dilations.push_back (t.intAt (i));
    }
    const int32_t L = checkedSize (static_cast<int64_t> (dilations.size()), "block count");
    // Adds up how many frames the network looks back. Two input taps, kernel size 3 and dilations
    // 1, 2, 4 give 2 + 2 + 4 + 8 = 16. With kernel size 1 the dilations add nothing.
    int64_t history = net.inputTaps;
    for (auto d : dilations)
    {
        if (d < 0)
            fail ("negative dilation");
        history += int64_t (net.kernelSize - 1) * d;
        // Testing inside the loop stops at the first block past the limit. The bound also lets
        // fillDelays multiply and add spans in 32 bits.
        if (history > kMaxNetworkHistory)
            fail ("network history too long");
    }
    // The number of dilations alone decides how many blocks the network has; loadBlocks takes that
    // many entries from the document.
    net.blockCount = L;
    net.dilations = ArenaAllocateArray<int32_t> (arena, L);
    std::copy (dilations.begin(), dilations.end(), net.dilations);
}

/** The skip width and the projection of the conditioning input onto the skip sum. */
void loadConditioningSkip (Network& net, const ModelObject& doc, const ModelObject& cfg, Arena& arena)
{
    // The skip width is stored even without a projection, since the blocks' skip layers and the
    // first post layer are sized by it.
    net.skipWidth = checkedSize (ConfigReadInt (cfg.members(), mk::kNwSkipWidth), "skip width");
    if (net.conditioningSkipPresent)
        loadConvLayer (net, arena, doc.requireObject (mk::kNwConditioningSkipLayer), net.conditioningSkip, nullptr,
                       conditioningInputWidth (net), net.skipWidth, 1);
}

/** The block's conditioning weight, stored transposed in the file: staged through the arena. */
void loadBlockConditioning (const Network& net, const ModelObject& block, BlockMatrix*& out, Arena& arena)
{
    const int32_t R2 = checkedSize (2 * int64_t (net.residualWidth), "residual width");
    const int32_t UE = conditioningInputWidth (net);
    const ModelObject entry = block.requireObject (mk::kNwBlockConditioning);
    checkMatrix (R2, UE, "block conditioning");
    const ModelTensor t = entry.requireTensor (mk::kNwLayerWeight, int64_t (R2) * UE);
    // The staging copy is laid out by conditioning column and takes UE * stagingStride floats that
    // this function does not give back, so the arena needs room for them for every block. With R2
    // = 32 and UE = 20, output 3, column 5 moves from element 65 to position 5 * 32 + 3 = 163.
    const int64_t stagingStride = roundUp (R2, 8);
    float* staging = ArenaAllocateArray<float> (arena, int64_t (UE) * stagingStride);
    for (int32_t o = 0; o < R2; ++o)
        for (int32_t c = 0; c < UE; ++c)
            staging[int64_t (c) * stagingStride + o] = t.floatAt (int64_t (o) * UE + c, net.kernels.halfToFloat);
    out = BlockMatrixCreate (net.kernels.level, arena);
    out->allocate (R2, UE, arena);
    for (int32_t c = 0; c < UE; ++c)
        for (int32_t o = 0; o < R2; ++o)
            out->setFloat (net.kernels, o, c, staging[int64_t (c) * stagingStride + o]);
}

// Needs the residual width, block count, kernel size and skip width from the earlier sections.
void loadBlocks (Network& net, const ModelObject& doc, Arena& arena)
{
    const int32_t L = net.blockCount, R = net.residualWidth;
    const int32_t R2 = checkedSize (2 * int64_t (R), "residual width");
    const auto& blocks = doc.requireArray (mk::kNwBlocks);
    // Surplus blocks are ignored; only a shortage is an error.
    if (blocks.size() < size_t (L))
        fail ("fewer blocks than dilations");
    net.blocks = ArenaAllocateArray<ResidualBlock> (arena, L);
    for (int32_t i = 0; i < L; ++i)
    {
        const ModelObject block (blocks[size_t (i)].get<picojson::object>(), doc.where());
        auto& rb = net.blocks[i];
        // The dilated layer doubles the width from R to 2 * R, and the gate in the frame step
        // brings it back to R, which is what the skip layer takes.
        loadConvLayer (net, arena, block.requireObject (mk::kNwBlockDilated), rb.dilated.taps, &rb.dilated.bias, R, R2,
                       net.kernelSize);
        // The frame step uses this matrix only when the caller's conditioning width is above 0,
        // and in that case the sum tested here is above 0 too.
        if (conditioningInputWidth (net) > 0)
            loadBlockConditioning (net, block, rb.conditioning, arena);
        loadConvLayer (net, arena, block.requireObject (mk::kNwBlockSkip), rb.skip, nullptr, R, net.skipWidth, 1);
    }
}

void loadPostStacks (Network& net, const ModelObject& doc, const ModelObject& cfg, Arena& arena)
{
    const int32_t G = net.groupCount;
    net.postLayers = ArenaAllocateArray<ConvLayer*> (arena, G);
    net.postWidth = checkedSize (ConfigReadInt (cfg.members(), mk::kNwPostWidth), "post width");
    net.postLayerCount = checkedSize (ConfigReadInt (cfg.members(), mk::kNwPostLayerCount), "post layer count");
    const int32_t H = net.postWidth, M = net.postLayerCount;
    // The config must also hold the post list as an array, though its entries are not read here.
    const auto& stacks = doc.requireArray (mk::kNwPostStacks);
    (void) cfg.requireArray (mk::kNwPostList);
    if (stacks.size() < size_t (G))
        fail ("fewer post stacks than groups");
    for (int32_t g = 0; g < G; ++g)
    {
        const auto& stack = stacks[size_t (g)].get<picojson::array>();
        if (stack.size() < size_t (M))
            fail ("post stack shorter than the post layer count");
        net.postLayers[g] = ArenaAllocateArray<ConvLayer> (arena, M);
        // The first layer reads the skip values and so takes skipWidth inputs; the later ones read
        // the layer before, H wide. Entries past M are ignored.
        for (int32_t l = 0; l < M; ++l)
        {
            const ModelObject entry (stack[size_t (l)].get<picojson::object>(), doc.where());
            auto& layer = net.postLayers[g][l];
            loadConvLayer (net, arena, entry.requireObject (mk::kNwPostEntryLayer), layer.taps, &layer.bias,
                           l == 0 ? net.skipWidth : H, H, 1);
        }
    }
}

// Runs after loadPostStacks, because each final layer takes postWidth inputs even when there are
// no post layers.
void loadFinalLayers (Network& net, const ModelObject& doc, const ModelObject& cfg, Arena& arena)
{
    const int32_t G = net.groupCount;
    const auto& finals = doc.requireArray (mk::kNwFinalLayers);
    net.finalLayers = ArenaAllocateArray<BlockMatrix**> (arena, G);
    net.groupOutputWidths = ArenaAllocateArray<int32_t> (arena, G);
    net.groupOutputOffsets = ArenaAllocateArray<int32_t> (arena, G);
    if (finals.size() < size_t (G))
        fail ("fewer final layers than groups");
    // Offsets are the running sum of the widths before them: widths 3, 2, 4 give offsets 0, 3, 5.
    // The sum is kept in 64 bits and checked each time before it is stored.
    int64_t offset = 0;
    for (int32_t g = 0; g < G; ++g)
    {
        const int32_t width =
            checkedSize (ConfigReadIntAt (cfg.members(), mk::kNwGroupOutputWidths, g), "group output width");
        net.groupOutputWidths[g] = width;
        net.groupOutputOffsets[g] = checkedSize (offset, "group output offset");
        offset += width;
        // Only group 0 loads a bias, the one that NetworkOutputStep and the sequence run add to
        // their outputs.
        const ModelObject layer (finals[size_t (g)].get<picojson::object>(), doc.where());
        loadConvLayer (net, arena, layer, net.finalLayers[g], g == 0 ? &net.outputBias : nullptr, net.postWidth, width,
                       1);
    }
}

/** The centring delays, history lengths and skip-ring lengths the frame step sizes its rings by. */
void fillDelays (Network& net, Arena& arena)
{
    const int32_t L = net.blockCount;
    net.layerCentringDelays = ArenaAllocateArray<int32_t> (arena, int64_t (L) + 1);
    net.centringDelays = ArenaAllocateArray<int32_t> (arena, int64_t (L) + 1);
    net.layerHistoryLengths = ArenaAllocateArray<int32_t> (arena, int64_t (L) + 1);
    net.skipRingLengths = ArenaAllocateArray<int32_t> (arena, int64_t (L) + 1);
    // Entry 0 of each array stands for the input convolution and entry k + 1 for block k, hence
    // the L + 1 entries. A causal network gets zero for all its centring delays.
    const bool centred = net.kind != NetworkKind::causal;
    const int32_t T = net.inputTaps, Km1 = net.kernelSize - 1;
    net.layerCentringDelays[0] = centred ? (T - 1) / 2 : 0;
    net.centringDelays[0] = net.layerCentringDelays[0];
    net.layerHistoryLengths[0] = T;
    // A centred network with 3 input taps, kernel size 3 and dilations 1, 2, 4 has spans 2, 4, 8,
    // layer delays 1, 1, 2, 4 and running delays 1, 2, 4, 8. Its history lengths are 3, 3, 5, 9.
    // An odd span rounds down, so 3 gives a delay of 1.
    for (int32_t k = 0; k < L; ++k)
    {
        const int32_t span = Km1 * net.dilations[k];   // bounded by kMaxNetworkHistory
        net.layerCentringDelays[k + 1] = centred ? span / 2 : 0;
        net.centringDelays[k + 1] = net.centringDelays[k] + net.layerCentringDelays[k + 1];
        net.layerHistoryLengths[k + 1] = span + 1;
    }
    // Works backwards so that each entry covers its own block and all later ones. Spans 2, 4, 8
    // give 15, 13, 9 for the blocks, and 3 input taps make entry 0 equal to 3 + 14 = 17.
    int32_t tail = 0;
    for (int32_t k = L - 1; k >= 0; --k)
    {
        tail += Km1 * net.dilations[k];
        net.skipRingLengths[k + 1] = 1 + tail;
    }
    net.skipRingLengths[0] = T + tail;
}
}   // namespace

// A setting given as a list yields its first entry, so [64, 32] reads as 64. An empty array is
// passed to ModelNumberToInt as it is.
int32_t ConfigReadInt (const picojson::object& obj, MemberKey key)
{
    const auto& v = ModelObject (obj, kWeightsWhere).require (key);
    if (v.is<picojson::array>() && ! v.get<picojson::array>().empty())
        return ModelNumberToInt (v.get<picojson::array>().front());
    return ModelNumberToInt (v);
}

// For an array, an index outside it is an error, not a fallback to another entry. A plain number
// is returned whatever the index.
int32_t ConfigReadIntAt (const picojson::object& obj, MemberKey key, int32_t index)
{
    const ModelObject settings (obj, kWeightsWhere);
    const auto& v = settings.require (key);
    if (v.is<picojson::array>())
    {
        const auto& a = v.get<picojson::array>();
        if (index < 0 || static_cast<size_t> (index) >= a.size())
            settings.fail (std::string (key.name) + " has too few entries");
        return ModelNumberToInt (a[size_t (index)]);
    }
    return ModelNumberToInt (v);
}

void LoadNetworkWeights (Network& network, const picojson::object& obj, Arena& arena, uint8_t clip)
{
    // This table is local to the call, so the network has to hold its own copy by the time the
    // load returns.
    KernelTable kernels {};
    KernelTableInit (kernels);
    LoadNetworkWeightsWithKernels (network, obj, arena, clip, kernels);
}

void LoadNetworkWeightsWithKernels (Network& net, const picojson::object& obj, Arena& arena, uint8_t clip,
                                    const KernelTable& kernels)
{
    // The kernels go in first, since the loaders below take the matrix level and the half-to-float
    // conversion from net.kernels.
    net.kernels = kernels;
    (void) ArenaAllocate (arena, 0);   // fails when the arena is already spent
    net.clip = clip;

    const ModelObject doc (obj, kWeightsWhere);
    const ModelObject cfg = doc.requireObject (mk::kNwConfig);
    // Keep this order. The dilation check needs the taps and kernel size from the settings, the
    // blocks need the residual and skip widths, the final layers need the post width, and
    // fillDelays needs dilations that have passed the history limit.
    readSettings (net, cfg, arena);
    loadEmbedding (net, doc, arena);
    loadInputLayer (net, doc, cfg, arena);
    loadDilations (net, cfg, arena);
    loadConditioningSkip (net, doc, cfg, arena);
    loadBlocks (net, doc, arena);
    loadPostStacks (net, doc, cfg, arena);
    loadFinalLayers (net, doc, cfg, arena);
    fillDelays (net, arena);
}
}   // namespace Dorn
