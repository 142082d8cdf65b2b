// The voice-bank picker as a user meets it in a window: clicks, hover, the wheel and the animation through the
// window's peer, OK and Cancel; and its own look for scroll bars and buttons.
#include "tests/ui/PixelProbes.h"
#include "tests/ui/voicebank/PickerInUseSupport.h"

#include <gtest/gtest.h>

namespace voiceBankSelectorLookTest
{
namespace Keys = QO::UiStateKeys;

using PickerInUse = qotest::PickerInUseFixture;
using namespace qotest::picker;

TEST_F (PickerInUse, ClickHoverWheelAnimationOkAndCancelByInput)
{
    install ({ { idA, "Alto", juce::Colours::red, 3 }, { idB, "Bass", juce::Colours::green },
               { idC, "Cello", juce::Colours::blue }, { idD, "Drum", juce::Colours::orange },
               { idE, "Echo", juce::Colours::purple } });
    scan();
    open();
    auto& catalogue = selector->getCatalogue();
    ASSERT_EQ (catalogue.getNumCards(), 5);
    EXPECT_FALSE (selector->getOkButton().isEnabled());

    // A click on a card picks its voice bank.
    auto* bass = catalogue.getCard (1);
    input->click (*bass);
    qotest::pumpMessages (30);
    EXPECT_EQ (selector->getSelectionValue().toString(), juce::String (idB));
    EXPECT_TRUE (selector->getOkButton().isEnabled());
    EXPECT_TRUE (selector->getNameLabel().getText().startsWith ("Bass"));
    EXPECT_TRUE (selector->getCharacterImage().isVisible());

    // Hover draws the frame around the card under the pointer only.
    auto* cello = catalogue.getCard (2);
    input->moveTo (*cello, { 39.0f, 74.0f });
    qotest::pumpMessages (20);
    EXPECT_TRUE (cello->isHovered());
    EXPECT_FALSE (bass->isHovered());
    EXPECT_GT (qotest::snapshotOf (*cello).getPixelAt (1, 74).getAlpha(), 60);
    input->moveTo (*bass, { 39.0f, 74.0f });
    qotest::pumpMessages (20);
    EXPECT_FALSE (cello->isHovered());

    // Two rows are higher than the catalogue: the wheel scrolls it.
    EXPECT_EQ (catalogue.getViewport().getViewPositionY(), 0);
    input->wheel (*bass, { 39.0f, 74.0f }, -3);
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return catalogue.getViewport().getViewPositionY() > 0; },
                                            qotest::kPatientWaitMs));

    // The animation: a click stops it on its first frame and stores that; the next starts it.
    catalogue.getViewport().setViewPosition (0, 0);
    input->click (*catalogue.getCard (0));
    qotest::pumpMessages (30);
    auto& player = selector->getLipSyncPlayer();
    ASSERT_TRUE (player.isVisible());
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! player.isLoading(); }, qotest::kPatientWaitMs));
    tree.setProperty (Keys::isPlayingVmotPlayer.name, true, nullptr);
    qotest::pumpMessages (20);
    EXPECT_TRUE (player.isTimerRunning());
    input->click (player);
    qotest::pumpMessages (30);
    EXPECT_FALSE ((bool) tree[Keys::isPlayingVmotPlayer.name]);
    EXPECT_FALSE (player.isTimerRunning());
    EXPECT_EQ (player.getFrameCounter(), 0u);
    input->click (player);
    qotest::pumpMessages (30);
    EXPECT_TRUE ((bool) tree[Keys::isPlayingVmotPlayer.name]);
    EXPECT_TRUE (player.isTimerRunning());

    // OK with the voice bank already requested closes and notifies nobody.
    tree.setProperty (Keys::requestingVdefGUID.name, juce::String (idA), nullptr);
    qotest::pumpMessages (20);
    int notified = 0;
    struct Counting : juce::Value::Listener
    {
        explicit Counting (int& n)
            : count (n)
        {
        }
        void valueChanged (juce::Value&) override { ++count; }
        int& count;
    } counting { notified };
    auto requested = tree.getPropertyAsValue (Keys::requestingVdefGUID.name, nullptr);
    requested.addListener (&counting);
    input->click (selector->getOkButton());
    qotest::pumpMessages (50);
    EXPECT_FALSE ((bool) tree[Keys::isShowVoiceBankSelector.name]);
    EXPECT_EQ (notified, 0);
    requested.removeListener (&counting);

    // Cancel closes without a request.
    tree.setProperty (Keys::isShowVoiceBankSelector.name, true, nullptr);
    selector->setVisible (true);
    qotest::pumpMessages (30);
    input->click (*catalogue.getCard (3));
    qotest::pumpMessages (30);
    input->click (selector->getCancelButton());
    qotest::pumpMessages (30);
    EXPECT_EQ (tree[Keys::requestingVdefGUID.name].toString(), juce::String (idA));
    EXPECT_FALSE ((bool) tree[Keys::isShowVoiceBankSelector.name]);
    EXPECT_FALSE (selector->getOkButton().isEnabled());
}

