// The musical view on the screen of the shared Xvfb: a grab shows child components painted over the GL frame,
// and the report's copy reaches the system clipboard. Each of its tests runs on an X screen of its own (x_input).
#include "tests/plugin/editor/MusicalViewScene.h"
#include "tests/ui/PixelProbes.h"

namespace
{
struct Patch : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xffd02040)); }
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
