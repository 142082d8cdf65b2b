// The pitch editor's view over the real model of a processor on the synthesis double, in a real window, with
// input through the window's peer: construction and the tree's flags, the message board, strokes and sweeps
// that reach the engine, what is drawn where the pencil went, and the right-click menu.
#include "plugin/editor/PitchEditorView.h"
#include "tests/plugin/editor/PitchEditorViewSupport.h"
#include "tests/ui/PixelProbes.h"
#include "ui/UiStateKeys.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using namespace qotest::pitchview;
using qotest::PitchEditorRig;
using qotest::RealInput;
using Canvas = QO::PitchEditorView::PitchEditCanvas;
using Commands = QO::PitchEditorCommandTarget;
namespace Keys = QO::UiStateKeys;


// The rig's constructor has already pumped messages for 30 ms, so the starting state is read after
// the view has settled. Input mode 1 is the pencil, 2 the eraser and 0 neither; the tests below
// use the same numbers. The second half writes to the model's state tree and waits for the canvas
// to follow.
TEST (PitchEditorView, StartsWithThePencilAndTheUndoableCurveAndFollowsTheTreesFlags)
{
    ViewRig v;
    ASSERT_TRUE (v.loaded);
    auto& view = *v.view;
    EXPECT_EQ (view.getInputLayer().getInputMode(), 1);
    EXPECT_EQ (view.getInputLayer().getMouseCursor(), view.getInputLayer().getPencilCursor());
    EXPECT_TRUE (view.getPalette().getPencilButton().getToggleState()) << "after the value notifications ran";
    EXPECT_FALSE (view.getPalette().getEraserButton().getToggleState());
    auto& canvas = view.getCanvas();
    EXPECT_TRUE (canvas.showUndoablePitch);
    EXPECT_FALSE (canvas.showNotePitch || canvas.showSynthesizedPitch || canvas.showUserModificationPitch);
    EXPECT_EQ (canvas.synthesizedPitch.size(), v.rig.model->getSynthesizedPitch().size());
    EXPECT_GT (canvas.synthesizedPitch.size(), 0u);

    // Pairs a key of the state tree with the canvas member that must follow it, as a pointer to
    // member, so one loop can flip each flag and still read the other three.
    struct Flag
    {
        const QO::EditorStateKey* key;
        bool Canvas::*shown;
    };
    const Flag flags[] = { { &Keys::isShowNotePitch, &Canvas::showNotePitch },
                           { &Keys::isShowSynthesizedPitch, &Canvas::showSynthesizedPitch },
                           { &Keys::isShowUserModPitch, &Canvas::showUserModificationPitch },
                           { &Keys::isShowUndoablePitch, &Canvas::showUndoablePitch } };
    for (const auto& f : flags)
    {
        SCOPED_TRACE (f.key->name.toString());
        // Read rather than assumed, because the flags do not start alike: the undoable curve
        // starts shown and the other three hidden. The loop flips away from this value and later
        // back to it.
        const bool before = canvas.*(f.shown);
        v.tree().setProperty (f.key->name, ! before, nullptr);
        EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return canvas.*(f.shown) != before; }, qotest::kPatientWaitMs));
        for (const auto& other : flags)
            if (&other != &f)
            {
                // While one flag is flipped the others must keep their starting values, which is
                // true for the undoable curve alone. This holds only because each round puts its
                // own flag back before the next begins.
                EXPECT_EQ (canvas.*(other.shown), other.key == &Keys::isShowUndoablePitch);
            }
        v.tree().setProperty (f.key->name, before, nullptr);
        EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return canvas.*(f.shown) == before; }, qotest::kPatientWaitMs));
    }

    // Every resize asks the musical view to reset its scroll ranges.
    auto& editorState = v.rig.processor->getEditorStateTree();
    for (const int width : { 900, 700, 960 })
    {
        // Cleared before each resize, so a true value afterwards can only come from that resize.
        // The widths matter too: the view starts 960 wide and each width differs from the one
        // before, since JUCE reports no resize when the size stays the same. No messages are
        // pumped, so the property has to be set within setSize itself.
        editorState.setProperty (Keys::isShouldInvokeResetScrollBarRange.name, false, nullptr);
        view.setSize (width, 480);
        EXPECT_TRUE ((bool) editorState[Keys::isShouldInvokeResetScrollBarRange.name]) << width;
    }
}

