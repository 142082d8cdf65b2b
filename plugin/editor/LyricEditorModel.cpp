#include "plugin/editor/LyricEditorModel.h"

#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "plugin/editor/LyricEditorInteractiveDialog.h"
#include "ui/UiStateKeys.h"

#include <cstring>

namespace QO
{
namespace Keys = UiStateKeys;

namespace
{
/** The panel's lines of rows, one per voiced row, as it shows them (see LyricEditorView::refillLines). */
juce::StringArray voicedLinesOf (const std::vector<LyricNoteRow>& rows)
{
    juce::StringArray lines;
    if (LyricText::lyricRowsToLines (rows.data(), rows.data() + rows.size(), true, lines))
        return lines;
    std::vector<LyricNoteRow> voiced;
    for (const auto& row : rows)
        if (row.noteNumber != LyricText::restNoteNumber)
            voiced.push_back (row);
    return LyricText::splitLines (LyricText::validText (LyricText::lyricRowsToText (voiced)).trim());
}
}   // namespace

LyricEditorModel::LyricEditorModel (RozovArAudioProcessor& owner)
    : processor (owner)
    , state (UiStateTrees::lyricEditor)
{
    sequence.ticksPerQuarter = 480;
    UiState::writeDefaults (state, UiState::lyricEditorKeys());
    dialog = std::make_unique<LyricEditorInteractiveDialog>();
    dialog->onUserSelect = [this] (LyricEditorInteractiveDialog::UserSelectOption option) { userSelected (option); };
}

LyricEditorModel::~LyricEditorModel() = default;

juce::Component* LyricEditorModel::getDialogComponent()
{
    return dialog.get();
}

void LyricEditorModel::setSequenceData (const QOSequenceData& newSequence, bool askUser)
{
    if (&newSequence != &sequence)
    {
        QOSequenceData copy (newSequence);   // copied outside the lock; swapped in under it
        const std::lock_guard<std::mutex> lock (mutex);
        std::swap (sequence, copy);
        postedSequence.reset();
    }
    if (askUser)
    {
        requestShowDialog();
        UiState::write (state, Keys::isEnableTotalComponent, false);
    }
    processor.getCommandManager().commandStatusChanged();
}

void LyricEditorModel::setSynthesisNotes (const std::vector<DornNote>& notes, const std::string& songKey)
{
    const std::lock_guard<std::mutex> lock (mutex);
    rowsSong = songKey;
    // A render of the notes last posted gives rows that those notes still match, as writing a line into a note
    // that holds it changes nothing; any other rows make the next post write every note.
    bool matches = postedNotesMatchRows && notes.size() == rows.size() && postedSource.notes.size() == notes.size()
                && (notes.empty()
                    || std::memcmp (notes.data(), postedSource.notes.data(), notes.size() * sizeof (DornNote)) == 0);
    const auto& sequenceNotes = sequence.notes;
    const auto numberOf = [&] (size_t i)
    {
        // The sequence's own note numbers while it has notes; past them (or without them) the pitch decides.
        return i < sequenceNotes.size() ? static_cast<int> (sequenceNotes[i].noteNumber)
                                        : LyricText::noteNumberFromPitch (notes[i].pitch);
    };
    if (matches)
    {
        for (size_t i = 0; i < notes.size() && matches; ++i)
            matches = rows[i].noteNumber == numberOf (i);
    }
    rows.clear();
    rows.reserve (notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        rows.push_back ({ notes[i], numberOf (i) });
    postedNotesMatchRows = matches;
    // The own rows of a song that came again with lines kept for it: what the user has until they answer is those
    // rows with the kept lines written in.
    if (hasAwaitedLines && ! hasAwaitedEdits && songKey == song)
    {
        const auto edited = LyricText::applyLyricLines (rows.data(), rows.data() + rows.size(), awaitedLines);
        awaitedRows = rows;
        for (size_t i = 0; i < awaitedRows.size() && i < edited.size(); ++i)
            awaitedRows[i].note = edited[i];
        awaitedSequence = sequence;
        hasAwaitedEdits = true;
    }
}

void LyricEditorModel::requestApplySequenceLyrics()
{
    UiState::requestCommand (state, Keys::applySequenceLyrics);
}

std::vector<LyricNoteRow> LyricEditorModel::editedRowsLocked() const
{
    auto edited = rows;
    if (postedNotesMatchRows && postedSource.notes.size() == rows.size())
        for (size_t i = 0; i < rows.size(); ++i)
            edited[i].note = postedSource.notes[i];
    return edited;
}

juce::StringArray LyricEditorModel::currentEditedLines() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return hasAwaitedLines ? awaitedLines : voicedLinesOf (editedRowsLocked());
}

bool LyricEditorModel::songArrived (const std::string& songKey, bool mayKeepEdits)
{
    if (songKey != song)
    {
        // The lines edited on the song left stay with it until it comes again.
        if (linesEdited && ! song.empty())
            keptSongs[song] = currentEditedLines();
        linesEdited = false;
        song = songKey;
    }
    if (mayKeepEdits && linesEdited)
    {
        // The same song again: its own rows come next; until the user answers, what they had is the edited lines
        // (a restored song's are the rows as they rendered). A question asked again keeps what the first one found.
        const std::lock_guard<std::mutex> lock (mutex);
        if (! hasAwaitedLines)
        {
            awaitedRows = editedRowsLocked();
            awaitedLines = voicedLinesOf (awaitedRows);
            awaitedSequence = sequence;
            hasAwaitedEdits = hasAwaitedLines = true;
        }
        return true;
    }
    linesEdited = false;
    const auto kept = mayKeepEdits ? keptSongs.find (songKey) : keptSongs.end();
    if (kept == keptSongs.end())
    {
        // A question asked about the song before has no answer left to give: this song's own lyrics apply.
        if (isInInteractiveState())
            endQuestion();
        return false;
    }
    askOverKeptLines (kept);
    return true;
}

void LyricEditorModel::askOverKeptLines (std::map<std::string, juce::StringArray>::iterator kept)
{
    // A song whose lines the user edited before other songs came: the panel shows those lines while the question
    // waits, and they are written into the song's own rows once those have come. They are its one set of edits.
    {
        const std::lock_guard<std::mutex> lock (mutex);
        awaitedLines = std::move (kept->second);
        hasAwaitedLines = true;
        awaitedRows = {};
        awaitedSequence = {};
        hasAwaitedEdits = false;
    }
    keptSongs.erase (kept);
    linesEdited = true;
    requestApplySequenceLyrics();
}

bool LyricEditorModel::songRestored (const std::string& songKey, const std::string& editedSongKey)
{
    song = editedSongKey.empty() ? songKey : editedSongKey;
    linesEdited = ! editedSongKey.empty();
    if (isInInteractiveState())
        endQuestion();
    const auto kept = keptSongs.find (song);
    if (kept == keptSongs.end())
        return false;
    if (linesEdited)
    {
        keptSongs.erase (kept);   // the restored lines are this song's edits
        return false;
    }
    // The state was saved while this song was asked for, with the lines the user had edited on it kept among the
    // other songs': it comes now, as it would have then.
    askOverKeptLines (kept);
    return true;
}

std::vector<std::pair<std::string, juce::StringArray>> LyricEditorModel::copyKeptSongs (bool withCurrent) const
{
    auto songs = keptSongs;
    if (withCurrent && linesEdited && ! song.empty())
        songs[song] = currentEditedLines();
    return { songs.begin(), songs.end() };
}

void LyricEditorModel::replaceKeptSongs (const std::vector<std::pair<std::string, juce::StringArray>>& songs)
{
    keptSongs = { songs.begin(), songs.end() };
}

bool LyricEditorModel::copyLinesAwaitingAnswer (juce::StringArray& lines) const
{
    if (! isInInteractiveState() || ! linesEdited)
        return false;
    const std::lock_guard<std::mutex> lock (mutex);
    if (! hasAwaitedLines)
        return false;
    lines = awaitedLines;
    return true;
}

bool LyricEditorModel::hasEditsAwaitingAnswer() const
{
    if (! isInInteractiveState() || ! linesEdited)
        return false;
    const std::lock_guard<std::mutex> lock (mutex);
    return hasAwaitedEdits;
}

bool LyricEditorModel::copyEditsAwaitingAnswer (QOSequenceData& sequenceOut,
                                                std::vector<SynthesisNoteRow>& rowsOut) const
{
    if (! hasEditsAwaitingAnswer())
        return false;
    const std::lock_guard<std::mutex> lock (mutex);
    sequenceOut = awaitedSequence;
    rowsOut = awaitedRows;
    return true;
}

std::vector<LyricNoteRow> LyricEditorModel::getVoicedNoteRows() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    std::vector<LyricNoteRow> voiced;
    voiced.reserve (rows.size());
    for (const auto& row : rows)
        if (row.noteNumber != LyricText::restNoteNumber)
            voiced.push_back (row);
    return voiced;
}

