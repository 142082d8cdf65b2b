#pragma once
// The desktop window of the developer's voice-bank loading tool. It shows the loading service's editor without
// owning it; its close button only hides it.
#include <juce_gui_basics/juce_gui_basics.h>

namespace VoiceBank
{
class LoadingEditor;

class LoadingWindow : public juce::DocumentWindow
{
public:
    /** Shows the editor at 900 × 600, not resizable, centred on the screen. */
    explicit LoadingWindow (LoadingEditor& editor);
    ~LoadingWindow() override;

    void closeButtonPressed() override { setVisible (false); }

    static constexpr int contentWidth = 900, contentHeight = 600;

    JUCE_DECLARE_NON_COPYABLE (LoadingWindow)
};
}   // namespace VoiceBank
