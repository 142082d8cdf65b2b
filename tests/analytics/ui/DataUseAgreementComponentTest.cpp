// The data-use question as it is drawn: its children by the layout table, every line of the English question shown
// whole, texts, colours and font from the editor's foundations, and the inset panel painted.
#include "analytics/ui/DataUseAgreementComponent.h"

#include "tests/analytics/ui/DataUseAgreementSupport.h"
#include "tests/support/MessagePump.h"
#include "ui/Localisation.h"
#include "ui/TypefaceRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace qotest::dataUse;

juce::uint32 argbAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}
}   // namespace

TEST (DataUseAgreementComponent, ChildrenFollowTheLayoutTable)
{
    ScopedTexts texts ("https://qobeta.example/privacy-policy");
    Agreement a;
    DataUseAgreementComponent panel (a.agreement);

    struct Case
    {
        int w, h;
        juce::Rectangle<int> message, deny, accept;
    };
    const Case cases[] = {
        { 600, 300, { 75, 82, 450, 64 }, { 218, 192, 70, 28 }, { 312, 192, 70, 28 } },
        { 781, 292, { 98, 78, 585, 64 }, { 308, 188, 70, 28 }, { 402, 188, 70, 28 } },
        { 101, 100, { 13, -18, 75, 64 }, { -31, 92, 70, 28 }, { 63, 92, 70, 28 } },   // smaller than the block
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        panel.setSize (c.w, c.h);
        EXPECT_EQ (panel.getMessage().getBounds(), c.message);
        EXPECT_EQ (panel.getDenyButton().getBounds(), c.deny);
        EXPECT_EQ (panel.getAcceptButton().getBounds(), c.accept);

        // The link: as wide as its text in the panel's font (rounded up) plus 4, centred, 68 below the top.
        const auto link = panel.getLink().getBounds();
        const auto font = panel.getMessage().getFont();
        EXPECT_EQ (link.getWidth(), (int) std::ceil (font.getStringWidthFloat ("Privacy Policy")) + 4);
        EXPECT_EQ (link.getX(), (c.w - link.getWidth()) / 2);
        EXPECT_EQ (link.getY(), c.message.getY() + 68);
        EXPECT_EQ (link.getHeight(), 16);
    }
}

TEST (DataUseAgreementComponent, EveryLineOfTheEnglishQuestionShowsWholeAboveTheLink)
{
    // The product's own English text: three paragraphs that wrap to more lines than the design's 64 pixels hold.
    juce::LocalisedStrings::setCurrentMappings (QO::createBuiltInTranslationTable().release());
    struct Restore
    {
        ~Restore() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
    } restore;
    Agreement a;
    DataUseAgreementComponent panel (a.agreement);
    ASSERT_TRUE (panel.getMessage().getText().endsWith ("Do you permit transmission of software use conditions?"));

    // 780 x 292 is where the controller puts it in both layouts; 600 x 300 a narrower panel with more lines.
    for (const auto& [w, h] : { std::pair { 780, 292 }, { 600, 300 } })
    {
        SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
        panel.setSize (w, h);
        const auto message = panel.getMessage().getBounds();
        const auto link = panel.getLink().getBounds();
        const auto border = panel.getMessage().getBorderSize();
        const auto textArea = border.subtractedFrom (message);

        // The lines as the label lays them out, centred in its text area: inside it, and above the link.
        const auto lines = panel.messageTextBounds (message.getWidth());
        const auto placed =
            lines.withY ((float) textArea.getY() + ((float) textArea.getHeight() - lines.getHeight()) * 0.5f)
                .translated ((float) textArea.getX(), 0.0f);
        EXPECT_GE (placed.getY(), (float) textArea.getY());
        EXPECT_LE (placed.getBottom(), (float) textArea.getBottom());
        EXPECT_LT (message.getBottom(), link.getY());
        EXPECT_GE (message.getY(), 0);
        EXPECT_LE (panel.getAcceptButton().getBottom(), h);

        // On the screen: ink on the message's rows, none on its edge rows (where a cut line would end), and the
        // last line's ink ends above the link.
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        const auto inkOnRow = [&] (int y)
        {
            for (int x = message.getX(); x < message.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.45f)
                    return true;
            return false;
        };
        EXPECT_FALSE (inkOnRow (message.getY())) << "the first line is cut at the top";
        EXPECT_FALSE (inkOnRow (message.getBottom() - 1)) << "the last line is cut at the bottom";
        int lastInk = -1;
        for (int y = message.getY(); y < message.getBottom(); ++y)
            if (inkOnRow (y))
                lastInk = y;
        EXPECT_LT (lastInk, link.getY());
        EXPECT_NEAR ((float) lastInk, placed.getBottom(), 4.0f) << "the last line's ink is where the layout puts it";
    }
}

