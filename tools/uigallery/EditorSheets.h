#pragma once
// The gallery's sheets of the whole editor window, grabbed from the screen (the musical view draws through GL), and
// of the developer windows the standalone's menus open.
#include <juce_core/juce_core.h>

namespace uigallery
{
/** Writes editor-visual.png (the visual layout with the lyric panel and the pitch editor), editor-compact.png (the
    panel alone), editor-question.png (the first run's data-use question) and editor-greyed.png (the visibility
    controls greyed while a dialog is open), each the editor at its size as the screen shows it, and the sheet
    editor.png with the four; false when one failed. Draws in windows on the display. */
bool editorSheets (const juce::File& folder);

/** Writes devtools-parameters.png, devtools-valuetree.png, devtools-components.png, devtools-system.png and
    devtools-loading.png, each a developer window with the content of a fresh standalone processor; false when one
    failed. */
bool developerWindowSheets (const juce::File& folder);
}   // namespace uigallery
