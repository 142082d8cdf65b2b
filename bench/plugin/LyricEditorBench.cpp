// The lyric panel on the 600-note song, each beside plain framework or library work of the same kind, timed as
// paired minima in one run with the machine's load:
// - Return on a typed row, from the row editor's Return (the text divided, the lines written, the notes built)
//   to the notes handed to the postman, beside the bare grapheme-to-phoneme conversion of the
//   same text plus copying the 600 notes into a source, both with the same text typed at every Return (no line
//   changes) and with two texts of as many groups in turn (128 lines change each time); and the whole Return, the
//   post to the postman and the engine's build request included, beside that reference and beside it plus the
//   three further copies of the source that posting it keeps (the postman's, the engine's and the build request's);
// - refilling the 600 lines after a render (the lines made from the rows in place and set, the list updated) beside
//   a plain list box over a string array of the same lines: after a Return, when the list holds the lines already
//   and only compares them; and with the lines emptied first, so that no line is shared with the list (equal lines
//   of the song still share one string), also beside the plain list box plus reading the rows into one text;
// - the play-position update (the model's notification and the line selected);
// - the panel's paint beside a plain list of plain labels of the same lines and size;
// - with a voice of realistic size singing the song, Return on a row of one lyric to the list refilled from the
//   engine's notes after its rebuild (wall time, the audio blocks driven as fast as the loop turns; reported, not
//   targeted).
#include "bench/support/InstrumentBenchProcess.h"
#include "bench/support/PairedMinima.h"
#include "bench/support/RealisticVoice.h"
#include "bench/support/VoicedProcessor.h"
#include "engine/runtime/RenderResource.h"
#include "extension/g2p/IG2P.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "plugin/editor/LyricEditorModel.h"
#include "plugin/editor/LyricEditorView.h"
#include "plugin/editor/LyricText.h"
#include "ui/TypefaceRegistry.h"

#include <algorithm>
#include <chrono>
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
        {
            typed << juce::String::fromUTF8 ("かきくけこ") << "hello world ";
            retyped << juce::String::fromUTF8 ("さしすせそ") << "world hello ";
        }
    }

    RozovArAudioProcessor processor;
    std::unique_ptr<QO::LyricEditorView> view;
    juce::StringArray lines;
    /** What the row is given before each Return; the second text has as many phoneme groups, each other. */
    juce::String typed, retyped;
};

/** The panel over a processor singing the 600-note song with a voice of realistic size. */
struct VoicedPanel
{
    VoicedPanel()
    {
        qobench::requestVoiceAndSong (processor, voice);
        auto& model = processor.getLyricEditorModel();
        view = std::make_unique<QO::LyricEditorView> (model, QO::TypefaceRegistry::fontFor (2).getTypefacePtr());
        view->setSize (300, 320);
        ready = renderUntil ([this] { return built(); }, 600000.0);
        if (ready)
        {
            model.requestApplySequenceLyrics();
            ready = renderUntil ([this] { return view->getListBoxModel().getLines().size() > 500; }, 10000.0);
        }
    }

    bool built()
    {
        auto& engine = processor.getEngine();
        const auto current = engine.getCurrentResource();
        return current != nullptr && current->jobSerial == engine.getNewestJobSerial() && ! engine.isBuilding()
            && engine.getNumBuildJobs() == 0;
    }

    /** Audio blocks and message-loop turns until the condition holds (false after the milliseconds). */
    template <typename Condition>
    bool renderUntil (Condition condition, double milliseconds)
    {
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() - t0 > milliseconds)
                return false;
            processor.processBlock (buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        return true;
    }

