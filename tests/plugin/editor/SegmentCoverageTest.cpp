// The segment rasteriser the pitch canvas draws its curves with: coverage against the share of each pixel the
// union of the segments' rectangles covers, found by brute force, and pictures drawn in pieces against the whole.
#include "plugin/editor/SegmentCoverage.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <vector>

namespace
{
struct Segment
{
    double ax, ay, bx, by, halfWidth, extension;
};

/** The corners of a segment's rectangle. */
std::vector<juce::Point<double>> cornersOf (const Segment& s)
{
    const double length = std::hypot (s.bx - s.ax, s.by - s.ay);
    const double dx = (s.bx - s.ax) / length, dy = (s.by - s.ay) / length;
    const double ex = dx * s.extension, ey = dy * s.extension, nx = -dy * s.halfWidth, ny = dx * s.halfWidth;
    return { { s.ax - ex - nx, s.ay - ey - ny }, { s.bx + ex - nx, s.by + ey - ny }, { s.bx + ex + nx, s.by + ey + ny },
             { s.ax - ex + nx, s.ay - ey + ny } };
}

constexpr int width = 48, height = 24;

/** The segments drawn in black over a transparent area at (left, top) of the given size, as alpha values. */
std::vector<int> drawn (const std::vector<Segment>& segments, juce::Rectangle<int> area = { 0, 0, width, height })
{
    std::vector<uint32_t> pixels ((size_t) (width * height), 0u);
    QO::SegmentCoverage coverage;
    coverage.begin (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    for (const auto& s : segments)
        coverage.addSegment (s.ax, s.ay, s.bx, s.by, s.halfWidth, s.extension);
    coverage.composite (pixels.data() + area.getY() * width + area.getX(), width, 0xff000000u);
    std::vector<int> alpha;
    for (auto p : pixels)
        alpha.push_back ((int) (p >> 24));
    return alpha;
}

int largestDifference (const std::vector<int>& a, const std::vector<int>& b)
{
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    return largest;
}

/** A zigzag polyline of n segments from x0, steps of 0.2 to 2 pixels, heights within the area. */
std::vector<Segment> randomCurve (std::mt19937& random, int n, double x0, double halfWidth, double extension)
{
    std::uniform_real_distribution<double> step (0.2, 2.0), rise (-3.0, 3.0);
    std::vector<Segment> curve;
    double x = x0, y = height / 2.0;
    for (int i = 0; i < n; ++i)
    {
        const double nx = x + step (random), ny = std::clamp (y + rise (random), 3.0, height - 3.0);
        curve.push_back ({ x, y, nx, ny, halfWidth, extension });
        x = nx;
        y = ny;
    }
    return curve;
}

/** Each pixel's alpha as the union of the rectangles gives it, by brute force: the pixel is sampled at the centres
    of a 64 x 64 grid, each sample inside any rectangle or not, and the covered share blends at level / 256 as the
    framework's fills do. */
std::vector<int> truth (const std::vector<Segment>& segments)
{
    constexpr int grid = 64;
    struct Box
    {
        double cx, cy, ux, uy, halfLength, halfWidth, lowX, highX, lowY, highY;
    };
    std::vector<Box> boxes;
    for (const auto& s : segments)
    {
        const double length = std::hypot (s.bx - s.ax, s.by - s.ay);
        if (! (length > 0.0))
            continue;
        const auto corners = cornersOf (s);
        Box box { 0.5 * (s.ax + s.bx), 0.5 * (s.ay + s.by), (s.bx - s.ax) / length, (s.by - s.ay) / length,
                  0.5 * length + s.extension, s.halfWidth, corners[0].x, corners[0].x, corners[0].y, corners[0].y };
        for (const auto& c : corners)
        {
            box.lowX = std::min (box.lowX, c.x);
            box.highX = std::max (box.highX, c.x);
            box.lowY = std::min (box.lowY, c.y);
            box.highY = std::max (box.highY, c.y);
        }
        boxes.push_back (box);
    }
    std::vector<int> alpha;
    std::vector<const Box*> near;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            near.clear();
            for (const auto& b : boxes)
                if (b.highX > x && b.lowX < x + 1 && b.highY > y && b.lowY < y + 1)
                    near.push_back (&b);
            int inside = 0;
            for (int j = 0; j < grid && ! near.empty(); ++j)
                for (int i = 0; i < grid; ++i)
                {
                    const double px = x + (i + 0.5) / grid, py = y + (j + 0.5) / grid;
                    for (const auto* b : near)
                    {
                        const double dx = px - b->cx, dy = py - b->cy;
                        if (std::abs (dx * b->ux + dy * b->uy) <= b->halfLength && std::abs (dy * b->ux - dx * b->uy) <= b->halfWidth)
                        {
                            ++inside;
                            break;
                        }
                    }
                }
            const int level = (int) std::lround (inside * 255.0 / (grid * grid));
            alpha.push_back (level >= 255 ? 255 : (level * 255) >> 8);
        }
    return alpha;
}

/** The framework's stroke of the same segments, as the canvas used to draw them: each a Path::addLineSegment of
    2 (halfWidth - extension) stroked 2 extension wide, mitered. */
std::vector<int> frameworkStroke (const std::vector<Segment>& segments)
{
    juce::Path path;
    for (const auto& s : segments)
        path.addLineSegment ({ (float) s.ax, (float) s.ay, (float) s.bx, (float) s.by }, (float) (2.0 * (s.halfWidth - s.extension)));
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        g.strokePath (path, juce::PathStrokeType ((float) (2.0 * segments.front().extension), juce::PathStrokeType::mitered,
                                                  juce::PathStrokeType::butt));
    }
    std::vector<int> alpha;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            alpha.push_back (image.getPixelAt (x, y).getAlpha());
    return alpha;
}

