#pragma once
// The gallery's sheets of the whole editor window, grabbed from the screen (the musical view draws through GL), and
// of the developer windows the standalone's menus open.
#include <juce_core/juce_core.h>

namespace uigallery
{
/** Writes editor-visual.png (the visual layout with the lyric panel and the pitch editor), editor-compact.png (the
    panel alone), editor-question.png (the first run's data-use question), editor-greyed.png (the visibility
    controls greyed while a dialog is open), editor-alert.png (the alert) and editor-round-trip.png (the visual
    layout after a switch to the compact one and back), each the editor at its size as the screen shows it, and the
    sheet editor.png with them all; false when one failed. Draws in windows on the display. */
bool editorSheets (const juce::File& folder);

/** Writes the README's pictures, editor-visual.png and editor-compact.png, as a user sees the editor after the
    first run's steps: the voice installed below `voiceRoot` (signed with the key whose public half is given) loaded,
    the song open with its own lyrics, a pencil stroke drawn over it, and the follow switches as they start. False
    when a step failed (it says which). */
bool readmePictures (const juce::File& folder, const juce::File& voiceRoot, const juce::String& publicKey,
                     const juce::File& song);

/** Writes devtools-parameters.png, devtools-valuetree.png, devtools-components.png, devtools-system.png and
    devtools-loading.png, each a developer window with the content of a fresh standalone processor; false when one
    failed. */
bool developerWindowSheets (const juce::File& folder);
}   // namespace uigallery
