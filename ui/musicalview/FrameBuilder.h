#pragma once
// The vertices of one musical-view frame, built without GL: from a snapshot, the visible time and pitch
// ranges, the view's size, the play position and the wall clock, the piano-roll rows, the voice range bar,
// the semitone lines, the note boxes, the pitch ribbon, the sung-pitch line, the phoneme labels and the play
// head become vertex lists and an ordered list of draws. The GL side uploads and draws them as they stand.
#include "ui/musicalview/GlyphAtlas.h"
#include "ui/musicalview/MusicalViewData.h"
#include "ui/musicalview/MusicalViewVertices.h"

#include <cstdint>
#include <vector>

namespace QO::MusicalView
{
enum class Element
{
    blackKeys,
    rangeBar,
    semitoneLines,
    noteBorders,
    noteFills,
    ribbonUpper,
    ribbonLower,
    lineOutline,
    line,
    labels,
    playHead,
    overlay
};

enum class Program
{
    solid,      // solid vertices in one colour
    coloured,   // coloured vertices
    textured,   // textured vertices on the glow texture
    glyph       // textured vertices on the glyph atlas, in one colour
};

/** One draw: `count` vertices from `first` of the list its program reads (solid, coloured or textured). */
struct Batch
{
    Element element;
    Program program;
    Primitive primitive;
    uint32_t first = 0, count = 0;
    float colour[4] = { 1.0f, 1.0f, 1.0f, 1.0f };   // RGBA 0..1 for the solid and glyph programs
};

struct FrameInput
{
    const MusicalViewData* data = nullptr;   // null draws the rows, lines and play head alone
    double hStart = 0.0, hEnd = 0.0;         // seconds
    double vLow = 0.0, vHigh = 0.0;          // cents relative to A4, bottom to top
    float width = 0.0f, height = 0.0f;       // logical pixels
    float playPosition = 0.0f;               // seconds
    int64_t nowMs = 0;                       // wall clock, milliseconds
};

/** Capacities of the GL buffers a batch is drawn from, in vertices. */
struct BufferCapacity
{
    static constexpr size_t solid = 524288 / sizeof (SolidVertex);        // 65,536
    static constexpr size_t coloured = 524288 / sizeof (ColouredVertex);  // 43,690
    static constexpr size_t textured = 262144 / sizeof (TexturedVertex);  // 16,384

    static constexpr size_t of (Program p) noexcept
    {
        return p == Program::solid ? solid : p == Program::coloured ? coloured : textured;
    }
};

class FrameBuilder
{
public:
    static constexpr size_t reservedVertices = 65536;

    explicit FrameBuilder (const GlyphAtlas& atlas);

    /** Clears the lists (keeping their capacity) and builds the frame. An empty, inverted or non-finite range,
        or a view without area, builds nothing: the frame is the clear alone. */
    void build (const FrameInput& input);

    /** Lays a text out at a size and draws it at (x, y) in white as a batch of the element. */
    void addText (Element element, const char* text, float textSize, float x, float y);

    const GlyphAtlas& atlasInUse() const noexcept { return atlas; }

    /** The first batch of an element, or null. */
    const Batch* find (Element element) const noexcept;

    std::vector<SolidVertex> solid;
    std::vector<ColouredVertex> coloured;
    std::vector<TexturedVertex> textured;
    std::vector<Batch> batches;
    bool labelsShown = false;   // the last build laid the phoneme texts out

    /** The text a note is labelled with: its symbols joined by "-" (each slot read up to 8 bytes, at most 8
        slots), "- (" ... ")" around them when it continues the previous note's vowel. */
    static void labelOf (const DornNote& note, char (&text)[96]) noexcept;

private:
    void addBatch (Element, Program, Primitive, size_t first, size_t end, const float* colour = nullptr);
    void buildNotes (const MusicalViewData&);
    void buildRibbon (const std::vector<RozovAR::View::RozovARFrameInfo>&);
    void buildLine (const std::vector<RozovAR::View::RozovARFrameInfo>&, float latency);
    void buildLabels (const MusicalViewData&);
    bool notePitch (const MusicalViewData&, size_t index, float& pitch) const;
    bool noteVisible (const DornNote&) const noexcept;

    float x (float t) const noexcept { return (t - hStart) / (hEnd - hStart) * w; }
    float y (float p) const noexcept { return (p - vLow) / (vHigh - vLow) * h; }

    const GlyphAtlas& atlas;
    std::vector<ColouredVertex> points;
    float hStart = 0, hEnd = 0, vLow = 0, vHigh = 0, w = 0, h = 0, play = 0;
    int64_t firstFrame = 0, lastFrame = 0, nowMs = 0;
};

/** Truncates towards zero after clamping into +-2^30 (NaN gives 0): a float-to-int conversion out of range is
    undefined. */
int32_t clampedTrunc (float value) noexcept;
}   // namespace QO::MusicalView
