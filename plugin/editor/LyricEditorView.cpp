#include "plugin/editor/LyricEditorView.h"

#include "plugin/editor/LyricText.h"
#include "ui/BoundsText.h"
#include "ui/ResourceImage.h"
#include "ui/UiPalette.h"
#include "ui/UiStateKeys.h"
#include "ui/editors/LyricEditorRoundButtonLookAndFeel.h"

#include <algorithm>
#include <cstring>

namespace QO
{
namespace
{
namespace Keys = UiStateKeys;

void setArrowImages (juce::ImageButton& button, const char* resource)
{
    const auto image = resourceImage (resource);
    button.setImages (false, true, true, image, 1.0f, juce::Colour (0xffd3d3d3), image, 1.0f,
                      juce::Colour (0xffadd8e6), image, 1.0f, juce::Colour (0xff00ffff), 0.0f);
}
}   // namespace

LyricEditorView::LyricEditorView (LyricEditorModel& model, juce::Typeface::Ptr face)
    : lyricEditorModel (model)
    , typeface (std::move (face))
{
    titleLabel = std::make_unique<juce::Label>();
    shiftUpButton = std::make_unique<juce::ImageButton>();
    shiftDownButton = std::make_unique<juce::ImageButton>();
    listBoxModel = std::make_unique<LyricEditorListBoxModel>();
    listBox = std::make_unique<juce::ListBox>();
    roundButtonLookAndFeel = std::make_unique<LyricEditorRoundButtonLookAndFeel> (typeface);

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // The panel holds the keyboard focus that its rows cannot take while they take no edits (a greyed row that is
    // clicked, or selected by the play position, hands the focus up): there the keys typed change nothing.
    setWantsKeyboardFocus (true);

    titleLabel->setText ("Lyrics", juce::dontSendNotification);
    titleLabel->setColour (juce::Label::textColourId, UiPalette::editorLabelText);
    titleLabel->setFont (juce::Font (typeface).withHeight (11.0f));
    titleLabel->setJustificationType (juce::Justification::topLeft);
    titleLabel->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*titleLabel);

    const juce::Component::SafePointer<LyricEditorView> safe (this);
    // The arrows are pressed with the mouse only: a Return typed for a row never shifts the rows.
    for (auto* button : { shiftUpButton.get(), shiftDownButton.get() })
        button->setWantsKeyboardFocus (false);
    setArrowImages (*shiftUpButton, "up_arrow_png");
    shiftUpButton->onClick = [safe]
    {
        if (safe != nullptr)
            safe->shiftUp();
    };
    addAndMakeVisible (*shiftUpButton);
    setArrowImages (*shiftDownButton, "down_arrow_png");
    shiftDownButton->onClick = [safe]
    {
        if (safe != nullptr)
            safe->shiftDown();
    };
    addAndMakeVisible (*shiftDownButton);

    listBoxModel->view = this;
    listBoxModel->listBox = listBox.get();
    listBoxModel->lyricEditorModel = &lyricEditorModel;
    listBox->setModel (listBoxModel.get());
    listBox->setRowHeight (rowHeight);
    listBox->setColour (juce::ListBox::backgroundColourId, UiPalette::listBackground);
    addAndMakeVisible (*listBox);

    lyricEditorModel.addListener (this);
    for (auto* value : { &boundsValue, &isEnableTotalComponentValue, &isEnableUserInputValue, &applySequenceLyricsValue,
                         &applyEditedLyricsValue })
        value->addListener (this);

    auto& state = lyricEditorModel.getState();
    boundsValue.referTo (state.getPropertyAsValue (Keys::lyricEditorBoundsOfControllerOnVisualizeMode.name, nullptr));
    isEnableTotalComponentValue.referTo (state.getPropertyAsValue (Keys::isEnableTotalComponent.name, nullptr));
    isEnableUserInputValue.referTo (state.getPropertyAsValue (Keys::isEnableUserInput.name, nullptr));
    applySequenceLyricsValue.referTo (state.getPropertyAsValue (Keys::applySequenceLyrics.name, nullptr));
    applyEditedLyricsValue.referTo (state.getPropertyAsValue (Keys::applyEditedLyrics.name, nullptr));

    addComponentListener (this);
    takesEditsChanged();
}

LyricEditorView::~LyricEditorView()
{
    removeComponentListener (this);
    boundsValue.removeListener (this);
    lyricEditorModel.removeListener (this);
    for (auto* value : { &isEnableTotalComponentValue, &isEnableUserInputValue, &applySequenceLyricsValue,
                         &applyEditedLyricsValue })
        value->removeListener (this);
    roundButtonLookAndFeel.reset();
    // A row still in edit closes with the list; its callbacks find the list gone and do nothing more.
    listBoxModel->view = nullptr;
    listBoxModel->listBox = nullptr;
    listBox.reset();
    listBoxModel.reset();
    shiftUpButton.reset();
    shiftDownButton.reset();
    titleLabel.reset();
}

