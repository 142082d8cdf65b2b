// The musical view under real input through the X server: clicks on the zoom buttons, the follow switches and
// copy, and wheel notches with shift and alt held. Each of its tests runs on an X screen of its own (x_input).
#include "tests/plugin/editor/MusicalViewComponentSupport.h"
#include "settings/DeveloperSettings.h"

#include <cmath>

namespace
{
using qotest::ViewFixture;
namespace Keys = QO::UiStateKeys;
using R = juce::Range<double>;

/** A view of a minute of data on the screen with X input, vertical follow off and the host stopped. */
struct OnScreen
{
    // Seconds sets the length of the data and with it the time limits, 0..60 s by default. A
    // failed EXPECT here is only recorded, so a test runs on even if the view never settled.
    explicit OnScreen (double seconds = 60.0)
    {
        // Written before the view is made: with the switch on, the view could move its pitch range
        // by itself and no expected pitch window would hold.
        f.write (Keys::isEnableVerticalFollow, false);
        f.source.set (qotest::secondsOfData (seconds));
        view = &f.make (960, 500, false);
        // The window is kept in the fixture and the input here, both on the X server path, so that
        // clicks and notches travel through the server to the view on the screen.
        f.window = std::make_unique<qotest::TestWindow> (*view, qotest::TestWindow::Path::xServer, juce::Point<int> { 20, 20 });
        input = std::make_unique<qotest::RealInput> (*view, qotest::RealInput::Path::xServer);
        EXPECT_TRUE (f.settled());
    }
    // The input refers to the view, which the fixture owns, so it has to go while the fixture
    // still stands.
    ~OnScreen() { input.reset(); }

    // Waits for the view to settle, so that the input sent next acts on these ranges and not on
    // earlier ones.
    void show (R time, R pitch)
    {
        view->setViewRanges (time, pitch);
        EXPECT_TRUE (f.settled());
    }
    // Real input arrives some time after it is sent, so the ranges are read again on each try
    // until all four edges lie within the tolerance or the wait runs out.
    bool reaches (R time, R pitch, double tolerance = 1.0e-6)
    {
        return qotest::pumpMessagesUntil (
            [&]
            {
                const auto h = view->getHorizontalRange(), v = view->getVerticalRange();
                return std::abs (h.getStart() - time.getStart()) <= tolerance && std::abs (h.getEnd() - time.getEnd()) <= tolerance
                    && std::abs (v.getStart() - pitch.getStart()) <= tolerance && std::abs (v.getEnd() - pitch.getEnd()) <= tolerance;
            },
            10000);
    }
    ::testing::AssertionResult shows (R time, R pitch, double tolerance = 1.0e-6)
    {
        // Settling is awaited only once the ranges are reached; on failure the message gives the
        // ranges as they stand after the wait.
        if (reaches (time, pitch, tolerance) && f.settled())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "shows " << view->getHorizontalRange().getStart() << ".."
                                             << view->getHorizontalRange().getEnd() << " s and "
                                             << view->getVerticalRange().getStart() << ".."
                                             << view->getVerticalRange().getEnd() << " cents";
    }

    ViewFixture f;
    GLMusicalView* view = nullptr;
    std::unique_ptr<qotest::RealInput> input;
};
}   // namespace

TEST (GLMusicalViewInput, TheZoomButtonsKeepTheCentreUpToTheMinimumAndTheLimits)
{
    OnScreen s;
    auto& v = *s.view;
    struct Case
    {
        R time, pitch;
        juce::Button* button;
        R expectedTime, expectedPitch;
    };
    const double r2 = std::sqrt (2.0);
    // A click scales the length by the square root of 2 about the centre, so two clicks in take 10
    // s to 5 s, as the first two cases do. The rest meet the bounds: 1.2 s would become 0.85 s but
    // stops at 1 s about 2.6; 400 cents would become 283 but stops at 300 about 200; 6000 cents
    // would become 8485, more than the 8400 between the limits, so the whole of -4800..3600 shows.
    const Case cases[] = {
        { { 10.0, 20.0 }, { -1200.0, 1200.0 }, &v.getHorizontalZoomInButton(), { 15.0 - 5.0 / r2, 15.0 + 5.0 / r2 }, { -1200.0, 1200.0 } },
        { { 15.0 - 5.0 / r2, 15.0 + 5.0 / r2 }, { -1200.0, 1200.0 }, &v.getHorizontalZoomInButton(), { 12.5, 17.5 }, { -1200.0, 1200.0 } },
        { { 2.0, 3.2 }, { -1200.0, 1200.0 }, &v.getHorizontalZoomInButton(), { 2.1, 3.1 }, { -1200.0, 1200.0 } },
        { { 2.0, 3.0 }, { -1200.0, 1200.0 }, &v.getHorizontalZoomOutButton(), { 2.5 - r2 / 2.0, 2.5 + r2 / 2.0 }, { -1200.0, 1200.0 } },
        { { 0.0, 10.0 }, { -1800.0, 1800.0 }, &v.getVerticalZoomOutButton(), { 0.0, 10.0 }, { -1800.0 * r2, 1800.0 * r2 } },
        { { 0.0, 10.0 }, { -3000.0, 3000.0 }, &v.getVerticalZoomOutButton(), { 0.0, 10.0 }, { -4800.0, 3600.0 } },
        { { 0.0, 10.0 }, { 0.0, 400.0 }, &v.getVerticalZoomInButton(), { 0.0, 10.0 }, { 50.0, 350.0 } },
    };
    for (const auto& c : cases)
    {
        s.show (c.time, c.pitch);
        s.input->click (*c.button);
        EXPECT_TRUE (s.shows (c.expectedTime, c.expectedPitch, 1.0e-6)) << c.time.getStart() << ".." << c.time.getEnd();
    }
}

