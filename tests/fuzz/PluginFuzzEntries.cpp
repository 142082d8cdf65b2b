#include "tests/fuzz/PluginFuzzEntries.h"

#include "plugin/BlockText.h"
#include "plugin/EditorState.h"
#include "plugin/PitchSequenceJson.h"
#include "plugin/PluginState.h"
#include "plugin/editor/LyricText.h"
#include "plugin/editor/PitchEditAction.h"
#include "sequence/SequenceError.h"
#include "sequence/qof/QOFFile.h"
#include "ui/UiStateKeys.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace qofuzz
{
void pluginState (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return;
    auto trees = QO::UiState::createTrees();

    // The bytes as "editor.dat": one XML block.
    EditorState::restore (data, (int) size, trees.editor, trees.lyricEditor);

    // The bytes as the host's state, read the way the processor restores it.
    juce::var state;
    if (! PluginState::readText (data, (int) size, state))
        return;
    const auto restore = PluginState::interpret (state);
    if (restore.clip)
    {
        juce::MemoryInputStream in (*restore.clip, false);
        std::vector<QO::ImportedNote> notes;
        QO::QOSequenceData sequence;
        try
        {
            QO::readQOF (in, 1, notes, sequence);
        }
        catch (const QO::SequenceError&)
        {
        }
    }
    // Other songs' strokes, read as the pitch editor reads them when their song comes again.
    for (const auto& song : restore.pitchEditsOfOtherSongs)
    {
        const auto sequence = PitchSequenceJson::read (PitchSequenceJson::withFiniteNumbersOnly (song.second));
        for (const auto& record : sequence.recordsForSong (1000))
            if (record.frame < 0 || record.frame >= 1000 || ! std::isfinite (record.newPitch))
                std::abort();
    }
    // Other songs' edited lyric lines, written into a song's rows as "Edited lyrics" writes them when their song
    // comes again: one note per row, whatever the lines.
    for (const auto& song : restore.editedLyricsOfOtherSongs)
    {
        std::vector<QO::LyricNoteRow> rows (4);
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i].noteNumber = i == 1 ? QO::LyricText::restNoteNumber : 60 + (int) i;
        if (QO::LyricText::applyLyricLines (rows, song.second).size() != rows.size())
            std::abort();
    }
    if (restore.parameters != nullptr)
        (void) juce::ValueTree::fromXml (*restore.parameters).getNumChildren();
    if (restore.editorState)
        EditorState::restore (restore.editorState->getData(), (int) restore.editorState->getSize(), trees.editor,
                              trees.lyricEditor);
}

void pitchSequence (const uint8_t* data, size_t size)
{
    // As a song's clip carries them, read as the processor reads them, then applied as a data-set build of a
    // 1,000-frame song applies them: never more frames, never a non-finite pitch, undone exactly.
    const juce::MemoryBlock block (data, size);
    const auto sequence = PitchSequenceJson::read (PitchSequenceJson::fromBlock (block));
    constexpr size_t songFrames = 1000;
    std::mutex mutex;
    auto target = std::make_shared<QO::PitchEditActionTarget> (mutex);
    target->frames.assign (songFrames, { 100.0f, 1.0f, false });
    QO::PitchEditAction action (QO::PitchEditAction::applySequence, sequence.recordsForSong (songFrames), target);
    const bool performed = action.perform();
    if (target->frames.size() != songFrames)
        std::abort();
    for (const auto& f : target->frames)
        if (! std::isfinite (f.pitch))
            std::abort();
    if (performed)
    {
        action.undo();
        for (const auto& f : target->frames)
            if (f.pitch != 100.0f || f.vibrato != 1.0f || f.applicable)
                std::abort();
    }
}
}   // namespace qofuzz
