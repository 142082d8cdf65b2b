#pragma once
// The gallery's sheets of the pitch editor's view: its curves over a song, the message board, the tool palette,
// the right-click menu and the live previews of pencil and eraser.
#include <juce_core/juce_core.h>

namespace uigallery
{
/** Writes pitch_curves.png, pitch_board.png, pitch_palette.png, pitch_menu.png and pitch_previews.png; false when
    one failed. The menu is shown on the screen inside its sheet, so a display is needed. */
bool pitchEditorSheets (const juce::File& folder);
}   // namespace uigallery
