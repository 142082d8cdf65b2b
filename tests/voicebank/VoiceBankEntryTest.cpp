// Voice-bank entries: which voices become entries, what the component metadata gives them, which model
// files they name, and that no path taken from a voice bank's files leaves its folder.
#include "settings/DisplayLanguage.h"
#include "tests/voicebank/VoiceBankTestSupport.h"
#include "voicebank/VoiceBankEntry.h"
#include "voicebank/VoiceBankSettings.h"

#include <gtest/gtest.h>

namespace
{
using namespace VoiceBank;
using voicegen::VoiceSpec;

// Each test describes a voice, has the fixture write it to a temporary installation, reads it back
// through the registry list and checks the entry built from that record. Expected paths come from
// the same installation helpers that say where the files lie, so the checks hold wherever the
// temporary root is. The tests that loop over cases build several voices under one root, so files
// of one case can still be there for the next. A display language set by a test stays in force
// until the fixture is destroyed.
class VoiceBankEntryTest : public ::testing::Test
{
protected:
    // The override does not belong to the fixture object, so without this a language set in one
    // test would carry over into the tests that run after it in the same process.
    ~VoiceBankEntryTest() override { DisplayLanguage::setOverrideForTesting ({}); }

    /** Installs the voice and builds its entry from the registry record. */
    std::optional<VoiceBankEntry> build (const VoiceSpec& spec)
    {
        // The registry is written anew with exactly this voice, so a second call in the same test
        // replaces the first one and record 0 is the voice just passed in.
        scope.install ({ spec });
        kivra::component::VoiceList list;
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_TRUE (list.reload());
        EXPECT_EQ (list.getNumVoices(), 1u);
        return buildVoiceBankEntry (*list.getVoiceRecord (0));
    }

    // The voice is taken by value and returned changed, so a case table can wrap a fresh voice in
    // one expression. The text is raw JSON, which lets a case hold a document of the wrong shape.
    static VoiceSpec withMetadata (VoiceSpec v, const std::string& json)
    {
        v.metadataJson = json;
        return v;
    }

    // The thumbnail name and the shadow flag are fixed, and the rest varies by case. An id other
    // than the voice's gives metadata that belongs to another component.
    static std::string metadata (const std::string& id, const std::vector<voicegen::MetadataText>& texts,
                                 const std::string& image = "image.png", const std::string& vmot = "")
    {
        return voicegen::componentMetadataJson (id, texts, image, "thumbnail.png", vmot, true);
    }

    juce::File componentFolder (const std::string& id, int candidate = 0) const
    {
        return scope.installation.componentFolder (id, candidate);
    }

    // Constructing it also sets the verification key that matches the signatures it writes.
    // GoogleTest makes a new fixture for each test, so each test starts with a root of its own.
    qotest::ScopedVoiceInstallation scope;
};

TEST_F (VoiceBankEntryTest, OnlyVersionsSixThreeToSixTwelveAreAccepted)
{
    // 6.3 and 6.12 are the ends of the range, and 6.2 and 6.13 lie one step outside. 5.5 and 7.3
    // have a minor number between 3 and 12, so only the major can rule them out, and -6.3 would
    // pass if the sign were lost.
    const struct
    {
        int major, minor;
        bool accepted;
    } cases[] = { { 6, 3, true },   { 6, 12, true }, { 6, 7, true },  { 6, 2, false },
                  { 6, 13, false }, { 5, 5, false }, { 7, 3, false }, { -6, 3, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.major) + "." + std::to_string (c.minor));
        auto v = qotest::testVoice ("V", "Voice");
        v.major = c.major;
        v.minor = c.minor;
        // A refused version gives an empty optional, not an entry marked as unusable.
        EXPECT_EQ (build (v).has_value(), c.accepted);
    }
}

