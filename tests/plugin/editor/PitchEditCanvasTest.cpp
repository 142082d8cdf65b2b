// The pitch editor's drawing pieces without a model: the input layer's gestures through a real window's peer,
// the canvas's curves as pixels (colours, outlines, offsets, scrolling, what draws nothing), the culled picture
// against drawing every frame, and the menu look.
#include "plugin/editor/PitchEditAction.h"
#include "plugin/editor/PitchEditorView.h"
#include "tests/support/MessagePump.h"
#include "tests/support/RealInput.h"
#include "tests/ui/PixelProbes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>

namespace
{
using Canvas = QO::PitchEditorView::PitchEditCanvas;
using qotest::RealInput;

juce::Array<juce::Point<float>> arrayOf (const std::vector<juce::Point<float>>& points)
{
    juce::Array<juce::Point<float>> a;
    for (const auto& p : points)
        a.add (p);
    return a;
}

/** A canvas that records what the input layer hands it. */
struct RecordingCanvas : QO::IDrawCanvas
{
    void drawPathInput (juce::Rectangle<int> area, const juce::Array<juce::Point<float>>& points) override
    {
        strokes.push_back ({ area, points });
    }
    void eraseRangeInput (juce::Rectangle<int> area, juce::Range<int> xRange) override
    {
        erased.push_back ({ area, xRange });
    }
    std::vector<std::pair<juce::Rectangle<int>, juce::Array<juce::Point<float>>>> strokes;
    bool takesInput() override { return taking; }
    std::vector<std::pair<juce::Rectangle<int>, juce::Range<int>>> erased;
    bool taking = true;
};

/** The input layer alone in a window, with a counter of right clicks. */
struct InputRig
{
    InputRig()
    {
        layer.setSize (300, 200);
        layer.onRightClick = [this] { ++rightClicks; };
    }
    RecordingCanvas canvas;
    QO::DrawPathInputComonent layer { canvas };
    qotest::TestWindow window { layer };
    RealInput input { layer };
    int rightClicks = 0;