// Compares two ways to the same picture: a canvas that took in the edits one by one, and a canvas
// built afterwards from the stored data alone. Both rigs must get the same edits in the same
// order, or the pixel comparison at the end means nothing.
TEST (PitchEditorView, AViewOpenedAfterTheEditsDrawsTheEditTreeAsAViewOpenDuringThemDoes)
{
    // Two processors on the same song: the same edits, one with its view open, the other with its view closed
    // until they are done.
    ViewRig open, closed;
    ASSERT_TRUE (open.loaded && closed.loaded);
    EXPECT_TRUE (open.rig.model->hasEditTreeElements());   // the open canvas holds the tree
    // This was the only view on that model, so closing it must release the tree's elements. The
    // edits below then run with no elements held, which is checked again after them and before the
    // view is reopened.
    closed.closeView();
    EXPECT_FALSE (closed.rig.model->hasEditTreeElements());
    for (auto* v : { &open, &closed })
    {
        // Only the curve drawn from the edit tree.
        v->tree().setProperty (Keys::isShowUserModPitch.name, true, nullptr);
        // The undoable curve is hidden because after the undo it differs from the edit tree, and
        // drawn on top it could hide a difference between the two trees' curves.
        v->tree().setProperty (Keys::isShowUndoablePitch.name, false, nullptr);
        auto& rig = v->rig;
        // The strokes go through the model's rig and not through ViewRig::stroke, which needs an
        // input layer: the closed rig has no view at this point, and its view pointer is null.
        rig.stroke (9.5f, 150.5f, 50.0f);
        rig.invoke (Commands::commandUndo);   // the undoable pitch goes back; the tree keeps the stroke
        rig.model->processErasedRange (qotest::testCanvas, { 60, 80 }, qotest::testViewRange());
        rig.stroke (120.5f, 180.5f, 30.0f);
    }
    EXPECT_FALSE (closed.rig.model->hasEditTreeElements());
    closed.openView();
    EXPECT_TRUE (closed.rig.model->hasEditTreeElements());

    const auto expected = open.picture(), shown = closed.picture();
    ASSERT_TRUE (open.view->getCanvas().showUserModificationPitch && ! open.view->getCanvas().showUndoablePitch);
    ASSERT_TRUE (closed.view->getCanvas().showUserModificationPitch && ! closed.view->getCanvas().showUndoablePitch);
    const juce::Colour curve =
        qotest::composite (juce::Colour (Canvas::outlineColour), juce::Colour (Canvas::editedPitchColour));
    // Guards the comparison below: two pictures with no curve at all would also be equal. The
    // colour looked for is the edited curve's colour laid over its outline, with a tolerance of 6.
    EXPECT_GT (qotest::countPixelsNear (expected, expected.getBounds(), curve, 6), 100);
    ASSERT_EQ (expected.getBounds(), shown.getBounds());
    int differing = 0;
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
            differing += expected.getPixelAt (x, y) != shown.getPixelAt (x, y) ? 1 : 0;
    // The differences are counted first and checked once, so a shifted curve gives one failure
    // with its size instead of one for each pixel.
    EXPECT_EQ (differing, 0);
    EXPECT_TRUE (QO::findEditData (closed.rig.model->getEditorDataSet())
                     .isEquivalentTo (QO::findEditData (open.rig.model->getEditorDataSet())));

    closed.closeView();
    EXPECT_FALSE (closed.rig.model->hasEditTreeElements());   // the last holder dropped the elements
}

