#pragma once
// What the processor's engine frontend asks of the lyric and pitch editor models when a render
// resource becomes current, a build starts or ends, or the plug-in context is cleared. The editor
// models implement these; the processor holds them through these interfaces.
//
// Conventions of the editor classes built on the processor (this folder):
// - They take the interfaces the processor implements (IMusicalViewDataSource, VoiceBank::LipSyncSource,
//   QO::InteractiveDialogClient, the clip export's handler, these models' own) and the UI-state trees it owns,
//   never its members: the processor gets no new getters for them.
// - The processor calls these models with the engine's lock held when a resource becomes current or a build
//   starts (plugin/RozovArAudioProcessor.h has the lock order). A model, or a tree listener it runs then, must
//   not call back into the processor or wait for another thread: it posts the work (QO::MessageThreadPoster).
// - UI-state keys are written through QO::UiState::write and the request conventions beside the key table.
// - Tests use one kit: tests/plugin/ProcessorTestSupport.h for a processor, tests/ui/PixelProbes.h for drawing.
#include "engine/records/ModelData.h"
#include "engine/records/SequenceSourceInfo.h"
#include "sequence/QOSequenceData.h"
#include "sequence/qof/SynthesisNoteRow.h"
#include "ui/editors/InteractiveDialog.h"
#include "ui/editors/PitchFrame.h"

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

namespace QO
{
/** The lyric editor's model; it owns the lyric editor's in-editor dialog (its server role). */
class ILyricEditorModel : public InteractiveDialogServer
{
public:
    ~ILyricEditorModel() override = default;
    /** Copies the sequence into the model; the flag marks it as a new sequence. */
    virtual void setSequenceData (const QOSequenceData& sequence, bool isNewSequence) = 0;
    /** Rebuilds the model's note rows from the synthesized notes of a song (its key as the processor names it for
        pitch edits; empty for none): the lines the panel posts from these rows are that song's. */
    virtual void setSynthesisNotes (const std::vector<DornNote>& notes, const std::string& songKey) = 0;
    /** Changes the "ApplySequenceLyrics" counter so that its listeners always fire. */
    virtual void requestApplySequenceLyrics() = 0;
    /** A render of a song of its own became current (not one of the lyric panel's posts; an empty key for no
        song). Lines the user edited on another song are kept for that song. True when the user has edited lines of
        this song, which they may keep (the panel's own, or those kept for it while other songs were shown, which
        the panel then shows): the caller asks which lyrics apply. Otherwise (nothing edited on it, or the caller
        may not keep them) a question still waiting is put away, and the song's own lyrics are the ones to apply. */
    virtual bool songArrived (const std::string& songKey, bool mayKeepEdits) = 0;
    /** A render of a restored state's song became current (once for a restore). Its lines are the user's edits of
        the song the state names by `editedSongKey`, so a later arrival of that song asks as it would have before the
        state was saved; `songKey` names the song rendered. With an empty `editedSongKey` its lines are the song's
        own; when the state kept lines the user edited on that song among the other songs' (it was saved while the
        song was asked for and had not come), they are its edits now, as at songArrived: true, and the caller asks
        which lyrics apply. Otherwise a question still waiting is put away and nothing is asked. */
    virtual bool songRestored (const std::string& songKey, const std::string& editedSongKey) = 0;
    /** The key of the song whose lines the user has edited and may keep, empty when there is none (message thread,
        or a thread that holds it): what a saved state keeps of the edits besides the lines themselves. */
    virtual std::string getEditedSong() const = 0;
    /** The lines the user edited on songs other than the current one, kept for each song (its key) until it comes
        again, in key order; with `withCurrent`, also the current song's edited lines (under getEditedSong's key).
        The message thread, or a thread that holds it. */
    virtual std::vector<std::pair<std::string, juce::StringArray>> copyKeptSongs (bool withCurrent) const
    {
        juce::ignoreUnused (withCurrent);
        return {};
    }
    /** Replaces the lines kept for other songs by these (a restored state's): keys and lines. Message thread. */
    virtual void replaceKeptSongs (const std::vector<std::pair<std::string, juce::StringArray>>& songs)
    {
        juce::ignoreUnused (songs);
    }
    /** Whether copyEditsAwaitingAnswer has edits to give now (the same threads). */
    virtual bool hasEditsAwaitingAnswer() const { return false; }
    /** While the question which lyrics apply waits on a song whose lines the user edited: the rows and sequence
        the user had when the song came again (the edited lines, which an answer of "Edited lyrics" keeps), true.
        Otherwise false, leaving both as they were. The message thread, or a thread that holds it. */
    virtual bool copyEditsAwaitingAnswer (QOSequenceData& sequence, std::vector<SynthesisNoteRow>& rows) const
    {
        juce::ignoreUnused (sequence, rows);
        return false;
    }

