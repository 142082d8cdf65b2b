#pragma once
// The vertex records of the musical view's frame, tightly packed as the GL programs read them, and the
// splitting of a batch that is larger than the buffer it is drawn from.
#include <cstddef>
#include <cstdint>

namespace QO::MusicalView
{
/** A position in logical pixels, origin bottom-left, y up. */
struct SolidVertex
{
    float x, y;
};

struct ColouredVertex
{
    float x, y;
    uint8_t r, g, b, a;
};

struct TexturedVertex
{
    float x, y, u, v;
};

static_assert (sizeof (SolidVertex) == 8 && sizeof (ColouredVertex) == 12 && sizeof (TexturedVertex) == 16);

enum class Primitive
{
    triangles,
    triangleStrip
};

/** Calls draw (first, count) for pieces of a batch of `count` vertices so that no piece is larger than
    `capacity`: triangle lists are cut after whole triangles, a strip goes on from the last two vertices of
    the piece before, so the pieces draw exactly the triangles of the whole batch. Nothing for an empty batch
    or one too short for a triangle; a capacity below 3 draws nothing. */
template <typename Draw>
void forEachPiece (Primitive primitive, size_t count, size_t capacity, Draw&& draw)
{
    if (count < 3 || capacity < 3)
        return;
    if (primitive == Primitive::triangles)
    {
        const size_t step = capacity - capacity % 3;
        const size_t whole = count - count % 3;
        for (size_t first = 0; first < whole; first += step)
            draw (first, first + step < whole ? step : whole - first);
        return;
    }
    for (size_t first = 0;; first += capacity - 2)
    {
        const size_t n = count - first < capacity ? count - first : capacity;
        draw (first, n);
        if (first + n >= count)
            return;
    }
}
}   // namespace QO::MusicalView
