#include "voicebank/VmotResource.h"

#include "settings/OutsideJson.h"
#include "settings/OutsidePicture.h"
#include "voicebank/VmotFormat.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace VoiceBank
{
std::unique_ptr<VmotResource> VmotResource::placeholder()
{
    return std::make_unique<VmotResource>();
}

namespace VmotReader
{
namespace
{
constexpr int64_t readChunk = 1 << 20;   // whole-file reads look for a stop request between chunks

// Deflate cannot expand data more than about 1032 times; an entry that claims more is no entry of a real
// archive, and its claimed size would otherwise be allocated before a byte of it is read.
constexpr int64_t maximumDeflateRatio = 1032;

/** An animation's picture from its bytes; empty when it cannot be decoded or is too large. */
juce::Image decodePicture (const void* data, size_t size)
{
    return OutsidePicture::decode (data, size, maximumPictureSide);
}

int64_t bytesLeft (juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    return total < 0 ? -1 : std::max<int64_t> (0, total - in.getPosition());
}

bool readExactly (juce::InputStream& in, void* dest, int count)
{
    return bytesLeft (in) >= count && in.read (dest, count) == count;
}

bool readMagic (juce::InputStream& in, bool& isVmot)
{
    char magic[4];
    if (! readExactly (in, magic, 4))
        return false;
    const VmotFormat::InternalSpecs::Header_origin origin;
    isVmot = origin.magic.size() == 4 && std::memcmp (magic, origin.magic.data(), 4) == 0;
    return true;
}

/** The fields after the magic, for version 1: image size, picture, the two values. False when cut short or
    when the picture size exceeds the bytes left. */
bool readVersionOneFields (juce::InputStream& in, uint32_t& imageSize, juce::Image& picture, int32_t& value1,
                           int32_t& value2)
{
    if (bytesLeft (in) < 4)
        return false;
    imageSize = (uint32_t) in.readInt();
    if ((int64_t) imageSize > bytesLeft (in))
        return false;
    juce::MemoryBlock bytes;
    if (in.readIntoMemoryBlock (bytes, (ssize_t) imageSize) != imageSize)
        return false;
    picture = imageSize >= 5 ? decodePicture (bytes.getData(), bytes.getSize()) : juce::Image();
    if (bytesLeft (in) < 8)
        return false;
    value1 = (int32_t) in.readInt();
    value2 = (int32_t) in.readInt();
    return true;
}

/** Reads the rest of a stream into memory, looking for a stop request between chunks. */
bool readRest (juce::InputStream& in, juce::MemoryBlock& block, const ShouldStop& shouldStop)
{
    const auto left = bytesLeft (in);
    if (left < 0)
        return false;
    block.setSize ((size_t) left);
    int64_t done = 0;
    while (done < left)
    {
        if (shouldStop())
            return false;
        const auto n = (int) std::min (readChunk, left - done);
        if (in.read (static_cast<char*> (block.getData()) + done, n) != n)
            return false;
        done += n;
    }
    return true;
}

/** An entry's bytes, refused when its claimed size no archive of this size can hold. */
bool readEntry (juce::ZipFile& zip, int index, int64_t archiveSize, juce::MemoryBlock& bytes)
{
    const auto* entry = zip.getEntry (index);
    if (entry == nullptr || entry->uncompressedSize < 0
        || entry->uncompressedSize > archiveSize * maximumDeflateRatio + 1024)
        return false;
    std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (index));
    if (stream == nullptr)
        return false;
    stream->readIntoMemoryBlock (bytes, (ssize_t) entry->uncompressedSize);
    return true;
}

// A frame list nests two levels; this leaves a wide margin and a small stack.
constexpr int frameListNesting = 256;

/** The value as a 32-bit integer into `out`; false for a number no 32-bit integer holds, which makes the frame
    list unreadable. */
bool readInt (const juce::var& value, int& out)
{
    const auto v = OutsideText::toInt32 (value);
    if (! v)
        return false;
    out = *v;
    return true;
}

/** The keys of a frame list document into the resource; false when the text is refused or no object, or when a
    number does not fit. The frame names are returned for the caller to resolve. */
bool readFrameList (const juce::MemoryBlock& text, VmotResource& r, juce::StringArray& frameNames)
{
    const auto reading = OutsideText::parseJsonBytes (
        std::string_view (static_cast<const char*> (text.getData()), text.getSize()), frameListNesting);
    const auto& document = reading.value;
    // Refused, no JSON or no object (the framework's arrays count as objects too).
    if (document.getDynamicObject() == nullptr)
        return false;
    r.name = document["name"].toString();
    r.version = document["version"].toString();
    if (! readInt (document["fps"], r.fps) || ! readInt (document["num_frames"], r.numFrames))
        return false;
    if (const auto* names = document["frame_images"].getArray())
        for (const auto& name : *names)
            frameNames.add (name.toString());
    if (const auto* sequence = document["frame_sequence"].getArray())
    {
        r.frameSequence.reserve ((size_t) sequence->size());
        for (const auto& index : *sequence)
        {
            int value = 0;
            if (! readInt (index, value))
                return false;
            r.frameSequence.push_back (value);
        }
    }
    return true;
}

/** A picture file's content decoded; an empty picture when it cannot be read. */
juce::Image pictureFromFile (const juce::File& file, const ShouldStop& shouldStop)
{
    juce::FileInputStream in (file);
    juce::MemoryBlock bytes;
    if (! in.openedOk() || ! readRest (in, bytes, shouldStop))
        return {};
    return decodePicture (bytes.getData(), bytes.getSize());
}

std::unique_ptr<VmotResource> fileForm (juce::InputStream& in, const juce::String& path, const ShouldStop& shouldStop)
{
    auto r = std::make_unique<VmotResource>();
    bool isVmot = false;
    if (readMagic (in, isVmot) && isVmot)
    {
        if (! readExactly (in, &r->formatVersion, 1) || r->formatVersion != readableVersion)
            return VmotResource::placeholder();
        if (! readVersionOneFields (in, r->imageSize, r->loadingImage, r->headerValue1, r->headerValue2))
            return VmotResource::placeholder();   // cut short: the archive cannot be found
    }
    if (shouldStop())
        return nullptr;

    juce::MemoryBlock archive;
    if (! readRest (in, archive, shouldStop))
        return shouldStop() ? nullptr : VmotResource::placeholder();

    juce::ZipFile zip (new juce::MemoryInputStream (archive, false), true);
    const int listIndex = zip.getIndexOfFileName ("sequence.json", false);
    juce::MemoryBlock listText;
    juce::StringArray frameNames;
    if (listIndex < 0 || ! readEntry (zip, listIndex, (int64_t) archive.getSize(), listText)
        || ! readFrameList (listText, *r, frameNames))
        return VmotResource::placeholder();

    for (const auto& name : frameNames)
    {
        if (shouldStop())
            return nullptr;
        const int index = zip.getIndexOfFileName (name, false);
        juce::MemoryBlock bytes;
        if (index >= 0 && readEntry (zip, index, (int64_t) archive.getSize(), bytes))
            r->frameImages.add (decodePicture (bytes.getData(), bytes.getSize()));
    }
    r->path = path;
    return r;
}
}   // namespace

std::unique_ptr<VmotHeader> readHeader (juce::InputStream& in)
{
    try
    {
        bool isVmot = false;
        if (! readMagic (in, isVmot) || ! isVmot)
            return nullptr;
        auto header = std::make_unique<VmotHeader>();
        uint8_t version = 0;
        if (! readExactly (in, &version, 1))
            return nullptr;
        if (version != readableVersion)
            return header;   // every field 0, no picture
        header->formatVersion = version;
        if (! readVersionOneFields (in, header->imageSize, header->loadingImage, header->headerValue1,
                                    header->headerValue2))
            return nullptr;
        return header;
    }
    catch (const std::bad_alloc&)   // a picture no memory can be had for
    {
        return nullptr;
    }
}

std::unique_ptr<VmotResource> readFileForm (juce::InputStream& in, const juce::String& path,
                                            const ShouldStop& shouldStop)
{
    return fileForm (in, path, shouldStop);
}

std::unique_ptr<VmotResource> readFolderForm (const juce::File& folder, const ShouldStop& shouldStop)
{
    auto r = std::make_unique<VmotResource>();
    const auto loading = folder.getChildFile ("loading.png");
    if (loading.existsAsFile())
        r->loadingImage = pictureFromFile (loading, shouldStop);

    const auto listFile = folder.getChildFile ("sequence.json");
    if (! listFile.existsAsFile())
        return VmotResource::placeholder();
    juce::FileInputStream listStream (listFile);
    juce::MemoryBlock listText;
    juce::StringArray frameNames;
    if (! listStream.openedOk() || ! readRest (listStream, listText, shouldStop))
        return shouldStop() ? nullptr : VmotResource::placeholder();
    if (! readFrameList (listText, *r, frameNames))
        return VmotResource::placeholder();

    for (const auto& name : frameNames)
    {
        if (shouldStop())
            return nullptr;
        const auto frame = folder.getChildFile (name);
        if (! frame.isAChildOf (folder))
            continue;   // "../x" or an absolute path: not a frame of this animation
        if (frame.existsAsFile() && frame.hasReadAccess())
            r->frameImages.add (pictureFromFile (frame, shouldStop));
    }
    r->path = folder.getFullPathName();
    return r;
}

std::unique_ptr<VmotResource> readResource (const juce::String& path, const ShouldStop& shouldStop)
{
    try
    {
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            return nullptr;
        const juce::File target (path);
        if (target.existsAsFile() && target.hasReadAccess())
        {
            juce::FileInputStream in (target);
            if (! in.openedOk())
                return VmotResource::placeholder();
            return fileForm (in, path, shouldStop);
        }
        if (target.isDirectory())
            return target.hasReadAccess() ? readFolderForm (target, shouldStop) : VmotResource::placeholder();
        return nullptr;
    }
    catch (...)   // memory ran out, or anything else: nothing to hand over, nothing escapes
    {
        return nullptr;
    }
}
}   // namespace VmotReader
}   // namespace VoiceBank
