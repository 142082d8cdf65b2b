// The glyph atlas of the embedded font: its metrics and packing, the space, bytes without a glyph, and the
// quads of a text.
#include "ui/musicalview/GlyphAtlas.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using QO::MusicalView::GlyphAtlas;
using QO::MusicalView::TexturedVertex;

const GlyphAtlas& embeddedAtlas()
{
    static const GlyphAtlas atlas = []
    {
        GlyphAtlas a;
        a.build (BinaryData::MPLUS1pMedium_ttf, (size_t) BinaryData::MPLUS1pMedium_ttfSize);
        return a;
    }();
    return atlas;
}
}   // namespace

TEST (GlyphAtlas, TheEmbeddedFontsFiguresAndPacking)
{
    const auto& atlas = embeddedAtlas();
    EXPECT_EQ (atlas.ascent, 1160);
    EXPECT_EQ (atlas.descent, -288);
    EXPECT_EQ (atlas.lineGap, 0);
    EXPECT_FLOAT_EQ (atlas.scale, 20.0f / 1448.0f);
    ASSERT_EQ (atlas.pixels.size(), 1024u * 1024u);
    ASSERT_EQ (atlas.glyphs.size(), 95u);

    int lastRow = 0, widest = 0, tallest = 0;
    for (const auto& g : atlas.glyphs)
    {
        EXPECT_GT (g.x1, g.x0);   // every rectangle was placed
        EXPECT_GT (g.xadvance, 0.0f);
        lastRow = std::max (lastRow, (int) g.y1);
        widest = std::max (widest, g.x1 - g.x0 + 3);   // the box and its padding
        tallest = std::max (tallest, g.y1 - g.y0 + 3);
    }
    EXPECT_EQ (lastRow, 759);
    EXPECT_EQ (widest, 108);
    EXPECT_EQ (tallest, 124);
    // Nothing is drawn below the packed rows.
    EXPECT_TRUE (std::all_of (atlas.pixels.begin() + 760 * 1024, atlas.pixels.end(), [] (auto p) { return p == 0; }));
    // "M" has ink.
    const auto& m = atlas.glyphs['M' - 32];
    int ink = 0;
    for (int y = m.y0; y < m.y1; ++y)
        for (int x = m.x0; x < m.x1; ++x)
            ink += atlas.pixels[(size_t) y * 1024 + (size_t) x] > 128 ? 1 : 0;
    EXPECT_GT (ink, 100);
}

TEST (GlyphAtlas, TheSpaceHasNoInkAndStillAdvances)
{
    const auto& atlas = embeddedAtlas();
    const auto& space = atlas.glyphs[0];
    for (int y = space.y0; y < space.y1; ++y)
        for (int x = space.x0; x < space.x1; ++x)
            ASSERT_EQ (atlas.pixels[(size_t) y * 1024 + (size_t) x], 0) << x << ", " << y;
    EXPECT_GT (space.xadvance, 0.0f);

    std::vector<TexturedVertex> v;
    atlas.appendTextQuads (" a", 20.0f, v);
    ASSERT_EQ (v.size(), 12u);
    const auto& a = atlas.glyphs['a' - 32];
    EXPECT_FLOAT_EQ (v[6].x, space.xadvance + a.xoff);   // the pen moved by the space's advance
}

TEST (GlyphAtlas, TextQuadsAndBytesWithoutAGlyph)
{
    const auto& atlas = embeddedAtlas();
    std::vector<TexturedVertex> v;
    atlas.appendTextQuads ("", 20.0f, v);
    EXPECT_TRUE (v.empty());

    // At size 20 one texel is 1/8 pixel and the pen advances by xadvance; the quad is two triangles at texel
    // centres.
    atlas.appendTextQuads ("ab", 20.0f, v);
    ASSERT_EQ (v.size(), 12u);
    const auto& a = atlas.glyphs['a' - 32];
    const auto& b = atlas.glyphs['b' - 32];
    EXPECT_FLOAT_EQ (v[0].x, a.xoff);
    EXPECT_FLOAT_EQ (v[0].y, -a.yoff2);
    EXPECT_FLOAT_EQ (v[1].x - v[0].x, (float) (a.x1 - a.x0) / 8.0f);
    EXPECT_FLOAT_EQ (v[1].y - v[0].y, (float) (a.y1 - a.y0) / 8.0f);
    EXPECT_FLOAT_EQ (v[0].u, (a.x0 + 0.5f) / 1024.0f);
    EXPECT_FLOAT_EQ (v[0].v, (a.y1 + 0.5f) / 1024.0f);
    EXPECT_FLOAT_EQ (v[1].u, (a.x1 + 0.5f) / 1024.0f);
    EXPECT_FLOAT_EQ (v[1].v, (a.y0 + 0.5f) / 1024.0f);
    EXPECT_FLOAT_EQ (v[6].x, a.xadvance + b.xoff);
    EXPECT_FLOAT_EQ (atlas.textWidth ("ab", 30.0f), (a.xadvance + b.xadvance) * 1.5f);

    // Bytes outside 32..126 (a phoneme symbol from a file) are skipped without advance.
    for (const char* text : { "a\xc3\xa9" "b", "a\x7f\x1f" "b", "\x80\xff" "ab" })
    {
        SCOPED_TRACE (text);
        std::vector<TexturedVertex> w;
        atlas.appendTextQuads (text, 20.0f, w);
        ASSERT_EQ (w.size(), v.size() - 0);
        for (size_t i = 0; i < w.size(); ++i)
            EXPECT_EQ (std::tie (w[i].x, w[i].y, w[i].u, w[i].v), std::tie (v[i].x, v[i].y, v[i].u, v[i].v));
        EXPECT_FLOAT_EQ (atlas.textWidth (text, 20.0f), atlas.textWidth ("ab", 20.0f));
    }
}

TEST (GlyphAtlas, AFontThatCannotBeReadLeavesEmptyRecords)
{
    const unsigned char notAFont[64] = { 1, 2, 3 };
    GlyphAtlas atlas;
    atlas.build (notAFont, sizeof (notAFont));
    ASSERT_EQ (atlas.glyphs.size(), 95u);
    std::vector<TexturedVertex> v;
    atlas.appendTextQuads ("abc", 20.0f, v);
    for (const auto& q : v)
        EXPECT_EQ (q.x, 0.0f);
    EXPECT_EQ (atlas.textWidth ("abc", 20.0f), 0.0f);
}
