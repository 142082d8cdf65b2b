// The neutral voice voicegen writes: its files, its configuration and that the instrument loads it whole.
#include "BinaryData.h"
#include "engine/records/SynthFunctions.h"
#include "extension/g2p/IG2P.h"
#include "extension/g2p/KanaTables.h"
#include "synthlib/core/EntryFeatures.h"
#include "synthlib/models/TimbreModel.h"
#include "engine/runtime/ModelLoading.h"
#include "tests/support/ScopedAppDataFolders.h"
#include "tools/voicegen/NeutralVoice.h"
#include "tools/voicegen/VoicegenCommand.h"
#include "tools/voicegen/bank/BankCommand.h"
#include "tools/voicegen/bank/BankWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>

namespace
{
// The framework makes a new fixture for each test, so each starts with an empty folder. Deleting
// it in the destructor also covers tests that a failed ASSERT ends early.
class NeutralVoice : public ::testing::Test
{
protected:
    NeutralVoice() { folder.createDirectory(); }
    ~NeutralVoice() override { folder.deleteRecursively(); }

    // A file that cannot be read gives an empty block, which then differs from the bytes of a real
    // model.
    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    const juce::File folder = qotest::uniqueTempFolder ("qo-neutral-voice");
};
}   // namespace

TEST_F (NeutralVoice, TheCommandWritesAVoiceTheInstrumentLoadsWhole)
{
    // A relative folder: the configuration still names the models by absolute paths.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    folder.setAsCurrentWorkingDirectory();
    std::ostringstream out, err;
    const int status = voicegen::RunVoicegen ({ "voice", "--neutral", "voice" }, out, err);
    // The working directory belongs to the whole process. It is put back before the ASSERT, which
    // would otherwise return with later tests still running inside a folder that is about to be
    // deleted.
    previous.setAsCurrentWorkingDirectory();
    ASSERT_EQ (status, 0) << err.str();

    const auto voice = folder.getChildFile ("voice");
    const auto configuration = voice.getChildFile (voicegen::kNeutralConfigurationFile);
    for (const auto* name : { voicegen::kNeutralTimbreFile, voicegen::kNeutralPitchFile, voicegen::kNeutralTimingFile })
    {
        const auto file = voice.getChildFile (name);
        EXPECT_TRUE (file.existsAsFile()) << name;
        // The search runs on the raw JSON text, where each slash is escaped: /tmp/a stands there
        // as \/tmp\/a.
        EXPECT_TRUE (configuration.loadFileAsString().contains (file.getFullPathName().replace ("/", "\\/"))) << name;
    }

    RozovARConfig config;
    // Only the configuration's path is set, so the loader has to find the three models through the
    // paths written in it.
    config.modelFilePath = configuration.getFullPathName();
    const auto models = Kesto::loadModelData (config, Kesto::librarySynthFunctions());
    // The checks below read fields of the loaded models, so they make sense only for a complete
    // set.
    ASSERT_TRUE (models->isComplete());
    EXPECT_EQ (models->pitchInfo.sampleRate, Kesto::VoiceLimits::modelRate);
    EXPECT_EQ (models->timbreInfo.sampleRate, Kesto::VoiceLimits::modelRate);
    // With the sample rates equal, equal hop sizes give both models the same frame length in time.
    EXPECT_EQ (models->pitchInfo.hopSize, models->timbreInfo.hopSize);
    EXPECT_EQ (models->fileSet.timingSinger, voicegen::kNeutralTimingSinger);
    EXPECT_EQ (models->fileSet.defaultPitchSinger, voicegen::kNeutralDefaultPitchSinger);
    EXPECT_TRUE (models->fileSet.usePitchModelEncoder);
    EXPECT_GT (models->synthLatency, 0);

    // The same voice, byte for byte, on every run.
    const auto again = folder.getChildFile ("again");
    // This calls the writer directly, without the command. The configuration is left out of the
    // comparison because it holds absolute paths, which differ between the two folders.
    voicegen::WriteNeutralVoice (again.getFullPathName().toStdString());
    for (const auto* name : { voicegen::kNeutralTimbreFile, voicegen::kNeutralPitchFile, voicegen::kNeutralTimingFile })
        EXPECT_EQ (bytesOf (voice.getChildFile (name)), bytesOf (again.getChildFile (name))) << name;
}