/** A polyline through the points, every segment of the given half width and extension. */
std::vector<Segment> polyline (std::initializer_list<juce::Point<double>> points, double halfWidth, double extension)
{
    std::vector<Segment> segments;
    for (auto p = points.begin(); p + 1 != points.end(); ++p)
        segments.push_back ({ p->x, p->y, (p + 1)->x, (p + 1)->y, halfWidth, extension });
    return segments;
}

/** n segments of a fifth of a pixel from x = 2, their ends up to 3 px above and below the middle row: a zoomed-out
    song's curve, many segments in every pixel column. */
std::vector<Segment> zigzag (int n, double halfWidth, double extension)
{
    std::vector<Segment> segments;
    const auto at = [] (int i) { return juce::Point<double> (2.0 + 0.2 * i, height / 2.0 + 3.0 * std::sin (1.7 * i)); };
    for (int i = 0; i < n; ++i)
        segments.push_back ({ at (i).x, at (i).y, at (i + 1).x, at (i + 1).y, halfWidth, extension });
    return segments;
}

TEST (SegmentCoverage, PixelsGetTheShareTheUnionOfTheRectanglesCovers)
{
    // Bound. Along each of the 16 lines a pixel row is cut by, the covered length of every pixel is exact (up to
    // 1/4096 per interval end). Down the pixel, the 16 lines are the midpoint rule for the integral of that length:
    // exact where it changes linearly, and off by at most half a line's height times its change where a corner, a
    // joint or a near-horizontal edge bends or breaks it inside the line's band: 1/32 of the pixel per such band. A
    // pixel of these curves holds at most two of them (a thin line's top and bottom edge), so 1/16: 16 levels.
    // The 64 x 64 truth misses at most one sample row per sample column for each straight edge crossing the
    // pixel, 1/64 each, two edges: 8 levels. Rounding to a level and blending: 2 more.
    constexpr int bound = 255 / QO::SegmentCoverage::subScanlines + 2 * 255 / 64 + 2;
    // The canvas's two layers: the outline (a 1.5 px segment stroked 3.5 px wide) and the curve's colour (1.5 px
    // stroked 1.5 px wide).
    const struct
    {
        double halfWidth, extension;
    } layers[] = { { 2.5, 1.75 }, { 1.5, 0.75 } };
    std::mt19937 random (5);
    int largestOurs = 0, largestFramework = 0;
    for (const auto& layer : layers)
    {
        const double w = layer.halfWidth, e = layer.extension;
        const struct
        {
            const char* name;
            std::vector<Segment> segments;
        } cases[] = {
            { "horizontal on pixel edges", polyline ({ { 4, 10 }, { 30, 10 } }, w, e) },
            { "horizontal at sub-pixel offsets", polyline ({ { 4.3, 10.37 }, { 30.6, 10.37 } }, w, e) },
            { "vertical", polyline ({ { 20.2, 2 }, { 20.2, 21 } }, w, e) },
            { "45 degrees", polyline ({ { 5, 3 }, { 20, 18 } }, w, e) },
            { "45 degrees at sub-pixel offsets", polyline ({ { 5.4, 2.7 }, { 19.4, 16.7 } }, w, e) },
            { "a flat curve of short segments", polyline ({ { 2, 12 }, { 3.1, 12.2 }, { 4.3, 12.1 }, { 5.2, 12.4 }, { 6.6, 12.3 },
                                                           { 8.0, 12.2 }, { 9.1, 12.0 } }, w, e) },
            { "a sharp joint", polyline ({ { 4, 19 }, { 14.3, 4.6 }, { 24, 19 } }, w, e) },
            { "an octave jump", polyline ({ { 2, 20.4 }, { 12, 20.4 }, { 12.6, 3.2 }, { 30, 3.2 } }, w, e) },
            { "crossing the area's sides", polyline ({ { -6.3, 4.2 }, { 20.1, 9.9 }, { 30.3, 14.2 }, { 60.1, 19.9 } }, w, e) },
            { "many segments per pixel", zigzag (200, w, e) },
            // Rows that no one rectangle covers over their full height but two together do, and a joint inside them.
            { "two parallel segments a pixel and a half apart", { { 4, 9.2, 30, 9.2, w, e }, { 6.5, 10.7, 33.5, 10.7, w, e } } },
            { "a joint inside covered rows", polyline ({ { 3.5, 11.3 }, { 16.25, 12.1 }, { 34, 10.9 } }, w, e) },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto& segments = c.segments;
            const auto expected = truth (segments);
            const int ours = largestDifference (drawn (segments), expected);
            const int framework = largestDifference (frameworkStroke (segments), expected);
            std::cout << c.name << " (" << 2 * e << " px stroke): largest alpha difference from the truth " << ours
                      << ", the framework's stroke " << framework << std::endl;
            EXPECT_LE (ours, bound);
            largestOurs = std::max (largestOurs, ours);
            largestFramework = std::max (largestFramework, framework);
        }
        for (int round = 0; round < 12; ++round)
        {
            SCOPED_TRACE (round);
            // Random curves from flat to steep, with segments from a fifth of a pixel (a zoomed-out song) to a few
            // pixels long.
            std::uniform_real_distribution<double> step (round < 4 ? 0.2 : 0.6, round < 8 ? 1.0 : 4.0),
                rise (round % 3 == 0 ? -0.05 : -3.0, round % 3 == 0 ? 0.05 : 3.0);
            std::vector<Segment> curve;
            double x = -6.0 + (double) (random() % 100) / 100.0, y = height / 2.0 + (double) (random() % 100) / 100.0;
            while (x < width + 6.0)
            {
                const double nx = x + step (random), ny = std::clamp (y + rise (random), 6.0, height - 6.0);
                curve.push_back ({ x, y, nx, ny, w, e });
                x = nx;
                y = ny;
            }
            const auto expected = truth (curve);
            const int ours = largestDifference (drawn (curve), expected);
            EXPECT_LE (ours, bound);
            largestOurs = std::max (largestOurs, ours);
            largestFramework = std::max (largestFramework, largestDifference (frameworkStroke (curve), expected));
        }
    }
    std::cout << "largest alpha difference from the truth: ours " << largestOurs << " (bound " << bound
              << "), the framework's stroke " << largestFramework << std::endl;

    EXPECT_EQ (drawn ({ { 10, 10, 10, 10, 2.5, 1.75 } }), std::vector<int> ((size_t) (width * height), 0))
        << "a segment of no length draws nothing";
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ (drawn ({ { nan, 10, 20, 10, 2.5, 1.75 }, { 5, 10, inf, 10, 2.5, 1.75 }, { 5, -inf, 5, 10, 2.5, 1.75 } }),
               std::vector<int> ((size_t) (width * height), 0))
        << "a segment that is not finite draws nothing";
}