// The two flags in the state tree drive the board, and the steps run in sequence on one view, so
// each step also tests the change from the state before it. The third and fifth steps rely on
// this: their expected text is what the previous step left.
TEST (PitchEditorView, TheBoardCoversTheViewWhileThereIsNoSequenceOrTheModelIsBusy)
{
    ViewRig v;
    ASSERT_TRUE (v.loaded);
    auto& board = v.view->getMessageBoard();
    EXPECT_FALSE (board.isVisible());
    EXPECT_EQ (board.label.getBounds(), juce::Rectangle<int> (12, 120, 80, 24));
    EXPECT_EQ (board.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::WaitCursor));
    EXPECT_EQ (board.label.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::WaitCursor));

    struct Step
    {
        bool noSequence, busy;
        bool shown;
        const char* text;
    };
    // With both flags set the missing sequence wins over the busy state, so the first step expects
    // "No Sequence...". Clearing that flag alone then brings up "Processing...".
    const Step steps[] = { { true, true, true, "No Sequence..." },
                           { false, true, true, "Processing..." },
                           { false, false, false, "Processing..." },   // hidden, keeps its text
                           { true, false, true, "No Sequence..." },
                           { false, false, false, "No Sequence..." } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String ((int) s.noSequence) + "/" + juce::String ((int) s.busy));
        v.tree().setProperty (Keys::isNoSequence.name, s.noSequence, nullptr);
        v.tree().setProperty (Keys::isBusyProcessing.name, s.busy, nullptr);
        EXPECT_TRUE (qotest::pumpMessagesUntil (
            [&] { return board.isVisible() == s.shown && board.label.getText() == s.text; }, qotest::kPatientWaitMs));
        // Repeats part of the condition waited for above: when that wait times out, this line
        // shows which text the label really had.
        EXPECT_EQ (board.label.getText(), s.text);
        if (s.shown)
        {
            // The call pumps messages for 20 ms and paints the canvas once with the board up; the
            // image itself is not compared.
            const auto image = v.picture();
            (void) image;
            // Taken from the editor, so that it shows the board over the view, and at a spot well
            // to the right of the label. The expected colour is black at alpha 0x4c, 76 of 255 or
            // about 30 percent.
            const auto shot = v.editor.createComponentSnapshot ({ 300, 300, 4, 4 }, true, 1.0f);
            EXPECT_TRUE (qotest::pixelNear (shot, 1, 1, juce::Colour (0x4c000000), 1));
            // While it shows, a drag changes nothing.
            const auto before = v.rig.model->getUndoablePitch();
            // The drag is aimed at the input layer's coordinates but goes through the window's
            // peer, so the board lying on top gets it. The layer's own cursor stays the pencil;
            // the wait cursor belongs to the board and its label.
            v.stroke ({ { 100, 200 }, { 300, 220 }, { 500, 240 } });
            EXPECT_TRUE (qotest::sameBits (v.rig.model->getUndoablePitch(), before));
            EXPECT_EQ (v.view->getInputLayer().getMouseCursor(), v.view->getInputLayer().getPencilCursor());
        }
    }
}

