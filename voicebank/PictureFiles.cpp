#include "voicebank/PictureFiles.h"

#include "settings/OutsidePicture.h"

#include <functional>
#include <string_view>

namespace VoiceBank
{
namespace
{
constexpr juce::int64 largestPictureFile = 32 * 1024 * 1024;
constexpr int largestPictureSide = 4096;
}   // namespace

juce::Image decodePictureBytes (const juce::MemoryBlock& bytes)
{
    if ((juce::int64) bytes.getSize() > largestPictureFile)
        return {};
    return OutsidePicture::decode (bytes.getData(), bytes.getSize(), largestPictureSide);
}

juce::Image readPictureFile (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    const juce::File file (path);
    if (! file.existsAsFile() || file.getSize() > largestPictureFile)
        return {};
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    return decodePictureBytes (bytes);
}

juce::Image PictureCache::get (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    const juce::File file (path);
    if (! file.existsAsFile() || file.getSize() > largestPictureFile)
    {
        entries.erase (path);
        return {};
    }
    const auto size = file.getSize();
    const auto modified = file.getLastModificationTime().toMilliseconds();
    auto& entry = entries[path];
    entry.used = true;
    // File times may have whole seconds only: a file written again within the second it was read at, at the
    // same size, is told apart by its bytes.
    const bool settled = modified < juce::Time::currentTimeMillis() - 2000;
    if (entry.read && entry.size == size && entry.modified == modified && settled)
        return entry.image;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return entry.image = {};
    const auto digest = std::hash<std::string_view> {}(
        std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize()));
    if (! entry.read || entry.digest != digest || (juce::int64) bytes.getSize() != entry.size)
    {
        entry.image = decodePictureBytes (bytes);
        ++decodes;
    }
    entry.read = true;
    entry.size = (juce::int64) bytes.getSize();
    entry.modified = modified;
    entry.digest = digest;
    return entry.image;
}

void PictureCache::dropUnused()
{
    for (auto it = entries.begin(); it != entries.end();)
    {
        if (! it->second.used)
            it = entries.erase (it);
        else
        {
            it->second.used = false;
            ++it;
        }
    }
}
}   // namespace VoiceBank
