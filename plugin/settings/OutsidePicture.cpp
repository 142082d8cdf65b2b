#include "plugin/settings/OutsidePicture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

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
        for (int x = 0; x < pixels.width; ++x)
            reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->premultiply();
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
    premultiply (image);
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
// GIF: the framework's reader, once the size of the picture it would allocate is known to fit. The walk below
// finds that picture's descriptor the way the reader does.
bool gifFitsLimit (const uint8_t* p, size_t size, int maximumSide)
{
    size_t at = 13;   // signature, screen size, flags, background, aspect
    if (size < at)
        return false;
    const auto paletteBytes = [] (uint8_t flags) { return (flags & 0x80) != 0 ? (size_t) 3 * (2u << (flags & 7)) : 0; };
    at += paletteBytes (p[10]);
    while (at < size)
    {
        const uint8_t introducer = p[at++];
        if (introducer == ';')
            return true;   // no picture: the reader allocates none
        if (introducer == '!')
        {
            if (at >= size)
                return true;
            ++at;      // the extension's label
            for (;;)   // its sub-blocks, up to the empty one
            {
                if (at >= size)
                    return true;
                const size_t length = p[at++];
                if (length == 0)
                    break;
                at += length;
            }
            continue;
        }
        if (introducer != ',')
            continue;
        if (at + 9 > size)
            return true;   // the reader stops here too
        const auto width = (juce::uint64) (p[at + 4] | (p[at + 5] << 8));
        const auto height = (juce::uint64) (p[at + 6] | (p[at + 7] << 8));
        return fitsLimit (width, height, maximumSide);
    }
    return true;
}

juce::Image decodeGif (const void* data, size_t size, int maximumSide)
{
    if (! gifFitsLimit (static_cast<const uint8_t*> (data), size, maximumSide))
        return {};
    juce::MemoryInputStream in (data, size, false);
    return juce::GIFImageFormat().decodeImage (in);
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
