#pragma once
// The musical view's font atlas: the 95 printable ASCII characters of one font rasterised at 8 x 8
// oversampling into a 1024 x 1024 coverage texture, and the layout of a text into textured quads for it.
#include "ui/musicalview/MusicalViewVertices.h"

#include <cstdint>
#include <vector>

namespace QO::MusicalView
{
/** One packed character, as the rasteriser's packer fills it. */
struct GlyphRecord
{
    uint16_t x0, y0, x1, y1;   // the box in the atlas, texels (x1, y1 exclusive)
    float xoff, yoff;          // top-left corner relative to the pen, pixels of the 20-pixel font, y down
    float xadvance;
    float xoff2, yoff2;        // bottom-right corner
};

struct GlyphAtlas
{
    static constexpr int size = 1024;
    static constexpr int firstChar = 32;
    static constexpr int numChars = 95;

    std::vector<uint8_t> pixels;   // size x size coverage bytes, row after row
    std::vector<GlyphRecord> glyphs;   // index = character - 32
    float pixelHeight = 20.0f;
    float oversampling = 8.0f;
    int32_t ascent = 0, descent = 0, lineGap = 0;   // font units
    float scale = 0.0f;                            // font units to pixels of the 20-pixel font

    /** Rasterises and packs the characters of a TrueType font. A font that cannot be read leaves every
        record zero (texts then take no space). */
    void build (const void* fontData, size_t numBytes);

    /** Appends six vertices per character of a NUL-terminated text at a size in pixels, the pen starting at
        (0, 0) on the baseline, y up. Bytes outside 32..126 have no glyph and are skipped without advance. */
    void appendTextQuads (const char* text, float textSize, std::vector<TexturedVertex>& vertices) const;

    /** The advance width of a text at a size (bytes outside 32..126 count nothing). */
    float textWidth (const char* text, float textSize) const;

    const GlyphRecord* glyphFor (unsigned char c) const noexcept
    {
        return c >= firstChar && c < firstChar + numChars && glyphs.size() == (size_t) numChars
                 ? &glyphs[(size_t) (c - firstChar)]
                 : nullptr;
    }
};
}   // namespace QO::MusicalView