TEST_F (PickerInUse, ScrollThumbAndButtonsDrawWithTheSelectorsOwnLook)
{
    install ({});
    scan();
    open();
    auto& scrollLook = dynamic_cast<juce::ScrollBar::LookAndFeelMethods&> (selector->getLookAndFeel());
    auto& buttonLook = dynamic_cast<juce::Button::LookAndFeelMethods&> (selector->getLookAndFeel());
    const juce::Colour thumbColour (0xff6e6e6e);

    // The thumb: reduced by a pixel on every side, brighter under the mouse, nothing at 2 pixels or less.
    juce::ScrollBar bar (true);
    bar.setColour (juce::ScrollBar::thumbColourId, thumbColour);
    for (const bool over : { false, true })
    {
        qotest::PaintProbe probe (10, 100, [&] (juce::Graphics& g)
                                  { scrollLook.drawScrollbar (g, bar, 0, 0, 10, 100, true, 20, 40, over, false); });
        const auto image = qotest::snapshotOf (probe);
        const auto expected = over ? thumbColour.brighter (0.25f) : thumbColour;
        EXPECT_TRUE (qotest::pixelNear (image, 5, 40, expected, 2));
        EXPECT_TRUE (qotest::pixelNear (image, 1, 21, expected, 2));
        EXPECT_EQ (image.getPixelAt (0, 40).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (5, 20).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (5, 59).getAlpha(), 0);
    }
    for (const int size : { 1, 2 })
    {
        qotest::PaintProbe probe (10, 100, [&] (juce::Graphics& g)
                                  { scrollLook.drawScrollbar (g, bar, 0, 0, 10, 100, true, 20, size, false, false); });
        EXPECT_TRUE (qotest::nothingPaintedIn (qotest::snapshotOf (probe), { 0, 0, 10, 100 }));
    }

    // Buttons: square corners on a connected edge, half alpha when disabled (itself or by its parent).
    const juce::Colour face (0xff3070c0);
    struct Row
    {
        int connected;
        bool disabled, parentDisabled;
    };
    for (const auto& row : { Row { juce::Button::ConnectedOnLeft, false, false }, Row { 0, true, false },
                             Row { 0, false, true } })
    {
        juce::Component parent;
        parent.setSize (60, 30);
        juce::TextButton button;
        button.setColour (juce::ComboBox::outlineColourId, face);
        button.setConnectedEdges (row.connected);
        button.setEnabled (! row.disabled);
        parent.setEnabled (! row.parentDisabled);
        parent.addAndMakeVisible (button);
        button.setBounds (0, 0, 60, 30);
        qotest::PaintProbe probe (60, 30, [&] (juce::Graphics& g)
                                  { buttonLook.drawButtonBackground (g, button, face, false, false); });
        const auto image = qotest::snapshotOf (probe);
        if (row.connected != 0)
        {
            EXPECT_GT (image.getPixelAt (0, 0).getAlpha(), 200) << "square left corner";
            EXPECT_LT (image.getPixelAt (59, 0).getAlpha(), 200) << "rounded right corner";
        }
        else
        {
            EXPECT_NEAR (image.getPixelAt (30, 15).getAlpha(), 128, 3);
        }
    }
}

}   // namespace voiceBankSelectorLookTest
