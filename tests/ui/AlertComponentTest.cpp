/*
 * Builds real alerts inside a 1000 x 600 parent and checks them through their getters, their
 * bounds and the pixels of a snapshot. Each test makes its own Backdrop, which lays the alert out
 * and then centres it, so no state passes from one test to the next. Text changes go through
 * setMessage, which may enlarge the alert; updateLayout (false) can also shrink it. Button clicks
 * arrive by way of the message queue, so a test has to pump messages before it counts them.
 */
#include "ui/AlertComponent.h"

#include "tests/support/MessagePump.h"
#include "tests/ui/PixelProbes.h"

#include <gtest/gtest.h>

using QO::AlertComponent;

namespace
{
/** An alert inside a 1000 x 600 backdrop, centred at (540, 180) as the controller places it. */
struct Backdrop
{
    explicit Backdrop (juce::MessageBoxIconType icon = juce::MessageBoxIconType::WarningIcon,
                       const juce::String& message = {})
        : alert ("Error", message, icon)
    {
        parent.setSize (1000, 600);
        // addChildComponent leaves the alert hidden; tests that need it visible say so.
        parent.addChildComponent (alert);
        // The layout comes first because the centre is applied to the size the alert has at that
        // moment.
        alert.updateLayout (false);
        alert.setCentrePosition (540, 180);
    }
    ~Backdrop() { parent.removeAllChildren(); }

    juce::Component parent;
    AlertComponent alert;
};

// Gives "word0 word1 word2" for 3: text with spaces, which a layout can break into lines between
// words.
juce::String words (int count)
{
    juce::String text;
    for (int i = 0; i < count; ++i)
        text << "word" << i << ' ';
    return text.trimEnd();
}
}   // namespace

TEST (AlertComponent, MessageIsCutTo2048CharactersAndCarriedToTheAccessibleLabel)
{
    Backdrop b;
    // 3000 characters, of which 2048 stay. The limit holds for the message alone: with "Error. "
    // in front, the label and the description are 2055 long.
    const auto longText = juce::String::repeatedString ("abcdefghij", 300);
    b.alert.setMessage (longText);
    EXPECT_EQ (b.alert.getMessage(), longText.substring (0, 2048));
    EXPECT_EQ (b.alert.getAccessibleMessageLabel().getText(), "Error. " + longText.substring (0, 2048));
    EXPECT_EQ (b.alert.getDescription(), "Error. " + longText.substring (0, 2048));
    EXPECT_EQ (b.alert.getAccessibleMessageLabel().getBounds(), b.alert.getTextArea());
}

TEST (AlertComponent, TheSameMessageAgainDoesNotLayOutAgain)
{
    Backdrop b;
    b.alert.setMessage ("The sequence could not be read.");
    b.alert.setBounds (10, 10, 500, 400);   // anything a layout would change
    b.alert.setMessage ("The sequence could not be read.");
    EXPECT_EQ (b.alert.getBounds(), juce::Rectangle<int> (10, 10, 500, 400));
    // The sentence has 31 characters, so 2017 of the x's fit, and 2100 and 3000 of them cut to the
    // same text.
    b.alert.setMessage (juce::String ("The sequence could not be read.") + juce::String::repeatedString ("x", 2100));
    b.alert.setMessage ("The sequence could not be read." + juce::String::repeatedString ("x", 3000));
    EXPECT_EQ (b.alert.getMessage().length(), 2048) << "two texts that cut to the same message are one message";
}

TEST (AlertComponent, AnEmptyMessageLeavesOnlyTheTitle)
{
    Backdrop empty (juce::MessageBoxIconType::WarningIcon, {});
    EXPECT_EQ (empty.alert.getMessage(), juce::String());
    EXPECT_EQ (empty.alert.getTextLayout().getNumLines(), 1);
    Backdrop withText (juce::MessageBoxIconType::WarningIcon, "x");
    EXPECT_EQ (withText.alert.getTextLayout().getNumLines(), 3) << "title, blank line, message";
    EXPECT_GT (withText.alert.getTextLayout().getHeight(), empty.alert.getTextLayout().getHeight());
}

