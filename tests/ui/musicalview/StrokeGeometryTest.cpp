// Segment normals, the 12-pixel band, widened polylines, the glow texture, and the pieces a batch larger than
// its buffer is drawn in.
#include "ui/musicalview/StrokeGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
namespace MV = QO::MusicalView;

// Every point shares one colour, so a stroke's colours can be compared with those of its first
// point; only the alpha differs between points.
MV::ColouredVertex point (float x, float y, uint8_t a = 255) { return { x, y, 10, 20, 30, a }; }
}   // namespace

TEST (StrokeGeometry, SegmentNormals)
{
    struct Case
    {
        float px, py, qx, qy, nx, ny;
    };
    const float r = std::sqrt (0.5f);
    // The normal is (-dy, dx) scaled to length one: (0, 3) to (3, 0) has dx 3 and dy -3, which
    // gives (r, r). Horizontal segments are the exception, as they give (0, 1) in either
    // direction, and so does one that rises by only 1e-7. Vertical ones do change sign with their
    // direction.
    for (const auto& c : { Case { 0, 0, 5, 0, 0, 1 }, Case { 5, 0, 0, 0, 0, 1 }, Case { 0, 0, 5, 1e-7f, 0, 1 },
                           Case { 0, 0, 0, 5, -1, 0 }, Case { 0, 5, 0, 0, 1, 0 }, Case { 0, 0, 3, 3, -r, r },
                           Case { 0, 3, 3, 0, r, r } })
    {
        SCOPED_TRACE (testing::Message() << c.px << "," << c.py << " -> " << c.qx << "," << c.qy);
        const auto n = MV::segmentNormal (c.px, c.py, c.qx, c.qy);
        EXPECT_NEAR (n.x, c.nx, 1e-6f);
        EXPECT_NEAR (n.y, c.ny, 1e-6f);
    }
    // The band is 12 pixels wide, 6 on either side.
    const auto band = MV::thickLine ({ 0, 10 }, { 0, 0 });
    // The segment runs from (0, 10) to (0, 0), so its normal is (1, 0). Corners 0 and 1 are the
    // first end plus and minus 6 along it; corners 2 and 3 belong to the second end.
    EXPECT_EQ (band[0].x, 6.0f);
    EXPECT_EQ (band[1].x, -6.0f);
    EXPECT_EQ (band[2].y, 0.0f);
    EXPECT_EQ (band[3].x, -6.0f);
}

TEST (StrokeGeometry, StrokesHaveElevenVerticesPerJoinAndTheirPointsColours)
{
    for (size_t n : { 0u, 1u, 2u, 3u, 5u, 40u })
    {
        std::vector<MV::ColouredVertex> points, out;
        // The heights cycle through 0, 2, 4, 1, 3, so longer strokes bend both up and down.
        for (size_t i = 0; i < n; ++i)
            points.push_back (point ((float) i * 10.0f, (float) ((i * 7) % 5), (uint8_t) i));
        MV::buildStroke (points.data(), points.size(), out, 4.0f);
        // Each of the n - 1 segments needs 4 vertices and each of the n - 2 joins 7 more, so n = 2
        // gives 4 and n = 3 gives 15. Fewer than two points give nothing, and the unsigned formula
        // would wrap there, hence the separate case.
        EXPECT_EQ (out.size(), n < 2 ? 0u : 11 * n - 18) << n;
        // With no points the output is empty, so points[0] is not read.
        for (const auto& v : out)
            EXPECT_EQ (std::tie (v.r, v.g, v.b), std::tie (points[0].r, points[0].g, points[0].b));
    }

    // A horizontal run: the ends are offset by half the width along (0, 1); the middle point repeats itself in
    // the degenerate triangles and every vertex keeps its own point's alpha.
    std::vector<MV::ColouredVertex> points { point (0, 5, 1), point (10, 5, 2), point (20, 5, 3) }, out;
    MV::buildStroke (points.data(), 3, out, 4.0f);
    ASSERT_EQ (out.size(), 15u);
    // std::tie takes only lvalues, hence the cast of 7.0f, which is y = 5 plus half the width of
    // 4. The temporary lives until the comparison is done.
    EXPECT_EQ (std::tie (out[0].x, out[0].y, out[0].a), std::tie (points[0].x, (const float&) 7.0f, points[0].a));
    EXPECT_FLOAT_EQ (out[1].y, 3.0f);
    EXPECT_FLOAT_EQ (out[13].y, 7.0f);
    EXPECT_FLOAT_EQ (out[14].y, 3.0f);
    EXPECT_EQ (out[14].a, 3);
    EXPECT_EQ (std::tie (out[5].x, out[5].y, out[5].a), std::tie (points[1].x, points[1].y, points[1].a));

    // A join on a bend: the bevel's outer vertices lie at half the width from the point.
    std::vector<MV::ColouredVertex> bend { point (0, 0), point (10, 0), point (10, 10) }, strip;
    MV::buildStroke (bend.data(), 3, strip, 4.0f);
    // Vertices 0, 1 and 13, 14 are the stroke's ends; the 11 between them form the join at (10,
    // 0).
    for (size_t i = 2; i < 13; ++i)
    {
        const float d = std::hypot (strip[i].x - 10.0f, strip[i].y);
        // Each join vertex is either the point itself or 2 away from it. A mitred corner would lie
        // about 2.83 away and fail.
        EXPECT_TRUE (std::abs (d) < 1e-5f || std::abs (d - 2.0f) < 1e-5f) << i << ": " << d;
    }
}

