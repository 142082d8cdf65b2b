// The musical view on the screen of the shared Xvfb: a grab shows child components painted over the GL frame, the
// pitch canvas's picture among them, and the report's copy reaches the system clipboard. Each of its tests runs on
// an X screen of its own (x_input).
#include "plugin/editor/PitchEditAction.h"
#include "plugin/editor/PitchEditorView.h"
#include "tests/plugin/editor/MusicalViewScene.h"
#include "tests/ui/PixelProbes.h"

#include <cmath>
#include <sstream>

namespace
{
struct Patch : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xffd02040)); }
};

/** Hands the canvas an empty edit tree and takes no gestures. */
struct NoModel : QO::IViewToModelProcessDelegate
{
    void processDrawnPath (juce::Rectangle<int>, const juce::Array<juce::Point<float>>&, QO::ViewRange) override {}
    void processErasedRange (juce::Rectangle<int>, juce::Range<int>, QO::ViewRange) override {}
    const juce::ValueTree& getEditorDataSet() override { return tree; }
    bool isBusyProcessing() override { return false; }
    juce::ValueTree tree { QO::PitchEditIds::editSequenceState };
};

/** A pitch canvas of 320 x 160 at (160, 120) over the musical view's frame, on the screen: 400 frames (2 s) over
    its width and 0..4800 cents over its height, a flat second, a climb, a step and a gap. It holds what the frame
    shows there without the canvas, once two grabs some frames apart agree. */
struct CanvasOverFrame
{
    CanvasOverFrame()
    {
        scene.source.set (data);
        scene.view->getController().setVisible (false);
        for (int i = 0; i < 400; ++i)
        {
            const float pitch = i < 150 ? 2400.0f
                : i < 250               ? 600.0f + 30.0f * (float) (i - 150)
                : i < 330               ? 3900.0f
                                        : 1200.0f;
            canvas.undoablePitch.push_back ({ pitch, 0.0f, i < 360 });
        }
        canvas.showUndoablePitch = true;
        canvas.viewRange.totalTimeRange = { 0.0, 10.0 };
        canvas.viewRange.visibleTimeRange = { 0.0, 2.0 };
        canvas.viewRange.totalPitchRange = { 0.0, 4800.0 };
        canvas.viewRange.visibleVerticalRange = { 0.0, 4800.0 };
        canvas.setBounds (area);
        scene.view->addChildComponent (canvas);
        window = std::make_unique<qotest::TestWindow> (*scene.view, qotest::TestWindow::Path::xServer,
                                                       juce::Point<int> { 40, 40 });
        input = std::make_unique<qotest::RealInput> (*scene.view, qotest::RealInput::Path::xServer);
        frameSettled = qotest::pumpMessagesUntil (
            [&]
            {
                input->settle();
                const auto from = scene.view->getFrameCount();
                qotest::pumpMessagesUntil ([&] { return scene.view->getFrameCount() >= from + 3; }, 10000);
                auto grab = input->grab (*scene.view).getClippedImage (area).createCopy();
                bool same = frameAlone.isValid();
                for (int y = 0; same && y < area.getHeight(); ++y)
                    for (int x = 0; same && x < area.getWidth(); ++x)
                        same = grab.getPixelAt (x, y) == frameAlone.getPixelAt (x, y);
                frameAlone = grab;
                return same;
            },
            60000);
    }

    /** The curves drawn straight from their segments, not through the strips paint hands the frame. */
    juce::Image picture()
    {
        juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        canvas.drawCurves (g, area.getWidth(), area.getHeight(), false);
        return image;
    }

    /** Whether the screen shows the picture over the frame alone before the deadline (a loaded run is slow): every
        pixel drawn opaque in the curve's colour, every pixel left clear as the frame was, nothing cut off, moved or
        left over. What differs is described in mismatch. */
    bool showsPicture (const juce::Image& expectedPicture)
    {
        return qotest::pumpMessagesUntil (
            [&]
            {
                input->settle();
                const auto grab = input->grab (*scene.view).getClippedImage (area);
                int wrong = 0;
                std::ostringstream first;
                for (int y = 0; y < area.getHeight(); ++y)
                    for (int x = 0; x < area.getWidth(); ++x)
                    {
                        // A translucent pixel is blended over the frame twice on the GL path (into the components'
                        // picture, then that over the frame), each rounding its own way.
                        const auto drawn = expectedPicture.getPixelAt (x, y);
                        const auto expected = frameAlone.getPixelAt (x, y).overlaidWith (drawn);
                        const int tolerance = drawn.getAlpha() == 0 || drawn.getAlpha() == 255 ? 2 : 4;
                        const auto shown = grab.getPixelAt (x, y);
                        const auto off = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b); };
                        if (std::max ({ off (shown.getRed(), expected.getRed()),
                                        off (shown.getGreen(), expected.getGreen()),
                                        off (shown.getBlue(), expected.getBlue()) })
                            > tolerance)
                        {
                            if (wrong++ == 0)
                                first << "first at (" << x << ", " << y << "): shown " << shown.toDisplayString (false)
                                      << ", expected " << expected.toDisplayString (false);
                        }
                    }
                mismatch = std::to_string (wrong) + " pixels differ; " + first.str();
                return wrong == 0;
            },
            60000);
    }

    static int opaquePixels (const juce::Image& image)
    {
        int opaque = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                opaque += image.getPixelAt (x, y).getAlpha() == 255 ? 1 : 0;
        return opaque;
    }

    qotest::ViewScene scene;
    MusicalViewData data;
    NoModel model;
    QO::PitchEditorView::PitchEditCanvas canvas { model };
    const juce::Rectangle<int> area { 160, 120, 320, 160 };
    std::unique_ptr<qotest::TestWindow> window;
    std::unique_ptr<qotest::RealInput> input;
    juce::Image frameAlone;
    bool frameSettled = false;
    std::string mismatch;
};
}   // namespace

