#pragma once
// The floating lyric panel: one line per voiced note of the current song, retyped in place, shifted up or down by a
// note with the two arrow buttons, and applied to the notes at once; it selects the line of the note under the
// host's play position and can be dragged inside its parent, storing its bounds in the model's tree. While the host
// plays its rows take no edits: the panel then holds the keyboard focus, and the keys typed change no row. While a song
// the user asked for is on its way, neither the rows nor the arrows take edits.
#include "plugin/editor/LyricEditorListBoxModel.h"
#include "plugin/editor/LyricEditorModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace QO
{
class LyricEditorRoundButtonLookAndFeel;

class LyricEditorView : public juce::Component,
                        public juce::AsyncUpdater,
                        public juce::Value::Listener,
                        public juce::ComponentListener,
                        public LyricEditorModel::Listener
{
public:
    LyricEditorView (LyricEditorModel& model, juce::Typeface::Ptr typeface);
    ~LyricEditorView() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void handleAsyncUpdate() override;
    void valueChanged (juce::Value& value) override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void lyricEditorModelChanged() override;
    /** A song the user asked for is on its way: no row opens from now on, and a row being typed is committed. */
    void editsEnding() override;
    void takesEditsChanged() override;

    /** Replaces the lines by those of the model's voiced rows unless they hold them already; while the question
        which lyrics apply waits, by the edited lines it offers to keep. */
    void refillLines();

    LyricEditorModel& getModel() noexcept { return lyricEditorModel; }
    LyricEditorListBoxModel& getListBoxModel() noexcept { return *listBoxModel; }
    juce::ListBox& getListBox() noexcept { return *listBox; }
    juce::Label& getTitleLabel() noexcept { return *titleLabel; }
    juce::ImageButton& getShiftUpButton() noexcept { return *shiftUpButton; }
    juce::ImageButton& getShiftDownButton() noexcept { return *shiftDownButton; }
    juce::Rectangle<int> getTitleBarBounds() const noexcept { return titleBarBounds; }
    const juce::ComponentBoundsConstrainer& getConstrainer() const noexcept { return constrainer; }
    juce::ComponentBoundsConstrainer& getConstrainer() noexcept { return constrainer; }
    LyricEditorRoundButtonLookAndFeel& getRoundButtonLookAndFeel() noexcept { return *roundButtonLookAndFeel; }

    /** The list's layout: its top, its rows' height, its height in a panel of the full height and the margin below
        it. A shorter panel (the editor shortens it where its window has no room) has a shorter list that shows
        whole lines. */
    static constexpr int listTop = 35, rowHeight = 16, fullListHeight = 275, listBottomMargin = 10;
    /** The height of a panel whose list shows `lines` whole lines. */
    static constexpr int heightShowingLines (int lines) { return listTop + lines * rowHeight + listBottomMargin; }

    /** The panel's bounds as text, read by the editor shell in its visualize mode. */
    juce::Value boundsValue;

private:
    void shiftUp();
    void shiftDown();

    LyricEditorModel& lyricEditorModel;
    juce::Typeface::Ptr typeface;
    juce::Rectangle<int> titleBarBounds;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::ImageButton> shiftUpButton, shiftDownButton;
    std::unique_ptr<LyricEditorListBoxModel> listBoxModel;
    std::unique_ptr<juce::ListBox> listBox;
    juce::Value isEnableTotalComponentValue, isEnableUserInputValue, applySequenceLyricsValue,
        applyEditedLyricsValue;
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<LyricEditorRoundButtonLookAndFeel> roundButtonLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (LyricEditorView)
};

/** Applies the view's lines, which the user has just changed, to its model's notes and posts them to the processor;
    the lines count as edits of the current song. */
void splitLyricText (LyricEditorView& view);
}   // namespace QO