    /** Press just beside the first point, then drag through every point and release. */
    void sweep (std::initializer_list<juce::Point<float>> points, int button = juce::ModifierKeys::leftButtonModifier)
    {
        const auto first = *points.begin();
        input.press (layer, first + juce::Point<float> (0.5f, 0.0f), {}, button);
        for (const auto& p : points)
            input.dragTo (layer, p, 1);
        input.release();
    }
};

TEST (PitchEditorInput, GesturesReachTheCanvasAsAcceptedPointsAndSpans)
{
    struct Case
    {
        const char* name;
        int mode;
        std::vector<juce::Point<float>> drag;
        std::vector<juce::Point<float>> points;   ///< pencil: what the canvas receives
        juce::Range<int> span;                    ///< eraser: what the canvas receives
    };
    const Case cases[] = {
        { "pencil: moves of a pixel or less add nothing", 1, { { 50, 50 }, { 50.5f, 50.5f }, { 51, 50 }, { 50, 51 } }, { { 50, 50 } }, {} },
        { "pencil: a first position at (0, 0) is not a point", 1, { { 0.5f, 0.5f }, { 0.8f, 0.4f }, { 5, 5 }, { 9, 5 } }, { { 5, 5 }, { 9, 5 } }, {} },
        { "pencil: every move beyond a pixel", 1, { { 10, 40 }, { 20, 42 }, { 21.5f, 42 }, { 40, 80 } }, { { 10, 40 }, { 20, 42 }, { 21.5f, 42 }, { 40, 80 } }, {} },
        { "eraser: left to right up to the start of the last segment", 2, { { 10, 50 }, { 20, 50 }, { 30, 50 } }, {}, { 10, 20 } },
        { "eraser: right to left", 2, { { 30, 50 }, { 20, 50 }, { 10, 50 } }, {}, { 20, 30 } },
        { "eraser: one point", 2, { { 40, 50 } }, {}, { 40, 40 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InputRig rig;
        rig.layer.setInputMode (c.mode);
        rig.input.press (rig.layer, c.drag.front() + juce::Point<float> (0.25f, 0.0f));
        for (const auto& p : c.drag)
            rig.input.dragTo (rig.layer, p, 1);
        rig.input.release();
        if (c.mode == 1)
        {
            ASSERT_EQ (rig.canvas.strokes.size(), 1u);
            EXPECT_TRUE (rig.canvas.erased.empty());
            EXPECT_EQ (rig.canvas.strokes[0].first, juce::Rectangle<int> (0, 0, 300, 200));
            const auto& got = rig.canvas.strokes[0].second;
            ASSERT_EQ ((size_t) got.size(), c.points.size());
            for (size_t i = 0; i < c.points.size(); ++i)
                EXPECT_EQ (got[(int) i], c.points[i]) << i;
        }
        else
        {
            ASSERT_EQ (rig.canvas.erased.size(), 1u);
            EXPECT_TRUE (rig.canvas.strokes.empty());
            EXPECT_EQ (rig.canvas.erased[0].first, juce::Rectangle<int> (0, 0, 300, 200));
            EXPECT_EQ (rig.canvas.erased[0].second, c.span);
        }
        EXPECT_TRUE (rig.layer.getStrokePoints().isEmpty()) << "the stroke ends at mouse-up";
    }
}

TEST (PitchEditorInput, PressesRightButtonsAndOtherModesHandNothingOver)
{
    for (const int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE (mode);
        InputRig rig;
        rig.layer.setInputMode (mode);
        rig.input.click (rig.layer, { 40, 40 });   // a press without a drag
        EXPECT_EQ (rig.rightClicks, 0);
        rig.input.press (rig.layer, { 60, 60 }, {}, juce::ModifierKeys::rightButtonModifier);
        EXPECT_EQ (rig.rightClicks, 1) << "a right press asks for the menu in every mode";
        rig.input.dragTo (rig.layer, { 120, 90 });
        EXPECT_TRUE (rig.layer.getStrokePoints().isEmpty()) << "a right drag draws nothing";
        rig.input.release();
        rig.sweep ({ { 10, 10 }, { 50, 20 }, { 90, 30 } });
        const auto handed = rig.canvas.strokes.size() + rig.canvas.erased.size();
        EXPECT_EQ (handed, mode == 0 ? 0u : 1u);
        if (mode == 1)
        {
            EXPECT_EQ (rig.canvas.strokes[0].second.size(), 3);
        }
    }
}

TEST (PitchEditorInput, CursorsShowTheToolAndModeZeroTheDefault)
{
    InputRig rig;
    EXPECT_EQ (rig.layer.getMouseCursor(), rig.layer.getPencilCursor());
    EXPECT_NE (rig.layer.getPencilCursor(), juce::MouseCursor());
    rig.layer.setInputMode (2);
    EXPECT_EQ (rig.layer.getMouseCursor(), rig.layer.getEraserCursor());
    EXPECT_NE (rig.layer.getEraserCursor(), rig.layer.getPencilCursor());
    rig.layer.setInputMode (0);
    EXPECT_EQ (rig.layer.getMouseCursor(), juce::MouseCursor());
}

TEST (PitchEditorInput, ASecondSourceReplacesTheStrokeAndOnlyItsOwnReleaseEndsIt)
{
    // The second source is the peer's pen: the framework makes no touch sources on Linux.
    InputRig rig;
    auto& peer = *rig.layer.getPeer();
    const auto touch = [&] (juce::Point<float> p, bool down)
    {
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::pen, p,
                               down ? juce::ModifierKeys().withFlags (juce::ModifierKeys::leftButtonModifier)
                                    : juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               juce::Time::currentTimeMillis(), {}, 0);
        qotest::pumpMessages (5);
    };
    rig.input.press (rig.layer, { 10, 10 });
    rig.input.dragTo (rig.layer, { 20, 10 }, 1);
    rig.input.dragTo (rig.layer, { 30, 10 }, 1);
    touch ({ 100, 100 }, false);   // the pen comes near, then touches
    touch ({ 100, 100 }, true);
    touch ({ 110, 120 }, true);
    touch ({ 130, 140 }, true);
    EXPECT_EQ (rig.layer.getStrokePoints(), arrayOf ({ { 110, 120 }, { 130, 140 } }));
    rig.input.release();   // the mouse's release: its stroke was replaced, so nothing goes
    EXPECT_TRUE (rig.canvas.strokes.empty());
    touch ({ 130, 140 }, false);
    ASSERT_EQ (rig.canvas.strokes.size(), 1u);
    EXPECT_EQ (rig.canvas.strokes[0].second, arrayOf ({ { 110, 120 }, { 130, 140 } }));
}

TEST (PitchEditorInput, WhileTheCanvasTakesNoInputTheToolsDrawNothingAndHandNothingOver)
{
    // The canvas takes no gesture (another song is on its way): a stroke or a sweep draws no preview and reaches no
    // canvas, and one begun before is dropped, preview and all. Once the canvas takes gestures again they work.
    for (const int mode : { 1, 2 })
    {
        SCOPED_TRACE (mode);
        for (const bool stopsMidway : { false, true })
        {
            SCOPED_TRACE (stopsMidway ? "stops taking input during the drag" : "takes none from the start");
            InputRig rig;
            rig.layer.setInputMode (mode);
            rig.canvas.taking = stopsMidway;
            rig.input.press (rig.layer, { 19.5f, 100.5f });
            rig.input.dragTo (rig.layer, { 20.0f, 100.5f }, 1);
            rig.input.dragTo (rig.layer, { 60.0f, 100.5f }, 1);
            rig.canvas.taking = false;
            rig.input.dragTo (rig.layer, { 100.0f, 100.5f }, 1);
            EXPECT_TRUE (qotest::nothingPaintedIn (qotest::snapshotOf (rig.layer), { 0, 0, 300, 200 }));
            rig.input.release();
            EXPECT_TRUE (rig.canvas.strokes.empty());
            EXPECT_TRUE (rig.canvas.erased.empty());

            rig.canvas.taking = true;
            rig.sweep ({ { 10, 10 }, { 50, 20 }, { 90, 30 } });
            EXPECT_EQ (rig.canvas.strokes.size() + rig.canvas.erased.size(), 1u);
        }
    }
}

TEST (PitchEditorInput, PreviewsPaintTheStrokeAndTheBandAndDragsRepaintOnlyWhatChanged)
{
    // Pencil: the stroke's outline in orange; eraser: a white band from the first point to the last segment's start.
    for (const int mode : { 1, 2 })
    {
        SCOPED_TRACE (mode);
        InputRig rig;
        rig.layer.setInputMode (mode);
        rig.input.press (rig.layer, { 19.5f, 100.5f });
        for (const float x : { 20.0f, 60.0f, 100.0f })
            rig.input.dragTo (rig.layer, { x, 100.5f }, 1);
        const auto image = qotest::snapshotOf (rig.layer);
        if (mode == 1)
        {
            EXPECT_TRUE (qotest::pixelNear (image, 80, 100, juce::Colour (QO::DrawPathInputComonent::strokeColour), 2));
            EXPECT_TRUE (qotest::nothingPaintedIn (image, { 0, 0, 300, 95 }));
        }
        else
        {
            for (const int y : { 0, 100, 199 })
            {
                EXPECT_TRUE (qotest::pixelNear (image, 40, y, juce::Colour (QO::DrawPathInputComonent::eraserColour), 3));
                EXPECT_TRUE (qotest::nothingPaintedIn (image, { 61, y, 200, 1 })) << "the last segment is not erased";
            }
        }
        rig.input.release();
    }

    // What one drag event asks to repaint: the new segment's neighbourhood, or the band's old and new bounds.
    struct RepaintRecorder : juce::Component
    {
        void paint (juce::Graphics& g) override { areas.add (g.getClipBounds()); }
        juce::RectangleList<int> areas;
    };
    RecordingCanvas canvas;
    RepaintRecorder parent;
    parent.setSize (1200, 400);
    QO::DrawPathInputComonent layer (canvas);
    layer.setBounds (parent.getLocalBounds());
    parent.addAndMakeVisible (layer);
    qotest::TestWindow window (parent);
    RealInput input (parent);
    input.press (layer, { 99.5f, 200 });
    for (float x = 100.0f; x <= 1000.0f; x += 100.0f)
        input.dragTo (layer, { x, 200 }, 1);
    // A window's own repaint (an expose arriving late under load) can land in any one try; a drag that repainted
    // the whole canvas would show in every try.
    juce::Rectangle<int> smallest (0, 0, 10000, 10000);
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        qotest::pumpMessages (100);
        parent.areas.clear();
        input.dragTo (layer, { 1010.0f + 10.0f * (float) attempt, 210 }, 1);
        qotest::pumpMessagesUntil ([&] { return ! parent.areas.isEmpty(); }, qotest::kPatientWaitMs);
        const auto repainted = parent.areas.getBounds();
        if (! repainted.isEmpty()
            && (juce::int64) repainted.getWidth() * repainted.getHeight() < (juce::int64) smallest.getWidth() * smallest.getHeight())
            smallest = repainted;
    }
    EXPECT_LE (smallest.getWidth(), 40) << smallest.toString();
    EXPECT_LE (smallest.getHeight(), 40) << smallest.toString();
    input.release();
}

//==============================================================================
/** The model's side of the canvas: an edit tree, a busy flag and the gestures it was given. */
struct RecordingDelegate : QO::IViewToModelProcessDelegate
{
    void processDrawnPath (juce::Rectangle<int> bounds, const juce::Array<juce::Point<float>>& points, QO::ViewRange r) override
    {
        paths.push_back ({ bounds, points, r });
    }
    void processErasedRange (juce::Rectangle<int>, juce::Range<int> span, QO::ViewRange r) override
    {
        spans.push_back ({ span, r });
    }
    const juce::ValueTree& getEditorDataSet() override { return tree; }
    bool isBusyProcessing() override { return busy; }
    bool takesEdits() override { return taking; }
    bool taking = true;

