// Pitch model loading and the four queries: what a voicegen model loads into, the optional
// settings, the singer table, the frame count, and every document the model cannot run refused.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "synthlib/core/ModelKeys.h"
#include "tests/synthlib/core/KernelTestSupport.h"
#include "tests/synthlib/models/PitchFixtures.h"
#include "tools/voicegen/VoicegenCommand.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace pitchModelTest
{

using namespace Dorn;
using namespace Dorn::pitchtest;
namespace mk = Dorn::modelkeys;

namespace
{
// Adds a null member when the key is absent, so the result can be assigned to either way.
picojson::value& member (picojson::object& obj, const mk::FixedKey& key)
{
    return obj[key.digest];
}

// Returns a reference into the document, so edits through it change the document itself. An absent
// member fails here, because the null just added is not an object.
picojson::object& object (picojson::object& obj, const mk::FixedKey& key)
{
    return member (obj, key).get<picojson::object>();
}

// Starts a generator from an all-zero frame. A null result means that creation failed, which is
// what the voicegen test looks for.
GeneratorPtr generator (const PitchModel* model)
{
    const std::vector<float> zeros (64, 0.0f);
    const RealtimePitchFrame initial { zeros.data(), 0.0f, 0.0f, 0 };
    return GeneratorPtr (RealtimePitchCreate (model, &initial));
}

// The fixed seed makes every call with the same shape return the same document, so a test may edit
// its copy and fetch an untouched one again.
picojson::object seededDocument (const voicegen::PitchModelShape& shape = {})
{
    return voicegen::PitchModelDocument (shape, voicegen::PitchModelTensors (shape, voicegen::PitchWeights::seeded, 5));
}

TEST (PitchModel, LoadsEverythingTheRunAndTheGeneratorRead)
{
    voicegen::PitchModelShape shape;
    // The optional parts are switched on so that their presence after loading can be checked. A
    // dense input of 12 against 16 outputs makes the first weight matrix non-square, so a mix-up
    // of rows and columns shows.
    shape.secondNetwork = true;
    shape.recurrent = true;
    shape.denseInputWidth = 12;
    shape.spareWidth = 3;
    shape.denseForm = voicegen::TensorForm::array;
    const auto parts = voicegen::PitchModelTensors (shape, voicegen::PitchWeights::seeded, 9);
    for (int level : kerneltest::availableLevels())
    {
        SCOPED_TRACE (level);
        const auto model = loadAtLevel (shape, parts, level);
        ASSERT_NE (model, nullptr);
        // Both arenas were measured at load: each holds what its networks took.
        EXPECT_GT (model->arena.used, 0);
        EXPECT_EQ (model->arena.capacity, model->arena.used);
        EXPECT_GT (model->sequence.recurrent.arena.used, 0);
        EXPECT_EQ (model->sequence.recurrent.arena.capacity, model->sequence.recurrent.arena.used);

        // The model is written by voicegen from a shape that leaves these settings alone, so the
        // values are the builder's defaults. Flags are stored as 0 or 1.
        const PitchModelConfig& c = model->config;
        EXPECT_EQ (c.pitchBinCount, 16);
        EXPECT_EQ (c.minPitch, -4800.0f);
        EXPECT_EQ (c.maxPitch, 4800.0f);
        EXPECT_EQ (c.slopeSpan, 0.05f);
        EXPECT_EQ (c.powerInput, 1);
        EXPECT_EQ (c.notePitchInput, 1);
        EXPECT_EQ (c.zeroInput, 0);
        EXPECT_EQ (c.gateInput, 1);
        EXPECT_EQ (c.framesPerStep, 24);

        EXPECT_TRUE (model->sequence.secondNetworkPresent);
        EXPECT_TRUE (model->sequence.recurrentPresent);
        // The period is the quotient of two floats, and the frame counts depend on that rounding,
        // so it is compared exactly.
        EXPECT_EQ (model->sequence.framePeriod, 240.0f / 48000.0f);
        EXPECT_EQ (model->sequence.mainNetwork.groupOutputWidths[0], 16);

        const FrameNetwork& f = model->frame;
        EXPECT_EQ (f.denseInputWidth, 12);
        EXPECT_EQ (f.spareWidth, 3);
        EXPECT_EQ (f.hiddenWidth, 16);
        EXPECT_EQ (f.featureWidth, 16);
        EXPECT_EQ (f.configCopy.pitchBinCount, c.pitchBinCount);
        // Stored output-major, loaded input-major with rows padded to 8 floats.
        EXPECT_EQ (f.hiddenWeights.rows, 12);
        EXPECT_EQ (f.hiddenWeights.cols, 16);
        // Sixteen columns are already a multiple of 8, so the padding adds nothing and the stride
        // equals the width.
        EXPECT_EQ (f.hiddenWeights.stride, 16);
        // Row 5, column 3 is the weight from input 5 to output 3. The file keeps it at 3 x 12 + 5
        // = 41, so the equality holds only if the load transposed the matrix.
        EXPECT_EQ (f.hiddenWeights.row (5)[3], parts.hiddenWeights[3 * 12 + 5]);
        EXPECT_EQ (f.featureWeights.row (15)[2], parts.featureWeights[2 * 16 + 15]);
        EXPECT_EQ (f.featureBias.data[7], parts.featureBias[7]);
        // The input is made of 16 features, 16 pitch bins and one gate value, 33 in all. A change
        // to any of these settings has to be matched by the network.
        EXPECT_EQ (f.network.inputWidth, 16 + 16 + 1);
        EXPECT_EQ (model->width(), 8);

        EXPECT_EQ (model->realtimeNetwork.inputWidth, 2);
        EXPECT_EQ (model->realtimeNetwork.groupOutputWidths[0], 48);
        EXPECT_EQ (model->realtimeNetwork.embeddingRows, 7);

        PitchModelInfo info {};
        ASSERT_EQ (PitchModelGetInfo (model.get(), &info), 0);
        EXPECT_EQ (info.sampleRate, 48000);
        EXPECT_EQ (info.hopSize, 240);
        // The 9 leading columns come before the 8 features in each row, so callers size their
        // buffers with 17 floats per frame.
        EXPECT_EQ (info.curveStride, 8 + 9);
        EXPECT_EQ (info.singerCount, 7);
        EXPECT_EQ (info.leadingColumns, 9);
    }
}

TEST (PitchModel, OptionalSettingsTakeTheirDefaultsAndAreReadWhenPresent)
{
    auto doc = seededDocument();
    // This reference stays valid through both loads, so the later assignments edit the same
    // document.
    auto& settings = object (doc, mk::kPitSettings);
    // The builder writes 24 for this setting, so it has to be erased before the default of 1 can
    // show.
    settings.erase (mk::kPitFramesPerStep.digest);
    auto model = create (doc);
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->config.framesPerStep, 1);
    EXPECT_EQ (model->config.spareSwitch2, 0);
    EXPECT_EQ (model->config.spareReal4, 0.0f);

    // The real number 30.9 is truncated to 30, as integer settings are elsewhere. Below, a true
    // switch is stored as 1.
    settings[mk::kPitFramesPerStep.digest] = picojson::value (30.9);
    settings[mk::kPitSpareReal4.digest] = picojson::value (0.25);
    settings[mk::kPitSpareSwitch2.digest] = picojson::value (true);
    model = create (doc);
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->config.framesPerStep, 30);
    EXPECT_EQ (model->config.spareReal4, 0.25f);
    EXPECT_EQ (model->config.spareSwitch2, 1);
}