// Follows one stroke through each stage: mouse positions to frames and cents in the model, the
// same values in the engine, then pixels on the canvas, and last the pixels again after the view
// has moved. Each case builds a new rig, so no edits carry over.
TEST (PitchEditorView, APencilStrokeReachesTheModelAndTheEngineAndIsDrawnWhereThePencilWent)
{
    struct Case
    {
        const char* name;
        int key;
        double verticalScroll;
    };
    const Case cases[] = { { "key 0", 0, 0.0 }, { "key +2", 2, 0.0 }, { "scrolled", 0, 1200.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ViewRig v (360);   // a song of three minutes: 36,000 frames
        ASSERT_TRUE (v.loaded);
        // 36,000 frames over three minutes are 200 a second. At the view's 800 pixels a second
        // that makes 4 pixels a frame, the factor behind the frame numbers and the x = 4 k below.
        ASSERT_GE (v.rig.model->getSynthesizedPitch().size(), 36000u);
        auto* key = v.rig.processor->getPublicParameterState().getParameter ("key");
        ASSERT_NE (key, nullptr);
        // setValueNotifyingHost takes a value normalised to 0 .. 1, so the key is converted first.
        // The wait that follows matters: a stroke made before the canvas has the new offset would
        // be turned into pitches with the old key.
        key->setValueNotifyingHost (key->convertTo0to1 ((float) c.key));
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return v.view->getCanvas().pitchOffset == c.key; }, qotest::kPatientWaitMs));
        // The scroll counts down from the top of the pitch range: with 0 the top row is 9600
        // cents, with 1200 it is 8400. The same stroke therefore lands 1200 cents lower in the
        // scrolled case.
        v.view->setViewRange (viewRangeAt (0.0, c.verticalScroll));
        // Over 0.25 .. 1.0 s: 600 pixels, frames 50 .. 200.
        std::vector<juce::Point<float>> points;
        for (int i = 0; i <= 30; ++i)
            points.push_back ({ 200.0f + 20.0f * (float) i, 240.0f + 60.0f * std::sin ((float) i * 0.4f) });
        // The press lands at x = 200.25 and the first drag goes back to 200, which is where frame
        // 50 lies, so the path reaches that frame as well.
        v.stroke (points);

        const auto undoable = v.rig.model->getUndoablePitch();
        const auto committed = v.rig.committed();
        // Makes sure the loop below really gets to frame 200; with a shorter curve it would pass
        // without having looked at the whole stroke.
        ASSERT_GT (undoable.size(), 200u);
        EXPECT_TRUE (committed.second);
        for (size_t k = 0; k < undoable.size(); ++k)
        {
            const bool inside = k >= 50 && k <= 200;
            ASSERT_EQ (undoable[k].applicable, inside) << k;
            ASSERT_EQ (committed.first[k].applicable, inside) << k;
            if (inside)
            {
                // pitch = 9600 - scroll - 20 y - 100 key, at the stroke's height over frame k (x = 4 k)
                const float x = 4.0f * (float) k;
                // The points are 20 pixels apart, so the index is the segment under x. Frame 57
                // has x = 228, and 28 / 20 gives segment 1, between x = 220 and 240. Frame 200 has
                // x = 800 and would give 30; the cap of 29 keeps points[i + 1] in range and uses
                // the end of the last segment.
                const size_t i = std::min<size_t> ((size_t) ((x - 200.0f) / 20.0f), 29);
                const auto& a = points[i];
                const auto& b = points[i + 1];
                const float y = a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
                // Frame 50 has y = 240: 9600 - 4800 = 4800 cents with key 0, 4600 with key +2, and
                // 3600 when scrolled by 1200. The key is taken off because the canvas shows
                // pitches transposed while the model keeps them untransposed. Half a cent is a
                // fortieth of a pixel here.
                EXPECT_NEAR (undoable[k].pitch, 9600.0f - (float) c.verticalScroll - 20.0f * y - 100.0f * (float) c.key, 0.5f) << k;
                // Compared exactly, unlike the line above: the engine must hold the model's own
                // value, not one worked out again.
                EXPECT_EQ (committed.first[k].pitch, undoable[k].pitch);
            }
        }

        // The undoable curve's pixels lie on the stroke's points within a pixel.
        const auto image = v.picture();
        const juce::Colour curve = qotest::composite (juce::Colour (Canvas::outlineColour), juce::Colour (Canvas::editedPitchColour));
        // The first and last points are left out, so the curve runs on to both sides of each
        // probed point. The three probes one above the other allow for the rounding of the point
        // to whole pixels.
        for (size_t i = 1; i + 1 < points.size(); ++i)
        {
            const auto p = points[i].roundToInt();
            int found = 0;
            for (int dy = -1; dy <= 1; ++dy)
                found += qotest::countPixelsNear (image, { p.x, p.y + dy, 1, 1 }, curve, 6);
            EXPECT_GT (found, 0) << "point " << i << " at " << p.toString();
        }
        // New ranges move the curve with them: 0.25 s later, the same pitch 1200 cents lower in the view.
        v.view->setViewRange (viewRangeAt (0.25, c.verticalScroll - 1200.0));
        const auto moved = v.picture();
        for (size_t i = 1; i + 1 < points.size(); i += 7)
        {
            // 0.25 s at 800 pixels a second is 200 pixels to the left, and 1200 cents at 20 cents
            // a pixel is 60 pixels down. The first probed point, x = 220, moves to x = 20, still
            // inside the view.
            const auto p = points[i].roundToInt() + juce::Point<int> (-200, 60);
            int found = 0;
            for (int dy = -1; dy <= 1; ++dy)
                found += qotest::countPixelsNear (moved, { p.x, p.y + dy, 1, 1 }, curve, 6);
            EXPECT_GT (found, 0) << "point " << i << " moved to " << p.toString();
        }
    }
}

