#pragma once
// Geometry the musical view draws lines with: the normal of a segment, a 12-pixel band along a segment,
// a polyline widened into one triangle strip with bevel joins, and the colours of the glowing pitch ribbon.
#include "ui/musicalview/MusicalViewVertices.h"

#include <array>
#include <vector>

namespace QO::MusicalView
{
/** The unit normal of the segment from P to Q: (0, 1) for a horizontal segment, else the one pointing to the
    segment's right for a segment going up (a vertical segment up gives (-1, 0), down (1, 0)). */
SolidVertex segmentNormal (float px, float py, float qx, float qy) noexcept;

/** The four strip vertices of a band 12 pixels wide from P1 to P2: P1 + n, P1 - n, P2 + n, P2 - n. */
std::array<SolidVertex, 4> thickLine (SolidVertex p1, SolidVertex p2) noexcept;

/** Appends the strip of a polyline of `count` points widened to `width`: 11 * count - 18 vertices (nothing
    for fewer than 2 points); every vertex takes its point's colour. */
void buildStroke (const ColouredVertex* points, size_t count, std::vector<ColouredVertex>& out, float width);

/** The 256 RGB colours of the ribbon's glow, dark purple to near white. */
const std::array<std::array<float, 3>, 256>& glowBase();

/** The 256 x 256 RGB glow texture, rows of v, columns of u, each channel a multiple of 1/255. */
std::vector<float> makeGlowTexture();
}   // namespace QO::MusicalView