TEST (GLMusicalViewInput, TheFollowSwitchesFlipTheirKeys)
{
    OnScreen s;
    for (auto [toggle, key] : { std::pair { &s.view->getVerticalFollowToggle(), &Keys::isEnableVerticalFollow },
                                std::pair { &s.view->getHorizontalFollowToggle(), &Keys::isEnableHorizontalFollow } })
        for (int i = 0; i < 2; ++i)
        {
            const bool before = (bool) s.f.key (*key);
            s.input->click (*toggle);
            // The key and the button's own state are awaited separately, since neither has to
            // change at the moment the click is sent.
            EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return (bool) s.f.key (*key) != before; }, qotest::kPatientWaitMs)) << key->name.toString();
            EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return toggle->getToggleState() == ! before; }, qotest::kPatientWaitMs));
        }
}

TEST (GLMusicalViewInput, CopyPutsExactlyTheReportOnTheClipboard)
{
    // The setting is read before the view is made, and the inner scope ends the view before the
    // settings instance is deleted.
    DeveloperSettings::getInstance().readFromText ("{\"enable_musical_view_hud\": true}");
    {
        OnScreen s;
        ASSERT_TRUE (s.view->getCopyButton().isShowing());
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return s.view->getReport().sections().size() == 2; }, qotest::kPatientWaitMs));
        // A known text goes in first, so that any other content shows that the copy has arrived.
        juce::SystemClipboard::copyTextToClipboard ("before");
        // The report is read on both sides of the click, because its figures can change in
        // between; the copy has to match one of the two readings in its keys.
        const auto reportBefore = s.view->getReportText();
        s.input->click (s.view->getCopyButton());
        const auto reportAfter = s.view->getReportText();
        EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return juce::SystemClipboard::getTextFromClipboard() != "before"; }, qotest::kPatientWaitMs));
        const auto text = juce::SystemClipboard::getTextFromClipboard().toStdString();
        // The overlay refreshes its figures about once a second, and under load between any two reads: the copy is
        // the report's text, its names and keys line for line, whatever the figures were at the click.
        const auto keysOf = [] (const std::string& t)
        {
            juce::StringArray lines = juce::StringArray::fromLines (juce::String (t).trimEnd());
            // Keeps each line up to and including its last colon and so drops the figure after it;
            // a line without a colon, such as the section heading, stays whole.
            for (auto& line : lines)
                line = line.upToLastOccurrenceOf (":", true, false).trim();   // figures set the padding
            return lines;
        };
        EXPECT_TRUE (keysOf (text) == keysOf (reportBefore) || keysOf (text) == keysOf (reportAfter)) << text;
        EXPECT_EQ (juce::StringArray::fromLines (juce::String (text).trimEnd()).size(), 5);
        EXPECT_TRUE (juce::String (text).startsWith ("[absolute load]\n"));
    }
    DeveloperSettings::deleteInstance();
}

