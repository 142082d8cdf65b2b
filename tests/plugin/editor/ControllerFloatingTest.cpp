// The controller panel floating over a view or docked in it: which presses drag it, how far out of the view a drag
// can take it, the wheel stopping at the panel, and a click on the lip-sync animation (or inside it) toggling the
// animation without dragging. Real drags through the window's peer, in a stand-in for the musical view.
#include "tests/plugin/editor/ControllerPanelSupport.h"
#include "tools/voicegen/bank/VmotWriter.h"

using qotest::pumpMessages;
using qotest::pumpMessagesUntil;
namespace Keys = QO::UiStateKeys;

namespace
{
/** The view the panel floats over; it counts the wheel gestures that reach it. */
struct StandInView : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheelGestures; }
    // Runs on for the whole test and is never reset, so a check on it covers every wheel gesture
    // sent so far.
    int wheelGestures = 0;
};

// Each test gets a fresh panel in a real window. The usual order is place() to fix mode and
// position, then dragPanelAt() to press and drag, then a look at the panel's position.
class FloatingPanel : public ::testing::Test
{
protected:
    FloatingPanel()
    {
        processor = qotest::makeProcessor();
        pumpMessages (50);
        // Written before the panel is built, so the panel finds the key already false when its
        // constructor runs.
        QO::UiState::write (processor->getEditorStateTree(), Keys::isShownDataUseAgreementDialog, false);
        // The limits in the drag test and the wheel point beside the panel are worked out from
        // this size, so they must change with it.
        view.setSize (960, 500);
        panel = std::make_unique<ControllerComponent> (*processor, QO::TypefaceRegistry::getInstance()->getTypeface (2));
        panel->setSize (ControllerComponent::designWidth, ControllerComponent::designHeight);
        view.addAndMakeVisible (*panel);
        window = std::make_unique<qotest::TestWindow> (view);
        input = std::make_unique<qotest::RealInput> (view);
        pumpMessages (20);
    }
    ~FloatingPanel() override
    {
        // Explicit resets take the panel down before its animation file is deleted. The view,
        // processor and user folder outlive them, as members are destroyed only after this body.
        input.reset();
        window.reset();
        panel.reset();
        vmotFile.deleteFile();
    }

    // Sets an absolute position, so whatever an earlier drag or case did to the panel is undone.
    void place (bool floating, juce::Point<int> topLeft)
    {
        panel->setFloating (floating);
        panel->setTopLeftPosition (topLeft);
        pumpMessages (10);
    }

    /** Presses at a point of the panel and drags by an offset, in the view's coordinates. */
    void dragPanelAt (juce::Point<int> pressInPanel, juce::Point<int> by)
    {
        // The panel is a direct child of the view, so adding its position is the whole conversion.
        // With the panel at (100, 80), a press at (5, 100) lands on (105, 180) in the view, and an
        // offset of (60, 40) ends at (165, 220).
        const auto from = (panel->getPosition() + pressInPanel).toFloat();
        input->drag (view, from, from + by.toFloat(), 12);
    }

    template <typename T = juce::Component>
    T& child (const juce::String& id) const
    {
        // A missing id gives a null pointer, which the cast passes through, so an absent child and
        // one of the wrong type both end in the throw below.
        auto* typed = dynamic_cast<T*> (panel->findChildWithID (id));
        if (typed == nullptr)
            throw std::runtime_error (("no child " + id).toStdString());
        return *typed;
    }

    float valueOf (const juce::String& id) const
    {
        // The pointer is dereferenced unchecked, so the id must name an existing parameter.
        auto& p = *processor->getPublicParameterState().getParameter (id);
        return p.convertFrom0to1 (p.getValue());
    }

