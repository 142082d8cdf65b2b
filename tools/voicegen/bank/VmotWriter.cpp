/*
 * Builds vmot files in memory and returns them as byte vectors, leaving the caller to store them.
 * Frame pictures become named entries with a JSON frame list in front, zipArchive packs the
 * entries, and encodeVmot puts the header and loading picture before the archive. solidColourVmot
 * runs that whole chain, while each step can also be called alone with unusual values. The
 * functions share no state, so the order of calls matters only in that each takes the bytes the
 * one before it returned.
 */
#include "tools/voicegen/bank/VmotWriter.h"

namespace voicegen
{
namespace
{
std::vector<uint8_t> toBytes (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return block.isEmpty() ? std::vector<uint8_t>() : std::vector<uint8_t> (p, p + block.getSize());
}

// Lowest byte first, whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
void appendLittleEndian (std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back ((uint8_t) (value >> shift));
}
}   // namespace

std::string frameListJson (const VmotFrameList& list)
{
    auto* document = new juce::DynamicObject();
    // The var holds a reference to the object and frees it on return, so the raw pointer is good
    // only while root lives.
    const juce::var root (document);
    document->setProperty ("name", juce::String (list.name));
    document->setProperty ("version", juce::String (list.version));
    document->setProperty ("fps", list.fps);
    // Written as given, not counted from frameImages, so a list can disagree with itself on
    // purpose.
    document->setProperty ("num_frames", list.numFrames);
    juce::Array<juce::var> names, sequence;
    for (const auto& n : list.frameImages)
        names.add (juce::String (n));
    for (const int index : list.frameSequence)
        sequence.add (index);
    document->setProperty ("frame_images", names);
    document->setProperty ("frame_sequence", sequence);
    return juce::JSON::toString (root, true).toStdString();
}

std::vector<uint8_t> solidPng (juce::Colour colour, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    // The image was created without clearing its pixels, so this fill must cover all of it before
    // encoding.
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return toBytes (out.getMemoryBlock());
}

juce::Colour frameColour (int index, int count)
{
    // Hues are index / count: four frames get 0, 0.25, 0.5 and 0.75. Stopping short of 1 matters
    // because hue 1 is the same red as hue 0. A count of 0 divides by 1 instead.
    return juce::Colour::fromHSV ((float) index / (float) std::max (count, 1), 0.8f, 0.9f, 1.0f);
}

std::vector<uint8_t> zipArchive (const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries,
                                 bool compress)
{
    juce::ZipFile::Builder builder;
    const juce::Time fixed (2024, 0, 1, 0, 0, 0, 0, false);   // the same bytes on every run
    for (const auto& [name, bytes] : entries)
        builder.addEntry (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), compress ? 6 : 0,
                          juce::String (name), fixed);
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return toBytes (out.getMemoryBlock());
}

// With the default 4-byte magic and a 10-byte picture, the version is at offset 4, the size at 5,
// the picture at 9, the two header values at 19 and 23, and the archive at 27. A magic of another
// length shifts everything after it.
std::vector<uint8_t> encodeVmot (const VmotFileSpec& spec)
{
    std::vector<uint8_t> out (spec.magic.begin(), spec.magic.end());
    out.push_back (spec.version);
    // An explicit size changes only this field; the whole picture still follows.
    appendLittleEndian (out, spec.imageSizeField.value_or ((uint32_t) spec.loadingPicture.size()));
    out.insert (out.end(), spec.loadingPicture.begin(), spec.loadingPicture.end());
    appendLittleEndian (out, (uint32_t) spec.headerValue1);
    appendLittleEndian (out, (uint32_t) spec.headerValue2);
    out.insert (out.end(), spec.archive.begin(), spec.archive.end());
    return out;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> solidColourFrames (int frames, int width, int height)
{
    VmotFrameList list;
    list.numFrames = frames;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    // Reserves the first place in the archive, as the JSON can be made only once the frame names
    // are known.
    entries.emplace_back ("sequence.json", std::vector<uint8_t>());
    for (int i = 0; i < frames; ++i)
    {
        const auto name = "frame" + std::to_string (i) + ".png";
        list.frameImages.push_back (name);
        list.frameSequence.push_back (i);
        entries.emplace_back (name, solidPng (frameColour (i, frames), width, height));
    }
    const auto json = frameListJson (list);
    entries.front().second.assign (json.begin(), json.end());
    return entries;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>>
    pictureFrames (const std::vector<std::pair<std::string, std::vector<uint8_t>>>& pictures)
{
    VmotFrameList list;
    list.numFrames = int (pictures.size());
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    entries.emplace_back ("sequence.json", std::vector<uint8_t>());
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        // The extension is joined on as it is, so it must bring its own dot: ".png" gives
        // "frame0.png".
        const auto name = "frame" + std::to_string (i) + pictures[i].first;
        list.frameImages.push_back (name);
        list.frameSequence.push_back (int (i));
        entries.emplace_back (name, pictures[i].second);
    }
    const auto json = frameListJson (list);
    entries.front().second.assign (json.begin(), json.end());
    return entries;
}

std::vector<uint8_t> solidColourVmot (int frames, int width, int height, juce::Colour loadingColour)
{
    VmotFileSpec spec;
    spec.loadingPicture = solidPng (loadingColour, width, height);
    spec.archive = zipArchive (solidColourFrames (frames, width, height));
    return encodeVmot (spec);
}
}   // namespace voicegen