// The sweep runs at y = 300, 100 pixels below the stroke at y = 200, and must still take the
// edits: erasing goes by the time span and not by the height of the curve.
TEST (PitchEditorView, AnEraserSweepThroughThePeerTakesTheEditsUnderIt)
{
    ViewRig v;
    ASSERT_TRUE (v.loaded);
    v.stroke ({ { 42, 200 }, { 402, 200 } });   // frames 11 .. 100 (x = 4 k)
    v.view->getInputModeValue() = 2;
    // The layer takes up the new mode only when messages run. Without this wait the next drag
    // could still be a pencil stroke and add edits instead of removing them.
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return v.view->getInputLayer().getInputMode() == 2; }, qotest::kPatientWaitMs));
    EXPECT_EQ (v.view->getInputLayer().getMouseCursor(), v.view->getInputLayer().getEraserCursor());
    // 122 / 4 = 30.5 and 202 / 4 = 50.5, hence frames 31 to 50. The last drag, on to 282, does not
    // widen the expected span: frames 51 to 70 must keep their edits.
    v.stroke ({ { 122, 300 }, { 202, 300 }, { 282, 300 } });   // the span 122 .. 202: frames 31 .. 50
    const auto undoable = v.rig.model->getUndoablePitch();
    // Runs ten frames past the stroke's end, so edits spilling over on either side would show as
    // well as a wrong gap in the middle.
    for (size_t k = 0; k <= 110; ++k)
        EXPECT_EQ (undoable[k].applicable, (k >= 11 && k < 31) || (k >= 51 && k <= 100)) << k;
    EXPECT_EQ (v.rig.committed().first[40].applicable, false);
}

TEST (PitchEditorView, ThePaletteSetsTheModeAndShowsIt)
{
    ViewRig v;
    ASSERT_TRUE (v.loaded);
    auto& palette = v.view->getPalette();
    EXPECT_EQ (palette.getPencilButton().getBounds(), juce::Rectangle<int> (12, 48, 24, 24));
    EXPECT_EQ (palette.getEraserButton().getBounds(), juce::Rectangle<int> (12, 84, 24, 24));
    struct Step
    {
        std::function<void()> act;
        int mode;
    };
    // The steps share one view and their order counts: the second click on the eraser needs it
    // selected already, and the last click on the pencil starts from mode 0, where neither tool is
    // on.
    const Step steps[] = {
        { [&] { v.input->click (palette.getEraserButton()); }, 2 },
        { [&] { v.input->click (palette.getEraserButton()); }, 2 },   // the selected tool stays selected
        { [&] { v.input->click (palette.getPencilButton()); }, 1 },
        { [&] { v.view->getInputModeValue() = 0; }, 0 },
        { [&] { v.input->click (palette.getPencilButton()); }, 1 },
    };
    for (const auto& s : steps)
    {
        s.act();
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return v.view->getInputLayer().getInputMode() == s.mode; }, qotest::kPatientWaitMs));
        // When the same tool is clicked twice the mode is right from the start and the wait above
        // ends at once. These 20 ms give a late change of the buttons time to arrive before they
        // are read.
        qotest::pumpMessages (20);
        EXPECT_EQ (palette.getPencilButton().getToggleState(), s.mode == 1) << s.mode;
        EXPECT_EQ (palette.getEraserButton().getToggleState(), s.mode == 2) << s.mode;
        const auto cursor = v.view->getInputLayer().getMouseCursor();
        EXPECT_EQ (cursor, s.mode == 1 ? v.view->getInputLayer().getPencilCursor()
                           : s.mode == 2 ? v.view->getInputLayer().getEraserCursor()
                                         : juce::MouseCursor());
    }
}

