/*
 * Turns a snapshot and a visible time and pitch window into vertex lists in pixels, y growing
 * upwards, plus batches that point into those lists by index. `build` caches the window in members
 * first; the mappings `x` and `y` and the note, ribbon, line and label steps read those members,
 * so they rely on its range check having passed. Batches are appended back to front: rows, range
 * bar, semitone lines, notes, ribbon, sung line, labels, play head. `addText` appends to the same
 * lists, so it has to follow `build`, which clears them.
 */
#include "ui/musicalview/FrameBuilder.h"

#include "engine/records/PreComputeData.h"
#include "sequence/QOSequenceData.h"
#include "ui/musicalview/StrokeGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QO::MusicalView
{
namespace
{
// Seconds between two entries of the frame list: index 400 stands at 2.0 s. The ribbon and the
// sung line both convert between index and time with it.
constexpr float framePeriod = 0.005f;

constexpr float rgba (int v) { return (float) v / 255.0f; }
const float blackKeyColour[4] = { rgba (56), rgba (56), rgba (56), 1.0f };
const float darkGrey[4] = { rgba (85), rgba (85), rgba (85), 1.0f };
const float white[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
const float orangeRed[4] = { 1.0f, rgba (69), 0.0f, 0.4f };
const float gold[4] = { 1.0f, rgba (215), 0.0f, 0.4f };
const float lightGreen[4] = { rgba (144), rgba (238), rgba (144), 0.4f };

bool finite (float v) noexcept { return std::isfinite (v); }

/** A double as a float, finite values beyond a float's range held at the largest float. */
float narrow (double v) noexcept
{
    // Infinity and NaN pass through unchanged, so that the finite checks in `build` can still
    // reject them.
    constexpr double limit = 3.0e38;
    return std::isfinite (v) ? (float) std::clamp (v, -limit, limit) : (float) v;
}

/** The alpha of the sung line for a frame: opaque above an RMS level of 0.02, else in proportion. */
uint8_t lineAlpha (float rms) noexcept
{
    if (rms > 0.02f)
        return 255;
    // A level of 0.01 gives 127. NaN fails the comparison above and `clampedTrunc` turns it into
    // 0, so such a frame gets zero alpha.
    return (uint8_t) std::clamp (clampedTrunc (rms / 0.02f * 255.0f), 0, 255);
}
}   // namespace

int32_t clampedTrunc (float value) noexcept
{
    // NaN needs its own test: both comparisons inside `std::clamp` are false for it, so it would
    // come out unchanged and reach the cast.
    if (std::isnan (value))
        return 0;
    // 2^30 is exact as a float and fits an `int32_t`, but the difference of two results can reach
    // 2^31, so callers widen to `int64_t` before subtracting.
    constexpr float limit = 1073741824.0f;
    return (int32_t) std::clamp (value, -limit, limit);
}

FrameBuilder::FrameBuilder (const GlyphAtlas& a)
    : atlas (a)
{
    // `build` clears the lists without releasing this capacity, so a frame allocates vertex memory
    // only when it outgrows it.
    solid.reserve (reservedVertices);
    coloured.reserve (reservedVertices);
    textured.reserve (reservedVertices);
    points.reserve (4096);
    batches.reserve (64);
}

void FrameBuilder::addBatch (Element element, Program program, Primitive primitive, size_t first, size_t end,
                             const float* colour)
{
    // An empty stretch records no draw, so callers pass their start and end without testing them.
    // Positions are kept as indices because a list may reallocate while it grows.
    if (end <= first)
        return;
    Batch b { element, program, primitive, (uint32_t) first, (uint32_t) (end - first) };
    if (colour != nullptr)
        std::copy (colour, colour + 4, b.colour);
    batches.push_back (b);
}

const Batch* FrameBuilder::find (Element element) const noexcept
{
    // Several batches can share an element, as the five bands of the range bar do; the earliest
    // one is returned.
    for (const auto& b : batches)
        if (b.element == element)
            return &b;
    return nullptr;
}

void FrameBuilder::build (const FrameInput& in)
{
    solid.clear();
    coloured.clear();
    textured.clear();
    batches.clear();
    labelsShown = false;

    // The check below tests the narrowed values because the mapping uses them: two different
    // doubles can become the same float, which leaves a window of zero width.
    hStart = narrow (in.hStart);
    hEnd = narrow (in.hEnd);
    vLow = narrow (in.vLow);
    vHigh = narrow (in.vHigh);
    w = in.width;
    h = in.height;
    play = in.playPosition;
    nowMs = in.nowMs;
    // The mapping divides by the width of each range: nothing is drawn on a range without one.
    if (! (finite (hStart) && finite (hEnd) && finite (vLow) && finite (vHigh) && finite (w) && finite (h))
        || ! (hEnd - hStart > 0.0f) || ! (vHigh - vLow > 0.0f) || ! (w > 0.0f) || ! (h > 0.0f)
        || ! finite (hEnd - hStart) || ! finite (vHigh - vLow)
        || ! finite (1.0f / (hEnd - hStart)) || ! finite (1.0f / (vHigh - vLow)))
        return;
    // Truncation goes towards zero, so a window starting at -1.0 s gives frame -200; the frame
    // loops skip negative indices.
    firstFrame = clampedTrunc (hStart / framePeriod);
    lastFrame = clampedTrunc (hEnd / framePeriod);

    // Rows of the black keys: semitone k is MIDI note 21 + k, centred on k * 100 - 4800 cents.
    auto first = solid.size();
    for (int k = 0; k < 128; ++k)
    {
        // For k = 1 this gives 10, a black key, whose row runs from -4750 to -4650 cents. Rows
        // outside the window are emitted as well.
        const int pitchClass = (k + 9) % 12;
        if (pitchClass != 1 && pitchClass != 3 && pitchClass != 6 && pitchClass != 8 && pitchClass != 10)
            continue;
        // Edges are cut to whole pixels, the lower one by the same formula as the semitone lines,
        // so row and line meet on the same pixel.
        const int64_t yA = clampedTrunc (y ((float) (k * 100 - 4750)));
        const int64_t yB = clampedTrunc (y ((float) (k * 100 - 4850)));
        const auto lo = (float) std::min (yA, yB);
        const auto hi = (float) (std::min (yA, yB) + std::llabs (yA - yB));
        for (const auto& v : { SolidVertex { 0, hi }, SolidVertex { 0, lo }, SolidVertex { w, hi },
                               SolidVertex { 0, lo }, SolidVertex { w, lo }, SolidVertex { w, hi } })
            solid.push_back (v);
    }
    addBatch (Element::blackKeys, Program::solid, Primitive::triangles, first, solid.size(), blackKeyColour);

    // The selected voice's range along the left edge: green within 1.5 standard deviations, gold to 3, orange-red
    // beyond.
    const auto* data = in.data;
    if (data != nullptr && data->hasVoicePitchStats)
    {
        const float m = data->voicePitchMean, sd = data->voicePitchStd;
        // The limits land on boundaries between semitone rows, which lie 50 cents off the whole
        // hundreds. A mean of 0 and a deviation of 100 give -350 and 250 for the outer pair, -250
        // and 150 for the inner pair.
        const float lo3 = std::floor ((m - 3.0f * sd) / 100.0f) * 100.0f - 50.0f;
        const float hi3 = std::ceil ((m + 3.0f * sd) / 100.0f) * 100.0f - 50.0f;
        const float lo15 = std::floor ((m - 1.5f * sd) / 100.0f) * 100.0f - 50.0f;
        const float hi15 = std::ceil ((m + 1.5f * sd) / 100.0f) * 100.0f - 50.0f;
        const struct
        {
            float from, to;
            const float* colour;
        } bands[] = { { y (lo3), 0.0f, orangeRed }, { h, y (hi3), orangeRed }, { y (lo15), y (lo3), gold },
                      { y (hi3), y (hi15), gold }, { y (hi15), y (lo15), lightGreen } };
        // The solid program takes its colour from the batch, so each band needs a batch of its
        // own. That also keeps the strips from being joined to each other.
        for (const auto& band : bands)
        {
            first = solid.size();
            for (const auto& v : thickLine ({ 0.0f, band.from }, { 0.0f, band.to }))
                solid.push_back (v);
            addBatch (Element::rangeBar, Program::solid, Primitive::triangleStrip, first, solid.size(), band.colour);
        }
    }

    // Semitone lines, one strip of one-pixel bands joined by degenerate triangles.
    first = solid.size();
    for (int k = 0; k < 128; ++k)
    {
        const auto yk = (float) clampedTrunc (y ((float) (k * 100 - 4850)));
        // Repeating the first vertex here and the last one below yields zero-area triangles
        // between two lines, so 128 lines share one strip and one draw.
        if (k > 0)
            solid.push_back ({ 0, yk + 0.5f });
        for (const auto& v : { SolidVertex { 0, yk + 0.5f }, SolidVertex { w, yk + 0.5f }, SolidVertex { 0, yk - 0.5f },
                               SolidVertex { w, yk - 0.5f }, SolidVertex { w, yk - 0.5f } })
            solid.push_back (v);
    }
    addBatch (Element::semitoneLines, Program::solid, Primitive::triangleStrip, first, solid.size(), darkGrey);

    // The notes gate the ribbon and the sung line too: without notes neither is built, even when
    // frames exist.
    if (data != nullptr && data->frameInfos != nullptr && data->notes != nullptr && ! data->notes->empty())
    {
        buildNotes (*data);
        buildRibbon (*data->frameInfos);
        buildLine (*data->frameInfos, finite (data->latencySeconds) ? data->latencySeconds : 0.0f);
        // Labels need fewer than 6 ms per pixel: 5 s across 1000 pixels shows them, 10 s does not.
        if ((hEnd - hStart) * 1000.0f / (float) clampedTrunc (w) < 6.0f)
            buildLabels (*data);
    }

    // The play head, kept just off screen when the position is far outside the visible time.
    float px = x (play);
    // In a view 800 pixels wide the centre stays within -10 and 810, which puts the two-pixel bar
    // out of sight at either end.
    px = std::isnan (px) ? -10.0f : std::clamp (px, -10.0f, w + 10.0f);
    first = solid.size();
    for (const auto& v : { SolidVertex { px - 1, h }, SolidVertex { px + 1, h }, SolidVertex { px - 1, 0 },
                           SolidVertex { px + 1, 0 } })
        solid.push_back (v);
    addBatch (Element::playHead, Program::solid, Primitive::triangleStrip, first, solid.size(), white);
}

bool FrameBuilder::notePitch (const MusicalViewData& data, size_t index, float& pitch) const
{
    const auto& note = (*data.notes)[index];
    pitch = note.pitch;
    if (note.restFlag == 0)
        return true;
    // A rest is drawn at the pitch its sequence note gives, and only when that note exists.
    if (data.sequence == nullptr || index >= data.sequence->notes.size())
        return false;
    const auto number = data.sequence->notes[index].noteNumber;
    if (number == QO::kRestNoteNumber)
        return false;
    // MIDI note 69 is A4, the zero of the cents scale, so note 60 gives -900. The subtraction is
    // done in 64 bits so that an extreme note number cannot overflow it.
    pitch = (float) (((int64_t) number - 69) * 100);
    return true;
}

bool FrameBuilder::noteVisible (const DornNote& note) const noexcept
{
    const auto start = narrow (note.start), end = narrow (note.end);
    // Both ends are inclusive. For a window of 10 to 20 s, a note from 8 to 10 s and one from 20
    // to 21 s are kept, while one from 8 to 9.9 s is not.
    return start == hStart || (start > hStart && start <= hEnd) || (start <= hStart && end >= hStart);
}

void FrameBuilder::buildNotes (const MusicalViewData& data)
{
    const auto& notes = *data.notes;
    // Borders and fills go to separate lists and become two batches, so the border of one note
    // cannot cover the fill of its neighbour.
    const auto bordersFirst = solid.size();
    const auto fillsFirst = coloured.size();
    for (size_t i = 0; i < notes.size(); ++i)
    {
        float p = 0;
        const auto& note = notes[i];
        if (! notePitch (data, i, p) || ! noteVisible (note))
            continue;
        const auto start = narrow (note.start), end = narrow (note.end);
        // The highlight rises and falls as a square over the half second around a note. A quarter
        // of a second before the start it is 0.25, giving grey 115; during the note the grey is
        // 160, and far away 100.
        float highlight = 0.0f;
        if (start <= play && play < end)
            highlight = 1.0f;
        else if (start - 0.5f < play && play < start)
            highlight = (1.0f - 2.0f * (start - play)) * (1.0f - 2.0f * (start - play));
        else if (end < play && play < end + 0.5f)
            highlight = (1.0f - 2.0f * (play - end)) * (1.0f - 2.0f * (play - end));
        const auto grey = (uint8_t) std::clamp (100 + clampedTrunc (60.0f * highlight), 0, 255);
        const float x1 = x (start), x2 = x (end), yLo = y (p - 50.0f), yHi = y (p + 50.0f);
        for (const auto& v : { SolidVertex { x1 - 2, yLo - 2 }, SolidVertex { x1 - 2, yHi + 2 },
                               SolidVertex { x2 + 2, yLo - 2 }, SolidVertex { x2 + 2, yLo - 2 },
                               SolidVertex { x2 + 2, yHi + 2 }, SolidVertex { x1 - 2, yHi + 2 } })
            solid.push_back (v);
        for (const auto& v : { SolidVertex { x1, yLo }, SolidVertex { x1, yHi }, SolidVertex { x2, yLo },
                               SolidVertex { x2, yLo }, SolidVertex { x2, yHi }, SolidVertex { x1, yHi } })
            coloured.push_back ({ v.x, v.y, grey, grey, grey, 255 });
    }
    addBatch (Element::noteBorders, Program::solid, Primitive::triangles, bordersFirst, solid.size(), darkGrey);
    addBatch (Element::noteFills, Program::coloured, Primitive::triangles, fillsFirst, coloured.size());
}

void FrameBuilder::buildRibbon (const std::vector<RozovAR::View::RozovARFrameInfo>& frames)
{
    const int64_t f = lastFrame - firstFrame;
    const auto n = (int64_t) frames.size();
    if (f < 2)
        return;
    // Zoomed out, several frames share a column: 10,000 frames give a step of 4. The largest span
    // at step 1, 4095 frames, takes 16,376 vertices over both halves, just within
    // `BufferCapacity::textured`.
    const int64_t step = f < 4096 ? 1 : f / 2048;
    const auto upperFirst = textured.size();
    // Two passes over the same frames: the upper half, then the lower half.
    for (int half = 0; half < 2; ++half)
    {
        const auto halfFirst = textured.size();
        for (int64_t j = 0; j < f - 1; j += step)
        {
            const int64_t l = firstFrame + j;
            if (l < 0)
                continue;
            if (l >= n - 1)
                break;
            const auto& frame = frames[(size_t) l];
            const float xl = std::floor (x (((float) l - 0.5f) * framePeriod));
            const float r = frame.frameValue;
            float e = frame.outputLevel;
            // The loudest frame of the step sets the width, so a short peak between two columns is
            // not lost. Pitch and age come from the step's first frame.
            if (f >= 4096)
                for (int64_t i = l + 1; i < std::min (l + step, n); ++i)
                    e = std::max (e, frames[(size_t) i].outputLevel);
            // Saturating: a record's time may be anything a corrupted list holds.
            const double age = std::clamp ((double) nowMs - (double) frame.renderedAtMs, 0.0, 800.0);
            // Runs from 0 for a frame rendered just now to 1 after 800 ms, fastest at first: 400
            // ms gives 0.75.
            const auto fade = (float) (1.0 - (1.0 - age / 800.0) * (1.0 - age / 800.0));
            // A level of 0.1 puts the edge 180 cents from the centre. Both halves meet at the
            // centre with texture coordinate 0.5.
            const float edge = half == 0 ? r + 1800.0f * e : r - 1800.0f * e;
            textured.push_back ({ xl, y (edge), half == 0 ? 0.0f : 1.0f, fade });
            textured.push_back ({ xl, y (r), 0.5f, fade });
        }
        if (textured.size() - halfFirst >= 2)
            addBatch (half == 0 ? Element::ribbonUpper : Element::ribbonLower, Program::textured,
                      Primitive::triangleStrip, halfFirst, textured.size());
    }
    (void) upperFirst;
}

void FrameBuilder::buildLine (const std::vector<RozovAR::View::RozovARFrameInfo>& frames, float latency)
{
    const auto n = (int64_t) frames.size();
    const int64_t f = lastFrame - firstFrame;
    // The stroke branch clamps the outline's index to n - 1 after its test for negatives, so an
    // empty list would be read at index -1.
    if (n == 0)
        return;
    // Latency draws frames later, so the first one needed lies earlier. With a window starting at
    // 2.0 s and a latency of 0.1 s, `firstFrame` is 400 and this gives 380, which is drawn at 1.9
    // + 0.1 = 2.0 s.
    const int64_t s = firstFrame + clampedTrunc ((float) firstFrame - (hStart + latency) / framePeriod);
    const auto xOf = [&] (int64_t l) { return x ((float) l * framePeriod + latency); };
    const struct
    {
        Element element;
        float halfWidth;
        uint8_t r, g, b;
    } passes[] = { { Element::lineOutline, 2.0f, 73, 0, 105 }, { Element::line, 1.3f, 255, 255, 255 } };

    // The wider dark pass comes first, so the white line lies on top and leaves a rim of 0.7
    // pixels on either side.
    for (const auto& pass : passes)
    {
        const float hw = pass.halfWidth;
        if (f > 2048)
        {
            // A min-max envelope of at most 2048 steps, every frame in range, synthesised or not.
            const int64_t step = (f + 2047) / 2048;
            const auto first = coloured.size();
            for (int64_t j = 0; j < f - 1; j += step)
            {
                const int64_t l = std::min (s + j, n - 1);
                if (l < 0)
                    continue;
                float hi = frames[(size_t) l].pitchCents, lo = hi;
                for (int64_t i = l + 1; i <= std::min (l + step - 1, n - 1); ++i)
                {
                    hi = std::max (hi, frames[(size_t) i].pitchCents);
                    lo = std::min (lo, frames[(size_t) i].pitchCents);
                }
                const auto a = lineAlpha (frames[(size_t) l].harmonicLevel);
                const float xl = xOf (l);
                // Widening by the half width keeps the strip visible where the pitch is level and
                // `hi` equals `lo`.
                coloured.push_back ({ xl, y (hi) + hw, pass.r, pass.g, pass.b, a });
                coloured.push_back ({ xl, y (lo) - hw, pass.r, pass.g, pass.b, a });
            }
            addBatch (pass.element, Program::coloured, Primitive::triangleStrip, first, coloured.size());
        }
        else if (f >= 2)
        {
            // A stroke through the frames the audio thread has synthesised.
            points.clear();
            const bool outline = pass.element == Element::lineOutline;
            for (int64_t j = 0; j < std::max<int64_t> (f - 1, 1); ++j)
            {
                int64_t l = s + j;
                if (l < 0)
                    continue;
                // Past the end of the list the outline repeats the last frame, while the white
                // line stops there.
                if (outline)
                    l = std::min (l, n - 1);
                else if (l >= n)
                    break;
                const auto& frame = frames[(size_t) l];
                // Skipped frames leave no break: the points on either side become neighbours in
                // the same stroke.
                if (frame.renderedAtMs == 0)
                    continue;
                points.push_back ({ xOf (l), y (frame.pitchCents), pass.r, pass.g, pass.b, lineAlpha (frame.harmonicLevel) });
            }
            if (points.size() < (outline ? 2u : 3u))
                continue;
            const auto first = coloured.size();
            buildStroke (points.data(), points.size(), coloured, 2.0f * hw);
            addBatch (pass.element, Program::coloured, Primitive::triangleStrip, first, coloured.size());
        }
    }
}

void FrameBuilder::labelOf (const DornNote& note, char (&text)[96]) noexcept
{
    size_t length = 0;
    const auto append = [&] (const char* bytes, size_t count)
    {
        // Keeps one byte free for the terminating NUL, whatever the symbols add up to.
        count = std::min (count, sizeof (text) - 1 - length);
        std::memcpy (text + length, bytes, count);
        length += count;
    };
    if (note.continuation != 0)
        append ("- (", 3);
    // The count comes from the note record and indexes its slots, so it is held to the 8 slots
    // read here; a negative count gives no symbols.
    const int count = std::clamp<int> (note.phonemeCount, 0, 8);
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            append ("-", 1);
        // A symbol filling its slot has no terminating NUL.
        append (note.phonemes[i], strnlen (note.phonemes[i], sizeof (note.phonemes[i])));
    }
    if (note.continuation != 0)
        append (")", 1);
    text[length] = 0;
}

void FrameBuilder::buildLabels (const MusicalViewData& data)
{
    labelsShown = true;
    const auto first = textured.size();
    const auto& notes = *data.notes;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        float p = 0;
        if (! notePitch (data, i, p) || ! noteVisible (notes[i]))
            continue;
        char text[96];
        labelOf (notes[i], text);
        const auto from = textured.size();
        atlas.appendTextQuads (text, 30.0f, textured);
        // The atlas lays text out from (0, 0), so only the vertices just appended are moved.
        // Whole-pixel offsets keep glyphs at the same subpixel phase as the window scrolls.
        const auto dx = (float) clampedTrunc (x (narrow (notes[i].start)));
        // Puts the baseline 200 cents below the note's pitch, which is 150 cents under the lower
        // edge of its box.
        const auto dy = (float) clampedTrunc (y (p - 200.0f));
        for (auto k = from; k < textured.size(); ++k)
        {
            textured[k].x += dx;
            textured[k].y += dy;
        }
    }
    addBatch (Element::labels, Program::glyph, Primitive::triangles, first, textured.size(), white);
}

void FrameBuilder::addText (Element element, const char* text, float textSize, float x0, float y0)
{
    // The list may already hold ribbon and label vertices; starting here leaves them where they
    // are. A null text appends nothing and so adds no batch.
    const auto first = textured.size();
    atlas.appendTextQuads (text, textSize, textured);
    for (auto k = first; k < textured.size(); ++k)
    {
        textured[k].x += x0;
        textured[k].y += y0;
    }
    addBatch (element, Program::glyph, Primitive::triangles, first, textured.size(), white);
}
}   // namespace QO::MusicalView
