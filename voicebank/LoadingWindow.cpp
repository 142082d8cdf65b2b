/*
 * Gives the editor its size, shows it as content the window doesn't own, and detaches it on
 * destruction without deleting it.
 */
#include "voicebank/LoadingWindow.h"

#include "voicebank/LoadingEditor.h"

namespace VoiceBank
{
LoadingWindow::LoadingWindow (LoadingEditor& editor)
    : juce::DocumentWindow ("Voice Bank Loading",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (
                                juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons, true)
{
    // Sized first, because the window fits itself to the content's size when the content is set.
    editor.setSize (contentWidth, contentHeight);
    setContentNonOwned (&editor, true);
    setResizable (false, false);
    setCentreRelative (0.5f, 0.5f);
    setVisible (true);
}

LoadingWindow::~LoadingWindow()
{
    clearContentComponent();
}
}   // namespace VoiceBank
