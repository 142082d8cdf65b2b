#pragma once
// The lyric panel in a real window under Xvfb, on the processor and the synthesis double, with input through the
// window's peer; and the processor's dialog host placed beside it as the controller panel places it.
#include "plugin/editor/LyricEditorInteractiveDialog.h"
#include "plugin/editor/LyricEditorView.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/plugin/editor/LyricTextSupport.h"
#include "tests/support/RealInput.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiStateKeys.h"

#include <gtest/gtest.h>

#include <memory>

namespace qotest::lyricview
{
namespace Keys = QO::UiStateKeys;
using qotest::RealInput;
using qotest::TestWindow;

inline juce::StringArray linesOf (std::initializer_list<const char*> lines)
{
    juce::StringArray a;
    for (auto* l : lines)
        a.add (juce::String::fromUTF8 (l));
    return a;
}

inline QO::QOSequenceData sequenceOf (std::vector<int> numbers)
{
    QO::QOSequenceData s;
    for (int n : numbers)
    {
        QO::SequenceNote note;
        note.noteNumber = n;
        s.notes.push_back (note);
    }
    return s;
}

/** The stage the panel floats on, as the editor window would hold it. */
struct Stage : juce::Component
{
    Stage() { setSize (800, 600); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

class LyricViewFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        auto source =
            qotest::lyricEditorSource ({ { "d", "o" }, { "r", "e" }, { "m", "i" }, { "f", "a" }, { "s", "o" } });
        source.sequenceData = std::make_shared<QO::QOSequenceData> (sequenceOf ({ 129, 60, 62, 64, 65, 67 }));
        ASSERT_TRUE (qotest::loadVoiceAndSequence (*processor, voice, source));
        makeView();
    }

    void makeView()
    {
        view = std::make_unique<QO::LyricEditorView> (model(), QO::TypefaceRegistry::fontFor (2).getTypefacePtr());
        stage.addAndMakeVisible (*view);
        view->setBounds (10, 10, 300, 400);
        if (window == nullptr)
        {
            window = std::make_unique<TestWindow> (stage);
            input = std::make_unique<RealInput> (stage);
        }
        qotest::pumpMessages (20);
    }

    QO::LyricEditorModel& model() { return processor->getLyricEditorModel(); }
    QO::LyricEditorListBoxModel& rows() { return view->getListBoxModel(); }
    juce::ListBox& list() { return view->getListBox(); }
    juce::Label* rowLabel (int row) { return dynamic_cast<juce::Label*> (list().getComponentForRowNumber (row)); }
    juce::var key (const QO::EditorStateKey& k) { return model().getState()[k.name]; }
    size_t jobs()
    {
        return processor->getEngine().getJobIdHistory().size();
    }
    /** Renders until the newest job's resource is current and the panel has its notes' lines again. */
    bool renderAndRefill()
    {
        if (! qotest::settle (*processor))
            return false;
        return qotest::pumpMessagesUntil (
            [this]
            {
                return rows().getLines()
                    == QO::LyricText::splitLines (QO::LyricText::lyricRowsToText (model().getVoicedNoteRows()));
            },
            qotest::kPatientWaitMs);
    }
    /** A key to the focused component; the text editor answers Return and Escape through its message queue. */
    void pressKey (const juce::KeyPress& k)
    {
        input->key (k);
        input->settle();
    }
    void clickRow (int row)
    {
        auto* label = rowLabel (row);
        ASSERT_NE (label, nullptr);
        input->click (*label, { 20.0f, 8.0f });
        input->settle();
    }

    qotest::ScopedUserFolder user;
    qotest::ScopedCommonFolder common;
    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    std::unique_ptr<RozovArAudioProcessor> processor = qotest::makeProcessor();
    Stage stage;
    std::unique_ptr<QO::LyricEditorView> view;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<RealInput> input;

    void TearDown() override
    {
        input.reset();
        window.reset();
        view.reset();
    }
};

/** The processor's dialog host placed as the controller panel places it, with the lyric panel beside it. */
class LyricDialogFixture : public LyricViewFixture
{
protected:
    void SetUp() override
    {
        LyricViewFixture::SetUp();
        host = &processor->getDialogHost().getHostComponent();
    }
    void TearDown() override
    {
        if (host != nullptr && host->getParentComponent() == &stage)
            stage.removeChildComponent (host);
        LyricViewFixture::TearDown();
    }
    void showHost()
    {
        stage.addAndMakeVisible (*host);
        host->setBounds (0, 28, 780, 292);
        qotest::pumpMessages (10);
    }
    juce::Component* host = nullptr;
};
}   // namespace qotest::lyricview