TEST (SegmentCoverage, AnAreaDrawnInPiecesGetsTheBytesOfTheWholeArea)
{
    // Pieces of any width and height, each given every segment or only those near it: the same bytes.
    std::mt19937 random (9);
    for (int round = 0; round < 20; ++round)
    {
        const auto curve = randomCurve (random, 80, -10.0, 2.5, 1.75);
        const auto whole = drawn (curve);
        std::vector<int> pieces ((size_t) (width * height), 0);
        for (int left = 0; left < width;)
        {
            const int w = 1 + (int) (random() % 9), top = (int) (random() % 4);
            const juce::Rectangle<int> area (left, top, std::min (w, width - left), height - top - (int) (random() % 4));
            std::vector<Segment> near;
            for (const auto& s : curve)
                if (std::max (s.ax, s.bx) > area.getX() - 5.0 && std::min (s.ax, s.bx) < area.getRight() + 5.0)
                    near.push_back (s);
            const auto piece = drawn (round % 2 == 0 ? curve : near, area);
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    pieces[(size_t) (y * width + x)] = piece[(size_t) (y * width + x)];
            left += area.getWidth();
        }
        for (int y = 4; y < height - 4; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ (pieces[(size_t) (y * width + x)], whole[(size_t) (y * width + x)]) << x << ", " << y;
    }
}
}   // namespace

