#include "plugin/editor/LyricEditorListBoxModel.h"

#include "plugin/editor/LyricEditorModel.h"
#include "plugin/editor/LyricEditorView.h"
#include "plugin/editor/LyricText.h"

#include <algorithm>

namespace QO
{
/** A row's label: editable with one click, and knowing how its editor was closed. */
class LyricEditorListBoxModel::LyricLabel : public juce::Label
{
public:
    LyricLabel()
    {
        setEditable (true, false, false);
        setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
        setColour (juce::Label::textColourId, juce::Colour (0xffb2b2b3));
    }
    ~LyricLabel() override = default;

    void editorShown (juce::TextEditor* editor) override
    {
        wasReturnPressed = false;
        wasEscapePressed = false;
        juce::Label::editorShown (editor);
    }
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override
    {
        // Return, and a click away, which commits too: what was typed goes to the list, which then gives this
        // label the line it shows. The label's own text is not set to the typed text on the way (the framework's
        // handler compares, stores and repaints a text the label never shows).
        if (&editor != getCurrentTextEditor())
            return;
        wasReturnPressed = true;
        typed = editor.getText();
        hideEditor (true);
    }
    void textEditorEscapeKeyPressed (juce::TextEditor&) override
    {
        wasEscapePressed = true;
        if (auto* editor = getCurrentTextEditor())
        {
            editor->setText (getText(), false);
            hideEditor (true);
        }
    }

    bool wasReturnPressed = false;
    bool wasEscapePressed = false;
    /** The editor's text when Return closed it. */
    juce::String typed;
    int row = -1;
};

LyricEditorListBoxModel::~LyricEditorListBoxModel() = default;

int LyricEditorListBoxModel::getNumRows()
{
    return lines.size();
}

void LyricEditorListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int, int height, bool rowIsSelected)
{
    if (row == editingRow || (editingRow < 0 && rowIsSelected))
    {
        g.setColour (juce::Colours::white);
        g.drawLine (0.0f, 0.0f, 0.0f, (float) height, 1.0f);
    }
}

juce::Component* LyricEditorListBoxModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    auto* label = static_cast<LyricLabel*> (existing);
    if (label == nullptr)
    {
        // The callbacks are set once and read the row the label shows when they run.
        label = new LyricLabel();
        const juce::Component::SafePointer<LyricLabel> safe (label);
        label->onEditorShow = [this, safe]
        {
            if (safe != nullptr)
                editorShown (safe, safe->row);
        };
        label->onEditorHide = [this, safe]
        {
            if (safe != nullptr)
                editorHidden (safe, safe->row);
        };
    }
    label->row = row;
    label->setText (row >= 0 && row < lines.size() ? lines[row] : juce::String(), juce::dontSendNotification);
    return label;
}

juce::Label* LyricEditorListBoxModel::labelOnScreen (int row) const
{
    if (listBox == nullptr)
        return nullptr;
    auto* label = dynamic_cast<juce::Label*> (listBox->getComponentForRowNumber (row));
    return label != nullptr && (label->isShowing() || label->isOnDesktop()) ? label : nullptr;
}

void LyricEditorListBoxModel::selectedRowsChanged (int lastRowSelected)
{
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0 || view == nullptr)
        return;
    auto* window = dynamic_cast<juce::TopLevelWindow*> (view->getTopLevelComponent());
    if (window == nullptr || ! window->isActiveWindow())
        return;
    // A row that takes no edits (the host plays) takes no focus either: the focus stays where it is.
    if (auto* label = labelOnScreen (lastRowSelected); label != nullptr && label->isEnabled())
        label->grabKeyboardFocus();
}

juce::String LyricEditorListBoxModel::defaultLyricLine (LyricEditorView* view, int row)
{
    if (view == nullptr)
        return {};
    const auto rows = view->getModel().getVoicedNoteRows();
    if (row < 0 || row >= (int) rows.size())
        return {};
    return LyricText::defaultLyricLine (rows[(size_t) row].noteNumber);
}

void LyricEditorListBoxModel::appendLyricPiece (juce::StringArray& pieces, const juce::String& text, bool bracketed)
{
    LyricText::appendLyricPiece (pieces, text, bracketed);
}

