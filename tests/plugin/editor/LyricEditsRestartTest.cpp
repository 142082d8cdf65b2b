// Lyric edits across a restart, on the processor and the synthesis double: a song opened, its lines edited in the
// lyric panel (or a pitch stroke drawn, or nothing), the state saved from that processor and restored into a new
// one, and the song opened again. The panel asks which lyrics apply exactly when it would have asked had the same
// steps run in one session, "Edited lyrics" keeps the edits, and the song keeps its pitch strokes when it would
// have kept them: strokes drawn before a lyric edit stay with their song and are sung at every step, to either
// answer. Edited lines and strokes stay with their song while other songs are shown, and come back with it. A state
// saved while the question waits keeps the edited lines, and a host's restore while the question waits or while a
// line's post is on its way leaves what the user typed with its song. A state without the marks of its edited lines
// or of its strokes' song (as an older build wrote it) reads as unedited, and marks that make no sense are ignored.
#include "plugin/PluginState.h"
#include "plugin/editor/LyricEditorInteractiveDialog.h"
#include "plugin/editor/LyricEditorView.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/plugin/editor/PitchEditorSupport.h"
#include "tests/support/SungSong.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiStateKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace lyricEditsRestartTest
{
namespace
{
namespace Keys = QO::UiStateKeys;

std::string shown (const juce::StringArray& lines)
{
    return lines.joinIntoString (" | ").toStdString();
}

/** One file of two tracks: the first song's part, then the second's. */
juce::String twoParts (const juce::String& first, const juce::String& second)
{
    const auto part = second.fromFirstOccurrenceOf ("<part id=\"P1\">", false, false)
                          .upToLastOccurrenceOf ("</part>", false, false);
    return first
        .replace ("</score-part></part-list>",
                  "</score-part><score-part id=\"P2\"><part-name>Second</part-name></score-part></part-list>")
        .replace ("</part></score-partwise>", "</part><part id=\"P2\">" + part + "</part></score-partwise>");
}

/** The song with no lyric at all. */
juce::String withoutLyrics (juce::String xml)
{
    for (int start; (start = xml.indexOf ("<lyric>")) >= 0;)
        xml = xml.replaceSection (start, xml.indexOf (start, "</lyric>") + 8 - start, {});
    return xml;
}

/** One instance of the instrument with its lyric panel open, as a user has it in front of them. */
struct Instance
{
    explicit Instance (bool withPanel = true)
    {
        stage.setSize (400, 500);
        if (withPanel)
            showPanel();
    }
    ~Instance()
    {
        view.reset();
        processor.reset();
    }

    void showPanel()
    {
        view = std::make_unique<QO::LyricEditorView> (model(), QO::TypefaceRegistry::fontFor (2).getTypefacePtr());
        stage.addAndMakeVisible (*view);
        view->setBounds (10, 10, 300, 400);
        qotest::pumpMessages (20);
    }

    QO::LyricEditorModel& model() { return processor->getLyricEditorModel(); }
    const juce::StringArray& lines() { return view->getListBoxModel().getLines(); }

    /** The engine settled, and the pitch editor's model done with the song's data set. */
    bool settled()
    {
        auto& pitch = processor->getPitchEditorModel();
        const bool ok = qotest::settle (*processor)
                     && qotest::pumpMessagesUntil ([&pitch] { return pitch.getNumJobs() == 0 && ! pitch.isBusy(); },
                                                   qotest::kPatientWaitMs);
        qotest::pumpMessages (50);
        return ok;
    }

    /** Opens a song (a track of it) as the file chooser and the track box hand it over. */
    bool open (const juce::File& file, int track = 1)
    {
        request (file, track);
        return settled();
    }

    /** Opens a file whose song cannot be built: waits until its build has ended (the song before stays). */
    bool openUnbuildable (const juce::File& file)
    {
        request (file);
        auto& engine = processor->getEngine();
        return qotest::pumpMessagesUntil ([&] { return ! engine.isBuilding() && engine.getNumBuildJobs() == 0; },
                                          qotest::kPatientWaitMs);
    }

    /** Opens a song without waiting for its render. */
    void request (const juce::File& file, int track = 1)
    {
        auto source = qotest::chosenSongFile (file);
        source.trackNumber = track;
        processor->getSequenceSourceInfoPostman().loadSequenceSource (source, SequenceSourceOrigin::Editor, 0);
    }

    /** Asks for a song as the panel's file chooser does when the user picks it, without waiting for it. */
    void askFor (const juce::File& file) { processor->askForSong (qotest::chosenSongFile (file)); }

    /** Whether the lyric panel's rows take edits (as its tree tells the panel). */
    bool rowsTakeEdits() { return (bool) model().getState().getProperty (Keys::isEnableUserInput.name, true); }

    /** Opens a song by its path as a host or a state spells it (a juce::File would tidy the path). */
    bool openSpelled (const std::string& path)
    {
        auto source = qotest::chosenSongFile (juce::File (path));
        source.filePath = path;
        processor->getSequenceSourceInfoPostman().loadSequenceSource (source, SequenceSourceOrigin::Editor, 0);
        return settled();
    }

    /** A row changed as typing it changes it: the line replaced, then the panel's change applied. */
    bool editLine (int row, const char* line)
    {
        postLine (row, line);
        return settled();
    }

    /** The same, without waiting for its render. */
    void postLine (int row, const char* line)
    {
        view->getListBoxModel().getLines().set (row, line);
        view->getListBox().updateContent();
        QO::splitLyricText (*view);
    }

    /** A pencil stroke over the song's first second, and its arrival in the engine. */
    bool drawStroke()
    {
        processor->getPitchEditorModel().processDrawnPath (qotest::testCanvas,
                                                           qotest::pointsOf ({ { 20.0f, 30.0f }, { 180.0f, 30.0f } }),
                                                           qotest::testViewRange());
        const auto sungEdits = [this] { return processor->getEngine().takeSnapshot().hasApplicableUserEdits; };
        return qotest::pumpMessagesUntil (sungEdits, qotest::kPatientWaitMs) && settled();
    }

    /** A stroke drawn (drawStroke) and the frames it made the song sing; none when it did not arrive. */
    std::vector<std::pair<int, float>> strokeDrawn()
    {
        return drawStroke() ? sungStrokes() : std::vector<std::pair<int, float>>();
    }

    /** Whether the song being sung carries pitch strokes. */
    bool hasStrokes() { return processor->getEngine().takeSnapshot().hasApplicableUserEdits; }

    /** Whether the song now current neither sings a stroke nor has one for the pitch view to draw, nor a step to
        undo or redo. */
    bool strokeFree()
    {
        auto& pitch = processor->getPitchEditorModel();
        const auto drawn = pitch.getUndoablePitch();
        const bool shown = std::any_of (drawn.begin(), drawn.end(), [] (const auto& f) { return f.applicable; });
        EXPECT_FALSE (shown) << "a stroke for the pitch view";
        EXPECT_TRUE (sungStrokes().empty()) << "a stroke sung";
        EXPECT_FALSE (pitch.getUndoManager().canUndo() || pitch.getUndoManager().canRedo()) << "a step of history";
        return ! shown && sungStrokes().empty();
    }

    /** The strokes the song being sung carries: each edited frame with its pitch (none while the edits' mark is
        off). */
    std::vector<std::pair<int, float>> sungStrokes()
    {
        std::vector<std::pair<int, float>> frames;
        const auto resource = processor->getEngine().getCurrentResource();
        const auto* edits = resource != nullptr ? resource->userModificationData.get() : nullptr;
        if (edits != nullptr && edits->isApplicable)
            for (size_t i = 0; i < edits->frames.size(); ++i)
                if (edits->frames[i].isEdited)
                    frames.emplace_back ((int) i, edits->frames[i].userPitch);
        return frames;
    }

    /** One of the pitch editor's commands (undo, redo), as its menu invokes it, and its arrival in the engine. */
    bool pitchCommand (int command)
    {
        processor->getPitchEditorCommandTarget().invokeDirectly (command, false);
        return settled();
    }

    /** Undo takes the strokes away at once, and Redo brings back exactly those drawn. A failure is fatal: call it
        inside ASSERT_NO_FATAL_FAILURE, so that the test stops there. */
    void expectUndoneAndRedone (const std::vector<std::pair<int, float>>& drawn, const std::string& when)
    {
        ASSERT_TRUE (pitchCommand (QO::PitchEditorCommandTarget::commandUndo)) << "undo " << when;
        ASSERT_FALSE (hasStrokes()) << "undone " << when;
        ASSERT_TRUE (pitchCommand (QO::PitchEditorCommandTarget::commandRedo)) << "redo " << when;
        ASSERT_EQ (sungStrokes(), drawn) << "redone " << when;
    }

    /** Whether the panel asks which lyrics apply: the question is up and the panel waits for its answer. */
    bool asked()
    {
        return model().isInInteractiveState()
            && ! (bool) model().getState().getProperty (Keys::isEnableTotalComponent.name, true);
    }

    /** Answers the question; "Edited lyrics" posts the kept lines (from the panel's value listener, later in the
        message loop), which is waited for. */
    bool answer (QO::LyricEditorInteractiveDialog::UserSelectOption option)
    {
        const auto before = processor->getEngine().getNewestJobSerial();
        model().userSelected (option);
        if (option == QO::LyricEditorInteractiveDialog::EditedLyrics
            && ! qotest::pumpMessagesUntil ([&] { return processor->getEngine().getNewestJobSerial() != before; },
                                            qotest::kPatientWaitMs))
            return false;
        return settled();
    }

    /** The lines of the notes being sung now. */
    juce::StringArray sungLines() { return qotest::sungLines (*processor); }

    /** The lines of the lyric model's voiced rows: those a line typed now is written into. */
    juce::StringArray rowLines()
    {
        juce::StringArray rows;
        model().getVoicedLyricLines (rows);
        return rows;
    }

    /** One block of the audio thread: it takes the newest resource built, which the message thread hears of later. */
    void audioBlock()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    /** Whether the engine has no build left to run. */
    bool buildsEnded()
    {
        auto& engine = processor->getEngine();
        return qotest::pumpMessagesUntil ([&] { return ! engine.isBuilding() && engine.getNumBuildJobs() == 0; },
                                          qotest::kPatientWaitMs);
    }

    juce::String trackName()
    {
        return processor->getEditorStateTree().getProperty (Keys::dornLoadedSequenceTrackName.name).toString();
    }

    std::unique_ptr<RozovArAudioProcessor> processor = qotest::makeProcessor();
    juce::Component stage;
    std::unique_ptr<QO::LyricEditorView> view;
};

class LyricEditsRestart : public ::testing::Test
{
protected:
    LyricEditsRestart()
    {
        folder.createDirectory();
        qotest::SungSong s;
        s.lyric = "la";
        s.notes = { { -1, 1 }, { 60, 1 }, { 62, 1 }, { 64, 1 }, { 65, 1 }, { -1, 1 } };
        const auto first = s.toMusicXml();
        s.lyric = "no";
        s.notes = { { -1, 1 }, { 67, 1 }, { 69, 1 }, { -1, 1 } };
        otherSong.replaceWithText (s.toMusicXml());
        song.replaceWithText (twoParts (first, s.toMusicXml()));   // its second track sings the other song's notes
        songWithoutLyrics.replaceWithText (withoutLyrics (s.toMusicXml()));
        unreadable.replaceWithText (s.toMusicXml());   // a name whose reader finds no project in it
        configuration.replaceWithText (juce::JSON::toString (voice.config().modelConfig));
    }
    ~LyricEditsRestart() override { folder.deleteRecursively(); }

    void SetUp() override { juce::LocalisedStrings::setCurrentMappings (nullptr); }

    /** An instance with the voice and the song open. */
    std::unique_ptr<Instance> started()
    {
        auto instance = std::make_unique<Instance>();
        instance->processor->getEngine().requestBuildWithConfig (voice.config());
        EXPECT_TRUE (instance->settled());
        EXPECT_TRUE (instance->open (song));
        EXPECT_FALSE (instance->asked());
        EXPECT_EQ (shown (instance->lines()), shown (songLines));
        return instance;
    }

    /** The state saved at quitting, with the voice named by its file (no voice is installed here); `change` may
        alter the state's object first. */
    juce::MemoryBlock saved (Instance& instance, const std::function<void (juce::DynamicObject&)>& change = {})
    {
        juce::MemoryBlock block;
        instance.processor->getStateInformation (block);
        return withVoice (block, change);
    }

    /** A saved state with the voice named by its file, and `change` made to its object. */
    juce::MemoryBlock withVoice (const juce::MemoryBlock& block,
                                 const std::function<void (juce::DynamicObject&)>& change = {})
    {
        auto state = juce::JSON::parse (block.toString());
        auto* object = state.getDynamicObject();
        EXPECT_NE (object, nullptr);
        if (object == nullptr)
            return block;
        object->setProperty ("MODEL_FILE_PATH", configuration.getFullPathName());
        object->setProperty ("MODEL_NAME", "style");
        if (change)
            change (*object);
        const auto text = juce::JSON::toString (state);
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    /** A new instance that starts from a saved state, its panel opened once the state is restored (as the
        standalone opens its editor). */
    std::unique_ptr<Instance> restarted (const juce::MemoryBlock& state)
    {
        auto instance = std::make_unique<Instance> (false);
        instance->processor->setStateInformation (state.getData(), (int) state.getSize());
        instance->showPanel();
        EXPECT_TRUE (instance->settled());
        return instance;
    }

    qotest::ScopedUserFolder user;
    qotest::ScopedCommonFolder common;
    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    const juce::File folder = qotest::uniqueTempFolder ("qo-lyric-restart");
    const juce::File song = folder.getChildFile ("song.musicxml"), otherSong = folder.getChildFile ("other.musicxml");
    const juce::File songWithoutLyrics = folder.getChildFile ("no lyrics.musicxml");
    const juce::File unreadable = folder.getChildFile ("pitches.xml");
    const juce::File configuration = folder.getChildFile ("voice.json");
    const juce::StringArray songLines = juce::StringArray::fromTokens ("l-aa l-aa l-aa l-aa", false);
    const juce::StringArray editedLines = juce::StringArray::fromTokens ("l-aa l-uw l-aa l-aa", false);
};
}   // namespace

TEST_F (LyricEditsRestart, ASongOpenedAgainAsksAsItWouldHaveBeforeTheRestart)
{
    struct Case
    {
        const char* what;
        std::function<bool (Instance&)> edit;
        bool asks;          // what the same steps give within one session
        bool keepsStrokes;  // whether the song opened again keeps its pitch strokes, within one session
    };
    const Case cases[] = {
        { "a line edited", [] (Instance& i) { return i.editLine (1, "l-uw"); }, true, false },
        { "two lines edited one after the other", [] (Instance& i)
          { return i.editLine (1, "l-uw") && i.editLine (3, "l-aa"); }, true, false },
        { "nothing edited", [] (Instance&) { return true; }, false, false },
        { "a pitch stroke only", [] (Instance& i) { return i.drawStroke(); }, false, true },
        { "a line edited, then another song opened, which asks nothing, and the song again", [this] (Instance& i)
          { return i.editLine (1, "l-uw") && i.open (otherSong) && ! i.asked() && i.open (song) && i.asked(); },
          true, false },
        { "a pitch stroke, then a line edited", [] (Instance& i) { return i.drawStroke() && i.editLine (1, "l-uw"); },
          true, true },
        { "a line edited, then the song opened again and left with the question open", [this] (Instance& i)
          { return i.editLine (1, "l-uw") && i.open (song) && i.asked(); }, true, false },
        { "a pitch stroke and a line edited, then the song opened again and left with the question open",
          [this] (Instance& i) { return i.drawStroke() && i.editLine (1, "l-uw") && i.open (song) && i.asked(); },
          true, true },
        { "a pitch stroke, then another song with lyrics opened", [this] (Instance& i)
          { return i.drawStroke() && i.open (otherSong) && i.strokeFree(); }, false, true },
        { "a pitch stroke, then a song without lyrics opened", [this] (Instance& i)
          { return i.drawStroke() && i.open (songWithoutLyrics) && i.strokeFree(); }, false, true },
        { "a pitch stroke, then the song's other track opened", [this] (Instance& i)
          { return i.drawStroke() && i.open (song, 2) && i.strokeFree(); }, false, true },
        { "a pitch stroke and a line edited, then another song opened", [this] (Instance& i)
          { return i.drawStroke() && i.editLine (1, "l-uw") && i.open (otherSong) && i.strokeFree(); }, true, true },
        { "a line edited, then a song without lyrics opened", [this] (Instance& i)
          { return i.editLine (1, "l-uw") && i.open (songWithoutLyrics) && ! i.asked(); }, true, false },
        { "a line edited, then the song's other track opened", [this] (Instance& i)
          { return i.editLine (1, "l-uw") && i.open (song, 2) && ! i.asked(); }, true, false },
        { "a pitch stroke, then the song opened again, saved before it rendered", [this] (Instance& i)
          {
              const bool drawn = i.drawStroke();
              i.request (song);
              return drawn;
          }, false, true },
        { "a line edited, then the song opened again at once, before the line's render, and left with the question "
          "open", [this] (Instance& i)
          {
              i.postLine (1, "l-uw");
              return i.open (song) && i.asked();
          }, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        {
            // The steps within one session.
            auto session = started();
            ASSERT_TRUE (c.edit (*session));
            ASSERT_TRUE (session->open (song));
            EXPECT_EQ (session->asked(), c.asks) << "within a session";
            EXPECT_EQ (session->hasStrokes(), c.keepsStrokes) << "within a session";
        }
        auto before = started();
        ASSERT_TRUE (c.edit (*before));
        const auto shownBefore = shown (before->lines());
        const auto state = saved (*before);
        before.reset();

        auto after = restarted (state);
        EXPECT_EQ (shown (after->lines()), shownBefore) << "the restored panel";
        EXPECT_FALSE (after->asked()) << "a restore asks nothing";
        ASSERT_TRUE (after->open (song));
        EXPECT_EQ (after->asked(), c.asks) << "after the restart";
        EXPECT_EQ (after->hasStrokes(), c.keepsStrokes) << "after the restart";
        if (after->asked())
        {
            ASSERT_TRUE (after->answer (QO::LyricEditorInteractiveDialog::SequenceLyrics));
        }
        EXPECT_EQ (shown (after->lines()), shown (songLines));
        EXPECT_EQ (after->hasStrokes(), c.keepsStrokes) << "after the answer";
    }
}

TEST_F (LyricEditsRestart, StrokesDrawnBeforeALyricEditAreSungAtEveryStepToEitherAnswerAndThroughARestart)
{
    using Dialog = QO::LyricEditorInteractiveDialog;
    struct Case
    {
        const char* what;
        Dialog::UserSelectOption answer;
        bool restart;   // the state saved after the lyric edit and restored into a new instance
    };
    const Case cases[] = {
        { "\"Edited lyrics\" within a session", Dialog::EditedLyrics, false },
        { "\"Sequence lyrics\" within a session", Dialog::SequenceLyrics, false },
        { "\"Edited lyrics\" after a restart", Dialog::EditedLyrics, true },
        { "\"Sequence lyrics\" after a restart", Dialog::SequenceLyrics, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = started();
        const auto drawn = instance->strokeDrawn();
        ASSERT_FALSE (drawn.empty());
        ASSERT_TRUE (instance->editLine (1, "l-uw"));
        EXPECT_EQ (instance->sungStrokes(), drawn) << "the lyric panel's post";
        if (c.restart)
        {
            const auto state = saved (*instance);
            const auto parsed = juce::JSON::parse (state.toString());
            EXPECT_EQ (parsed["PITCH_EDITS_FILE_PATH"].toString(), song.getFullPathName());
            EXPECT_EQ ((int) parsed["PITCH_EDITS_TRACK"], 1);
            instance.reset();
            instance = restarted (state);
            EXPECT_EQ (instance->sungStrokes(), drawn) << "restored";
        }

        ASSERT_TRUE (instance->open (song));
        ASSERT_TRUE (instance->asked());
        EXPECT_EQ (instance->sungStrokes(), drawn) << "while the question is up";
        ASSERT_TRUE (instance->answer (c.answer));
        EXPECT_EQ (shown (instance->sungLines()), shown (c.answer == Dialog::EditedLyrics ? editedLines : songLines));
        EXPECT_EQ (instance->sungStrokes(), drawn) << "after the answer";
        if (! c.restart)
        {
            // The stroke is still the last step of the history.
            ASSERT_NO_FATAL_FAILURE (instance->expectUndoneAndRedone (drawn, "within the session"));
        }

        // Saved again now, the strokes still name their song; another song starts with its own.
        const auto again = juce::JSON::parse (saved (*instance).toString());
        EXPECT_EQ (again["PITCH_EDITS_FILE_PATH"].toString(), song.getFullPathName());
        ASSERT_TRUE (instance->open (otherSong));
        EXPECT_FALSE (instance->hasStrokes()) << "another song";
    }
}

TEST_F (LyricEditsRestart, StrokesComeBackWithTheirSongAfterAnotherSongWithTheirHistoryAndThroughARestart)
{
    struct Case
    {
        const char* what;
        juce::File other;
        int track;
    };
    const Case cases[] = {
        { "another song with lyrics", otherSong, 1 },
        { "a song without lyrics", songWithoutLyrics, 1 },
        { "the song's other track", song, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = started();
        const auto drawn = instance->strokeDrawn();
        ASSERT_FALSE (drawn.empty());
        ASSERT_TRUE (instance->open (c.other, c.track));
        EXPECT_TRUE (instance->strokeFree());

        // Saved there: the other song by reference, the strokes with their own song.
        const auto state = saved (*instance);
        const auto parsed = juce::JSON::parse (state.toString());
        EXPECT_EQ (parsed["PITCH_EDITS_FILE_PATH"].toString(), "");
        const auto* kept = parsed["PITCH_EDITS_OF_OTHER_SONGS"].getArray();
        ASSERT_NE (kept, nullptr);
        ASSERT_EQ (kept->size(), 1);
        EXPECT_EQ ((*kept)[0]["PITCH_EDITS_FILE_PATH"].toString(), song.getFullPathName());
        EXPECT_EQ ((int) (*kept)[0]["PITCH_EDITS_TRACK"], 1);

        // Within the session: the strokes and their history.
        ASSERT_TRUE (instance->open (song));
        EXPECT_EQ (instance->sungStrokes(), drawn) << "back";
        ASSERT_NO_FATAL_FAILURE (instance->expectUndoneAndRedone (drawn, "back"));
        ASSERT_TRUE (instance->open (c.other, c.track));
        EXPECT_TRUE (instance->strokeFree()) << "the other song again";
        instance.reset();

        // Through the restart.
        auto after = restarted (state);
        EXPECT_TRUE (after->strokeFree()) << "the restored other song";
        ASSERT_TRUE (after->open (song));
        EXPECT_EQ (after->sungStrokes(), drawn) << "back after the restart";
        ASSERT_NO_FATAL_FAILURE (after->expectUndoneAndRedone (drawn, "after the restart"));
        const auto again = juce::JSON::parse (saved (*after).toString());
        EXPECT_EQ (again["PITCH_EDITS_FILE_PATH"].toString(), song.getFullPathName()) << "saved again";
        EXPECT_EQ (again["PITCH_EDITS_OF_OTHER_SONGS"].getArray(), nullptr) << "no other song has strokes";
    }
}

TEST_F (LyricEditsRestart, AFileThatCannotBeReadLeavesTheSongShownItsStrokesAlsoThroughARestart)
{
    auto before = started();
    const auto drawn = before->strokeDrawn();
    ASSERT_FALSE (drawn.empty());
    ASSERT_TRUE (before->openUnbuildable (unreadable));
    EXPECT_EQ (before->sungStrokes(), drawn) << "the song still shown";

    // Saved now, the state names the file asked for, and keeps the strokes with their song.
    const auto state = saved (*before);
    before.reset();
    const auto parsed = juce::JSON::parse (state.toString());
    EXPECT_EQ (parsed["SEQUENCE_FILE_PATH"].toString(), unreadable.getFullPathName());
    const auto* kept = parsed["PITCH_EDITS_OF_OTHER_SONGS"].getArray();
    ASSERT_NE (kept, nullptr);
    ASSERT_EQ (kept->size(), 1);
    EXPECT_EQ ((*kept)[0]["PITCH_EDITS_FILE_PATH"].toString(), song.getFullPathName());

    Instance after (false);
    after.processor->setStateInformation (state.getData(), (int) state.getSize());
    after.showPanel();
    auto& engine = after.processor->getEngine();
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! engine.isBuilding() && engine.getNumBuildJobs() == 0; },
                                            qotest::kPatientWaitMs));
    ASSERT_TRUE (after.open (song));
    EXPECT_EQ (after.sungStrokes(), drawn) << "the song opened after the restart";
}

TEST_F (LyricEditsRestart, APostOfThePanelIsSungWithTheStrokesOfTheSongItShowedWhicheverSongCameMeanwhile)
{
    auto instance = started();
    const auto drawn = instance->strokeDrawn();
    ASSERT_FALSE (drawn.empty());
    ASSERT_TRUE (instance->editLine (1, "l-uw"));
    auto& postman = instance->processor->getSequenceSourceInfoPostman();
    const auto post = postman.getSequenceSourceInfo();
    ASSERT_EQ (post.filePath, kLyricEditorSourcePath);

    // The post renders only after another song has come (as when that song's render overtakes it).
    ASSERT_TRUE (instance->open (otherSong));
    EXPECT_TRUE (instance->strokeFree());
    postman.loadSequenceSource (post, SequenceSourceOrigin::Editor, 0);
    ASSERT_TRUE (instance->settled());
    EXPECT_EQ (shown (instance->sungLines()), shown (editedLines));
    EXPECT_EQ (instance->sungStrokes(), drawn) << "the strokes of the song whose lines it holds";
    EXPECT_EQ (juce::JSON::parse (saved (*instance).toString())["PITCH_EDITS_FILE_PATH"].toString(),
               song.getFullPathName());
    ASSERT_TRUE (instance->open (otherSong));
    EXPECT_TRUE (instance->strokeFree()) << "the other song again";
}

TEST_F (LyricEditsRestart, EditedLinesComeBackWithTheirSongAfterAnotherSongToEitherAnswerAndThroughARestart)
{
    using Dialog = QO::LyricEditorInteractiveDialog;
    struct Case
    {
        const char* what;
        juce::File other;
        int track;
        Dialog::UserSelectOption inSession, afterRestart;   // the answers given when the song comes again
    };
    const Case cases[] = {
        { "another song with lyrics", otherSong, 1, Dialog::EditedLyrics, Dialog::SequenceLyrics },
        { "a song without lyrics", songWithoutLyrics, 1, Dialog::SequenceLyrics, Dialog::EditedLyrics },
        { "the song's other track", song, 2, Dialog::EditedLyrics, Dialog::EditedLyrics },
    };
    // The song comes again: the question, the edited lines shown while it waits, and the answer's lines sung with
    // the song's strokes. After "Sequence lyrics" the edits are gone: the song comes again without a question.
    const auto backToTheSong = [this] (Instance& i, const Case& c, Dialog::UserSelectOption answer,
                                       const std::vector<std::pair<int, float>>& drawn)
    {
        ASSERT_TRUE (i.open (song));
        ASSERT_TRUE (i.asked());
        EXPECT_EQ (shown (i.lines()), shown (editedLines)) << "while the question waits";
        EXPECT_EQ (i.sungStrokes(), drawn) << "while the question waits";
        ASSERT_TRUE (i.answer (answer));
        const bool kept = answer == Dialog::EditedLyrics;
        EXPECT_EQ (shown (i.lines()), shown (kept ? editedLines : songLines));
        EXPECT_EQ (shown (i.sungLines()), shown (kept ? editedLines : songLines));
        EXPECT_EQ (i.trackName() == "internal qof", kept) << i.trackName();
        EXPECT_EQ (i.sungStrokes(), drawn) << "after the answer";
        ASSERT_TRUE (i.open (c.other, c.track));
        ASSERT_TRUE (i.open (song));
        EXPECT_EQ (i.asked(), kept) << "the song once more";
        if (i.asked())
        {
            ASSERT_TRUE (i.answer (Dialog::EditedLyrics));
        }
        EXPECT_EQ (shown (i.sungLines()), shown (kept ? editedLines : songLines)) << "the song once more";
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = started();
        const auto drawn = instance->strokeDrawn();
        ASSERT_FALSE (drawn.empty());
        ASSERT_TRUE (instance->editLine (1, "l-uw"));
        ASSERT_TRUE (instance->open (c.other, c.track));

        // The other song shows, sings and asks about nothing of the first.
        EXPECT_FALSE (instance->asked());
        EXPECT_FALSE (instance->lines().contains ("l-uw"));
        EXPECT_FALSE (instance->sungLines().contains ("l-uw"));
        EXPECT_TRUE (instance->strokeFree());

        // Saved there: the other song by reference, the first song's lines with their song.
        const auto state = saved (*instance);
        const auto parsed = juce::JSON::parse (state.toString());
        EXPECT_EQ (parsed["SEQUENCE_FILE_PATH"].toString(), c.other.getFullPathName());
        EXPECT_EQ (parsed["EDITED_LYRICS_FILE_PATH"].toString(), "");
        const auto* kept = parsed["EDITED_LYRICS_OF_OTHER_SONGS"].getArray();
        ASSERT_NE (kept, nullptr);
        ASSERT_EQ (kept->size(), 1);
        EXPECT_EQ ((*kept)[0]["EDITED_LYRICS_FILE_PATH"].toString(), song.getFullPathName());
        EXPECT_EQ ((int) (*kept)[0]["EDITED_LYRICS_TRACK"], 1);
        const auto* savedLines = (*kept)[0]["EDITED_LYRICS_LINES"].getArray();
        ASSERT_NE (savedLines, nullptr);
        juce::StringArray linesSaved;
        for (const auto& line : *savedLines)
            linesSaved.add (line.toString());
        EXPECT_EQ (shown (linesSaved), shown (editedLines));

        {
            SCOPED_TRACE ("within the session");
            backToTheSong (*instance, c, c.inSession, drawn);
        }
        instance.reset();
        {
            SCOPED_TRACE ("after a restart");
            auto after = restarted (state);
            EXPECT_FALSE (after->asked());
            EXPECT_FALSE (after->lines().contains ("l-uw"));
            backToTheSong (*after, c, c.afterRestart, drawn);
        }
    }
}

TEST_F (LyricEditsRestart, APostOfThePanelRenderedAfterAFileWasAskedForLeavesTheEditsWithTheirSong)
{
    auto instance = started();
    auto& engine = instance->processor->getEngine();
    const auto jobsEnded = [&engine] { return engine.getNumBuildJobs() == 0; };

    // The line's post is built, and waits for the audio thread to take it until a file that cannot be read has been
    // asked for and its build has failed: the post then renders while the engine works on that file.
    instance->postLine (1, "l-uw");
    ASSERT_TRUE (qotest::pumpMessagesUntil (jobsEnded, qotest::kPatientWaitMs));
    instance->request (unreadable);
    ASSERT_TRUE (qotest::pumpMessagesUntil (jobsEnded, qotest::kPatientWaitMs));
    const auto postRendered = [&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        instance->processor->processBlock (buffer, midi);
        const auto current = engine.getCurrentResource();
        return current != nullptr && current->preComputeData->source.filePath == kLyricEditorSourcePath;
    };
    ASSERT_TRUE (qotest::pumpMessagesUntil (postRendered, qotest::kPatientWaitMs));
    qotest::pumpMessages (50);
    ASSERT_EQ (shown (instance->sungLines()), shown (editedLines));
    EXPECT_FALSE (instance->asked());

    // Another line edited on those rows: both are edits of the song, which asks when it comes again and keeps both.
    const auto both = juce::StringArray::fromTokens ("l-aa l-uw l-aa l-iy", false);
    ASSERT_TRUE (instance->editLine (3, "l-iy"));
    ASSERT_EQ (shown (instance->sungLines()), shown (both));
    ASSERT_TRUE (instance->open (song));
    ASSERT_TRUE (instance->asked());
    EXPECT_EQ (shown (instance->lines()), shown (both));
    ASSERT_TRUE (instance->answer (QO::LyricEditorInteractiveDialog::EditedLyrics));
    EXPECT_EQ (shown (instance->sungLines()), shown (both));
}

TEST_F (LyricEditsRestart, AStateSavedWhileTheQuestionWaitsOnLinesPostedOverTheRowsRestoresTheEditedRows)
{
    struct Case
    {
        const char* what;
        bool settleFirst;   // the line's render before the song comes again
    };
    const Case cases[] = {
        { "the line's render, then the song", true },
        { "the song at once, before the line's render", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto before = started();
        before->postLine (1, "l-uw");
        if (c.settleFirst)
        {
            ASSERT_TRUE (before->settled());
        }
        ASSERT_TRUE (before->open (song));
        ASSERT_TRUE (before->asked());
        const auto state = saved (*before);
        before.reset();

        auto after = restarted (state);
        EXPECT_EQ (shown (after->lines()), shown (editedLines)) << "the restored panel";
        EXPECT_EQ (shown (after->sungLines()), shown (editedLines)) << "the restored rows";
        ASSERT_TRUE (after->open (song));
        ASSERT_TRUE (after->asked());
        ASSERT_TRUE (after->answer (QO::LyricEditorInteractiveDialog::EditedLyrics));
        EXPECT_EQ (shown (after->sungLines()), shown (editedLines)) << "\"Edited lyrics\"";
    }
}

TEST_F (LyricEditsRestart, EditedLyricsKeepsTheEditsAfterTheRestartAndTheNextRestartAsksAgain)
{
    auto before = started();
    ASSERT_TRUE (before->editLine (1, "l-uw"));
    ASSERT_EQ (shown (before->sungLines()), shown (editedLines));
    auto state = saved (*before);
    before.reset();
    // One edited song, shown: the state holds the keys an older build wrote for it, and nothing of other songs.
    EXPECT_FALSE (juce::JSON::parse (state.toString()).hasProperty ("EDITED_LYRICS_OF_OTHER_SONGS"));

    for (int restart = 1; restart <= 2; ++restart)
    {
        SCOPED_TRACE ("restart " + std::to_string (restart));
        auto after = restarted (state);
        EXPECT_EQ (shown (after->lines()), shown (editedLines));
        EXPECT_EQ (shown (after->sungLines()), shown (editedLines));
        EXPECT_EQ (after->trackName(), "internal qof");

        ASSERT_TRUE (after->open (song));
        ASSERT_TRUE (after->asked());
        EXPECT_EQ (shown (after->lines()), shown (editedLines)) << "nothing is replaced while the question waits";
        {
            // Saved while the question waits: the restored song has the edited lines and asks again.
            auto waiting = restarted (saved (*after));
            EXPECT_EQ (shown (waiting->lines()), shown (editedLines));
            EXPECT_EQ (shown (waiting->sungLines()), shown (editedLines));
            ASSERT_TRUE (waiting->open (song));
            EXPECT_TRUE (waiting->asked());
        }
        ASSERT_TRUE (after->answer (QO::LyricEditorInteractiveDialog::EditedLyrics));
        EXPECT_FALSE (after->asked());
        EXPECT_EQ (shown (after->lines()), shown (editedLines));
        EXPECT_EQ (shown (after->sungLines()), shown (editedLines));
        EXPECT_EQ (after->trackName(), "internal qof");

        // Saved again after the answer, and saved again before the restored song has even rendered: the marks
        // go on, so the next restart asks as well.
        state = saved (*after);
        auto early = std::make_unique<Instance> (false);
        early->processor->setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock soon;
        early->processor->getStateInformation (soon);
        const auto parsed = juce::JSON::parse (soon.toString());
        EXPECT_EQ (parsed["EDITED_LYRICS_FILE_PATH"].toString(), song.getFullPathName());
        EXPECT_EQ ((int) parsed["EDITED_LYRICS_TRACK"], 1);
    }
}

TEST_F (LyricEditsRestart, AStateAnEarlierBuildSavedWithOneEditedSongRestoresItsEdits)
{
    // The standalone's state after the demo song's fifth line was retyped "l-uw", as the build before other songs'
    // edited lines were kept saved it (its song's path made a placeholder).
    const auto demo = folder.getChildFile ("Demo Song.musicxml");
    ASSERT_TRUE (juce::File (QO_SOURCE_DIR "/tools/demo/Demo Song.musicxml").copyFileTo (demo));
    const auto text = juce::File (QO_SOURCE_DIR "/tests/plugin/editor/data/state-one-edited-song.json")
                          .loadFileAsString()
                          .replace ("@SONG@", demo.getFullPathName());
    ASSERT_TRUE (text.contains ("EDITED_LYRICS_FILE_PATH"));
    ASSERT_FALSE (text.contains ("EDITED_LYRICS_OF_OTHER_SONGS"));
    const auto lines = juce::StringArray::fromTokens ("l-aa l-aa l-aa l-aa l-uw l-aa l-aa l-aa l-aa l-aa l-aa", false);
    const auto demoLines = juce::StringArray::fromTokens ("l-aa l-aa l-aa l-aa l-aa l-aa l-aa l-aa l-aa l-aa l-aa", false);

    using Dialog = QO::LyricEditorInteractiveDialog;
    for (const auto answer : { Dialog::EditedLyrics, Dialog::SequenceLyrics })
    {
        SCOPED_TRACE (answer == Dialog::EditedLyrics ? "\"Edited lyrics\"" : "\"Sequence lyrics\"");
        auto after = restarted (withVoice ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }));
        EXPECT_EQ (shown (after->lines()), shown (lines));
        EXPECT_EQ (shown (after->sungLines()), shown (lines));
        EXPECT_EQ (after->trackName(), "internal qof");
        ASSERT_TRUE (after->open (demo));
        ASSERT_TRUE (after->asked());
        ASSERT_TRUE (after->answer (answer));
        EXPECT_EQ (shown (after->sungLines()), shown (answer == Dialog::EditedLyrics ? lines : demoLines));
    }
}

TEST_F (LyricEditsRestart, PitchStrokesStayWithTheirSongThroughRestartsAndAStateWithoutTheMarkReadsAsBefore)
{
    auto before = started();
    ASSERT_TRUE (before->drawStroke());
    const auto state = saved (*before);
    before.reset();
    EXPECT_EQ (juce::JSON::parse (state.toString())["PITCH_EDITS_FILE_PATH"].toString(), song.getFullPathName());

    // Saved again by a restored instance, once before its song has rendered and once after: the mark goes on.
    auto early = std::make_unique<Instance> (false);
    early->processor->setStateInformation (state.getData(), (int) state.getSize());
    juce::MemoryBlock soon;
    early->processor->getStateInformation (soon);
    early.reset();
    EXPECT_EQ (juce::JSON::parse (soon.toString())["PITCH_EDITS_FILE_PATH"].toString(), song.getFullPathName());
    auto middle = restarted (withVoice (soon));
    EXPECT_TRUE (middle->hasStrokes());
    const auto again = saved (*middle);
    middle.reset();
    auto after = restarted (again);
    ASSERT_TRUE (after->open (song));
    EXPECT_TRUE (after->hasStrokes()) << "the same file opened again keeps its strokes";
    ASSERT_TRUE (after->open (otherSong));
    EXPECT_FALSE (after->hasStrokes()) << "another song starts with its own";

    // A state written before the mark existed, or one naming another file: opening the file starts from its own.
    const std::pair<const char*, std::function<void (juce::DynamicObject&)>> unmarked[] = {
        { "written by an older build", [] (juce::DynamicObject& o) { o.removeProperty ("PITCH_EDITS_FILE_PATH"); } },
        { "another song", [this] (juce::DynamicObject& o)
          { o.setProperty ("PITCH_EDITS_FILE_PATH", otherSong.getFullPathName()); } },
        { "another track of the song", [] (juce::DynamicObject& o) { o.setProperty ("PITCH_EDITS_TRACK", 2); } },
    };
    for (const auto& [what, change] : unmarked)
    {
        SCOPED_TRACE (what);
        auto restored = restarted (state);
        ASSERT_TRUE (restored->hasStrokes());
        auto changed = saved (*restored, change);
        restored.reset();
        auto opened = restarted (changed);
        EXPECT_TRUE (opened->hasStrokes()) << "the restored clip keeps its strokes";
        ASSERT_TRUE (opened->open (song));
        EXPECT_FALSE (opened->hasStrokes());
    }

    // A mark without its track names the song's first.
    {
        auto restored = restarted (state);
        auto untracked = saved (*restored, [] (juce::DynamicObject& o) { o.removeProperty ("PITCH_EDITS_TRACK"); });
        restored.reset();
        auto opened = restarted (untracked);
        ASSERT_TRUE (opened->open (song));
        EXPECT_TRUE (opened->hasStrokes()) << "a mark without its track";
    }

    // Only a clip is read with the mark: beside a file reference it names nothing.
    auto parsed = juce::JSON::parse (state.toString());
    EXPECT_EQ (PluginState::interpret (parsed).pitchEditsSongPath, song.getFullPathName().toStdString());
    EXPECT_EQ (PluginState::interpret (parsed).pitchEditsTrack, 1);
    parsed.getDynamicObject()->setProperty ("EDIT_QOF", "");
    parsed.getDynamicObject()->setProperty ("SEQUENCE_FILE_PATH", song.getFullPathName());
    const auto reference = PluginState::interpret (parsed);
    EXPECT_EQ (reference.sequence, PluginState::Restore::Sequence::file);
    EXPECT_EQ (reference.pitchEditsSongPath, "");
}

TEST_F (LyricEditsRestart, MarksMissingOrForAnotherSongReadAsUnedited)
{
    auto before = started();
    ASSERT_TRUE (before->editLine (1, "l-uw"));
    const auto path = song.getFullPathName();
    struct Case
    {
        const char* what;
        std::function<void (juce::DynamicObject&)> change;
    };
    const Case cases[] = {
        { "written by an older build", [] (juce::DynamicObject& o)
          {
              o.removeProperty ("EDITED_LYRICS_FILE_PATH");
              o.removeProperty ("EDITED_LYRICS_TRACK");
          } },
        { "an empty path", [] (juce::DynamicObject& o) { o.setProperty ("EDITED_LYRICS_FILE_PATH", ""); } },
        { "another track", [] (juce::DynamicObject& o) { o.setProperty ("EDITED_LYRICS_TRACK", 2); } },
        { "another song", [this] (juce::DynamicObject& o)
          { o.setProperty ("EDITED_LYRICS_FILE_PATH", otherSong.getFullPathName()); } },
        { "marks beside a file reference instead of a clip", [path] (juce::DynamicObject& o)
          {
              o.setProperty ("EDIT_QOF", "");
              o.setProperty ("SEQUENCE_FILE_PATH", path);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto after = restarted (saved (*before, c.change));
        ASSERT_TRUE (after->open (song));
        EXPECT_FALSE (after->asked());
        EXPECT_EQ (shown (after->lines()), shown (songLines));
        EXPECT_EQ (shown (after->sungLines()), shown (songLines));
    }

    // Marks of other kinds and sizes are read as the state's other keys are, or ignored: never a failure.
    const std::pair<const char*, juce::var> odd[] = {
        { "EDITED_LYRICS_TRACK", "1" }, { "EDITED_LYRICS_TRACK", 1.9 }, { "EDITED_LYRICS_TRACK", 1.0e300 },
        { "EDITED_LYRICS_TRACK", juce::var() }, { "EDITED_LYRICS_FILE_PATH", 42 },
        { "EDITED_LYRICS_FILE_PATH", juce::var (juce::Array<juce::var> { 1, 2 }) },
    };
    for (const auto& [key, value] : odd)
    {
        SCOPED_TRACE (std::string (key) + " " + juce::JSON::toString (value, true).toStdString());
        const auto state = saved (*before, [&] (juce::DynamicObject& o) { o.setProperty (key, value); });
        const auto restore = PluginState::interpret (juce::JSON::parse (state.toString()));
        EXPECT_EQ (restore.sequence, PluginState::Restore::Sequence::clip);
        auto after = restarted (state);
        EXPECT_EQ (shown (after->lines()), shown (editedLines));
    }
    // Other songs' strokes: an element without a path or without an object for them is skipped, a track is read as
    // TRACK is, and numbers that are not finite never reach a song.
    const auto others = juce::JSON::parse (
        R"([{"PITCH_EDITS_FILE_PATH": "/a.musicxml", "PITCH_EDITS_TRACK": "2", "TimeBasedPitchSequence":
              {"numFramesOverallSequence": 40, "pitchSequence": [{"pitch": 1e999, "applicable": true, "position": 1}]}},
            {"PITCH_EDITS_TRACK": 1, "TimeBasedPitchSequence": {}},
            {"PITCH_EDITS_FILE_PATH": "/b.musicxml", "TimeBasedPitchSequence": "x"}, 42,
            {"PITCH_EDITS_FILE_PATH": "/c.musicxml", "PITCH_EDITS_TRACK": 1.9e300, "TimeBasedPitchSequence": {}}])");
    const auto withOthers =
        saved (*before, [&] (juce::DynamicObject& o) { o.setProperty ("PITCH_EDITS_OF_OTHER_SONGS", others); });
    const auto read = PluginState::interpret (juce::JSON::parse (withOthers.toString())).pitchEditsOfOtherSongs;
    ASSERT_EQ (read.size(), 2u);
    EXPECT_EQ (read[0].first, PluginState::songKey ("/a.musicxml", 2));
    EXPECT_EQ (read[1].first, PluginState::songKey ("/c.musicxml", std::numeric_limits<int>::max()));
    {
        auto after = restarted (withOthers);
        EXPECT_EQ (shown (after->lines()), shown (editedLines));
        EXPECT_TRUE (after->processor->getPitchEditorModel().copyKeptSongs().empty()) << "no stroke to keep";
    }

    // Other songs' edited lines: an element without a path, or without an array of texts for them, is skipped, and
    // a track is read as TRACK is (without one, the first). An entry of the song itself that is skipped leaves it
    // unedited.
    const auto lyricOthers = juce::JSON::parse (
        R"([{"EDITED_LYRICS_FILE_PATH": "/a.musicxml", "EDITED_LYRICS_TRACK": "2", "EDITED_LYRICS_LINES": ["l-uw", "-"]},
            {"EDITED_LYRICS_TRACK": 1, "EDITED_LYRICS_LINES": ["x"]},
            {"EDITED_LYRICS_FILE_PATH": "/b.musicxml", "EDITED_LYRICS_LINES": "x"},
            {"EDITED_LYRICS_FILE_PATH": "/c.musicxml", "EDITED_LYRICS_LINES": ["x", 1]}, 42,
            {"EDITED_LYRICS_FILE_PATH": "/d.musicxml", "EDITED_LYRICS_LINES": []},
            {"EDITED_LYRICS_FILE_PATH": )"
        + juce::JSON::toString (song.getFullPathName()) + R"(, "EDITED_LYRICS_LINES": {}}])");
    ASSERT_TRUE (lyricOthers.isArray());
    const auto withLyricOthers = saved (
        *before,
        [&] (juce::DynamicObject& o)
        {
            o.setProperty ("EDITED_LYRICS_OF_OTHER_SONGS", lyricOthers);
            o.removeProperty ("EDITED_LYRICS_FILE_PATH");   // the clip's own lines unedited
        });
    const auto lyricsRead =
        PluginState::interpret (juce::JSON::parse (withLyricOthers.toString())).editedLyricsOfOtherSongs;
    ASSERT_EQ (lyricsRead.size(), 2u);
    EXPECT_EQ (lyricsRead[0].first, PluginState::songKey ("/a.musicxml", 2));
    EXPECT_EQ (shown (lyricsRead[0].second), "l-uw | -");
    EXPECT_EQ (lyricsRead[1].first, PluginState::songKey ("/d.musicxml", 1));
    EXPECT_TRUE (lyricsRead[1].second.isEmpty());
    {
        auto after = restarted (withLyricOthers);
        EXPECT_EQ (after->model().copyKeptSongs (false).size(), 2u);
        ASSERT_TRUE (after->open (song));
        EXPECT_FALSE (after->asked()) << "the song's own entry was skipped";
        EXPECT_EQ (shown (after->sungLines()), shown (songLines));
    }

    // The keys' text: a path and a track, split back exactly; text songKey never made is refused.
    std::string p;
    int t = 0;
    EXPECT_TRUE (PluginState::splitSongKey (PluginState::songKey ("/a\nb", -3), p, t));
    EXPECT_EQ (p, "/a\nb");
    EXPECT_EQ (t, -3);
    for (const char* bad : { "", "/a", "/a\n", "/a\nx", "/a\n1x", "/a\n99999999999" })
        EXPECT_FALSE (PluginState::splitSongKey (bad, p, t)) << bad;
}

TEST_F (LyricEditsRestart, ARenderThatAPendingPostReplacesLeavesThePanelAndTheSongOfItsRowsAsTheyAre)
{
    // The song is open with a line retyped; another song is asked for and built; before the audio thread's next
    // block a line of the first song is committed on the rows still shown, and the message thread hears of the other
    // song's render only after that post. The render the post replaces changes neither the panel nor the rows typed
    // on; the line typed then goes with its song; nothing typed is lost, also through a restart.
    const auto twoEdits = juce::StringArray::fromTokens ("l-aa l-uw l-aa l-iy", false);
    const auto threeEdits = juce::StringArray::fromTokens ("n-ee l-uw l-aa l-iy", false);
    const auto otherLines = juce::StringArray::fromTokens ("n-ow n-ow", false);
    struct Case
    {
        const char* what;
        bool restart;   // the state saved while the stale render is current, and restored into a new instance
    };
    for (const auto& c : { Case { "within the session", false }, Case { "through a restart", true } })
    {
        SCOPED_TRACE (c.what);
        auto instance = started();
        const auto drawn = instance->strokeDrawn();
        ASSERT_FALSE (drawn.empty());
        ASSERT_TRUE (instance->editLine (1, "l-uw"));
        instance->request (otherSong);
        ASSERT_TRUE (instance->buildsEnded());
        instance->audioBlock();            // the other song is the audio thread's now
        instance->postLine (3, "l-iy");    // typed on the rows shown, the first song's
        // The other song's render reaches the message thread; the post waits for the audio thread.
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return shown (instance->sungLines()) == shown (otherLines); },
                                                qotest::kPatientWaitMs))
            << "the other song is sung meanwhile";
        qotest::pumpMessages (50);
        EXPECT_EQ (shown (instance->lines()), shown (twoEdits)) << "the panel";
        EXPECT_EQ (shown (instance->rowLines()), shown (editedLines)) << "the rows a line is typed on";
        EXPECT_FALSE (instance->asked());

        if (c.restart)
        {
            // Saved now, the state keeps what the user typed; the song comes back with it.
            const auto state = saved (*instance);
            instance.reset();
            instance = restarted (state);
            EXPECT_EQ (shown (instance->lines()), shown (twoEdits)) << "restored";
            EXPECT_EQ (shown (instance->sungLines()), shown (twoEdits)) << "restored";
            EXPECT_EQ (instance->sungStrokes(), drawn) << "restored";
        }

        // A line typed now is one more edit of the first song, sung with its strokes.
        ASSERT_TRUE (instance->editLine (0, "n-ee"));
        EXPECT_EQ (shown (instance->lines()), shown (threeEdits));
        EXPECT_EQ (shown (instance->sungLines()), shown (threeEdits));
        EXPECT_EQ (instance->trackName(), "internal qof");
        EXPECT_EQ (instance->sungStrokes(), drawn);

        // The other song shows and sings its own lines; the first song asks over all three edits and keeps them.
        ASSERT_TRUE (instance->open (otherSong));
        EXPECT_FALSE (instance->asked());
        EXPECT_EQ (shown (instance->lines()), shown (otherLines));
        EXPECT_EQ (shown (instance->sungLines()), shown (otherLines));
        EXPECT_TRUE (instance->strokeFree());
        ASSERT_TRUE (instance->open (song));
        ASSERT_TRUE (instance->asked());
        EXPECT_EQ (shown (instance->lines()), shown (threeEdits)) << "while the question waits";
        ASSERT_TRUE (instance->answer (QO::LyricEditorInteractiveDialog::EditedLyrics));
        EXPECT_EQ (shown (instance->sungLines()), shown (threeEdits));
        EXPECT_EQ (instance->sungStrokes(), drawn);
    }
}

