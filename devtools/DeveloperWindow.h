#pragma once
// The frame every developer window shares: a desktop window with the default look-and-feel's background and all
// title-bar buttons, holding its content (600 x 800 unless told) without handing over ownership, resizable with a
// corner resizer and centred on the screen. Closing only hides it; the content lives until the window goes.
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class DeveloperWindow : public juce::DocumentWindow
{
public:
    /** The resize cursors of the developer windows (the corner resizer, the value-tree inspector's bar), kept
        from the first window until the framework shuts down: the framework frees a standard cursor with its last
        user and reads its image files again for the next, which each window's opening paid for. Made once the
        window system exists, so it goes before it. */
    class KeptCursors : private juce::DeletedAtShutdown
    {
    public:
        static void keep()
        {
            if (instance() == nullptr)
                instance() = new KeptCursors();
        }

    private:
        KeptCursors() = default;
        ~KeptCursors() override { instance() = nullptr; }
        static KeptCursors*& instance()
        {
            static KeptCursors* kept = nullptr;
            return kept;
        }

        const juce::MouseCursor corner { juce::MouseCursor::BottomRightCornerResizeCursor },
            upDown { juce::MouseCursor::UpDownResizeCursor };
    };

    DeveloperWindow (const juce::String& title, std::unique_ptr<juce::Component> ownedContent,
                     juce::Point<int> contentSize = { 600, 800 })
        : juce::DocumentWindow (title,
                                juce::LookAndFeel::getDefaultLookAndFeel().findColour (
                                    juce::ResizableWindow::backgroundColourId),
                                juce::DocumentWindow::allButtons, true),
          content (std::move (ownedContent))
    {
        KeptCursors::keep();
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
