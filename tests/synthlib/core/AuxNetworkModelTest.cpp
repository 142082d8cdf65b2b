/*
 * Feeds JSON documents to AuxNetworkModelCreate and checks what it builds, or that it answers
 * null. A builder supplies a valid document: one test reads its values back, another applies one
 * edit at a time from a table and compares the number of analysis records and tensor pairs. The
 * last passes text that holds no model, then a built model file. Models made through create are
 * destroyed by their unique_ptr; the model of the last test is destroyed by hand.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "synthlib/core/AuxNetworkModel.h"
#include "synthlib/core/ModelKeys.h"
#include "tools/voicegen/VocoderModelBuilder.h"

using namespace Dorn;
namespace mk = Dorn::modelkeys;

namespace
{
// Lets unique_ptr release a model through the library's own call; unique_ptr skips the deleter for
// null, so a refused document needs no special care.
struct Destroy
{
    void operator() (AuxNetworkModel* m) const { AuxNetworkModelDestroy (m); }
};
using Model = std::unique_ptr<AuxNetworkModel, Destroy>;

Model create (const picojson::object& document)
{
    const std::string text = picojson::value (document).serialize();
    // The text dies on return, so the model must not keep pointers into it. The length is passed
    // explicitly, without counting a terminator.
    return Model (AuxNetworkModelCreate (text.data(), int32_t (text.size())));
}

picojson::object analysisObject (int bands)
{
    voicegen::KeyedObject o;
    // The band count is the only setting given, and the cases below that expect such records rely
    // on an object like this being accepted.
    o.set (mk::kAnaBandCount, picojson::value (double (bands)));
    return o.members;
}
}   // namespace

TEST (AuxNetworkModel, LoadsItsParts)
{
    voicegen::AuxNetworkModelShape shape;
    shape.pitchLow = -2400.5f;
    shape.pitchHigh = 1200.25f;
    shape.bandCounts = { 30, 20 };
    const auto model = create (voicegen::AuxNetworkModelDocument (shape, true, 3));
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->firstSetting, -2400.5f);
    EXPECT_EQ (model->secondSetting, 1200.25f);
    ASSERT_EQ (model->analysisSettings.size(), 2u);
    EXPECT_EQ (model->analysisSettings[0].bandCount, 30);
    EXPECT_EQ (model->analysisSettings[1].bandCount, 20);
    EXPECT_EQ (model->analysisSettings[1].sampleRate, 16000.0f);
    ASSERT_EQ (model->tensorPairs.size(), 2u);
    EXPECT_EQ (model->tensorPairs[0].first, std::vector<float> (30, -100.0f));
    EXPECT_EQ (model->tensorPairs[1].second, std::vector<float> (20, 0.0f));
    // The sum of the two band counts, 30 + 20.
    EXPECT_EQ (model->network.inputWidth, 50);
    EXPECT_EQ (model->network.groupOutputWidths[0], 2);
    EXPECT_EQ (model->network.clip, 0);
    EXPECT_GT (model->arena.used, 0);
}

TEST (AuxNetworkModel, AnalysisSettingsAndBandRanges)
{
    using Edit = std::function<void (picojson::object&)>;
    struct Case
    {
        const char* name;
        Edit edit;
        int records;   // -1: refused
        // Not compared when the document is refused.
        int pairs;
    };
    // The documents are keyed by digests. Lambdas in the table capture these three by reference,
    // so they have to outlive cases.
    const auto list = mk::kAuxAnalysisList.digest, single = mk::kAuxAnalysis.digest, ranges = mk::kAuxBandRanges.digest;
    const Case cases[] = {
        { "a list of three beside the single object",
          [&] (picojson::object& d)
          {
              // The list wins over the single object: 3 records, not 1 or 4.
              d[list] = picojson::value (picojson::array { picojson::value (analysisObject (1)),
                                                           picojson::value (analysisObject (2)),
                                                           picojson::value (analysisObject (3)) });
              d[single] = picojson::value (analysisObject (9));
          },
          3, 1 },
        { "no list: the single object",
          [&] (picojson::object& d)
          {
              d.erase (list);
              d[single] = picojson::value (analysisObject (9));
          },
          1, 1 },
        { "a number for the list: the single object",
          [&] (picojson::object& d)
          {
              // A list entry of the wrong type counts as absent, whereas a list with a wrong
              // element is refused further down.
              d[list] = picojson::value (4.0);
              d[single] = picojson::value (analysisObject (9));
          },
          1, 1 },
        { "an empty list", [&] (picojson::object& d) { d[list] = picojson::value (picojson::array {}); }, 0, 1 },
        { "no list and no single object", [&] (picojson::object& d) { d.erase (list); }, -1, 0 },
        { "a list element that is no object",
          [&] (picojson::object& d) { d[list] = picojson::value (picojson::array { picojson::value (1.0) }); }, -1, 0 },
        { "no first tensors: no pairs, any second array",
          [&] (picojson::object& d)
          {
              // The first array sets the number of pairs: 0 here, so the extra entry in the
              // second, which is not even a tensor, is no error.
              d[ranges] = picojson::value (picojson::array {
                  picojson::value (picojson::array {}), picojson::value (picojson::array { picojson::value (1.0) }) });
          },
          1, 0 },
        { "a typed string of another tag reads as floats",
          [&] (picojson::object& d)
          {
              const auto tensor = picojson::value (std::string ("*S32AACAPw=="));   // 1.0 as float bits
              d[ranges] = picojson::value (picojson::array { picojson::value (picojson::array { tensor }),
                                                             picojson::value (picojson::array { tensor }) });
          },
          1, 1 },
        { "a second array shorter than the first",
          [&] (picojson::object& d)
          {
              // Here the first array has 1 tensor and the second has none to pair with it, so the
              // document is refused.
              d[ranges] = picojson::value (
                  picojson::array { picojson::value (picojson::array { picojson::value (picojson::array {}) }),
                                    picojson::value (picojson::array {}) });
          },
          -1, 0 },
        { "one range array", [&] (picojson::object& d) { d[ranges].get<picojson::array>().pop_back(); }, -1, 0 },
        { "no settings", [] (picojson::object& d) { d.erase (mk::kSigSection.digest); }, -1, 0 },
        { "a settings number missing",
          [] (picojson::object& d)
          { d[mk::kSigSection.digest].get<picojson::object>().erase (mk::kAuxPitchHigh.digest); },
          -1, 0 },
        { "no network", [] (picojson::object& d) { d.erase (mk::kAuxNetwork.digest); }, -1, 0 },
        { "a network that does not load",
          [] (picojson::object& d) { d[mk::kAuxNetwork.digest] = picojson::value (picojson::object {}); }, -1, 0 },
    };
    const auto valid = voicegen::AuxNetworkModelDocument (voicegen::AuxNetworkModelShape {}, false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case edits its own copy, so that one edit does not carry over to the next.
        auto document = valid;
        c.edit (document);
        const auto model = create (document);
        if (c.records < 0)
        {
            EXPECT_EQ (model, nullptr);
            continue;
        }
        ASSERT_NE (model, nullptr);
        EXPECT_EQ (model->analysisSettings.size(), size_t (c.records));
        EXPECT_EQ (model->tensorPairs.size(), size_t (c.pairs));
    }
    // The typed string's bits: 0x3F800000 read as one float.
    auto document = valid;
    // Index 7 is the typed-string case, counted from 0; a case inserted before it shifts the
    // index.
    cases[7].edit (document);
    // The temporary model lives until the comparison is done.
    EXPECT_EQ (create (document)->tensorPairs[0].first, std::vector<float> { 1.0f });
}

TEST (AuxNetworkModel, RefusesWhatIsNoModel)
{
    for (const std::string& text :
         { std::string (""), std::string ("[]"), std::string ("{\"x\":1}"), std::string ("{") })
        EXPECT_EQ (AuxNetworkModelCreate (text.data(), int32_t (text.size())), nullptr) << text;
    AuxNetworkModelDestroy (nullptr);
    // The finished file goes through the same call as plain JSON text.
    const auto file = voicegen::AuxNetworkModelFile (voicegen::AuxNetworkModelShape {}, true, 12);
    AuxNetworkModel* model = AuxNetworkModelCreate (file.data(), int32_t (file.size()));
    EXPECT_NE (model, nullptr);
    AuxNetworkModelDestroy (model);
}