TEST_F (LyricEditsRestart, SequenceLyricsEndsEveryCopyOfTheSongsEditsAlsoOneAStateKeptWhileTheSongWasAskedFor)
{
    // Edited, left for another song, asked for again and saved before it came (a host's save or a quit at that
    // moment): the state names the song and keeps its lines among the other songs'. After the restart the song
    // comes as it would have then: the question over those lines, its one set of edits. A line edited later and
    // dropped by "Sequence lyrics" takes every earlier edit with it.
    using Dialog = QO::LyricEditorInteractiveDialog;
    const auto laterEdit = juce::StringArray::fromTokens ("l-aa l-aa l-iy l-aa", false);
    const auto bothEdits = juce::StringArray::fromTokens ("l-aa l-uw l-iy l-aa", false);
    struct Case
    {
        const char* what;
        Dialog::UserSelectOption atRestore;
        juce::StringArray afterEdit;   // the lines once line 2 is retyped "l-iy"
    };
    const Case cases[] = {
        { "\"Sequence lyrics\" after the restart", Dialog::SequenceLyrics, laterEdit },
        { "\"Edited lyrics\" after the restart", Dialog::EditedLyrics, bothEdits },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto before = started();
        ASSERT_TRUE (before->editLine (1, "l-uw"));
        ASSERT_TRUE (before->open (otherSong));
        before->request (song);
        const auto state = saved (*before);
        before.reset();
        const auto parsed = juce::JSON::parse (state.toString());
        EXPECT_EQ (parsed["SEQUENCE_FILE_PATH"].toString(), song.getFullPathName());
        ASSERT_NE (parsed["EDITED_LYRICS_OF_OTHER_SONGS"].getArray(), nullptr);

        auto after = restarted (state);
        ASSERT_TRUE (after->asked()) << "the song comes as it would have";
        EXPECT_EQ (shown (after->lines()), shown (editedLines)) << "while the question waits";
        ASSERT_TRUE (after->answer (c.atRestore));
        ASSERT_TRUE (after->editLine (2, "l-iy"));
        EXPECT_EQ (shown (after->sungLines()), shown (c.afterEdit));

        ASSERT_TRUE (after->open (song));
        ASSERT_TRUE (after->asked());
        EXPECT_EQ (shown (after->lines()), shown (c.afterEdit)) << "one set of edits";
        ASSERT_TRUE (after->answer (Dialog::SequenceLyrics));
        EXPECT_EQ (shown (after->sungLines()), shown (songLines));
        ASSERT_TRUE (after->open (otherSong));
        ASSERT_TRUE (after->open (song));
        EXPECT_FALSE (after->asked()) << "no earlier edit comes back";
        EXPECT_EQ (shown (after->lines()), shown (songLines));

        // Saved now, the state keeps no edit of the song.
        const auto again = juce::JSON::parse (saved (*after).toString());
        EXPECT_EQ (again["EDITED_LYRICS_OF_OTHER_SONGS"].getArray(), nullptr);
        EXPECT_EQ (again["EDITED_LYRICS_FILE_PATH"].toString(), "");
    }
}