void LyricEditorView::mouseDown (const juce::MouseEvent& event)
{
    dragger.startDraggingComponent (this, event);
}

void LyricEditorView::mouseDrag (const juce::MouseEvent& event)
{
    dragger.dragComponent (this, event, &constrainer);
}

void LyricEditorView::paint (juce::Graphics& g)
{
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        // Edges between pixels: each layer drawn whole over the one below.
        g.fillAll (UiPalette::listBackground);
        g.setColour (UiPalette::panel);
        g.fillRect (titleBarBounds);
        g.drawRect (getLocalBounds().toFloat(), 2.0f);
        return;
    }
    // On whole pixels the same picture without painting twice what the title bar and the list box, which fills
    // itself with the same colour, cover anyway.
    juce::RectangleList<int> background (getLocalBounds());
    background.subtract (titleBarBounds);
    if (listBox->isVisible() && listBox->getAlpha() == 1.0f
        && listBox->findColour (juce::ListBox::backgroundColourId) == UiPalette::listBackground)
        background.subtract (listBox->getBounds());
    g.setColour (UiPalette::listBackground);
    g.fillRectList (background);
    g.setColour (UiPalette::panel);
    g.fillRect (titleBarBounds);
    // The 2-pixel frame as four whole-pixel rectangles, without the edge table a drawn outline takes.
    auto frame = getLocalBounds();
    g.fillRect (frame.removeFromTop (2));
    g.fillRect (frame.removeFromBottom (2));
    g.fillRect (frame.removeFromLeft (2));
    g.fillRect (frame.removeFromRight (2));
}

bool LyricEditorView::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::leftKey)
        return true;
    if (code != juce::KeyPress::rightKey)
        return false;
    const int row = listBox->getSelectedRow (0);
    if (row < 0)
        return false;
    if (! listBox->isEnabled())
        return true;   // the rows take no edits: none opens
    listBox->selectRow (row);
    if (auto* label = dynamic_cast<juce::Label*> (listBox->getComponentForRowNumber (row)))
        label->showEditor();
    return true;
}

void LyricEditorView::resized()
{
    const int w = getWidth(), h = getHeight();
    const int minH = (int) (h * 0.2), minW = (int) (w * 0.2);
    constrainer.setMinimumOnscreenAmounts (minH, minW, minH, minW);
    titleBarBounds = { 0, 0, w, std::min (h, 28) };
    titleLabel->setBounds (4, 5, 50, std::min (h, 28));
    shiftUpButton->setBounds (47, 5, 18, 18);
    shiftDownButton->setBounds (66, 5, 18, 18);
    listBox->setBounds (17, listTop, w - 21, std::clamp (h - listTop - listBottomMargin, 0, fullListHeight));
    repaint();
}

void LyricEditorView::lyricEditorModelChanged()
{
    triggerAsyncUpdate();
}

void LyricEditorView::editsEnding()
{
    // Disabled, the list hands the keyboard focus up, which commits a row being typed as a click away does; one that
    // keeps its editor all the same (a dialog held the focus) is committed here. No next row opens.
    listBox->setEnabled (false);
    listBoxModel->commitRowInEdit();
}

void LyricEditorView::takesEditsChanged()
{
    const bool takes = lyricEditorModel.takesEdits();
    shiftUpButton->setEnabled (takes);
    shiftDownButton->setEnabled (takes);
    listBox->setEnabled (takes && (bool) isEnableUserInputValue.getValue());
}

void LyricEditorView::handleAsyncUpdate()
{
    // The host's play state as it is now, also where its notice is still on its way: a row selected as the song
    // starts takes no edits and no focus.
    listBox->setEnabled ((bool) isEnableUserInputValue.getValue());
    const double p = lyricEditorModel.getPlayPosition();
    const auto rows = lyricEditorModel.getVoicedNoteRows();
    for (size_t k = 0; k < rows.size(); ++k)
    {
        const auto& note = rows[k].note;
        if (note.start > p || (note.start <= p && p < note.end))
        {
            listBox->selectRow ((int) k);
            return;
        }
    }
}