TEST (DataUseAgreementComponent, TextsColoursAndFontComeFromTheEditorFoundations)
{
    ScopedTexts texts ("https://qobeta.example/privacy-policy");
    Agreement a;
    DataUseAgreementComponent panel (a.agreement);
    EXPECT_EQ (panel.getMessage().getText(), "May usage data be shared?");
    EXPECT_EQ (panel.getMessage().getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (panel.getLink().getButtonText(), "Privacy Policy");
    EXPECT_EQ (panel.getDenyButton().getButtonText(), "Deny");
    EXPECT_EQ (panel.getAcceptButton().getButtonText(), "Accept");
    EXPECT_EQ (panel.getLink().findColour (juce::HyperlinkButton::textColourId).getARGB(), 0xff9696f0u);
    EXPECT_EQ (panel.getDenyButton().findColour (juce::TextButton::buttonColourId).getARGB(), 0xff646464u);
    EXPECT_EQ (panel.getAcceptButton().findColour (juce::TextButton::buttonColourId).getARGB(), 0xff6366abu);
    EXPECT_EQ (panel.getAcceptButton().findColour (juce::ComboBox::outlineColourId).getARGB(), 0u);
    const auto face = QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::uiSans);
    EXPECT_EQ (panel.getMessage().getFont().getTypefacePtr(), face);
    EXPECT_EQ (panel.getMessage()
                   .getLookAndFeel()
                   .getLabelFont (const_cast<juce::Label&> (panel.getMessage()))
                   .getTypefacePtr(),
               face);
    // The link's font is the same face, underlined (a style change would have lost the face).
    EXPECT_EQ (panel.getLinkFont().getTypefacePtr(), face);
    EXPECT_TRUE (panel.getLinkFont().isUnderlined());
    EXPECT_FLOAT_EQ (panel.getLinkFont().getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (panel.getMessage().getFont().getHeight(), 14.0f);
    EXPECT_TRUE (dynamic_cast<QO::LookAndFeel_QO*> (&panel.getAcceptButton().getLookAndFeel()) != nullptr);
    for (auto* child : panel.getChildren())
        EXPECT_TRUE (child->isVisible());
}

TEST (DataUseAgreementComponent, PaintsTheInsetPanelAndNothingOutsideIt)
{
    ScopedTexts texts ("https://qobeta.example/privacy-policy");
    Agreement a;
    DataUseAgreementComponent panel (a.agreement);
    panel.setSize (600, 300);
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (argbAt (image, 20, 20), 0xff282828u);   // inside the inset, clear of every child
    EXPECT_EQ (argbAt (image, 300, 5), 0xff282828u);
    EXPECT_EQ (argbAt (image, 594, 150), 0xff282828u);
    for (const auto& [x, y] : { std::pair { 2, 150 }, { 300, 2 }, { 597, 150 }, { 300, 297 }, { 5, 5 }, { 594, 294 } })
        EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;   // outside, and the rounded corners

    // A panel 8 pixels or less across paints nothing.
    for (const auto& [w, h] : { std::pair { 8, 300 }, { 600, 8 }, { 3, 3 } })
    {
        juce::Image canvas (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (canvas);
            panel.setSize (w, h);
            panel.paint (g);
        }
        bool anything = false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                anything = anything || canvas.getPixelAt (x, y).getAlpha() != 0;
        EXPECT_FALSE (anything) << w << " x " << h;
    }
}