/** Where a 48 x 48 picture drawn into a 24 x 24 button is wholly opaque: a button pixel whose source pixels and
    their neighbours all have full alpha, so the drawn alpha is the button's opacity alone. */
juce::Point<int> opaqueButtonPixel (const juce::Image& picture)
{
    // Button pixel (x, y) covers the source pixels 2x and 2x + 1 in each direction; with two
    // neighbours on either side that is a 6 x 6 block from 2x - 2 to 2x + 3. With x and y from 2
    // to 21 the block stays within 2 .. 45 of the 48 pixels. The first match in row order is
    // returned, or (-1, -1) when there is none, which the caller has to check.
    for (int y = 2; y < 22; ++y)
        for (int x = 2; x < 22; ++x)
        {
            bool opaque = true;
            for (int sy = 2 * y - 2; sy <= 2 * y + 3 && opaque; ++sy)
                for (int sx = 2 * x - 2; sx <= 2 * x + 3 && opaque; ++sx)
                    opaque = picture.getPixelAt (sx, sy).getAlpha() == 255;
            if (opaque)
                return { x, y };
        }
    return { -1, -1 };
}

TEST (PitchEditorView, ThePalettesPicturesShowAtTheirStatesOpacities)
{
    ViewRig v;
    ASSERT_TRUE (v.loaded);
    auto& palette = v.view->getPalette();
    v.view->getInputModeValue() = 0;   // both tools off
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return v.view->getInputLayer().getInputMode() == 0; }, qotest::kPatientWaitMs));
    struct Button
    {
        juce::ImageButton& button;
        const char* picture;
        int mode;
    };
    const Button buttons[] = { { palette.getPencilButton(), "qo_pitch_pencil_png", 1 },
                               { palette.getEraserButton(), "qo_pitch_eraser_png", 2 } };
    for (const auto& b : buttons)
    {
        SCOPED_TRACE (b.picture);
        int size = 0;
        const char* data = BinaryData::getNamedResource (b.picture, size);
        ASSERT_NE (data, nullptr);
        const auto picture = juce::ImageCache::getFromMemory (data, size);
        // opaqueButtonPixel relies on a picture exactly twice the button's size; with another size
        // its coordinates would point at the wrong source pixels.
        ASSERT_EQ (picture.getWidth(), 48);
        const auto at = opaqueButtonPixel (picture);
        ASSERT_GE (at.x, 0) << "the picture has an opaque area";
        // Reads the button's opacity as the alpha of a pixel where the picture itself is fully
        // opaque, so nothing but the button's state can lower it.
        const auto alphaAt = [&]
        {
            qotest::pumpMessages (20);
            return (int) qotest::snapshotOf (b.button).getPixelAt (at.x, at.y).getAlpha();
        };
        // Off and not under the pointer 0.3, under the pointer 0.7, the selected tool 1.0.
        v.input->moveTo (v.view->getInputLayer(), { 600.0f, 300.0f });
        EXPECT_NEAR (alphaAt(), 0.3 * 255, 2.0) << "off";
        v.input->moveTo (b.button, { 12.0f, 12.0f });
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return b.button.isOver(); }, qotest::kPatientWaitMs));
        EXPECT_NEAR (alphaAt(), 0.7 * 255, 2.0) << "under the pointer";
        // The pointer leaves the button before the tool is selected, so the full opacity measured
        // next comes from the selection and not from hovering.
        v.input->moveTo (v.view->getInputLayer(), { 600.0f, 300.0f });
        v.view->getInputModeValue() = b.mode;
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return b.button.getToggleState(); }, qotest::kPatientWaitMs));
        EXPECT_EQ (alphaAt(), 255) << "selected";
        // Switches the tool off again, because the next button's first measurement expects mode 0.
        v.view->getInputModeValue() = 0;
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! b.button.getToggleState(); }, qotest::kPatientWaitMs));
    }
}