TEST (StrokeGeometry, GlowBaseAndTexels)
{
    const auto& base = MV::glowBase();
    EXPECT_FLOAT_EQ (base[0][0], 73.0f / 255.0f);
    EXPECT_FLOAT_EQ (base[0][1], 0.0f);
    EXPECT_FLOAT_EQ (base[0][2], 106.0f / 255.0f);
    EXPECT_NEAR (base[128][0], 0.9688f, 1e-4f);
    EXPECT_NEAR (base[128][1], 0.4112f, 1e-4f);
    EXPECT_NEAR (base[128][2], 0.6326f, 1e-4f);
    EXPECT_FLOAT_EQ (base[255][1], 247.0f / 255.0f);

    const auto texture = MV::makeGlowTexture();
    ASSERT_EQ (texture.size(), 256u * 256u * 3u);
    // Texels are stored row by row, three floats each.
    const auto texel = [&] (int row, int column, int channel) { return texture[((size_t) row * 256 + (size_t) column) * 3 + (size_t) channel]; };
    const auto quantise = [] (float v) { return v <= 0 ? 0.0f : v >= 1 ? 1.0f : std::nearbyint (v * 255.0f) / 255.0f; };

    // Row 0, column 128: the base colour at sqrt(0.8) * 255, raised by 0.3 - 0.05.
    const float s = std::sqrt (0.8f) * 255.0f;
    // s is about 228.08, so the expected colour lies between base entries 228 and 229, about 0.08
    // of the way along.
    const int i0 = (int) std::floor (s);
    for (int ch = 0; ch < 3; ++ch)
    {
        const float b = base[(size_t) i0][(size_t) ch] + (base[(size_t) i0 + 1][(size_t) ch] - base[(size_t) i0][(size_t) ch]) * (s - (float) i0);
        EXPECT_FLOAT_EQ (texel (0, 128, ch), quantise (b + 0.25f)) << ch;
        // Row 255, column 0: the darkest base colour lowered by 0.05, green held at 0.
        EXPECT_FLOAT_EQ (texel (255, 0, ch), quantise (base[0][(size_t) ch] - 0.05f)) << ch;
    }
    EXPECT_EQ (texel (255, 0, 1), 0.0f);
    // Light in the middle, dark at both edges, brighter at v = 0.
    EXPECT_GT (texel (128, 128, 0), texel (128, 10, 0));
    EXPECT_GT (texel (0, 60, 2), texel (255, 60, 2));
    // Every channel must be a whole number of 255ths; ASSERT stops at the first miss instead of
    // reporting up to 196,608.
    for (float v : texture)
        ASSERT_EQ (v * 255.0f, std::nearbyint (v * 255.0f));
}

TEST (StrokeGeometry, ABatchLargerThanItsBufferIsDrawnInPiecesOfWholeTriangles)
{
    // The triangles a list or strip of vertex indices draws, each as its sorted corners.
    const auto trianglesOf = [] (MV::Primitive p, size_t first, size_t count, std::multiset<std::array<size_t, 3>>& into)
    {
        if (count < 3)
            return;
        // A list steps by three vertices and leaves out an incomplete last triangle; a strip
        // starts a triangle at each vertex that has two after it.
        for (size_t i = 0; p == MV::Primitive::triangles ? i + 2 < count : i + 2 < count; i += p == MV::Primitive::triangles ? 3 : 1)
        {
            std::array<size_t, 3> t { first + i, first + i + 1, first + i + 2 };
            // Sorting ignores winding, so only the choice of corners is compared.
            std::sort (t.begin(), t.end());
            into.insert (t);
        }
    };
    struct Case
    {
        MV::Primitive primitive;
        size_t count, capacity;
    };
    // A strip of 10 in 6 has 8 triangles, which takes vertices 0 to 5 and then 4 to 9: pieces must
    // share two vertices. A capacity of 43690 is not a multiple of three, so a list piece can hold
    // 43689 at most.
    for (const auto& c : { Case { MV::Primitive::triangles, 0, 6 }, Case { MV::Primitive::triangles, 10, 6 },
                           Case { MV::Primitive::triangles, 12, 6 }, Case { MV::Primitive::triangles, 43692, 43690 },
                           Case { MV::Primitive::triangles, 5, 7 }, Case { MV::Primitive::triangleStrip, 2, 6 },
                           Case { MV::Primitive::triangleStrip, 10, 6 }, Case { MV::Primitive::triangleStrip, 6, 6 },
                           Case { MV::Primitive::triangleStrip, 7, 6 }, Case { MV::Primitive::triangleStrip, 100000, 65536 },
                           Case { MV::Primitive::triangleStrip, 9, 3 } })
    {
        SCOPED_TRACE (testing::Message() << (int) c.primitive << " " << c.count << " in " << c.capacity);
        std::multiset<std::array<size_t, 3>> whole, pieces;
        trianglesOf (c.primitive, 0, c.count, whole);
        size_t calls = 0;
        MV::forEachPiece (c.primitive, c.count, c.capacity,
                          [&] (size_t first, size_t n)
                          {
                              ++calls;
                              EXPECT_LE (n, c.capacity);
                              EXPECT_LE (first + n, c.count);
                              if (c.primitive == MV::Primitive::triangles)
                              {
                                  // Ten list vertices make three triangles, so the tenth must not
                                  // be passed on.
                                  EXPECT_EQ (n % 3, 0u);
                              }
                              trianglesOf (c.primitive, first, n, pieces);
                          });
        // The multiset keeps duplicates, so a triangle drawn twice at a seam fails just as a lost
        // one does.
        EXPECT_EQ (pieces, whole);
        // The callback must not run when there is no whole triangle, as with an empty list or a
        // strip of 2.
        EXPECT_EQ (calls == 0, whole.empty());
    }
}