    struct Path
    {
        juce::Rectangle<int> bounds;
        juce::Array<juce::Point<float>> points;
        QO::ViewRange range;
    };
    std::vector<Path> paths;
    std::vector<std::pair<juce::Range<int>, QO::ViewRange>> spans;
    juce::ValueTree tree { QO::PitchEditIds::editSequenceState };
    bool busy = false;
};

/** A 200 x 101 canvas over 0..1 s, pitch 0 at the bottom edge and 10100 at the top: frame k at x = k, pitch
    p at y = 101 - p / 100 (5050 on the centre line of row 50). */
QO::ViewRange probeRange (double t0 = 0.0)
{
    QO::ViewRange r;
    r.totalTimeRange = { 0.0, 10.0 };
    r.visibleTimeRange = { t0, t0 + 1.0 };
    r.totalPitchRange = { 0.0, 10100.0 };
    r.visibleVerticalRange = { 0.0, 10100.0 };
    return r;
}

struct CanvasRig
{
    CanvasRig()
    {
        canvas.setSize (200, 101);
        canvas.viewRange = probeRange();
    }
    juce::Image draw()
    {
        canvas.handleAsyncUpdate();
        return qotest::snapshotOf (canvas);
    }
    /** An edited curve of n frames at the pitches given (the tree and the undoable pitch alike). */
    void edited (const std::vector<float>& pitches, const std::vector<bool>& applicable)
    {
        canvas.undoablePitch.clear();
        juce::ValueTree data (QO::PitchEditIds::pitchSequenceEditData);
        for (size_t i = 0; i < pitches.size(); ++i)
        {
            canvas.undoablePitch.push_back ({ pitches[i], 0.0f, applicable[i] });
            data.appendChild (juce::ValueTree (QO::PitchEditIds::pitchElement, { { QO::PitchEditIds::index, (int) i },
                                                                                  { QO::PitchEditIds::pitchCent, (double) pitches[i] },
                                                                                  { QO::PitchEditIds::edited, (bool) applicable[i] } }),
                              nullptr);
        }
        delegate.tree.removeAllChildren (nullptr);
        delegate.tree.appendChild (data, nullptr);
    }
    RecordingDelegate delegate;
    Canvas canvas { delegate };
};

const juce::Colour outline (Canvas::outlineColour);

TEST (PitchEditCanvas, EachCurveIsDrawnInItsColourOverItsOutline)
{
    struct Case
    {
        const char* name;
        bool Canvas::*flag;
        juce::uint32 colour;
    };
    const Case cases[] = {
        { "note pitch", &Canvas::showNotePitch, Canvas::notePitchColour },
        { "synthesized pitch", &Canvas::showSynthesizedPitch, Canvas::synthesizedPitchColour },
        { "edit tree", &Canvas::showUserModificationPitch, Canvas::editedPitchColour },
        { "undoable pitch", &Canvas::showUndoablePitch, Canvas::editedPitchColour },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CanvasRig rig;
        const std::vector<float> flat (300, 5050.0f);
        rig.canvas.notePitch = flat;
        rig.canvas.synthesizedPitch.assign (300, { 5050.0f, 0.0f, false });
        rig.edited (flat, std::vector<bool> (300, true));
        EXPECT_TRUE (qotest::nothingPaintedIn (rig.draw(), { 0, 0, 200, 101 })) << "every flag off draws nothing";

        rig.canvas.*(c.flag) = true;
        const auto image = rig.draw();
        // The curve's 3-pixel band (rows 49..51) over the outline's 5-pixel band (rows 48..52, half rows 47, 53).
        const auto centre = qotest::composite (outline, juce::Colour (c.colour));
        for (const int y : { 49, 50, 51 })
            EXPECT_TRUE (qotest::pixelNear (image, 100, y, centre, 2)) << y;
        for (const int y : { 48, 52 })
            EXPECT_TRUE (qotest::pixelNear (image, 100, y, outline, 2)) << y;
        EXPECT_TRUE (qotest::nothingPaintedIn (image, { 0, 0, 200, 46 }));
        EXPECT_TRUE (qotest::nothingPaintedIn (image, { 0, 55, 200, 46 }));

        rig.delegate.busy = true;
        EXPECT_TRUE (qotest::nothingPaintedIn (rig.draw(), { 0, 0, 200, 101 })) << "busy draws nothing";
    }
}

TEST (PitchEditCanvas, EditedCurvesNeedTwoNeighboursAndFollowTheKey)
{
    CanvasRig rig;
    rig.canvas.showUndoablePitch = rig.canvas.showUserModificationPitch = rig.canvas.showNotePitch = true;
    std::vector<bool> lone (300, false);
    lone[100] = true;
    rig.edited (std::vector<float> (300, 5050.0f), lone);
    EXPECT_TRUE (qotest::nothingPaintedIn (rig.draw(), { 0, 0, 200, 101 })) << "a lone edited frame draws nothing";

    // Edited frames 50..150 at 5050 and the note pitch at 5050: key +2 lifts only the edited curves 200 cents.
    std::vector<bool> run (300, false);
    for (int i = 50; i <= 150; ++i)
        run[(size_t) i] = true;
    rig.edited (std::vector<float> (300, 5050.0f), run);
    rig.canvas.notePitch.assign (300, 5050.0f);
    rig.canvas.pitchOffset = 2;
    const auto image = rig.draw();
    const auto edited = qotest::composite (outline, juce::Colour (Canvas::editedPitchColour));
    const auto note = qotest::composite (outline, juce::Colour (Canvas::notePitchColour));
    EXPECT_TRUE (qotest::pixelNear (image, 100, 48, edited, 2));   // 5250 cents: row 48
    EXPECT_TRUE (qotest::pixelNear (image, 20, 50, note, 2));      // the note where it was
    EXPECT_TRUE (qotest::pixelNear (image, 180, 50, note, 2));
    EXPECT_FALSE (qotest::pixelNear (image, 100, 52, edited, 40)) << "nothing edited at the stored height";
}

TEST (PitchEditCanvas, TheRangesPlaceFramesAndPitchesAndUnusableRangesDrawNothing)
{
    // Frames below 250 at 3050 cents (row 70), the rest at 7050 (row 30).
    CanvasRig rig;
    rig.canvas.showUndoablePitch = true;
    std::vector<float> pitches (600, 3050.0f);
    for (size_t i = 250; i < pitches.size(); ++i)
        pitches[i] = 7050.0f;
    rig.edited (pitches, std::vector<bool> (600, true));
    const auto curve = qotest::composite (outline, juce::Colour (Canvas::editedPitchColour));

    auto image = rig.draw();   // 0..1 s: the step lies beyond the right edge
    EXPECT_TRUE (qotest::pixelNear (image, 180, 70, curve, 2));
    EXPECT_TRUE (qotest::nothingPaintedIn (image, { 0, 20, 200, 20 }));

    rig.canvas.viewRange = probeRange (1.0);   // frame 200 at x = 0, the step between x = 49 and 50
    image = rig.draw();
    EXPECT_TRUE (qotest::pixelNear (image, 30, 70, curve, 2));
    EXPECT_TRUE (qotest::pixelNear (image, 70, 30, curve, 2));
    EXPECT_TRUE (qotest::nothingPaintedIn (image, { 70, 60, 130, 20 }));

    // The vertical bar at the top of its range (vs = vs0) puts the total range's top, 10100, at y = 0 (as above);
    // scrolled down by 2000 cents the top shows 8100 and every curve sits 20 rows higher.
    auto r = probeRange (1.0);
    r.visibleVerticalRange = { 2000.0, 12100.0 };
    rig.canvas.viewRange = r;
    image = rig.draw();
    EXPECT_TRUE (qotest::pixelNear (image, 70, 10, curve, 2));   // 8100 at the top: 7050 on row 10
    EXPECT_TRUE (qotest::pixelNear (image, 30, 50, curve, 2));

    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Unusable
    {
        const char* name;
        std::function<void (QO::ViewRange&)> change;
    };
    const Unusable unusable[] = {
        { "all zero", [] (QO::ViewRange& v) { v = {}; } },
        { "no time span", [] (QO::ViewRange& v) { v.visibleTimeRange = { 1.0, 1.0 }; } },
        { "time backwards", [] (QO::ViewRange& v) { v.visibleTimeRange = { 1.0, 0.0 }; } },
        { "no pitch span", [] (QO::ViewRange& v) { v.visibleVerticalRange = { 500.0, 500.0 }; } },
        { "non-finite time", [=] (QO::ViewRange& v) { v.visibleTimeRange = { 0.0, nan }; } },
        { "non-finite pitch", [=] (QO::ViewRange& v) { v.totalPitchRange = { -inf, 10100.0 }; } },
    };
    for (const auto& u : unusable)
    {
        SCOPED_TRACE (u.name);
        auto v = probeRange();
        u.change (v);
        rig.canvas.viewRange = v;
        EXPECT_TRUE (qotest::nothingPaintedIn (rig.draw(), { 0, 0, 200, 101 }));
    }
}

/** A song of random-walk pitch with every curve shown: notes on the semitones below the walk, the sung walk,
    and an edit 300 cents above it that applies in two of every three runs of 50 frames. A vibrato of some cents
    swings the sung and edited curves up and down every few frames, many times within a pixel column of a
    zoomed-out view. */
void fillWithARandomWalk (CanvasRig& rig, int frames, std::mt19937& random, float vibratoCents = 0.0f)
{
    rig.canvas.notePitch.resize (frames);
    rig.canvas.synthesizedPitch.resize (frames);
    std::vector<float> edited (frames);
    std::vector<bool> applicable (frames);
    float walk = 3000.0f;
    for (int i = 0; i < frames; ++i)
    {
        walk = std::clamp (walk + (float) ((int) (random() % 41) - 20), -2000.0f, 9000.0f);
        rig.canvas.notePitch[(size_t) i] = (float) (int) (walk / 100.0f) * 100.0f;
        const float sung = walk + vibratoCents * std::sin ((float) i * 0.9f);
        rig.canvas.synthesizedPitch[(size_t) i] = { sung, 0.0f, false };
        edited[(size_t) i] = sung + 300.0f;
        applicable[(size_t) i] = (i / 50) % 3 != 0;
    }
    rig.edited (edited, applicable);
    rig.canvas.showNotePitch = rig.canvas.showSynthesizedPitch = rig.canvas.showUserModificationPitch =
        rig.canvas.showUndoablePitch = true;
}

/** Jumps of an octave between neighbouring frames: every seventh frame of each curve an octave up, so steep
    segments cross strips' sides. */
void addOctaveJumps (CanvasRig& rig)
{
    const auto data = rig.delegate.tree.getChildWithName (QO::PitchEditIds::pitchSequenceEditData);
    for (size_t i = 3; i < rig.canvas.notePitch.size(); i += 7)
    {
        rig.canvas.notePitch[i] += 1200.0f;
        rig.canvas.synthesizedPitch[i].pitch += 1200.0f;
        rig.canvas.undoablePitch[i].pitch += 1200.0f;
        data.getChild ((int) i).setProperty (QO::PitchEditIds::pitchCent, (double) rig.canvas.undoablePitch[i].pitch, nullptr);
    }
}

TEST (PitchEditCanvas, DrawingOnlyTheReachableFramesGivesThePictureOfEveryFrame)
{
    std::mt19937 random (41);
    std::uniform_real_distribution<float> pitch (-2400.0f, 9600.0f);
    const int frames = 4000;   // 20 s: enough for views inside, across and beyond the song at every zoom
    CanvasRig rig;
    rig.canvas.setSize (640, 360);

    // Views of more than four frames per pixel column stroke a column's first, last, lowest and highest frames
    // only (round 0 shows six frames a column): the wide vibrato puts frames far apart in one column.
    // Then the wide vibrato, then octave jumps between neighbouring frames.
    for (int round = 0; round < 24; ++round)
    {
        if (round % 8 == 0)
            fillWithARandomWalk (rig, frames, random, round == 8 ? 400.0f : 0.0f);
        if (round == 16)
            addOctaveJumps (rig);
        QO::ViewRange r;
        const double span = round % 8 == 0 ? 20.0 : std::pow (10.0, -2.0 + 4.0 * (random() % 1000) / 1000.0);
        const double t0 = round % 8 == 0 ? 0.0 : -5.0 + (random() % 2900) / 100.0;
        r.visibleTimeRange = { t0, t0 + span };
        r.totalPitchRange = { -2400.0, 12000.0 };
        const double v0 = (random() % 10000) * 1.0;
        r.visibleVerticalRange = { v0, v0 + 200.0 + (random() % 8000) };
        rig.canvas.viewRange = r;
        SCOPED_TRACE (juce::String (t0) + " + " + juce::String (span));

        juce::Image culled (juce::Image::ARGB, 640, 360, true, juce::SoftwareImageType());
        juce::Image every (juce::Image::ARGB, 640, 360, true, juce::SoftwareImageType());
        {
            juce::Graphics g (culled);
            rig.canvas.drawCurves (g, 640, 360, false);
        }
        {
            juce::Graphics g (every);
            rig.canvas.drawCurves (g, 640, 360, true);
        }
        // Up to four frames a column: the same bytes. More: every pixel of each picture lies, channel by channel
        // (premultiplied, as they are composited) and within 16 levels, between the lowest and highest of the
        // other's pixel and its left and right neighbours. A curve's edges may move by less than a pixel sideways
        // and their shading change a little where a column's frames were left out; a curve moved up or down, a
        // gap or a stray segment breaks the rule.
        const bool thinned = span / 0.005 / 640.0 > 4.0;
        const juce::Image::BitmapData culledData (culled, juce::Image::BitmapData::readOnly),
            everyData (every, juce::Image::BitmapData::readOnly);
        const auto channels = [] (const juce::Image::BitmapData& d, int x, int y)
        {
            const auto p = *reinterpret_cast<const juce::PixelARGB*> (d.getPixelPointer (x, y));
            return std::array<int, 4> { p.getAlpha(), p.getRed(), p.getGreen(), p.getBlue() };
        };
        const auto withinNeighbours = [&] (const juce::Image::BitmapData& image, const juce::Image::BitmapData& other,
                                           int x, int y)
        {
            const auto v = channels (image, x, y);
            std::array<int, 4> low { 255, 255, 255, 255 }, high {};
            for (int dx = std::max (0, x - 1); dx <= std::min (639, x + 1); ++dx)
            {
                const auto o = channels (other, dx, y);
                for (size_t c = 0; c < 4; ++c)
                    low[c] = std::min (low[c], o[c]), high[c] = std::max (high[c], o[c]);
            }
            int excess = 0;
            for (size_t c = 0; c < 4; ++c)
                excess = std::max ({ excess, low[c] - v[c], v[c] - high[c] });
            return excess <= 16;
        };
        int differing = 0, outsideNeighbours = 0;
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 640; ++x)
            {
                if (channels (culledData, x, y) == channels (everyData, x, y))
                    continue;
                ++differing;
                if (thinned && ! (withinNeighbours (culledData, everyData, x, y) && withinNeighbours (everyData, culledData, x, y)))
                    ++outsideNeighbours;
            }
        if (thinned)
            EXPECT_EQ (outsideNeighbours, 0) << differing << " pixels differ";
        else
            EXPECT_EQ (differing, 0);
    }
}