bool LyricEditorModel::getVoicedLyricLines (juce::StringArray& lines, const juce::StringArray* previous) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return LyricText::lyricRowsToLines (rows.data(), rows.data() + rows.size(), true, lines, previous);
}

bool LyricEditorModel::voicedRowsHoldLines (const juce::StringArray& lines) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return LyricText::rowsHoldLines (rows.data(), rows.data() + rows.size(), true, lines);
}

QOSequenceData LyricEditorModel::copySequenceData() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return sequence;
}

std::vector<SynthesisNoteRow> LyricEditorModel::copyNoteRows() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return rows;
}

std::vector<SynthesisNoteRow> LyricEditorModel::copyEditedNoteRows() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return editedRowsLocked();
}

std::vector<DornNote> LyricEditorModel::copyEditedNotes() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return postedSource.notes;
}

void LyricEditorModel::setPlayPosition (double seconds)
{
    if (! (seconds != playPosition))   // NaN on either side counts as a change
        return;
    playPosition = seconds;
    listeners.call ([] (Listener& l) { l.lyricEditorModelChanged(); });
}

void LyricEditorModel::setSongOnItsWay (bool onItsWay)
{
    if (onItsWay == songOnItsWay)
        return;
    if (onItsWay)
        listeners.call ([] (Listener& l) { l.editsEnding(); });
    songOnItsWay = onItsWay;
    dialog->setAnswersEnabled (! onItsWay);
    listeners.call ([] (Listener& l) { l.takesEditsChanged(); });
}

