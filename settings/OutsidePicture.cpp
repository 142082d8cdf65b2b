#include "settings/OutsidePicture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include <jpeglib.h>
#include <png.h>

// GIF only; the decoder stays private to this file. Instrumented at -O3, g++ 12 takes the read buffer's length
// for uninitialised on the path that refills from a callback, which a decoder reading from memory never takes:
// that warning is silenced for this header alone. The warning is g++'s own (clang does not know it and, with
// warnings as errors, refuses the pragma), so only g++ is told.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_GIF
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace OutsidePicture
{
namespace
{
bool fitsLimit (juce::uint64 width, juce::uint64 height, int maximumSide)
{
    return maximumSide > 0 && width > 0 && height > 0 && width <= (juce::uint64) maximumSide
        && height <= (juce::uint64) maximumSide;
}

void premultiply (juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
    {
        auto* row = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
        for (int x = 0; x < pixels.width; ++x)
            row[x].premultiply();
    }
}

//==============================================================================
// PNG through the library's simplified interface, which keeps its error jumps inside the library.
juce::Image decodePng (const void* data, size_t size, int maximumSide)
{
    png_image png;
    std::memset (&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory (&png, data, size) == 0)
        return {};
    if (! fitsLimit (png.width, png.height, maximumSide))
    {
        png_image_free (&png);
        return {};
    }
    const bool hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;   // an alpha channel or a transparent colour
    png.format = PNG_FORMAT_BGRA;   // the byte order of the framework's ARGB pixels on a little-endian machine
    juce::Image image (juce::Image::ARGB, (int) png.width, (int) png.height, false);
    bool ok = false;
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        ok = png_image_finish_read (&png, nullptr, pixels.data, pixels.lineStride, nullptr) != 0;
    }
    png_image_free (&png);
    if (! ok)
        return {};
    if (hasAlpha)
        premultiply (image);   // opaque pixels are their own premultiplied form
    return image;
}

//==============================================================================
// JPEG with an error manager that jumps back to the decoding step, as the library requires of a fatal error
// handler. Only C objects live between each step's setjmp and the library calls that may jump.
struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFatal (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
}

void jpegQuiet (j_common_ptr) {}
void jpegQuietLevel (j_common_ptr, int) {}

void setUpErrors (jpeg_decompress_struct& info, JpegErrors& errors)
{
    info.err = jpeg_std_error (&errors.manager);
    errors.manager.error_exit = jpegFatal;
    errors.manager.output_message = jpegQuiet;
    errors.manager.emit_message = jpegQuietLevel;
}

/** The picture's size from its header; false for a damaged header. */
bool jpegSize (const unsigned char* data, unsigned long size, JDIMENSION& width, JDIMENSION& height)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    setUpErrors (info, errors);
    if (setjmp (errors.jump) != 0)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }
    jpeg_create_decompress (&info);
    jpeg_mem_src (&info, data, size);
    jpeg_read_header (&info, TRUE);
    width = info.image_width;
    height = info.image_height;
    jpeg_destroy_decompress (&info);
    return true;
}

/** Decodes into rows of 4-byte pixels (blue, green, red, opaque alpha); false for damaged data or a size that
    is not the one expected. */
bool jpegPixels (const unsigned char* data, unsigned long size, JDIMENSION width, JDIMENSION height,
                 unsigned char* rows, int lineStride)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    setUpErrors (info, errors);
    if (setjmp (errors.jump) != 0)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }
    jpeg_create_decompress (&info);
    jpeg_mem_src (&info, data, size);
    jpeg_read_header (&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress (&info);
    if (info.output_width != width || info.output_height != height || info.output_components != 4)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = rows + (size_t) info.output_scanline * (size_t) lineStride;
        if (jpeg_read_scanlines (&info, &row, 1) != 1)
        {
            jpeg_destroy_decompress (&info);
            return false;
        }
    }
    jpeg_finish_decompress (&info);
    jpeg_destroy_decompress (&info);
    return true;
}

juce::Image decodeJpeg (const void* data, size_t size, int maximumSide)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    JDIMENSION width = 0, height = 0;
    if (size > 0xffffffffu || ! jpegSize (bytes, (unsigned long) size, width, height)
        || ! fitsLimit (width, height, maximumSide))
        return {};
    juce::Image image (juce::Image::ARGB, (int) width, (int) height, false);
    bool ok = false;
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        ok = jpegPixels (bytes, (unsigned long) size, width, height, pixels.data, pixels.lineStride);
    }
    return ok ? image : juce::Image();
}

