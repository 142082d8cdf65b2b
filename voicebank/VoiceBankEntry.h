#pragma once
// A voice bank as the rest of the instrument sees it: names and description in the user's language,
// the identifiers it is loaded and remembered under, its three model files, its pictures and
// animation, and its singer styles. The scan builds one entry per accepted installed voice.
#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace kivra::component
{
class Voice;
}

namespace VoiceBank
{
struct SingerStyleEntry
{
    int index = 0;
    juce::String name;   ///< the installed voice's own name
    juce::String guid;   ///< the voice bank's vdef GUID followed by "00"
    juce::String imagePath;
    juce::String vmotPath;
    int defaultSingerId = 0;
    int defaultPitchSingerId = 0;
    int timingSinger = 0;
    juce::String vdefGuid;
};

struct VoiceBankEntry
{
    int index = -1;             ///< position among the accepted voices in scan order
    juce::String name;          ///< displayName without line feeds: the sort key
    juce::String displayName;   ///< may hold line breaks
    juce::String voiceId;
    juce::String vdefGuid;
    juce::String timbreModelPath;
    juce::String pitchModelPath;
    juce::String timingModelPath;
    juce::String imagePath;
    juce::String thumbnailPath;
    juce::String vmotPath;
    juce::String description;
    juce::Array<SingerStyleEntry> singerStyles;
    std::map<int, juce::String> singerStyleGuids;
    bool isUsable = true;
    bool hasImageShadow = false;
};

/** What a voice bank's component metadata document gives its entry. */
struct ComponentMetadata
{
    juce::String name, description;
    juce::String image, thumbnail, vmot;   ///< as the document gives them (relative paths)
    bool imageShadow = false;
};

/** The consumer rules on a document readComponentMetadata accepted: nothing when the text is not an
    object, its schema version is not 1.0, its "componentId" is not `voiceId` or its "texts" is no array.
    The text is chosen by the display-language class. */
std::optional<ComponentMetadata> interpretComponentMetadata (const juce::String& jsonText, const juce::String& voiceId);

/** An entry for an installed voice of version 6.3 to 6.12, else nothing. A voice without metadata,
    pictures or model files still gets an entry. The record's whole singer-number word gives the default
    pitch singer (bits 8 to 31); a voice on the shared timing model gets its singer 0. Throws nothing: anything that goes wrong on the way
    leaves the entry without metadata. */
std::optional<VoiceBankEntry> buildVoiceBankEntry (const kivra::component::Voice& voice);

/** True for the versions the instrument loads: major 6, minor 3 to 12. */
bool isSupportedVoiceVersion (int major, int minor) noexcept;

/** The voice's component folder: the first existing of the two candidate folders below the common
    application-data folder, or empty. An identifier that is not a single path component finds none. */
juce::String findComponentFolder (const juce::String& voiceId);

/** The folder of the shared default pitch and timing models. */
juce::String getSharedModelFolder();

/** `relative` joined to `folder` when the result lies inside `folder`; empty for an empty value or one
    that leaves the folder (".." components, an absolute path). */
juce::String resolveInsideFolder (const juce::File& folder, const juce::String& relative);
}   // namespace VoiceBank