namespace
{
/** Random segments in no order, of any slope (vertical and horizontal ones among them), some crossing the area's
    edges: intervals that come unsorted and merge in every way. */
std::vector<Segment> scattered (std::mt19937& random, int n, double halfWidth, double extension)
{
    std::uniform_real_distribution<double> x (-6.0, width + 6.0), y (-6.0, height + 6.0), length (0.1, 12.0),
        angle (0.0, 6.283185307179586);
    std::vector<Segment> segments;
    for (int i = 0; i < n; ++i)
    {
        const double ax = x (random), ay = y (random), a = angle (random), l = length (random);
        const int kind = (int) (random() % 4);
        const double bx = kind == 0 ? ax : ax + l * std::cos (a), by = kind == 1 ? ay : ay + l * std::sin (a);
        segments.push_back ({ ax, ay, bx, by, halfWidth, extension });
    }
    return segments;
}
}   // namespace

TEST (SegmentCoverage, PicturesKeepTheirBytes)
{
    // Layers drawn over a patterned background, two a picture as the canvas draws a curve (a wide translucent
    // outline, then a narrower colour), as FNV-1a checksums of the pixels: any change of the rasteriser's
    // arithmetic, of the merging of intervals or of the blend that moves one byte shows. Taken from the
    // rasteriser that drew the canvas's pictures its own checksums hold.
    std::mt19937 random (23);
    const auto sine = [] (int n, double step, double amplitude, double frequency)
    {
        std::vector<juce::Point<double>> points;
        for (int i = 0; i <= n; ++i)
            points.push_back ({ -4.0 + step * i, height / 2.0 + amplitude * std::sin (frequency * i) });
        return points;
    };
    const struct
    {
        const char* name;
        std::vector<juce::Point<double>> points;   // a polyline, or none for scattered segments
        juce::Rectangle<int> area;
        uint64_t checksum;
    } cases[] = {
        { "a few frames a pixel, flat", sine (300, 0.18, 0.7, 0.05), { 0, 0, width, height }, 0xb07f7e453e06e5d2ull },
        { "a pixel a frame, a wide vibrato", sine (60, 0.97, 7.0, 0.4), { 0, 0, width, height }, 0xbfb5eee50fadf389ull },
        { "steep swings", sine (120, 0.45, 11.0, 2.1), { 0, 0, width, height }, 0xd43204db4d2defd3ull },
        { "steep swings, an area inside", sine (120, 0.45, 11.0, 2.1), { 7, 3, 29, 17 }, 0x19fb1b8caa38658ull },
        { "scattered", {}, { 0, 0, width, height }, 0xeef3c6eb7205a0d7ull },
        { "scattered, an area inside", {}, { 5, 2, 33, 19 }, 0x9f71f89a804bb0c8ull },
    };
    // Rows measured two lines to a register and, where the processor has AVX2, four: the same bytes.
    for (const bool wide : { false, true })
    {
        if (QO::SegmentCoverage::useWideLines (wide) != wide)
            continue;
        SCOPED_TRACE (wide ? "four lines a register" : "two lines a register");
        random.seed (23);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            std::vector<uint32_t> pixels ((size_t) (width * height));
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = i % 7 == 0 ? 0xff204060u : (i % 3 == 0 ? 0x40102030u : 0u);
            const auto scatteredSegments = scattered (random, 40, 0.0, 0.0);
            QO::SegmentCoverage coverage;
            for (const auto& layer : { std::pair { 2.5, 1.75 }, std::pair { 1.5, 0.75 } })
            {
                coverage.begin (c.area.getX(), c.area.getY(), c.area.getWidth(), c.area.getHeight());
                if (c.points.empty())
                    for (const auto& s : scatteredSegments)
                        coverage.addSegment (s.ax, s.ay, s.bx, s.by, layer.first, layer.second);
                for (size_t i = 1; i < c.points.size(); ++i)
                    coverage.addSegment (c.points[i - 1].x, c.points[i - 1].y, c.points[i].x, c.points[i].y, layer.first,
                                         layer.second);
                coverage.composite (pixels.data() + c.area.getY() * width + c.area.getX(), width,
                                    layer.first > 2.0 ? 0x99000000u : 0xffaa96c8u);
            }
            uint64_t checksum = 0xcbf29ce484222325ull;
            for (auto p : pixels)
                checksum = (checksum ^ p) * 0x100000001b3ull;
            EXPECT_EQ (checksum, c.checksum) << std::hex << "0x" << checksum;
        }
    }
    QO::SegmentCoverage::useWideLines (true);
}
