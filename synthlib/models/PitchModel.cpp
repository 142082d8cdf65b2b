/*
 * Builds a pitch model from a blob and answers questions about it through flat functions.
 * PitchModelLoad parses the document, then fills settings, singers, sequence networks, frame
 * network and real-time network, with the weights going into arenas the model owns. The size
 * relations between the networks are checked once all of them are in place. Loading code reports
 * failure by throwing, and the flat create turns that into null. The query functions only read the
 * finished model.
 */
#include "synthlib/models/PitchModel.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "synthlib/core/EntryFeatures.h"
#include "synthlib/core/ModelDocument.h"
#include "synthlib/core/ModelKeys.h"
#include "synthlib/core/PhonemeClassTables.h"
#include "synthlib/core/RecurrentWeights.h"

// Also runs when a load throws halfway, because PitchModelLoad holds the model in a unique_ptr.
// Both releases therefore meet arenas that may be only partly filled.
PitchModel::~PitchModel()
{
    Dorn::RecurrentWeightsRelease (sequence.recurrent);
    Dorn::ArenaRelease (arena);
}

namespace Dorn
{
namespace
{
using namespace modelkeys;

PitchModelConfig readSettings (const ModelObject& root)
{
    const ModelObject s = root.requireObject (kPitSettings);
    PitchModelConfig c;
    c.pitchBinCount = s.requireInt (kPitPitchBinCount);
    c.minPitch = s.requireFloat (kPitMinPitch);
    c.maxPitch = s.requireFloat (kPitMaxPitch);
    c.slopeSpan = s.requireFloat (kPitSlopeSpan);
    c.spareReal1 = s.requireFloat (kPitSpareReal1);
    c.spareReal2 = s.requireFloat (kPitSpareReal2);
    c.spareReal3 = s.requireFloat (kPitSpareReal3);
    c.powerInput = s.requireBool (kPitPowerInput) ? 1 : 0;
    c.spareSwitch1 = s.requireBool (kPitSpareSwitch1) ? 1 : 0;
    c.notePitchInput = s.requireBool (kPitNotePitchInput) ? 1 : 0;
    c.zeroInput = s.requireBool (kPitZeroInput) ? 1 : 0;
    c.gateInput = s.requireBool (kPitGateInput) ? 1 : 0;
    // Assigned before the optional read as the starting value. A count below kMinFramesPerStep
    // still loads; RealtimePitchBuild is what refuses it.
    c.framesPerStep = 1;
    s.readInt (kPitFramesPerStep, c.framesPerStep);
    s.readFloat (kPitSpareReal4, c.spareReal4);
    c.spareSwitch2 = 0;
    s.readBool (kPitSpareSwitch2, c.spareSwitch2);
    // A negative count could cancel against the feature width in checkRunContracts and shift where
    // frameNetworkStep writes the gate. Zero is accepted and means no encoding values.
    if (c.pitchBinCount < 0)
        s.fail ("the pitch bin count is negative");
    return c;
}

/** A dense matrix of rows x cols floats from the arena, rows padded to 8 floats. */
void allocateDense (DenseMatrix& out, int64_t rows, int64_t cols, Arena& arena, const ModelObject& where)
{
    if (rows < 0 || cols < 0)
        where.fail ("a dense layer has a negative size");
    // Rounds cols up to a multiple of 8: 1 and 8 give 8, 9 gives 16, and 0 stays 0. A 3 x 10
    // matrix thus has a stride of 16 and takes 3 * 16 * 4 = 192 bytes.
    const int64_t stride = cols == 0 ? 0 : ((cols - 1) & ~int64_t (7)) + 8;
    const int64_t bytes = rows * stride * 4;
    if (rows > INT32_MAX || cols > INT32_MAX || bytes > INT32_MAX)
        throw std::runtime_error ("Failed to alloc memory.");
    out.cols = int32_t (cols);
    out.rows = int32_t (rows);
    out.stride = int32_t (stride);
    out.data = static_cast<float*> (ArenaAllocate (arena, bytes));
}

/** The tensor holds the layer output-major (the rows inputs of output 0 first); out(r, c) is input r
    of output c. */
void loadTransposedDenseMatrix (const ModelObject& where, const FixedKey& key, int32_t rows, int32_t cols,
                                DenseMatrix& out, Arena& arena)
{
    // Allocation goes first because it refuses negative sizes before they are multiplied into the
    // tensor's element count.
    allocateDense (out, rows, cols, arena, where);
    const std::vector<float> t = where.requireFloats (key, int64_t (rows) * cols);
    // Turns the output-major tensor into one row per input. With 2 rows and 3 columns, out(1, 2)
    // comes from t[2 * 2 + 1] = t[5], the last value of the tensor.
    for (int32_t c = 0; c < cols; ++c)
        for (int32_t r = 0; r < rows; ++r)
            out.row (r)[c] = t[size_t (int64_t (c) * rows + r)];
}

// Stored as a one-row matrix, so the values are contiguous from out.data and the stride padding
// lies after them.
void loadDenseVector (const ModelObject& where, const FixedKey& key, int32_t count, DenseMatrix& out, Arena& arena)
{
    allocateDense (out, 1, count, arena, where);
    const std::vector<float> t = where.requireFloats (key, count);
    std::copy_n (t.begin(), count, out.data);
}

void loadNetwork (Network& network, const picojson::object& object, Arena& arena, const KernelTable* kernels)
{
    if (kernels != nullptr)
        LoadNetworkWeightsWithKernels (network, object, arena, 1, *kernels);
    else
        LoadNetworkWeights (network, object, arena, 1);
}

// Reads every section and the network settings first, checks the rates, and only then loads
// weights. The second and recurrent networks are optional: their sections are read and loaded only
// if their keys are present. The recurrent weights get no arena argument because they carry their
// own.
void loadSequence (PitchModel& model, const ModelObject& root, const KernelTable* kernels)
{
    const ModelObject seq = root.requireObject (kPitSequenceNetwork);
    const picojson::object& items = seq.members();

    const bool recurrentPresent = ConfigHasKey (items, SectionMember::recurrent);
    ConfigSection recurrentSection, recurrentSettings, secondSection;
    if (recurrentPresent)
    {
        recurrentSection = ConfigReadSection (items, SectionMember::recurrent);
        recurrentSettings = ConfigReadNestedSection (items);
    }
    const bool secondPresent = ConfigHasKey (items, SectionMember::secondNetwork);
    if (secondPresent)
        secondSection = ConfigReadSection (items, SectionMember::secondNetwork);
    const ConfigSection mainSection = ConfigReadSection (items, SectionMember::mainNetwork);
    const NameIndexMap phonemes = ConfigReadNameIndexMap (items, NameIndexMapMember::phonemes);
    model.networkConfig = ReadNetworkConfig (items);

    // The frame period divides every frame count and the info answers the rate as an integer.
    const NetworkConfig& nc = model.networkConfig;
    if (nc.hopSize <= 0)
        seq.fail ("the hop size must be positive");
    // Written as a negated range so that NaN is refused too. The upper bound is 2^31, the first
    // float that no longer fits the int32_t PitchModelGetInfo casts to.
    if (! (nc.sampleRate > 0.0f && nc.sampleRate < 2147483648.0f))
        seq.fail ("the sample rate is out of range");

    FillSequenceBundleHead (model.sequence, phonemes, nc, secondPresent, recurrentPresent);
    if (secondPresent)
        loadNetwork (model.sequence.secondNetwork, secondSection, model.arena, kernels);
    if (recurrentPresent)
        LoadRecurrentWeights (model.sequence.recurrent, recurrentSettings, recurrentSection);
    loadNetwork (model.sequence.mainNetwork, mainSection, model.arena, kernels);
}

// Needs model.config to be loaded already, since it ends by copying it. The four widths are read
// before the weights because they give each matrix its shape.
void loadFrameNetwork (PitchModel& model, const ModelObject& root, const KernelTable* kernels)
{
    const ModelObject obj = root.requireObject (kPitFrameNetwork);
    FrameNetwork& f = model.frame;
    // This table serves the two dense layers; the convolution network gets its kernels through
    // loadNetwork. Passing the same pointer to both keeps them on one level.
    if (kernels != nullptr)
        f.kernels = *kernels;
    else
        KernelTableInit (f.kernels);

    const ModelObject dims = obj.requireObject (kPitFrameDims);
    f.denseInputWidth = dims.requireInt (kPitDenseInputWidth);
    f.spareWidth = dims.requireInt (kPitSpareWidth);
    f.hiddenWidth = dims.requireInt (kPitHiddenWidth);
    f.featureWidth = dims.requireInt (kPitFeatureWidth);

    loadTransposedDenseMatrix (obj, kPitHiddenWeights, f.denseInputWidth, f.hiddenWidth, f.hiddenWeights, model.arena);
    loadDenseVector (obj, kPitHiddenBias, f.hiddenWidth, f.hiddenBias, model.arena);
    loadTransposedDenseMatrix (obj, kPitFeatureWeights, f.hiddenWidth, f.featureWidth, f.featureWeights, model.arena);
    loadDenseVector (obj, kPitFeatureBias, f.featureWidth, f.featureBias, model.arena);
    loadNetwork (f.network, obj.requireObject (kPitFrameWeights).members(), model.arena, kernels);
    // frameNetworkStep takes the bin count and gate switch from this copy, so a later change to
    // model.config would not reach it.
    f.configCopy = model.config;
}

/** The size relations the phrase run relies on and does not check itself. */
void checkRunContracts (const PitchModel& model, const ModelObject& root)
{
    const FrameNetwork& f = model.frame;
    const Network& main = model.sequence.mainNetwork;
    // The first dense layer reads denseInputWidth floats from each sequence-output row, so a
    // larger value would run past the last row. A smaller one is fine and ignores the row's tail.
    if (f.denseInputWidth > main.groupOutputWidths[0])
        root.fail ("the frame network reads more values than the sequence network writes");
    // Summed in 64 bits so that large widths cannot overflow. For example, 64 features, 20 bins
    // and the gate make 85 inputs. The run sizes its input buffer from groupInputWidths[0] but
    // fills it by this sum, so the two must be equal.
    const int64_t frameInputs =
        int64_t (f.featureWidth) + model.config.pitchBinCount + (model.config.gateInput != 0 ? 1 : 0);
    if (f.network.inputWidth != frameInputs || f.network.groupInputWidths[0] != frameInputs)
        root.fail ("the frame network's input width does not match its features and the pitch encoding");
    // frameNetworkStep passes a null conditioning pointer.
    if (f.network.conditioningWidth != 0)
        root.fail ("the frame network takes no conditioning values");
    // Keeps width() + kPitchLeadingColumns within int32_t, the type in which the info and the
    // phrase run compute it.
    if (f.network.groupOutputWidths[0] > INT32_MAX - kPitchLeadingColumns)
        root.fail ("the curve row is too wide");
}
}   // namespace

PitchModel* PitchModelLoad (const void* blob, int64_t length, const KernelTable* kernels)
{
    // The document first: bytes that are no model are refused before any arena is reserved.
    const picojson::value document = ModelDocumentLoad (blob, length);
    const ModelObject root (document.get<picojson::object>(), "pitch model");
    auto model = std::make_unique<PitchModel>();
    ArenaReserveForLoad (model->arena);
    ArenaReserveForLoad (model->sequence.recurrent.arena);

    // Settings must precede loadFrameNetwork, which copies them, and checkRunContracts, which
    // needs them along with both networks.
    model->config = readSettings (root);
    model->singers = ConfigReadNameIndexMap (root.members(), NameIndexMapMember::voices);
    model->singerCount = NameIndexMapVoiceCount (model->singers);
    loadSequence (*model, root, kernels);
    loadFrameNetwork (*model, root, kernels);
    loadNetwork (model->realtimeNetwork, root.requireObject (kPitRealtimeNetwork).members(), model->arena, kernels);
    checkRunContracts (*model, root);
    // Matrices already point into the arenas by now, so the code relies on shrinking to leave the
    // blocks where they are. Nothing may be loaded into them after this.
    ArenaShrinkToFit (model->arena);
    ArenaShrinkToFit (model->sequence.recurrent.arena);
    // Ownership passes to the caller, who gives the model back through PitchModelDestroy.
    return model.release();
}

int32_t PhonemeClassIndex (const std::string& symbol)
{
    const auto& groups = SilenceSymbols();
    // The first match wins, so a symbol listed in groups 2 and 5 yields 2. The size test covers a
    // table with fewer than 13 groups; later groups are not searched.
    for (int32_t g = 0; g < 13 && size_t (g) < groups.size(); ++g)
        if (std::find (groups[size_t (g)].begin(), groups[size_t (g)].end(), symbol) != groups[size_t (g)].end())
            return g;
    return 13;
}
}   // namespace Dorn

