/*
 * Turns one voice component into a voice-bank entry, or into nothing when its version is outside
 * the accepted range or a step throws. `buildVoiceBankEntry` drives the work: it finds the
 * component's folder by the voice's ID, reads and checks the metadata there, resolves the picture
 * and animation paths against that folder, and takes model paths from the voice's own folder or
 * the shared one. Metadata is optional: without it the entry still comes out, with the voice's own
 * name and empty picture paths.
 */
#include "voicebank/VoiceBankEntry.h"

#include "settings/AppDataFolders.h"
#include "settings/DisplayLanguage.h"
#include "settings/OutsideJson.h"
#include "voicebank/VoiceBankSettings.h"
#include "voicebank/VoiceRegistry.h"
#include "voicebank/VplFormat.h"

#include <climits>

namespace VoiceBank
{
namespace
{
// The integer value of a text's leading digits (after an optional sign), 0 without any; saturated
// instead of overflowing.
long long leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = p.getAndAdvance() == '-';
    long long value = 0;
    // The test comes before the multiplication, so value * 10 + 9 cannot overflow. Once at
    // LLONG_MAX the value stays there for the remaining digits, and its negation still fits.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value > (LLONG_MAX - 9) / 10 ? LLONG_MAX : value * 10 + (*p - '0');
    return negative ? -value : value;
}

// "schemaVersion" split at ',' and '.': at least two pieces, reading 1 and 0.
bool isSchemaVersionOne (const juce::var& version)
{
    // "1.0.4" gives 1, 0 and 4 and passes; "1" gives a single piece and fails. Empty pieces are
    // dropped, so "1,,0" passes too.
    juce::StringArray pieces;
    pieces.addTokens (version.toString(), ",.", "");
    pieces.trim();
    pieces.removeEmptyStrings (true);
    return pieces.size() >= 2 && leadingInteger (pieces[0]) == 1 && leadingInteger (pieces[1]) == 0;
}

// The name is joined to a folder path as plain text, so a slash or a dot name would lead to a
// different folder.
bool isSinglePathComponent (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/');
}

juce::File childNamed (const juce::File& folder, const juce::String& name)
{
    // Joined as text because getChildFile takes a name starting with '~' for an absolute path on
    // POSIX systems and would leave the folder.
    return juce::File (folder.getFullPathName() + "/" + name);
}

// The text element chosen for the display-language class, or null.
const juce::DynamicObject* chooseText (const juce::Array<juce::var>& texts)
{
    const bool wantNonJapanese = isDisplayLanguageNonJapanese();
    auto firstWhere = [&texts] (bool nonJapanese) -> const juce::DynamicObject*
    {
        for (const auto& element : texts)
            if (const auto* object = element.getDynamicObject())
                if (isLanguageNonJapanese (object->getProperty ("language").toString()) == nonJapanese)
                    return object;
        return nullptr;
    };
    if (const auto* chosen = firstWhere (wantNonJapanese))
        return chosen;
    // A Japanese display without a Japanese text falls back to the first other one. If a
    // non-Japanese text was wanted, this repeats the failed search and gives null.
    return firstWhere (true);
}

struct ModelPaths
{
    juce::String timbre, pitch, timing;
    bool ownTimingModel = false;
};

ModelPaths findModelPaths (const kivra::component::Voice& voice)
{
    namespace S = Settings;
    const juce::String base (voice.getBaseFolder());
    // A base folder that is not absolute leaves `voiceData` empty: the timbre path then stays
    // empty, and pitch and timing come from the shared folder.
    const juce::File voiceData = juce::File::isAbsolutePath (base)
        ? juce::File (base).getChildFile (juce::String (voice.getRelativePath()))
        : juce::File();
    const juce::File shared (getSharedModelFolder());
    const auto sharedDefault = shared.getChildFile (juce::String (S::defaultModelName()));

    auto ownOrShared = [&] (const std::string& extension, bool& own)
    {
        const auto ext = juce::String (extension);
        if (voiceData != juce::File())
        {
            const auto candidate = voiceData.withFileExtension (ext);
            if (candidate.exists() && ! candidate.isDirectory())
            {
                own = true;
                return candidate.getFullPathName();
            }
        }
        own = false;
        // The shared path is returned without a look at the disk, so a caller may get the path of
        // a file that does not exist.
        return sharedDefault.withFileExtension (ext).getFullPathName();
    };

    ModelPaths paths;
    // Timbre has no shared fallback: the voice's own path is given whether or not the file is
    // there.
    if (voiceData != juce::File())
        paths.timbre = voiceData.withFileExtension (juce::String (S::timbreModelExtension())).getFullPathName();
    bool ownPitch = false;
    paths.pitch = ownOrShared (S::pitchModelExtension(), ownPitch);
    // Unlike the pitch flag, which is dropped, this one is kept: it decides which timing singer
    // the style gets.
    paths.timing = ownOrShared (S::timingModelExtension(), paths.ownTimingModel);
    return paths;
}

// The voice's metadata, or nothing when any step finds none.
std::optional<ComponentMetadata> readMetadata (const juce::String& componentFolder, const juce::String& id)
{
    if (componentFolder.isEmpty())
        return std::nullopt;
    const juce::File folder (componentFolder);
    if (! folder.isDirectory())
        return std::nullopt;
    const auto file = folder.getChildFile (juce::String (Settings::metadataFileName()));
    if (! file.exists() || file.isDirectory())
        return std::nullopt;
    juce::String error, json;
    VplFormat::readComponentMetadata (error, file, json);
    // A failed read shows only in the error text, so it must be tested before `json` is used.
    if (error.isNotEmpty())
        return std::nullopt;
    return interpretComponentMetadata (json, id);
}
}   // namespace

