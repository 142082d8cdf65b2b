// The about box as it is drawn: where its children sit, its panel and rule, the check box's picture following
// the consent both ways, and the copy button's report on the clipboard.
#include "ui/InfoComponent.h"

#include "ui/Localisation.h"
#include "ui/SupportReport.h"
#include "ui/UiPalette.h"

#include "tests/support/MessagePump.h"
#include "tests/ui/InfoComponentSupport.h"
#include "tests/ui/PixelProbes.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

namespace infoComponentTest
{
namespace P = QO::UiPalette;
using namespace qotest::infobox;

TEST (InfoComponent, ChildrenSitWhereTheBoxPutsThem)
{
    // The heading and link texts below are compared with English words, so the built-in table has
    // to be in force before the box is built.
    ScopedTranslation english;
    TestAgreement t (true);
    QO::InfoComponent box (*t.consent, twoDisplayFacts());
    box.setBounds (0, 28, 780, 292);
    // A link is as wide as its underlined text rounded up to a whole pixel, plus 4. A text 96.3
    // pixels wide gives 97 + 4 = 101.
    const auto linkWidth = [&] (QO::LinkButton& link)
    {
        auto font = box.getTextFont();
        font.setUnderline (true);
        return (int) std::ceil (font.getStringWidthFloat (link.getButtonText())) + 4;
    };
    using R = juce::Rectangle<int>;
    // Bounds are relative to the box, so its own offset of 28 from the top does not appear in
    // them.
    const std::pair<juce::Component*, R> expected[] = {
        { &box.getDataUseHeading(), { 24, 132, 100, 40 } },
        { &box.getCheckBox(), { 30, 172, 14, 14 } },
        { &box.getAgreementLabel(), { 50, 172, 324, 16 } },
        { &box.getPrivacyPolicyLink(), { 54, 192, linkWidth (box.getPrivacyPolicyLink()), 16 } },
        { &box.getSystemHeading(), { 398, 20, 344, 40 } },
        { &box.getReportField(), { 404, 60, 344, 112 } },
        { &box.getCopyButton(), { 506, 185, 140, 28 } },
        { &box.getSupportLink(), { 402, 230, linkWidth (box.getSupportLink()), 16 } },
        { &box.getLicencesLink(), { 402, 250, linkWidth (box.getLicencesLink()), 16 } },
    };
    for (const auto& [child, bounds] : expected)
    {
        EXPECT_EQ (child->getBounds(), bounds) << child->getName();
        EXPECT_TRUE (child->isVisible());
        EXPECT_EQ (child->getParentComponent(), &box);
    }
    // At 500 wide the report field, whose right edge is 404 + 344 = 748, reaches past the box and
    // still keeps its bounds.
    box.setSize (500, 200);
    EXPECT_EQ (box.getReportField().getBounds(), R (404, 60, 344, 112)) << "the box's size changes nothing";

    EXPECT_EQ (box.getDataUseHeading().getText(), "Data Use");
    EXPECT_EQ (box.getLicencesLink().getButtonText(), "Third-party Software License");
    EXPECT_EQ (box.getCopyButton().getButtonText(), QO::getLocalisedText (QO::infoDialogSystemInfoCopy));
    EXPECT_EQ (box.getReport(), QO::buildSupportReport (twoDisplayFacts()));
    // The report ends its lines with CR LF while the text field gives them back as a bare LF, so
    // the line ends are converted before comparing.
    EXPECT_EQ (box.getReportField().getText(), box.getReport().replace ("\r\n", "\n")) << "the field shows it";
    EXPECT_TRUE (box.getReportField().isReadOnly());
    EXPECT_TRUE (box.getReportField().isMultiLine());
    EXPECT_EQ (box.getLicencesLink().findColour (juce::HyperlinkButton::textColourId), P::link);
    // The button has no look and feel of its own and takes the box's, so the type check on the
    // next line holds for both.
    EXPECT_EQ (&box.getLookAndFeel(), &box.getCopyButton().getLookAndFeel());
    EXPECT_NE (dynamic_cast<QO::LookAndFeel_QO*> (&box.getLookAndFeel()), nullptr);
}

TEST (InfoComponent, PaintsBackgroundPanelAndRule)
{
    TestAgreement t (true);
    QO::InfoComponent box (*t.consent, twoDisplayFacts());
    box.setSize (780, 292);
    box.removeAllChildren();   // the painting alone
    const auto image = qotest::snapshotOf (box);
    // The first point lies outside the panel and the second inside it. The third is 4 pixels from
    // the right and bottom edges, where a panel with square corners would still show its own
    // colour.
    EXPECT_TRUE (qotest::pixelNear (image, 1, 1, P::background));
    EXPECT_TRUE (qotest::pixelNear (image, 20, 60, P::panel));
    EXPECT_TRUE (qotest::pixelNear (image, 776, 288, P::background)) << "the panel's rounded corner";
    // A line one pixel thick centred on y 116 runs from 115.5 to 116.5 and covers half of rows 115
    // and 116. Both rows then show an even mix of panel and text colour, which is why the probe is
    // two rows high and looks for the halfway colour.
    EXPECT_GT (qotest::countPixelsNear (image, { 30, 115, 344, 2 }, P::panel.interpolatedWith (P::labelText, 0.5f), 12),
               300)
        << "a one-pixel rule centred on y 116";

    QO::InfoComponent narrow (*t.consent, twoDisplayFacts());
    narrow.setSize (8, 292);
    narrow.removeAllChildren();
    const auto thin = qotest::snapshotOf (narrow);
    EXPECT_TRUE (qotest::pixelNear (thin, 4, 100, P::background)) << "no panel in a box 8 wide";
}

TEST (InfoComponent, CheckBoxFollowsConsentBothWays)
{
    TestAgreement t (true);
    QO::InfoComponent box (*t.consent, twoDisplayFacts());
    box.setBounds (0, 0, 780, 292);
    auto& check = box.getCheckBox();
    EXPECT_TRUE (check.getToggleState());

    // The box shows the checked picture, scaled from 28 to 14 pixels, while consent is given.
    const auto drawn = [] (const char* name)
    {
        int size = 0;
        const char* data = BinaryData::getNamedResource (name, size);
        const auto picture = juce::ImageCache::getFromMemory (data, size);
        // The reference picture is painted by a component and captured with snapshotOf, as the
        // check box is, so differences come from what was drawn and not from how it was captured.
        qotest::PaintProbe probe (
            14, 14,
            [&] (juce::Graphics& g)
            { g.drawImage (picture, 0, 0, 14, 14, 0, 0, picture.getWidth(), picture.getHeight()); });
        return qotest::snapshotOf (probe);
    };
    // Compares the 14 by 14 pixels that both pictures cover, with a small tolerance for rounding
    // in the scaling.
    const auto sameImage = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 14; ++x)
                if (! qotest::pixelNear (a, x, y, b.getPixelAt (x, y), 2))
                    return false;
        return true;
    };
    const auto on = drawn ("qo_check_on_png"), off = drawn ("qo_check_off_png");
    // If the two pictures were alike, or both failed to load, the comparisons below would pass
    // whichever one the box drew.
    ASSERT_FALSE (sameImage (on, off));
    EXPECT_TRUE (sameImage (qotest::snapshotOf (check), on));

    // First direction, from the box to the agreement. The click is only queued here, so the test
    // waits for the stored value to change before it reads the toggle state.
    check.triggerClick();
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return ! (bool) t.agreement->agreed.getValue(); }, qotest::kPatientWaitMs));
    EXPECT_FALSE (check.getToggleState());
    // A triggered click shows the pressed state until it has been painted once.
    (void) qotest::snapshotOf (check);
    // The button goes back to normal through the message loop some time after that painting. A
    // snapshot taken sooner could catch the pressed look and match neither picture.
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return check.getState() == juce::Button::buttonNormal; }, qotest::kPatientWaitMs));
    EXPECT_TRUE (sameImage (qotest::snapshotOf (check), off));

    // Second direction, from the agreement to the box. The change reaches the box through the
    // message loop, so the toggle state is waited for.
    t.agreement->agreed = true;   // another view gives consent
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return check.getToggleState(); }, qotest::kPatientWaitMs));
    // Ticking the box in answer to the agreement must not act as a click, which would withdraw the
    // consent just given.
    EXPECT_TRUE ((bool) t.agreement->agreed.getValue());
}

TEST (InfoComponent, CopyPutsTheExactReportOnTheClipboard)
{
    TestAgreement t (true);
    QO::InfoComponent box (*t.consent, twoDisplayFacts());
    // A known text replaces whatever the clipboard held, so a report left by an earlier run cannot
    // satisfy the wait below.
    juce::SystemClipboard::copyTextToClipboard ("before");
    box.getCopyButton().triggerClick();
    // The facts are fixed values, the time included, so a report built separately from them equals
    // the box's own character for character.
    const auto report = QO::buildSupportReport (twoDisplayFacts());
    EXPECT_TRUE (
        qotest::pumpMessagesUntil ([&] { return juce::SystemClipboard::getTextFromClipboard() == report; }, qotest::kPatientWaitMs));
    // The scale of 1.5 belongs to the second display. The line ends on both sides show that CR LF
    // survives the trip through the clipboard.
    EXPECT_TRUE (juce::SystemClipboard::getTextFromClipboard().contains ("\r\n  Scale: 1.5\r\n"));
}

}   // namespace infoComponentTest