    /** Milliseconds from Return on the second voiced row holding the text to the list refilled from the engine's
        notes (a negative figure: no refill within a minute). */
    double returnToRefill (const juce::String& text)
    {
        auto& lines = view->getListBoxModel().getLines();
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        const auto pieces = QO::LyricText::divideTypedText (text);
        for (int k = 0; k < pieces.size() && 1 + k < lines.size(); ++k)
            lines.set (1 + k, QO::LyricText::fitLine (pieces[k]));
        QO::splitLyricText (*view);
        // The refill after the render of the job just posted replaces every line, this one too.
        auto& engine = processor.getEngine();
        const auto posted = engine.getNewestJobSerial();
        lines.add ("#not refilled");
        const auto refilled = [&]
        {
            const auto current = engine.getCurrentResource();
            return current != nullptr && current->jobSerial >= posted && ! lines.contains ("#not refilled");
        };
        if (! renderUntil (refilled, 60000.0))
            return -1.0;
        return juce::Time::getMillisecondCounterHiRes() - t0;
    }

    qobench::RealisticVoice voice;
    RozovArAudioProcessor processor;
    std::unique_ptr<QO::LyricEditorView> view;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
    bool ready = false;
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

        // Return on a typed row of the second line, from the row editor's Return as the framework delivers it (the
        // command message the editor posts itself, whose handling calls its listeners): the text divided, the lines
        // written and the notes made, up to the hand-over to the postman (the span timed); and the whole Return,
        // with the post, the list updated and scrolled to the next row and that row's editor opened. The typing
        // before each Return (the row's editor opened and given the text, the list scrolled back) is not timed.
        constexpr int textEditorReturnMessage = 0x10003002;
        using clock = std::chrono::steady_clock;
        clock::time_point posting;
        model.onPosting = [&posting] { posting = clock::now(); };
        const int returnBatch = 5;
        double returnToPost = 1e30, wholeReturn = 1e30;
        auto& listBox = panel.view->getListBox();
        double changingToPost = 1e30;
        int turn = 0, bareTurn = 0;   // which of the two texts comes next, kept from batch to batch
        const auto returnOnRowWith = [&] (int count, bool changing)
        {
            double toPost = 0.0, whole = 0.0;
            for (int i = 0; i < count; ++i)
            {
                // The next row's editor the last Return opened is closed, and the list scrolled back.
                if (auto* open = dynamic_cast<juce::Label*> (juce::Component::getCurrentlyModalComponent()))
                    open->hideEditor (true);
                listBox.selectRow (1);
                auto* label = dynamic_cast<juce::Label*> (listBox.getComponentForRowNumber (1));
                label->showEditor();
                auto* editor = label->getCurrentTextEditor();
                editor->setText (changing && (turn++ % 2) != 0 ? panel.retyped : panel.typed, false);
                const auto t0 = clock::now();
                static_cast<juce::Component&> (*editor).handleCommandMessage (textEditorReturnMessage);
                const auto t2 = clock::now();
                toPost += std::chrono::duration<double> (posting - t0).count();
                whole += std::chrono::duration<double> (t2 - t0).count();
            }
            if (count == returnBatch && changing)
                changingToPost = std::min (changingToPost, toPost / count);
            else if (count == returnBatch)
            {
                returnToPost = std::min (returnToPost, toPost / count);
                wholeReturn = std::min (wholeReturn, whole / count);
            }
        };
        // The same text typed again changes no line; the two texts in turn change 128 lines at every Return.
        const auto returnOnRow = [&] (int count) { returnOnRowWith (count, false); };
        const auto returnOnRowChanging = [&] (int count) { returnOnRowWith (count, true); };
        const auto retext = panel.retyped.toStdString();
        const auto bareConversionChanging = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                const auto groups = IG2P::ExecuteIG2P ((bareTurn++ % 2) != 0 ? retext : text);
                SequenceSourceInfo source;
                source.notes = notes;
                juce::ignoreUnused (groups.size() + source.notes.size());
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
        // The copies of the source a post keeps besides the one the reference makes: the postman's, the engine's
        // and the build request's (not the build job's start, nor the page faults of memory the build worker gave
        // back to the system).
        const auto sequence = std::make_shared<QO::QOSequenceData> (model.copySequenceData());
        SequenceSourceInfo kept[2];
        const auto bareConversionAndKeptCopies = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                const auto groups = IG2P::ExecuteIG2P (text);
                SequenceSourceInfo source;
                source.type = SequenceSourceType::DornNote;
                source.filePath = kLyricEditorSourcePath;
                source.trackNumber = 1;
                source.notes = notes;
                source.sequenceData = sequence;
                kept[0] = source;
                kept[1] = source;
                SequenceSourceInfo request (source);
                juce::ignoreUnused (groups.size() + request.notes.size());
            }
        };
        const auto ret = qobench::pairedMinima ({ returnOnRow, bareConversion, bareConversionAndKeptCopies,
                                                  returnOnRowChanging, bareConversionChanging },
                                                20, returnBatch);
        model.onPosting = nullptr;

        // Refilling the lines after a render, beside a plain list box over the same lines.
        juce::ListBox plainBox;
        PlainList plain (false);
        plainBox.setModel (&plain);
        plainBox.setRowHeight (16);
        plainBox.setSize (279, 275);
        const auto refillAfterReturn = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
                panel.view->refillLines();
        };
        const auto refill = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                rows.getLines().clear();
                panel.view->refillLines();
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
        const auto voicedRows = model.getVoicedNoteRows();
        const auto plainRefillReadingRows = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                plain.lines.clear();
                plain.lines = panel.lines;
                plainBox.updateContent();
                juce::ignoreUnused (QO::LyricText::lyricRowsToText (voicedRows).length());
            }
        };
        const auto fill = qobench::pairedMinima ({ refillAfterReturn, refill, plainRefill, plainRefillReadingRows }, 20, 10);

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

        report ("Return on a typed row to the notes handed to the postman, the same text typed again", returnToPost, ret[1], 5.0, 1.5,
                "the bare grapheme-to-phoneme conversion plus copying the notes into a source");
        report ("  the same, two texts typed in turn (128 lines changed each time)", changingToPost, ret[4], 5.0, 1.5,
                "the bare conversion of the same texts in turn plus copying the notes into a source");
        report ("the whole Return, the post included", wholeReturn, ret[1], 5.0, 0.0,
                "the bare grapheme-to-phoneme conversion plus copying the notes into a source");
        report ("  the same", wholeReturn, ret[2], 5.0, 0.0,
                "that reference plus the three copies of the source a post keeps");
        report ("refilling the lines after a Return's render", fill[0], fill[2], 16.7, 1.5,
                "a plain list box over a string array of the lines");
        report ("refilling the lines, none shared with the list", fill[1], fill[2], 16.7, 1.5,
                "a plain list box over a string array of the lines");
        report ("  the same", fill[1], fill[3], 16.7, 0.0, "that plain list box plus reading the rows into one text");
        report ("the play-position update", position[0], position[0], 1.0, 0.0, "itself");
        report ("the panel's paint", paint[0], paint[1], 16.7, 1.3, "a plain list of plain labels");
    }
    {
        // Return to the refilled list with a voice of realistic size: the engine rebuilds the changed lyric.
        VoicedPanel panel;
        if (! panel.ready)
        {
            std::printf ("  Return to the refilled list with the realistic voice: the song was not built\n");
            return 0;
        }
        const char* texts[] = { "かさ", "たな" };
        std::vector<double> ms;
        for (int i = 0; i < 9; ++i)
            ms.push_back (panel.returnToRefill (juce::String::fromUTF8 (texts[i % 2])));
        std::sort (ms.begin(), ms.end());
        std::printf ("  Return on a row of one lyric to the list refilled after the engine's rebuild, realistic voice "
                     "(reported, not targeted), wall time over 9 Returns: median %.1f ms, fastest %.1f ms, slowest "
                     "%.1f ms (%s)\n",
                     ms[4], ms[0], ms[8], qobench::loadAverages().c_str());
    }
    return 0;
}
