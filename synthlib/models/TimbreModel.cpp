/*
 * Builds a complete timbre model from a model blob, or nothing at all. The loader parses the blob
 * into a JSON document, settles the vocoder kind first because later branches depend on it, then
 * reads settings, phoneme and voice maps and ranges before it loads the networks into the model's
 * arena. Small helpers read the parts whose shape varies, such as lists, pairs and optional
 * members. A failure is an exception that destroys the half-built model, and the C entry point at
 * the end turns it into a null pointer.
 */
#include "synthlib/models/TimbreModel.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

#include "synthlib/core/ModelDocument.h"
#include "synthlib/core/ModelKeys.h"

namespace
{
using namespace Dorn::modelkeys;
using Dorn::ModelObject;

/** Phoneme ids past this are refused: the vowel table is sized by the largest id. */
constexpr int32_t kMaxPhonemeId = (1 << 20) - 1;

/** The two lists of a pair from the first two tensors of an array (fewer than two fail). */
Dorn::TensorPair readPair (const ModelObject& where, const picojson::array& tensors, const char* what)
{
    // Tensors after the second are ignored.
    if (tensors.size() < 2)
        where.fail (std::string (what) + " needs two tensors");
    return { Dorn::ReadTensorValues (tensors[0]), Dorn::ReadTensorValues (tensors[1]) };
}

/** Kind 1: the feature layout, defaulting to a 16-value cepstral block and four aperiodicity bands. */
std::vector<Dorn::VocoderStage> readVocoderStages (const ModelObject& root)
{
    // The default layout applies only when the key is absent; a list that is present replaces it
    // whole, even when it is empty.
    const picojson::value* list = root.find (kTbrVocoderStages);
    if (list == nullptr)
        return { { 1, 16 }, { 3, 4 } };
    std::vector<Dorn::VocoderStage> stages;
    for (const picojson::value& element : list->get<picojson::array>())
    {
        const auto& stage = element.get<picojson::array>();
        if (stage.size() < 2)
            root.fail ("a vocoder stage needs a name and a size");
        // An unknown name gets code 0 but keeps its place in the list, so the positions of later
        // stages do not shift.
        const int32_t code = Dorn::ModelChoiceValue (
            stage[0],
            { { kOptVocoderStageCepstrum, 1 }, { kOptVocoderStageEnvelope, 2 }, { kOptVocoderStageAperiodicity, 3 } },
            Dorn::ChoiceCase::exact, 0);
        stages.push_back ({ code, Dorn::ModelNumberToInt (stage[1]) });
    }
    return stages;
}

/** One flag per phoneme id: 1 for the ids of the vowel symbols. Negative ids mark nothing. */
std::vector<int32_t> buildVowelTable (const ModelObject& root, const Dorn::NameIndexMap& phonemes)
{
    // The size starts at the entry count and grows to the largest id plus one: three phonemes with
    // ids 0, 5 and -1 give max(3, 6) = 6 flags. Counting in 64 bits keeps id + 1 from overflowing.
    int64_t size = static_cast<int64_t> (phonemes.size());
    for (const auto& [symbol, id] : phonemes)
    {
        // Checked before the table is allocated, so one huge id in the document cannot demand a
        // huge table.
        if (id > kMaxPhonemeId)
            root.fail ("phoneme id out of range");
        size = std::max<int64_t> (size, int64_t (id) + 1);
    }
    std::vector<int32_t> table (static_cast<size_t> (size), 0);
    for (const std::string& vowel : Dorn::TimbreVowelSymbols())
    {
        // A vowel symbol the model lacks is skipped. No upper bound check is needed, because the
        // size above already covers each id in the map.
        const auto it = phonemes.find (vowel);
        if (it != phonemes.end() && it->second >= 0)
            table[size_t (it->second)] = 1;
    }
    return table;
}

/** Kind 0: an array of objects gives one record each, a single object a list of one. */
std::vector<Dorn::AnalysisConfig> readGroupAnalysis (const ModelObject& root)
{
    const picojson::value& value = root.require (kTbrGroupAnalysis);
    std::vector<Dorn::AnalysisConfig> list;
    // The record is appended first and parsed in place; if parsing throws, the whole list is
    // dropped with it.
    auto add = [&] (const picojson::value& object)
    {
        list.emplace_back();
        Dorn::ParseAnalysisConfig (list.back(), object.get<picojson::object>());
    };
    if (value.is<picojson::array>())
        for (const picojson::value& element : value.get<picojson::array>())
            add (element);
    else
        add (value);
    // Only an empty array gets here with no records. Refusing it lets readers use the first record
    // without a check.
    if (list.empty())
        root.fail ("the analysis settings list is empty");
    return list;
}

/** An optional pair: both lists empty when the key is absent. */
Dorn::TensorPair readOptionalPair (const ModelObject& root, const FixedKey& key)
{
    // Only absence is tolerated: a key that is present must still hold two tensors, or the load
    // fails.
    const picojson::value* value = root.find (key);
    if (value == nullptr)
        return {};
    return readPair (root, value->get<picojson::array>(), key.name);
}

// The last argument is 1 for kind 0 and 0 for kind 1, so vocoderKind must be settled before the
// first call. The weights go into the model's own arena, which therefore has to live as long as
// the networks.
void loadNetwork (Dorn::Network& network, const picojson::object& object, TimbreModel& model)
{
    Dorn::LoadNetworkWeights (network, object, model.arena, model.vocoderKind == 0 ? 1 : 0);
}
}   // namespace

