#include "voicebank/PictureFiles.h"

#include "settings/OutsidePicture.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string_view>

namespace VoiceBank
{
namespace
{
constexpr juce::int64 largestPictureFile = 32 * 1024 * 1024;
constexpr int largestPictureSide = 4096;

/** The file's bytes, read in pieces up to the size limit: false when it cannot be opened, holds more, or
    `abandon` was set meanwhile. `size` is the size the file claims, when known. */
bool readPictureBytes (const juce::File& file, juce::MemoryBlock& bytes, const std::atomic<bool>* abandon,
                       juce::int64 size = -1)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return false;
    constexpr int piece = 256 * 1024;
    const auto expected = std::clamp<juce::int64> (size >= 0 ? size : in.getTotalLength(), 0, largestPictureFile);
    bytes.setSize ((size_t) expected + 1, false);   // a file of the size it claims is read in one go
    size_t filled = 0;
    for (;;)
    {
        if (abandon != nullptr && abandon->load (std::memory_order_relaxed))
            return false;
        if (filled == bytes.getSize())
        {
            if ((juce::int64) filled > largestPictureFile)
                return false;
            bytes.setSize (std::min (filled * 2 + piece, (size_t) largestPictureFile + 1), false);
        }
        const auto wanted = (int) std::min<size_t> (bytes.getSize() - filled, piece);
        const auto got = in.read (static_cast<char*> (bytes.getData()) + filled, wanted);
        if (got <= 0)
            break;
        filled += (size_t) got;
    }
    bytes.setSize (filled, false);
    return true;
}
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
    if (! readPictureBytes (file, bytes, nullptr))
        return {};
    return decodePictureBytes (bytes);
}

juce::Image PictureCache::get (const juce::String& path, const std::atomic<bool>* abandon)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    // One look at the file for what the checks and the cache need (the file's own calls look once each).
    struct stat info;
    if (::stat (path.toRawUTF8(), &info) != 0 || S_ISDIR (info.st_mode) || info.st_size > largestPictureFile)
    {
        entries.erase (path);
        return {};
    }
    const juce::File file (path);
    const auto size = (juce::int64) info.st_size;
    const auto modified = (juce::int64) info.st_mtime * 1000;
    auto& entry = entries[path];
    entry.used = true;
    // File times may have whole seconds only: a file written again within the second it was read at, at the
    // same size, is told apart by its bytes.
    const bool settled = modified < juce::Time::currentTimeMillis() - 2000;
    if (entry.read && entry.size == size && entry.modified == modified && settled)
        return entry.image;

    juce::MemoryBlock bytes;
    if (! readPictureBytes (file, bytes, abandon, size))
    {
        entries.erase (path);
        return {};
    }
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