TEST (GLMusicalViewScreen, ThePitchCanvasShowsItsPictureOverTheFrameAndNothingElse)
{
    // The canvas hands the frame its picture clipped to the rows its strips drew into.
    CanvasOverFrame rig;
    ASSERT_TRUE (rig.frameSettled);
    rig.canvas.setVisible (true);
    const auto picture = rig.picture();
    ASSERT_GT (CanvasOverFrame::opaquePixels (picture), 300);
    EXPECT_TRUE (rig.showsPicture (picture)) << rig.mismatch;
}

TEST (GLMusicalViewScreen, AChangedStretchOfTheCurveIsShownAsDrawnAgainAndOnlyItsStripsAreUploaded)
{
    // Inside the frame the picture is a texture that a change updates only where its strips were drawn again: the
    // screen shows the new curve there and nothing of the old one, and the rest as it was.
    CanvasOverFrame rig;
    ASSERT_TRUE (rig.frameSettled);
    rig.canvas.setVisible (true);
    ASSERT_TRUE (rig.showsPicture (rig.picture())) << rig.mismatch;
    const int uploadedBefore = rig.canvas.getStripUploadsToGL();
    ASSERT_GT (uploadedBefore, 0);   // the picture went through the frame's texture, one upload per strip drawn

    // A stretch of the flat second, 0.3 to 0.6 s, raised by 1500 cents and bent back down.
    for (int i = 60; i < 120; ++i)
        rig.canvas.undoablePitch[(size_t) i].pitch = 3900.0f - 10.0f * (float) (i - 60);
    rig.canvas.framesChanged ({ 60, 120 });
    const auto changed = rig.picture();
    EXPECT_TRUE (rig.showsPicture (changed)) << rig.mismatch;
    const int uploaded = rig.canvas.getStripUploadsToGL() - uploadedBefore;
    // The change reaches the strips over columns 48 to 96 and a neighbour or two, not every strip drawn.
    EXPECT_GT (uploaded, 0);
    EXPECT_LE (uploaded, 4);
    EXPECT_LT (uploaded, uploadedBefore);
}

TEST (GLMusicalViewScreen, AGrabShowsTheChildrenOverTheFrame)
{
    qotest::ViewScene scene;
    MusicalViewData data;
    scene.source.set (data);
    scene.view->getController().setVisible (false);   // the frame's rows lie under where it floats
    Patch patch;
    patch.setBounds (300, 100, 40, 30);
    scene.view->addAndMakeVisible (patch);
    qotest::TestWindow window (*scene.view, qotest::TestWindow::Path::xServer, { 40, 40 });
    qotest::RealInput input (*scene.view, qotest::RealInput::Path::xServer);
    const auto shows = [&]
    {
        input.settle();
        const auto grab = input.grab (*scene.view);
        return qotest::pixelNear (grab, 320, 115, juce::Colour (0xffd02040), 2)
            && qotest::pixelNear (grab, 500, qotest::ViewScene::rowOf (0.0f), juce::Colour (63, 63, 63), 2)
            && qotest::pixelNear (grab, 500, qotest::ViewScene::rowOf (100.0f), juce::Colour (56, 56, 56), 2);
    };
    EXPECT_TRUE (
        qotest::pumpMessagesUntil (shows, 60000));   // a generous deadline: a loaded sanitizer run is slow to show
}

TEST (GLMusicalViewScreen, TheReportIsCopiedAsText)
{
    qotest::ViewScene scene;
    qotest::TestWindow window (*scene.view);
    ASSERT_TRUE (qotest::captureFrame (*scene.view).isValid());   // the rows exist from the first context on
    scene.view->copyReportToClipboard();
    const auto text = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_EQ (text.toStdString(), scene.view->getReportText());
    EXPECT_TRUE (text.startsWith ("[absolute load]\n"));
    EXPECT_EQ (juce::StringArray::fromLines (text.trimEnd()).size(), 5);
}