TEST_F (NeutralVoice, TheCommandNeedsItsSwitchAndOneFolder)
{
    // The three cases are a folder without the switch, the switch without a folder, and one folder
    // too many.
    for (const auto& args : std::vector<std::vector<std::string>> { { "voice", folder.getFullPathName().toStdString() },
                                                                    { "voice", "--neutral" },
                                                                    { "voice", "--neutral", "a", "b" } })
    {
        std::ostringstream out, err;
        EXPECT_EQ (voicegen::RunVoicegen (args, out, err), 1);
        EXPECT_NE (err.str().find ("voice needs --neutral DIR"), std::string::npos) << err.str();
    }
    // The first case names this folder, so a refused command must fail before it writes anything
    // there.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (NeutralVoice, AnInstalledBankCarriesTheNeutralModels)
{
    const auto keys = voicegen::makeSigningKeys (512, 7);
    std::ostringstream out, err;
    ASSERT_EQ (voicegen::RunBankCommand ({ "bank", "--private-key", keys.privateKey.toString().toStdString(),
                                           "--voices", "1", "--neutral", folder.getFullPathName().toStdString() },
                                         out, err),
               0)
        << err.str();

    const voicegen::BankInstallation installation (folder);
    voicegen::VoiceSpec spec;
    // The voice asked for with --voices 1 is looked up by the id for seed 1, and a default spec
    // supplies the relative path. The models lie beside that file and differ from it only in
    // extension.
    const auto data =
        installation.baseFolder (voicegen::voiceIdForSeed (1)).getChildFile (juce::String (spec.relativePath));
    const auto models = voicegen::NeutralVoiceModelFiles();
    // The table points into models, which therefore has to stay alive until the loop is done.
    const std::pair<const char*, const std::vector<uint8_t>*> files[] = { { ".vtbr", &models.timbre },
                                                                          { ".vpit", &models.pitch },
                                                                          { ".vtmg", &models.timing } };
    for (const auto& [extension, expected] : files)
        EXPECT_EQ (bytesOf (data.withFileExtension (extension)), juce::MemoryBlock (expected->data(), expected->size()))
            << extension;
}

TEST_F (NeutralVoice, SingsEveryPhonemeTheLyricRulesProduce)
{
    // Whatever a lyric turns into (the kana tables, every pronunciation of the embedded dictionary) has a sung
    // class of its own in the loaded timbre model: a symbol the model does not list would be silence.
    const auto models = voicegen::NeutralVoiceModelFiles();
    // The deleter frees the model on each way out of the test, including a failed ASSERT. The map
    // below is a reference into this model and is valid only as long as it lives.
    std::unique_ptr<TimbreModel, void (*) (TimbreModel*)> timbre (
        TimbreModelCreate (models.timbre.data(), (int32_t) models.timbre.size()), TimbreModelDestroy);
    ASSERT_NE (timbre, nullptr);
    const auto& map = timbre->sequence.phonemes;

    std::set<std::string> symbols;
    // Splits on white space, drops the lone dots and merges repeats: "k a . k i" adds k, a and i.
    // Case is kept, so sil and SIL are separate entries.
    auto addAll = [&symbols] (const std::string& text)
    {
        std::istringstream words (text);
        for (std::string w; words >> w;)
            if (w != ".")
                symbols.insert (w);
    };
    for (const auto& entry : IG2P::kTwoKanaTable)
        addAll (entry.phonemes);
    for (const auto& entry : IG2P::kOneKanaTable)
        addAll (entry.phonemes);
    const auto dictionary = IG2P::LoadCMUDicFromBinray (
        reinterpret_cast<const unsigned char*> (BinaryData::cmudict0_7butf8spll), BinaryData::cmudict0_7butf8spllSize);
    for (const auto& [word, entry] : dictionary)
        addAll (entry.phonemes);
    // Guards against tables or a dictionary that load empty, since the loop below would then pass
    // without checking much.
    ASSERT_GT (symbols.size(), 60u);

    std::set<int32_t> ids;
    size_t sung = 0;
    for (const auto& symbol : symbols)
    {
        if (symbol == "-")
            continue;   // a held note: it takes the symbol before it
        const int32_t id = Dorn::SymbolIndex (map, symbol);
        if (symbol == "sil" || symbol == "SIL" || symbol == "br" || symbol == "BR")
            EXPECT_LE (id, 1) << symbol;   // silence or breath
        else
        {
            // Ids 0 and 1 belong to silence and breath, so a symbol that is to be sung must lie
            // above them.
            EXPECT_GE (id, 2) << symbol;
            ids.insert (id);
            ++sung;
        }
    }
    // The symbols come from a set, so sung counts distinct ones. If two of 61 shared an id, ids
    // would hold 60 against a count of 61.
    EXPECT_EQ (ids.size(), sung);   // each symbol a class of its own, not one shared id
}
