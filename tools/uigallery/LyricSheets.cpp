// Sheets of the lyric panel as the editor shows it: lines of kana, English words and typed phoneme symbols with the
// marker and a row in edit, its disabled states (also while a song asked for is on its way, with the question's
// answers), the choice dialog (also with an answer holding the keyboard focus), and the round buttons' states.
#include "tools/uigallery/LyricSheets.h"

#include "plugin/RozovArAudioProcessor.h"
#include "plugin/editor/LyricEditorInteractiveDialog.h"
#include "plugin/editor/LyricEditorView.h"
#include "tools/uigallery/Sheet.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiStateKeys.h"
#include "ui/editors/LyricEditorRoundButtonLookAndFeel.h"

#include <cstring>

namespace uigallery
{
namespace
{
namespace Keys = QO::UiStateKeys;

DornNote note (double start, std::initializer_list<const char*> symbols, bool continuation = false)
{
    DornNote n {};
    n.start = start;
    n.end = start + 0.5;
    n.continuation = continuation ? 1 : 0;
    for (const char* s : symbols)
        std::memcpy (n.phonemes[n.phonemeCount++], s, std::min<size_t> (8, std::strlen (s)));
    return n;
}

/** The song's rows: kana, a continuation, an English word over two notes, symbols a user typed in brackets. */
void fill (QO::LyricEditorModel& model)
{
    const std::vector<DornNote> notes { note (0.0, { "k", "a" }), note (0.5, { "s", "a" }), note (1.0, { "a" }, true),
                                        note (1.5, { "hh", "ah" }), note (2.0, { "l", "ow" }),
                                        note (2.5, { "t", "o", "N" }), note (3.0, { "ky", "a" }),
                                        note (3.5, { "w", "er", "l", "d" }) };
    QO::QOSequenceData sequence;
    for (int n : { 60, 62, 62, 64, 65, 67, 69, 71 })
    {
        QO::SequenceNote s;
        s.noteNumber = n;
        sequence.notes.push_back (s);
    }
    model.setSequenceData (sequence, false);
    model.setSynthesisNotes (notes);
    model.requestApplySequenceLyrics();
}
}   // namespace

bool lyricSheets (const juce::File& folder)
{
    bool ok = true;
    // Two processors: the panels of one model share its stored bounds, so two on a sheet need a model each.
    RozovArAudioProcessor processor, second;
    auto& model = processor.getLyricEditorModel();
    fill (model);
    fill (second.getLyricEditorModel());
    const auto typeface = QO::TypefaceRegistry::getInstance()->getTypeface (2);
    const auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (100); };