TEST (PitchModel, SingerNamesComeInNameOrderAndCopyLikeABoundedStringCopy)
{
    voicegen::PitchModelShape shape;
    // Two names share the number 0, and nobody has the number 1. The table is listed out of name
    // order to show that the order in the shape does not decide the outcome.
    shape.singers = { { "b", 0 }, { "a", 0 }, { "c", 2 } };
    const auto model = create (voicegen::PitchModelFile (shape, voicegen::PitchWeights::zero));
    ASSERT_NE (model, nullptr);
    PitchModelInfo info {};
    PitchModelGetInfo (model.get(), &info);
    EXPECT_EQ (info.singerCount, 3);

    // The index is matched against each singer's number, not its position. Both "a" and "b" claim
    // 0 and the first by name wins, so index 0 gives "a". Index 1 has no singer and returns -1
    // although it is below the count of 3.
    const struct
    {
        int32_t index;
        int32_t length;
        const char* name;
    } singers[] = { { 0, 1, "a" }, { 1, -1, nullptr }, { 2, 1, "c" }, { 3, -1, nullptr }, { -1, -1, nullptr } };
    for (const auto& s : singers)
    {
        SCOPED_TRACE (s.index);
        EXPECT_EQ (PitchModelGetSingerNameLength (model.get(), s.index), s.length);
        // The x bytes show how far a copy reaches. With a size of 2 a one-letter name fills one
        // byte, a NUL fills the second, and the third byte must still be x.
        char buffer[4] = { 'x', 'x', 'x', 'x' };
        EXPECT_EQ (PitchModelGetSingerName (model.get(), s.index, buffer, 2), s.name != nullptr ? 0 : -1);
        if (s.name != nullptr)
        {
            EXPECT_EQ (std::string (buffer, 3), std::string (s.name) + std::string (1, '\0') + "x");
        }
    }

    // size = length: the name and no terminator; a larger size pads with NULs
    char exact[2] = { 'x', 'x' };
    EXPECT_EQ (PitchModelGetSingerName (model.get(), 2, exact, 1), 0);
    EXPECT_EQ (exact[0], 'c');
    EXPECT_EQ (exact[1], 'x');
    char padded[4] = { 'x', 'x', 'x', 'x' };
    EXPECT_EQ (PitchModelGetSingerName (model.get(), 0, padded, 4), 0);
    // The explicit length keeps the NULs in the expected string, which would otherwise end after
    // the letter.
    EXPECT_EQ (std::string (padded, 4), std::string ("a\0\0\0", 4));

    // A null buffer is refused for a size of 3 but accepted for a size of 0, where nothing has to
    // be written. A negative size is refused even with a good buffer.
    EXPECT_EQ (PitchModelGetSingerName (model.get(), 0, padded, -1), -1);
    EXPECT_EQ (PitchModelGetSingerName (model.get(), 0, nullptr, 3), -1);
    EXPECT_EQ (PitchModelGetSingerName (model.get(), 0, nullptr, 0), 0);
    EXPECT_EQ (PitchModelGetSingerNameLength (nullptr, 0), -1);

    // A model without a singer table still loads. It reports no singers, and looking up index 0
    // then fails like any other unknown index.
    shape.writeSingers = false;
    const auto anonymous = create (voicegen::PitchModelFile (shape, voicegen::PitchWeights::zero));
    ASSERT_NE (anonymous, nullptr);
    PitchModelGetInfo (anonymous.get(), &info);
    EXPECT_EQ (info.singerCount, 0);
    EXPECT_EQ (PitchModelGetSingerNameLength (anonymous.get(), 0), -1);
}