//==============================================================================
std::optional<ComponentMetadata> interpretComponentMetadata (const juce::String& jsonText, const juce::String& voiceId)
{
    // `document` keeps the parsed tree alive; the raw pointers taken from it below are valid only
    // as long as it is.
    const auto document = OutsideText::parseJson (jsonText, VplFormat::kMaxMetadataNesting).value;
    const auto* object = document.getDynamicObject();
    if (object == nullptr)
        return std::nullopt;
    if (! isSchemaVersionOne (object->getProperty ("schemaVersion")))
        return std::nullopt;
    // The ID must be a string and match exactly, case included, so metadata belonging to another
    // voice is refused.
    const auto& componentId = object->getProperty ("componentId");
    if (! componentId.isString() || componentId.toString() != voiceId)
        return std::nullopt;
    const auto* texts = object->getProperty ("texts").getArray();
    if (texts == nullptr)
        return std::nullopt;

    ComponentMetadata metadata;
    // A `texts` array with no usable element is no failure: name and description stay empty, and
    // the other fields are still read.
    if (const auto* chosen = chooseText (*texts))
    {
        metadata.name = chosen->getProperty ("name").toString();
        metadata.description = chosen->getProperty ("description").toString();
    }
    metadata.image = object->getProperty ("image").toString();
    metadata.thumbnail = object->getProperty ("thumbnail").toString();
    metadata.vmot = object->getProperty ("vmot").toString();
    metadata.imageShadow = OutsideText::truthOf (object->getProperty ("imageShadow"));
    return metadata;
}

bool isSupportedVoiceVersion (int major, int minor) noexcept
{
    // 6.3 and 6.12 pass; 6.2, 6.13 and 7.3 do not.
    return major == 6 && minor >= 3 && minor <= 12;
}

juce::String resolveInsideFolder (const juce::File& folder, const juce::String& relative)
{
    // getChildFile returns an absolute path as it stands, ignoring the folder, so such a path is
    // refused first.
    if (relative.isEmpty() || juce::File::isAbsolutePath (relative))
        return {};
    juce::StringArray components;
    components.addTokens (relative, "/", "");
    // Any ".." component refuses the path, even in "a/../b", which would end inside the folder.
    if (components.contains (".."))
        return {};
    const auto resolved = folder.getChildFile (relative);
    // Existence is not checked: a path that is returned may name no file.
    return resolved.isAChildOf (folder) ? resolved.getFullPathName() : juce::String();
}

