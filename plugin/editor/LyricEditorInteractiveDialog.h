#pragma once
// The lyric choice dialog: after a new sequence has arrived it asks whether the lyric editor takes that sequence's
// lyrics or keeps the ones the user edited. Owned by the lyric editor model and shown in the processor's dialog host.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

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
    std::unique_ptr<juce::Label> message;
    std::unique_ptr<juce::TextButton> sequenceButton, editedButton;
    juce::Typeface::Ptr typeface;
    std::unique_ptr<juce::Label> sequenceDescription, editedDescription;
    std::unique_ptr<LookAndFeel_QO> lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (LyricEditorInteractiveDialog)
};
}   // namespace QO
