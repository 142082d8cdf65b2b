// The musical view's GL frame in a real window under Xvfb, read back from the renderer: pixel probes on every
// element, a comparison with the same shapes drawn by the software renderer, the first paint before the context,
// hiding and showing, a frame with visualizing off, a program that does not compile, and the overlay.
#include "tests/plugin/editor/MusicalViewScene.h"
#include "tests/ui/PixelProbes.h"
#include "settings/DeveloperSettings.h"
#include "ui/musicalview/StrokeGeometry.h"

#include <cmath>

namespace
{
using qotest::ViewScene;
using qotest::sceneNote;
constexpr int W = ViewScene::width, H = ViewScene::height;

const juce::Colour background (63, 63, 63), blackKey (56, 56, 56), darkGrey (85, 85, 85);

/** The image row of a GL row (GL counts from the bottom). */
int imageRow (int glRow) { return H - 1 - glRow; }

struct Window
{
    explicit Window (GLMusicalView& view)
    {
        holder.setSize (W, H);
        holder.addAndMakeVisible (view);
        window = std::make_unique<qotest::TestWindow> (holder);
    }
    juce::Component holder;
    std::unique_ptr<qotest::TestWindow> window;
};

std::vector<RozovAR::View::RozovARFrameInfo> records (size_t count, float reference, float sung, float level)
{
    std::vector<RozovAR::View::RozovARFrameInfo> f (count);
    for (auto& r : f)
    {
        r.renderedAtMs = 1;   // long ago: no fresh-frame glow
        r.frameValue = reference;
        r.pitchCents = sung;
        r.outputLevel = level;
        r.harmonicLevel = level;
    }
    return f;
}

/** Two notes (0.5..1.0 s at 600 cents, 2.0..2.5 s at 1000), the play head at 1.25 s, 800 frame records. */
MusicalViewData twoNotes (float level)
{
    MusicalViewData d;
    d.notes = std::make_shared<const std::vector<DornNote>> (
        std::vector<DornNote> { sceneNote (0.5, 1.0, 600.0f, { "a" }), sceneNote (2.0, 2.5, 1000.0f, { "k", "a" }) });
    d.frameInfos = std::make_shared<const std::vector<RozovAR::View::RozovARFrameInfo>> (records (800, -900.0f, -297.0f, level));
    d.playPositionSeconds = 1.25;
    return d;
}

int whitePixels (const juce::Image& image, juce::Rectangle<int> area)
{
    return qotest::countPixelsNear (image, area, juce::Colours::white, 60);
}
}   // namespace

TEST (GLMusicalView, EveryElementOfTheFrameIsWhereItBelongs)
{
    ViewScene scene;
    auto data = twoNotes (0.3f);
    data.hasVoicePitchStats = true;
    data.voicePitchMean = 0.0f;
    data.voicePitchStd = 100.0f;
    scene.source.set (data);
    Window window (*scene.view);
    const auto frame = qotest::captureSettledFrame (*scene.view);
    ASSERT_TRUE (frame.isValid());
    ASSERT_EQ (frame.getWidth(), W);
    EXPECT_EQ (scene.view->getGLResources().getLinkedProgramCount(), 4);

    // Rows: A4 (-50..50 cents, GL rows 192..207) is a white key, A#4 (50..150, rows 208..224) black.
    EXPECT_TRUE (qotest::pixelNear (frame, 600, imageRow (200), background, 2));
    EXPECT_TRUE (qotest::pixelNear (frame, 600, imageRow (216), blackKey, 2));
    // The line between B4 and C5 at y 241: one pixel of darkgrey shared by the rows either side of it.
    const auto lineRow = [&] (int glRow) { return (int) frame.getPixelAt (600, imageRow (glRow)).getGreen() - 63; };
    EXPECT_NEAR (lineRow (240) + lineRow (241), 22, 4);
    EXPECT_TRUE (qotest::pixelNear (frame, 600, imageRow (235), background, 2));
    // Notes: 0.5..1.0 s at 600 cents is 0.25 s behind the play head (grey 115), 2.0..2.5 s at 1000 not yet near (100);
    // both with a 2-pixel darkgrey frame.
    EXPECT_TRUE (qotest::pixelNear (frame, 120, imageRow (300), juce::Colour (115, 115, 115), 2));
    EXPECT_TRUE (qotest::pixelNear (frame, 360, imageRow (366), juce::Colour (100, 100, 100), 2));
    EXPECT_TRUE (qotest::pixelNear (frame, 78, imageRow (300), darkGrey, 2));
    EXPECT_TRUE (qotest::pixelNear (frame, 161, imageRow (300), darkGrey, 2));
    // The voice range bar: light green at 0.4 over the background, 6 pixels visible at the left edge.
    EXPECT_TRUE (qotest::pixelNear (frame, 2, imageRow (200), background.overlaidWith (juce::Colours::lightgreen.withAlpha (0.4f)), 2));
    EXPECT_TRUE (qotest::pixelNear (frame, 9, imageRow (200), background, 2));
    // The ribbon at -900 cents (y 50), 540 cents either side: just above its centre the glow texture's middle
    // column at its last row (frames synthesised long ago).
    const auto glow = QO::MusicalView::makeGlowTexture();
    const auto texel = [&] (int c)
    { return juce::Colour::fromFloatRGBA (glow[(255 * 256 + (size_t) c) * 3], glow[(255 * 256 + (size_t) c) * 3 + 1], glow[(255 * 256 + (size_t) c) * 3 + 2], 1.0f); };
    EXPECT_TRUE (qotest::pixelNear (frame, 500, imageRow (51), texel (127), 4));
    EXPECT_TRUE (qotest::pixelNear (frame, 500, imageRow (48), texel (127), 4));
    // Near the ribbon's edge the glow is darker than at its centre.
    EXPECT_LT (frame.getPixelAt (500, imageRow (135)).getBrightness(), frame.getPixelAt (500, imageRow (51)).getBrightness());
    // The sung line at -297 cents (GL row 150), opaque white.
    EXPECT_TRUE (qotest::pixelNear (frame, 500, imageRow (150), juce::Colours::white, 3));
    // The play head at 1.25 s: x 199..201.
    EXPECT_TRUE (qotest::pixelNear (frame, 199, imageRow (380), juce::Colours::white, 2));
    EXPECT_TRUE (qotest::pixelNear (frame, 200, imageRow (20), juce::Colours::white, 2));
    EXPECT_TRUE (qotest::pixelNear (frame, 203, imageRow (200), background, 2));
    // No labels at 6.25 ms a pixel.
    EXPECT_EQ (whitePixels (frame, { 80, imageRow (280), 60, 30 }), 0);
}