TEST (GLMusicalViewInput, WheelNotchesZoomAndScrollByTheirModifiers)
{
    OnScreen s;
    const R time { 10.0, 20.0 }, pitch { -1200.0, 1200.0 };
    // In pitch the pointer is at -816 cents: 420 of 500 rows down from 1200 is 1200 - 0.84 * 2400.
    const juce::Point<float> pointer { 880.0f, 420.0f };   // 19.1667 s; -384 in the vertical bar
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    const auto both = juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier);
    struct Case
    {
        const char* name;
        juce::ModifierKeys mods;
        int notches;
        R time, pitch;
    };
    // One X notch is a fifth of the framework's: zoom by 0.84375 or 1.15625, time scrolls 0.234 windows.
    const Case cases[] = {
        { "zoom time in", {}, 1, { 11.432291567325592, 19.869791567325592 }, pitch },
        { "zoom time out", {}, -1, { 8.567708432674408, 20.130208432674408 }, pitch },
        { "scroll time later", shift, 1, { 12.34375, 22.34375 }, pitch },
        { "scroll time earlier", shift, -1, { 7.65625, 17.65625 }, pitch },
        { "zoom pitch in", alt, 1, time, { -1140.0, 885.0 } },
        { "zoom pitch out", alt, -1, time, { -1260.0, 1515.0 } },
        { "scroll pitch down", both, 1, time, { -1293.75, 1106.25 } },
        { "scroll pitch up", both, -1, time, { -1106.25, 1293.75 } },
    };
    for (const auto& c : cases)
    {
        s.show (time, pitch);
        s.input->wheel (*s.view, pointer, c.notches, c.mods);
        EXPECT_TRUE (s.shows (c.time, c.pitch, 1.0e-4)) << c.name;
    }
}

TEST (GLMusicalViewInput, WheelZoomStopsAtTheMinimumsAndTheLimits)
{
    OnScreen s;
    const juce::Point<float> pointer { 880.0f, 420.0f };
    s.show ({ 10.0, 20.0 }, { -1200.0, 1200.0 });
    // More notches than needed: at 0.84375 each, 10 s falls below 1 s after 14 and 2400 cents
    // below 300 after 13.
    s.input->wheel (*s.view, pointer, 30);
    s.input->wheel (*s.view, pointer, 30, juce::ModifierKeys::altModifier);
    // Only the lengths are checked, and exactly, since a zoom that stops at a minimum has to land
    // on that value itself.
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return s.view->getHorizontalRange().getLength() == 1.0
                                                         && s.view->getVerticalRange().getLength() == 300.0; }, 10000))
        << s.view->getHorizontalRange().getLength() << " s, " << s.view->getVerticalRange().getLength() << " cents";
    // From the minimums, at 1.15625 each, 29 notches pass 60 s and 23 pass 8400 cents, so 40 reach
    // both limits.
    s.input->wheel (*s.view, pointer, -40);
    s.input->wheel (*s.view, pointer, -40, juce::ModifierKeys::altModifier);
    EXPECT_TRUE (s.shows ({ 0.0, 60.0 }, { -4800.0, 3600.0 }));
}

TEST (GLMusicalViewInput, WhileFollowingPlaybackTheTimeZoomKeepsThePlayPosition)
{
    OnScreen s;
    const juce::Point<float> pointer { 880.0f, 420.0f };
    // The host starts at 12 s and the wheel comes before follow moves the window (its 21st frame after the start).
    // On a loaded machine the notch can reach the view later than that: such a try tells nothing, and the host
    // starts again.
    auto data = qotest::secondsOfData (60.0);
    data.playPositionSeconds = 12.0;
    bool told = false;
    for (int attempt = 0; attempt < 5 && ! told; ++attempt)
    {
        // Each try stops the host before it restores the window, so that the change to playing
        // below counts as a new start.
        data.isPlaying = false;
        s.f.source.set (data);
        s.show ({ 10.0, 20.0 }, { -1200.0, 1200.0 });
        data.isPlaying = true;
        // Taken before the host starts, so the count can only overstate the frames since the
        // start, and a late notch is not mistaken for one in time.
        const auto framesBefore = s.view->getRenderedFrameCount();
        s.f.source.set (data);
        s.input->wheel (*s.view, pointer, 1);
        // Read at once, without waiting for the view to settle, as follow could move the window
        // meanwhile. It also comes before the frame count is checked: if the count is still within
        // the hold, the range was read within it too.
        const auto h = s.view->getHorizontalScrollBar().getCurrentRange();
        if (s.view->getRenderedFrameCount() - framesBefore > (uint32_t) QO::MusicalView::FollowStep::startHoldFrames)
            continue;
        // Set before the checks, so a try that came in time is final, and a wrong zoom is not
        // hidden by another try.
        told = true;
        EXPECT_NEAR (h.getLength(), 8.4375, 1.0e-9);
        // 12 s stays a fifth of the way in: the start is 12 - 0.2 * 8.4375 = 10.3125 s, where a
        // zoom about the pointer would give 11.4323 s.
        EXPECT_NEAR ((12.0 - h.getStart()) / h.getLength(), 0.2, 1.0e-9);   // where 12 s was in 10..20 s
    }
    EXPECT_TRUE (told) << "every notch came after follow had begun";
}