    /** Shows a playing animation in the panel. */
    VoiceBank::VmotPlayer& showAnimation()
    {
        const auto bytes = voicegen::solidColourVmot (4, 16, 32, juce::Colours::red);
        // The file is complete on disk before its path goes into the state tree, since the path is
        // what points the panel at it.
        vmotFile.replaceWithData (bytes.data(), bytes.size());
        auto& tree = processor->getEditorStateTree();
        QO::UiState::write (tree, Keys::isPlayingVmotPlayer, true);
        QO::UiState::write (tree, Keys::dornLoadedSingerStyleVmotPath, vmotFile.getFullPathName());
        auto& player = child<VoiceBank::VmotPlayer> ("vmotPlayer");
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void and this one
        // returns the player.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return player.isShowing() && ! player.isLoading(); }, qotest::kPatientWaitMs));
        EXPECT_TRUE (player.isTimerRunning());
        return player;
    }

    bool isPlayingKey() const { return (bool) processor->getEditorStateTree()[Keys::isPlayingVmotPlayer.name]; }

    qotest::ScopedUserFolder user;
    qotest::ScopedQuietAnalytics quiet;
    qotest::ScopedDataUseAnswer answered { true, false };
    std::unique_ptr<RozovArAudioProcessor> processor;
    StandInView view;
    std::unique_ptr<ControllerComponent> panel;
    std::unique_ptr<qotest::TestWindow> window;
    std::unique_ptr<qotest::RealInput> input;
    // The initialiser reads user.root, so user has to stay declared above this member.
    juce::File vmotFile { user.root.getChildFile ("player.vmot") };
};
}   // namespace

TEST_F (FloatingPanel, PressesOnTheBackgroundAndTheBandsDragOnlyWhileFloatingAndControlsNeverDrag)
{
    struct Case
    {
        const char* where;
        juce::Point<int> press;
        bool isBackgroundOrBand;
    };
    // The "air knob" text is compared again in the loop. Renaming it here alone would silently
    // drop the check that the knob turns.
    const Case cases[] = {
        { "left band", { 5, 100 }, true },
        { "bottom band", { 400, 314 }, true },
        { "right band", { 775, 150 }, true },
        { "title bar outside every child", { 600, 14 }, true },
        { "title bar over the logo, which takes no clicks", { 100, 14 }, true },
        { "air knob", { 56, 130 }, false },
        { "sequence step button", { 94, 285 }, false },
    };
    // Small enough to stay clear of the drag limits: the panel ends at (160, 120), so a move must
    // match the offset exactly.
    const juce::Point<int> start { 100, 80 }, by { 60, 40 };

    for (const bool floating : { true, false })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.where) + (floating ? ", floating" : ", docked"));
            place (floating, start);
            // Read afresh for each case, because the knob keeps the value left by the drag in the
            // other mode.
            const auto air = valueOf ("air");
            dragPanelAt (c.press, by);
            const bool moves = floating && c.isBackgroundOrBand;
            EXPECT_EQ (panel->getPosition(), moves ? start + by : start);
            if (juce::String (c.where) == "air knob")
            {
                EXPECT_NE (valueOf ("air"), air) << "the knob turns instead";
            }
        }
}

TEST_F (FloatingPanel, TheCursorShowsTheDragHandOnlyWhileFloating)
{
    // Taken before the first setFloating call. The handle pane is later held to this same cursor,
    // not to one of its own.
    const auto before = panel->getMouseCursor();
    juce::Component* handlePane = nullptr;
    for (auto* c : panel->getChildren())
        if (dynamic_cast<QO::HandleablePane*> (c) != nullptr)
            handlePane = c;
    ASSERT_NE (handlePane, nullptr);

    const juce::MouseCursor hand (juce::MouseCursor::DraggingHandCursor);
    for (int round = 0; round < 2; ++round)   // setting the same mode again only sets the cursors again
    {
        panel->setFloating (true);
        EXPECT_TRUE (panel->getMouseCursor() == hand);
        EXPECT_TRUE (handlePane->getMouseCursor() == hand);
    }
    // One switch back must undo two switches on. If the second call had saved the current cursor
    // as the one to restore, the hand would remain here.
    panel->setFloating (false);
    EXPECT_TRUE (panel->getMouseCursor() == before);
    EXPECT_TRUE (handlePane->getMouseCursor() == before);
}