// Also runs when a load fails midway, since the loader's unique_ptr owns the model by then. The
// recurrent part is released separately because it has its own arena.
TimbreModel::~TimbreModel()
{
    Dorn::FftPlanSetRelease (fftPlans);
    Dorn::RecurrentWeightsRelease (sequence.recurrent);
    Dorn::ArenaRelease (arena);
}

// Answers 0 while the main network has no group widths, as before it is loaded.
int32_t TimbreModel::featureWidth() const
{
    return sequence.mainNetwork.groupOutputWidths != nullptr ? sequence.mainNetwork.groupOutputWidths[0] : 0;
}

namespace Dorn
{
const std::vector<std::string>& TimbreVowelSymbols()
{
    // Built once on the first call and kept until the program ends, so the returned reference
    // stays valid. The last entry is an i followed by a single backslash.
    static const std::vector<std::string> symbols {
        "7",      "@_n",    "@N",     "@U",     "a",      "a_n",    "a|CH",  "aa",     "ae",     "ah",
        "aI",     "AN",     "ao",     "AU",     "aw",     "ay",     "e",     "eh",     "ei",     "er",
        "ey",     "i",      "i_n",    "i@U+0",  "i@U+1",  "i|CH",   "ia+0",  "ia+1",   "iAN+0",  "iAN+1",
        "iAU+0",  "iAU+1",  "iE_n+0", "iE_n+1", "iE_r+0", "iE_r+1", "ih",    "iN",     "iUN+0",  "iUN+1",
        "iy",     "N",      "o",      "o|CH",   "ow",     "oy",     "u",     "u@_n+0", "u@_n+1", "u@N+0",
        "u@N+1",  "u|CH",   "ua_n+0", "ua_n+1", "ua+0",   "ua+1",   "uaI+0", "uaI+1",  "uAN+0",  "uAN+1",
        "uei+0",  "uei+1",  "uh",     "UN",     "uo+0",   "uo+1",   "uw",    "wo",     "y",      "y_n",
        "y{_n+0", "y{_n+1", "y|CH",   "yE_r+0", "yE_r+1", "@`",     "i`",    "i\\",
    };
    return symbols;
}

TimbreModel* TimbreModelLoad (const void* blob, int64_t length)
{
    auto model = std::make_unique<TimbreModel>();
    // Both arenas are reserved before any weights are read and shrunk once the last network is in.
    ArenaReserveForLoad (model->arena);
    ArenaReserveForLoad (model->sequence.recurrent.arena);
    FftPlanSetInit (model->fftPlans, kTimbreFftMinLength, kTimbreFftMaxLength);

    const picojson::value document = ModelDocumentLoad (blob, length);
    const ModelObject root (document.get<picojson::object>(), "timbre model");

    // A missing key and an unknown name both give kind 0.
    if (const picojson::value* kind = root.find (kTbrVocoderKind))
        model->vocoderKind = ModelChoiceValue (*kind, { { kOptVocoderNeural, 1 } }, ChoiceCase::exact, 0);
    const bool signalModel = model->vocoderKind == 0;

    model->vocoderRealSetting = 0.0f;
    if (! signalModel)
    {
        model->vocoderStages = readVocoderStages (root);
        // The settings object may be missing, which keeps the chunk count at 4, but once present
        // it must contain the count.
        if (root.has (kTbrVocoderSettings))
            model->vocoderIntSetting = root.requireObject (kTbrVocoderSettings).requireInt (kTbrVocoderChunkCount);
        root.readFloat (kTbrVocoderGain, model->vocoderRealSetting);
    }

    model->settings = ReadNetworkConfig (root.members());
    // The info answers the rate as an integer and every frame count divides by hop / rate.
    if (model->settings.hopSize <= 0)
        root.fail ("the hop size must be positive");
    // Writing the test as a negated range also rejects NaN, for which both comparisons are false.
    // The upper bound is 2^31, so any accepted rate fits a 32-bit integer.
    if (! (model->settings.sampleRate > 0.0f && model->settings.sampleRate < 2147483648.0f))
        root.fail ("the sample rate is out of range");

    const NameIndexMap phonemes = ConfigReadNameIndexMap (root.members(), NameIndexMapMember::phonemes);
    model->vowelTable = buildVowelTable (root, phonemes);

    if (signalModel)
        ParseSignalModelConfig (model->signalSettings, root.members());

    model->voiceMap = ConfigReadNameIndexMap (root.members(), NameIndexMapMember::voices);
    model->voiceCount = NameIndexMapVoiceCount (model->voiceMap);

    const bool secondPresent = ConfigHasKey (root.members(), SectionMember::secondNetwork);
    const bool recurrentPresent = ConfigHasKey (root.members(), SectionMember::recurrent);

    ParseAnalysisConfig (model->analysisSettings, root.requireObject (kTbrInputAnalysis).members());
    if (signalModel)
        model->groupAnalysisSettings = readGroupAnalysis (root);
    model->pairList = ReadTensorPairList (root, kTbrGroupRanges);
    model->requiredPair = readPair (root, root.requireArray (kTbrEncoderRanges), kTbrEncoderRanges.name);

    if (signalModel && root.has (kSigSynthesisSection))
    {
        const ModelObject synthesis = root.requireObject (kSigSynthesisSection);
        synthesis.readFloat (kTbrFeedbackNoise, model->signalOptionValue);
        synthesis.readBool (kTbrOptionSwitch, model->signalOptionSwitch);
    }
    model->defaultAnalysisSettings = AnalysisConfig {};

    ConfigSection secondSection, recurrentSection, recurrentSettings;
    if (secondPresent)
    {
        secondSection = ConfigReadSection (root.members(), SectionMember::secondNetwork);
        // The result is dropped on purpose: the call only demands that the nested settings object
        // exists, and fails before any weights are loaded.
        ModelObject (secondSection, "second network").requireObject (kNetRecurrentSettings);
    }
    if (recurrentPresent)
    {
        recurrentSection = ConfigReadSection (root.members(), SectionMember::recurrent);
        recurrentSettings = ConfigReadNestedSection (root.members());
    }
    const ConfigSection mainSection = ConfigReadSection (root.members(), SectionMember::mainNetwork);
    // The bundle head takes the presence flags, and the same two flags decide below which of its
    // optional networks are loaded.
    FillSequenceBundleHead (model->sequence, phonemes, model->settings, secondPresent, recurrentPresent);

    if (secondPresent)
        loadNetwork (model->sequence.secondNetwork, secondSection, *model);
    if (recurrentPresent)
        LoadRecurrentWeights (model->sequence.recurrent, recurrentSettings, recurrentSection);
    loadNetwork (model->sequence.mainNetwork, mainSection, *model);
    loadNetwork (model->extraNetwork1, root.requireObject (kTbrFrameNetwork).members(), *model);
    loadNetwork (model->extraNetwork2, root.requireObject (kTbrInputEncoder).members(), *model);
    model->optionalNetworkPresent = root.has (kTbrFramePreNetwork) ? 1 : 0;
    if (model->optionalNetworkPresent)
        loadNetwork (model->optionalNetwork, root.requireObject (kTbrFramePreNetwork).members(), *model);

    // A feature row holds W + 7 floats, counted in 32 bits by the info and the run.
    const int32_t W = model->featureWidth();
    // Possible only now that the main network is loaded. Subtracting from the limit avoids
    // overflowing W + 7: the largest accepted W is 2147483640, whose row holds exactly 2147483647
    // floats.
    if (W < 0 || W > std::numeric_limits<int32_t>::max() - kTimbreContextColumns)
        root.fail ("the main network's output width is out of range");

    // The values are copied because the parsed document is destroyed when this function returns.
    if (root.has (kTbrMetadata))
        for (const auto& [name, value] : root.requireObject (kTbrMetadata).members())
            model->metadata.emplace (name, value);

    model->optionalPairA = readOptionalPair (root, kTbrPeriodicRanges);
    model->optionalPairB = readOptionalPair (root, kTbrAperiodicRanges);
    ArenaShrinkToFit (model->arena);
    ArenaShrinkToFit (model->sequence.recurrent.arena);
    // Ownership passes to the caller here; up to this point a throw frees the model.
    return model.release();
}
}   // namespace Dorn

extern "C" TimbreModel* TimbreModelCreate (const void* blob, int32_t length)
{
    // Exceptions must not cross the C interface, so each one, including a failed allocation,
    // becomes null and its message is lost.
    try
    {
        return Dorn::TimbreModelLoad (blob, length);
    }
    catch (...)
    {
        return nullptr;
    }
}
