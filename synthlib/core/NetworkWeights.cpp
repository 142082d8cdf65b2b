#include "synthlib/core/NetworkWeights.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "synthlib/core/Base64.h"
#include "synthlib/core/LittleEndian.h"
#include "synthlib/core/ModelKeys.h"
#include "synthlib/core/NetworkConfig.h"

namespace Dorn
{
namespace
{
[[noreturn]] void fail (const std::string& what)
{
    throw std::runtime_error ("network load: " + what);
}

const picojson::value* findKey (const picojson::object& obj, const char* key)
{
    return JsonFind (obj, key);
}

const picojson::value& requireKey (const picojson::object& obj, const char* key, const char* what)
{
    if (auto* v = findKey (obj, key))
        return *v;
    fail (std::string ("missing entry: ") + what);
}

const picojson::object& requireObject (const picojson::object& obj, const char* key, const char* what)
{
    return requireKey (obj, key, what).get<picojson::object>();
}

const picojson::array& requireArray (const picojson::object& obj, const char* key, const char* what)
{
    return requireKey (obj, key, what).get<picojson::array>();
}

int32_t checkedSize (int64_t v, const char* what)
{
    if (v < 0 || v > std::numeric_limits<int32_t>::max())
        fail (std::string ("size out of range: ") + what);
    return static_cast<int32_t> (v);
}

int32_t roundUp8 (int32_t v)
{
    return static_cast<int32_t> ((static_cast<int64_t> (v) + 7) / 8 * 8);
}

/** Arena piece of count elements of elemSize bytes; the size is computed in 64 bits. */
template <typename T>
T* allocArray (Arena& arena, int64_t count)
{
    const int64_t bytes = count * static_cast<int64_t> (sizeof (T));
    if (count < 0 || bytes > std::numeric_limits<int32_t>::max())
        throw std::runtime_error ("Failed to alloc memory.");
    return static_cast<T*> (ArenaAllocate (arena, bytes));
}

template <typename T>
T* allocZeroed (Arena& arena, int64_t count)
{
    T* p = allocArray<T> (arena, count);
    if (count > 0)
        std::memset (static_cast<void*> (p), 0, static_cast<size_t> (count) * sizeof (T));
    return p;
}

/** Guards a block matrix of rows x cols against sizes its storage cannot hold. */
void checkMatrix (int32_t rows, int32_t cols, const char* what)
{
    const int64_t paddedRows = (static_cast<int64_t> (rows) + 95) / 96 * 96;
    if (rows < 0 || cols < 0 || paddedRows * cols * 4 > std::numeric_limits<int32_t>::max())
        fail (std::string ("matrix too large: ") + what);
}

/** One weight tensor in any of its forms: "*F32" / "*F16" typed string or an array of numbers. */
struct Tensor
{
    enum class Form
    {
        none,
        f32,
        f16,
        array
    };
    Form form = Form::none;
    std::vector<uint8_t> bytes;
    const picojson::array* array = nullptr;

