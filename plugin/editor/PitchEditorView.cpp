#include "plugin/editor/PitchEditorView.h"

#include "plugin/editor/PitchEditAction.h"
#include "plugin/editor/PitchEditorCommandTarget.h"
#include "plugin/editor/PitchEditorModel.h"
#include "plugin/editor/SegmentCoverage.h"
#include "plugin/editor/platform/UsableCores.h"
#include "ui/Localisation.h"
#include "ui/ResourceImage.h"
#include "ui/UiStateKeys.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>

namespace QO
{
namespace
{
namespace Keys = UiStateKeys;

/** Makes an area of a software ARGB image transparent. */
void clearArea (juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return;
    const juce::Image::BitmapData pixels (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                          juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.getHeight(); ++y)
        std::memset (pixels.getLinePointer (y), 0, (size_t) area.getWidth() * (size_t) pixels.pixelStride);
}
}   // namespace

//==============================================================================
/** Follows the edit tree the user-modification curve is drawn from: a written element marks its frame changed;
    elements added or removed, or another tree, change everything. */
struct PitchEditorView::PitchEditCanvas::EditTreeWatcher : juce::ValueTree::Listener
{
    EditTreeWatcher (PitchEditCanvas& c, const juce::ValueTree& t)
        : canvas (c)
        , tree (t)
    {
        tree.addListener (this);
    }
    ~EditTreeWatcher() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& element, const juce::Identifier&) override
    {
        const auto data = element.getParent();
        if (! data.hasType (PitchEditIds::pitchSequenceEditData) || data.getParent() != tree)
            return;
        // The element's "index" names its position unless the tree was built otherwise.
        int position = element[PitchEditIds::index];
        if (data.getChild (position) != element)
            position = data.indexOf (element);
        if (position >= 0)
            canvas.framesChanged ({ (size_t) position, (size_t) position + 1 });
    }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { canvas.triggerAsyncUpdate(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { canvas.triggerAsyncUpdate(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { canvas.triggerAsyncUpdate(); }
    void valueTreeRedirected (juce::ValueTree&) override { canvas.triggerAsyncUpdate(); }

    PitchEditCanvas& canvas;
    juce::ValueTree tree;
};

/** What a thread drawing strips keeps from one strip to the next. Each thread's lies on cache lines of its own:
    the rasteriser writes its lists' ends at every rectangle and row, and a neighbour's reads of the same line
    would stall both threads. */
struct alignas (128) PitchEditorView::PitchEditCanvas::StripScratch
{
    SegmentCoverage coverage;
    std::vector<std::vector<juce::Line<float>>> lines;   // per curve
    std::vector<std::pair<size_t, juce::Point<float>>> column;
};

PitchEditorView::PitchEditCanvas::PitchEditCanvas (IViewToModelProcessDelegate& d)
    : delegate (d)
{
    delegate.holdEditorDataSet();
    editTreeWatcher = std::make_unique<EditTreeWatcher> (*this, delegate.getEditorDataSet());
}

PitchEditorView::PitchEditCanvas::~PitchEditCanvas()
{
    editTreeWatcher.reset();
    delegate.releaseEditorDataSet();
}

void PitchEditorView::PitchEditCanvas::drawCurves (juce::Graphics& g, int width, int height, bool everyFrame) const
{
    // Each strip is drawn into one scratch picture and from there into g.
    juce::Image scratchPicture;
    drawStrips (
        width, height, everyFrame, { 0, std::max (0, width) },
        [&scratchPicture, height] (juce::Rectangle<int> area)
        {
            if (! scratchPicture.isValid() || scratchPicture.getWidth() < area.getWidth() || scratchPicture.getHeight() < height)
                scratchPicture = juce::Image (juce::Image::ARGB, area.getWidth(), height, true, juce::SoftwareImageType());
            else
                clearArea (scratchPicture, { 0, area.getY(), area.getWidth(), area.getHeight() });
            const juce::Image::BitmapData pixels (scratchPicture, juce::Image::BitmapData::readWrite);
            return StripPixels { reinterpret_cast<uint32_t*> (pixels.data), pixels.lineStride / 4 };
        },
        [&g, &scratchPicture] (juce::Rectangle<int> area)
        { g.drawImageAt (scratchPicture.getClippedImage (area.withX (0)), area.getX(), area.getY()); },
        nullptr);
}

void PitchEditorView::PitchEditCanvas::setDrawingHelpers (int helpers)
{
    drawingHelpers = std::max (0, helpers);
    workers.reset();
}

juce::Range<int> PitchEditorView::PitchEditCanvas::columnsReachedBy (juce::Range<size_t> frames) const
{
    const int width = getWidth();
    const auto t0 = (float) viewRange.visibleTimeRange.getStart(), t1 = (float) viewRange.visibleTimeRange.getEnd();
    const auto xOf = [&] (size_t i) { return ((float) i * pitchFramePeriodSeconds - t0) / (t1 - t0) * (float) width; };
    // The segments touching the frames run from the frame before the first to the frame after the last; a
    // stroked segment reaches less than the margin drawCurves allows beyond its ends.
    const float left = xOf (frames.getStart() > 0 ? frames.getStart() - 1 : 0) - 10.0f;
    const float right = xOf (frames.getEnd()) + 10.0f;
    if (! std::isfinite (left) || ! std::isfinite (right) || ! (t1 > t0))
        return { 0, width };
    if (right < 0.0f || left > (float) width)
        return {};
    const int first = std::max (0, (int) std::floor (left) / stripPixels * stripPixels);
    const int end = std::min (width, ((int) std::ceil (right) / stripPixels + 1) * stripPixels);
    return { first, std::max (first, end) };
}

void PitchEditorView::PitchEditCanvas::framesChanged (juce::Range<size_t> frames)
{
    if (frames.isEmpty())
        return;
    changedFrames = changedFrames.isEmpty() ? frames : changedFrames.getUnionWith (frames);
    const auto columns = columnsReachedBy (frames);
    if (! columns.isEmpty())
        repaint (columns.getStart(), 0, columns.getLength(), getHeight());
}

void PitchEditorView::PitchEditCanvas::drawStrips (int width, int height, bool everyFrame, juce::Range<int> columns,
                                                  const StripTarget& target, const StripSink& drawn,
                                                  DrawingWorkers* drawingWorkers) const
{
    const auto t0 = (float) viewRange.visibleTimeRange.getStart(), t1 = (float) viewRange.visibleTimeRange.getEnd();
    const double vs0 = viewRange.totalPitchRange.getStart(), ve0 = viewRange.totalPitchRange.getEnd();
    const auto hi = (float) (ve0 - (viewRange.visibleVerticalRange.getStart() - vs0));
    const auto lo = (float) (ve0 - (viewRange.visibleVerticalRange.getEnd() - vs0));
    // Ranges that cannot be mapped to pixels (the editor's all-zero first range among them) draw nothing; so
    // does a time range running backwards.
    if (width <= 0 || height <= 0 || ! std::isfinite (t0) || ! std::isfinite (t1) || ! std::isfinite (hi)
        || ! std::isfinite (lo) || ! (t1 > t0) || hi == lo || ! std::isfinite (hi - lo) || ! std::isfinite (t1 - t0))
        return;
    const auto w = (float) width, h = (float) height;
    const auto xOf = [=] (size_t i) { return ((float) i * pitchFramePeriodSeconds - t0) / (t1 - t0) * w; };
    const auto yOf = [=] (float p) { return (1.0f - (p - lo) / (hi - lo)) * h; };

    // The segments that can reach an area: x grows with the frame, so they are one run. A stroked segment
    // reaches less than its outline's half-thickness plus a mitre's corner beyond its ends; frames farther out
    // add nothing to any pixel of the area.
    const float margin = 8.0f;
    const auto segmentsReaching = [&] (size_t n, float left, float right) -> juce::Range<size_t>
    {
        if (n < 2)
            return {};
        if (everyFrame)
            return { 0, n - 1 };
        const auto firstFrom = [&] (float x, bool strictly)
        {
            size_t low = 0, high = n;
            while (low < high)
            {
                const size_t mid = low + (high - low) / 2;
                const float xm = xOf (mid);
                if (strictly ? xm <= x : xm < x)
                    low = mid + 1;
                else
                    high = mid;
            }
            return low;
        };
        const size_t inside = firstFrom (left - margin, false);    // first frame at x >= left - margin
        const size_t beyond = firstFrom (right + margin, true);    // first frame at x > right + margin
        const size_t first = inside > 0 ? inside - 1 : 0;
        const size_t end = std::min (beyond, n - 1);               // segments [first, end)
        return { first, std::max (first, end) };
    };
    // The curves are drawn strip by strip, each strip from only the segments that can reach it: a pixel's
    // coverage comes from the segments alone, so every pixel gets the one the whole curve gives it.
    const float offset = (float) (100 * pitchOffset);
    // A frame's point, when the frame is drawn and maps to finite pixels; a segment joins two such neighbours.
    using PointAt = std::function<bool (size_t, juce::Point<float>&)>;
    const auto pointOf = [&] (size_t i, float pitch, juce::Point<float>& p)
    {
        p = { xOf (i), yOf (pitch) };
        return std::isfinite (p.x) && std::isfinite (p.y);
    };
    constexpr float thinningTolerance = 0.25f;
    using Lines = std::vector<juce::Line<float>>;
    using Column = std::vector<std::pair<size_t, juce::Point<float>>>;
    const auto addSegments = [&] (Lines& lines, Column& column, juce::Range<size_t> segments, const PointAt& pointAt)
    {
        // Where more than four frames fall in one pixel column, the column keeps its first and last frames and
        // those with the lowest and highest pitch, in frame order: the polyline through them covers the same
        // column span and pitch extent as every frame of it, and joins its neighbours as before. A zoomed-out
        // song strokes a few segments a column instead of dozens; views of fewer frames per pixel keep every
        // segment.
        if (segments.isEmpty())
            return;
        bool joined = false;
        juce::Point<float> previous;
        const auto add = [&] (juce::Point<float> p)
        {
            if (joined)
                lines.emplace_back (previous, p);
            previous = p;
            joined = true;
        };
        const auto flush = [&]
        {
            if (everyFrame || column.size() <= 4)
            {
                for (const auto& f : column)
                    add (f.second);
            }
            else
            {
                size_t low = 0, high = 0;
                for (size_t k = 1; k < column.size(); ++k)
                {
                    if (column[k].second.y < column[low].second.y)
                        low = k;
                    if (column[k].second.y > column[high].second.y)
                        high = k;
                }
                const size_t kept[] = { 0, std::min (low, high), std::max (low, high), column.size() - 1 };
                // Only where every frame left out lies within a fraction of a pixel of the polyline through the
                // kept ones: a column swinging up and down over several pixels keeps every frame.
                bool close = true;
                for (size_t k = 0, piece = 1; close && k < column.size(); ++k)
                {
                    while (piece < 3 && k > kept[piece])
                        ++piece;
                    const auto a = column[kept[piece - 1]].second, b = column[kept[piece]].second;
                    const auto p = column[k].second;
                    const float along = b.x > a.x ? juce::jlimit (0.0f, 1.0f, (p.x - a.x) / (b.x - a.x)) : 0.0f;
                    close = std::abs (p.y - (a.y + (b.y - a.y) * along)) <= thinningTolerance;
                }
                if (close)
                {
                    for (size_t k = 0; k < 4; ++k)
                        if (k == 0 || kept[k] != kept[k - 1])
                            add (column[kept[k]].second);
                }
                else
                {
                    for (const auto& f : column)
                        add (f.second);
                }
            }
            column.clear();
        };
        float columnX = 0.0f;
        for (size_t i = segments.getStart(); i <= segments.getEnd(); ++i)
        {
            juce::Point<float> p;
            if (! pointAt (i, p))
            {
                flush();
                joined = false;
                continue;
            }
            const float x = std::floor (p.x);
            if (! column.empty() && x != columnX)
                flush();
            columnX = x;
            column.emplace_back (i, p);
        }
        flush();
    };
    struct Curve
    {
        size_t frames;
        juce::uint32 colour;
        PointAt pointAt;
    };
    std::vector<Curve> curves;
    if (showNotePitch)
        curves.push_back ({ notePitch.size(), notePitchColour,
                            [&] (size_t i, juce::Point<float>& p) { return pointOf (i, notePitch[i], p); } });
    if (showSynthesizedPitch)
        curves.push_back ({ synthesizedPitch.size(), synthesizedPitchColour, [&] (size_t i, juce::Point<float>& p)
                            { return pointOf (i, synthesizedPitch[i].pitch, p); } });
    // The edit tree's elements by position (the position is the frame), copied for the frames the strips read:
    // the drawing threads read plain memory, never the tree.
    size_t firstEdited = 0;
    if (showUserModificationPitch)
    {
        const auto data = delegate.getEditorDataSet().getChildWithName (PitchEditIds::pitchSequenceEditData);
        const size_t frames = data.isValid() ? (size_t) data.getNumChildren() : 0;
        // Every strip drawn reads from this run: the strips' runs grow with their columns.
        const int readLeft = std::max (0, columns.getStart()) / stripPixels * stripPixels;
        const int readRight = std::min (width, (columns.getEnd() + stripPixels - 1) / stripPixels * stripPixels);
        const auto read = segmentsReaching (frames, (float) readLeft, (float) readRight);
        editedFrames.clear();
        if (frames >= 2)
        {
            firstEdited = read.getStart();
            for (size_t j = read.getStart(); j <= read.getEnd(); ++j)
            {
                const auto element = data.getChild ((int) j);
                editedFrames.push_back ({ (float) (double) element[PitchEditIds::pitchCent], 0.0f,
                                          (bool) element[PitchEditIds::edited] });
            }
        }
        curves.push_back ({ frames, editedPitchColour, [&, firstEdited] (size_t j, juce::Point<float>& p)
                            {
                                const auto& frame = editedFrames[j - firstEdited];
                                return frame.applicable && pointOf (j, frame.pitch + offset, p);
                            } });
    }
    if (showUndoablePitch)
        curves.push_back ({ undoablePitch.size(), editedPitchColour, [&] (size_t j, juce::Point<float>& p)
                            { return undoablePitch[j].applicable && pointOf (j, undoablePitch[j].pitch + offset, p); } });

    // A segment is drawn as the framework strokes a line segment of segmentThickness: its outline widened by
    // half the stroke's thickness on every side (square corners). A curve covers the union of its segments'
    // rectangles, first with the dark outline, then with its colour.
    const auto draw = [&] (SegmentCoverage& coverage, StripPixels pixels, juce::Rectangle<int> area, const Lines& lines,
                           juce::uint32 colour)
    {
        const struct
        {
            float thickness;
            juce::uint32 colour;
        } layers[] = { { outlineThickness, outlineColour }, { curveThickness, colour } };
        for (const auto& layer : layers)
        {
            coverage.begin (area.getX(), area.getY(), area.getWidth(), area.getHeight());
            const double half = 0.5 * layer.thickness, halfWidth = 0.5 * segmentThickness + half;
            for (const auto& line : lines)
                coverage.addSegment (line.getStartX(), line.getStartY(), line.getEndX(), line.getEndY(), halfWidth, half);
            coverage.composite (pixels.origin + (size_t) area.getY() * (size_t) pixels.stride, pixels.stride,
                                juce::Colour (layer.colour).getPixelARGB().getNativeARGB());
        }
    };
    const int threads = drawingWorkers != nullptr ? drawingWorkers->getThreadCount() : 1;
    while ((int) scratch.size() < threads)
        scratch.push_back (std::make_unique<StripScratch>());
    for (auto& s : scratch)
        if (s->lines.size() < curves.size())
            s->lines.resize (curves.size());
    if (everyFrame)
    {
        const juce::Rectangle<int> all (0, 0, width, height);
        const auto pixels = target (all);
        auto& mine = *scratch.front();
        for (const auto& curve : curves)
        {
            auto& lines = mine.lines.front();
            lines.clear();
            addSegments (lines, mine.column, segmentsReaching (curve.frames, 0.0f, w), curve.pointAt);
            draw (mine.coverage, pixels, all, lines, curve.colour);
        }
        drawn (all);
        return;
    }

    // A strip is drawn in the rows its segments can reach. The strips share nothing but what they read, so they
    // can be drawn at once, each into its own picture.
    const int firstStrip = std::max (0, columns.getStart()) / stripPixels;
    const int endStrip = (std::min (width, columns.getEnd()) + stripPixels - 1) / stripPixels;
    auto drawStrip = [&] (int index, int thread)
    {
        auto& mine = *scratch[(size_t) thread];
        const int left = (firstStrip + index) * stripPixels;
        const int right = std::min (width, left + stripPixels);
        float top = std::numeric_limits<float>::infinity(), bottom = -top;
        for (size_t k = 0; k < curves.size(); ++k)
        {
            auto& lines = mine.lines[k];
            lines.clear();
            addSegments (lines, mine.column, segmentsReaching (curves[k].frames, (float) left, (float) right),
                         curves[k].pointAt);
            for (const auto& line : lines)
            {
                top = std::min ({ top, line.getStartY(), line.getEndY() });
                bottom = std::max ({ bottom, line.getStartY(), line.getEndY() });
            }
        }
        if (! (top <= bottom))
            return;
        const int firstRow = (int) std::max (0.0f, std::floor (top - margin));
        const int endRow = (int) std::min ((float) height, std::ceil (bottom + margin));
        if (firstRow >= endRow)
            return;
        const juce::Rectangle<int> strip (left, firstRow, right - left, endRow - firstRow);
        const auto pixels = target (strip);
        for (size_t k = 0; k < curves.size(); ++k)
            if (! mine.lines[k].empty())
                draw (mine.coverage, pixels, strip, mine.lines[k], curves[k].colour);
        drawn (strip);
    };
    if (drawingWorkers != nullptr)
        drawingWorkers->run (endStrip - firstStrip, drawStrip);
    else
        for (int index = 0; index < endStrip - firstStrip; ++index)
            drawStrip (index, 0);
}

void PitchEditorView::PitchEditCanvas::paint (juce::Graphics& g)
{
    // While the model rebuilds its data and edit tree nothing is drawn (nor read).
    if (delegate.isBusyProcessing())
        return;
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    // The curves are drawn straight into the strips' pictures, each strip in the rows its segments reach; those
    // rows are remembered, and only they are cleared before the strip is drawn again (the rest stays clear).
    // The strips may be drawn on several threads at once: each call touches only its own strip's entries, and
    // the pictures' listeners hear of the strips written once the threads are done.
    const auto stripFor = [this] (juce::Rectangle<int> area)
    {
        const auto k = (size_t) (area.getX() / stripPixels);
        stripRows[k] = stripRows[k].isEmpty() ? area.getVerticalRange() : stripRows[k].getUnionWith (area.getVerticalRange());
        stripsWritten[k] = 1;
        return stripData[k];
    };
    const auto drawn = [] (juce::Rectangle<int>) {};
    if (workers == nullptr)
        workers = std::make_unique<DrawingWorkers> (
            drawingHelpers >= 0 ? drawingHelpers : DrawingWorkers::helpersFor (usableCores()));
    const auto drawStripsOf = [&] (juce::Range<int> columns)
    {
        std::fill (stripsWritten.begin(), stripsWritten.end(), 0);
        drawStrips (w, h, false, columns, stripFor, drawn, workers.get());
        for (size_t k = 0; k < strips.size(); ++k)
            if (stripsWritten[k] != 0)
            {
                strips[k].getPixelData()->sendDataChangeMessage();
                glPicture.stripChanged (k, stripRows[k]);
            }
    };
    const int stripCount = (w + stripPixels - 1) / stripPixels;
    if ((int) strips.size() != stripCount || strips.front().getHeight() != h
        || strips.back().getWidth() != w - (stripCount - 1) * stripPixels)
    {
        strips.clear();
        stripData.clear();
        for (int left = 0; left < w; left += stripPixels)
        {
            strips.emplace_back (juce::Image::ARGB, std::min (stripPixels, w - left), h, true, juce::SoftwareImageType());
            const juce::Image::BitmapData pixels (strips.back(), juce::Image::BitmapData::readOnly);
            stripData.push_back ({ reinterpret_cast<uint32_t*> (pixels.data), pixels.lineStride / 4 });
        }
        stripRows.assign (strips.size(), {});
        stripsWritten.assign (strips.size(), 0);
        glPicture.stripsRemade();
        pictureValid = false;
    }
    if (! pictureValid)
    {
        for (size_t k = 0; k < strips.size(); ++k)
            clearStrip (k);
        drawStripsOf ({ 0, w });
        pictureValid = true;
        changedFrames = {};
        ++pictureDraws;
    }
    else if (! changedFrames.isEmpty())
    {
        // Each strip's pixels come only from the segments that reach it, so drawing again the strips the
        // changed frames reach gives the picture a whole drawing would.
        const auto columns = columnsReachedBy (changedFrames);
        changedFrames = {};
        if (! columns.isEmpty())
        {
            for (int k = columns.getStart() / stripPixels; k * stripPixels < columns.getEnd(); ++k)
                clearStrip ((size_t) k);
            drawStripsOf (columns);
            ++partialPictureDraws;
        }
    }
    // Inside a GL frame the picture goes through a texture of the frame's context: only what changed is uploaded,
    // and the whole picture is one image draw.
    if (GLStripPicture::drawsIntoGLContext (g) && glPicture.draw (g, strips, stripRows, stripPixels))
        return;
    // Only a strip's drawn rows are drawn: the rest of it is clear, and a GL frame would blend it all the same.
    const auto clip = g.getClipBounds();
    for (size_t k = 0; k < strips.size(); ++k)
    {
        const juce::Rectangle<int> drawn ((int) k * stripPixels, stripRows[k].getStart(), strips[k].getWidth(),
                                          stripRows[k].getLength());
        if (drawn.isEmpty() || ! drawn.intersects (clip))
            continue;
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (drawn);
        g.drawImageAt (strips[k], drawn.getX(), 0);
    }
}

void PitchEditorView::PitchEditCanvas::clearStrip (size_t k)
{
    // Only the rows drawn into are cleared: clearing a picture marks it changed (a GL frame uploads it again),
    // so a strip with nothing drawn is left as it is.
    if (! stripRows[k].isEmpty())
        clearArea (strips[k], { 0, stripRows[k].getStart(), strips[k].getWidth(), stripRows[k].getLength() });
    stripRows[k] = {};
}

void PitchEditorView::PitchEditCanvas::resized()
{
    pictureValid = false;
    repaint();
}

void PitchEditorView::PitchEditCanvas::drawPathInput (juce::Rectangle<int> area,
                                                     const juce::Array<juce::Point<float>>& points)
{
    const juce::Array<juce::Point<float>> copy (points);
    delegate.processDrawnPath (area, copy, viewRange);
}

void PitchEditorView::PitchEditCanvas::eraseRangeInput (juce::Rectangle<int> area, juce::Range<int> xRange)
{
    delegate.processErasedRange (area, xRange, viewRange);
}

void PitchEditorView::PitchEditCanvas::handleAsyncUpdate()
{
    pictureValid = false;
    repaint();
}

//==============================================================================
PitchEditorView::PitchEditCommander::PitchEditCommander()
    : modeValue (juce::var())
    , pencilImage (resourceImage ("qo_pitch_pencil_png"))
    , eraserImage (resourceImage ("qo_pitch_eraser_png"))
    , pencilButton (std::make_unique<juce::ImageButton>())
    , eraserButton (std::make_unique<juce::ImageButton>())
{
    const auto clear = juce::Colours::transparentBlack;
    for (auto [button, image] : { std::pair { pencilButton.get(), &pencilImage }, std::pair { eraserButton.get(), &eraserImage } })
    {
        button->setImages (false, true, true, *image, 0.3f, clear, *image, 0.7f, clear, *image, 1.0f, clear, 0.0f);
        addAndMakeVisible (*button);
    }
    juce::Component::SafePointer<PitchEditCommander> self (this);
    pencilButton->onClick = [self]
    {
        if (self != nullptr)
            self->modeValue = 1;
    };
    eraserButton->onClick = [self]
    {
        if (self != nullptr)
            self->modeValue = 2;
    };
    modeValue.addListener (this);
}

PitchEditorView::PitchEditCommander::~PitchEditCommander()
{
    modeValue.removeListener (this);
}

void PitchEditorView::PitchEditCommander::resized()
{
    pencilButton->setBounds (12, 48, 24, 24);
    eraserButton->setBounds (12, 84, 24, 24);
}

void PitchEditorView::PitchEditCommander::valueChanged (juce::Value&)
{
    pencilButton->setToggleState (false, juce::dontSendNotification);
    eraserButton->setToggleState (false, juce::dontSendNotification);
    const int mode = modeValue.getValue();
    if (mode == 1)
        pencilButton->setToggleState (true, juce::dontSendNotification);
    else if (mode == 2)
        eraserButton->setToggleState (true, juce::dontSendNotification);
    repaint();
}

//==============================================================================
PitchEditorView::MessageBoardComponent::MessageBoardComponent()
{
    label.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (label);
}

void PitchEditorView::MessageBoardComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (boardColour));
}

void PitchEditorView::MessageBoardComponent::resized()
{
    label.setBounds (12, 120, 80, 24);
}

//==============================================================================
PitchEditorView::PitchEditorView (PitchEditorModel& m, PitchEditorCommandTarget& target)
    : model (m)
    , commandTarget (target)
{
    canvas = std::make_unique<PitchEditCanvas> (model);
    inputLayer = std::make_unique<DrawPathInputComonent> (*canvas);
    inputMode = 0;
    palette = std::make_unique<PitchEditCommander>();
    for (auto* v : { &isEnableUndo, &isEnableRedo, &isEnableCommit, &isShowSynthesizedPitch, &isShowUserModPitch,
                     &isShowUndoablePitch, &isShowNotePitch, &isNoSequence, &isBusyProcessing })
        *v = false;
    for (auto* t : { &showSynthesized, &showUserMod, &showNote })
    {
        t->button = std::make_unique<juce::ImageButton>();
        t->label = std::make_unique<juce::Label>();
    }
    messageBoard = std::make_unique<MessageBoardComponent>();
    messageBoard->setVisible (false);
    messageBoard->label.setText (getLocalisedText (22), juce::dontSendNotification);
    messageBoard->setMouseCursor (juce::MouseCursor::WaitCursor);
    messageBoard->label.setMouseCursor (juce::MouseCursor::WaitCursor);
    lookAndFeel = std::make_unique<LookAndFeel_PitchEditor>();
    setLookAndFeel (lookAndFeel.get());

    addAndMakeVisible (*canvas);
    canvas->setInterceptsMouseClicks (false, true);
    juce::Component::SafePointer<PitchEditorView> self (this);
    inputLayer->onRightClick = [self]
    {
        if (self != nullptr)
            self->openContextMenu();
    };
    addAndMakeVisible (*inputLayer);
    addAndMakeVisible (*palette);
    palette->setInterceptsMouseClicks (false, true);
    palette->modeValue.referTo (inputMode);

    const auto off = resourceImage ("qo_check_off_png"), on = resourceImage ("qo_check_on_png");
    const auto clear = juce::Colours::transparentBlack;
    const struct
    {
        Toggle* toggle;
        juce::Value* flag;
        const char* text;
    } toggles[] = { { &showSynthesized, &isShowSynthesizedPitch, "Show Synthesized Pitch" },
                    { &showUserMod, &isShowUserModPitch, "Show User Mod Pitch" },
                    { &showNote, &isShowNotePitch, "Show Note Pitch" } };
    for (const auto& t : toggles)
    {
        t.toggle->button->setImages (false, true, true, off, 1.0f, clear, off, 1.0f, clear, on, 1.0f, clear);
        t.toggle->button->onClick = [self, flag = t.flag]
        {
            if (self != nullptr)
                *flag = ! (bool) flag->getValue();
        };
        t.toggle->label->setText (t.text, juce::dontSendNotification);
        t.toggle->label->setJustificationType (juce::Justification::left);
        addAndMakeVisible (*t.toggle->button);
        addAndMakeVisible (*t.toggle->label);
    }
    addChildComponent (*messageBoard);

    inputMode.addListener (this);
    for (auto* v : { &isEnableUndo, &isEnableRedo, &isEnableCommit, &isShowSynthesizedPitch, &isShowUserModPitch,
                     &isShowUndoablePitch, &isShowNotePitch, &isNoSequence, &isBusyProcessing })
        v->addListener (this);

    auto& tree = model.getStateTree();
    const std::pair<juce::Value*, juce::Identifier> bindings[] = {
        { &isEnableUndo, Keys::isEnableUndo.name },
        { &isEnableRedo, Keys::isEnableRedo.name },
        { &isEnableCommit, Keys::isEnableCommit.name },
        { &isShowSynthesizedPitch, Keys::isShowSynthesizedPitch.name },
        { &isShowUserModPitch, Keys::isShowUserModPitch.name },
        { &isShowUndoablePitch, Keys::isShowUndoablePitch.name },
        { &isShowNotePitch, Keys::isShowNotePitch.name },
        { &isNoSequence, Keys::isNoSequence.name },
        { &isBusyProcessing, Keys::isBusyProcessing.name },
    };
    for (const auto& [value, name] : bindings)
        value->referTo (tree.getPropertyAsValue (name, nullptr, false));

    inputMode = inputLayer->getInputMode();
    canvas->pitchOffset = model.getPitchOffset();
    canvas->triggerAsyncUpdate();

    notePitchChanged();
    synthesizedPitchChanged();
    userModificationPitchChanged();
    undoablePitchChanged();
    editorDataSetRebuilt();
    pitchOffsetChanged();
    model.addListener (this);   // adds nothing when already there
}

PitchEditorView::~PitchEditorView()
{
    model.removeListener (this);
    inputLayer->onRightClick = nullptr;
    inputMode.removeListener (this);
    for (auto* v : { &isEnableUndo, &isEnableRedo, &isEnableCommit, &isShowSynthesizedPitch, &isShowUserModPitch,
                     &isShowUndoablePitch, &isShowNotePitch, &isNoSequence, &isBusyProcessing })
        v->removeListener (this);
    if (contextMenu != nullptr)
        contextMenu->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void PitchEditorView::setViewRange (ViewRange range)
{
    canvas->viewRange = range;
    canvas->triggerAsyncUpdate();
}

void PitchEditorView::setPopupMenuParent (std::weak_ptr<juce::Component> parent)
{
    popupMenuParent = std::move (parent);
}

void PitchEditorView::resized()
{
    for (auto* c : std::initializer_list<juce::Component*> { canvas.get(), inputLayer.get(), palette.get(), messageBoard.get() })
        c->setBounds (getLocalBounds());
    canvas->triggerAsyncUpdate();
    requestScrollBarRangeReset (model.getProcessor());
    repaint();
}

void PitchEditorView::handleAsyncUpdate()
{
    repaint();
}

void PitchEditorView::valueChanged (juce::Value& v)
{
    const auto flag = [&v] (juce::Value& bound, bool& target) -> bool
    {
        if (! v.refersToSameSourceAs (bound))
            return false;
        target = (bool) bound.getValue();
        return true;
    };
    if (flag (isShowSynthesizedPitch, canvas->showSynthesizedPitch))
        showSynthesized.button->setToggleState (canvas->showSynthesizedPitch, juce::dontSendNotification);
    else if (flag (isShowUserModPitch, canvas->showUserModificationPitch))
        showUserMod.button->setToggleState (canvas->showUserModificationPitch, juce::dontSendNotification);
    else if (flag (isShowUndoablePitch, canvas->showUndoablePitch))
    {
    }
    else if (flag (isShowNotePitch, canvas->showNotePitch))
        showNote.button->setToggleState (canvas->showNotePitch, juce::dontSendNotification);
    else if (v.refersToSameSourceAs (inputMode))
    {
        const int mode = inputMode.getValue();
        inputLayer->setInterceptsMouseClicks ((unsigned int) mode < 3u, true);
        inputLayer->setInputMode (mode);
        return;
    }
    else if (v.refersToSameSourceAs (isNoSequence) || v.refersToSameSourceAs (isBusyProcessing))
    {
        const bool noSequence = isNoSequence.getValue(), busy = isBusyProcessing.getValue();
        messageBoard->setVisible (noSequence || busy);
        if (noSequence)
            messageBoard->label.setText ("No Sequence...", juce::dontSendNotification);
        else if (busy)
            messageBoard->label.setText (getLocalisedText (22), juce::dontSendNotification);
        return;
    }
    else
    {
        return;   // the undo, redo and commit flags are read when the menu is built
    }
    canvas->triggerAsyncUpdate();
}

namespace
{
/** The frames from the first to the last that differ between two curves of one length (empty when none does);
    nothing for curves of different lengths. Values are compared by their bits, so NaN equals itself. */
template <typename Frame>
std::optional<juce::Range<size_t>> differingFrames (const std::vector<Frame>& before, const std::vector<Frame>& after)
{
    if (before.size() != after.size())
        return std::nullopt;
    const auto same = [&] (size_t i)
    {
        if constexpr (std::is_same_v<Frame, float>)
            return std::memcmp (&before[i], &after[i], sizeof (float)) == 0;
        else
            return std::memcmp (&before[i].pitch, &after[i].pitch, sizeof (float)) == 0
                && before[i].applicable == after[i].applicable;
    };
    size_t first = 0, end = after.size();
    while (first < end && same (first))
        ++first;
    while (end > first && same (end - 1))
        --end;
    return juce::Range<size_t> (first, end);
}

/** Hands a curve's new frames to the canvas: only what changed is drawn again when the length stayed. */
template <typename Frame>
void replaceCurve (PitchEditorView::PitchEditCanvas& canvas, std::vector<Frame>& curve, std::vector<Frame> fresh)
{
    const auto changed = differingFrames (curve, fresh);
    curve = std::move (fresh);
    if (changed)
        canvas.framesChanged (*changed);
    else
        canvas.triggerAsyncUpdate();
}
}   // namespace

void PitchEditorView::notePitchChanged()
{
    const std::lock_guard<std::mutex> lock (mutex);
    replaceCurve (*canvas, canvas->notePitch, model.getNotePitch());
}

void PitchEditorView::synthesizedPitchChanged()
{
    const std::lock_guard<std::mutex> lock (mutex);
    replaceCurve (*canvas, canvas->synthesizedPitch, model.getSynthesizedPitch());
}

void PitchEditorView::userModificationPitchChanged()
{
    // Copied for the canvas, which draws no curve of it (the edit tree's curve is drawn instead): no repaint.
    const std::lock_guard<std::mutex> lock (mutex);
    canvas->userModificationPitch = model.getUserModificationPitch();
}

void PitchEditorView::undoablePitchChanged()
{
    const std::lock_guard<std::mutex> lock (mutex);
    replaceCurve (*canvas, canvas->undoablePitch, model.getUndoablePitch());
}

void PitchEditorView::editorDataSetRebuilt()
{
    const std::lock_guard<std::mutex> lock (mutex);
    requestScrollBarRangeReset (model.getProcessor());
}

void PitchEditorView::pitchOffsetChanged()
{
    const std::lock_guard<std::mutex> lock (mutex);
    canvas->pitchOffset = model.getPitchOffset();
    canvas->triggerAsyncUpdate();
}

//==============================================================================
std::unique_ptr<juce::PopupMenu> PitchEditorView::createContextMenu()
{
    auto menu = std::make_unique<juce::PopupMenu>();
    juce::Component::SafePointer<PitchEditorView> self (this);
    const int mode = inputMode.getValue();
    menu->addItem (getLocalisedText (23), true, mode == 1,
                   [self]
                   {
                       if (self != nullptr)
                           self->inputMode = 1;
                   });
    menu->addItem (getLocalisedText (24), true, mode == 2,
                   [self]
                   {
                       if (self != nullptr)
                           self->inputMode = 2;
                   });
    menu->addSeparator();
    const auto command = [self] (int id)
    {
        return [self, id]
        {
            if (self != nullptr)
                self->invoke (id);
        };
    };
    // While another song is on its way the edits of the song shown wait: Clear, Undo and Redo are greyed.
    const bool takes = model.takesEdits();
    menu->addItem (getLocalisedText (25), takes, false, command (PitchEditorCommandTarget::commandClear));
    menu->addSeparator();
    menu->addItem (getLocalisedText (26), takes && (bool) isEnableUndo.getValue(), false,
                   command (PitchEditorCommandTarget::commandUndo));
    menu->addItem (getLocalisedText (27), takes && (bool) isEnableRedo.getValue(), false,
                   command (PitchEditorCommandTarget::commandRedo));
    return menu;
}

void PitchEditorView::openContextMenu()
{
    const auto parent = popupMenuParent.lock();
    if (parent == nullptr)
        return;
    const auto options = juce::PopupMenu::Options()
                             .withMousePosition()
                             .withParentComponent (parent.get())
                             .withDeletionCheck (*this);
    if (contextMenu != nullptr)
        contextMenu->setLookAndFeel (nullptr);
    contextMenu = createContextMenu();
    contextMenu->setLookAndFeel (lookAndFeel.get());
    contextMenu->showMenuAsync (options);
}

void PitchEditorView::invoke (int commandId)
{
    // The target (and the chain of next targets it names) performs the command synchronously.
    commandTarget.invokeDirectly (commandId, false);
    repaint();
}
}   // namespace QO