/** The items of a menu: text, enabled, ticked. */
std::vector<std::tuple<juce::String, bool, bool>> itemsOf (const juce::PopupMenu& menu)
{
    // Separators are kept as "-" so that an item's position here equals its row in the open menu.
    // The tests below index by it: 1 is Eraser, 3 Clear, 5 Undo and 6 Redo.
    std::vector<std::tuple<juce::String, bool, bool>> items;
    for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
        items.emplace_back (i.getItem().isSeparator ? juce::String ("-") : i.getItem().text, i.getItem().isEnabled,
                            i.getItem().isTicked);
    return items;
}

// First reads the menu's items without opening it, then opens it through a right click in each
// mode to check its place and background, and last checks that it needs its parent.
TEST (PitchEditorView, TheMenuOpensInsideItsParentTicksTheToolAndGreysWhatCannotRun)
{
    ViewRig v;
    ASSERT_TRUE (v.loaded);
    using Items = std::vector<std::tuple<juce::String, bool, bool>>;
    EXPECT_EQ (itemsOf (*v.view->createContextMenu()),
               (Items { { "Pencil", true, true }, { "Eraser", true, false }, { "-", true, false }, { "Clear", true, false },
                        { "-", true, false }, { "Undo", false, false }, { "Redo", false, false } }));
    v.stroke ({ { 40, 200 }, { 400, 200 } });
    qotest::pumpMessages (50);
    EXPECT_EQ (itemsOf (*v.view->createContextMenu())[5], (std::tuple<juce::String, bool, bool> { "Undo", true, false }));
    // A new stroke gives something to undo but nothing to redo, so Redo stays grey.
    EXPECT_FALSE (std::get<1> (itemsOf (*v.view->createContextMenu())[6]));

    for (const int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE (mode);
        v.view->getInputModeValue() = mode;
        qotest::pumpMessages (20);
        v.input->press (v.view->getInputLayer(), { 500, 300 }, {}, juce::ModifierKeys::rightButtonModifier);
        v.input->release();
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return v.openMenu() != nullptr; }, qotest::kPatientWaitMs));
        const auto* menu = v.openMenu();
        qotest::pumpMessagesUntil ([&] { return menu->getAlpha() >= 1.0f; }, qotest::kPatientWaitMs);   // menus fade in
        EXPECT_TRUE (v.menuParent->getLocalBounds().contains (menu->getBounds())) << menu->getBounds().toString();
        const auto shot = v.menuParent->createComponentSnapshot (menu->getBounds(), true, 1.0f);
        // The look's background inside (inside a parent the framework frames the menu's 2-pixel border itself).
        EXPECT_TRUE (qotest::pixelNear (shot, shot.getWidth() - 5, 4, juce::Colour (0xff3e3a39), 2));
        juce::PopupMenu::dismissAllActiveMenus();
        // The old window has to be gone before the next round: openMenu returns the first visible
        // child of the parent and would otherwise find this one again.
        qotest::pumpMessagesUntil ([&] { return v.openMenu() == nullptr; }, qotest::kPatientWaitMs);
    }

    // Without its parent no menu opens.
    v.menuParent.reset();
    v.input->press (v.view->getInputLayer(), { 500, 300 }, {}, juce::ModifierKeys::rightButtonModifier);
    v.input->release();
    qotest::pumpMessages (100);
    // dismissAllActiveMenus returns whether a menu was open, so false means none opened anywhere,
    // on the desktop included. openMenu cannot be asked here, since it goes through the parent
    // pointer that was just reset.
    EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), false);
}