void LyricEditorModel::userSelected (int option)
{
    // The question is about the song shown: while another song the user asked for is on its way it waits (an answer
    // that kept the edited lines would post them in place of that song).
    if (songOnItsWay)
        return;
    if (option == LyricEditorInteractiveDialog::EditedLyrics && linesEdited)
    {
        UiState::requestCommand (state, Keys::applyEditedLyrics);
    }
    else if (option == LyricEditorInteractiveDialog::EditedLyrics
             || option == LyricEditorInteractiveDialog::SequenceLyrics)
    {
        // The song's own lyrics: chosen, or all there is to keep when nothing was edited on this song. No copy of
        // the song's edits is left to come back.
        linesEdited = false;
        keptSongs.erase (song);
        requestApplySequenceLyrics();
    }
    endQuestion();
    processor.getCommandManager().commandStatusChanged();
}

void LyricEditorModel::endQuestion()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        awaitedLines = {};
        awaitedRows = {};
        awaitedSequence = {};
        hasAwaitedEdits = hasAwaitedLines = false;
    }
    requestHideDialog();
    UiState::write (state, Keys::isEnableTotalComponent, true);
}

void LyricEditorModel::applyListLines (const juce::StringArray& lines)
{
    // Lines without a line break, the last one not empty, are the lines of their text already. A line that is
    // still the string applied last time was read then.
    const bool sharesApplied = appliedLinesHoldNoBreak && lines.size() == appliedLines.size();
    bool asTheyAre = lines.isEmpty() || lines[lines.size() - 1].isNotEmpty();
    const juce::String* applied = appliedLines.begin();
    const juce::String* line0 = lines.begin();
    const int count = lines.size();
    for (int k = sharesApplied ? LyricText::firstUnshared (line0, applied, 0, count) : 0; k < count && asTheyAre;
         k = sharesApplied ? LyricText::firstUnshared (line0, applied, k + 1, count) : k + 1)
        asTheyAre = std::strpbrk (LyricText::bytesOf (line0[k]), "\r\n") == nullptr;
    if (asTheyAre)
        applyLines (lines, true);   // the list's own lines, not a copy of them
    else
        applyLines (LyricText::splitLines (lines.joinIntoString ("\r\n")), true);
}

void LyricEditorModel::applyLines (const juce::StringArray& lines)
{
    applyLines (lines, false);
}

void LyricEditorModel::applyLines (const juce::StringArray& lines, bool holdNoLineBreak)
{
    if (songOnItsWay)
        return;   // a post now would take the place of the song asked for
    {
        // The notes are made from the rows in place, under the lock that guards them, straight into the source
        // posted, which keeps its storage from one post to the next; the sequence is copied once per sequence.
        const std::lock_guard<std::mutex> lock (mutex);
        if (! (postedNotesMatchRows
               && LyricText::applyChangedLyricLines (rows.data(), rows.data() + rows.size(), lines, appliedLines,
                                                     postedSource.notes)))
        {
            LyricText::applyLyricLines (rows.data(), rows.data() + rows.size(), lines, postedSource.notes);
            appliedLines = lines;
            postedNotesMatchRows = true;
        }
        appliedLinesHoldNoBreak = holdNoLineBreak;   // either way the applied lines are these lines now
        if (postedSequence == nullptr)
            postedSequence = std::make_shared<QOSequenceData> (sequence);
        postedSource.sequenceData = postedSequence;
        postedSource.type = SequenceSourceType::DornNote;
        postedSource.filePath = kLyricEditorSourcePath;
        postedSource.trackNumber = 1;
        postedSource.songKey = rowsSong;   // the lines are those of the song the rows show
    }
    if (onPosting != nullptr)
        onPosting();
    processor.getSequenceSourceInfoPostman().loadSequenceSource (postedSource, SequenceSourceOrigin::Editor, 0);
    processor.lyricPanelPosted();
}
}   // namespace QO