TEST_F (LyricEditsRestart, TheShownSongsEditsAStateHoldsNoClipOfComeBackAfterARestartWithTheQuestion)
{
    // The song shown was edited when another file was asked for: one that has not come yet, or one that cannot be
    // read. The state names that file and keeps the edited lines with their song.
    struct Case
    {
        const char* what;
        std::function<bool (Instance&)> leave;
    };
    const Case cases[] = {
        { "another song asked for, saved before it came", [this] (Instance& i)
          {
              i.request (otherSong);
              return true;
          } },
        { "a file that cannot be read", [this] (Instance& i) { return i.openUnbuildable (unreadable); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto before = started();
        ASSERT_TRUE (before->editLine (1, "l-uw"));
        ASSERT_TRUE (c.leave (*before));
        const auto state = saved (*before);
        before.reset();
        const auto parsed = juce::JSON::parse (state.toString());
        const auto* kept = parsed["EDITED_LYRICS_OF_OTHER_SONGS"].getArray();
        ASSERT_NE (kept, nullptr);
        ASSERT_EQ (kept->size(), 1);
        EXPECT_EQ ((*kept)[0]["EDITED_LYRICS_FILE_PATH"].toString(), song.getFullPathName());

        Instance after (false);
        after.processor->setStateInformation (state.getData(), (int) state.getSize());
        after.showPanel();
        ASSERT_TRUE (after.buildsEnded());
        EXPECT_FALSE (after.asked());
        ASSERT_TRUE (after.open (song));
        ASSERT_TRUE (after.asked());
        EXPECT_EQ (shown (after.lines()), shown (editedLines)) << "while the question waits";
        ASSERT_TRUE (after.answer (QO::LyricEditorInteractiveDialog::EditedLyrics));
        EXPECT_EQ (shown (after.sungLines()), shown (editedLines));
    }
}

TEST_F (LyricEditsRestart, OneFileIsOneSongWhicheverPathReachesItAlsoInStatesThatSpelledItAnotherWay)
{
    // The song's folder reached through a link to it (inside it, so that it goes with the folder), through another
    // folder and "..", with "." and with a doubled slash.
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("link"), true));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    const auto at = folder.getFullPathName().toStdString();
    const auto name = song.getFileName().toStdString();
    struct Spelling
    {
        const char* what;
        std::string path;
    };
    const Spelling spellings[] = {
        { "through a linked folder", at + "/link/" + name },
        { "through a folder and \"..\"", at + "/sub/../" + name },
        { "with \".\"", at + "/./" + name },
        { "with a doubled slash", at + "//" + name },
    };
    // A file that is not there is known by its folder's real path; markers and names that are no path stay.
    const auto realFolder = PluginState::songPath (at);
    EXPECT_EQ (PluginState::songPath (at + "/link/./gone.musicxml"), realFolder + "/gone.musicxml");
    EXPECT_EQ (PluginState::songPath ("/no-such-folder-qo/a/../b//c.musicxml"), "/no-such-folder-qo/b/c.musicxml");
    for (const char* kept : { kLyricEditorSourcePath, PluginState::hostTrackPath, "", "song.musicxml" })
        EXPECT_EQ (PluginState::songPath (kept), kept);
    EXPECT_EQ (PluginState::songKey (spellings[0].path, 2),
               PluginState::songKey (song.getFullPathName().toStdString(), 2));
    for (const auto& spelled : spellings)
    {
        SCOPED_TRACE (spelled.what);

        // Within a session: edited and drawn on through one spelling, opened again through the other.
        for (const bool editedThroughTheSpelling : { false, true })
        {
            SCOPED_TRACE (editedThroughTheSpelling ? "edited through the spelling" : "opened through the spelling");
            auto instance = started();
            if (editedThroughTheSpelling)
            {
                ASSERT_TRUE (instance->openSpelled (spelled.path));
                EXPECT_FALSE (instance->asked());
            }
            const auto drawn = instance->strokeDrawn();
            ASSERT_FALSE (drawn.empty());
            ASSERT_TRUE (instance->editLine (1, "l-uw"));
            ASSERT_TRUE (instance->open (otherSong));
            if (editedThroughTheSpelling)
            {
                ASSERT_TRUE (instance->open (song));
            }
            else
            {
                ASSERT_TRUE (instance->openSpelled (spelled.path));
            }
            ASSERT_TRUE (instance->asked());
            EXPECT_EQ (shown (instance->lines()), shown (editedLines));
            EXPECT_EQ (instance->sungStrokes(), drawn);
        }

        // A state that spelled the song's path that way (an earlier build saved what the user opened): the edited
        // lines and strokes it kept for the song while another was shown come back with the song opened through its
        // real path.
        auto before = started();
        const auto drawn = before->strokeDrawn();
        ASSERT_FALSE (drawn.empty());
        ASSERT_TRUE (before->editLine (1, "l-uw"));
        ASSERT_TRUE (before->open (otherSong));
        const auto state = saved (*before);
        before.reset();
        const auto quoted = juce::JSON::toString (song.getFullPathName());
        ASSERT_TRUE (state.toString().contains (quoted));
        const auto respelled = state.toString().replace (quoted, juce::JSON::toString (juce::String (spelled.path)));
        auto after = restarted ({ respelled.toRawUTF8(), respelled.getNumBytesAsUTF8() });
        ASSERT_TRUE (after->open (song));
        ASSERT_TRUE (after->asked());
        EXPECT_EQ (shown (after->lines()), shown (editedLines));
        EXPECT_EQ (after->sungStrokes(), drawn);
        ASSERT_TRUE (after->answer (QO::LyricEditorInteractiveDialog::EditedLyrics));
        EXPECT_EQ (shown (after->sungLines()), shown (editedLines));
    }
}