TEST (AlertComponent, IconDecidesWhereAndHowTheTextSits)
{
    struct Case
    {
        juce::MessageBoxIconType icon;
        int textX;
        bool centred;
    };
    // The text starts at 1 without an icon and at 1 + 80 with one, the 80 being the icon's space.
    const Case cases[] = { { juce::MessageBoxIconType::NoIcon, 1, true },
                           { juce::MessageBoxIconType::WarningIcon, 81, false },
                           { juce::MessageBoxIconType::InfoIcon, 81, false },
                           { juce::MessageBoxIconType::QuestionIcon, 81, false } };
    for (const auto& c : cases)
    {
        Backdrop b (c.icon, "Short.");
        b.alert.setVisible (true);
        EXPECT_EQ (b.alert.getTextDrawingArea().getX(), c.textX);
        EXPECT_EQ (b.alert.getTextDrawingArea().getY(), 30);
        EXPECT_EQ (b.alert.getIconSpace(), c.centred ? 0 : 80);

        // Find the text's ink on the rows of the title (the alert's text colour on its background).
        const auto image = qotest::snapshotOf (b.alert);
        const auto textColour = b.alert.findColour (juce::AlertWindow::textColourId);
        // Start values that no pixel can have: if no ink is found, right stays -1 and the
        // assertion after the loop stops the test.
        int left = image.getWidth(), right = -1;
        for (int y = 32; y < 52; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (qotest::pixelNear (image, x, y, textColour, 40))
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                }
        ASSERT_GE (right, 0);
        if (c.centred)
            EXPECT_NEAR ((left + right) / 2.0, 1 + (b.alert.getWidth() - 2) / 2.0, 12.0) << "centred title";
        else
            EXPECT_NEAR (left, 81, 3) << "left-aligned after the icon";
    }
}

TEST (AlertComponent, IconsPaintTheirShapesWithTheCharacterCutOut)
{
    struct Case
    {
        juce::MessageBoxIconType icon;
        juce::Colour colour;
    };
    // Both colours have an alpha of 0.4 (0x66 is 102 of 255), so the expected pixel is the colour
    // laid over the background, not the colour itself.
    const Case cases[] = { { juce::MessageBoxIconType::WarningIcon, juce::Colour (0x66ff2a00) },
                           { juce::MessageBoxIconType::InfoIcon, juce::Colour (0xff00b0b9).withAlpha (0.4f) } };
    for (const auto& c : cases)
    {
        Backdrop b (c.icon, words (40));
        const auto image = qotest::snapshotOf (b.alert);
        const auto background = b.alert.findColour (juce::AlertWindow::backgroundColourId);
        const auto icon = b.alert.getIconArea();
        ASSERT_FALSE (icon.isEmpty()) << (int) c.icon;
        // Inside both the triangle and the circle, away from the character in the middle.
        const int insideX = icon.getX() + icon.getWidth() / 4, insideY = icon.getY() + icon.getHeight() * 4 / 5;
        // The point is a quarter across and four fifths down. For shapes that fill a square area,
        // the triangle's left edge is there at a tenth of the width, and the circle's centre is
        // 0.39 of the width away, less than its radius of 0.5.
        EXPECT_TRUE (qotest::pixelNear (image, insideX, insideY, qotest::composite (background, c.colour), 2))
            << (int) c.icon;
        // The character's middle is cut out of the shape: plain background there.
        const juce::Rectangle<int> middle (icon.getCentreX() - icon.getWidth() / 8, icon.getY() + icon.getHeight() / 4,
                                           icon.getWidth() / 4, icon.getHeight() / 3);
        // A filled shape would leave few or no background pixels in this block, so a count above
        // 20 shows the cut-out without tying the test to the outline of the character.
        EXPECT_GT (qotest::countPixelsNear (image, middle, background, 2), 20) << (int) c.icon;
    }
}

TEST (AlertComponent, LongMessagesStayWithinSeventyPercentAndTheParentHeightLessFifty)
{
    Backdrop b (juce::MessageBoxIconType::WarningIcon);
    b.alert.addButton ("OK", 0);
    b.alert.setMessage (words (400));
    // 70 % of 1000 is 700 and 600 less 50 is 550. The limits are checked twice because setMessage
    // and updateLayout arrive at the size by different rules.
    EXPECT_LE (b.alert.getWidth(), 700);
    EXPECT_LE (b.alert.getHeight(), 550);
    b.alert.updateLayout (false);
    EXPECT_LE (b.alert.getWidth(), 700);
    EXPECT_LE (b.alert.getHeight(), 550);
}