TEST_F (VoiceBankEntryTest, AVoiceWithMetadata)
{
    // The English text of the default metadata ends in "(EN)", so the name shows that it came from
    // the metadata and not from the registry.
    DisplayLanguage::setOverrideForTesting ("en-US");
    auto v = qotest::testVoice ("V1", "Registry Name");
    // The low byte becomes the style's default singer and the byte above it the pitch singer:
    // 0x1234 gives 0x34 and 0x12.
    v.singerIds = 0x1234;
    v.timingSinger = 0x105;   // only bits 0 to 7 count
    const auto entry = build (v);
    // Stops the test here, since the checks below dereference the optional.
    ASSERT_TRUE (entry);

    const auto folder = componentFolder ("V1");
    // Pictures lie in the component folder, but models lie beside the voice data in the voice's
    // base folder. Their names are the data file's with another extension, so voice.vdb gives
    // voice.vtbr.
    const auto voiceData = scope.installation.baseFolder ("V1").getChildFile ("voice/voice.vdb");
    EXPECT_EQ (entry->displayName, "Registry Name (EN)");
    EXPECT_EQ (entry->name, "Registry Name (EN)");
    EXPECT_EQ (entry->description, "A synthetic voice for tests.");
    EXPECT_EQ (entry->voiceId, "V1");
    EXPECT_EQ (entry->vdefGuid, "V1");
    EXPECT_EQ (entry->index, -1);
    EXPECT_TRUE (entry->isUsable);
    EXPECT_TRUE (entry->hasImageShadow);
    EXPECT_EQ (entry->imagePath, folder.getChildFile ("image.png").getFullPathName());
    EXPECT_EQ (entry->thumbnailPath, folder.getChildFile ("thumbnail.png").getFullPathName());
    EXPECT_EQ (entry->vmotPath, "") << "an empty value names no file, not the folder";
    EXPECT_EQ (entry->timbreModelPath, voiceData.withFileExtension (".vtbr").getFullPathName());
    EXPECT_EQ (entry->pitchModelPath, voiceData.withFileExtension (".vpit").getFullPathName());
    EXPECT_EQ (entry->timingModelPath, voiceData.withFileExtension (".vtmg").getFullPathName());

    ASSERT_EQ (entry->singerStyles.size(), 1);
    const auto& style = entry->singerStyles.getReference (0);
    EXPECT_EQ (style.index, 0);
    EXPECT_EQ (style.name, "Registry Name") << "the style keeps the registry's name";
    EXPECT_EQ (style.guid, "V100");
    EXPECT_EQ (style.imagePath, entry->imagePath);
    EXPECT_EQ (style.vmotPath, entry->vmotPath);
    EXPECT_EQ (style.defaultSingerId, 0x34);
    EXPECT_EQ (style.defaultPitchSingerId, 0x12);
    EXPECT_EQ (style.timingSinger, 5);
    EXPECT_EQ (style.vdefGuid, "V1");
    // The key is the style's index and the value its guid, so the map must agree with the single
    // style checked above.
    EXPECT_EQ (entry->singerStyleGuids, (std::map<int, juce::String> { { 0, "V100" } }));
}