// Drives the menu as a user would, in a sequence where each choice depends on the one before: Undo
// needs the Clear, and Redo needs the Undo. The choose helper returns false when the menu does not
// open, the item is not found or the menu does not close.
TEST (PitchEditorView, MenuItemsChosenThroughThePeerSwitchTheToolAndRunTheCommands)
{
    ViewRig v;
    ASSERT_TRUE (v.loaded);
    /** Opens the menu and clicks the item with the text through the peer. */
    const auto choose = [&] (const juce::String& text)
    {
        v.input->press (v.view->getInputLayer(), { 500, 300 }, {}, juce::ModifierKeys::rightButtonModifier);
        v.input->release();
        if (! qotest::pumpMessagesUntil ([&] { return v.openMenu() != nullptr; }, qotest::kPatientWaitMs))
            return false;
        qotest::pumpMessages (50);
        auto* menu = v.openMenu();
        // The menu window's item components, in the menu's order (separators included).
        const auto items = itemsOf (*v.view->createContextMenu());
        // The rows are matched to their texts by position alone, so the filter must leave as many
        // rows as the menu has items, separators included.
        std::vector<juce::Component*> rows;
        for (auto* child : menu->getChildren())
            if (child->isVisible() && child->getHeight() > 0)
                rows.push_back (child);
        // One past the last item stands for "not found" and is tested below before rows is
        // indexed.
        size_t index = items.size();
        for (size_t i = 0; i < items.size(); ++i)
            if (std::get<0> (items[i]) == text)
                index = i;
        if (rows.size() != items.size() || index == items.size())
        {
            ADD_FAILURE() << "no item " << text << " among " << rows.size() << " rows";
            return false;
        }
        auto* item = rows[index];
        v.input->moveTo (*item, item->getLocalBounds().getCentre().toFloat());
        qotest::pumpMessages (300);
        v.input->click (*item);
        // Waits until the menu has gone, so that the next call cannot mistake the closing window
        // for its own.
        return qotest::pumpMessagesUntil ([&] { return v.openMenu() == nullptr; }, qotest::kPatientWaitMs);
    };

    ASSERT_TRUE (choose ("Eraser"));
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return v.view->getInputLayer().getInputMode() == 2; }, qotest::kPatientWaitMs));
    qotest::pumpMessages (20);
    EXPECT_TRUE (v.view->getPalette().getEraserButton().getToggleState());
    EXPECT_FALSE (v.view->getPalette().getPencilButton().getToggleState());
    EXPECT_EQ (v.view->getInputLayer().getMouseCursor(), v.view->getInputLayer().getEraserCursor());
    EXPECT_TRUE (std::get<2> (itemsOf (*v.view->createContextMenu())[1])) << "Eraser ticked next time";
    // Back to the pencil, because the stroke below has to add edits; with the eraser still
    // selected there would be nothing to clear.
    ASSERT_TRUE (choose ("Pencil"));

    v.stroke ({ { 40, 200 }, { 400, 200 } });
    // Kept as the state that Undo must bring back bit for bit. Frame 50 lies at x = 200, in the
    // middle of the stroke from 40 to 400, and stands for the edit in the checks of model and
    // engine.
    const auto edited = v.rig.model->getUndoablePitch();
    ASSERT_TRUE (edited[50].applicable);
    ASSERT_TRUE (choose ("Clear"));
    EXPECT_FALSE (v.rig.model->getUndoablePitch()[50].applicable);
    EXPECT_FALSE (v.rig.committed().first[50].applicable);
    qotest::pumpMessages (50);
    ASSERT_TRUE (choose ("Undo"));
    EXPECT_TRUE (qotest::sameBits (v.rig.model->getUndoablePitch(), edited));
    EXPECT_TRUE (v.rig.committed().first[50].applicable);
    qotest::pumpMessages (50);
    ASSERT_TRUE (choose ("Redo"));
    // Redo repeats the Clear and not the stroke, so the frame must be without its edit again.
    EXPECT_FALSE (v.rig.model->getUndoablePitch()[50].applicable);
}

}   // namespace
