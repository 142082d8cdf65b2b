// Creating timbre models from writer documents: what each kind reads, the settings' edge cases,
// refusal of missing, mistyped and damaged input, and the writer's command and icons.
#include "tests/synthlib/models/TimbreFixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "synthlib/core/Base64.h"
#include "tools/voicegen/VoicegenCommand.h"

namespace timbreModelTest
{

using namespace timbretest;
using namespace Dorn::modelkeys;
using voicegen::OptionValue;
using voicegen::TimbreModelShape;
using voicegen::TimbreWeights;

namespace
{
// Builds documents with the voicegen writer, changes single members and checks what creating a
// model makes of them. The tests pass an edited document through its JSON text to
// TimbreModelCreate, then look at the model's fields or expect null. Tables of edits and checks
// cover defaults, conversions and refusals for both vocoder kinds, and a sweep removes or mistypes
// one member at a time. The stored file form, the writer's command line and its icons are tested
// on their own at the end.
picojson::value text (const char* s)
{
    return picojson::value (std::string (s));
}

// Calls can be nested, which is how the tests write lists of pairs such as stages; an empty list
// gives an empty JSON array.
picojson::value array (std::initializer_list<picojson::value> values)
{
    return picojson::value (picojson::array (values));
}

std::string metadataText (const TimbreModel& model, const char* key, int32_t index)
{
    const MetadataQuery query { key, index };
    const int32_t length = TimbreModelGetMetadataLength (&model, &query);
    if (length < 0)
        return "<none>";
    std::string out (size_t (length) + 1, '\0');
    MetadataBuffer buffer { out.data(), length + 1 };
    EXPECT_EQ (TimbreModelGetMetadata (&model, &query, &buffer), 0);
    out.resize (size_t (length));
    return out;
}

// Expects a number element, whose length is the 8 bytes of a double. If the read fails, the result
// stays at -1.0.
double metadataNumber (const TimbreModel& model, const char* key, int32_t index)
{
    const MetadataQuery query { key, index };
    double value = -1.0;
    MetadataBuffer buffer { &value, 8 };
    EXPECT_EQ (TimbreModelGetMetadataLength (&model, &query), 8);
    EXPECT_EQ (TimbreModelGetMetadata (&model, &query, &buffer), 0);
    return value;
}
}   // namespace

// Loads one model of each kind, plus a kind-0 model with its optional parts, and compares the
// fields with the shape that the writer was given.
TEST (TimbreModelCreate, WriterModelsOfBothKindsLoad)
{
    TimbreModelShape full = kindShape (0);
    full.secondNetwork = full.recurrent = full.framePreNetwork = true;
    // Two groups of different sizes, so a mix-up of the group order or a single shared size would
    // show in the range checks below.
    full.groupBandCounts = { 40, 24 };
    full.feedbackNoise = 0.75f;
    struct Case
    {
        const char* name;
        TimbreModelShape shape;
    } const cases[] = { { "kind 0", kindShape (0) },
                        { "kind 0, every optional part", full },
                        { "kind 1", kindShape (1) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& s = c.shape;
        const ModelPtr model = create (s);
        ASSERT_NE (model, nullptr);
        // Both arenas were measured at load: each holds what its networks took (none without a recurrent part).
        EXPECT_GT (model->arena.used, 0);
        EXPECT_EQ (model->arena.capacity, model->arena.used);
        EXPECT_EQ (model->sequence.recurrent.arena.used > 0, s.recurrent);
        EXPECT_EQ (model->sequence.recurrent.arena.capacity, model->sequence.recurrent.arena.used);
        // True for kind 0. The checks below use it to pick between what the document holds and
        // what a kind leaves empty or at its default.
        const bool signal = s.vocoderKind == 0;
        EXPECT_EQ (model->vocoderKind, s.vocoderKind);
        // The hop and the rate come from the shape's defaults, and their quotient is the frame
        // period checked a few lines down.
        EXPECT_EQ (model->settings.hopSize, 160);
        EXPECT_EQ (model->settings.sampleRate, 32000.0f);
        EXPECT_EQ (model->settings.featureKind, 2);
        EXPECT_EQ (model->settings.featureKindSize, 9);
        EXPECT_EQ (model->sequence.framePeriod, 160.0f / 32000.0f);
        EXPECT_EQ (model->featureWidth(), s.featureWidth);
        EXPECT_EQ (model->sequence.secondNetworkPresent, s.secondNetwork ? 1 : 0);
        EXPECT_EQ (model->sequence.recurrentPresent, s.recurrent ? 1 : 0);
        // In kind 0 this network depends on the shape; a kind-1 model is expected to have it
        // without the shape asking for it.
        EXPECT_EQ (model->optionalNetworkPresent, (s.framePreNetwork || ! signal) ? 1 : 0);
        EXPECT_EQ (model->extraNetwork1.groupOutputWidths[0], s.frameNetworkOutputs());
        EXPECT_EQ (model->extraNetwork2.groupOutputWidths[0], s.featureWidth);
        EXPECT_EQ (model->sequence.mainNetwork.clip, signal ? 1 : 0);   // clip exactly for kind 0
        EXPECT_EQ (model->extraNetwork1.clip, signal ? 1 : 0);

        EXPECT_EQ (model->voiceCount, 2);
        // Two voices with indices 0 and 1 also give the voice count of 2 above.
        EXPECT_EQ (model->voiceMap, (Dorn::NameIndexMap { { "alpha", 0 }, { "beta", 1 } }));
        EXPECT_EQ (model->sequence.phonemes.size(), s.phonemes.size());
        // The table is indexed by phoneme id and holds 1 for a vowel. The default inventory has
        // its five vowels at ids 2 to 6.
        ASSERT_EQ (model->vowelTable.size(), 14u);
        EXPECT_EQ (model->vowelTable, (std::vector<int32_t> { 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0 }));

        EXPECT_EQ (model->analysisSettings.bandCount, s.inputBandCount);
        EXPECT_EQ (model->groupAnalysisSettings.size(), signal ? s.groupBandCounts.size() : 0u);
        if (signal)
        {
            // Kind 0 has one pair of range arrays for each group, each as long as that group's
            // band count, here 40 and 24 in the full shape.
            ASSERT_EQ (model->pairList.size(), s.groupBandCounts.size());
            EXPECT_EQ (model->pairList[0].first, std::vector<float> (size_t (s.groupBandCounts[0]), -120.0f));
            EXPECT_EQ (model->pairList[0].second, std::vector<float> (size_t (s.groupBandCounts[0]), 0.0f));
        }
        else
        {
            // one entry over the vocoder features: 16 envelope values, 4 bands, 5 weights
            ASSERT_EQ (model->pairList.size(), 1u);
            // 16 + 4 + 5 = 25 values. Index 16 is therefore the first of the bands and index 24
            // the last of the weights.
            EXPECT_EQ (model->pairList[0].first.size(), 25u);
            EXPECT_EQ (model->pairList[0].first[16], -20.0f);
            EXPECT_EQ (model->pairList[0].second[24], 1.0f);
            EXPECT_EQ (model->extraNetwork1.inputWidth, 25);                     // one chunk
            EXPECT_EQ (model->optionalNetwork.inputWidth, s.featureWidth + 2);   // features, pitch, power
        }
        EXPECT_EQ (model->requiredPair.first.size(), size_t (s.inputBandCount));
        // Kind 1 leaves both optional pairs empty; in kind 0 their lengths follow the two band
        // counts of the shape.
        EXPECT_EQ (model->optionalPairA.first.size(), signal ? size_t (s.periodicBandCount) : 0u);
        EXPECT_EQ (model->optionalPairB.second.size(), signal ? size_t (s.aperiodicBandCount) : 0u);
        // The default analysis settings are the same for both kinds and do not depend on the
        // shape.
        EXPECT_EQ (model->defaultAnalysisSettings.bandCount, 80);
        EXPECT_EQ (model->defaultAnalysisSettings.windowLength, 1024);

        // Kind 1 keeps the default size of 1024, while kind 0 takes the size from its document.
        EXPECT_EQ (model->signalSettings.fftSize, signal ? s.signalFftSize : 1024);
        EXPECT_EQ (model->signalOptionValue, signal ? s.feedbackNoise : 0.0f);
        EXPECT_EQ (model->vocoderStages.size(), signal ? 0u : 2u);
        EXPECT_EQ (model->vocoderIntSetting, 4);
        EXPECT_NE (model->fftPlans.table, nullptr);

        // The index picks the decoder group: the mean is read for group 1 and the deviation for
        // group 0.
        EXPECT_EQ (metadataNumber (*model, "decoder_group_pitch_mean", 1), 200.0);
        EXPECT_EQ (metadataNumber (*model, "decoder_group_pitch_std", 0), 150.0);
        const std::string icon = metadataText (*model, "decoder_group_icon", 0);
        EXPECT_EQ (icon, voicegen::TimbreIconBase64 (0));
        EXPECT_EQ (icon.substr (0, 8), "iVBORw0K");   // base64 of the PNG signature

        TimbreModelInfo info {};
        // The record was zeroed, so a refused call has to end the test here before its fields are
        // compared.
        ASSERT_EQ (TimbreModelGetInfo (model.get(), &info), 0);
        EXPECT_EQ (info.sampleRate, 32000);
        EXPECT_EQ (info.featureStride, s.featureWidth + 7);
        EXPECT_EQ (info.decoderGroupCount, 2);
        EXPECT_EQ (info.vocoderKind, s.vocoderKind);
    }
}

// Each row edits a fresh document, which has to load, and then checks the fields that the edit
// touches. A row that expects a refusal belongs in the next test.
TEST (TimbreModelCreate, SettingsEdgeCases)
{
    using Edit = std::function<void (picojson::object&)>;
    using Check = std::function<void (const TimbreModel&)>;
    // Changes the kind member alone, so the document still lacks the vocoder's own members and the
    // model has to fall back to their defaults.
    auto neural = [] (picojson::object& d) { member (d, kTbrVocoderKind) = OptionValue (kOptVocoderNeural); };
    struct Case
    {
        const char* name;
        int32_t kind;   // the writer's kind before the edit
        Edit edit;
        Check check;
    };
    // The kind is 1 for exactly one string value. The option's readable name, the digest in
    // capitals and a missing member give kind 0 and no refusal.
    const Case cases[] = {
        { "kind: the neural digest", 0, neural, [] (const TimbreModel& m) { EXPECT_EQ (m.vocoderKind, 1); } },
        { "kind: another string", 0,
          [] (picojson::object& d) { member (d, kTbrVocoderKind) = text (kOptVocoderNeural.name); },
          [] (const TimbreModel& m) { EXPECT_EQ (m.vocoderKind, 0); } },
        { "kind: the neural digest in capitals", 0,
          [] (picojson::object& d)
          {
              // The upper-case copy shows that the digest is compared with regard to case.
              std::string upper = kOptVocoderNeural.digest;
              for (char& ch : upper)
                  ch = char (std::toupper (ch));
              member (d, kTbrVocoderKind) = picojson::value (upper);
          },
          [] (const TimbreModel& m) { EXPECT_EQ (m.vocoderKind, 0); } },
        { "kind: absent", 0, [] (picojson::object& d) { d.erase (kTbrVocoderKind.digest); },
          [] (const TimbreModel& m) { EXPECT_EQ (m.vocoderKind, 0); } },
        { "kind 1: default stages", 1, [] (picojson::object& d) { d.erase (kTbrVocoderStages.digest); },
          [] (const TimbreModel& m)
          {
              // Without the member a kind-1 model gets two stages, code 1 with parameter 16 and
              // code 3 with parameter 4.
              ASSERT_EQ (m.vocoderStages.size(), 2u);
              EXPECT_EQ (m.vocoderStages[0].code, 1);
              EXPECT_EQ (m.vocoderStages[0].parameter, 16);
              EXPECT_EQ (m.vocoderStages[1].code, 3);
              EXPECT_EQ (m.vocoderStages[1].parameter, 4);
          } },
        { "kind 1: stages by name, an unknown name gives 0", 1,
          [] (picojson::object& d)
          {
              // A stage is a pair of name and size, and elements after the second are ignored.
              // Sizes are truncated, so 24.9 becomes 24; a negative size is kept, and an unknown
              // name gives code 0 without a refusal.
              member (d, kTbrVocoderStages) = array (
                  { array ({ OptionValue (kOptVocoderStageEnvelope), picojson::value (24.9) }),
                    array ({ text ("no such stage"), picojson::value (-3.0) }),
                    array ({ OptionValue (kOptVocoderStageAperiodicity), picojson::value (5.0), text ("more") }) });
          },
          [] (const TimbreModel& m)
          {
              ASSERT_EQ (m.vocoderStages.size(), 3u);
              EXPECT_EQ (m.vocoderStages[0].code, 2);
              EXPECT_EQ (m.vocoderStages[0].parameter, 24);
              EXPECT_EQ (m.vocoderStages[1].code, 0);
              EXPECT_EQ (m.vocoderStages[1].parameter, -3);
              EXPECT_EQ (m.vocoderStages[2].code, 3);
          } },
        { "kind 1: chunk count and gain", 1,
          [] (picojson::object& d)
          {
              // The count is truncated, so 2.7 gives 2. It sits inside the settings object, while
              // the gain is a member of the document itself.
              member (d, kTbrVocoderSettings).get<picojson::object>()[kTbrVocoderChunkCount.digest] =
                  picojson::value (2.7);
              member (d, kTbrVocoderGain) = picojson::value (-6.5);
          },
          [] (const TimbreModel& m)
          {
              EXPECT_EQ (m.vocoderIntSetting, 2);
              EXPECT_EQ (m.vocoderRealSetting, -6.5f);
          } },
        { "kind 1: no vocoder settings object", 1,
          [] (picojson::object& d)
          {
              // Leaving out the whole object gives the default count of 4. An object that is there
              // but lacks the count is refused, as the next test shows.
              d.erase (kTbrVocoderSettings.digest);
              d.erase (kTbrVocoderGain.digest);
          },
          [] (const TimbreModel& m)
          {
              EXPECT_EQ (m.vocoderIntSetting, 4);
              EXPECT_EQ (m.vocoderRealSetting, 0.0f);
          } },
        { "kind 1 ignores the kind-0 keys, even mistyped", 0,
          [&] (picojson::object& d)
          {
              // The document starts as kind 0 and is switched over, so it still has the kind-0
              // members that are spoilt next.
              neural (d);
              // A number stands in for what should be an object or a list. If kind 1 looked at one
              // of these members, the model would not load.
              for (const FixedKey* key : { &kSigSection, &kSigSynthesisSection, &kTbrGroupAnalysis })
                  d[key->digest] = picojson::value (1.0);
              d.erase (kTbrPeriodicRanges.digest);
          },
          [] (const TimbreModel& m)
          {
              EXPECT_TRUE (m.groupAnalysisSettings.empty());
              EXPECT_EQ (m.signalSettings.fftSize, 1024);   // the defaults
              EXPECT_EQ (m.signalOptionValue, 0.0f);
              EXPECT_TRUE (m.optionalPairA.first.empty());
              EXPECT_EQ (m.vocoderStages.size(), 2u);
          } },
        { "kind 0 ignores the vocoder keys", 0,
          [] (picojson::object& d)
          {
              // The same idea the other way round: wrong types under the vocoder keys must not
              // keep a kind-0 model from loading.
              d[kTbrVocoderStages.digest] = picojson::value (1.0);
              d[kTbrVocoderSettings.digest] = picojson::value (true);
              d[kTbrVocoderGain.digest] = text ("loud");
          },
          [] (const TimbreModel& m)
          {
              EXPECT_TRUE (m.vocoderStages.empty());
              EXPECT_EQ (m.vocoderIntSetting, 4);
              EXPECT_EQ (m.vocoderRealSetting, 0.0f);
          } },
        { "group settings as a single object", 0,
          [] (picojson::object& d)
          {
              // The first element is copied into a new value before the assignment replaces the
              // list that holds it.
              auto& v = member (d, kTbrGroupAnalysis);
              v = picojson::value (v.get<picojson::array>()[0]);
          },
          [] (const TimbreModel& m)
          {
              ASSERT_EQ (m.groupAnalysisSettings.size(), 1u);
              EXPECT_EQ (m.groupAnalysisSettings[0].fftSize, 512);
          } },
        { "no voice map", 0, [] (picojson::object& d) { d.erase (kNetVoiceMap.digest); },
          [] (const TimbreModel& m)
          {
              // The voice map is optional; without it there are no groups and no index has a name.
              EXPECT_EQ (m.voiceCount, 0);
              EXPECT_EQ (TimbreModelGetGroupNameLength (&m, 0), -1);
          } },
        { "voices sharing an index and a sparse one", 0,
          [] (picojson::object& d)
          {
              member (d, kNetVoiceMap) = picojson::value (picojson::object { { "beta", picojson::value (0.0) },
                                                                             { "alpha", picojson::value (0.0) },
                                                                             { "gamma", picojson::value (4.0) } });
          },
          [] (const TimbreModel& m)
          {
              // The count is the highest index plus one, 4 + 1 = 5, and not the number of names,
              // which is three.
              EXPECT_EQ (m.voiceCount, 5);
              char name[8] {};
              EXPECT_EQ (TimbreModelGetGroupName (&m, 0, name, 8), 0);
              // Index 0 belongs to two names, and the first in byte order is reported.
              EXPECT_STREQ (name, "alpha");
          } },
        { "no vowels in the phoneme map", 0,
          [] (picojson::object& d)
          {
              // The table is still as long as the ids need, three entries, and holds zeros.
              member (d, kNetPhonemeMap) = picojson::value (picojson::object {
                  { "sil", picojson::value (0.0) }, { "k", picojson::value (1.0) }, { "s", picojson::value (2.0) } });
          },
          [] (const TimbreModel& m) {
              EXPECT_EQ (m.vowelTable, (std::vector<int32_t> { 0, 0, 0 }));
          } },
        { "sparse and negative phoneme ids", 0,
          [] (picojson::object& d)
          {
              // Ids may leave holes and may be negative. The two names written with i differ in
              // their last character, a backquote and a backslash.
              member (d, kNetPhonemeMap) = picojson::value (picojson::object { { "sil", picojson::value (0.0) },
                                                                               { "a", picojson::value (9.0) },
                                                                               { "i`", picojson::value (-2.0) },
                                                                               { "i\\", picojson::value (3.0) },
                                                                               { "o", picojson::value (-1.0) } });
          },
          [] (const TimbreModel& m)
          {
              // The highest id is 9, so the table has 10 entries. The vowels with ids 3 and 9 are
              // marked; those with ids -2 and -1 have no place in it and are skipped without a
              // refusal.
              EXPECT_EQ (m.vowelTable, (std::vector<int32_t> { 0, 0, 0, 1, 0, 0, 0, 0, 0, 1 }));
              EXPECT_EQ (m.sequence.phonemeCount, 10);
          } },
        { "metadata keeps its members as they are", 0,
          [] (picojson::object& d)
          {
              // One element of each sort: a number, a text and a boolean, the last of which is
              // kept but cannot be read through the queries.
              member (d, kTbrMetadata).get<picojson::object>()["extra"] =
                  array ({ picojson::value (0.25), text ("x"), picojson::value (true) });
          },
          [] (const TimbreModel& m)
          {
              EXPECT_EQ (metadataNumber (m, "extra", 0), 0.25);
              EXPECT_EQ (metadataText (m, "extra", 1), "x");
              EXPECT_EQ (metadataText (m, "extra", 2), "<none>");
              // The three members that the writer puts in, plus the one added here.
              EXPECT_EQ (m.metadata.size(), 4u);
          } },
        { "no metadata", 0, [] (picojson::object& d) { d.erase (kTbrMetadata.digest); },
          [] (const TimbreModel& m)
          {
              EXPECT_TRUE (m.metadata.empty());
              EXPECT_EQ (metadataText (m, "decoder_group_icon", 0), "<none>");
          } },
        { "signal option read from the synthesis section", 0,
          [] (picojson::object& d)
          {
              // Both options are read from the nested synthesis object, not from the top level of
              // the document.
              auto& synthesis = member (d, kSigSynthesisSection).get<picojson::object>();
              synthesis[kTbrFeedbackNoise.digest] = picojson::value (0.6);
              synthesis[kTbrOptionSwitch.digest] = picojson::value (true);
          },
          [] (const TimbreModel& m)
          {
              // The JSON number is a double and is narrowed to float, so it is compared with 0.6f
              // and not with 0.6.
              EXPECT_EQ (m.signalOptionValue, 0.6f);
              EXPECT_EQ (m.signalOptionSwitch, 1);
          } },
        { "signal option absent", 0,
          [] (picojson::object& d)
          {
              // A missing value and a missing switch both read as 0.
              auto& synthesis = member (d, kSigSynthesisSection).get<picojson::object>();
              synthesis.erase (kTbrFeedbackNoise.digest);
              synthesis.erase (kTbrOptionSwitch.digest);
          },
          [] (const TimbreModel& m)
          {
              EXPECT_EQ (m.signalOptionValue, 0.0f);
              EXPECT_EQ (m.signalOptionSwitch, 0);
          } },
        { "range lists: a longer second array, extra tensors ignored", 0,
          [] (picojson::object& d)
          {
              // The group ranges are two parallel lists, and the first one decides how many pairs
              // there are. The element appended to the second has no partner and is dropped.
              auto& ranges = member (d, kTbrGroupRanges).get<picojson::array>();
              ranges[1].get<picojson::array>().push_back (array ({ picojson::value (7.0) }));
              member (d, kTbrEncoderRanges).get<picojson::array>().push_back (array ({}));
              // Of three tensors the first two are used. Their lengths need not agree: one value
              // in the first and none in the second still loads.
              member (d, kTbrPeriodicRanges) = array ({ array ({ picojson::value (1.0) }), array ({}), array ({}) });
          },
          [] (const TimbreModel& m)
          {
              EXPECT_EQ (m.pairList.size(), 1u);
              EXPECT_EQ (m.requiredPair.second.size(), 40u);
              EXPECT_EQ (m.optionalPairA.first, std::vector<float> { 1.0f });
              EXPECT_TRUE (m.optionalPairA.second.empty());
          } },
        { "no range pairs", 0,
          [] (picojson::object& d)
          {
              // Leaving out a member altogether is allowed and gives two empty arrays, while a
              // member with a single tensor is refused in the next test.
              d.erase (kTbrPeriodicRanges.digest);
              d.erase (kTbrAperiodicRanges.digest);
          },
          [] (const TimbreModel& m)
          {
              EXPECT_TRUE (m.optionalPairA.first.empty() && m.optionalPairA.second.empty());
              EXPECT_TRUE (m.optionalPairB.first.empty() && m.optionalPairB.second.empty());
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Built anew for each row, since the edit changes it in place. Zero weights are enough
        // because no network is run here.
        auto document = voicegen::TimbreModelDocument (kindShape (c.kind), TimbreWeights::zero);
        c.edit (document);
        const ModelPtr model = create (document);
        ASSERT_NE (model, nullptr);
        c.check (*model);
    }
}

// Each edit spoils a document that would otherwise load, and the answer has to be null.
TEST (TimbreModelCreate, RefusesWhatTheRunsCannotUse)
{
    using Edit = std::function<void (picojson::object&)>;
    // The return type is written out because a lambda would otherwise return a copy, and the edits
    // would not reach the document.
    auto config = [] (picojson::object& d) -> picojson::object&
    { return member (d, kNetConfig).get<picojson::object>(); };
    struct Case
    {
        const char* name;
        int32_t kind;
        Edit edit;
    };
    // The rate 2147483648 is one more than a 32-bit integer can hold, and the info record reports
    // the rate as one. The phoneme id 2147483647 fits, but a table with an entry for it would need
    // 2147483648 entries. A hop or rate of zero or below gives no usable frame period.
    const Case cases[] = {
        { "hop 0", 0, [&] (picojson::object& d) { config (d)[kNetHopSize.digest] = picojson::value (0.0); } },
        { "negative hop", 0, [&] (picojson::object& d) { config (d)[kNetHopSize.digest] = picojson::value (-160.0); } },
        { "rate 0", 0, [&] (picojson::object& d) { config (d)[kNetSampleRate.digest] = picojson::value (0.0); } },
        { "negative rate", 0,
          [&] (picojson::object& d) { config (d)[kNetSampleRate.digest] = picojson::value (-1.0); } },
        { "rate 2^31", 0,
          [&] (picojson::object& d) { config (d)[kNetSampleRate.digest] = picojson::value (2147483648.0); } },
        { "a stage of one element", 1,
          [] (picojson::object& d)
          { member (d, kTbrVocoderStages) = array ({ array ({ OptionValue (kOptVocoderStageEnvelope) }) }); } },
        { "a stage that is no array", 1,
          [] (picojson::object& d) { member (d, kTbrVocoderStages) = array ({ text ("x") }); } },
        { "a stage size that is text", 1,
          [] (picojson::object& d) {
              // The name is a known one, so the text in place of the size is what gets the
              // document refused.
              member (d, kTbrVocoderStages) =
                  array ({ array ({ OptionValue (kOptVocoderStageEnvelope), text ("9") }) });
          } },
        { "vocoder settings without the chunk count", 1,
          [] (picojson::object& d) { member (d, kTbrVocoderSettings) = picojson::value (picojson::object {}); } },
        { "group ranges with one array", 0,
          [] (picojson::object& d)
          {
              // Cutting the list to one array takes away the second half of each pair.
              auto& ranges = member (d, kTbrGroupRanges).get<picojson::array>();
              ranges.resize (1);
          } },
        { "group ranges' second array shorter", 0,
          [] (picojson::object& d) { member (d, kTbrGroupRanges).get<picojson::array>()[1] = array ({}); } },
        { "encoder ranges with one tensor", 0,
          [] (picojson::object& d) { member (d, kTbrEncoderRanges).get<picojson::array>().resize (1); } },
        { "periodic ranges with one tensor", 0,
          [] (picojson::object& d) { member (d, kTbrPeriodicRanges).get<picojson::array>().resize (1); } },
        { "aperiodic ranges with one tensor", 0,
          [] (picojson::object& d) { member (d, kTbrAperiodicRanges).get<picojson::array>().resize (1); } },
        { "a range tensor that is text", 0,
          [] (picojson::object& d) { member (d, kTbrEncoderRanges).get<picojson::array>()[0] = text ("*F32@@"); } },
        { "an empty analysis list", 0, [] (picojson::object& d) { member (d, kTbrGroupAnalysis) = array ({}); } },
        { "an analysis list element that is no object", 0,
          [] (picojson::object& d) { member (d, kTbrGroupAnalysis).get<picojson::array>().push_back (text ("x")); } },
        { "a phoneme id beyond the vowel table's range", 0,
          [] (picojson::object& d)
          { member (d, kNetPhonemeMap).get<picojson::object>()["a"] = picojson::value (2147483647.0); } },
        { "a second network without its nested object", 0,
          [] (picojson::object& d)
          {
              // The plain kind-0 document has no second network, so the edit replaces the whole
              // document by one that does before it removes the nested object.
              auto shape = kindShape (0);
              shape.secondNetwork = true;
              d = voicegen::TimbreModelDocument (shape, TimbreWeights::zero);
              member (d, kNetSecondNetwork).get<picojson::object>().erase (kNetRecurrentSettings.digest);
          } },
        { "a second network whose nested object is text", 0,
          [] (picojson::object& d)
          {
              // Same start as the row above, but the nested object is present with the wrong type,
              // a text that merely looks like an empty object.
              auto shape = kindShape (0);
              shape.secondNetwork = true;
              d = voicegen::TimbreModelDocument (shape, TimbreWeights::zero);
              member (d, kNetSecondNetwork).get<picojson::object>()[kNetRecurrentSettings.digest] = text ("{}");
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto document = voicegen::TimbreModelDocument (kindShape (c.kind), TimbreWeights::zero);
        c.edit (document);
        // The temporary ModelPtr destroys the model if one is created after all, so a failing row
        // does not leak.
        EXPECT_EQ (create (document), nullptr);
    }
}

// Every member of a kind-0 document with every optional part, and the members a kind-1 document reads
// apart: removing a required one, or giving any one a value of the wrong JSON type, answers null;
// removing an optional one still loads.
TEST (TimbreModelCreate, MissingOrMistypedMembers)
{
    for (int32_t kind : { 0, 1 })
    {
        TimbreModelShape shape = kindShape (kind);
        shape.secondNetwork = shape.recurrent = shape.framePreNetwork = true;
        const auto document = voicegen::TimbreModelDocument (shape, TimbreWeights::zero);
        // The unchanged document has to load, otherwise the refusals below would prove nothing
        // about the changed member.
        ASSERT_NE (create (document), nullptr);
        // Members whose absence still gives a model. A key outside this set is expected to be
        // required.
        std::set<std::string> optional { kNetVoiceMap.digest,         kNetSecondNetwork.digest,
                                         kNetRecurrentSection.digest, kTbrFramePreNetwork.digest,
                                         kTbrMetadata.digest,         kTbrPeriodicRanges.digest,
                                         kTbrAperiodicRanges.digest,  kTbrVocoderStages.digest,
                                         kTbrVocoderSettings.digest,  kTbrVocoderGain.digest };
        // For kind 1 the kind member counts as required: without it the document is read as kind 0
        // and refused. For kind 0 it is optional, as that is what its absence means.
        std::vector<std::string> keys;
        if (kind == 0)
        {
            optional.insert (kTbrVocoderKind.digest);   // absent: kind 0
            for (const auto& entry : document)
                keys.push_back (entry.first);
        }
        else   // the members shared with kind 0 behave the same
            keys = { kTbrVocoderKind.digest, kTbrVocoderStages.digest, kTbrVocoderSettings.digest,
                     kTbrVocoderGain.digest, kTbrFramePreNetwork.digest };
        for (const std::string& key : keys)
        {
            SCOPED_TRACE ("kind " + std::to_string (kind) + " member " + key);
            auto removed = document;
            // The count of 1 makes sure that the key was in the document, so a wrong key cannot
            // pass as an optional one.
            ASSERT_EQ (removed.erase (key), 1u);
            // One comparison covers both directions: null for a required member, a model for an
            // optional one.
            EXPECT_EQ (create (removed) == nullptr, optional.count (key) == 0);
            // A string where an object, array or number belongs; a number where a string belongs.
            auto mistyped = document;
            // The replacement depends on the present type, so the new value is wrong in either
            // case. Optional members are refused too when they have the wrong type.
            mistyped[key] = mistyped[key].is<std::string>() ? picojson::value (1.0) : text ("x");
            EXPECT_EQ (create (mistyped), nullptr);
        }
    }
    // Required members inside the configuration object.
    const auto document = voicegen::TimbreModelDocument (kindShape (0), TimbreWeights::zero);
    for (const FixedKey* key : { &kNetPitchRangeLow, &kNetHopSize, &kNetSampleRate, &kNetFeatureKind,
                                 &kNetControlColumn, &kNetFeatureKindSize })
    {
        SCOPED_TRACE (key->name);
        auto removed = document;
        // member returns a reference into the copied document, so the erase changes this copy and
        // leaves the original for the next key.
        member (removed, kNetConfig).get<picojson::object>().erase (key->digest);
        EXPECT_EQ (create (removed), nullptr);
    }
}

TEST (TimbreModelCreate, DamagedFilesAnswerNull)
{
    // Uses the writer's stored file form, where the tests above pass plain JSON text. The complete
    // file has to load first, so that the refusals below can be put down to the cut.
    const auto file = voicegen::TimbreModelFile (kindShape (0), TimbreWeights::seeded, 7);
    ASSERT_NE (ModelPtr (TimbreModelCreate (file.data(), int32_t (file.size()))), nullptr);
    // Lengths from nothing up to just short of the full file, with three of them around byte 16,
    // where the damage loop below also starts.
    for (size_t length :
         { size_t (0), size_t (15), size_t (16), size_t (17), file.size() / 3, file.size() / 2, file.size() - 2 })
    {
        SCOPED_TRACE ("truncated to " + std::to_string (length));
        EXPECT_EQ (ModelPtr (TimbreModelCreate (file.data(), int32_t (length))), nullptr);
    }
    // A negative length with valid data, and below it a positive length without data.
    EXPECT_EQ (ModelPtr (TimbreModelCreate (file.data(), -1)), nullptr);
    EXPECT_EQ (ModelPtr (TimbreModelCreate (nullptr, 100)), nullptr);

    // Scrambled bytes change the text under the keystream: mostly a syntax error, never a crash.
    for (size_t at = 16; at < file.size(); at += file.size() / 23)
    {
        auto damaged = file;
        damaged[at] ^= 0x5a;
        // Nothing is expected of the result, since a changed byte may still leave a readable
        // document. The pointer destroys a model if there is one.
        ModelPtr model (TimbreModelCreate (damaged.data(), int32_t (damaged.size())));
        (void) model;
    }
    // The trailing spaces bring both texts past 16 bytes. The first is valid JSON with an array at
    // the top where an object belongs; the second does not parse.
    EXPECT_EQ (createFromText ("[1, 2, 3]                 "), nullptr);
    EXPECT_EQ (createFromText ("{\"a\": }                  "), nullptr);
}

// The voicegen command: both kinds and every weight mode load; the same seed writes the same bytes.
TEST (TimbreModelCreate, VoicegenTimbreCommand)
{
    // The process id keeps test processes that run at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("timbre-command-" + std::to_string (::getpid()));
    std::filesystem::create_directories (dir);
    auto read = [] (const std::filesystem::path& path)
    {
        // Binary mode keeps the bytes as they are on platforms that would translate line ends.
        std::ifstream file (path, std::ios::binary);
        return std::vector<uint8_t> ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    };
    struct Case
    {
        std::vector<std::string> options;
        int32_t kind;
    } const cases[] = { { {}, 0 }, { { "--zero" }, 0 }, { { "--kind", "1", "--constant", "--seed", "3" }, 1 } };
    for (const auto& c : cases)
    {
        // The command name comes first and the output path last, with the options between them.
        std::vector<std::string> args { "timbre" };
        args.insert (args.end(), c.options.begin(), c.options.end());
        args.push_back ((dir / "a.vtbr").string());
        std::ostringstream out, err;
        ASSERT_EQ (voicegen::RunVoicegen (args, out, err), 0) << err.str();
        // Replaces just the path, so the second run has the same options and seed and has to write
        // identical bytes.
        args.back() = (dir / "b.vtbr").string();
        ASSERT_EQ (voicegen::RunVoicegen (args, out, err), 0) << err.str();
        const auto blob = read (dir / "a.vtbr");
        EXPECT_EQ (blob, read (dir / "b.vtbr"));
        // The first four bytes are readable text that marks the format.
        EXPECT_EQ (std::string (blob.begin(), blob.begin() + 4), "VTBR");
        const ModelPtr model (TimbreModelCreate (blob.data(), int32_t (blob.size())));
        ASSERT_NE (model, nullptr);
        EXPECT_EQ (model->vocoderKind, c.kind);
    }
    std::ostringstream out, err;
    // An unknown kind and a missing output path both answer 1, where a successful command answers
    // 0.
    EXPECT_EQ (voicegen::RunVoicegen ({ "timbre", "--kind", "2", (dir / "c.vtbr").string() }, out, err), 1);
    EXPECT_EQ (voicegen::RunVoicegen ({ "timbre" }, out, err), 1);
    std::filesystem::remove_all (dir);
}

TEST (TimbreModelCreate, IconsArePngImages)
{
    for (int32_t index : { 0, 1, 5 })
    {
        const auto png = Dorn::Base64Decode (voicegen::TimbreIconBase64 (index));
        // 33 bytes are the 8-byte PNG signature and the complete IHDR chunk: 4 bytes length, 4
        // type, 13 data and 4 checksum. The size has to be checked before the fixed offsets below
        // are read.
        ASSERT_GT (png.size(), 33u);
        const uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        EXPECT_TRUE (std::equal (std::begin (signature), std::end (signature), png.begin()));
        // The chunk type follows the signature and the chunk's length, 8 + 4 = 12.
        EXPECT_EQ (std::string (png.begin() + 12, png.begin() + 16), "IHDR");
        // The width takes bytes 16 to 19 and the height bytes 20 to 23, so 19 and 23 are their
        // lowest bytes.
        EXPECT_EQ (png[19], 16);   // width and height, big-endian
        EXPECT_EQ (png[23], 16);
    }
    // Different groups have to get icons that can be told apart.
    EXPECT_NE (voicegen::TimbreIconBase64 (0), voicegen::TimbreIconBase64 (1));
}

}   // namespace timbreModelTest
