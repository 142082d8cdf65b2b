#pragma once
// Writes lip-sync animations (vmot files and their ZIP archives) deterministically, with every header field
// settable by hand, so tests can write damaged files of each kind and benchmarks can write large ones.
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace voicegen
{
/** The frame list file "sequence.json". */
struct VmotFrameList
{
    std::string name = "synthetic";
    std::string version = "1.0.0";
    int fps = 24;
    int numFrames = 0;
    std::vector<std::string> frameImages;
    std::vector<int> frameSequence;
};

std::string frameListJson (const VmotFrameList& list);

/** A PNG picture of one colour. */
std::vector<uint8_t> solidPng (juce::Colour colour, int width, int height);

/** The colour of frame `index` of `count`: distinct hues, fully opaque. */
juce::Colour frameColour (int index, int count);

/** A ZIP archive holding the entries in order (deflated, or stored when `compress` is false). */
std::vector<uint8_t> zipArchive (const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries,
                                 bool compress = true);

/** The head and body of a vmot file. The image size written is the picture's, unless given. */
struct VmotFileSpec
{
    std::string magic = "VMOT";
    uint8_t version = 1;
    std::vector<uint8_t> loadingPicture;
    std::optional<uint32_t> imageSizeField;
    int32_t headerValue1 = 0;
    int32_t headerValue2 = 0;
    std::vector<uint8_t> archive;
};

std::vector<uint8_t> encodeVmot (const VmotFileSpec& spec);

/** An animation of `frames` solid-colour pictures ("frame0.png", ...) shown in order, one tick each, with
    "sequence.json" first in the archive. */
std::vector<std::pair<std::string, std::vector<uint8_t>>> solidColourFrames (int frames, int width, int height);

/** An animation of the given pictures as its frames ("frame0.<extension>", ...), shown in order, one tick each,
    with "sequence.json" first in the archive. Each picture is a file name's extension and the file's bytes. */
std::vector<std::pair<std::string, std::vector<uint8_t>>>
    pictureFrames (const std::vector<std::pair<std::string, std::vector<uint8_t>>>& pictures);

/** A whole vmot file of `frames` solid-colour frames with a loading picture of the given colour. */
std::vector<uint8_t> solidColourVmot (int frames, int width, int height, juce::Colour loadingColour);
}   // namespace voicegen