TEST_F (FloatingPanel, ADragStopsWhereAFifthOfThePanelStaysInsideTheView)
{
    // 780 x 320 in 960 x 500: 156 pixels of width, 64 of height stay inside.
    struct Case
    {
        const char* edge;
        juce::Point<int> by;
        juce::Point<int> expected;
    };
    const juce::Point<int> start { 100, 80 };
    // Each drag overshoots its limit: going left, 100 - 1500 would give -1400, but the panel must
    // stop at 156 - 780 = -624. The other coordinate must keep its starting value.
    const Case cases[] = {
        { "left", { -1500, 0 }, { 156 - 780, 80 } },
        { "right", { 1500, 0 }, { 960 - 156, 80 } },
        { "top", { 0, -900 }, { 100, 64 - 320 } },
        { "bottom", { 0, 900 }, { 100, 500 - 64 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.edge);
        place (true, start);
        dragPanelAt ({ 5, 100 }, c.by);
        EXPECT_EQ (panel->getPosition(), c.expected);
    }

    // The amounts follow the panel's size: 1000 x 500 keeps 200 and 100 inside.
    panel->setSize (1000, 500);
    place (true, { 0, 0 });
    // Both axes hit their limits in one drag, giving (-800, -400) instead of (-1500, -900).
    dragPanelAt ({ 5, 100 }, { -1500, -900 });
    EXPECT_EQ (panel->getPosition(), juce::Point<int> (200 - 1000, 100 - 500));
}

TEST_F (FloatingPanel, TheWheelOverThePanelNeverReachesTheViewBehindIt)
{
    for (const bool floating : { true, false })
    {
        // Docked, the panel sits at the view's origin, which leaves the view's bottom right corner
        // uncovered for the last check.
        place (floating, floating ? juce::Point<int> { 100, 80 } : juce::Point<int> {});
        for (const auto at : { juce::Point<int> { 600, 14 }, { 5, 100 }, { 100, 14 }, { 400, 285 }, { 650, 100 } })
            input->wheel (view, (panel->getPosition() + at).toFloat(), 3);
        input->settle();
        EXPECT_EQ (view.wheelGestures, 0) << (floating ? "floating" : "docked");
    }
    // The view itself does take the wheel beside the panel.
    input->wheel (view, { 950.0f, 490.0f }, 1);
    input->settle();
    // Exactly one also shows that wheel input does arrive, so the zeros above mean the panel
    // stopped it.
    EXPECT_EQ (view.wheelGestures, 1);
}

TEST_F (FloatingPanel, AClickOnTheAnimationOrItsProgressBarTogglesItAndNeverDrags)
{
    auto& player = showAnimation();
    // The loading progress bar: a component inside the player.
    auto& bar = const_cast<juce::ProgressBar&> (player.getProgressBar());
    // Loading has finished by now, so the bar is shown by hand to let a press land on it.
    bar.setVisible (true);
    ASSERT_GT (bar.getHeight(), 0);

    const juce::Point<int> start { 100, 80 };
    // The state carries over between cases. Starting from playing, each press on the animation
    // stops it and each press on the bar starts it again, so both directions are covered in both
    // modes.
    for (const bool floating : { true, false })
        for (auto* target : { static_cast<juce::Component*> (&player), static_cast<juce::Component*> (&bar) })
        {
            SCOPED_TRACE (juce::String (target == &bar ? "progress bar" : "animation") + (floating ? ", floating" : ", docked"));
            place (floating, start);
            const bool wasPlaying = isPlayingKey();
            // The key and the timer must agree before the press, or the checks after it could not
            // tell a toggle from an earlier mismatch.
            ASSERT_EQ (player.isTimerRunning(), wasPlaying);
            // Maps through every parent in between, which the bar needs because it sits inside the
            // player and not directly in the panel.
            const auto centre = panel->getLocalPoint (target, target->getLocalBounds().getCentre());
            // The pointer really travels by (50, 30), so this proves that a press which moves
            // still toggles and leaves the panel in place, even while floating.
            dragPanelAt (centre, { 50, 30 });
            pumpMessages (20);
            EXPECT_EQ (panel->getPosition(), start) << "no drag";
            EXPECT_EQ (isPlayingKey(), ! wasPlaying);
            EXPECT_EQ (player.isTimerRunning(), ! wasPlaying) << "the player follows the key";
        }
}
