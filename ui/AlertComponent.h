#pragma once
// The editor's message box: the framework's alert window recast as a plain child component (title,
// message, icon, a row of buttons, laid out and painted the same way), shown inside the editor and
// reporting a button click through one callback. Never modal, never dragged.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace QO
{
class AlertComponent : public juce::Component
{
public:
    /** The title is the component's name. The associated component is not used. */
    AlertComponent (const juce::String& title, const juce::String& message, juce::MessageBoxIconType iconType,
                    juce::Component* associatedComponent = nullptr);
    ~AlertComponent() override;

    /** Called when any button is clicked (the return value is not passed on). */
    std::function<void()> onButtonClicked;

    /** The longest message kept; longer ones are cut. */
    static constexpr int maximumMessageLength = 2048;

    /** Appends a button sized by the look-and-feel; empty key presses are ignored. Lays out again. */
    void addButton (const juce::String& name, int returnValue, const juce::KeyPress& shortcut1 = {},
                    const juce::KeyPress& shortcut2 = {});

    /** Keeps the first 2048 characters; when they differ from the message shown, lays out again without
        shrinking and repaints. The same message again changes nothing. */
    void setMessage (const juce::String& message);

    /** Sizes the alert for its texts and buttons within the parent (at most 70 % of its width and its height
        less 50), keeping the alert's centre, and places the buttons. The text wraps within the box right of the
        icon, a word too wide for a line (a long path) broken after a slash or anywhere; the box grows to its
        lines. */
    void updateLayout (bool onlyIncreaseSize);

    const juce::String& getMessage() const noexcept { return message; }
    juce::MessageBoxIconType getIconType() const noexcept { return iconType; }
    juce::Rectangle<int> getTextArea() const noexcept { return textArea; }
    const juce::TextLayout& getTextLayout() const noexcept { return textLayout; }
    const juce::Label& getAccessibleMessageLabel() const noexcept { return accessibleMessageLabel; }
    int getNumButtons() const noexcept { return buttons.size(); }
    juce::TextButton* getButton (int index) const noexcept { return buttons[index]; }

    /** Where paint draws the text layout, clipped to it: right of the icon's space, from y 30, above the buttons. */
    juce::Rectangle<int> getTextDrawingArea() const;

    /** Where the icon is drawn: a square inside its space, level with the title and within the text's height,
        so that it lies wholly inside the box and clear of the text. Empty without an icon. */
    juce::Rectangle<int> getIconArea() const;

    /** The icon's space at the left of the text: 80 with an icon, else 0. */
    int getIconSpace() const noexcept { return iconType != juce::MessageBoxIconType::NoIcon ? iconWidth : 0; }

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    static constexpr int iconWidth = 80, iconMargin = 12;
    /** The narrowest the text is laid out, even in a parent too small for it (one without a size yet). */
    static constexpr int minimumTextWidth = 100;

    juce::String message;
    juce::TextLayout textLayout;
    juce::Label accessibleMessageLabel;
    juce::MessageBoxIconType iconType;
    juce::Rectangle<int> textArea;
    juce::OwnedArray<juce::TextButton> buttons;
    bool escapeKeyCancels = true;

    JUCE_DECLARE_NON_COPYABLE (AlertComponent)
};
}   // namespace QO
