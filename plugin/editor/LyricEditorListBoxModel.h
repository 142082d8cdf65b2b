#pragma once
// The lyric panel's list: one editable row label per line (one line per voiced note), the marker of the row being
// edited, the keyboard focus moved with the selection while the rows take edits, and what the user types into a row
// turned into the lines it fills from that row on. Every change to the lines is applied to the notes at once.
#include <juce_gui_basics/juce_gui_basics.h>

namespace QO
{
class LyricEditorModel;
class LyricEditorView;

class LyricEditorListBoxModel : public juce::ListBoxModel
{
public:
    LyricEditorListBoxModel() = default;
    ~LyricEditorListBoxModel() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing) override;
    void selectedRowsChanged (int lastRowSelected) override;

    /** The default line of voiced row `row` of the view's model; the empty line for a row it does not have. */
    static juce::String defaultLyricLine (LyricEditorView* view, int row);
    /** Adds the trimmed text to the pieces unless it is empty, in brackets when it was bracketed. */
    static void appendLyricPiece (juce::StringArray& pieces, const juce::String& text, bool bracketed);

    /** Replaces the lines by the trimmed text's lines unless they hold it already. */
    void setLyricText (const juce::String& text);
    /** The same for the lines of a text that LyricText::lyricRowsToLines made without it: the text is those lines
        joined with CR LF. */
    void setLyricLines (juce::StringArray newLines);

    const juce::StringArray& getLines() const noexcept { return lines; }
    juce::StringArray& getLines() noexcept { return lines; }
    int getEditingRow() const noexcept { return editingRow; }
    /** Closes the editor of the row being typed as Return does, when one is open. */
    void commitRowInEdit();

    LyricEditorView* view = nullptr;
    juce::ListBox* listBox = nullptr;
    LyricEditorModel* lyricEditorModel = nullptr;

private:
    class LyricLabel;

    void editorShown (juce::Component::SafePointer<LyricLabel> label, int row);
    void editorHidden (juce::Component::SafePointer<LyricLabel> label, int row);
    /** Gives the keyboard focus to the label of a row shown on screen. */
    juce::Label* labelOnScreen (int row) const;

    juce::StringArray lines;
    int editingRow = -1;

    JUCE_DECLARE_NON_COPYABLE (LyricEditorListBoxModel)
};
}   // namespace QO