    {
        Sheet sheet ("Lyric panel: kana, a continuation, English words and typed symbols", 700, 470);
        QO::LyricEditorView selected (model, typeface), editing (second.getLyricEditorModel(), typeface);
        sheet.addAndMakeVisible (selected);
        sheet.addAndMakeVisible (editing);
        selected.setBounds (12, 56, 300, 400);
        editing.setBounds (350, 56, 300, 400);
        sheet.addCaption (36, "line 4 selected (the marker)                          line 2 in edit (marker on it, text in brackets)");
        settle();
        selected.getListBox().selectRow (4);
        editing.getListBox().selectRow (5);
        if (auto* label = dynamic_cast<juce::Label*> (editing.getListBox().getComponentForRowNumber (2)))
            label->showEditor();
        settle();
        ok = writeSheet (sheet, folder.getChildFile ("lyric-panel.png")) && ok;
        if (auto* label = dynamic_cast<juce::Label*> (editing.getListBox().getComponentForRowNumber (2)))
            label->hideEditor (true);
    }
    {
        Sheet sheet ("Lyric panel: disabled while the choice waits, list disabled while the host plays", 700, 470);
        QO::LyricEditorView waiting (model, typeface), playing (second.getLyricEditorModel(), typeface);
        sheet.addAndMakeVisible (waiting);
        sheet.addAndMakeVisible (playing);
        waiting.setBounds (12, 56, 300, 400);
        playing.setBounds (350, 56, 300, 400);
        waiting.setEnabled (false);
        playing.getListBox().setEnabled (false);
        settle();
        ok = writeSheet (sheet, folder.getChildFile ("lyric-disabled.png")) && ok;
    }
    {
        // As the processor has them while a song the user asked for is on its way: the list greyed as during play,
        // the arrows and the question's answers greyed too.
        Sheet sheet ("Lyric panel and question while a song asked for is on its way: lines, arrows and answers greyed",
                     804, 780);
        auto& waitingModel = second.getLyricEditorModel();
        QO::LyricEditorView waiting (waitingModel, typeface);
        auto& dialog = waitingModel.getDialog();
        sheet.addAndMakeVisible (waiting);
        sheet.addAndMakeVisible (dialog);
        waiting.setBounds (12, 56, 300, 400);
        dialog.setBounds (12, 470, 780, 292);
        sheet.addCaption (36, "the lyric panel; below it, the question as it shows were it up");
        waitingModel.getState().setProperty (Keys::isEnableUserInput.name, false, nullptr);
        waitingModel.setSongOnItsWay (true);
        settle();
        ok = writeSheet (sheet, folder.getChildFile ("lyric-song-on-its-way.png")) && ok;
        waitingModel.setSongOnItsWay (false);
        waitingModel.getState().setProperty (Keys::isEnableUserInput.name, true, nullptr);
        sheet.removeChildComponent (&dialog);
    }
    {
        Sheet sheet ("Lyric choice dialog in the controller panel's dialog area (780 x 292)", 804, 340);
        auto& dialog = model.getDialog();
        sheet.addAndMakeVisible (dialog);
        dialog.setBounds (12, 36, 780, 292);
        settle();
        ok = writeSheet (sheet, folder.getChildFile ("lyric-dialog.png")) && ok;
        sheet.removeChildComponent (&dialog);
    }
    {
        // The focus needs a window: the sheet stands on the screen while "Edited lyrics" takes it, as after a click
        // on the dialog's area and Tab twice.
        Sheet sheet ("Lyric choice dialog with \"Edited lyrics\" holding the keyboard focus", 804, 340);
        auto& dialog = model.getDialog();
        sheet.addAndMakeVisible (dialog);
        dialog.setBounds (12, 36, 780, 292);
        sheet.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        sheet.setVisible (true);
        settle();
        dialog.getEditedButton().grabKeyboardFocus();
        settle();
        if (! dialog.getEditedButton().hasKeyboardFocus (false))
            std::fprintf (stderr, "the dialog's button did not take the keyboard focus\n");
        ok = dialog.getEditedButton().hasKeyboardFocus (false)
            && writeSheet (sheet, folder.getChildFile ("lyric-dialog-focus.png")) && ok;
        sheet.removeFromDesktop();
        sheet.removeChildComponent (&dialog);
    }
    {
        Sheet sheet ("Lyric round buttons: normal, mouse over, down, over and down; a caption too wide", 700, 110);
        QO::LyricEditorRoundButtonLookAndFeel lookAndFeel (typeface);
        juce::TextButton button ("Apply");
        button.setSize (80, 22);
        const std::pair<bool, bool> states[] = { { false, false }, { true, false }, { false, true }, { true, true } };
        int x = 12;
        for (const auto& [over, down] : states)
        {
            sheet.addPainter ({ x, 50, 80, 22 },
                              [&lookAndFeel, &button, over, down] (juce::Graphics& g, juce::Rectangle<int>)
                              {
                                  lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, over, down);
                                  lookAndFeel.drawButtonText (g, button, over, down);
                              });
            x += 100;
        }
        juce::TextButton wide ("A caption far wider than its button");
        wide.setSize (80, 22);
        sheet.addPainter ({ x, 50, 80, 22 },
                          [&lookAndFeel, &wide] (juce::Graphics& g, juce::Rectangle<int>)
                          {
                              lookAndFeel.drawButtonBackground (g, wide, juce::Colours::red, false, false);
                              lookAndFeel.drawButtonText (g, wide, false, false);
                          });
        ok = writeSheet (sheet, folder.getChildFile ("lyric-round-buttons.png")) && ok;
    }
    return ok;
}
}   // namespace uigallery