TEST (PitchEditCanvas, APictureRedrawnWhereFramesChangedIsTheOneDrawnWhole)
{
    // 5 s of frames over ten strips: zoomed out, a strip holds 100 frames; zoomed in, 32, a pixel each. A gentle
    // walk, a wide vibrato and octave jumps between neighbouring frames: steep segments cross the strips' sides.
    for (const int shape : { 0, 1, 2 })
    {
        SCOPED_TRACE (shape == 0 ? "gentle walk" : shape == 1 ? "wide vibrato" : "octave jumps");
        std::mt19937 random (43);
        const int frames = 1000, width = 320, height = 120;
        CanvasRig rig;
        rig.canvas.setSize (width, height);
        fillWithARandomWalk (rig, frames, random, shape == 1 ? 400.0f : 0.0f);
        if (shape == 2)
            addOctaveJumps (rig);
        const auto drawnWhole = [&]
        {
            juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
            juce::Graphics g (image);
            rig.canvas.drawCurves (g, width, height, false);
            return image;
        };
        // The rows that differ, compared byte for byte.
        const auto sameImage = [] (const juce::Image& a, const juce::Image& b)
        {
            const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
            int differing = 0;
            for (int y = 0; y < a.getHeight(); ++y)
                differing += std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) a.getWidth() * 4) != 0 ? 1 : 0;
            return differing;
        };
        const auto data = rig.delegate.tree.getChildWithName (QO::PitchEditIds::pitchSequenceEditData);

        // Zoomed out over the whole song, and over 1.6 s.
        for (const double span : { 5.0, 1.6 })
        {
            SCOPED_TRACE (span);
            QO::ViewRange r;
            const double start = span < 5.0 ? 2.0 : 0.0;
            r.visibleTimeRange = { start, start + span };
            r.totalPitchRange = { -2400.0, 12000.0 };
            r.visibleVerticalRange = { 2000.0, 12000.0 };
            rig.canvas.viewRange = r;
            rig.canvas.handleUpdateNowIfNeeded();
            rig.canvas.handleAsyncUpdate();
            const int wholeDraws = rig.canvas.getCurvePictureDraws(), partialDraws = rig.canvas.getPartialPictureDraws();
            EXPECT_EQ (sameImage (qotest::snapshotOf (rig.canvas), drawnWhole()), 0);
            EXPECT_EQ (rig.canvas.getCurvePictureDraws(), wholeDraws + 1);

            // Strokes, erasures and a run made applicable: the frames change in the curve and the tree alike, from a
            // lone frame to runs across several strips. The first runs start or end a pixel or less inside a strip,
            // so that what a changed segment draws across that strip's side is on the neighbouring strip.
            const int shownFrom = (int) std::lround (r.visibleTimeRange.getStart() / 0.005),
                      shown = (int) std::lround (span / 0.005);
            const auto frameAt = [&] (int x) { return shownFrom + (int) std::lround ((double) x * shown / width); };
            const int framesPerPixel = (shown + width - 1) / width;
            for (int edit = 0; edit < 8; ++edit)
            {
                int first = shownFrom + (int) (random() % (unsigned) (shown - 100));
                int count = edit == 0 ? 1 : 1 + (int) (random() % 100);
                if (edit == 1 || edit == 3)   // the frame before the first on a strip's left side
                    first = frameAt (32 * (edit + 1)) + 1;
                else if (edit == 2 || edit == 4)   // the frame after the last just before a strip's right side
                    first = frameAt (32 * (edit + 4)) - framesPerPixel - count;
                const bool erase = edit % 3 == 1;
                for (int i = first; i < first + count; ++i)
                {
                    const float p = erase ? rig.canvas.undoablePitch[(size_t) i].pitch : 6000.0f + (float) (random() % 900);
                    rig.canvas.undoablePitch[(size_t) i] = { p, 0.0f, ! erase };
                    auto element = data.getChild (i);
                    element.setProperty (QO::PitchEditIds::pitchCent, (double) p, nullptr);
                    element.setProperty (QO::PitchEditIds::edited, ! erase, nullptr);
                }
                rig.canvas.framesChanged ({ (size_t) first, (size_t) (first + count) });
                EXPECT_EQ (sameImage (qotest::snapshotOf (rig.canvas), drawnWhole()), 0)
                    << "frames " << first << " + " << count;
            }
            EXPECT_EQ (rig.canvas.getCurvePictureDraws(), wholeDraws + 1) << "no edit drew the whole picture again";
            EXPECT_GE (rig.canvas.getPartialPictureDraws(), partialDraws + 1);
        }

        // An element written in the tree alone is found by the canvas, which draws its strips again.
        rig.canvas.showNotePitch = rig.canvas.showSynthesizedPitch = rig.canvas.showUndoablePitch = false;
        rig.canvas.handleAsyncUpdate();
        qotest::snapshotOf (rig.canvas);
        for (int i = 480; i < 520; ++i)
        {
            auto element = data.getChild (i);
            element.setProperty (QO::PitchEditIds::pitchCent, 9000.0, nullptr);
            element.setProperty (QO::PitchEditIds::edited, true, nullptr);
        }
        EXPECT_EQ (sameImage (qotest::snapshotOf (rig.canvas), drawnWhole()), 0);
    }
}

