#pragma once
// The lyric editor's data: a copy of the sequence the current render was built from, one row per synthesized note
// with its note number, the notes last built from edited lyrics, the host's play position and the UI-state tree
// "lyric_editor" the view binds to. It owns the lyric choice dialog and asks its clients (the processor) to show it
// when a new sequence arrives. The processor owns one for its whole life, so it outlives every editor window.
//
// Threads: everything runs on the message thread except these. The copies (copySequenceData, copyNoteRows,
// copyEditedNoteRows, getVoicedNoteRows, getVoicedLyricLines, copyEditedNotes) may be taken on any thread: the mutex
// guards the sequence, the rows, the edited notes and the lines awaiting an answer. A host's save and restore run on
// the host's own thread while they hold the message thread (MessageThreadHold): the save calls getEditedSong,
// copyKeptSongs, hasEditsAwaitingAnswer, copyEditsAwaitingAnswer and the copies, the restore replaceKeptSongs; the
// song, its edit mark and the kept songs are read and written there without the mutex.
#include "plugin/editor/LyricText.h"
#include "plugin/editor/EditorModelInterfaces.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RozovArAudioProcessor;

namespace QO
{
class LyricEditorInteractiveDialog;

class LyricEditorModel : public ILyricEditorModel
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        /** The play position changed (message thread). */
        virtual void lyricEditorModelChanged() = 0;
        /** The edits of the song shown end because a song the user asked for is on its way: a line being typed is
            committed now, while it still reaches its song (message thread). */
        virtual void editsEnding() {}
        /** Whether the model takes edits changed (takesEdits; message thread). */
        virtual void takesEditsChanged() {}
    };

    /** Makes "lyric_editor" with its defaults and the choice dialog; the processor adds the tree to its own. */
    explicit LyricEditorModel (RozovArAudioProcessor& processor);
    ~LyricEditorModel() override;

    juce::ValueTree& getState() noexcept { return state; }
    RozovArAudioProcessor& getProcessor() noexcept { return processor; }
    LyricEditorInteractiveDialog& getDialog() noexcept { return *dialog; }

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    // The processor's calls when a render becomes current (message thread).
    void setSequenceData (const QOSequenceData& sequence, bool askUser) override;
    void setSynthesisNotes (const std::vector<DornNote>& notes, const std::string& songKey) override;
    /** The rows of notes of no song. */
    void setSynthesisNotes (const std::vector<DornNote>& notes) { setSynthesisNotes (notes, {}); }
    void requestApplySequenceLyrics() override;
    bool songArrived (const std::string& songKey, bool mayKeepEdits) override;
    bool songRestored (const std::string& songKey, const std::string& editedSongKey) override;
    std::string getEditedSong() const override { return linesEdited ? song : std::string(); }
    std::vector<std::pair<std::string, juce::StringArray>> copyKeptSongs (bool withCurrent) const override;
    void replaceKeptSongs (const std::vector<std::pair<std::string, juce::StringArray>>& songs) override;
    bool hasEditsAwaitingAnswer() const override;
    bool copyEditsAwaitingAnswer (QOSequenceData& sequence, std::vector<SynthesisNoteRow>& rows) const override;
    /** While the question which lyrics apply waits on lines the user edited: those lines (one per voiced row, as
        the panel shows them), true; otherwise false, leaving `lines` as it was. */
    bool copyLinesAwaitingAnswer (juce::StringArray& lines) const;

    /** The rows whose note number is not 129, in order. */
    std::vector<LyricNoteRow> getVoicedNoteRows() const;
    /** The voiced rows' lines, made under the lock from the rows in place (see LyricText::lyricRowsToLines). */
    bool getVoicedLyricLines (juce::StringArray& lines, const juce::StringArray* previous = nullptr) const;
    /** Whether the voiced rows' lines are these lines already (see LyricText::rowsHoldLines), read under the lock. */
    bool voicedRowsHoldLines (const juce::StringArray& lines) const;
    QOSequenceData copySequenceData() const override;
    std::vector<SynthesisNoteRow> copyNoteRows() const override;
    std::vector<SynthesisNoteRow> copyEditedNoteRows() const override;

    void setSongOnItsWay (bool onItsWay) override;
    /** Whether the rows and the question take edits: not while a song the user asked for is on its way. */
    bool takesEdits() const noexcept { return ! songOnItsWay; }
    /** The lines the user has now of the song shown: those a waiting question offers, else the rows' with the lines
        last posted written in (message thread). */
    juce::StringArray copyLinesTaken() const { return currentEditedLines(); }

    void setPlayPosition (double seconds) override;
    double getPlayPosition() const override { return playPosition; }

    juce::Component* getDialogComponent() override;
    juce::String getDialogTitle() override { return {}; }

    /** Writes the lines into the rows' notes, keeps them as the edited notes and posts them with a copy of the
        sequence to the processor as the lyric editor's sequence source. Nothing while the model takes no edits. */
    void applyLines (const juce::StringArray& lines);
    /** The same for the list's lines as the lines of their joined text: a line holding a line break counts as
        two, and a last empty line as none (see splitLyricText). */
    void applyListLines (const juce::StringArray& lines);
    std::vector<DornNote> copyEditedNotes() const;
    /** Called on the message thread when applyLines has made its source, right before posting it (the lyric
        panel's benchmark takes its time there). */
    std::function<void()> onPosting;

    /** The user's answer to the choice dialog: 0 takes the song's own lyrics, 1 keeps the lines edited on this
        song; with nothing edited there is nothing to keep, and the song's own lyrics stay as they are. */
    void userSelected (int option);

    /** The user changed the panel's lines (typed a row, shifted the lines): they are edits of the current song
        until its own lyrics are taken; while other songs are shown they are kept for it (message thread). */
    void noteLinesEdited() noexcept { linesEdited = true; }