TEST (GLMusicalView, LabelsShowWhenZoomedIn)
{
    ViewScene scene;
    scene.view->setViewRanges ({ 0.0, 2.0 }, { -1200.0, 1200.0 });   // 3.125 ms a pixel
    scene.source.set (twoNotes (0.0f));
    Window window (*scene.view);
    const auto frame = qotest::captureSettledFrame (*scene.view);
    ASSERT_TRUE (frame.isValid());
    // "a" from x 160 (0.5 s), its baseline at 400 cents (GL row 266).
    EXPECT_GT (whitePixels (frame, { 160, imageRow (266 + 22), 24, 30 }), 15);
    EXPECT_EQ (whitePixels (frame, { 200, imageRow (266 + 22), 60, 30 }), 0);
}

TEST (GLMusicalView, AFrameWithoutRibbonOrLineMatchesTheSoftwareRendererAwayFromEdges)
{
    ViewScene scene;
    scene.source.set (twoNotes (0.0f));   // zero envelope and level: no ribbon, an invisible line
    Window window (*scene.view);
    const auto frame = qotest::captureSettledFrame (*scene.view);
    ASSERT_TRUE (frame.isValid());

    // The same rows, lines, boxes and play head in plain framework calls (y flipped: GL counts from the bottom).
    juce::Image reference (juce::Image::RGB, W, H, true);
    {
        juce::Graphics g (reference);
        g.fillAll (background);
        const auto y = [] (float cents) { return (cents + 1200.0f) / 2400.0f * (float) H; };
        const auto band = [&] (float x0, float glY0, float x1, float glY1, juce::Colour c)
        {
            g.setColour (c);
            g.fillRect (juce::Rectangle<float> (x0, (float) H - glY1, x1 - x0, glY1 - glY0));
        };
        for (int k = 0; k < 128; ++k)
        {
            const int pitchClass = (k + 9) % 12;
            if (pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10)
                band (0, std::trunc (y ((float) k * 100 - 4850)), (float) W, std::trunc (y ((float) k * 100 - 4750)), blackKey);
        }
        for (int k = 0; k < 128; ++k)
        {
            const float yk = std::trunc (y ((float) k * 100 - 4850));
            band (0, yk - 0.5f, (float) W, yk + 0.5f, darkGrey);
        }
        struct Box
        {
            float start, end, pitch;
            int grey;
        };
        for (const auto& b : { Box { 0.5f, 1.0f, 600.0f, 115 }, Box { 2.0f, 2.5f, 1000.0f, 100 } })
        {
            band (b.start * 160 - 2, y (b.pitch - 50) - 2, b.end * 160 + 2, y (b.pitch + 50) + 2, darkGrey);
            band (b.start * 160, y (b.pitch - 50), b.end * 160, y (b.pitch + 50), juce::Colour::greyLevel ((float) b.grey / 255.0f));
        }
        band (199, 0, 201, (float) H, juce::Colours::white);
    }

    // Every pixel whose neighbours within 2 pixels share its colour in the reference, within 2 per channel.
    int compared = 0, different = 0;
    juce::String firstDifference;
    for (int py = 2; py < H - 2; ++py)
        for (int px = 2; px < W - 2; ++px)
        {
            const auto expected = reference.getPixelAt (px, py);
            bool interior = true;
            for (int dy = -2; dy <= 2 && interior; ++dy)
                for (int dx = -2; dx <= 2 && interior; ++dx)
                    interior = reference.getPixelAt (px + dx, py + dy) == expected;
            if (! interior)
                continue;
            ++compared;
            if (! qotest::pixelNear (frame, px, py, expected, 2))
                if (different++ == 0)
                    firstDifference << px << ", " << py << ": " << frame.getPixelAt (px, py).toDisplayString (false)
                                    << " against " << expected.toDisplayString (false);
        }
    EXPECT_GT (compared, W * H / 2);
    EXPECT_EQ (different, 0) << firstDifference;
}

