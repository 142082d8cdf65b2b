#include "ui/AlertComponent.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace QO
{
namespace
{
/** The text with a line break put into every word (a run without spaces or line breaks) wider than the width, so that
    each piece fits: after the last slash that keeps the piece within the width, else after the last character that
    does. */
juce::String breakWordsWiderThan (const juce::String& text, const juce::Font& font, float width)
{
    juce::String broken;
    broken.preallocateBytes (text.getNumBytesAsUTF8() + 64);
    const auto addWord = [&] (juce::String word)
    {
        while (font.getStringWidthFloat (word) > width)
        {
            juce::Array<int> glyphs;
            juce::Array<float> offsets;   // offsets[i] is where character i starts; one more entry for the end
            font.getGlyphPositions (word, glyphs, offsets);
            int fits = 1;   // at least one character a line, however narrow the width
            while (fits < word.length() && fits + 1 < offsets.size() && offsets[fits + 1] <= width)
                ++fits;
            const int slash = word.substring (0, fits).lastIndexOfAnyOf ("/\\");
            const int cut = slash > 0 ? slash + 1 : fits;
            broken << word.substring (0, cut) << "\n";
            word = word.substring (cut);
        }
        broken << word;
    };

    juce::String word;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (juce::CharacterFunctions::isWhitespace (c))
        {
            addWord (std::exchange (word, {}));
            broken << juce::String::charToString (c);
        }
        else
        {
            word << juce::String::charToString (c);
        }
    }
    addWord (word);
    return broken;
}
}   // namespace

AlertComponent::AlertComponent (const juce::String& title, const juce::String& initialMessage,
                                juce::MessageBoxIconType icon, juce::Component*)
    : iconType (icon)
{
    setName (title);

    accessibleMessageLabel.setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
    accessibleMessageLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    accessibleMessageLabel.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    accessibleMessageLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (accessibleMessageLabel);

    if (initialMessage.isEmpty())
        message = " ";   // so that the empty message below counts as a change and lays the alert out
    setMessage (initialMessage);
}

AlertComponent::~AlertComponent()
{
    giveAwayKeyboardFocus();
    removeAllChildren();
    buttons.clear();
}

void AlertComponent::addButton (const juce::String& name, int returnValue, const juce::KeyPress& shortcut1,
                                const juce::KeyPress& shortcut2)
{
    auto* button = buttons.add (new juce::TextButton (name, {}));
    button->setWantsKeyboardFocus (true);
    button->setExplicitFocusOrder (1);
    button->setMouseClickGrabsKeyboardFocus (false);
    button->setCommandToTrigger (nullptr, returnValue, false);
    button->addShortcut (shortcut1);
    button->addShortcut (shortcut2);
    button->onClick = [this]
    {
        // A copy, so a callback that replaces the function runs to its end.
        if (auto callback = onButtonClicked)
            callback();
    };

    auto& lf = getLookAndFeel();
    const int height = lf.getAlertWindowButtonHeight();
    for (auto* b : buttons)
        b->setSize (lf.getTextButtonWidthToFitText (*b, height), height);

    addAndMakeVisible (button, 0);
    updateLayout (false);
}

void AlertComponent::setMessage (const juce::String& newMessage)
{
    const auto cut = newMessage.substring (0, maximumMessageLength);
    if (cut == message)
        return;
    message = cut;
    const auto accessibleText = getName() + ". " + message;
    accessibleMessageLabel.setText (accessibleText, juce::dontSendNotification);
    setDescription (accessibleText);
    updateLayout (true);
    repaint();
}

void AlertComponent::updateLayout (bool onlyIncreaseSize)
{
    auto& lf = getLookAndFeel();
    const auto messageFont = lf.getAlertWindowMessageFont();
    const auto titleFont = lf.getAlertWindowTitleFont();
    const int maxWidth = (int) ((float) getParentWidth() * 0.7f);
    const int iconSpace = getIconSpace();

    // The text's width: what its length suggests, within the widest box less the icon's space and the margins.
    // Words wider than that (a long path) are broken so that every line fits.
    const int wid = std::max ((int) std::ceil (messageFont.getStringWidthFloat (message)),
                              (int) std::ceil (messageFont.getStringWidthFloat (getName())));
    const int sw = (int) std::sqrt (messageFont.getHeight() * (float) wid);
    const int textRoom = std::max (minimumTextWidth, maxWidth - iconSpace - 40);
    const int layoutWidth = std::min (300 + 2 * sw, textRoom);

    juce::AttributedString text;
    text.append (breakWordsWiderThan (getName(), titleFont, (float) layoutWidth), titleFont);
    if (message.isNotEmpty())
        text.append ("\n\n" + breakWordsWiderThan (message, messageFont, (float) layoutWidth), messageFont);
    text.setColour (findColour (juce::AlertWindow::textColourId));
    text.setJustification (iconSpace > 0 ? juce::Justification::topLeft : juce::Justification::centredTop);
    textLayout.createLayoutWithBalancedLineLengths (text, (float) layoutWidth);

    int w = std::max (350, (int) std::ceil (textLayout.getWidth()) + iconSpace + 40);
    w = std::min (w, maxWidth);

    // As tall as its lines, up to the parent's height less 50.
    const int textBottom = 16 + 24 + (int) std::ceil (textLayout.getHeight());
    int h = textBottom;
    if (! buttons.isEmpty())
        h += 20 + buttons.getFirst()->getHeight();

    int buttonsWidth = 40;
    for (auto* b : buttons)
        buttonsWidth += 16 + b->getWidth();
    w = std::max (w, buttonsWidth);
    w = std::min (w, maxWidth);

    h = std::min (getParentHeight() - 50, h);

    if (onlyIncreaseSize)
    {
        w = std::max (w, getWidth());
        h = std::max (h, getHeight());
    }

    setBounds (getBounds().withSizeKeepingCentre (w, h));

    textArea = { 10, 10, w - 20, h - 10 };
    accessibleMessageLabel.setBounds (textArea);

    int total = -16;
    for (auto* b : buttons)
        total += b->getWidth() + 16;
    int x = (w - total) / 2;
    // At 95 % of the height, and never more than 10 pixels above the bottom: a tall alert keeps its lines clear.
    const int y = std::max ((int) ((float) getHeight() * 0.95f), getHeight() - 10);
    for (auto* b : buttons)
    {
        b->setTopLeftPosition (x, y - b->getHeight());
        b->toFront (false);
        x += b->getWidth() + 16;
    }

    setWantsKeyboardFocus (getNumChildComponents() == 0);
}