TEST_F (LyricEditsRestart, AStateTheBuildBeforeSavedWithTwoEditedSongsRestoresEachSongsEditsWhicheverPathItNames)
{
    // The build before saved this: the song's line 1 retyped "l-uw" over a stroke, the other song opened and its
    // first line retyped "n-ee". The other song's lines are the state's clip; the song's lines and strokes are kept
    // for it. Its paths made placeholders, the song's named plainly or through a link to its folder.
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("link"), true));
    const auto fixture = juce::File (QO_SOURCE_DIR "/tests/plugin/editor/data/state-two-edited-songs.json")
                             .loadFileAsString();
    ASSERT_TRUE (fixture.contains ("EDITED_LYRICS_OF_OTHER_SONGS") && fixture.contains ("PITCH_EDITS_OF_OTHER_SONGS"));
    const auto otherEdited = juce::StringArray::fromTokens ("n-ee n-ow", false);
    for (const auto& songPath : { song.getFullPathName(), folder.getFullPathName() + "/link/" + song.getFileName() })
    {
        SCOPED_TRACE (songPath);
        const auto text = fixture.replace ("@SONG@", songPath).replace ("@OTHER@", otherSong.getFullPathName());
        auto after = restarted (withVoice ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }));
        EXPECT_FALSE (after->asked());
        EXPECT_EQ (shown (after->lines()), shown (otherEdited));
        EXPECT_EQ (shown (after->sungLines()), shown (otherEdited));
        EXPECT_EQ (after->trackName(), "internal qof");
        EXPECT_TRUE (after->strokeFree());

        ASSERT_TRUE (after->open (song));
        ASSERT_TRUE (after->asked());
        EXPECT_EQ (shown (after->lines()), shown (editedLines));
        EXPECT_TRUE (after->hasStrokes());
        ASSERT_TRUE (after->answer (QO::LyricEditorInteractiveDialog::EditedLyrics));
        EXPECT_EQ (shown (after->sungLines()), shown (editedLines));
        EXPECT_TRUE (after->hasStrokes());

        ASSERT_TRUE (after->open (otherSong));
        ASSERT_TRUE (after->asked());
        EXPECT_EQ (shown (after->lines()), shown (otherEdited));
        ASSERT_TRUE (after->answer (QO::LyricEditorInteractiveDialog::SequenceLyrics));
        EXPECT_EQ (shown (after->sungLines()), shown (juce::StringArray::fromTokens ("n-ow n-ow", false)));
    }
}
TEST_F (LyricEditsRestart, ASongAskedForTakesNoEditOfTheSongLeftUntilItHasComeOrItsBuildHasFailed)
{
    // The song is open with a line retyped and a stroke drawn, and the user asks for another song. Until that song has
    // come, a line committed on the rows shown, a stroke, an erasure and the pitch menu's edits are refused and post
    // nothing: the song asked for always comes, and what the user had stays with the song it was made on. A song
    // that comes takes edits; a file whose build fails leaves the song shown, which takes edits again.
    const auto laterEdit = juce::StringArray::fromTokens ("l-aa l-uw l-aa l-iy", false);
    const auto otherLines = juce::StringArray::fromTokens ("n-ow n-ow", false);
    struct Case
    {
        const char* what;
        const juce::File* file;   // the song asked for
        bool comes;
    };
    const auto gone = folder.getChildFile ("gone.musicxml");
    const Case cases[] = {
        { "a song that comes", &otherSong, true },
        { "a file whose reader finds no song in it", &unreadable, false },
        { "a file gone before its build", &gone, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = started();
        const auto drawn = instance->strokeDrawn();
        ASSERT_FALSE (drawn.empty());
        ASSERT_TRUE (instance->editLine (1, "l-uw"));
        auto& processor = *instance->processor;
        auto& engine = processor.getEngine();
        auto& pitch = processor.getPitchEditorModel();
        // The pitch view's curve of the strokes as the edits' frames: (frame, pitch) of each edited one.
        const auto pitchEdits = [&pitch]
        {
            std::vector<std::pair<int, float>> frames;
            const auto curve = pitch.getUndoablePitch();
            for (size_t i = 0; i < curve.size(); ++i)
                if (curve[i].applicable)
                    frames.emplace_back ((int) i, curve[i].pitch);
            return frames;
        };
        const auto pitchDrawn = pitchEdits();

        instance->askFor (*c.file);
        const auto asked = engine.getNewestJobSerial();
        // Every edit the user can make of the song shown, each refused: the panel keeps its lines, nothing is posted,
        // the strokes stay as drawn.
        const auto expectNothingTaken = [&] (const char* when)
        {
            SCOPED_TRACE (when);
            EXPECT_FALSE (instance->rowsTakeEdits());
            instance->postLine (3, "l-iy");
            pitch.processDrawnPath (qotest::testCanvas, qotest::pointsOf ({ { 20.0f, 80.0f }, { 180.0f, 80.0f } }),
                                    qotest::testViewRange());
            pitch.processErasedRange (qotest::testCanvas, { 0, 200 }, qotest::testViewRange());
            for (const int command : { QO::PitchEditorCommandTarget::commandUndo,
                                       QO::PitchEditorCommandTarget::commandClear })
                processor.getPitchEditorCommandTarget().invokeDirectly (command, false);
            EXPECT_EQ (engine.getNewestJobSerial(), asked) << "an edit posted in place of the song asked for";
            EXPECT_EQ (shown (instance->lines()), shown (editedLines));
            EXPECT_EQ (shown (instance->rowLines()), shown (editedLines));
            EXPECT_EQ (pitchEdits(), pitchDrawn);
            EXPECT_EQ (instance->sungStrokes(), drawn);
        };
        expectNothingTaken ("as soon as it is asked for");
        if (c.comes)
        {
            // Built, and not yet taken by the audio thread.
            ASSERT_TRUE (instance->buildsEnded());
            qotest::pumpMessages (50);
            expectNothingTaken ("built, not yet sung");

            // It comes with its own lines, and takes edits.
            ASSERT_TRUE (instance->settled());
            EXPECT_TRUE (instance->rowsTakeEdits());
            EXPECT_EQ (shown (instance->lines()), shown (otherLines));
            EXPECT_EQ (shown (instance->sungLines()), shown (otherLines));
            EXPECT_TRUE (instance->strokeFree());
            EXPECT_FALSE (instance->strokeDrawn().empty()) << "a stroke on the song that came";

            // The song left comes back with the lines and the strokes it had.
            ASSERT_TRUE (instance->open (song));
            ASSERT_TRUE (instance->asked());
            EXPECT_EQ (shown (instance->lines()), shown (editedLines));
            ASSERT_TRUE (instance->answer (QO::LyricEditorInteractiveDialog::EditedLyrics));
            EXPECT_EQ (shown (instance->sungLines()), shown (editedLines));
            EXPECT_EQ (instance->sungStrokes(), drawn);
        }
        else
        {
            // Its failure is shown, and the song shown takes edits again, with its lines and its strokes; the audio
            // thread sings on meanwhile.
            ASSERT_TRUE (qotest::pumpMessagesUntil (
                [&]
                {
                    instance->audioBlock();
                    return instance->rowsTakeEdits();
                },
                qotest::kPatientWaitMs));
            ASSERT_TRUE (instance->buildsEnded());
            EXPECT_TRUE ((bool) processor.getEditorStateTree()[Keys::isShowAlertComponent.name]);
            EXPECT_NE (processor.getEditorStateTree()[Keys::alertMessage.name].toString(), "");
            EXPECT_EQ (shown (instance->lines()), shown (editedLines));
            EXPECT_EQ (instance->sungStrokes(), drawn);
            ASSERT_TRUE (instance->editLine (3, "l-iy"));
            EXPECT_EQ (shown (instance->sungLines()), shown (laterEdit));
            EXPECT_EQ (instance->sungStrokes(), drawn);
            pitch.processDrawnPath (qotest::testCanvas, qotest::pointsOf ({ { 20.0f, 80.0f }, { 180.0f, 80.0f } }),
                                    qotest::testViewRange());
            EXPECT_NE (pitchEdits(), pitchDrawn) << "a stroke on the song shown";
        }
    }
}

TEST_F (LyricEditsRestart, ARestoredSongThatRendersAgainBeforeTheAnswerKeepsItsQuestionAndTheLinesKeptForIt)
{
    // Edited, left for another song, asked for again and saved before it came. By the restart the song's file holds
    // only rests (its notes were taken out in another program): the restored song renders without frames, so its
    // next renders are still the restored song's. The question the restore asked over the kept lines waits through
    // each of them, and the lines are there to keep once the notes are back in the file.
    const auto original = song.loadFileAsString();
    qotest::SungSong rests;
    rests.notes = { { -1, 2 }, { -1, 2 } };
    struct Case
    {
        const char* what;
        std::function<bool (Instance&)> meanwhile;   // what renders the song again while its file holds only rests
    };
    const Case cases[] = {
        { "nothing before the notes are back", [] (Instance&) { return true; } },
        { "a voice chosen",
          [this] (Instance& i)
          {
              i.processor->getEngine().requestBuildWithConfig (voice.config());
              return i.settled();
          } },
        { "the file read again", [this] (Instance& i) { return i.open (song); } },
    };
    auto before = started();
    ASSERT_TRUE (before->editLine (1, "l-uw"));
    ASSERT_TRUE (before->open (otherSong));
    before->request (song);
    const auto state = saved (*before);
    before.reset();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (song.replaceWithText (rests.toMusicXml()));
        auto after = restarted (state);
        ASSERT_TRUE (after->asked()) << "the song comes as it would have";
        EXPECT_EQ (shown (after->lines()), shown (editedLines));
        ASSERT_TRUE (c.meanwhile (*after));
        EXPECT_TRUE (after->asked()) << "rendered again while the file holds only rests";
        EXPECT_EQ (shown (after->lines()), shown (editedLines)) << "rendered again while the file holds only rests";

        ASSERT_TRUE (song.replaceWithText (original));
        ASSERT_TRUE (after->open (song));
        EXPECT_TRUE (after->asked()) << "the notes back";
        EXPECT_EQ (shown (after->lines()), shown (editedLines)) << "the notes back";
        if (! after->asked())
            continue;
        ASSERT_TRUE (after->answer (QO::LyricEditorInteractiveDialog::EditedLyrics));
        EXPECT_EQ (shown (after->sungLines()), shown (editedLines));
    }
}