TEST (PitchModel, FrameCountTruncatesTheLastEndOverTheSinglePrecisionPeriod)
{
    const auto model = create (voicegen::PitchModelFile ({}, voicegen::PitchWeights::zero));
    ASSERT_NE (model, nullptr);
    std::vector<PhonemeTiming> list { timing (0.0, 0.4, 0.0f, "sil"), timing (0.4, 1.0, 0.0f, "a") };
    PhonemeTimingList timings { list.data(), 2 };
    // 1.0 / 0.004999999888 = 200.0000045
    EXPECT_EQ (PitchModelGetFrameCount (model.get(), &timings), 200);
    // An empty list is a valid phrase of no frames and gives 0. A negative count or a missing list
    // gives -1, so a caller can tell the two apart.
    timings.count = 0;
    EXPECT_EQ (PitchModelGetFrameCount (model.get(), &timings), 0);
    timings.count = -1;
    EXPECT_EQ (PitchModelGetFrameCount (model.get(), &timings), -1);
    EXPECT_EQ (PitchModelGetFrameCount (model.get(), nullptr), -1);
    EXPECT_EQ (PitchModelGetInfo (model.get(), nullptr), -1);
}

TEST (PitchModel, RefusesDocumentsItCannotLoadOrRun)
{
    using Edit = std::function<void (picojson::object&)>;
    // The edit runs after this helper has returned, so the value is captured by copy. The key is
    // captured by reference and has to outlive the edit, as the namespace-level constants do.
    auto setting = [] (const mk::FixedKey& key, picojson::value v)
    { return Edit ([&key, v] (picojson::object& d) { object (d, mk::kPitSettings)[key.digest] = v; }); };
    // Reaches into the config object nested inside the sequence network, where the hop size and
    // the sample rate are stored.
    auto sequenceConfig = [] (const mk::FixedKey& key, picojson::value v)
    {
        return Edit ([&key, v] (picojson::object& d)
                     { object (object (d, mk::kPitSequenceNetwork), mk::kNetConfig)[key.digest] = v; });
    };
    auto dim = [] (const mk::FixedKey& key, double v)
    {
        return Edit (
            [&key, v] (picojson::object& d)
            { object (object (d, mk::kPitFrameNetwork), mk::kPitFrameDims)[key.digest] = picojson::value (v); });
    };
    // Each case changes one thing in a document that otherwise loads. Several keep every value
    // plausible on its own and break an agreement: 15 bins give 16 + 15 + 1 = 32 inputs where the
    // frame network takes 33, and a feature width of 8 gives 25. A dense input of 17 exceeds the
    // 16 sequence outputs, and a sample rate of 2^31 is one more than a 32-bit integer holds.
    const struct
    {
        const char* what;
        Edit edit;
    } cases[] = {
        { "a boolean setting holding a number", setting (mk::kPitGateInput, picojson::value (1.0)) },
        { "a number setting holding a string", setting (mk::kPitMinPitch, picojson::value ("low")) },
        { "an optional setting of the wrong kind", setting (mk::kPitFramesPerStep, picojson::value ("24")) },
        { "a missing required setting",
          [] (picojson::object& d) { object (d, mk::kPitSettings).erase (mk::kPitSlopeSpan.digest); } },
        { "a negative pitch bin count", setting (mk::kPitPitchBinCount, picojson::value (-1.0)) },
        { "a bin count the frame network does not take", setting (mk::kPitPitchBinCount, picojson::value (15.0)) },
        { "a gate the frame network does not take", setting (mk::kPitGateInput, picojson::value (false)) },
        { "a hop of 0", sequenceConfig (mk::kNetHopSize, picojson::value (0.0)) },
        { "a negative hop", sequenceConfig (mk::kNetHopSize, picojson::value (-240.0)) },
        { "a sample rate of 0", sequenceConfig (mk::kNetSampleRate, picojson::value (0.0)) },
        { "a sample rate of 2^31", sequenceConfig (mk::kNetSampleRate, picojson::value (2147483648.0)) },
        { "a dense input wider than the sequence output", dim (mk::kPitDenseInputWidth, 17.0) },
        { "a negative dense input width", dim (mk::kPitDenseInputWidth, -1.0) },
        { "a negative hidden width", dim (mk::kPitHiddenWidth, -16.0) },
        { "a feature width the frame network does not take", dim (mk::kPitFeatureWidth, 8.0) },
        { "a hidden width longer than its tensors", dim (mk::kPitHiddenWidth, 17.0) },
        { "a short dense bias",
          [] (picojson::object& d)
          {
              // The hidden layer has 16 outputs, so a bias of 15 values is one short.
              object (d, mk::kPitFrameNetwork)[mk::kPitHiddenBias.digest] =
                  voicegen::TensorValue (std::vector<float> (15, 0.0f));
          } },
        { "no real-time network", [] (picojson::object& d) { d.erase (mk::kPitRealtimeNetwork.digest); } },
        { "no frame network weights",
          [] (picojson::object& d) { object (d, mk::kPitFrameNetwork).erase (mk::kPitFrameWeights.digest); } },
        { "no phoneme map",
          [] (picojson::object& d) { object (d, mk::kPitSequenceNetwork).erase (mk::kNetPhonemeMap.digest); } },
        { "a singer table that is not an object",
          [] (picojson::object& d) { d[mk::kNetVoiceMap.digest] = picojson::value (3.0); } },
        { "a sequence network that is not an object",
          [] (picojson::object& d) { d[mk::kPitSequenceNetwork.digest] = picojson::value (picojson::array {}); } },
    };
    // The unedited document must load, or the null results below would prove nothing about the
    // edits.
    ASSERT_NE (create (seededDocument()), nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from a fresh document, so edits do not add up across cases.
        auto doc = seededDocument();
        c.edit (doc);
        EXPECT_EQ (create (doc), nullptr);
    }
}