void LyricEditorView::valueChanged (juce::Value& value)
{
    if (value.refersToSameSourceAs (boundsValue))
    {
        const auto text = boundsValue.toString();
        if (text.isEmpty())
            return;
        auto bounds = boundsFromString (text);
        if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
            return;   // a panel of no size could never be found again
        if (auto* parent = getParentComponent(); parent != nullptr && ! parent->getLocalBounds().isEmpty()
                                                  && ! parent->getLocalBounds().intersects (bounds))
        {
            // Wholly outside: back to where dragging would have left it, a fifth of it inside.
            const int keepW = (int) (bounds.getWidth() * 0.2), keepH = (int) (bounds.getHeight() * 0.2);
            bounds.setPosition (juce::jlimit (keepW - bounds.getWidth(), parent->getWidth() - keepW, bounds.getX()),
                                juce::jlimit (keepH - bounds.getHeight(), parent->getHeight() - keepH, bounds.getY()));
        }
        setBounds (bounds);
    }
    else if (value.refersToSameSourceAs (isEnableTotalComponentValue))
    {
        setEnabled ((bool) isEnableTotalComponentValue.getValue());
    }
    else if (value.refersToSameSourceAs (isEnableUserInputValue))
    {
        listBox->setEnabled ((bool) isEnableUserInputValue.getValue());
    }
    else if (value.refersToSameSourceAs (applySequenceLyricsValue))
    {
        if ((int) applySequenceLyricsValue.getValue() == 0)
            return;
        refillLines();
    }
    else if (value.refersToSameSourceAs (applyEditedLyricsValue))
    {
        // A panel made while the question which lyrics apply waits finds the command of an earlier answer still set:
        // the lines it shows then are the ones the question offers, and applying them would answer for the user.
        if ((int) applyEditedLyricsValue.getValue() == 0 || lyricEditorModel.isInInteractiveState())
            return;
        auto rows = lyricEditorModel.getVoicedNoteRows();
        auto& lines = listBoxModel->getLines();
        const int r = (int) rows.size(), l = lines.size();
        if (l > r)
        {
            lines.removeRange (r, l - r);
            listBox->updateContent();
        }
        else if (l < r)
        {
            // Notes past the kept lines keep their own lyrics: nothing the user did not type comes in.
            const std::vector<LyricNoteRow> rest (rows.begin() + l, rows.end());
            auto text = lines.joinIntoString ("\r\n");
            if (text.isNotEmpty())
                text << "\r\n";
            listBoxModel->setLyricText (text + LyricText::lyricRowsToText (rest));
        }
        // The lines kept are applied to the new notes; keeping them is no new edit.
        lyricEditorModel.applyListLines (listBoxModel->getLines());
    }
}

void LyricEditorView::refillLines()
{
    // While the question which lyrics apply waits, the panel shows the edited lines that "Edited lyrics" keeps.
    if (juce::StringArray awaited; lyricEditorModel.copyLinesAwaitingAnswer (awaited))
    {
        listBoxModel->setLyricLines (std::move (awaited));
        return;
    }
    // After a render of the notes the lines made, the rows give the lines back: read in place, nothing changes.
    if (lyricEditorModel.voicedRowsHoldLines (listBoxModel->getLines()))
        return;
    juce::StringArray lines;
    if (lyricEditorModel.getVoicedLyricLines (lines, &listBoxModel->getLines()))
        listBoxModel->setLyricLines (std::move (lines));
    else
        listBoxModel->setLyricText (LyricText::lyricRowsToText (lyricEditorModel.getVoicedNoteRows()));
}

void LyricEditorView::componentMovedOrResized (juce::Component& component, bool, bool)
{
    if (&component != this)
        return;
    boundsValue.removeListener (this);
    boundsValue = boundsToString (getBounds());
    boundsValue.addListener (this);
}

void LyricEditorView::shiftUp()
{
    if (! lyricEditorModel.takesEdits())
        return;
    const int r = listBox->getSelectedRow (0);
    if (r < 0)
        return;
    auto& lines = listBoxModel->getLines();
    if (r < lines.size())
        lines.remove (r);
    lines.add (LyricEditorListBoxModel::defaultLyricLine (this, lines.size()));
    listBox->updateContent();
    splitLyricText (*this);
}

void LyricEditorView::shiftDown()
{
    if (! lyricEditorModel.takesEdits())
        return;
    const int r = listBox->getSelectedRow (0);
    if (r < 0)
        return;
    auto& lines = listBoxModel->getLines();
    lines.insert (r, LyricEditorListBoxModel::defaultLyricLine (this, r));
    if (! lines.isEmpty())
        lines.remove (lines.size() - 1);
    listBox->updateContent();
    splitLyricText (*this);
}

void splitLyricText (LyricEditorView& view)
{
    // While another song is on its way the change is not taken: the panel shows the lines the song has.
    if (! view.getModel().takesEdits())
    {
        view.getListBoxModel().setLyricLines (view.getModel().copyLinesTaken());
        return;
    }
    // The user's change: the lines are applied as the lines of their joined text (a line holding a line break
    // counts as two, and a last empty line as none), and are edits of this song from now on.
    view.getModel().noteLinesEdited();
    view.getModel().applyListLines (view.getListBoxModel().getLines());
}
}   // namespace QO
