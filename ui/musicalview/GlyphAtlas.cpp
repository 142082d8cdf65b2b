/*
 * Rasterises one font into a coverage texture with stb_truetype and lays text out as quads that
 * sample it. `build` has to run before text can be drawn or measured, since `glyphFor` returns
 * null until the record table has its full size. Layout and measuring share those records and
 * advance the pen by glyph widths alone, without kerning.
 */
#include "ui/musicalview/GlyphAtlas.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include <cstring>

namespace QO::MusicalView
{
// `build` copies the packer's records as raw bytes, so the fields must also keep the same order
// and types.
static_assert (sizeof (GlyphRecord) == sizeof (stbtt_packedchar));

void GlyphAtlas::build (const void* fontData, size_t numBytes)
{
    pixelHeight = 20.0f;
    oversampling = 8.0f;
    // Everything is reset before the font is looked at, so an early return leaves blank pixels and
    // zero records, not those of an earlier font.
    pixels.assign ((size_t) size * size, 0);
    glyphs.assign (numChars, GlyphRecord {});
    ascent = descent = lineGap = 0;
    scale = 0.0f;

    const auto* bytes = static_cast<const unsigned char*> (fontData);
    // The rasteriser reads its tables by the offsets the font gives; only a font of plausible size is handed
    // over (the embedded one is the only font the view is given).
    if (bytes == nullptr || numBytes < 12)
        return;
    stbtt_fontinfo info;
    if (stbtt_InitFont (&info, bytes, 0) == 0)
        return;

    stbtt_pack_context pack;
    if (stbtt_PackBegin (&pack, pixels.data(), size, size, size, 3, nullptr) == 0)
        return;
    // Has to precede the packing call, which reads the factors from the context.
    stbtt_PackSetOversampling (&pack, (unsigned int) oversampling, (unsigned int) oversampling);
    std::vector<stbtt_packedchar> packed ((size_t) numChars);
    stbtt_PackFontRange (&pack, bytes, 0, pixelHeight, firstChar, numChars, packed.data());
    stbtt_PackEnd (&pack);
    std::memcpy (glyphs.data(), packed.data(), sizeof (GlyphRecord) * (size_t) numChars);

    int a = 0, d = 0, g = 0;
    stbtt_GetFontVMetrics (&info, &a, &d, &g);
    ascent = a;
    descent = d;
    lineGap = g;
    // Descent is normally negative, so the difference is the full height: 1900 and -500 give 20 /
    // 2400.
    scale = ascent != descent ? pixelHeight / (float) (ascent - descent) : 0.0f;
}

void GlyphAtlas::appendTextQuads (const char* text, float textSize, std::vector<TexturedVertex>& vertices) const
{
    if (text == nullptr)
        return;
    // Offsets and advances are in pixels of the 20-pixel font, boxes in oversampled texels, hence
    // two scales. At size 30, `k` is 1.5 and `s` is 0.1875, so a box 80 texels wide covers 15
    // pixels.
    const float k = textSize / pixelHeight;
    const float s = textSize / (pixelHeight * oversampling);
    float pen = 0.0f;
    for (auto* c = reinterpret_cast<const unsigned char*> (text); *c != 0; ++c)
    {
        const auto* g = glyphFor (*c);
        if (g == nullptr)
            continue;
        const float x0 = pen + g->xoff * k;
        const float x1 = x0 + (float) (g->x1 - g->x0) * s;
        // The record measures downwards and the quad upwards, so the sign flips; the bottom
        // corners therefore take the larger texture row, `v1`.
        const float yBottom = -g->yoff2 * k;
        const float yTop = yBottom + (float) (g->y1 - g->y0) * s;
        const float u0 = ((float) g->x0 + 0.5f) / (float) size, u1 = ((float) g->x1 + 0.5f) / (float) size;
        const float v0 = ((float) g->y0 + 0.5f) / (float) size, v1 = ((float) g->y1 + 0.5f) / (float) size;
        vertices.push_back ({ x0, yBottom, u0, v1 });
        vertices.push_back ({ x1, yTop, u1, v0 });
        vertices.push_back ({ x0, yTop, u0, v0 });
        vertices.push_back ({ x0, yBottom, u0, v1 });
        vertices.push_back ({ x1, yBottom, u1, v1 });
        vertices.push_back ({ x1, yTop, u1, v0 });
        pen += g->xadvance * k;
    }
}

float GlyphAtlas::textWidth (const char* text, float textSize) const
{
    // Adds the same advances as the pen in `appendTextQuads`; a null text measures 0.
    float width = 0.0f;
    if (text != nullptr)
        for (auto* c = reinterpret_cast<const unsigned char*> (text); *c != 0; ++c)
            if (const auto* g = glyphFor (*c))
                width += g->xadvance * textSize / pixelHeight;
    return width;
}
}   // namespace QO::MusicalView