TEST (PitchModel, FrameNetworkWithConditioningIsRefused)
{
    voicegen::PitchModelShape shape;
    auto parts = voicegen::PitchModelTensors (shape, voicegen::PitchWeights::seeded);
    parts.frameShape.conditioningWidth = 2;
    // The tensors are made again for the changed shape, so network and weights agree with each
    // other. The refusal then comes from the conditioning input itself and not from a size
    // mismatch.
    parts.frame = voicegen::NetworkSeededTensors (parts.frameShape, 3, 0.1f);
    EXPECT_EQ (create (voicegen::PitchModelFile (shape, parts)), nullptr);
}

TEST (PitchModel, DamagedFilesAreRefused)
{
    const auto blob = voicegen::PitchModelFile ({}, voicegen::PitchWeights::seeded, 7);
    // Shows that the intact file loads, so the refusals that follow come from the damage.
    ASSERT_NE (create (blob), nullptr);
    EXPECT_EQ (PitchModelCreate (nullptr, 100), nullptr);
    EXPECT_EQ (PitchModelCreate (blob.data(), -1), nullptr);
    // The lengths lie on both sides of 16 bytes, then cut the file in half and by a single byte.
    // Even the loss of the last byte must be noticed.
    for (size_t length : { size_t (0), size_t (15), size_t (16), size_t (17), blob.size() / 2, blob.size() - 1 })
    {
        SCOPED_TRACE (length);
        EXPECT_EQ (PitchModelCreate (blob.data(), int32_t (length)), nullptr);
    }
    // A flipped byte either breaks the document or changes a value; whatever loads must be usable.
    for (size_t at = 16; at < blob.size(); at += 997)
    {
        auto damaged = blob;
        // XOR with a non-zero mask changes the byte whatever it held. The stride of 997 samples
        // positions across the file instead of trying every byte, which keeps the number of loads
        // small.
        damaged[at] ^= 0x5A;
        const auto model = create (damaged);
        if (model != nullptr)
        {
            PitchModelInfo info {};
            EXPECT_EQ (PitchModelGetInfo (model.get(), &info), 0);
        }
    }
    // Plain JSON text is accepted as input, and the padding makes this text longer than 17 bytes.
    // Neither bad syntax nor shortness can then explain the refusal, which leaves the array at the
    // top level.
    const std::string notAnObject = "[1, 2, 3]                ";
    EXPECT_EQ (PitchModelCreate (notAnObject.data(), int32_t (notAnObject.size())), nullptr);
}