TEST (GLMusicalView, TheWindowsFirstPaintComesBeforeTheContextWhichThenDrawsTheFrame)
{
    ViewScene scene;
    scene.source.set (twoNotes (0.3f));
    // Painted over the view, last, in the same pass as the view's first paint.
    struct Marker : juce::Component
    {
        explicit Marker (GLMusicalView& v)
            : view (v)
        {
            setInterceptsMouseClicks (false, false);
        }
        void paint (juce::Graphics&) override
        {
            if (painted)
                return;
            painted = true;
            attachedAtFirstPaint = view.getOpenGLContext().isAttached();
            framesAtFirstPaint = view.getFrameCount();
        }
        GLMusicalView& view;
        bool painted = false, attachedAtFirstPaint = true;
        uint32_t framesAtFirstPaint = 1;
    };
    juce::Component holder;
    holder.setSize (W, H);
    holder.addAndMakeVisible (*scene.view);
    Marker marker (*scene.view);
    marker.setBounds (0, 0, 1, 1);
    holder.addAndMakeVisible (marker);
    qotest::TestWindow window (holder);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return marker.painted; }, 60000));
    EXPECT_FALSE (marker.attachedAtFirstPaint) << "the first paint waited for the GL context";
    EXPECT_EQ (marker.framesAtFirstPaint, 0u);

    const auto frame = qotest::captureSettledFrame (*scene.view);
    ASSERT_TRUE (frame.isValid());
    EXPECT_TRUE (scene.view->getOpenGLContext().isAttached());
    EXPECT_EQ (scene.view->getGLResources().getLinkedProgramCount(), 4);
    // The frame is the renderer's, not a software paint over it: the play head at 1.25 s is drawn.
    EXPECT_TRUE (qotest::pixelNear (frame, 200, imageRow (20), juce::Colours::white, 2));
}

TEST (GLMusicalView, PaintedWithoutItsContextTheViewShowsTheBackgroundAndMayGoBeforeTheContextComes)
{
    ViewScene scene;
    const auto painted = scene.view->createComponentSnapshot (scene.view->getLocalBounds(), true, 1.0f);
    // Where no child stands: beside the controller panel (40, 40) and the scroll bars (the last 8 pixels).
    for (const auto& [x, y] : { std::pair { 10, 10 }, std::pair { W / 2, 20 }, std::pair { W - 20, 10 }, std::pair { 20, H / 2 } })
        EXPECT_TRUE (qotest::pixelNear (painted, x, y, background, 0)) << x << ", " << y;
    // That paint asked for the context; the view goes before the request is handled, which then touches nothing.
    scene.view.reset();
    qotest::pumpMessages (200);
}

