#pragma once
// The lip-sync animation's records and the reading of its two stored forms: a vmot file (magic, version, an
// embedded loading picture, two integers, then a ZIP archive of a frame list and frame pictures) and a vmot
// folder ("loading.png", "sequence.json" and the frame pictures). Reading never throws and never reads
// past what a file holds: every size is checked against the bytes left before anything is allocated.
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace VoiceBank
{
/** Neither side of an animation's picture may exceed this: a picture claiming more is refused before its pixels
    are allocated. */
constexpr int maximumPictureSide = 8192;

/** What the head of a vmot file says. */
struct VmotHeader
{
    uint8_t formatVersion = 0;
    uint32_t imageSize = 0;
    juce::Image loadingImage;   // empty when no reader decodes the embedded picture
    int32_t headerValue1 = 0;   // kept, not interpreted
    int32_t headerValue2 = 0;   // kept, not interpreted
};

/** One complete animation. */
struct VmotResource
{
    uint8_t formatVersion = 0;
    uint32_t imageSize = 0;
    juce::Image loadingImage;
    int32_t headerValue1 = 0;
    int32_t headerValue2 = 0;

    juce::String path;
    juce::String name { "unknown" };
    juce::String version { "unknown" };
    juce::Array<juce::Image> frameImages;   // in the order of "frame_images"; an undecodable picture is empty
    int numFrames = 0;                      // the length of one cycle in ticks
    int fps = 0;                            // kept; the tick does not follow it
    std::vector<int> frameSequence;         // per tick of the cycle, an index into frameImages

    /** The resource handed over when one that exists cannot be read: "unknown" names, nothing else. It draws
        nothing. */
    static std::unique_ptr<VmotResource> placeholder();
};

namespace VmotReader
{
/** Asked between steps and between frames; true abandons the read. */
using ShouldStop = std::function<bool()>;

/** The version the reader reads further. */
constexpr uint8_t readableVersion = 1;

/** The head of a vmot file from the stream's start: null when the magic is missing or wrong, when a field is
    cut short, or when the picture size exceeds the bytes left; a header with every field 0 and no picture for
    a version other than 1. A picture of at least 5 bytes is decoded (OutsidePicture::decode, at most maximumPictureSide on a side). */
std::unique_ptr<VmotHeader> readHeader (juce::InputStream& in);

/** The animation a path names, as the loader reads it: a file or a folder; the placeholder when a file or
    folder is there but cannot be read; null (nothing to hand over) when the path names nothing, when the read
    was asked to stop, or when memory ran out. */
std::unique_ptr<VmotResource> readResource (const juce::String& path, const ShouldStop& shouldStop);

/** The file form from a stream at its start; `path` is recorded in the resource. */
std::unique_ptr<VmotResource> readFileForm (juce::InputStream& in, const juce::String& path,
                                            const ShouldStop& shouldStop);

/** The folder form. Frame names that resolve outside the folder add no frame. */
std::unique_ptr<VmotResource> readFolderForm (const juce::File& folder, const ShouldStop& shouldStop);
}   // namespace VmotReader
}   // namespace VoiceBank