TEST (PitchEditCanvas, AChangeRewritesOnlyThePictureStripsItReaches)
{
    // A GL frame uploads again every picture whose pixels were written: an edit must write only the strips its
    // segments reach, while the canvas still shows the picture drawn whole.
    struct Watcher : juce::ImagePixelData::Listener
    {
        void imageDataChanged (juce::ImagePixelData* data) override { changed.insert (data); }
        void imageDataBeingDeleted (juce::ImagePixelData*) override {}
        std::set<juce::ImagePixelData*> changed;
    };
    std::mt19937 random (7);
    const int frames = 1000, width = 320, height = 120;
    CanvasRig rig;
    rig.canvas.setSize (width, height);
    fillWithARandomWalk (rig, frames, random);
    QO::ViewRange r;
    r.visibleTimeRange = { 0.0, 5.0 };
    r.totalPitchRange = { -2400.0, 12000.0 };
    r.visibleVerticalRange = { 2000.0, 12000.0 };
    rig.canvas.viewRange = r;
    rig.draw();
    const auto data = rig.delegate.tree.getChildWithName (QO::PitchEditIds::pitchSequenceEditData);
    const struct
    {
        int first, count;
    } edits[] = { { 500, 1 }, { 10, 40 }, { 300, 150 }, { 960, 40 } };
    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.first);
        const auto& strips = rig.canvas.getPictureStrips();
        ASSERT_EQ (strips.size(), (size_t) width / Canvas::stripPixels);
        Watcher watcher;
        for (const auto& strip : strips)
            strip.getPixelData()->listeners.add (&watcher);
        for (int i = edit.first; i < edit.first + edit.count; ++i)
        {
            const float p = 7000.0f + (float) (random() % 900);
            rig.canvas.undoablePitch[(size_t) i] = { p, 0.0f, true };
            data.getChild (i).setProperty (QO::PitchEditIds::pitchCent, (double) p, nullptr);
            data.getChild (i).setProperty (QO::PitchEditIds::edited, true, nullptr);
        }
        rig.canvas.framesChanged ({ (size_t) edit.first, (size_t) (edit.first + edit.count) });
        const auto shown = qotest::snapshotOf (rig.canvas);
        for (const auto& strip : strips)
            strip.getPixelData()->listeners.remove (&watcher);

        // The frames' segments span x of the frame before the first to the frame after the last (a frame is
        // 0.32 px); a stroke reaches a few pixels beyond, so only the strips within a strip of that are written.
        const float left = (float) (edit.first - 1) * 0.32f, right = (float) (edit.first + edit.count) * 0.32f;
        EXPECT_FALSE (watcher.changed.empty());
        for (size_t k = 0; k < strips.size(); ++k)
        {
            const float stripLeft = (float) k * Canvas::stripPixels;
            if (stripLeft + 2.0f * Canvas::stripPixels < left || stripLeft - Canvas::stripPixels > right)
            {
                EXPECT_EQ (watcher.changed.count (strips[k].getPixelData()), 0u) << "strip " << k;
            }
        }
        juce::Image whole (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        {
            juce::Graphics g (whole);
            rig.canvas.drawCurves (g, width, height, false);
        }
        const juce::Image::BitmapData a (shown, juce::Image::BitmapData::readOnly), b (whole, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < height; ++y)
            ASSERT_EQ (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) width * 4), 0) << "row " << y;
    }
}

