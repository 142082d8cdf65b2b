// The shared decoder for pictures from outside: each format told apart by content, damaged and oversized
// pictures refused (the side limit is the caller's), and pictures cut anywhere decoded to something or nothing.
#include "settings/OutsidePicture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes encoded (juce::ImageFileFormat& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    const auto* p = static_cast<const uint8_t*> (out.getData());
    return Bytes (p, p + out.getDataSize());
}
}   // namespace

TEST (OutsidePicture, DecodesByContentAndRefusesDamagedOrOversizedPictures)
{
    juce::Image translucent (juce::Image::ARGB, 6, 4, false);
    translucent.clear (translucent.getBounds(), juce::Colour (0x80336699));
    juce::Image solid (juce::Image::RGB, 16, 16, false);
    solid.clear (solid.getBounds(), juce::Colour (0xff3366cc));
    juce::PNGImageFormat pngFormat;
    juce::JPEGImageFormat jpegFormat;
    jpegFormat.setQuality (1.0f);

    const auto pngBytes = encoded (pngFormat, translucent);
    const auto jpegBytes = encoded (jpegFormat, solid);
    // One red pixel: a two-colour palette and one LZW-coded index.
    const Bytes gifBytes { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0, 0, 0,  0,
                           0,   ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 1, 0, ';' };
    // A 4 x 3 screen holding a 2 x 1 image at (1, 1) in blue, from a local palette; the framework sizes a GIF by
    // its first image.
    const Bytes insetGif { 'G', 'I', 'F', '8', '9',  'a',  4, 0, 3, 0, 0,    0, 0, ',',  1,    0, 1,  0,
                           2,   0,   1,   0,   0x80, 0xff, 0, 0, 0, 0, 0xff, 2, 2, 0x4c, 0x0a, 0, ';' };
    auto transparentGif = insetGif;   // blue is the transparent colour
    const uint8_t transparency[] = { '!', 0xf9, 4, 1, 0, 0, 1, 0 };
    transparentGif.insert (transparentGif.begin() + 13, std::begin (transparency), std::end (transparency));
    auto outsideGif = insetGif;
    outsideGif[14] = 3;   // the image reaches past the screen's right edge
    auto codeSizeGif = gifBytes;
    codeSizeGif[29] = 35;   // an LZW code size no table holds
    auto hugeGif = gifBytes;
    hugeGif[24] = hugeGif[25] = hugeGif[26] = hugeGif[27] = 0xff;   // 65535 x 65535
    auto damagedPng = pngBytes;
    damagedPng[damagedPng.size() - 20] ^= 0x5a;   // inside the picture data: its check sum fails
    auto hugeJpeg = jpegBytes;
    for (size_t i = 0; i + 8 < hugeJpeg.size(); ++i)
        if (hugeJpeg[i] == 0xff && hugeJpeg[i + 1] == 0xc0)   // the frame header: height and width follow
        {
            hugeJpeg[i + 5] = hugeJpeg[i + 6] = hugeJpeg[i + 7] = hugeJpeg[i + 8] = 0x7f;
            break;
        }
    constexpr int limit = 8192;
    juce::Image wide (juce::Image::RGB, limit + 1, 1, true);
    const auto widePng = encoded (pngFormat, wide);

    struct Case
    {
        const char* what;
        Bytes bytes;
        int maximumSide;
        bool decoded;
        int width;
        juce::Colour colour;
    };
    const Case cases[] = {
        { "PNG with alpha", pngBytes, limit, true, 6, juce::Colour (0x80336699) },
        { "JPEG", jpegBytes, limit, true, 16, juce::Colour (0xff3366cc) },
        { "GIF", gifBytes, limit, true, 1, juce::Colours::red },
        { "PNG with a failing check sum", damagedPng, limit, false, 0, {} },
        { "PNG wider than the limit", widePng, limit, false, 0, {} },
        { "the same PNG under a limit one larger", widePng, limit + 1, true, limit + 1, juce::Colours::black },
        { "PNG 6 wide under a limit of 5", pngBytes, 5, false, 0, {} },
        { "JPEG 16 wide under a limit of 16", jpegBytes, 16, true, 16, juce::Colour (0xff3366cc) },
        { "JPEG 16 wide under a limit of 15", jpegBytes, 15, false, 0, {} },
        { "GIF under a limit of 0", gifBytes, 0, false, 0, {} },
        { "GIF claiming 65535 x 65535", hugeGif, limit, false, 0, {} },
        { "GIF image inside a larger screen", insetGif, limit, true, 2, juce::Colours::blue },
        { "GIF with a transparent colour", transparentGif, limit, true, 2, juce::Colours::transparentBlack },
        { "GIF screen over the limit", insetGif, 3, false, 0, {} },
        { "GIF image past the screen", outsideGif, limit, false, 0, {} },
        { "GIF with an LZW code size of 35", codeSizeGif, limit, false, 0, {} },
        { "JPEG claiming 32639 x 32639", hugeJpeg, limit, false, 0, {} },
        { "no picture at all", { 'h', 'e', 'l', 'l', 'o', '!' }, limit, false, 0, {} },
        { "a PNG signature and nothing else", { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' }, limit, false, 0, {} },
    };
    for (const auto& c : cases)
    {
        const auto image = OutsidePicture::decode (c.bytes.data(), c.bytes.size(), c.maximumSide);
        ASSERT_EQ (image.isValid(), c.decoded) << c.what;
        if (! c.decoded)
            continue;
        EXPECT_EQ (image.getWidth(), c.width) << c.what;
        const auto pixel = image.getPixelAt (0, 0);
        EXPECT_NEAR (pixel.getAlpha(), c.colour.getAlpha(), 2) << c.what;
        EXPECT_NEAR (pixel.getRed(), c.colour.getRed(), 4) << c.what;
        EXPECT_NEAR (pixel.getGreen(), c.colour.getGreen(), 4) << c.what;
        EXPECT_NEAR (pixel.getBlue(), c.colour.getBlue(), 4) << c.what;
    }
    for (size_t length = 0; length < jpegBytes.size(); length += 7)   // cut JPEGs decode to something or nothing
        (void) OutsidePicture::decode (jpegBytes.data(), length, limit);
}