void LyricEditorListBoxModel::setLyricText (const juce::String& text)
{
    const auto trimmed = LyricText::validText (text).trim();
    if (trimmed == lines.joinIntoString ("\r\n"))
        return;
    lines = LyricText::splitLines (trimmed);
    if (listBox != nullptr)
        listBox->updateContent();
}

void LyricEditorListBoxModel::setLyricLines (juce::StringArray newLines)
{
    if (newLines == lines)
        return;
    // Other lines join into the same text only when one holds a line break itself, or one empty line (no text).
    const bool mayJoinAlike = lines.size() == 1
                           || std::any_of (lines.begin(), lines.end(),
                                           [] (const juce::String& line) { return line.containsAnyOf ("\r\n"); });
    if (mayJoinAlike && newLines.joinIntoString ("\r\n") == lines.joinIntoString ("\r\n"))
        return;
    lines = std::move (newLines);
    if (listBox != nullptr)
        listBox->updateContent();
}

void LyricEditorListBoxModel::editorShown (juce::Component::SafePointer<LyricLabel> label, int row)
{
    if (label == nullptr)
        return;
    if (auto* editor = label->getCurrentTextEditor())
    {
        editor->setText ("[" + label->getText() + "]", false);
        editor->moveCaretToEnd (false);
        editingRow = row;
        if (listBox != nullptr)
            listBox->repaint();
    }
}

void LyricEditorListBoxModel::commitRowInEdit()
{
    if (editingRow < 0 || listBox == nullptr)
        return;
    if (auto* label = dynamic_cast<LyricLabel*> (listBox->getComponentForRowNumber (editingRow)))
        if (auto* editor = label->getCurrentTextEditor())
            label->textEditorReturnKeyPressed (*editor);
}

void LyricEditorListBoxModel::editorHidden (juce::Component::SafePointer<LyricLabel> label, int row)
{
    if (label == nullptr)
        return;
    // The edit ends here; a row opened below is in edit from its own editorShown on.
    editingRow = -1;
    // While the rows take no edits (another song is on its way) what was typed changes no line.
    if (label->wasReturnPressed && lyricEditorModel != nullptr && ! lyricEditorModel->takesEdits())
    {
        label->typed = {};
        return;
    }
    if (label->wasReturnPressed)
    {
        const auto typed = label->typed.trim();
        label->typed = {};
        bool changed = false;
        int next = row;
        if (typed.isNotEmpty())
        {
            // Each line keeps what its note can hold: a longer one would reach no note and only cost paints. A
            // line that holds its piece already stays the same string, which tells the notes it did not change.
            auto pieces = LyricText::divideTypedLines (typed);
            const auto put = [this] (int r, std::string& piece)
            {
                if (LyricText::fitAndHoldsLine (piece, lines.getReference (r)))
                    return false;
                lines.set (r, juce::String::fromUTF8 (piece.data(), static_cast<int> (piece.size())));
                return true;
            };
            const int count = static_cast<int> (pieces.size());
            if (count > 0 && row >= 0 && row < lines.size())
            {
                changed = put (row, pieces[0]);
                changed = changed || (count > 1 && row + 1 < lines.size());
                for (int i = 1; i < count && row + i < lines.size(); ++i)
                    put (row + i, pieces[(size_t) i]);
            }
            if (changed)
                next = row + count;
        }
        else if (row >= 0)
        {
            lines.set (row, defaultLyricLine (view, row));
            changed = true;
        }

        // The notes go to the processor first; the list follows in the same event (the next row selected and
        // its editor opened), so the rebuild starts without waiting for the list to scroll.
        if (changed && view != nullptr)
            splitLyricText (*view);
        if (listBox != nullptr)
        {
            listBox->updateContent();
            const int selected = std::min (lines.size() - 1, next);
            listBox->selectRow (selected);
            if (auto* l = labelOnScreen (selected))
                l->grabKeyboardFocus();
        }
        if (changed)
        {
            if (listBox != nullptr)
            {
                const int first = listBox->getSelectedRow (0);
                if (first != row)
                {
                    listBox->selectRow (first);
                    // Typing goes on in the next row only while the rows take edits.
                    if (auto* l = dynamic_cast<juce::Label*> (listBox->getComponentForRowNumber (first));
                        l != nullptr && l->isEnabled())
                        l->showEditor();
                }
            }
        }
    }
    else if (label->wasEscapePressed)
    {
        if (listBox != nullptr)
            listBox->selectRow (row);
    }
}
}   // namespace QO
