#pragma once
// The frame every developer window shares: a desktop window with the default look-and-feel's background and all
// title-bar buttons, holding its content (600 x 800 unless told) without handing over ownership, resizable with a
// corner resizer and centred on the screen. Closing only hides it; the content lives until the window goes.
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class DeveloperWindow : public juce::DocumentWindow
{
public:
    DeveloperWindow (const juce::String& title, std::unique_ptr<juce::Component> ownedContent,
                     juce::Point<int> contentSize = { 600, 800 })
        : juce::DocumentWindow (title,
                                juce::LookAndFeel::getDefaultLookAndFeel().findColour (
                                    juce::ResizableWindow::backgroundColourId),
                                juce::DocumentWindow::allButtons, true),
          content (std::move (ownedContent))
    {
        content->setSize (contentSize.x, contentSize.y);
        setContentNonOwned (content.get(), true);
        setResizable (true, true);
        setCentreRelative (0.5f, 0.5f);
    }

    ~DeveloperWindow() override
    {
        clearContentComponent();
        content.reset();   // the content goes before the window itself
    }

    void closeButtonPressed() override { setVisible (false); }

    juce::Component& getContent() const noexcept { return *content; }

private:
    std::unique_ptr<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE (DeveloperWindow)
};