// Metadata that is absent or refused never costs the voice its entry: the name falls back to the
// registry's, text and pictures stay empty, and the models are still named because they do not
// depend on the metadata.
TEST_F (VoiceBankEntryTest, WithoutUsableMetadataTheVoiceIsListedByItsOwnName)
{
    auto noFolder = qotest::testVoice ("V", "Plain");
    noFolder.componentCandidate = -1;
    auto noFile = qotest::testVoice ("V", "Plain");
    noFile.writeMetadataFile = false;

    const struct
    {
        const char* what;
        VoiceSpec voice;
    } cases[] = {
        { "no component folder", noFolder },
        { "no metadata file", noFile },
        { "foreign componentId",
          withMetadata (qotest::testVoice ("V", "Plain"), metadata ("Other", { { "en", "N", "D" } })) },
        { "texts is an object",
          withMetadata (
              qotest::testVoice ("V", "Plain"),
              R"({"schemaVersion":"1.0.0","componentId":"V","texts":{},"image":"image.png","thumbnail":"","vmot":"","imageShadow":true})") },
        { "texts missing in a document that still has the key names elsewhere",
          withMetadata (
              qotest::testVoice ("V", "Plain"),
              R"({"schemaVersion":"1.0.0","componentId":"V","texts":"x","image":"image.png","thumbnail":"","vmot":"","imageShadow":true})") },
        { "schema 1.0 fails the reader",
          withMetadata (
              qotest::testVoice ("V", "Plain"),
              R"({"schemaVersion":"1.0","componentId":"V","texts":[],"image":"image.png","thumbnail":"","vmot":"","imageShadow":true})") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto entry = build (c.voice);
        ASSERT_TRUE (entry);
        EXPECT_EQ (entry->displayName, "Plain");
        EXPECT_EQ (entry->name, "Plain");
        EXPECT_EQ (entry->description, "");
        EXPECT_EQ (entry->imagePath, "") << "no pictures without metadata";
        EXPECT_EQ (entry->thumbnailPath, "");
        EXPECT_FALSE (entry->hasImageShadow);
        EXPECT_TRUE (entry->timbreModelPath.isNotEmpty());
        // All cases use the id "V", so the component tree is removed after each one. Otherwise a
        // case that writes no folder or no metadata file could pick up what an earlier case left.
        componentFolder ("V").getParentDirectory().getParentDirectory().deleteRecursively();
    }
}

TEST_F (VoiceBankEntryTest, MetadataWithoutTextsStillGivesPictures)
{
    // An empty list of texts is valid metadata, unlike the object or string in the test above, so
    // only the name falls back to the registry.
    const auto entry = build (withMetadata (qotest::testVoice ("V", "Plain"), metadata ("V", {})));
    ASSERT_TRUE (entry);
    EXPECT_EQ (entry->displayName, "Plain");
    EXPECT_EQ (entry->description, "");
    EXPECT_EQ (entry->imagePath, componentFolder ("V").getChildFile ("image.png").getFullPathName());
    EXPECT_TRUE (entry->hasImageShadow);
}

TEST_F (VoiceBankEntryTest, TheTextFollowsTheDisplayLanguage)
{
    const std::vector<voicegen::MetadataText> englishThenJapanese { { "en", "English", "e" },
                                                                    { "ja", "Japanese", "j" } };
    // The odd casing and the region check that "JA-jp" serves a Japanese display. It is no
    // substitute for English: under "en-US" the same list gives the registry's name.
    const std::vector<voicegen::MetadataText> onlyJapanese { { "JA-jp", "Japanese", "j" } };
    const std::vector<voicegen::MetadataText> onlyEnglish { { "en-GB", "English", "e" } };
    // A text without a language serves displays that have no text of their own. "japanese" begins
    // with "ja" but is another language tag, so a plain prefix comparison would pick the wrong
    // text.
    const std::vector<voicegen::MetadataText> noLanguage { { "", "Unmarked", "u" }, { "japanese", "Not JA", "" } };

    const struct
    {
        const char* display;
        std::vector<voicegen::MetadataText> texts;
        const char* expectedName;
    } cases[] = {
        { "ja-JP", englishThenJapanese, "Japanese" },
        { "en-US", englishThenJapanese, "English" },
        { "ja", onlyEnglish, "English" },
        { "en-US", onlyJapanese, "Plain" },   // no text: the registry's name
        { "ja-JP", onlyJapanese, "Japanese" },
        { "ja-JP", noLanguage, "Unmarked" },   // "japanese" is not Japanese
        { "fr-FR", noLanguage, "Unmarked" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.display) + " -> " + c.expectedName);
        // Set before the build, because the entry stores the text chosen at that moment.
        DisplayLanguage::setOverrideForTesting (c.display);
        const auto entry = build (withMetadata (qotest::testVoice ("V", "Plain"), metadata ("V", c.texts)));
        ASSERT_TRUE (entry);
        EXPECT_EQ (entry->displayName, c.expectedName);
    }
}

TEST_F (VoiceBankEntryTest, ALineBreakStaysInTheDisplayNameOnly)
{
    const auto entry =
        build (withMetadata (qotest::testVoice ("V", "Plain"), metadata ("V", { { "en", "Two\nLines", "" } })));
    ASSERT_TRUE (entry);
    EXPECT_EQ (entry->displayName, "Two\nLines");
    // The break is dropped with nothing in its place, so the two words join and the two name
    // fields differ.
    EXPECT_EQ (entry->name, "TwoLines");
}