// ---- flat functions ----------------------------------------------------------------------

namespace
{
/** The first singer in name order whose index is `index`, or null. */
const std::string* singerName (const PitchModel& model, int32_t index)
{
    // The binding is a reference, so the pointer returned is to the key inside the model's map and
    // lives as long as the model does. If "alpha" and "beta" share index 0, "alpha" is returned.
    for (const auto& [name, i] : model.singers)
        if (i == index)
            return &name;
    return nullptr;
}
}   // namespace

extern "C" PitchModel* PitchModelCreate (const void* blob, int32_t length)
{
    // Exceptions must not cross the C interface, so every failure becomes null.
    try
    {
        return Dorn::PitchModelLoad (blob, length);
    }
    catch (...)
    {
        return nullptr;
    }
}

extern "C" void PitchModelDestroy (PitchModel* model)
{
    delete model;
}

extern "C" int32_t PitchModelGetInfo (const PitchModel* model, PitchModelInfo* info)
{
    if (model == nullptr || info == nullptr)
        return -1;
    info->sampleRate = static_cast<int32_t> (model->networkConfig.sampleRate);
    info->hopSize = model->networkConfig.hopSize;
    info->curveStride = model->width() + Dorn::kPitchLeadingColumns;
    info->singerCount = model->singerCount;
    info->leadingColumns = Dorn::kPitchLeadingColumns;
    return 0;
}