TEST (PitchEditCanvas, PaintHandsOnlyTheRowsDrawnIntoAndLeavesEmptyStripsUntouched)
{
    // Inside a GL frame every picture drawn is blended over its whole clip, and every picture written to is
    // uploaded again: paint must draw each strip only over the rows its curves were drawn into, none where
    // nothing was, and drawing the picture again must not write strips that stay clear.
    struct ClipRecorder : juce::LowLevelGraphicsSoftwareRenderer
    {
        using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
        void drawImage (const juce::Image& image, const juce::AffineTransform& t) override
        {
            clips.push_back (getClipBounds());
            juce::LowLevelGraphicsSoftwareRenderer::drawImage (image, t);
        }
        std::vector<juce::Rectangle<int>> clips;
    };
    struct Watcher : juce::ImagePixelData::Listener
    {
        void imageDataChanged (juce::ImagePixelData* data) override { changed.insert (data); }
        void imageDataBeingDeleted (juce::ImagePixelData*) override {}
        std::set<juce::ImagePixelData*> changed;
    };
    // 200 frames over 200 px (seven strips, the last 8 px wide); pitch 0 at the bottom of 400 rows, 10100 at the top.
    const int width = 200, height = 400, frames = 200;
    const struct
    {
        const char* name;
        std::function<float (int)> pitch;
        std::function<bool (int)> applicable;
    } cases[] = {
        { "flat over the first half", [] (int) { return 5050.0f; }, [] (int i) { return i < 90; } },
        { "a ramp up over the second half", [] (int i) { return 500.0f + 45.0f * (float) i; }, [] (int i) { return i >= 100; } },
        { "an octave's jump every 20 frames", [] (int i) { return (i / 20) % 2 == 0 ? 3000.0f : 4200.0f; },
          [] (int i) { return i < 150; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CanvasRig rig;
        rig.canvas.setSize (width, height);
        std::vector<float> pitches;
        std::vector<bool> applicable;
        for (int i = 0; i < frames; ++i)
        {
            pitches.push_back (c.pitch (i));
            applicable.push_back (c.applicable (i));
        }
        rig.edited (pitches, applicable);
        rig.canvas.showUndoablePitch = true;
        const auto shown = rig.draw();

        // The rows of each strip holding a drawn pixel.
        const int stripCount = (width + Canvas::stripPixels - 1) / Canvas::stripPixels;
        std::vector<juce::Range<int>> drawn ((size_t) stripCount);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (shown.getPixelAt (x, y).getAlpha() != 0)
                {
                    auto& rows = drawn[(size_t) (x / Canvas::stripPixels)];
                    rows = rows.isEmpty() ? juce::Range<int> (y, y + 1) : rows.getUnionWith ({ y, y + 1 });
                }

        juce::Image target (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        ClipRecorder recorder (target);
        {
            juce::Graphics g (recorder);
            rig.canvas.paint (g);
        }
        // A strip's rows come from the segments that reach it from a few pixels beyond its sides: those drawn
        // in it and its neighbours, within a strip's width above and below.
        const auto unite = [] (juce::Range<int> a, juce::Range<int> b) { return a.isEmpty() ? b : b.isEmpty() ? a : a.getUnionWith (b); };
        std::vector<juce::Range<int>> near ((size_t) stripCount);
        for (int k = 0; k < stripCount; ++k)
            for (int n = std::max (0, k - 1); n <= std::min (stripCount - 1, k + 1); ++n)
                near[(size_t) k] = unite (near[(size_t) k], drawn[(size_t) n]);
        std::vector<int> drawsPerStrip ((size_t) stripCount);
        for (const auto& clip : recorder.clips)
        {
            const int k = clip.getX() / Canvas::stripPixels;
            ASSERT_TRUE (k >= 0 && k < stripCount) << clip.toString();
            ++drawsPerStrip[(size_t) k];
            EXPECT_LE (clip.getRight(), std::min (width, (k + 1) * Canvas::stripPixels)) << "strip " << k;
            ASSERT_FALSE (near[(size_t) k].isEmpty()) << "strip " << k << " is clear but was drawn over " << clip.toString();
            EXPECT_TRUE (drawn[(size_t) k].isEmpty() || clip.getVerticalRange().contains (drawn[(size_t) k]))
                << "strip " << k << ": " << clip.toString();
            EXPECT_GE (clip.getY(), near[(size_t) k].getStart() - Canvas::stripPixels) << "strip " << k;
            EXPECT_LE (clip.getBottom(), near[(size_t) k].getEnd() + Canvas::stripPixels) << "strip " << k;
        }
        int clearStrips = 0;
        for (int k = 0; k < stripCount; ++k)
        {
            EXPECT_LE (drawsPerStrip[(size_t) k], 1) << "strip " << k;
            if (! drawn[(size_t) k].isEmpty())
            {
                EXPECT_EQ (drawsPerStrip[(size_t) k], 1) << "strip " << k;
            }
            if (near[(size_t) k].isEmpty())
            {
                EXPECT_EQ (drawsPerStrip[(size_t) k], 0) << "strip " << k;
                ++clearStrips;
            }
        }
        EXPECT_GT (clearStrips, 0) << "each case leaves strips clear";

        // The whole picture drawn again: the strips that stay clear are not written.
        Watcher watcher;
        const auto& strips = rig.canvas.getPictureStrips();
        for (const auto& strip : strips)
            strip.getPixelData()->listeners.add (&watcher);
        const auto again = rig.draw();
        for (const auto& strip : strips)
            strip.getPixelData()->listeners.remove (&watcher);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ (again.getPixelAt (x, y).getARGB(), shown.getPixelAt (x, y).getARGB()) << x << ", " << y;
        for (int k = 0; k < stripCount; ++k)
        {
            if (! drawn[(size_t) k].isEmpty())
            {
                EXPECT_EQ (watcher.changed.count (strips[(size_t) k].getPixelData()), 1u) << "strip " << k;
            }
            if (near[(size_t) k].isEmpty())
            {
                EXPECT_EQ (watcher.changed.count (strips[(size_t) k].getPixelData()), 0u) << "strip " << k;
            }
        }
    }
}

TEST (PitchEditCanvas, ThePicturesOfLongCurvesKeepTheirBytes)
{
    // The canvas's pictures of four curves over a 1280 x 720 view, as FNV-1a checksums of their pixels: from a
    // few frames a pixel column to more than five (the columns thinned), flat walks, a wide vibrato and octave
    // jumps, the key at +2. Any change of the rasteriser or of the strips' drawing that moves one byte shows,
    // whether paint draws the strips on its own thread or spreads them over helpers.
    const struct
    {
        int frames;
        float vibratoCents;
        bool octaveJumps;
        uint64_t checksum;
    } cases[] = {
        { 300, 0.0f, false, 0x9f74d5e09ba2ae0ull },
        { 2000, 400.0f, false, 0x841084898a9b8351ull },
        { 2000, 60.0f, true, 0xd54b56116594df89ull },
        { 7000, 120.0f, true, 0xef264fdb47c82eddull },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frames) + " frames, vibrato " + juce::String (c.vibratoCents)
                      + (c.octaveJumps ? ", octave jumps" : ""));
        std::mt19937 random (17);
        CanvasRig rig;
        rig.canvas.setSize (1280, 720);
        fillWithARandomWalk (rig, c.frames, random, c.vibratoCents);
        if (c.octaveJumps)
            addOctaveJumps (rig);
        rig.canvas.pitchOffset = 2;
        QO::ViewRange r;
        r.visibleTimeRange = { -0.1, (double) c.frames * 0.005 + 0.1 };
        r.totalPitchRange = { -2400.0, 12000.0 };
        r.visibleVerticalRange = { 1000.0, 11000.0 };
        rig.canvas.viewRange = r;
        for (const int helpers : { 0, 1, 3 })
        {
            SCOPED_TRACE (juce::String (helpers) + " helpers");
            rig.canvas.setDrawingHelpers (helpers);
            const auto picture = rig.draw();
            const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
            uint64_t checksum = 0xcbf29ce484222325ull;
            for (int y = 0; y < picture.getHeight(); ++y)
            {
                const auto* line = pixels.getLinePointer (y);
                for (int i = 0; i < picture.getWidth() * 4; ++i)
                    checksum = (checksum ^ line[i]) * 0x100000001b3ull;
            }
            EXPECT_EQ (checksum, c.checksum) << std::hex << "0x" << checksum;
        }
    }
}

TEST (PitchEditCanvas, GesturesReachTheModelWithTheRangesTheCanvasDrewWith)
{
    CanvasRig rig;
    auto r = probeRange (2.5);
    rig.canvas.viewRange = r;
    rig.canvas.drawPathInput ({ 0, 0, 200, 101 }, arrayOf ({ { 1, 2 }, { 3, 4 } }));
    rig.canvas.eraseRangeInput ({ 0, 0, 200, 101 }, { 7, 9 });
    ASSERT_EQ (rig.delegate.paths.size(), 1u);
    EXPECT_EQ (rig.delegate.paths[0].points, arrayOf ({ { 1, 2 }, { 3, 4 } }));
    EXPECT_EQ (rig.delegate.paths[0].range.visibleTimeRange, r.visibleTimeRange);
    EXPECT_EQ (rig.delegate.paths[0].bounds, juce::Rectangle<int> (0, 0, 200, 101));
    ASSERT_EQ (rig.delegate.spans.size(), 1u);
    EXPECT_EQ (rig.delegate.spans[0].first, juce::Range<int> (7, 9));
    EXPECT_EQ (rig.delegate.spans[0].second.visibleVerticalRange, r.visibleVerticalRange);

    // The input layer asks the canvas whether gestures are taken; the canvas asks the model.
    EXPECT_TRUE (rig.canvas.takesInput());
    rig.delegate.taking = false;
    EXPECT_FALSE (rig.canvas.takesInput());
}

//==============================================================================
TEST (LookAndFeel_PitchEditor, TheMenuIsDarkWithAFrameAndFaintSeparators)
{
    QO::LookAndFeel_PitchEditor look;
    EXPECT_EQ (look.findColour (juce::PopupMenu::textColourId), juce::Colour (0xffececed));
    EXPECT_EQ (look.getPopupMenuBorderSize(), 2);

    qotest::PaintProbe background (60, 40, [&] (juce::Graphics& g) { look.drawPopupMenuBackground (g, 60, 40); });
    const auto b = qotest::snapshotOf (background);
    EXPECT_TRUE (qotest::pixelNear (b, 30, 20, juce::Colour (0xff3e3a39)));
    for (const auto& [x, y] : { std::pair { 0, 20 }, { 59, 20 }, { 30, 0 }, { 30, 39 } })
        EXPECT_TRUE (qotest::pixelNear (b, x, y, juce::Colour (0xff282828))) << x << ", " << y;

    struct Case
    {
        juce::Rectangle<int> area;
        int lineY;                   ///< -1: nothing drawn
        juce::Range<int> lineX;
    };
    const Case cases[] = {
        { { 0, 10, 40, 9 }, 14, { 5, 35 } },   // height 9: y + 4
        { { 0, 10, 40, 8 }, 14, { 5, 35 } },   // 3.5 rounds to even: 4
        { { 0, 10, 40, 10 }, 14, { 5, 35 } },  // 4.5 rounds to even: 4
        { { 0, 10, 10, 9 }, -1, {} },          // narrower than 11 pixels: width 0
        { { 0, 10, 40, 0 }, -1, {} },          // no height: nothing
    };
    const auto line = qotest::composite (juce::Colour (0xff3e3a39), juce::Colour (0xffb3b3b4).withAlpha ((juce::uint8) 0x4c));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.area.toString());
        qotest::PaintProbe item (60, 40,
                                 [&] (juce::Graphics& g)
                                 {
                                     g.fillAll (juce::Colour (0xff3e3a39));
                                     look.drawPopupMenuItem (g, c.area, true, false, false, false, false, {}, {}, nullptr, nullptr);
                                 });
        const auto image = qotest::snapshotOf (item);
        const int drawn = qotest::countPixelsNear (image, image.getBounds(), line, 2);
        if (c.lineY < 0)
        {
            EXPECT_EQ (drawn, 0);
            continue;
        }
        EXPECT_EQ (drawn, c.lineX.getLength());
        EXPECT_TRUE (qotest::pixelNear (image, c.lineX.getStart(), c.lineY, line, 2));
        EXPECT_TRUE (qotest::pixelNear (image, c.lineX.getEnd() - 1, c.lineY, line, 2));
    }
}
}   // namespace
