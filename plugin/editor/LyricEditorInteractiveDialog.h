#pragma once
// The lyric choice dialog: after a new sequence has arrived it asks whether the lyric editor takes that sequence's
// lyrics or keeps the ones the user edited. Owned by the lyric editor model and shown in the processor's dialog host.
// While it shows, it holds the keyboard of its window: Tab and Shift+Tab go round its two answers only.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace QO
{
class LookAndFeel_QO;

class LyricEditorInteractiveDialog : public juce::Component
{
public:
    enum UserSelectOption : int
    {
        SequenceLyrics = 0,
        EditedLyrics = 1
    };

    LyricEditorInteractiveDialog();
    ~LyricEditorInteractiveDialog() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    /** Visits the answers in sight, round and round; from anything else Tab goes to the first and Shift+Tab to the
        last. */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    /** Whether the answers can be pressed (they are greyed while they cannot). */
    void setAnswersEnabled (bool enabled);

    /** Called once per button press with the button's option. */
    std::function<void (UserSelectOption)> onUserSelect;

    juce::Label& getMessage() noexcept { return *message; }
    juce::TextButton& getSequenceButton() noexcept { return *sequenceButton; }
    juce::TextButton& getEditedButton() noexcept { return *editedButton; }
    juce::Label& getSequenceDescription() noexcept { return *sequenceDescription; }
    juce::Label& getEditedDescription() noexcept { return *editedDescription; }

private:
    class WindowKeys;

    /** The answers a click could reach: showing, enabled and not covered at their centres by another component. */
    std::vector<juce::Component*> answersInSight();
    /** Tab (forwards) or Shift+Tab from wherever the focus is: to the next answer in sight, if any. */
    bool moveAmongAnswers (bool forwards);
    /** Keeps the key listener on the top-level component of the window the dialog shows in, and on none while the
        dialog is in no window. */
    void followWindow();

    std::unique_ptr<WindowKeys> windowKeys;
    juce::Component::SafePointer<juce::Component> window;   // the top-level component holding windowKeys
    std::unique_ptr<juce::Label> message;
    std::unique_ptr<juce::TextButton> sequenceButton, editedButton;
    juce::Typeface::Ptr typeface;
    std::unique_ptr<juce::Label> sequenceDescription, editedDescription;
    std::unique_ptr<LookAndFeel_QO> lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (LyricEditorInteractiveDialog)
};
}   // namespace QO