TEST_F (LyricEditsRestart, SequenceLyricsEndsTheCopyOfTheSongsEditsAHostRestoreBroughtWhoseOwnSongNeverCame)
{
    // A state saved while a file that cannot be read was asked for names that file and keeps the song's edited lines
    // among the other songs'. A host restores it while this instance asks which lyrics apply to the same song: the
    // file never builds, so the question stays, with the state's copy of the song's edits kept beside it. "Sequence
    // lyrics" ends that copy as well: a save keeps no edit of the song, and it comes again without a question.
    const auto laterEdit = juce::StringArray::fromTokens ("l-aa l-aa l-aa l-iy", false);
    struct Case
    {
        const char* what;
        std::function<bool (Instance&)> ask;   // how the question about the song came up here
    };
    const Case cases[] = {
        { "the song opened again over a line edited on it",
          [this] (Instance& i) { return i.editLine (3, "l-iy") && i.open (song); } },
        { "the song back after another, with a line edited on it",
          [this] (Instance& i) { return i.editLine (3, "l-iy") && i.open (otherSong) && i.open (song); } },
    };
    auto source = started();
    ASSERT_TRUE (source->editLine (1, "l-uw"));
    ASSERT_TRUE (source->openUnbuildable (unreadable));
    const auto state = saved (*source);
    source.reset();
    const auto parsed = juce::JSON::parse (state.toString());
    EXPECT_EQ (parsed["SEQUENCE_FILE_PATH"].toString(), unreadable.getFullPathName());
    const auto* stateKept = parsed["EDITED_LYRICS_OF_OTHER_SONGS"].getArray();
    ASSERT_NE (stateKept, nullptr);
    ASSERT_EQ (stateKept->size(), 1);
    ASSERT_EQ ((*stateKept)[0]["EDITED_LYRICS_FILE_PATH"].toString(), song.getFullPathName());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = started();
        ASSERT_TRUE (c.ask (*instance));
        ASSERT_TRUE (instance->asked());
        instance->processor->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (instance->buildsEnded());
        qotest::pumpMessages (50);
        ASSERT_TRUE (instance->asked()) << "the restored file never came";
        EXPECT_EQ (shown (instance->lines()), shown (laterEdit)) << "while the question waits";

        // The newest build failed, so nothing renders of the answer: the panel takes the song's own lines at once.
        instance->model().userSelected (QO::LyricEditorInteractiveDialog::SequenceLyrics);
        qotest::pumpMessages (50);
        EXPECT_FALSE (instance->asked());
        EXPECT_EQ (shown (instance->lines()), shown (songLines));
        EXPECT_EQ (juce::JSON::parse (saved (*instance).toString())["EDITED_LYRICS_OF_OTHER_SONGS"].getArray(), nullptr)
            << "a save after the answer";
        ASSERT_TRUE (instance->open (otherSong));
        ASSERT_TRUE (instance->open (song));
        EXPECT_FALSE (instance->asked()) << "no copy of the song's edits is left";
        EXPECT_EQ (shown (instance->lines()), shown (songLines));
    }
}

