/*
 * Computes the vertices of widened lines and the colours of a glow. segmentNormal gives the
 * sideways direction that thickLine and buildStroke scale to half the wanted width and apply to
 * both sides of each point. The glow is separate: makeGlowTexture looks its colours up in the
 * table glowBase builds on its first call. Nothing else is kept between calls.
 */
#include "ui/musicalview/StrokeGeometry.h"

#include <algorithm>
#include <cmath>

namespace QO::MusicalView
{
SolidVertex segmentNormal (float px, float py, float qx, float qy) noexcept
{
    // The result is the direction turned a quarter counter-clockwise with y up: (3, 4) gives t =
    // -0.75, length 1.25 and (-0.8, 0.6). A level segment would divide by almost zero, so it gets
    // (0, 1) whichever way it runs, as do two equal points.
    const float dx = qx - px, dy = qy - py;
    if (std::abs (dy) < 1.0e-6f)
        return { 0.0f, 1.0f };
    const float t = -dx / dy;
    const float s = dy > 0.0f ? -1.0f : 1.0f;
    const float length = std::sqrt (1.0f + t * t);
    return { s / length, s * t / length };
}

std::array<SolidVertex, 4> thickLine (SolidVertex p1, SolidVertex p2) noexcept
{
    const auto n = segmentNormal (p1.x, p1.y, p2.x, p2.y);
    const float nx = n.x * 6.0f, ny = n.y * 6.0f;
    // Alternating sides lets a triangle strip fill the band with two triangles.
    return { SolidVertex { p1.x + nx, p1.y + ny }, SolidVertex { p1.x - nx, p1.y - ny },
             SolidVertex { p2.x + nx, p2.y + ny }, SolidVertex { p2.x - nx, p2.y - ny } };
}

void buildStroke (const ColouredVertex* points, size_t count, std::vector<ColouredVertex>& out, float width)
{
    // The points must not lie inside out, because appending can move its storage.
    if (count < 2)
        return;
    const float h = width * 0.5f;
    const auto offset = [&] (const ColouredVertex& p, const ColouredVertex& q)
    {
        const auto n = segmentNormal (p.x, p.y, q.x, q.y);
        return SolidVertex { n.x * h, n.y * h };
    };
    const auto at = [] (const ColouredVertex& p, float x, float y)
    {
        auto v = p;
        v.x = x;
        v.y = y;
        return v;
    };

    const auto n0 = offset (points[0], points[1]);
    out.push_back (at (points[0], points[0].x + n0.x, points[0].y + n0.y));
    out.push_back (at (points[0], points[0].x - n0.x, points[0].y - n0.y));
    // Here a and b end the incoming segment, e and f start the outgoing one. The repeated vertices
    // make triangles without area, so the strip moves on to the join p, x, y and then to e without
    // drawing anything else.
    for (size_t i = 1; i + 1 < count; ++i)
    {
        const auto& p = points[i];
        const auto n1 = offset (points[i - 1], p);
        const auto n2 = offset (p, points[i + 1]);
        const auto a = at (p, p.x + n1.x, p.y + n1.y), b = at (p, p.x - n1.x, p.y - n1.y);
        const auto e = at (p, p.x + n2.x, p.y + n2.y), f = at (p, p.x - n2.x, p.y - n2.y);
        // The sign tells which side of the bend is open. For (0,0), (10,0), (10,10) at width 2 it
        // is -1, a left turn, so the join fills the right side with (10,0), (10,-1), (11,0).
        const float cross = (a.y - e.y) * (e.x - p.x) - (a.x - e.x) * (e.y - p.y);
        const auto x = cross < 0.0f ? b : e;
        const auto y = cross < 0.0f ? f : a;
        for (const auto& v : { a, b, b, p, p, x, y, y, e, e, f })
            out.push_back (v);
    }
    const auto& last = points[count - 1];
    const auto nl = offset (points[count - 2], last);
    out.push_back (at (last, last.x + nl.x, last.y + nl.y));
    out.push_back (at (last, last.x - nl.x, last.y - nl.y));
}

const std::array<std::array<float, 3>, 256>& glowBase()
{
    static const auto table = []
    {
        // Nine colours from dark purple to near white, evenly spaced.
        static const int stops[9][3] = { { 73, 0, 106 },    { 122, 1, 119 },   { 174, 1, 126 },
                                         { 221, 52, 151 },  { 247, 104, 161 }, { 250, 159, 181 },
                                         { 252, 197, 192 }, { 253, 224, 221 }, { 255, 247, 243 } };
        std::array<std::array<float, 3>, 256> t {};
        for (int i = 0; i < 256; ++i)
        {
            const double position = (double) i / 255.0 * 8.0;
            // The last entry has position 8; capping k at 7 makes it the end of the last pair,
            // with f = 1, and keeps k + 1 inside the stops.
            const int k = std::min (7, (int) position);
            const double f = position - k;
            for (int c = 0; c < 3; ++c)
                t[(size_t) i][(size_t) c] =
                    (float) ((stops[k][c] + (stops[k + 1][c] - stops[k][c]) * f) / 255.0);
        }
        return t;
    }();
    return table;
}

std::vector<float> makeGlowTexture()
{
    const auto& base = glowBase();
    std::vector<float> texels (256 * 256 * 3);
    for (int r = 0; r < 256; ++r)
    {
        // Row 0 is brightened by 0.3, falling evenly to nothing at row 255.
        const float lift = (1.0f - (float) r / 255.0f) * 0.3f;
        for (int c = 0; c < 256; ++c)
        {
            // Brightness peaks at column 128 and reaches 0 at columns 1 and 255; column 0 would
            // fall below that and is clamped.
            const int d = c < 128 ? 128 - c : c - 128;
            const float e = std::clamp ((1.0f - (float) d / 127.0f) * 0.8f, 0.0f, 0.8f);
            // The root widens the bright core: 64 columns from the centre e is about 0.4, yet the
            // table index is about 161 instead of 101. The peak index is about 228.
            const float s = std::sqrt (e) * 255.0f;
            const float fl = std::floor (s);
            const int i0 = std::clamp ((int) fl, 0, 255), i1 = std::clamp ((int) fl + 1, 0, 255);
            const float f = s - fl;
            for (int ch = 0; ch < 3; ++ch)
            {
                const float b = base[(size_t) i0][(size_t) ch] + (base[(size_t) i1][(size_t) ch] - base[(size_t) i0][(size_t) ch]) * f;
                const float v = b - 0.05f + lift;
                // Clamping comes before rounding, so each channel is a whole step from 0 to 255.
                // At the edge of row 255, (73, 0, 106) less 12.75 becomes (60, 0, 93).
                const float q = v <= 0.0f ? 0.0f : v >= 1.0f ? 255.0f : std::nearbyint (v * 255.0f);
                texels[((size_t) r * 256 + (size_t) c) * 3 + (size_t) ch] = q / 255.0f;
            }
        }
    }
    return texels;
}
}   // namespace QO::MusicalView