TEST (GLMusicalView, HidingAndShowingReleasesEveryGLObjectAndDrawsTheSameFrameAgain)
{
    ViewScene scene;
    scene.source.set (twoNotes (0.3f));
    Window window (*scene.view);
    const auto before = qotest::captureSettledFrame (*scene.view);
    ASSERT_TRUE (before.isValid());
    const auto& resources = scene.view->getGLResources();
    EXPECT_EQ (resources.getLiveObjectCount(), 8);   // four programs, two textures, two buffers

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        scene.view->setVisible (false);
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return resources.getLiveObjectCount() == 0; }, 60000));
        EXPECT_EQ (resources.solidProgram, nullptr);
        EXPECT_EQ (resources.atlasTexture, 0u);
        EXPECT_EQ (resources.solidVertexBuffer, 0u);
        scene.view->setVisible (true);
        const auto after = qotest::captureSettledFrame (*scene.view);
        ASSERT_TRUE (after.isValid());
        EXPECT_EQ (resources.getLiveObjectCount(), 8);
        int different = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                different += qotest::pixelNear (after, x, y, before.getPixelAt (x, y), 1) ? 0 : 1;
        EXPECT_EQ (different, 0);
    }
    // The report's rows were registered once.
    const auto sections = scene.view->getReport().sections();
    ASSERT_EQ (sections.size(), 2u);
    EXPECT_EQ (sections[0].items.size() + sections[1].items.size(), 3u);
}

TEST (GLMusicalView, WithVisualizingOffAFrameIsTheClearAloneAndTakesNoSnapshot)
{
    ViewScene scene;
    scene.source.set (twoNotes (0.3f));
    Window window (*scene.view);
    ASSERT_TRUE (qotest::captureFrame (*scene.view).isValid());
    scene.view->visualizeEnabled = false;
    qotest::captureFrame (*scene.view);   // a frame may have begun before the switch
    const int calls = scene.source.calls.load();
    const auto frames = scene.view->getFrameCount();
    const auto frame = qotest::captureFrame (*scene.view);
    ASSERT_TRUE (frame.isValid());
    EXPECT_EQ (qotest::countPixelsNear (frame, frame.getBounds(), background, 1), W * H);
    EXPECT_EQ (scene.source.calls.load(), calls);
    EXPECT_EQ (scene.view->getFrameCount(), frames);
}

TEST (GLMusicalView, AProgramThatFailsIsLoggedOnceAndDrawsNothing)
{
    ViewScene scene;
    Window window (*scene.view);
    ASSERT_TRUE (qotest::captureFrame (*scene.view).isValid());

    struct Log : juce::Logger
    {
        void logMessage (const juce::String& m) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            lines.add (m);
        }
        std::mutex mutex;
        juce::StringArray lines;
    } log;
    juce::Logger::setCurrentLogger (&log);
    GLResources scratch;
    bool isNull = false;
    int live = -1;
    scene.view->getOpenGLContext().executeOnGLThread (
        [&] (juce::OpenGLContext& context)
        {
            scratch.context = &context;
            auto program = scratch.makeProgram ("broken", "#version 120\nvoid main() { gl_Position = nonsense; }\n",
                                                "#version 120\nvoid main() { gl_FragColor = vec4 (1.0); }\n");
            isNull = program == nullptr;
            live = scratch.getLiveObjectCount();
            // Its draws are skipped, not made with a missing program.
            scratch.drawSolid (QO::MusicalView::Primitive::triangles, nullptr, 3);
        },
        true);
    juce::Logger::setCurrentLogger (nullptr);
    EXPECT_TRUE (isNull);
    EXPECT_EQ (live, 0);
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].contains ("broken")) << log.lines[0];
    EXPECT_TRUE (log.lines[0].containsIgnoreCase ("nonsense")) << log.lines[0];
}

TEST (GLMusicalView, TheOverlayShowsTheReportWhenTheDeveloperSwitchIsOn)
{
    struct Case
    {
        const char* settings;
        bool shown;
    };
    for (const auto& c : { Case { "{\"enable_musical_view_hud\": true}", true }, Case { "{}", false } })
    {
        SCOPED_TRACE (c.settings);
        DeveloperSettings::getInstance().readFromText (c.settings);
        {
            ViewScene scene;
            DeveloperSettings::deleteInstance();   // read once, at construction
            EXPECT_EQ (scene.view->isOverlayEnabled(), c.shown);
            Window window (*scene.view);
            const auto frame = qotest::captureSettledFrame (*scene.view);
            ASSERT_TRUE (frame.isValid());
            // The block grows upwards from about 20 pixels above the bottom, titles from x 120.
            const int ink = whitePixels (frame, { 120, H - 140, 300, 120 });
            if (c.shown)
            {
                EXPECT_GT (ink, 200);
                // The first frame sets the figures at once.
                EXPECT_TRUE (qotest::pumpMessagesUntil (
                    [&] { return scene.view->getReportText().find ("Average Value (ms): 0.000") == std::string::npos; }, 60000));
            }
            else
            {
                EXPECT_EQ (ink, 0);
                EXPECT_NE (scene.view->getReportText().find ("Average Value (ms): 0.000"), std::string::npos);
            }
        }
    }
}
