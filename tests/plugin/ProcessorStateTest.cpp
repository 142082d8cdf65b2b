// The plug-in state's sequence, voice and scroll-range parts: what a save writes for each kind of sequence being
// rendered, what a restore makes of each kind of state, the model named directly, and states saved again before
// their build has finished.
#include "plugin/BlockText.h"
#include "sequence/qof/QOFFile.h"
#include "tests/plugin/EditorModelDoubles.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/SungSong.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <thread>

namespace processorStateTest
{

namespace
{
/** A state text with the given members, in order. */
juce::MemoryBlock stateWith (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    // The var takes a reference on the new object at once, so the object lives as long as `state`
    // and is freed with it on return. Members keep the order given; a key given twice would keep
    // its first place and take the later value.
    auto* object = new juce::DynamicObject();
    const juce::var state (object);
    for (const auto& [key, value] : members)
        object->setProperty (key, value);
    const auto text = juce::JSON::toString (state);
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// Takes the text's bytes as they stand, without the terminator. It serves states that stateWith
// cannot write, such as the number 1e999, which is too large for a double.
juce::MemoryBlock textBlock (const char* text)
{
    return { text, std::strlen (text) };
}

// Text that does not parse gives a void var, and so does asking for a key that is missing. A void
// var reads as "" and as 0, so an expected empty path holds for a key left out as well as for one
// saved empty.
juce::var parsed (const juce::MemoryBlock& state)
{
    return juce::JSON::parse (state.toString());
}

void restore (RozovArAudioProcessor& p, const juce::MemoryBlock& state)
{
    p.setStateInformation (state.getData(), (int) state.getSize());
}

juce::MemoryBlock save (RozovArAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** The notes of a clip, read back the way the instrument reads clips. */
std::vector<QO::SequenceNote> notesOfClip (const juce::MemoryBlock& clip)
{
    juce::MemoryInputStream in (clip, false);
    std::vector<QO::ImportedNote> imported;
    QO::QOSequenceData sequence;
    QO::readQOF (in, 1, imported, sequence);
    return sequence.notes;
}

std::vector<std::pair<int, std::string>> pitchesAndLyrics (const std::vector<QO::SequenceNote>& notes)
{
    std::vector<std::pair<int, std::string>> result;
    for (const auto& n : notes)
        result.emplace_back (n.noteNumber, n.lyric);
    return result;
}

/** Runs blocks and the message loop until no build job is left (without a voice no resource comes of them). */
bool idle (RozovArAudioProcessor& p)
{
    // Each time the condition is asked it first processes one stereo block of 256 frames and then
    // looks at the engine, so the audio side keeps moving while the message loop runs. A false
    // result means the wait ran out, which is why the callers assert on it.
    return qotest::pumpMessagesUntil (
        [&p]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            p.processBlock (buffer, midi);
            return ! p.getEngine().isBuilding() && p.getEngine().getNumBuildJobs() == 0;
        },
        qotest::kPatientWaitMs);
}

QO::SynthesisNoteRow rowFor (const char* consonant, const char* vowel)
{
    // The row starts zeroed. strncpy copies at most seven characters and writes no terminator when
    // a name fills them all; the names used here have one letter, so the rest is padded with
    // zeros.
    QO::SynthesisNoteRow row {};
    row.note.phonemeCount = 2;
    std::strncpy (row.note.phonemes[0], consonant, 7);
    std::strncpy (row.note.phonemes[1], vowel, 7);
    return row;
}

// Gives each test a processor and two sources that cannot be mistaken for each other: a MusicXML
// file with the pitches 60, 64 and 67, and a clip with 62 "ka" and 65 "ri". Names and track
// numbers differ too ("song" and 1, "edited" and 3), so a check shows which source a value came
// from.
class StateCalls : public ::testing::Test
{
protected:
    StateCalls()
    {
        folder.createDirectory();
        // Pairs of pitch and length in beats, with -1 for a rest. Read back from a saved clip, a
        // rest has the number 129 and an empty lyric.
        song.notes = { { -1, 1 }, { 60, 1 }, { 64, 2 }, { -1, 1 }, { 67, 1 } };
        songFile.replaceWithText (song.toMusicXml());
        // The stream fills the fixture's clip and trims it to the written length when it is
        // destroyed, so the clip is finished only after the constructor has returned.
        juce::MemoryOutputStream out (clip, false);
        QO::QOSequenceData sequence;
        sequence.ticksPerQuarter = 480;
        sequence.tempoList = QO::makeTempoList (120.0);
        sequence.notes = { { 0, 480, 62, "ka", "k-a", 0 }, { 480, 960, 65, "ri", "r-i", 0 } };
        sequence.name = "clip";
        const std::vector<QO::SynthesisNoteRow> rows { rowFor ("k", "a"), rowFor ("r", "i") };
        EXPECT_EQ (QO::writeQOF (out, rows, sequence), 0);
    }
    ~StateCalls() override { folder.deleteRecursively(); }

    SequenceSourceInfo fileSource() const
    {
        SequenceSourceInfo s;
        s.type = SequenceSourceType::File;
        s.filePath = songFile.getFullPathName().toStdString();
        s.fileName = "song";
        s.trackNumber = 1;
        return s;
    }

    SequenceSourceInfo clipSource() const
    {
        SequenceSourceInfo s;
        s.type = SequenceSourceType::MemoryBlock;
        s.filePath = kLyricEditorSourcePath;
        s.fileName = "edited";
        s.trackNumber = 3;
        s.memoryBlock = clip;
        return s;
    }

    qotest::ScopedUserFolder user;
    qotest::ScopedCommonFolder common;
    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    const juce::File folder = qotest::uniqueTempFolder ("qo-state-calls");
    qotest::SungSong song;
    const juce::File songFile = folder.getChildFile ("song.musicxml");
    juce::MemoryBlock clip;
    // Declared last, so the temporary folders and the analytics guard are in place before the
    // processor is built and are undone after it is gone.
    std::unique_ptr<RozovArAudioProcessor> processor = qotest::makeProcessor();
};
}   // namespace

// One processor goes through five stages, and each stage changes what the one before left
// rendered: nothing, the song file, the song with edits, the clip, the lyric editor's notes. Their
// order matters, since the edits stage works on the song loaded above it.
TEST_F (StateCalls, ASaveKeepsTheRenderedSequenceByReferenceOrAsClipBytes)
{
    // Nothing rendered yet: no sequence at all.
    {
        const auto state = parsed (save (*processor));
        EXPECT_EQ (state["EDIT_QOF"].toString(), "");
        EXPECT_EQ (state["SEQUENCE_FILE_PATH"].toString(), "");
        EXPECT_EQ ((int) state["TRACK"], 0);
    }

    // A file without edits: its path only.
    ASSERT_TRUE (qotest::loadVoiceAndSequence (*processor, voice, fileSource()));
    auto state = parsed (save (*processor));
    EXPECT_EQ (state["EDIT_QOF"].toString(), "");
    EXPECT_EQ (state["SEQUENCE_FILE_PATH"].toString(), songFile.getFullPathName());
    EXPECT_EQ (state["SEQUENCE_NAME"].toString(), "song");
    EXPECT_EQ ((int) state["TRACK"], 1);

    // The same file once the user's pitch edits apply: the song as clip bytes, no path.
    {
        // The edits hold nothing but the applicable flag, and that is enough to turn the save from
        // a path into clip bytes. The engine takes ownership of them.
        auto edits = std::make_unique<RozovAR::Resource::UserModificationData>();
        edits->isApplicable = true;
        ASSERT_TRUE (processor->getEngine().replaceUserEdits (std::move (edits)));
    }
    state = parsed (save (*processor));
    EXPECT_EQ (state["SEQUENCE_FILE_PATH"].toString(), "");
    EXPECT_EQ (state["SEQUENCE_NAME"].toString(), "song");
    const auto saved = BlockText::decode (state["EDIT_QOF"].toString());
    ASSERT_TRUE (saved.has_value());
    const auto notes = notesOfClip (*saved);
    // The song's two-beat note is written as two tied quarters: the second holds the first's syllable ("-").
    const std::vector<std::pair<int, std::string>> expected { { 129, "" }, { 60, "ah" },  { 64, "ah" }, { 64, "-" },
                                                              { 129, "" }, { 67, "ah" }, { 129, "" } };
    EXPECT_EQ (pitchesAndLyrics (notes), expected);

    // Clip bytes: clip bytes again, with the same notes.
    processor->getSequenceSourceInfoPostman().loadSequenceSource (clipSource(), SequenceSourceOrigin::PluginState, 0);
    ASSERT_TRUE (qotest::settle (*processor));
    state = parsed (save (*processor));
    EXPECT_EQ (state["SEQUENCE_FILE_PATH"].toString(), "");
    EXPECT_EQ (state["SEQUENCE_NAME"].toString(), "edited");
    EXPECT_EQ ((int) state["TRACK"], 3);
    const auto again = BlockText::decode (state["EDIT_QOF"].toString());
    ASSERT_TRUE (again.has_value());
    EXPECT_EQ (pitchesAndLyrics (notesOfClip (*again)), pitchesAndLyrics (notesOfClip (clip)));

    // The lyric editor's notes: the editor's sequence and rows as a clip.
    qotest::LyricModelDouble lyrics;
    lyrics.sequence.ticksPerQuarter = 480;
    lyrics.sequence.notes = { { 0, 960, 70, "la", "l-a", 0 } };
    lyrics.rows.resize (1);
    processor->setEditorModels (&lyrics, nullptr);
    processor->getSequenceSourceInfoPostman().loadSequenceSource (qotest::lyricEditorSource ({ { "l", "a" } }),
                                                                  SequenceSourceOrigin::Editor, 0);
    ASSERT_TRUE (qotest::settle (*processor));
    lyrics.sequence.notes = { { 0, 960, 70, "la", "l-a", 0 } };   // the editor's own copy stays what it was
    state = parsed (save (*processor));
    // The models live in this test while the processor belongs to the fixture, so the pointer has
    // to be taken back before `lyrics` goes out of scope.
    processor->setEditorModels (nullptr, nullptr);
    EXPECT_EQ (state["SEQUENCE_FILE_PATH"].toString(), "");
    const auto edited = BlockText::decode (state["EDIT_QOF"].toString());
    ASSERT_TRUE (edited.has_value());
    EXPECT_EQ (pitchesAndLyrics (notesOfClip (*edited)),
               (std::vector<std::pair<int, std::string>> { { 70, "" }, { 129, "" } }));
}

// Restores one state after another into the same processor, so each case has to overwrite the
// type, path, name, track and clip left by the case before it.
TEST_F (StateCalls, ARestoreMakesEachKindOfSequenceSource)
{
    const auto clipText = BlockText::encode (clip);
    struct Case
    {
        const char* name;
        juce::MemoryBlock state;
        SequenceSourceType type;
        std::string path, fileName;
        int track;
        bool carriesClip;
    };
    const auto songPath = songFile.getFullPathName();
    // Clip text wins over an ordinary file path, and the host marker wins over clip text. A
    // damaged clip still makes a MemoryBlock source, with an empty block. A missing track reads as
    // 1; the text "7" gives 7 and "abc" gives 0; -2.9 is cut to -2; 1.0e300 and "-1e300" stop at
    // the ends of int; and 1e999, which is not finite as a double, counts as missing and gives 1.
    const Case cases[] = {
        { "clip with a file path",
          stateWith ({ { "EDIT_QOF", clipText },
                       { "SEQUENCE_FILE_PATH", songPath },
                       { "SEQUENCE_NAME", "n" },
                       { "TRACK", 4 } }),
          SequenceSourceType::MemoryBlock, kLyricEditorSourcePath, "n", 4, true },
        { "clip without a path", stateWith ({ { "EDIT_QOF", clipText } }), SequenceSourceType::MemoryBlock,
          kLyricEditorSourcePath, "", 1, true },
        { "damaged clip", stateWith ({ { "EDIT_QOF", "12.AB" } }), SequenceSourceType::MemoryBlock,
          kLyricEditorSourcePath, "", 1, false },
        { "host track with its clip",
          stateWith ({ { "EDIT_QOF", clipText }, { "SEQUENCE_FILE_PATH", "__INTERNAL__" } }),
          SequenceSourceType::HostInternal, kHostInternalSourcePath, "", 1, false },
        { "host track", stateWith ({ { "SEQUENCE_FILE_PATH", "__INTERNAL__" }, { "TRACK", 2 } }),
          SequenceSourceType::HostInternal, kHostInternalSourcePath, "", 2, false },
        { "file", stateWith ({ { "SEQUENCE_FILE_PATH", songPath }, { "SEQUENCE_NAME", "s" }, { "TRACK", "7" } }),
          SequenceSourceType::File, songPath.toStdString(), "s", 7, false },
        { "nothing", stateWith ({ { "SEQUENCE_NAME", "x" } }), SequenceSourceType::Null, "", "x", 1, false },
        { "not an object", textBlock ("[1, 2]"), SequenceSourceType::Null, "", "", 1, false },
        // The track read the framework's way, but never past the int range nor from a number that is not finite.
        { "fraction", stateWith ({ { "TRACK", -2.9 } }), SequenceSourceType::Null, "", "", -2, false },
        { "huge", stateWith ({ { "TRACK", 1.0e300 } }), SequenceSourceType::Null, "", "",
          std::numeric_limits<int>::max(), false },
        { "huge text", stateWith ({ { "TRACK", "-1e300" } }), SequenceSourceType::Null, "", "",
          std::numeric_limits<int>::min(), false },
        { "not finite", textBlock ("{\"TRACK\": 1e999}"), SequenceSourceType::Null, "", "", 1, false },
        { "text", stateWith ({ { "TRACK", "abc" } }), SequenceSourceType::Null, "", "", 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Read before the restore, so that the difference of one below counts this case's job
        // alone.
        const auto serial = processor->getEngine().getNewestJobSerial();
        restore (*processor, c.state);
        const auto source = processor->getSequenceSourceInfoPostman().getSequenceSourceInfo();
        EXPECT_EQ (source.type, c.type);
        EXPECT_EQ (source.filePath, c.path);
        EXPECT_EQ (source.fileName, c.fileName);
        EXPECT_EQ (source.trackNumber, c.track);
        EXPECT_EQ (source.memoryBlock, c.carriesClip ? clip : juce::MemoryBlock());
        EXPECT_TRUE (source.notes.empty());
        EXPECT_EQ (source.sequenceData, nullptr);
        EXPECT_EQ (processor->getEngine().getNewestJobSerial(), serial + 1);   // one rebuild, no voice
        EXPECT_TRUE (processor->getEngine().isRestoringState());
        EXPECT_EQ (processor->getMidiCommandQueue().getPending(),
                   (juce::Array<int> { ClearNoteEvents, SilenceAllNotes }));
        // The blocks run here also empty the command queue, and the next case needs that: its
        // check expects exactly the two commands of its own restore.
        ASSERT_TRUE (idle (*processor));
    }

    // The edits saved with the host's track come back into the processor's sequence.
    EXPECT_EQ (pitchesAndLyrics (processor->getCurrentSequence()->notes), pitchesAndLyrics (notesOfClip (clip)));
    EXPECT_EQ (processor->getCurrentSequence()->name, "clip");
}

TEST_F (StateCalls, ARestoreRecordsWhatTheEngineWorksOn)
{
    // With the song rendered first, the two groups of keys have to differ after the restore: the
    // clip "edited" on track 2 is waiting to be loaded while the song on track 1 is still the one
    // rendered.
    ASSERT_TRUE (qotest::loadVoiceAndSequence (*processor, voice, fileSource()));
    restore (*processor,
             stateWith ({ { "EDIT_QOF", BlockText::encode (clip) }, { "SEQUENCE_NAME", "edited" }, { "TRACK", 2 } }));
    const auto& tree = processor->getProfilerStateTree();
    EXPECT_EQ (tree["SEQUENCE_SOURCE_PATH_TO_LOAD"].toString(), kLyricEditorSourcePath);
    EXPECT_EQ (tree["SEQUENCE_SOURCE_NAME_TO_LOAD"].toString(), "edited");
    EXPECT_EQ ((int) tree["SEQUENCE_SOURCE_TRACK_TO_LOAD"], 2);
    // The resource still rendered is the song's.
    EXPECT_EQ (tree["PRE_COMPUTE_DATA_SEQUENCE_SOURCE_PATH"].toString(), songFile.getFullPathName());
    EXPECT_EQ (tree["PRE_COMPUTE_DATA_SEQUENCE_SOURCE_NAME"].toString(), "song");
    EXPECT_EQ ((int) tree["PRE_COMPUTE_DATA_SEQUENCE_SOURCE_TRACK"], 1);
    EXPECT_EQ (tree["PRE_COMPUTE_DATA_SEQUENCE_RUNTIME_NAME"].toString(), "song");
    EXPECT_EQ (tree["PRE_COMPUTE_DATA_SEQUENCE_RUNTIME_TRACK_NAME"].toString(), "Voice");
    EXPECT_EQ ((int) tree["PRE_COMPUTE_DATA_SEQUENCE_RUNTIME_TRACK_NUMBER"], 1);

    // The clip's resource becomes current and ends the restoring state.
    ASSERT_TRUE (qotest::settle (*processor));
    EXPECT_FALSE (processor->getEngine().isRestoringState());
}

TEST_F (StateCalls, OnlyAReadableModelFileNamedByTheStateIsBuilt)
{
    const auto configuration = folder.getChildFile ("voice.json");
    configuration.replaceWithText (
        juce::JSON::toString (voice.config().modelConfig));   // the configuration naming the double's files
    struct Case
    {
        const char* name;
        juce::String path;
        // Jobs one restore starts: one for the sequence, and one more when the model file is
        // accepted.
        int builds;
    };
    // The readable file comes first because it brings the voice. The later cases are refused and
    // leave that voice in place, so the song can still be rendered for settle and for the checks
    // after the loop. "voice.json" exists in the test folder, but a relative path is refused all
    // the same.
    const Case cases[] = {
        { "a readable file", configuration.getFullPathName(), 2 },
        { "missing", folder.getChildFile ("none.json").getFullPathName(), 1 },
        { "a folder", folder.getFullPathName(), 1 },
        { "relative", "voice.json", 1 },
        { "empty", "", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto serial = processor->getEngine().getNewestJobSerial();
        restore (*processor,
                 stateWith ({ { "MODEL_FILE_PATH", c.path },
                              { "MODEL_NAME", "direct" },
                              { "SEQUENCE_FILE_PATH", songFile.getFullPathName() } }));
        EXPECT_EQ (processor->getEngine().getNewestJobSerial(), serial + (uint64_t) c.builds);
        ASSERT_TRUE (qotest::settle (*processor));
    }
    // The directly named voice renders the song.
    const auto resource = qotest::currentResource (*processor);
    ASSERT_NE (resource, nullptr);
    EXPECT_TRUE (resource->modelData->isComplete());
    EXPECT_EQ (resource->modelData->config.modelName, "direct");
    EXPECT_FALSE (resource->modelData->config.flag);
    EXPECT_EQ (resource->modelData->config.singerStyleIndex, -1);
    EXPECT_FALSE (resource->preComputeData->frameValues.empty());
}

TEST_F (StateCalls, ScrollRangesComeBackOnlyWhenTheyChangedAndAreNumbers)
{
    auto& tree = processor->getEditorStateTree();
    const auto ranges = [&]
    {
        // Joins the four ends into one string, so one comparison also catches a value that changed
        // when it should not have. Whole numbers print without decimals: 9.0 becomes "9".
        return juce::String ((double) tree["HorizontalScrollRangeStart"]) + ","
            + juce::String ((double) tree["HorizontalScrollRangeEnd"]) + ","
            + juce::String ((double) tree["VerticalScrollRangeStart"]) + ","
            + juce::String ((double) tree["VerticalScrollRangeEnd"]);
    };
    restore (*processor,
             stateWith ({ { "HSCROLL_RANGE_START", 1.5 },
                          { "HSCROLL_RANGE_END", 9.0 },
                          { "VSCROLL_RANGE_START", -2.0 },
                          { "VSCROLL_RANGE_END", 3.0 } }));
    EXPECT_EQ (ranges(), "1.5,9,-2,3");

    struct Case
    {
        const char* name;
        juce::MemoryBlock state;
        const char* expected;
        bool changed;
    };
    // Keys that are missing leave their values alone, and so do numbers that are not finite. The
    // text "3" equals the 3 already there and is no change. Text gives its leading number: "0.25
    // of it" moves the vertical start from -2 to 0.25. The 2.5 set by the second case stays for
    // the two after it.
    const Case cases[] = {
        { "the same values", stateWith ({ { "HSCROLL_RANGE_START", 1.5 }, { "VSCROLL_RANGE_END", "3" } }), "1.5,9,-2,3",
          false },
        { "one value changed", stateWith ({ { "HSCROLL_RANGE_START", 2.5 } }), "2.5,9,-2,3", true },
        { "not finite", textBlock ("{\"HSCROLL_RANGE_END\": 1e999, \"VSCROLL_RANGE_START\": \"-1e400\"}"), "2.5,9,-2,3",
          false },
        { "text", stateWith ({ { "VSCROLL_RANGE_START", "0.25 of it" } }), "2.5,9,0.25,3", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The flag starts at the opposite of what is expected, so the restore has to write it in
        // both directions: raise it on a change and clear it otherwise. The second flag starts
        // false and has to be raised only on a change.
        tree.setProperty ("IsShouldInvokeLoadMusicalViewParam", ! c.changed, nullptr);
        tree.setProperty ("IsShouldInvokeResetScrollBarRange", false, nullptr);
        restore (*processor, c.state);
        EXPECT_EQ (ranges(), c.expected);
        EXPECT_EQ ((bool) tree["IsShouldInvokeLoadMusicalViewParam"], c.changed);
        EXPECT_EQ ((bool) tree["IsShouldInvokeResetScrollBarRange"], c.changed);
    }
}

TEST_F (StateCalls, TextThatIsNoStateChangesNothing)
{
    const auto serial = processor->getEngine().getNewestJobSerial();
    for (const char* text : { "abc", "{\"TRACK\": 1", "", "\xff\xfe{}" })
    {
        SCOPED_TRACE (text);
        processor->setStateInformation (text, (int) std::strlen (text));
        EXPECT_EQ (processor->getEngine().getNewestJobSerial(), serial);
        EXPECT_FALSE (processor->getEngine().isRestoringState());
        EXPECT_TRUE (processor->getMidiCommandQueue().getPending().isEmpty());
    }
    // A null pointer with a positive size, then a valid JSON object with a negative size. Neither
    // may start a job.
    processor->setStateInformation (nullptr, 10);
    processor->setStateInformation ("{}", -1);
    EXPECT_EQ (processor->getEngine().getNewestJobSerial(), serial);
}

TEST_F (StateCalls, AStateSavedBeforeItsBuildEndsKeepsItsSequence)
{
    // No voice: a restored clip is never read, and a save right after the restore keeps it all the same.
    for (const auto& state : { stateWith ({ { "EDIT_QOF", BlockText::encode (clip) }, { "SEQUENCE_NAME", "e" } }),
                               stateWith ({ { "SEQUENCE_FILE_PATH", songFile.getFullPathName() } }) })
    {
        restore (*processor, state);
        // Saved before the message loop has run, so the state has to come from the restored
        // source; `later` is saved once the jobs are gone, and both must agree.
        const auto soon = parsed (save (*processor));
        ASSERT_TRUE (idle (*processor));
        const auto later = parsed (save (*processor));
        for (const auto& saved : { soon, later })
        {
            // toString turns a key the state does not have into "", which is what the save writes
            // for it: the clip state has no path and the file state has no clip.
            EXPECT_EQ (saved["EDIT_QOF"], parsed (state)["EDIT_QOF"].toString());
            EXPECT_EQ (saved["SEQUENCE_FILE_PATH"], parsed (state)["SEQUENCE_FILE_PATH"].toString());
        }
    }
}

TEST_F (StateCalls, ASavedStateRestoresIntoANewProcessorAndSavesTheSameText)
{
    ASSERT_TRUE (qotest::loadVoiceAndSequence (*processor, voice, clipSource()));
    processor->getEditorStateTree().setProperty ("VerticalScrollRangeEnd", 12.5, nullptr);
    const auto saved = save (*processor);

    auto other = qotest::makeProcessor();
    restore (*other, saved);
    ASSERT_TRUE (idle (*other));
    EXPECT_EQ (save (*other).toString(), saved.toString());
}

TEST_F (StateCalls, AHostThreadRestoresAndSavesWhileTheMessageThreadWaits)
{
    // Hosts call the state on a thread of their own while the plug-in's message thread writes the same trees from
    // its timers and posted steps: every change a state call makes happens with the message thread held.
    struct Watcher : juce::ValueTree::Listener
    {
        // The tree calls its listeners on the thread that sets the property, so the question asked
        // here is about the writer. The message thread itself counts as holding the lock.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& key) override
        {
            ++changes;
            if (! juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager())
                unheld.add (key.toString());
        }
        std::atomic<int> changes { 0 };
        juce::StringArray unheld;
    } watcher;
    processor->getEditorStateTree().addListener (&watcher);

    const auto state = stateWith ({ { "SEQUENCE_FILE_PATH", songFile.getFullPathName() },
                                    { "TRACK", 1 },
                                    { "HSCROLL_RANGE_START", 4.0 },
                                    { "HSCROLL_RANGE_END", 12.0 } });
    juce::MemoryBlock saved;
    std::atomic<bool> done { false };
    std::thread host (
        [&]
        {
            restore (*processor, state);
            saved = save (*processor);
            restore (*processor, saved);
            done = true;
        });
    // The message loop has to run while the host thread works: its calls wait for the message
    // thread, so joining it first would leave both waiting for ever.
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return done.load(); }, qotest::kPatientWaitMs));
    host.join();
    // The tree belongs to the fixture's processor and outlives the watcher.
    processor->getEditorStateTree().removeListener (&watcher);

    // Without this an empty `unheld` would also pass when the restores had changed nothing.
    EXPECT_GT (watcher.changes.load(), 0);
    EXPECT_TRUE (watcher.unheld.isEmpty()) << watcher.unheld.joinIntoString (", ");
    EXPECT_EQ (parsed (saved)["SEQUENCE_FILE_PATH"].toString(), songFile.getFullPathName());
    EXPECT_EQ ((double) parsed (saved)["HSCROLL_RANGE_END"], 12.0);
    EXPECT_TRUE (idle (*processor));
}

}   // namespace processorStateTest
