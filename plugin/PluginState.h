#pragma once
// Reading the plug-in state from outside bytes (the host's state, "editor.dat"): the state's JSON text and the
// XML blocks inside it, through the shared outside-text guard. A text or block the guard refuses reads as
// damaged, which changes nothing.
#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace PluginState
{
/** The state's JSON text is one object (other songs' strokes nest a few levels in it); nesting deeper than this is
    refused. */
inline constexpr int maxTextNesting = 64;

/** The XML blocks hold a root and its children; nesting deeper than this is refused. */
inline constexpr int maxXmlNesting = 32;

/** Reads the state's JSON text (UTF-8 up to the first NUL). False, leaving `state` as it was, when the text is
    refused by the outside-JSON guard or is not JSON; white space alone reads as a void state. */
bool readText (const void* data, int sizeInBytes, juce::var& state);

/** The XML of a block in the framework's binary XML form ("VC2!" magic, text length, text, a zero byte), read by
    the shared outside-XML reader instead of the framework's parser. Null for a damaged block: 8 bytes or fewer,
    another magic, a length below 1, text the reader refuses, or an attribute a value tree would decode as bytes
    (a "base64:" name) that holds no well-formed block text. */
std::unique_ptr<juce::XmlElement> readXmlBlock (const void* data, int sizeInBytes);

/** The keys of the state text, in the order the state is written, and the two only a restore reads. */
namespace Keys
{
inline const juce::Identifier loadingState { "VOICEBANK_LOADING_SERVICE_STATE" };
inline const juce::Identifier editQof { "EDIT_QOF" };
inline const juce::Identifier sequenceFilePath { "SEQUENCE_FILE_PATH" };
inline const juce::Identifier sequenceName { "SEQUENCE_NAME" };
inline const juce::Identifier track { "TRACK" };
inline const juce::Identifier scrollRanges[4] = { "HSCROLL_RANGE_START", "HSCROLL_RANGE_END", "VSCROLL_RANGE_START",
                                                  "VSCROLL_RANGE_END" };
inline const juce::Identifier parameters { "PARAMETERS" };
inline const juce::Identifier editorState { "EDITOR_STATE" };
inline const juce::Identifier modelFilePath { "MODEL_FILE_PATH" };
inline const juce::Identifier modelName { "MODEL_NAME" };
/** The song whose lines the user edited in the lyric panel (its source's path and track), written only with the
    lyric panel's clip; without them the clip's lines read as unedited. */
inline const juce::Identifier editedLyricsFilePath { "EDITED_LYRICS_FILE_PATH" };
inline const juce::Identifier editedLyricsTrack { "EDITED_LYRICS_TRACK" };
/** The song whose pitch strokes a clip carries: the song file's path and the track read from it (written only with
    a clip made of a song file's edits, also through the lyric panel); without the path the clip's strokes belong to
    the clip alone, and opening any file starts from its own. Without the track, the first. */
inline const juce::Identifier pitchEditsFilePath { "PITCH_EDITS_FILE_PATH" };
inline const juce::Identifier pitchEditsTrack { "PITCH_EDITS_TRACK" };
/** The pitch strokes of the songs other than the state's own that the user drew on in the instance and left: an
    array of objects, each naming its song by "PITCH_EDITS_FILE_PATH" and "PITCH_EDITS_TRACK" (as above) and holding
    its strokes as a "TimeBasedPitchSequence" object, as a clip carries them. */
inline const juce::Identifier pitchEditsOfOtherSongs { "PITCH_EDITS_OF_OTHER_SONGS" };
inline const juce::Identifier timeBasedPitchSequence { "TimeBasedPitchSequence" };
/** The lines the user edited in the lyric panel on songs other than the one the state's clip holds: an array of
    objects, each naming its song by "EDITED_LYRICS_FILE_PATH" and "EDITED_LYRICS_TRACK" (as above) and holding its
    lines, one per voiced note as the panel shows them, as an array of texts under "EDITED_LYRICS_LINES". */
inline const juce::Identifier editedLyricsOfOtherSongs { "EDITED_LYRICS_OF_OTHER_SONGS" };
inline const juce::Identifier editedLyricsLines { "EDITED_LYRICS_LINES" };
}   // namespace Keys

/** The path a song file is known by: its real path (links and "." and ".." resolved), so that one file is one song
    whichever path reached it. Of a file that is not there, the part of its path that is there is resolved and the rest
    is taken without its "." and ".." segments and doubled slashes; a path that is not absolute (a marker) stays as it
    is. */
std::string songPath (const std::string& path);

/** What tells one song from another for the lyric panel's edits and the pitch strokes: the source's path (or marker),
    as songPath gives it, and the track read from it, as one key. States that spelled a song's path another way read
    as the same song. */
std::string songKey (const std::string& path, int track);

/** The path and track a song key was made of; false, changing nothing, for text that songKey did not make. */
bool splitSongKey (const std::string& key, std::string& path, int& track);

/** The path of the host's own track as a sequence. */
inline constexpr const char* hostTrackPath = "__INTERNAL__";

/** What a restore takes from a parsed state: every key read the framework's way (a missing key, or a value that is
    not an object member, gives the default; a number read as text gives its decimal text, a text read as a number
    its leading number), except that no number that is not finite, and no byte block that is damaged, gets through. */
struct Restore
{
    enum class Sequence
    {
        none,        ///< no sequence
        file,        ///< the file at sequenceFilePath
        hostTrack,   ///< the host's own track; `clip` may hold the edits saved with it
        clip         ///< the clip bytes in `clip` (empty when they were damaged)
    };
    Sequence sequence = Sequence::none;
    juce::String sequenceFilePath;
    juce::String sequenceName;
    int track = 1;                           ///< truncated towards zero, held to the int range
    std::optional<juce::MemoryBlock> clip;   ///< the decoded "EDIT_QOF"

    std::array<std::optional<double>, 4> scrollRanges;   ///< present and finite values only

    juce::String modelFilePath, modelName;
    std::optional<juce::MemoryBlock> loadingState;   ///< the voice bank's choice as XML text bytes
    std::unique_ptr<juce::XmlElement> parameters;    ///< a root named "Parameters" (any case), renamed exactly
    std::optional<juce::MemoryBlock> editorState;    ///< the editor-state XML block

    /** The key (songKey) of the song whose lines the clip holds as the user edited them; empty when the state
        names none (a state that has no clip, or one written before the key existed) or names no path. */
    std::string editedLyricsSong;
    /** The path of the song file whose pitch strokes the clip carries, and its track; empty when the state names
        none. */
    std::string pitchEditsSongPath;
    int pitchEditsTrack = 1;   ///< read as TRACK is
    /** The strokes of other songs: each song's key (songKey) and its "TimeBasedPitchSequence" object as the state
        holds it (to be read through PitchSequenceJson), in the state's order. An element that is no object, names no
        path or holds no object under that name is skipped. */
    std::vector<std::pair<std::string, juce::var>> pitchEditsOfOtherSongs;
    /** The edited lyric lines of other songs: each song's key (songKey) and its lines, in the state's order. An
        element that is no object, names no path or holds no array of texts under that name is skipped; a line's
        broken UTF-8 is replaced. */
    std::vector<std::pair<std::string, juce::StringArray>> editedLyricsOfOtherSongs;
};

Restore interpret (const juce::var& state);
}   // namespace PluginState