extern "C" int32_t PitchModelGetSingerNameLength (const PitchModel* model, int32_t index)
{
    if (model == nullptr)
        return -1;
    const std::string* name = singerName (*model, index);
    if (name == nullptr || name->size() > size_t (INT32_MAX))
        return -1;
    // Excludes any terminator. A buffer of this length plus one makes PitchModelGetSingerName
    // deliver a terminated name.
    return static_cast<int32_t> (name->size());
}

extern "C" int32_t PitchModelGetSingerName (const PitchModel* model, int32_t index, char* buffer, int32_t size)
{
    // A null buffer is accepted with size 0, which then merely tests whether the index has a name.
    if (model == nullptr || size < 0 || (buffer == nullptr && size > 0))
        return -1;
    const std::string* name = singerName (*model, index);
    if (name == nullptr)
        return -1;
    // A bounded copy: exactly size bytes, the name then NULs; no terminator when the name fills them.
    const size_t n = std::min (name->size(), size_t (size));
    // For "alpha", a size of 8 gives five letters and three NULs, while a size of 3 gives "alp"
    // with no terminator.
    if (n > 0)
        std::memcpy (buffer, name->data(), n);
    if (size_t (size) > n)
        std::memset (buffer + n, 0, size_t (size) - n);
    return 0;
}

extern "C" int32_t PitchModelGetFrameCount (const PitchModel* model, const PhonemeTimingList* timings)
{
    if (model == nullptr || timings == nullptr || timings->count < 0
        || (timings->count > 0 && timings->entries == nullptr))
        return -1;
    // An empty list is valid and may have null entries, so it is answered before the last entry is
    // read.
    if (timings->count == 0)
        return 0;
    try
    {
        // Only the last entry's end counts, so the list must be in time order.
        return Dorn::FrameCountTrunc (timings->entries[timings->count - 1].end, model->sequence.framePeriod);
    }
    catch (...)
    {
        return -1;
    }
}