juce::Rectangle<int> AlertComponent::getIconArea() const
{
    if (getIconSpace() == 0)
        return {};
    // A square in the icon's column, level with the title, with a margin on each side, never taller than the
    // text's area: the whole icon inside the box whatever its size, and beside the text, never under it.
    const auto text = getTextDrawingArea();
    const int side = std::min (iconWidth - 2 * iconMargin, text.getHeight());
    if (side <= 0)
        return {};
    return { 1 + (iconWidth - side) / 2, text.getY(), side, side };
}

juce::Rectangle<int> AlertComponent::getTextDrawingArea() const
{
    // Right of the icon's space and above the buttons (with 10 pixels to spare): the text is clipped to it, should
    // the parent's height have stopped the alert from growing to all its lines.
    const auto bounds = getLocalBounds().reduced (1);
    int bottom = 30 + bounds.getHeight() - getLookAndFeel().getAlertWindowButtonHeight() - 20;
    for (auto* b : buttons)
        bottom = std::min (bottom, b->getY() - 10);
    return { bounds.getX() + getIconSpace(), 30, bounds.getWidth() - getIconSpace(), std::max (0, bottom - 30) };
}

void AlertComponent::lookAndFeelChanged()
{
    updateLayout (false);
}

void AlertComponent::paint (juce::Graphics& g)
{
    constexpr float cornerSize = 4.0f;
    g.setColour (findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    const auto iconRect = getIconArea();

    if (! iconRect.isEmpty())
    {
        juce::Path icon;
        char character;
        juce::Colour colour;
        if (iconType == juce::MessageBoxIconType::WarningIcon)
        {
            character = '!';
            icon.addTriangle ((float) iconRect.getX() + (float) iconRect.getWidth() * 0.5f, (float) iconRect.getY(),
                              (float) iconRect.getRight(), (float) iconRect.getBottom(), (float) iconRect.getX(),
                              (float) iconRect.getBottom());
            icon = icon.createPathWithRoundedCorners (5.0f);
            colour = juce::Colour (0x66ff2a00);
        }
        else
        {
            character = iconType == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse (iconRect.toFloat());
            colour = juce::Colour (0xff00b0b9).withAlpha (0.4f);
        }

        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (juce::Font ((float) iconRect.getHeight() * 0.9f, juce::Font::bold),
                              juce::String::charToString ((juce::juce_wchar) (juce::uint8) character),
                              (float) iconRect.getX(), (float) iconRect.getY(), (float) iconRect.getWidth(),
                              (float) iconRect.getHeight(), juce::Justification::centred, 1);
        glyphs.createPath (icon);
        icon.setUsingNonZeroWinding (false);   // the character is cut out of the shape
        g.setColour (colour);
        g.fillPath (icon);
    }

    g.setColour (findColour (juce::AlertWindow::textColourId));
    const auto textBounds = getTextDrawingArea();
    g.reduceClipRegion (textBounds);
    textLayout.draw (g, textBounds.toFloat());
}

bool AlertComponent::keyPressed (const juce::KeyPress& key)
{
    for (auto* b : buttons)
        if (b->isRegisteredForShortcut (key))
        {
            b->triggerClick();
            return true;
        }

    if (key.isKeyCode (juce::KeyPress::returnKey) && buttons.size() == 1)
    {
        buttons.getFirst()->triggerClick();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::escapeKey) && escapeKeyCancels)
    {
        exitModalState (0);   // the alert is never modal: the key is only taken
        return true;
    }
    return false;
}

std::unique_ptr<juce::AccessibilityHandler> AlertComponent::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::dialogWindow);
}
}   // namespace QO