//==============================================================================
// GIF through the image library's decoder, which checks its codes against its tables: the framework's reader
// takes any LZW code size and follows the code table without bounds, so a damaged GIF makes it write outside its
// tables. The picture keeps the size the framework's reader gives, that of the first image in the file: the
// decoder's screen-sized canvas is cut to that image's rectangle.
struct GifLayout
{
    int screenWidth = 0, screenHeight = 0;
    int left = 0, top = 0, width = 0, height = 0;   // the first image
};

/** The screen and the first image of a GIF, walked the way the decoder walks to it; false when there is no
    complete first image descriptor or when the walk meets what the decoder refuses. */
bool gifLayout (const uint8_t* p, size_t size, GifLayout& layout)
{
    size_t at = 13;   // signature, screen size, flags, background, aspect
    if (size < at)
        return false;
    const auto le16 = [p] (size_t i) { return int (p[i] | (p[i + 1] << 8)); };
    layout.screenWidth = le16 (6);
    layout.screenHeight = le16 (8);
    const auto paletteBytes = [] (uint8_t flags) { return (flags & 0x80) != 0 ? (size_t) 3 * (2u << (flags & 7)) : 0; };
    at += paletteBytes (p[10]);
    while (at < size)
    {
        const uint8_t introducer = p[at++];
        if (introducer == '!')
        {
            if (at >= size)
                return false;
            ++at;      // the extension's label
            for (;;)   // its sub-blocks, up to the empty one
            {
                if (at >= size)
                    return false;
                const size_t length = p[at++];
                if (length == 0)
                    break;
                at += length;
            }
            continue;
        }
        if (introducer != ',' || at + 9 > size)
            return false;   // the end of the file, an unknown block or a cut descriptor: no picture
        layout.left = le16 (at);
        layout.top = le16 (at + 2);
        layout.width = le16 (at + 4);
        layout.height = le16 (at + 6);
        return true;
    }
    return false;
}

juce::Image decodeGif (const void* data, size_t size, int maximumSide)
{
    GifLayout layout;
    if (! gifLayout (static_cast<const uint8_t*> (data), size, layout)
        || ! fitsLimit ((juce::uint64) layout.screenWidth, (juce::uint64) layout.screenHeight, maximumSide)
        || ! fitsLimit ((juce::uint64) layout.width, (juce::uint64) layout.height, maximumSide)
        || layout.left + layout.width > layout.screenWidth || layout.top + layout.height > layout.screenHeight
        || size > (size_t) std::numeric_limits<int>::max())
        return {};
    int width = 0, height = 0, channels = 0;
    const std::unique_ptr<stbi_uc, void (*) (void*)> pixels (
        stbi_load_from_memory (static_cast<const stbi_uc*> (data), (int) size, &width, &height, &channels, 4),
        stbi_image_free);
    if (pixels == nullptr || width != layout.screenWidth || height != layout.screenHeight)
        return {};
    juce::Image image (juce::Image::ARGB, layout.width, layout.height, false);
    {
        const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < layout.height; ++y)
        {
            const stbi_uc* from =
                pixels.get() + ((size_t) (layout.top + y) * (size_t) width + (size_t) layout.left) * 4;
            for (int x = 0; x < layout.width; ++x, from += 4)
                reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y))
                    ->setARGB (from[3], from[0], from[1], from[2]);
        }
    }
    premultiply (image);
    return image;
}
}   // namespace

juce::Image decode (const void* data, size_t size, int maximumSide)
{
    if (data == nullptr || size == 0)
        return {};
    juce::MemoryInputStream in (data, size, false);
    // The framework's content tests read a few header bytes and decode nothing.
    if (juce::PNGImageFormat().canUnderstand (in))
        return decodePng (data, size, maximumSide);
    in.setPosition (0);
    if (juce::JPEGImageFormat().canUnderstand (in))
        return decodeJpeg (data, size, maximumSide);
    in.setPosition (0);
    if (juce::GIFImageFormat().canUnderstand (in))
        return decodeGif (data, size, maximumSide);
    return {};
}
}   // namespace OutsidePicture
