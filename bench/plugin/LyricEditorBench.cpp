// The lyric panel on the 600-note song, each beside plain framework or library work of the same kind, timed as
// paired minima in one run with the machine's load:
// - Return on a typed row (the text divided, the lines written, the notes built and posted to the postman)
//   beside the bare grapheme-to-phoneme conversion of the same text plus copying the 600 notes into a source;
// - refilling the 600 lines after a render (rows copied, lines made and set, the list updated) beside a plain
//   list box over a string array of the same lines;
// - the play-position update (the model's notification and the line selected);
// - the panel's paint beside a plain list of plain labels of the same lines and size.
#include "bench/support/InstrumentBenchProcess.h"
#include "bench/support/PairedMinima.h"
#include "bench/support/RealisticVoice.h"
#include "extension/g2p/IG2P.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/editor/LyricEditorModel.h"
#include "plugin/editor/LyricEditorView.h"
#include "plugin/editor/LyricText.h"
#include "ui/TypefaceRegistry.h"

#include <cstdio>

namespace
{
/** A plain list of plain labels, or of painted strings, over a string array. */
struct PlainList : juce::ListBoxModel
{
    explicit PlainList (bool labelRows) : labels (labelRows) {}
    int getNumRows() override { return lines.size(); }
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool) override
    {
        if (! labels)
            g.drawText (lines[row], 0, 0, width, height, juce::Justification::centredLeft);
    }
    juce::Component* refreshComponentForRow (int row, bool, juce::Component* existing) override
    {
        if (! labels)
            return existing;
        auto* label = existing != nullptr ? static_cast<juce::Label*> (existing) : new juce::Label();
        label->setText (lines[row], juce::dontSendNotification);
        return label;
    }
    bool labels;
    juce::StringArray lines;
};

struct Panel
{
    Panel()
    {
        auto& model = processor.getLyricEditorModel();
        const auto notes = qobench::song();
        QO::QOSequenceData sequence;
        for (const auto& n : notes)
        {
            QO::SequenceNote s;
            s.noteNumber = n.restFlag != 0 ? 129 : QO::LyricText::noteNumberFromPitch (n.pitch);
            sequence.notes.push_back (s);
        }
        model.setSequenceData (sequence, false);
        model.setSynthesisNotes (notes);
        view = std::make_unique<QO::LyricEditorView> (model, QO::TypefaceRegistry::fontFor (2).getTypefacePtr());
        view->setSize (300, 320);
        model.requestApplySequenceLyrics();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        lines = view->getListBoxModel().getLines();
        for (int i = 0; i < 16; ++i)
            typed << juce::String::fromUTF8 ("かきくけこ") << "hello world ";
    }

    RozovArAudioProcessor processor;
    std::unique_ptr<QO::LyricEditorView> view;
    juce::StringArray lines;
    juce::String typed;
};

void report (const char* what, double seconds, double reference, double budgetMs, double budgetRatio,
             const char* referenceName)
{
    std::printf ("  %s: %.3f ms (target <= %.1f ms), %.2f x %s", what, seconds * 1e3, budgetMs,
                 reference > 0.0 ? seconds / reference : 0.0, referenceName);
    if (budgetRatio > 0.0)
        std::printf (" (target <= %.1f)", budgetRatio);
    std::printf ("\n");
}
}   // namespace

int main()
{
    const qobench::InstrumentBenchProcess process;
    {
        Panel panel;
        auto& model = panel.processor.getLyricEditorModel();
        auto& rows = panel.view->getListBoxModel();
        const auto text = panel.typed.toStdString();
        const auto notes = qobench::song();
        std::printf ("The lyric panel on a song of %zu notes (%d lines), %s\n", notes.size(), panel.lines.size(),
                     qobench::loadAverages().c_str());

        // Return on a typed row of the second line.
        const auto returnOnRow = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                auto& lines = rows.getLines();
                const auto pieces = QO::LyricText::divideTypedText (panel.typed);
                for (int k = 0; k < pieces.size() && 1 + k < lines.size(); ++k)
                    lines.set (1 + k, QO::LyricText::fitLine (pieces[k]));
                QO::splitLyricText (*panel.view);
            }
        };
        const auto bareConversion = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                const auto groups = IG2P::ExecuteIG2P (text);
                SequenceSourceInfo source;
                source.notes = notes;
                juce::ignoreUnused (groups.size() + source.notes.size());
            }
        };
        const auto ret = qobench::pairedMinima ({ returnOnRow, bareConversion }, 20, 5);

        // Refilling the lines after a render, beside a plain list box over the same lines.
        juce::ListBox plainBox;
        PlainList plain (false);
        plainBox.setModel (&plain);
        plainBox.setRowHeight (16);
        plainBox.setSize (279, 275);
        const auto refill = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                rows.getLines().clear();
                rows.setLyricText (QO::LyricText::lyricRowsToText (model.getVoicedNoteRows()));
            }
        };
        const auto plainRefill = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                plain.lines.clear();
                plain.lines = panel.lines;
                plainBox.updateContent();
            }
        };
        const auto fill = qobench::pairedMinima ({ refill, plainRefill }, 20, 10);

        // The play position moved: the model's notification and the line under it selected.
        double t = 0.0;
        const auto follow = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                t = t > 170.0 ? 0.0 : t + 0.37;
                model.setPlayPosition (t);
                panel.view->handleAsyncUpdate();
            }
        };
        const auto position = qobench::pairedMinima ({ follow }, 20, 20);

        // The panel's paint beside a plain list of plain labels.
        juce::ListBox labelBox;
        PlainList labels (true);
        labels.lines = panel.lines;
        labelBox.setModel (&labels);
        labelBox.setRowHeight (16);
        juce::Component plainPanel;
        plainPanel.setSize (300, 320);
        plainPanel.addAndMakeVisible (labelBox);
        labelBox.setBounds (17, 35, 279, 275);
        labelBox.updateContent();
        juce::Image image (juce::Image::ARGB, 300, 320, true);
        const auto paintPanel = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                juce::Graphics g (image);
                panel.view->paintEntireComponent (g, false);
            }
        };
        const auto paintPlain = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                juce::Graphics g (image);
                plainPanel.paintEntireComponent (g, false);
            }
        };
        const auto paint = qobench::pairedMinima ({ paintPanel, paintPlain }, 20, 10);

        report ("Return on a typed row to the posted notes", ret[0], ret[1], 5.0, 1.5,
                "the bare grapheme-to-phoneme conversion plus copying the notes into a source");
        report ("refilling the lines after a render", fill[0], fill[1], 16.7, 1.5,
                "a plain list box over a string array of the lines");
        report ("the play-position update", position[0], position[0], 1.0, 0.0, "itself");
        report ("the panel's paint", paint[0], paint[1], 16.7, 1.3, "a plain list of plain labels");
    }
    return 0;
}
