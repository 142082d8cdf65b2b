#include "plugin/PluginState.h"

#include "plugin/BlockText.h"
#include "plugin/editor/LyricText.h"
#include "settings/OutsideJson.h"
#include "settings/OutsideXml.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

namespace PluginState
{
namespace
{
// "VC2!" read as a little-endian word.
constexpr juce::uint32 magicXmlNumber = 0x21324356;

// The framework's value tree decodes a "base64:" attribute through a reader that allocates whatever size the
// text declares (-1 asks for the whole address space and throws out of the state reader; two billion takes two
// gigabytes); only well-formed block text, whose size its characters bear out, may reach it.
bool holdsOnlyWellFormedByteBlocks (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };
    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();
        for (int i = 0; i < element->getNumAttributes(); ++i)
            if (element->getAttributeName (i).startsWith ("base64:")
                && ! BlockText::decode (element->getAttributeValue (i)).has_value())
                return false;
        for (const auto* child : element->getChildIterator())
            pending.push_back (child);
    }
    return true;
}
}   // namespace

bool readText (const void* data, int sizeInBytes, juce::var& state)
{
    if (data == nullptr || sizeInBytes <= 0)
        return false;
    auto reading = OutsideText::parseJsonBytes (
        std::string_view (static_cast<const char*> (data), (size_t) sizeInBytes), maxTextNesting);
    if (reading.result.failed())
        return false;
    state = std::move (reading.value);
    return true;
}

std::unique_ptr<juce::XmlElement> readXmlBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return nullptr;
    const auto length = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    if (length <= 0)
        return nullptr;
    const std::string_view text (static_cast<const char*> (data) + 8, (size_t) juce::jmin (sizeInBytes - 8, length));
    auto xml = OutsideText::parseXmlElement (text, maxXmlNesting);
    if (xml == nullptr || ! holdsOnlyWellFormedByteBlocks (*xml))
        return nullptr;
    return xml;
}

namespace
{
bool hasKey (const juce::var& state, const juce::Identifier& key)
{
    return state.isObject() && state.hasProperty (key);
}

juce::String textOf (const juce::var& state, const juce::Identifier& key)
{
    return hasKey (state, key) ? state[key].toString() : juce::String();
}

/** A value read as a number the framework's way, or nothing when that number is not finite. */
std::optional<double> numberOf (const juce::var& value)
{
    double number = 0.0;
    if (value.isString())
        number = value.toString().getDoubleValue();
    else if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        number = (double) value;
    return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
}

/** A track number: truncated towards zero, held to the int range. */
int trackOf (double number)
{
    return (int) std::trunc (
        std::clamp (number, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max()));
}

/** The bytes of a block text; nothing for an empty or damaged text, or one too large to hand on. */
std::optional<juce::MemoryBlock> blockOf (const juce::String& text)
{
    if (text.isEmpty())
        return std::nullopt;
    auto block = BlockText::decode (text);
    if (block && block->getSize() > (size_t) std::numeric_limits<int>::max())
        return std::nullopt;
    return block;
}
}   // namespace