    /** A song the user asked for is on its way (true), or it has come or its build has failed (false): meanwhile the
        model takes no edit of the song shown (its lines post nothing, the question's answers wait). At true, a line
        being typed is first committed to the song it was typed on, while it still posts. Message thread. */
    virtual void setSongOnItsWay (bool onItsWay) { juce::ignoreUnused (onItsWay); }

    /** A copy of the sequence last set, taken under the model's lock (any thread). */
    virtual QOSequenceData copySequenceData() const = 0;
    /** A copy of the note rows, taken under the model's lock (any thread). */
    virtual std::vector<SynthesisNoteRow> copyNoteRows() const = 0;
    /** The note rows as the user has them: with the lines last posted written in while those are the rows they were
        written into (their render may be still to come). Taken under the model's lock (any thread). */
    virtual std::vector<SynthesisNoteRow> copyEditedNoteRows() const { return copyNoteRows(); }
    /** The play position last reported to the model, seconds. */
    virtual double getPlayPosition() const = 0;
    /** Stores a new play position and tells the model's listeners (lyricEditorModelChanged). */
    virtual void setPlayPosition (double seconds) = 0;
};

class IPitchEditorModel
{
public:
    /** The editor's commands, invoked synchronously. */
    static constexpr int buildEditorDataSetCommand = 32769;
    static constexpr int commitUserPitchCommand = 32770;

    virtual ~IPitchEditorModel() = default;
    virtual void beginBusyProcessing() = 0;
    virtual void endBusyProcessing() = 0;
    /** Makes a "TimeBasedPitchSequence" object the edits the next data-set build applies; without an applicable
        frame (a void value included) the committed edits are applied again. */
    virtual void loadTimeBasedPitchSequence (const juce::var& sequence) = 0;
    /** Another song became current (`arriving`, after `leaving`; keys as the processor names songs, empty for none).
        The edits of the song left are kept for it with their history, and the next data-set build applies the
        edits kept for the arriving song with theirs; a song with none kept starts from exactly its own
        "TimeBasedPitchSequence" (void: none) with a new history. A restored state's song (`restored`) starts from
        exactly the sequence given (when it has none, from the edits the state kept for it), and nothing is kept of
        the song left: the state brings the other songs' edits (replaceKeptSongs). */
    virtual void startSongEdits (const std::string& leaving, const std::string& arriving, const juce::var& sequence,
                                 bool restored) = 0;
    /** The edits kept for songs other than the current one that change a frame: each song's key and its
        "TimeBasedPitchSequence" object, in key order (the message thread, or a thread that holds it). */
    virtual std::vector<std::pair<std::string, juce::var>> copyKeptSongs() const = 0;
    /** Replaces every song's kept edits by these: keys and "TimeBasedPitchSequence" objects (a restored state's),
        without history. Message thread. */
    virtual void replaceKeptSongs (const std::vector<std::pair<std::string, juce::var>>& songs) = 0;
    virtual void invokeCommand (int commandId) = 0;
    /** The source and the voice of the last resource the model saw. */
    virtual const SequenceSourceInfo& getLastSeenSource() const = 0;
    virtual const RozovARConfig& getLastSeenConfig() const = 0;
    virtual void setLastSeen (const SequenceSourceInfo& source, const RozovARConfig& config) = 0;
    /** Frames in the model's copy of the pre-computed per-frame list. */
    virtual size_t getNumPreComputedFrames() const = 0;
    /** Empties the undoable pitch and the per-frame edits, tells the listeners, clears the undo history. */
    virtual void clearUserEdits() = 0;

    virtual bool isBusy() const = 0;
    /** Whether strokes, erasures, undo, redo and clear are taken: not while a song the user asked for is on its way
        (the processor sets it). Message thread. */
    virtual void setTakesEdits (bool takes) { juce::ignoreUnused (takes); }
    /** The user's edits laid over the model's curve, one record per frame, copied under the model's lock (any
        thread). */
    virtual std::vector<TimeBasedPitchFrame> copyTimeBasedPitchFrames() const = 0;
    /** Removes every job of the model's job pool, asking a running one to stop, and waits until it has ended. */
    virtual void stopJobs() = 0;
};
}   // namespace QO