juce::String findComponentFolder (const juce::String& voiceId)
{
    if (! isSinglePathComponent (voiceId))
        return {};
    const auto root = getCommonAppDataFolder().getChildFile (juce::String (Settings::componentRootName()));
    // The order of the candidate names is their priority: the first that holds a folder for this
    // voice wins.
    for (const auto& candidate : Settings::componentCandidateNames())
    {
        const auto folder = childNamed (root.getChildFile (juce::String (candidate)), voiceId);
        if (folder.isDirectory())
            return folder.getFullPathName();
    }
    return {};
}

juce::String getSharedModelFolder()
{
    auto folder = AppDataFolders::commonRoot();
    for (const auto& part : Settings::sharedModelFolderParts())
        folder = folder.getChildFile (juce::String (part));
    return folder.getFullPathName();
}

std::optional<VoiceBankEntry> buildVoiceBankEntry (const kivra::component::Voice& voice)
{
    try
    {
        int32_t major = 0, minor = 0, third = 0;
        voice.getVersion (major, minor, third);
        if (! isSupportedVoiceVersion (major, minor))
            return std::nullopt;
        const juce::String id (voice.getId());
        const juce::String voiceName (voice.getName());

        const auto componentFolder = findComponentFolder (id);
        std::optional<ComponentMetadata> metadata;
        // An exception in here costs only the metadata; one thrown elsewhere reaches the outer
        // handler and drops the whole voice.
        try
        {
            metadata = readMetadata (componentFolder, id);
        }
        catch (...)
        {
            metadata.reset();   // an entry without metadata
        }
        const auto md = metadata.value_or (ComponentMetadata {});

        VoiceBankEntry entry;
        entry.displayName = md.name.isNotEmpty() ? md.name : voiceName;
        // The display name keeps its line breaks and this one loses them: "A\nB" becomes "AB".
        entry.name = entry.displayName.removeCharacters ("\n");
        entry.voiceId = id;
        entry.vdefGuid = id;
        // Metadata is present only if the component folder exists, so `componentFolder` is a real
        // directory here.
        if (metadata)
        {
            const juce::File folder (componentFolder);
            entry.imagePath = resolveInsideFolder (folder, md.image);
            entry.thumbnailPath = resolveInsideFolder (folder, md.thumbnail);
            entry.vmotPath = resolveInsideFolder (folder, md.vmot);
        }
        entry.description = md.description;

        const auto models = findModelPaths (voice);
        entry.timbreModelPath = models.timbre;
        entry.pitchModelPath = models.pitch;
        entry.timingModelPath = models.timing;

        // The entry gets exactly one style. It carries the voice's own name, not the metadata's,
        // and repeats the entry's picture and animation paths, so those must be set before this
        // point.
        SingerStyleEntry style;
        style.index = 0;
        style.name = voiceName;
        style.guid = id + "00";
        style.imagePath = entry.imagePath;
        style.vmotPath = entry.vmotPath;
        style.defaultSingerId = int (voice.getDefaultSingerId());
        // The shift drops the low eight bits: 0x0305 gives 3.
        style.defaultPitchSingerId = int (voice.packedSingerIds >> 8);
        // With its own timing model the voice supplies the singer from the low byte, so 0x0102
        // gives 2; the shared model goes with the fixed shared singer instead.
        style.timingSinger = models.ownTimingModel ? int (voice.timingSingerId & 0xffu) : Settings::kSharedTimingSinger;
        style.vdefGuid = id;

        entry.singerStyles.add (style);
        entry.singerStyleGuids[0] = style.guid;
        entry.isUsable = true;
        entry.hasImageShadow = md.imageShadow;
        entry.index = -1;
        return entry;
    }
    catch (...)
    {
        return std::nullopt;
    }
}
}   // namespace VoiceBank
