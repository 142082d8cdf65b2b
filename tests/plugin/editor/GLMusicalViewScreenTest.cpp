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
}   // namespace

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
    EXPECT_TRUE (qotest::pumpMessagesUntil (shows, 60000));   // a generous deadline: a loaded sanitizer run is slow to show
}

TEST (GLMusicalViewScreen, ThePitchCanvasShowsItsPictureOverTheFrameAndNothingElse)
{
    // The canvas hands the frame each strip of its picture clipped to the rows drawn into. On the screen, every
    // pixel it drew opaque shows the curve's colour, and every pixel it left clear shows the frame as it was
    // without the canvas: nothing drawn is cut off or moved by the clips, and nothing else is drawn.
    qotest::ViewScene scene;
    MusicalViewData data;
    scene.source.set (data);
    scene.view->getController().setVisible (false);
    NoModel model;
    QO::PitchEditorView::PitchEditCanvas canvas (model);
    // 400 frames (2 s) over 320 px and 0..4800 cents over 160 rows: a flat second, a climb, a step and a gap.
    for (int i = 0; i < 400; ++i)
    {
        const float pitch = i < 150 ? 2400.0f : i < 250 ? 600.0f + 30.0f * (float) (i - 150) : i < 330 ? 3900.0f : 1200.0f;
        canvas.undoablePitch.push_back ({ pitch, 0.0f, i < 360 });
    }
    canvas.showUndoablePitch = true;
    canvas.viewRange.totalTimeRange = { 0.0, 10.0 };
    canvas.viewRange.visibleTimeRange = { 0.0, 2.0 };
    canvas.viewRange.totalPitchRange = { 0.0, 4800.0 };
    canvas.viewRange.visibleVerticalRange = { 0.0, 4800.0 };
    const juce::Rectangle<int> area (160, 120, 320, 160);
    canvas.setBounds (area);
    scene.view->addChildComponent (canvas);
    qotest::TestWindow window (*scene.view, qotest::TestWindow::Path::xServer, { 40, 40 });
    qotest::RealInput input (*scene.view, qotest::RealInput::Path::xServer);

    // The frame alone, once two grabs some frames apart agree.
    juce::Image frameAlone;
    ASSERT_TRUE (qotest::pumpMessagesUntil (
        [&]
        {
            input.settle();
            const auto from = scene.view->getFrameCount();
            qotest::pumpMessagesUntil ([&] { return scene.view->getFrameCount() >= from + 3; }, 10000);
            auto grab = input.grab (*scene.view).getClippedImage (area).createCopy();
            bool same = frameAlone.isValid();
            for (int y = 0; same && y < area.getHeight(); ++y)
                for (int x = 0; same && x < area.getWidth(); ++x)
                    same = grab.getPixelAt (x, y) == frameAlone.getPixelAt (x, y);
            frameAlone = grab;
            return same;
        },
        60000));

    canvas.setVisible (true);
    // The curves drawn straight from their segments, not through the strips paint hands the frame.
    juce::Image picture (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (picture);
        canvas.drawCurves (g, area.getWidth(), area.getHeight(), false);
    }
    int opaque = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            opaque += picture.getPixelAt (x, y).getAlpha() == 255 ? 1 : 0;
    ASSERT_GT (opaque, 300);
    std::string mismatch;
    const auto shows = [&]
    {
        input.settle();
        const auto grab = input.grab (*scene.view).getClippedImage (area);
        int wrong = 0;
        std::ostringstream first;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                // A translucent pixel is blended over the frame twice on the GL path (into the components'
                // picture, then that over the frame), each rounding its own way.
                const auto drawn = picture.getPixelAt (x, y);
                const auto expected = frameAlone.getPixelAt (x, y).overlaidWith (drawn);
                const int tolerance = drawn.getAlpha() == 0 || drawn.getAlpha() == 255 ? 2 : 4;
                const auto shown = grab.getPixelAt (x, y);
                const auto off = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b); };
                if (std::max ({ off (shown.getRed(), expected.getRed()), off (shown.getGreen(), expected.getGreen()),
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
    };
    EXPECT_TRUE (qotest::pumpMessagesUntil (shows, 60000)) << mismatch;   // a generous deadline for a loaded run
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