TEST_F (VoiceBankEntryTest, PicturePathsNeverLeaveTheComponentFolder)
{
    // "sub/../picture.png" would end up inside the folder and is refused all the same, so a ".."
    // step is ruled out wherever it leads. A leading "./" is accepted.
    const struct
    {
        std::string value;
        bool inside;
    } cases[] = {
        { "sub/picture.png", true },
        { "./picture.png", true },
        { "../picture.png", false },
        { "sub/../../x.png", false },
        { "sub/../picture.png", false },
        { "/etc/passwd", false },
        { "~/picture.png", false },
        { "..", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // The same value goes in as picture and as animation, so both fields are held to one rule.
        const auto entry = build (
            withMetadata (qotest::testVoice ("V", "Plain"), metadata ("V", { { "en", "N", "" } }, c.value, c.value)));
        ASSERT_TRUE (entry);
        const auto folder = componentFolder ("V");
        for (const auto& path : { entry->imagePath, entry->vmotPath })
        {
            // isAChildOf compares paths without asking whether the file exists. A refused value
            // leaves its path empty but does not stop the entry from being built.
            if (c.inside)
                EXPECT_TRUE (juce::File (path).isAChildOf (folder)) << path;
            else
                EXPECT_EQ (path, "");
        }
    }
}

TEST_F (VoiceBankEntryTest, ComponentFolders)
{
    // Candidate A wins over B; B is found alone.
    auto inB = qotest::testVoice ("VB", "Plain");
    inB.componentCandidate = 1;
    auto entry = build (inB);
    ASSERT_TRUE (entry);
    EXPECT_EQ (entry->imagePath, componentFolder ("VB", 1).getChildFile ("image.png").getFullPathName());
    EXPECT_EQ (findComponentFolder ("VB"), componentFolder ("VB", 1).getFullPathName());
    // Nothing is put into this folder, yet it wins over B, which holds the metadata: the search
    // goes by the folder being there, not by its contents.
    ASSERT_TRUE (componentFolder ("VB", 0).createDirectory());
    EXPECT_EQ (findComponentFolder ("VB"), componentFolder ("VB", 0).getFullPathName());

    // An identifier that is not one path component finds no folder, even where one would resolve.
    for (const char* id : { "", ".", "..", "../SharedVoiceBanks/VB", "VB/..", "~" })
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (findComponentFolder (id), "");
    }
}

TEST_F (VoiceBankEntryTest, MissingOwnModelsFallBackToTheSharedDefaults)
{
    const juce::File shared (getSharedModelFolder());
    // Makes sure that the defaults compared below come from the temporary root and not from an
    // installation on the machine.
    EXPECT_TRUE (shared.isAChildOf (scope.common.root));

    auto v = qotest::testVoice ("V", "Plain");
    v.ownPitchModel = false;
    v.ownTimingModel = false;
    // Singer 9 belongs with the voice's own timing model. As the shared model stands in for it,
    // the entry must carry the shared singer instead of 9.
    v.timingSinger = 9;
    auto entry = build (v);
    ASSERT_TRUE (entry);
    EXPECT_EQ (entry->pitchModelPath, shared.getChildFile ("default.vpit").getFullPathName());
    EXPECT_EQ (entry->timingModelPath, shared.getChildFile ("default.vtmg").getFullPathName());
    EXPECT_EQ (entry->singerStyles[0].timingSinger, Settings::kSharedTimingSinger)
        << "a singer the shared timing model has";

    // A folder where the own model should be is no model.
    const auto ownPitch = scope.installation.baseFolder ("V").getChildFile ("voice/voice.vpit");
    // The path now exists but is a directory, so a test for mere existence would take it for the
    // model. The voice still has no pitch model of its own, so the next build expects the default
    // again.
    ASSERT_TRUE (ownPitch.createDirectory());
    entry = build (v);
    ASSERT_TRUE (entry);
    EXPECT_EQ (entry->pitchModelPath, shared.getChildFile ("default.vpit").getFullPathName());
}
}   // namespace