TEST (AlertComponent, SetMessageOnlyGrowsAndTheCentreStays)
{
    Backdrop b;
    b.alert.addButton ("OK", 0);
    const auto centre = b.alert.getBounds().getCentre();
    b.alert.setMessage (words (120));
    const auto large = b.alert.getBounds();
    EXPECT_NEAR (large.getCentreX(), centre.x, 1);
    EXPECT_NEAR (large.getCentreY(), centre.y, 1);

    // A short text needs less room, yet the size stays; the smaller size is taken only by the full
    // layout below.
    b.alert.setMessage ("Short.");
    EXPECT_EQ (b.alert.getWidth(), large.getWidth()) << "setMessage never shrinks";
    EXPECT_EQ (b.alert.getHeight(), large.getHeight());

    b.alert.updateLayout (false);
    EXPECT_LT (b.alert.getHeight(), large.getHeight()) << "a full layout takes the computed size";
    EXPECT_NEAR (b.alert.getBounds().getCentreX(), centre.x, 1);
    EXPECT_NEAR (b.alert.getBounds().getCentreY(), centre.y, 1);
}

TEST (AlertComponent, ButtonsAreSizedByTheLookAndFeelAndCentredAtTheBottom)
{
    Backdrop b;
    b.alert.addButton ("OK", 0);
    auto* ok = b.alert.getButton (0);
    ASSERT_NE (ok, nullptr);
    auto& lf = b.alert.getLookAndFeel();
    EXPECT_EQ (ok->getHeight(), lf.getAlertWindowButtonHeight());
    EXPECT_EQ (ok->getWidth(), lf.getTextButtonWidthToFitText (*ok, ok->getHeight()));
    // The buttons end at 95 % of the height, cut to a whole pixel: 142 for a height of 150.
    EXPECT_EQ (ok->getBottom(), (int) (b.alert.getHeight() * 0.95f));
    EXPECT_NEAR (ok->getBounds().getCentreX(), b.alert.getWidth() / 2, 1);
    EXPECT_EQ (ok->getCommandID(), 0);
    EXPECT_TRUE (ok->getWantsKeyboardFocus());
    EXPECT_EQ (ok->getExplicitFocusOrder(), 1);
    EXPECT_FALSE (b.alert.getWantsKeyboardFocus());

    b.alert.addButton ("Retry", 5);
    auto* retry = b.alert.getButton (1);
    EXPECT_EQ (retry->getX() - ok->getRight(), 16);
    EXPECT_EQ (retry->getCommandID(), 5);
}

TEST (AlertComponent, KeysClickButtonsAndEscapeIsOnlyTaken)
{
    Backdrop b;
    int clicks = 0;
    b.alert.onButtonClicked = [&] { ++clicks; };
    b.alert.addButton ("OK", 0);
    b.alert.setVisible (true);

    // keyPressed reports that the key was taken; the click itself comes later from the queue,
    // hence the wait.
    EXPECT_TRUE (b.alert.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return clicks == 1; }, qotest::kPatientWaitMs));

    const auto bounds = b.alert.getBounds();
    EXPECT_TRUE (b.alert.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Nothing is expected, so there is no condition to wait for: the pause gives a wrongly queued
    // click time to arrive.
    qotest::pumpMessages (30);
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (b.alert.isVisible());
    EXPECT_EQ (b.alert.getBounds(), bounds);

    EXPECT_FALSE (b.alert.keyPressed (juce::KeyPress ('x')));

    b.alert.addButton ("Retry", 1, juce::KeyPress ('r'));
    EXPECT_FALSE (b.alert.keyPressed (juce::KeyPress (juce::KeyPress::returnKey))) << "Return needs a single button";
    // The shortcut was given as 'r' and the key comes as 'R': case makes no difference.
    EXPECT_TRUE (b.alert.keyPressed (juce::KeyPress ('R')));
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return clicks == 2; }, qotest::kPatientWaitMs));
}

TEST (AlertComponent, AClickReportsThroughTheCallbackAndTheAlertIsADialog)
{
    Backdrop b;
    b.alert.addButton ("OK", 0);
    b.alert.getButton (0)->triggerClick();   // no callback yet: nothing happens
    // The queued click has to be delivered while there is no callback; left in the queue, it would
    // be counted by the one set below.
    qotest::pumpMessages (20);

    int clicks = 0;
    b.alert.onButtonClicked = [&] { ++clicks; };
    b.alert.getButton (0)->triggerClick();
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return clicks == 1; }, qotest::kPatientWaitMs));

    auto handler = b.alert.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::dialogWindow);
    EXPECT_EQ (b.alert.getName(), "Error");
}