    int64_t count() const
    {
        switch (form)
        {
            case Form::f32: return static_cast<int64_t> (bytes.size() / 4);
            case Form::f16: return static_cast<int64_t> (bytes.size() / 2);
            case Form::array: return static_cast<int64_t> (array->size());
            case Form::none: break;
        }
        return 0;
    }
    bool isHalf() const { return form == Form::f16; }
    uint16_t half (int64_t i) const { return ReadLE16 (bytes.data() + 2 * i); }
    float floatAt (int64_t i, const KernelTable& k) const
    {
        switch (form)
        {
            case Form::f32:
            {
                const uint32_t u = ReadLE32 (bytes.data() + 4 * i);
                float f;
                std::memcpy (&f, &u, 4);
                return f;
            }
            case Form::f16: return k.halfToFloat (half (i));
            case Form::array: return ConfigNumberToFloat ((*array)[size_t (i)]);
            case Form::none: break;
        }
        return 0.0f;
    }
};

Tensor readTensor (const picojson::value& v)
{
    Tensor t;
    if (v.is<std::string>())
    {
        const auto& s = v.get<std::string>();
        if (s.size() >= 4 && (s.compare (0, 4, "*F32") == 0 || s.compare (0, 4, "*F16") == 0))
        {
            t.form = s[2] == '3' ? Tensor::Form::f32 : Tensor::Form::f16;
            t.bytes = Base64Decode (std::string_view (s).substr (4));
        }
    }
    else if (v.is<picojson::array>())
    {
        t.form = Tensor::Form::array;
        t.array = &v.get<picojson::array>();
        for (const auto& e : *t.array)
            (void) e.get<double>();   // every element must be a number
    }
    return t;
}

void requireCount (const Tensor& t, int64_t needed, const char* what)
{
    if (t.form == Tensor::Form::none)
        fail (std::string ("unsupported tensor form: ") + what);
    if (t.count() < needed)
        fail (std::string ("tensor too short: ") + what);
}

int kindFromString (const picojson::value& v, std::initializer_list<std::pair<const char*, int>> names, int current)
{
    const auto& s = v.get<std::string>();
    for (auto& [name, value] : names)
        if (s == name)
            return value;
    return current;
}
}   // namespace

int32_t ConfigReadInt (const picojson::object& obj, const char* key)
{
    const auto& v = requireKey (obj, key, "integer setting");
    if (v.is<picojson::array>() && ! v.get<picojson::array>().empty())
        return ConfigNumberToInt (v.get<picojson::array>().front());
    return ConfigNumberToInt (v);
}

int32_t ConfigReadIntAt (const picojson::object& obj, const char* key, int32_t index)
{
    const auto& v = requireKey (obj, key, "per-group setting");
    if (v.is<picojson::array>())
    {
        const auto& a = v.get<picojson::array>();
        if (index < 0 || static_cast<size_t> (index) >= a.size())
            fail ("per-group setting has too few entries");
        return ConfigNumberToInt (a[size_t (index)]);
    }
    return ConfigNumberToInt (v);
}

void LoadDenseMatrix (const Network& network, const picojson::value& value, int32_t rows, int32_t cols,
                      DenseMatrix& out, Arena& arena)
{
    const Tensor t = readTensor (value);
    if (t.form == Tensor::Form::none)
        return;
    if (rows < 0 || cols < 0)
        fail ("negative matrix size");
    requireCount (t, static_cast<int64_t> (rows) * cols, "dense matrix");
    out.cols = cols;
    out.rows = rows;
    out.stride = roundUp8 (cols);
    out.data = allocArray<float> (arena, static_cast<int64_t> (rows) * out.stride);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            out.row (r)[c] = t.floatAt (static_cast<int64_t> (r) * cols + c, network.kernels);
}

void LoadConvLayer (Network& network, Arena& arena, const picojson::object& layer, BlockMatrix**& taps,
                    DenseMatrix* bias, int32_t inWidth, int32_t outWidth, int32_t tapCount)
{
    const Tensor w = readTensor (requireKey (layer, modelkeys::kNwLayerWeight.digest, "layer weight"));
    if (inWidth < 0 || outWidth < 0 || tapCount < 1)
        fail ("bad layer size");
    checkMatrix (outWidth, inWidth, "layer");
    requireCount (w, static_cast<int64_t> (outWidth) * inWidth * tapCount, "layer weight");

    taps = allocArray<BlockMatrix*> (arena, tapCount);
    for (int32_t t = 0; t < tapCount; ++t)
    {
        taps[t] = BlockMatrixCreate (network.kernels.level, arena);
        taps[t]->allocate (outWidth, inWidth, arena);
    }
    int64_t index = 0;
    for (int32_t o = 0; o < outWidth; ++o)
        for (int32_t i = 0; i < inWidth; ++i)
            for (int32_t t = 0; t < tapCount; ++t, ++index)
            {
                auto* m = taps[tapCount - 1 - t];
                if (w.isHalf())
                    m->setHalf (network.kernels, o, i, w.half (index));
                else
                    m->setFloat (network.kernels, o, i, w.floatAt (index, network.kernels));
            }

    if (bias != nullptr)
        if (auto* b = findKey (layer, modelkeys::kNwLayerBias.digest))
            LoadDenseMatrix (network, *b, 1, outWidth, *bias, arena);
}

void LoadNetworkWeights (Network& network, const picojson::object& obj, Arena& arena, uint8_t clip)
{
    KernelTable kernels {};
    KernelTableInit (kernels);
    LoadNetworkWeightsWithKernels (network, obj, arena, clip, kernels);
}

void LoadNetworkWeightsWithKernels (Network& net, const picojson::object& obj, Arena& arena, uint8_t clip,
                                    const KernelTable& kernels)
{
    net.kernels = kernels;
    (void) ArenaAllocate (arena, 0);   // fails when the arena is already spent
    net.clip = clip;

    // 2. configuration and kind
    const auto& cfg = requireObject (obj, modelkeys::kNwConfig.digest, "configuration");
    net.kind =
        kindFromString (requireKey (cfg, modelkeys::kNwKind.digest, "kind"),
                        { { modelkeys::kOptKindCausal.digest, 0 }, { modelkeys::kOptKindCentred.digest, 1 } }, 0);

    // 3. groups
    const int32_t G = ConfigReadInt (cfg, modelkeys::kNwGroupCount.digest);
    if (G < 1)
        fail ("group count must be at least 1");
    net.groupCount = G;
    net.groupInputWidths = allocArray<int32_t> (arena, G);
    int64_t inputWidth = 0;
    for (int32_t g = 0; g < G; ++g)
    {
        net.groupInputWidths[g] =
            checkedSize (ConfigReadIntAt (cfg, modelkeys::kNwGroupInputWidths.digest, g), "group input width");
        inputWidth += net.groupInputWidths[g];
    }

    // 4. taps, kernel, conditioning
    net.inputTaps = ConfigReadInt (cfg, modelkeys::kNwInputTaps.digest);
    net.kernelSize = ConfigReadInt (cfg, modelkeys::kNwKernelSize.digest);
    if (net.inputTaps < 1 || net.kernelSize < 1)
        fail ("input taps and kernel size must be at least 1");
    net.conditioningWidth = std::max (0, ConfigReadInt (cfg, modelkeys::kNwConditioningWidth.digest));
    net.conditioningSkipPresent =
        requireKey (cfg, modelkeys::kNwConditioningSkipFlag.digest, "conditioning skip flag").get<bool>() ? 1 : 0;

    // 5. activations
    net.skipActivation =
        kindFromString (requireKey (cfg, modelkeys::kNwSkipActivation.digest, "skip activation"),
                        { { modelkeys::kOptActivationTanh.digest, 1 }, { modelkeys::kOptActivationLeaky.digest, 2 } },
                        net.skipActivation);
    net.postActivation =
        kindFromString (requireKey (cfg, modelkeys::kNwPostActivation.digest, "post activation"),
                        { { modelkeys::kOptActivationTanh.digest, 1 }, { modelkeys::kOptActivationLeaky.digest, 2 } },
                        net.postActivation);
    net.outputActivation =
        kindFromString (requireKey (cfg, modelkeys::kNwOutputActivation.digest, "output activation"),
                        { { modelkeys::kOptActivationNone.digest, 0 }, { modelkeys::kOptActivationTanh.digest, 1 } },
                        net.outputActivation);

    // 6. embedding
    net.embeddingWidth = checkedSize (ConfigReadInt (cfg, modelkeys::kNwEmbeddingWidth.digest), "embedding width");
    net.embeddingRows = checkedSize (ConfigReadInt (cfg, modelkeys::kNwEmbeddingRows.digest), "embedding rows");
    if (net.embeddingWidth != 0)
        if (auto* table = findKey (obj, modelkeys::kNwEmbeddingTable.digest))
            LoadDenseMatrix (net, *table, net.embeddingRows, net.embeddingWidth, net.embeddingTable, arena);
    const int32_t UE = checkedSize (int64_t (net.conditioningWidth) + net.embeddingWidth, "conditioning width");

    // 7. input convolution
    const auto& inputLayer = requireObject (obj, modelkeys::kNwInputLayer.digest, "input layer");
    net.inputWidth = checkedSize (inputWidth, "input width");
    net.residualWidth = checkedSize (ConfigReadInt (cfg, modelkeys::kNwResidualWidth.digest), "residual width");
    const int32_t R = net.residualWidth;
    const int32_t R2 = checkedSize (2 * int64_t (R), "residual width");
    LoadConvLayer (net, arena, inputLayer, net.input.taps, &net.input.bias, net.inputWidth, R, net.inputTaps);

    // 8. dilations
    std::vector<int32_t> dilations;
    if (auto* d = findKey (cfg, modelkeys::kNwDilations.digest))
    {
        if (d->is<std::string>())
        {
            const auto& s = d->get<std::string>();
            if (s.size() >= 4 && s.compare (0, 4, "*S32") == 0)
            {
                const auto bytes = Base64Decode (std::string_view (s).substr (4));
                for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
                    dilations.push_back (static_cast<int32_t> (ReadLE32 (bytes.data() + i)));
            }
        }
        else if (d->is<picojson::array>())
        {
            for (const auto& e : d->get<picojson::array>())
                dilations.push_back (ConfigNumberToInt (e));
        }
    }
    const int32_t L = checkedSize (static_cast<int64_t> (dilations.size()), "block count");
    int64_t history = net.inputTaps;
    for (auto d : dilations)
    {
        if (d < 0)
            fail ("negative dilation");
        history += int64_t (net.kernelSize - 1) * d;
        if (history > kMaxNetworkHistory)
            fail ("network history too long");
    }
    net.blockCount = L;
    net.dilations = allocArray<int32_t> (arena, L);
    for (int32_t l = 0; l < L; ++l)
        net.dilations[l] = dilations[size_t (l)];

    // 9. skip width and the conditioning skip projection
    net.skipWidth = checkedSize (ConfigReadInt (cfg, modelkeys::kNwSkipWidth.digest), "skip width");
    const int32_t S = net.skipWidth;
    if (net.conditioningSkipPresent)
        LoadConvLayer (net, arena,
                       requireObject (obj, modelkeys::kNwConditioningSkipLayer.digest, "conditioning skip layer"),
                       net.conditioningSkip, nullptr, UE, S, 1);

    // 10. blocks
    const auto& blocks = requireArray (obj, modelkeys::kNwBlocks.digest, "blocks");
    if (blocks.size() < size_t (L))
        fail ("fewer blocks than dilations");
    net.blocks = allocZeroed<ResidualBlock> (arena, L);
    for (int32_t i = 0; i < L; ++i)
    {
        const auto& block = blocks[size_t (i)].get<picojson::object>();
        auto& rb = net.blocks[i];
        LoadConvLayer (net, arena, requireObject (block, modelkeys::kNwBlockDilated.digest, "dilated layer"),
                       rb.dilated.taps, &rb.dilated.bias, R, R2, net.kernelSize);
        if (UE > 0)
        {
            const auto& condEntry = requireObject (block, modelkeys::kNwBlockConditioning.digest, "block conditioning");
            const Tensor t =
                readTensor (requireKey (condEntry, modelkeys::kNwLayerWeight.digest, "block conditioning weight"));
            checkMatrix (R2, UE, "block conditioning");
            requireCount (t, int64_t (R2) * UE, "block conditioning weight");
            const int32_t stagingStride = roundUp8 (R2);
            float* staging = allocArray<float> (arena, int64_t (UE) * stagingStride);
            for (int32_t o = 0; o < R2; ++o)
                for (int32_t c = 0; c < UE; ++c)
                    staging[int64_t (c) * stagingStride + o] = t.floatAt (int64_t (o) * UE + c, net.kernels);
            rb.conditioning = BlockMatrixCreate (net.kernels.level, arena);
            rb.conditioning->allocate (R2, UE, arena);
            for (int32_t c = 0; c < UE; ++c)
                for (int32_t o = 0; o < R2; ++o)
                    rb.conditioning->setFloat (net.kernels, o, c, staging[int64_t (c) * stagingStride + o]);
        }
        LoadConvLayer (net, arena, requireObject (block, modelkeys::kNwBlockSkip.digest, "skip layer"), rb.skip,
                       nullptr, R, S, 1);
    }

    // 11. post stacks
    net.postLayers = allocZeroed<ConvLayer*> (arena, G);
    net.postWidth = checkedSize (ConfigReadInt (cfg, modelkeys::kNwPostWidth.digest), "post width");
    net.postLayerCount = checkedSize (ConfigReadInt (cfg, modelkeys::kNwPostLayerCount.digest), "post layer count");
    const int32_t H = net.postWidth, M = net.postLayerCount;
    const auto& stacks = requireArray (obj, modelkeys::kNwPostStacks.digest, "post stacks");
    (void) requireArray (cfg, modelkeys::kNwPostList.digest, "post list");
    if (stacks.size() < size_t (G))
        fail ("fewer post stacks than groups");
    for (int32_t g = 0; g < G; ++g)
    {
        const auto& stack = stacks[size_t (g)].get<picojson::array>();
        if (stack.size() < size_t (M))
            fail ("post stack shorter than the post layer count");
        net.postLayers[g] = allocZeroed<ConvLayer> (arena, M);
        for (int32_t l = 0; l < M; ++l)
        {
            const auto& entry = stack[size_t (l)].get<picojson::object>();
            const auto& layer = requireObject (entry, modelkeys::kNwPostEntryLayer.digest, "post layer");
            LoadConvLayer (net, arena, layer, net.postLayers[g][l].taps, &net.postLayers[g][l].bias, l == 0 ? S : H, H,
                           1);
        }
    }

    // 12. final layers
    const auto& finals = requireArray (obj, modelkeys::kNwFinalLayers.digest, "final layers");
    net.finalLayers = allocZeroed<BlockMatrix**> (arena, G);
    net.groupOutputWidths = allocArray<int32_t> (arena, G);
    net.groupOutputOffsets = allocArray<int32_t> (arena, G);
    if (finals.size() < size_t (G))
        fail ("fewer final layers than groups");
    int64_t offset = 0;
    for (int32_t g = 0; g < G; ++g)
    {
        const int32_t width =
            checkedSize (ConfigReadIntAt (cfg, modelkeys::kNwGroupOutputWidths.digest, g), "group output width");
        net.groupOutputWidths[g] = width;
        net.groupOutputOffsets[g] = checkedSize (offset, "group output offset");
        offset += width;
        LoadConvLayer (net, arena, finals[size_t (g)].get<picojson::object>(), net.finalLayers[g],
                       g == 0 ? &net.outputBias : nullptr, H, width, 1);
    }

    // 13. delay arrays
    net.layerCentringDelays = allocArray<int32_t> (arena, int64_t (L) + 1);
    net.centringDelays = allocArray<int32_t> (arena, int64_t (L) + 1);
    net.layerHistoryLengths = allocArray<int32_t> (arena, int64_t (L) + 1);
    net.skipRingLengths = allocArray<int32_t> (arena, int64_t (L) + 1);
    const int32_t T = net.inputTaps, Km1 = net.kernelSize - 1;
    net.layerCentringDelays[0] = net.kind != 0 ? (T - 1) / 2 : 0;
    net.centringDelays[0] = net.layerCentringDelays[0];
    net.layerHistoryLengths[0] = T;
    for (int32_t k = 0; k < L; ++k)
    {
        const int32_t span = Km1 * net.dilations[k];   // bounded by kMaxNetworkHistory
        net.layerCentringDelays[k + 1] = net.kind != 0 ? span / 2 : 0;
        net.centringDelays[k + 1] = net.centringDelays[k] + net.layerCentringDelays[k + 1];
        net.layerHistoryLengths[k + 1] = span + 1;
    }
    int32_t tail = 0;
    for (int32_t k = L - 1; k >= 0; --k)
    {
        tail += Km1 * net.dilations[k];
        net.skipRingLengths[k + 1] = 1 + tail;
    }
    net.skipRingLengths[0] = T + tail;
}
}   // namespace Dorn