// Indices 0 to 12 name the group that holds the symbol, and 13 means that none does, as for "-"
// and the empty string. Case is not ignored in general: "SIL" and "Br" are found, but "A" is not
// found where "a" is.
TEST (PitchModel, PhonemeClassIndexSearchesTheLeadingThirteenGroups)
{
    const struct
    {
        const char* symbol;
        int32_t index;
    } cases[] = { { "sil", 0 }, { "SIL", 0 }, { "br", 1 },  { "Br", 1 },    { "a", 2 },    { "aa", 2 }, { "n", 3 },
                  { "g", 4 },   { "z", 5 },   { "jh", 6 },  { "y", 7 },     { "ia+0", 7 }, { "r", 8 },  { "k", 9 },
                  { "s", 10 },  { "ch", 11 }, { "cl", 12 }, { "junk", 13 }, { "A", 13 },   { "-", 13 }, { "", 13 } };
    for (const auto& c : cases)
        EXPECT_EQ (PhonemeClassIndex (c.symbol), c.index) << c.symbol;
}

TEST (PitchModel, VoicegenWritesModelsThatLoadWithAtLeastSevenSingers)
{
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("voicegen-pitch-" + std::to_string (::getpid()));
    std::filesystem::create_directories (dir);
    // Runs the command inside the test process and returns its status with the bytes of the file
    // it wrote. The arguments are taken by value because the subcommand is put in front and the
    // output path behind them. If no file was written, the bytes are empty.
    auto write = [&] (std::vector<std::string> args, const std::string& name)
    {
        std::ostringstream out, err;
        args.insert (args.begin(), "pitch");
        args.push_back ((dir / name).string());
        const int status = voicegen::RunVoicegen (args, out, err);
        std::ifstream file (dir / name, std::ios::binary);
        return std::make_pair (
            status, std::vector<uint8_t> ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>()));
    };
    // Seven singers are written unless a count is given, whatever kind of weights is chosen. A
    // count of nine is passed through to the model.
    const struct
    {
        std::vector<std::string> args;
        int32_t singers;
    } cases[] = {
        { {}, 7 },
        { { "--seed", "4" }, 7 },
        { { "--zero" }, 7 },
        { { "--neutral" }, 7 },
        { { "--neutral", "--singers", "9" }, 9 },
    };
    for (const auto& c : cases)
    {
        const auto [status, blob] = write (c.args, "model.vpit");
        ASSERT_EQ (status, 0);
        const auto model = create (blob);
        ASSERT_NE (model, nullptr);
        PitchModelInfo info {};
        PitchModelGetInfo (model.get(), &info);
        EXPECT_EQ (info.singerCount, c.singers);
        // Besides loading, the model must be complete enough for the real-time generator to start
        // from it.
        EXPECT_NE (generator (model.get()), nullptr);
        EXPECT_EQ (write (c.args, "again.vpit").second, blob);   // deterministic
    }
    // Two seeds must give different files; otherwise the repeat check above would also pass if the
    // seed were ignored.
    EXPECT_NE (write ({ "--seed", "5" }, "a.vpit").second, write ({ "--seed", "6" }, "b.vpit").second);
    // Six singers are below the minimum, so the command reports status 1.
    EXPECT_EQ (write ({ "--singers", "6" }, "few.vpit").first, 1);
    std::filesystem::remove_all (dir);
}
}   // namespace

}   // namespace pitchModelTest