TEST_F (LyricEditsRestart, ALineTypedOnTheRowsShownAfterAHostRestoreStaysWithItsSongAlsoThroughARestart)
{
    // The song is open with a line retyped and a stroke drawn when a host restores a state of another song. The
    // restored song is built and taken by the audio thread, and before the message thread hears of it a line of the
    // first song is committed on the rows still shown. That post replaces the restored song: its render changes
    // neither the panel nor the rows typed on, the line typed stays an edit of the first song (asked about when the
    // song comes again, also after a save and a restart) and the restored state's marks never reach it.
    const auto twoEdits = juce::StringArray::fromTokens ("l-aa l-uw l-aa l-iy", false);
    const auto otherLines = juce::StringArray::fromTokens ("n-ow n-ow", false);
    struct Case
    {
        const char* what;
        std::function<bool (Instance&)> left;   // the song the state's instance shows
        bool namesVoice;                        // the state names its voice (built after the song, in its place)
        juce::StringArray restoredLines;        // what the restored song sings
    };
    const Case cases[] = {
        { "a state of another song, naming its voice", [this] (Instance& i) { return i.open (otherSong); }, true,
          otherLines },
        { "a state of another song, sung by this instance's voice", [this] (Instance& i) { return i.open (otherSong); },
          false, otherLines },
        { "a state holding lines edited on another song",
          [this] (Instance& i) { return i.open (otherSong) && i.editLine (0, "n-ee"); }, true,
          juce::StringArray::fromTokens ("n-ee n-ow", false) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryBlock state;
        {
            auto source = started();
            ASSERT_TRUE (c.left (*source));
            if (c.namesVoice)
                state = saved (*source);
            else
                source->processor->getStateInformation (state);
        }

        auto instance = started();
        const auto drawn = instance->strokeDrawn();
        ASSERT_FALSE (drawn.empty());
        ASSERT_TRUE (instance->editLine (1, "l-uw"));
        instance->processor->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (instance->buildsEnded());
        instance->audioBlock();           // the restored song is the audio thread's now
        instance->postLine (3, "l-iy");   // typed on the rows shown, the first song's
        ASSERT_TRUE (qotest::pumpMessagesUntil (
            [&] { return shown (instance->sungLines()) == shown (c.restoredLines); }, qotest::kPatientWaitMs))
            << "the restored song is sung meanwhile";
        qotest::pumpMessages (50);
        EXPECT_EQ (shown (instance->lines()), shown (twoEdits)) << "the panel";
        EXPECT_EQ (shown (instance->rowLines()), shown (editedLines)) << "the rows a line is typed on";
        EXPECT_FALSE (instance->asked());

        ASSERT_TRUE (instance->settled());
        EXPECT_EQ (shown (instance->sungLines()), shown (twoEdits)) << "the post";
        EXPECT_EQ (instance->sungStrokes(), drawn) << "the post";
        const auto again = saved (*instance);

        // None of the first song's lines reach the other song; the first song asks over both edits and keeps them.
        ASSERT_TRUE (instance->open (otherSong));
        EXPECT_FALSE (instance->lines().contains ("l-uw") || instance->lines().contains ("l-iy")) << "the other song";
        ASSERT_TRUE (instance->open (song));
        ASSERT_TRUE (instance->asked());
        EXPECT_EQ (shown (instance->lines()), shown (twoEdits)) << "while the question waits";
        ASSERT_TRUE (instance->answer (QO::LyricEditorInteractiveDialog::EditedLyrics));
        EXPECT_EQ (shown (instance->sungLines()), shown (twoEdits));
        EXPECT_EQ (instance->sungStrokes(), drawn);
        instance.reset();

        // Saved once the post had come, the state keeps both edits with their song.
        auto after = restarted (again);
        EXPECT_EQ (shown (after->lines()), shown (twoEdits)) << "restored";
        ASSERT_TRUE (after->open (song));
        ASSERT_TRUE (after->asked()) << "after the restart";
        EXPECT_EQ (shown (after->lines()), shown (twoEdits)) << "after the restart";
    }
}

TEST_F (LyricEditsRestart, ARenderOfTheSongShownThatAPostReplacesSingsTheSongsStrokesUntilThePostComes)
{
    // The song is open with a stroke drawn and a line retyped. A build of the same song (the panel's earlier post, or
    // the song built again for a voice chosen) is taken by the audio thread, and before the message thread hears of
    // it another line is committed. That render leaves the panel as it is, and while the audio thread sings it, it
    // sings the song's strokes.
    const auto typed = juce::StringArray::fromTokens ("n-ee l-uw l-aa l-aa", false);
    const auto typedOverPost = juce::StringArray::fromTokens ("n-ee l-uw l-aa l-iy", false);
    struct Case
    {
        const char* what;
        std::function<void (Instance&)> build;   // the build the last post replaces
        juce::StringArray sung, panel;           // what its render sings; the panel's lines once the post is typed
    };
    const Case cases[] = {
        { "the panel's earlier post", [] (Instance& i) { i.postLine (3, "l-iy"); },
          juce::StringArray::fromTokens ("l-aa l-uw l-aa l-iy", false), typedOverPost },
        { "the song built again for a voice chosen",
          [this] (Instance& i) { i.processor->getEngine().requestBuildWithConfig (voice.config()); }, editedLines,
          typed },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = started();
        const auto drawn = instance->strokeDrawn();
        ASSERT_FALSE (drawn.empty());
        ASSERT_TRUE (instance->editLine (1, "l-uw"));
        auto& engine = instance->processor->getEngine();
        c.build (*instance);
        const auto replaced = engine.getNewestJobSerial();
        ASSERT_TRUE (instance->buildsEnded());
        instance->audioBlock();   // the build is the audio thread's now
        instance->postLine (0, "n-ee");
        ASSERT_TRUE (qotest::pumpMessagesUntil (
            [&]
            {
                const auto current = engine.getCurrentResource();
                return current != nullptr && current->jobSerial == replaced;
            },
            qotest::kPatientWaitMs));
        auto& pitch = instance->processor->getPitchEditorModel();
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return pitch.getNumJobs() == 0 && ! pitch.isBusy(); },
                                                qotest::kPatientWaitMs));
        EXPECT_EQ (shown (instance->sungLines()), shown (c.sung));
        EXPECT_EQ (shown (instance->lines()), shown (c.panel)) << "the panel";
        EXPECT_EQ (instance->sungStrokes(), drawn) << "the strokes sung with the render the post replaces";

        ASSERT_TRUE (instance->settled());
        EXPECT_EQ (shown (instance->sungLines()), shown (c.panel)) << "the post";
        EXPECT_EQ (instance->sungStrokes(), drawn) << "the post";
    }
}

