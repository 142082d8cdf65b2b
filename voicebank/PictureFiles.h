#pragma once
// Pictures of installed voice banks (thumbnails, character images, style icons) read from their files through
// the one checked decoder, and a cache of them by path and content, so views that rebuild often decode a picture
// only when its file changed.
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <unordered_map>

namespace VoiceBank
{
/** The picture in a file: empty when the path is not absolute, names no file (or a folder), the file is larger
    than 32 MiB (also one whose size the file system does not know, such as a device, is read no further) or its
    bytes are no picture the decoder takes with at most 4096 pixels a side. Any thread. */
juce::Image readPictureFile (const juce::String& path);

/** Decoded pictures by path, each kept with the file size and modification time it was read at. One thread. */
class PictureCache
{
public:
    /** The file's picture, decoded again only when the file's bytes changed since they were read (a file whose
        size and time are unchanged and over two seconds old is not read again). When `abandon` becomes true the
        file is read no further and the picture is empty. */
    juce::Image get (const juce::String& path, const std::atomic<bool>* abandon = nullptr);

    /** Forgets every picture not asked for since the last call (a rebuild's pictures stay). */
    void dropUnused();

    int getNumDecodes() const noexcept { return decodes; }

private:
    struct Entry
    {
        juce::int64 size = -1, modified = 0;
        juce::Image image;
        size_t digest = 0;
        bool read = false, used = false;
    };
    std::unordered_map<juce::String, Entry> entries;
    int decodes = 0;
};
}   // namespace VoiceBank