Restore interpret (const juce::var& state)
{
    Restore r;
    const auto editQof = textOf (state, Keys::editQof);
    r.sequenceFilePath = textOf (state, Keys::sequenceFilePath);
    r.sequenceName = textOf (state, Keys::sequenceName);
    if (hasKey (state, Keys::track))
        if (const auto number = numberOf (state[Keys::track]))
            r.track = trackOf (*number);
    r.clip = blockOf (editQof);
    if (r.sequenceFilePath == hostTrackPath)
        r.sequence = Restore::Sequence::hostTrack;
    else if (editQof.isNotEmpty())
        r.sequence = Restore::Sequence::clip;
    else if (r.sequenceFilePath.isNotEmpty())
        r.sequence = Restore::Sequence::file;

    for (size_t i = 0; i < r.scrollRanges.size(); ++i)
        if (hasKey (state, Keys::scrollRanges[i]))
            r.scrollRanges[i] = numberOf (state[Keys::scrollRanges[i]]);

    r.modelFilePath = textOf (state, Keys::modelFilePath);
    r.modelName = textOf (state, Keys::modelName);
    r.loadingState = blockOf (textOf (state, Keys::loadingState));

    if (const auto block = blockOf (textOf (state, Keys::parameters)))
        if (auto xml = readXmlBlock (block->getData(), (int) block->getSize());
            xml != nullptr && xml->getTagName().equalsIgnoreCase ("Parameters"))
        {
            xml->setTagName ("Parameters");
            r.parameters = std::move (xml);
        }
    r.editorState = blockOf (textOf (state, Keys::editorState));

    // The marks of the clip's edited lines: a path, and the track as TRACK is read.
    const auto editedPath = textOf (state, Keys::editedLyricsFilePath);
    if (r.sequence == Restore::Sequence::clip && editedPath.isNotEmpty())
    {
        int editedTrack = 1;
        if (hasKey (state, Keys::editedLyricsTrack))
            if (const auto number = numberOf (state[Keys::editedLyricsTrack]))
                editedTrack = trackOf (*number);
        r.editedLyricsSong = songKey (editedPath.toStdString(), editedTrack);
    }
    if (r.sequence == Restore::Sequence::clip)
    {
        r.pitchEditsSongPath = textOf (state, Keys::pitchEditsFilePath).toStdString();
        if (hasKey (state, Keys::pitchEditsTrack))
            if (const auto number = numberOf (state[Keys::pitchEditsTrack]))
                r.pitchEditsTrack = trackOf (*number);
    }
    // The strokes of other songs: a path, a track as TRACK is read, and an object.
    const auto others =
        hasKey (state, Keys::pitchEditsOfOtherSongs) ? state[Keys::pitchEditsOfOtherSongs] : juce::var();
    if (const auto* songs = others.getArray())
        for (const auto& song : *songs)
        {
            const auto path = textOf (song, Keys::pitchEditsFilePath);
            auto sequence = hasKey (song, Keys::timeBasedPitchSequence) ? song[Keys::timeBasedPitchSequence]
                                                                        : juce::var();
            if (path.isEmpty() || ! sequence.isObject())
                continue;
            int track = 1;
            if (hasKey (song, Keys::pitchEditsTrack))
                if (const auto number = numberOf (song[Keys::pitchEditsTrack]))
                    track = trackOf (*number);
            r.pitchEditsOfOtherSongs.emplace_back (songKey (path.toStdString(), track), std::move (sequence));
        }
    // The edited lines of other songs: a path, a track as TRACK is read, and an array of texts.
    const auto edited =
        hasKey (state, Keys::editedLyricsOfOtherSongs) ? state[Keys::editedLyricsOfOtherSongs] : juce::var();
    if (const auto* songs = edited.getArray())
        for (const auto& song : *songs)
        {
            const auto path = textOf (song, Keys::editedLyricsFilePath);
            const auto* texts = hasKey (song, Keys::editedLyricsLines) ? song[Keys::editedLyricsLines].getArray()
                                                                       : nullptr;
            if (path.isEmpty() || texts == nullptr
                || ! std::all_of (texts->begin(), texts->end(), [] (const juce::var& t) { return t.isString(); }))
                continue;
            int track = 1;
            if (hasKey (song, Keys::editedLyricsTrack))
                if (const auto number = numberOf (song[Keys::editedLyricsTrack]))
                    track = trackOf (*number);
            juce::StringArray lines;
            lines.ensureStorageAllocated (texts->size());
            for (const auto& text : *texts)
                lines.add (QO::LyricText::validText (text.toString()));
            r.editedLyricsOfOtherSongs.emplace_back (songKey (path.toStdString(), track), std::move (lines));
        }
    return r;
}

std::string songPath (const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return path;   // a marker, or a name that is no absolute path
    // The real path of the part of it that is there (all of it, unless the file was moved or deleted or its disk is
    // not mounted), and the rest without its empty, "." and ".." segments.
    std::error_code error;
    const auto real = std::filesystem::weakly_canonical (path, error);
    return (error ? std::filesystem::path (path).lexically_normal() : real).string();
}

std::string songKey (const std::string& path, int track)
{
    return songPath (path) + '\n' + std::to_string (track);
}

bool splitSongKey (const std::string& key, std::string& path, int& track)
{
    // The track is a number without a line break, so the key's last line break is the one songKey put there.
    const auto split = key.rfind ('\n');
    if (split == std::string::npos || split + 1 >= key.size())
        return false;
    const auto number = key.substr (split + 1);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol (number.c_str(), &end, 10);
    if (end != number.c_str() + number.size() || errno != 0 || value < std::numeric_limits<int>::min()
        || value > std::numeric_limits<int>::max())
        return false;
    path = key.substr (0, split);
    track = (int) value;
    return true;
}
}   // namespace PluginState