TEST_F (LyricEditsRestart, APanelOpenedWhileTheQuestionWaitsAppliesNothingAndEitherAnswerHolds)
{
    // "Edited lyrics" was answered once (the panel's command to apply its lines stays set); the song is edited and
    // opened again, and the question waits. The editor is closed and opened again meanwhile: the new panel shows
    // the lines the question offers and applies nothing, so the answer given then is the one that holds.
    using Dialog = QO::LyricEditorInteractiveDialog;
    for (const auto option : { Dialog::SequenceLyrics, Dialog::EditedLyrics })
    {
        SCOPED_TRACE (option == Dialog::SequenceLyrics ? "\"Sequence lyrics\"" : "\"Edited lyrics\"");
        auto instance = started();
        ASSERT_TRUE (instance->editLine (1, "l-uw"));
        ASSERT_TRUE (instance->open (song));
        ASSERT_TRUE (instance->asked());
        ASSERT_TRUE (instance->answer (Dialog::EditedLyrics));
        ASSERT_TRUE (instance->open (song));
        ASSERT_TRUE (instance->asked());

        const auto before = instance->processor->getEngine().getNewestJobSerial();
        instance->view.reset();
        instance->showPanel();
        ASSERT_TRUE (instance->settled());
        EXPECT_EQ (instance->processor->getEngine().getNewestJobSerial(), before) << "the new panel posted its lines";
        EXPECT_TRUE (instance->asked());
        EXPECT_EQ (shown (instance->lines()), shown (editedLines));
        EXPECT_EQ (shown (instance->sungLines()), shown (songLines)) << "sung before the answer";

        ASSERT_TRUE (instance->answer (option));
        const auto& expected = option == Dialog::SequenceLyrics ? songLines : editedLines;
        EXPECT_EQ (shown (instance->lines()), shown (expected));
        EXPECT_EQ (shown (instance->sungLines()), shown (expected));
    }
}
}   // namespace lyricEditsRestartTest