private:
    /** The song whose lines were kept while other songs were shown has come: the question waits on those lines
        (the panel shows them, and they are written into the song's own rows once those have come). */
    void askOverKeptLines (std::map<std::string, juce::StringArray>::iterator kept);

    std::vector<LyricNoteRow> rows;
    /** The song the rows are of, as the processor named it with them: the song of every post made from them. */
    std::string rowsSong;
    QOSequenceData sequence;
    /** A copy of the sequence for the sources posted until the sequence changes (nothing writes through it). */
    std::shared_ptr<QOSequenceData> postedSequence;
    /** The source applyLines posts, kept for its storage; its notes are the edited notes. Written on the message
        thread under the mutex, read there without it and elsewhere under it. */
    SequenceSourceInfo postedSource;
    /** The lines the posted notes were written from, and whether those notes are still the rows with these lines
        written (false until the first post, and when a render brings other rows): a later post then rewrites only
        the notes whose lines changed. */
    juce::StringArray appliedLines;
    bool postedNotesMatchRows = false;
    /** Whether no applied line holds a line break (written and read on the message thread only). */
    bool appliedLinesHoldNoBreak = false;

    void applyLines (const juce::StringArray& lines, bool holdNoLineBreak);
    /** Puts the choice dialog away and enables the panel again. */
    void endQuestion();
    /** The lines the user has now of the song they edited: those a waiting question offers, else the rows' with
        the notes last posted written over them while those are the rows they were written into. */
    juce::StringArray currentEditedLines() const;
    /** The rows with the notes last posted written over them while the rows are still the ones they were written
        into (a post the song's arrival overtook included), else the rows as they rendered. Under the mutex. */
    std::vector<LyricNoteRow> editedRowsLocked() const;

    /** The song the rows belong to, as the processor names it, and whether the user has edited its lines since
        it came (both on the message thread only). */
    std::string song;
    bool linesEdited = false;
    /** A song the user asked for is on its way: no edit is taken (message thread). */
    bool songOnItsWay = false;
    /** What the user had when the song whose lines they edited came again, kept while the question waits (under
        the mutex): the edited lines, and the rows with those lines and the sequence they belong to. The rows of a
        song whose lines were kept while other songs were shown are made once its own rows have come. */
    juce::StringArray awaitedLines;
    bool hasAwaitedLines = false;
    std::vector<LyricNoteRow> awaitedRows;
    QOSequenceData awaitedSequence;
    bool hasAwaitedEdits = false;
    /** The lines the user edited on other songs, by song key, kept until the song comes again (message thread). */
    std::map<std::string, juce::StringArray> keptSongs;
    double playPosition = 0.0;
    mutable std::mutex mutex;
    RozovArAudioProcessor& processor;
    juce::ValueTree state;
    juce::ListenerList<Listener> listeners;
    std::unique_ptr<LyricEditorInteractiveDialog> dialog;

    JUCE_DECLARE_NON_COPYABLE (LyricEditorModel)
};
}   // namespace QO
