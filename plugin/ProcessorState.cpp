// The plug-in state: what the host keeps of an instance in its project (the chosen voice, the sequence by
// reference or as clip bytes, the musical view's scroll ranges, the public parameters and the editor's state) as
// one JSON text, and its restore.
#include "engine/runtime/RenderResource.h"
#include "plugin/BlockText.h"
#include "plugin/MessageThreadHold.h"
#include "plugin/PitchSequenceJson.h"
#include "plugin/PluginState.h"
#include "plugin/ProfilerDiagnostics.h"
#include "plugin/QOFExport.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "sequence/SequenceError.h"
#include "sequence/qof/QOFFile.h"
#include "ui/UiStateKeys.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace
{
const QO::EditorStateKey* const editorScrollRanges[4] = {
    &QO::UiStateKeys::horizontalScrollRangeStart,
    &QO::UiStateKeys::horizontalScrollRangeEnd,
    &QO::UiStateKeys::verticalScrollRangeStart,
    &QO::UiStateKeys::verticalScrollRangeEnd,
};

juce::String textOf (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

/** An editor-state number, or 0 when it is not a finite number. */
double numberOf (const juce::var& value)
{
    const double number = (double) value;
    return std::isfinite (number) ? number : 0.0;
}

/** A model file the restore may build from: an absolute path of an existing file this process can read. */
bool isReadableModelFile (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return false;
    const juce::File file (path);
    return file.existsAsFile() && file.hasReadAccess();
}

bool namesExistingFile (const std::string& path)
{
    const auto text = textOf (path);
    return juce::File::isAbsolutePath (text) && juce::File (text).existsAsFile();
}
}   // namespace

//==============================================================================
void RozovArAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Hosts save and restore on a thread of their own; the trees and editor models read and written here belong to
    // the message thread, whose timers and posted steps write them too, so it waits meanwhile.
    const MessageThreadHold messageThreadHold;
    const std::lock_guard<std::mutex> lock (processorMutex);

    // The parameters (flushed and copied under the state's lock), the voice-bank choice and the editor state.
    juce::MemoryBlock parametersBlock;
    auto copy = parameters.copyState();
    parameterVersion->prepareParametersForSave (copy);   // a tree of another type is left as it is
    if (const auto xml = copy.createXml())
        copyXmlToBinary (*xml, parametersBlock);

    juce::MemoryBlock loadingBlock;
    loadingService->getStateInformation (loadingBlock);

    juce::MemoryBlock editorBlock;
    buildEditorState (editorBlock);

    auto* object = new juce::DynamicObject();
    const juce::var state (object);
    object->setProperty (PluginState::Keys::loadingState, BlockText::encode (loadingBlock));

    // The sequence being rendered, by reference or, when it lives only here or carries edits, as clip bytes. While
    // a newer build is pending (a restore the host saves again at once) its sequence is the one to keep.
    const auto snapshot = engine->takeSnapshot();
    const auto& resource = snapshot.resource;
    const bool useRequested = resource == nullptr || resource->jobSerial != snapshot.newestJobSerial;
    const bool edited = ! useRequested && snapshot.hasApplicableUserEdits;
    // While the lyric question waits on a song whose lines the user edited, what the user has is those lines: they
    // are kept as the lyric panel's clip of that song, so the restored song has them and asks again when opened.
    const auto* source = useRequested ? &snapshot.requestedSource : &resource->preComputeData->source;
    SequenceSourceInfo awaitedLines;
    if (! useRequested && lyricEditorModel != nullptr && lyricEditorModel->hasEditsAwaitingAnswer())
    {
        awaitedLines.type = SequenceSourceType::DornNote;
        awaitedLines.filePath = kLyricEditorSourcePath;
        awaitedLines.trackNumber = 1;
        awaitedLines.songKey = pitchEditsSong;
        source = &awaitedLines;
    }
    const auto& rendered = *source;
    const auto clipText = [this]
    {
        juce::String text;
        QO::writeQOFAsBase64 (text, *this);
        return text;
    };
    juce::String editQof, sequenceFilePath;
    bool clipOfEdits = false;   // the clip holds the pitch editor's edits
    if (rendered.filePath == kHostInternalSourcePath)
    {
        editQof = clipText();
        clipOfEdits = true;
        sequenceFilePath = kHostInternalSourcePath;
    }
    else if (rendered.type == SequenceSourceType::MemoryBlock && rendered.sequenceData == nullptr)
    {
        // Clip bytes no voice has read yet (none is loaded): kept as they came, never replaced by an empty clip.
        editQof = BlockText::encode (rendered.memoryBlock);
    }
    else if (rendered.type == SequenceSourceType::DornNote || rendered.type == SequenceSourceType::MemoryBlock
             || edited)
    {
        editQof = clipText();
        clipOfEdits = true;
    }
    else
    {
        sequenceFilePath = textOf (rendered.filePath);
    }
    object->setProperty (PluginState::Keys::editQof, editQof);
    object->setProperty (PluginState::Keys::sequenceFilePath, sequenceFilePath);
    object->setProperty (PluginState::Keys::sequenceName, textOf (rendered.fileName));
    object->setProperty (PluginState::Keys::track, rendered.trackNumber);

    // The lyric panel's clip holds lines the user edited on a song: which song, so that opening it again after a
    // restore asks which lyrics apply, as it would have now. Until a restored song has come, its state's mark holds.
    bool editedLinesInClip = false;
    if (rendered.filePath == kLyricEditorSourcePath && editQof.isNotEmpty())
    {
        const auto editedSong = restoredEditedSongPending ? restoredEditedSong
                              : lyricEditorModel != nullptr ? lyricEditorModel->getEditedSong()
                                                            : std::string();
        std::string editedPath;
        int editedTrack = 1;
        if (PluginState::splitSongKey (editedSong, editedPath, editedTrack) && ! editedPath.empty())
        {
            object->setProperty (PluginState::Keys::editedLyricsFilePath, textOf (editedPath));
            object->setProperty (PluginState::Keys::editedLyricsTrack, editedTrack);
            editedLinesInClip = true;
        }
    }

    // The lines the user edited on the songs left, each song's own, so that opening it again after a restore asks
    // which lyrics apply as it would have now; so are those of the song shown when the state keeps no clip of them
    // (another song asked for that has not come or could not be read). Until a restored song has come, the model's
    // own song is the one before the restore: only the kept songs the state brought count.
    if (lyricEditorModel != nullptr)
    {
        juce::Array<juce::var> others;
        for (const auto& [key, lines] :
             lyricEditorModel->copyKeptSongs (! restoredEditedSongPending && ! editedLinesInClip))
        {
            std::string path;
            int track = 1;
            if (! PluginState::splitSongKey (key, path, track) || path.empty() || path == kLyricEditorSourcePath
                || path == kHostInternalSourcePath)
                continue;
            auto* song = new juce::DynamicObject();
            others.add (juce::var (song));
            song->setProperty (PluginState::Keys::editedLyricsFilePath, textOf (path));
            song->setProperty (PluginState::Keys::editedLyricsTrack, track);
            juce::Array<juce::var> texts;
            for (const auto& line : lines)
                texts.add (line);
            song->setProperty (PluginState::Keys::editedLyricsLines, texts);
        }
        if (! others.isEmpty())
            object->setProperty (PluginState::Keys::editedLyricsOfOtherSongs, others);
    }

    // A clip made of a song file's pitch strokes (the file's own render, the lyric panel's post of it, or a restored
    // clip of it): which file and track, so that opening it again after a restore keeps them as it would have now.
    if (editQof.isNotEmpty() && sequenceFilePath.isEmpty())
    {
        std::string strokesPath;
        int strokesTrack = 1;
        if (PluginState::splitSongKey (pitchSongOf (rendered), strokesPath, strokesTrack) && ! strokesPath.empty()
            && strokesPath != kLyricEditorSourcePath && strokesPath != kHostInternalSourcePath)
        {
            object->setProperty (PluginState::Keys::pitchEditsFilePath, textOf (strokesPath));
            object->setProperty (PluginState::Keys::pitchEditsTrack, strokesTrack);
        }
    }

    // The strokes of the songs the user drew on here and left: each song's own, so that opening it again after a
    // restore keeps them as it would have now. So are those of the song shown when the state keeps no clip of them
    // (another song asked for that has not come or could not be read, a build of it still to end). The lyric
    // panel's marker names no song a restore could open.
    if (pitchEditorModel != nullptr)
    {
        auto kept = pitchEditorModel->copyKeptSongs();
        if (! (clipOfEdits && pitchSongOf (rendered) == pitchEditsSong))
        {
            const auto frames = pitchEditorModel->copyTimeBasedPitchFrames();
            if (std::any_of (frames.begin(), frames.end(), [] (const auto& f) { return f.applicable; }))
                kept.emplace_back (pitchEditsSong, PitchSequenceJson::build (frames)["TimeBasedPitchSequence"]);
        }
        juce::Array<juce::var> others;
        for (const auto& [key, sequence] : kept)
        {
            std::string path;
            int track = 1;
            if (! PluginState::splitSongKey (key, path, track) || path.empty() || path == kLyricEditorSourcePath)
                continue;
            auto* song = new juce::DynamicObject();
            others.add (juce::var (song));
            song->setProperty (PluginState::Keys::pitchEditsFilePath, textOf (path));
            song->setProperty (PluginState::Keys::pitchEditsTrack, track);
            song->setProperty (PluginState::Keys::timeBasedPitchSequence, sequence);
        }
        if (! others.isEmpty())
            object->setProperty (PluginState::Keys::pitchEditsOfOtherSongs, others);
    }

    // The scroll ranges, refreshed from the editor state. While a restored window waits for its song, the view
    // shows it cut down to the placeholder's limits: the window the state brought is the one to keep.
    for (int i = 0; i < 4; ++i)
    {
        if (! viewWindowWaitsForSong)
            scrollRangeCache[i] = numberOf (editorState.getProperty (editorScrollRanges[i]->name, 0.0));
        object->setProperty (PluginState::Keys::scrollRanges[i], scrollRangeCache[i]);
    }

    object->setProperty (PluginState::Keys::parameters, BlockText::encode (parametersBlock));
    object->setProperty (PluginState::Keys::editorState, BlockText::encode (editorBlock));

    const auto text = juce::JSON::toString (state, false, 15);
    destData.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void RozovArAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const MessageThreadHold messageThreadHold;   // as for the save
    const std::lock_guard<std::mutex> lock (processorMutex);

    juce::var state;
    if (! PluginState::readText (data, sizeInBytes, state))
        return;   // not JSON, or text the outside-JSON guard refuses: nothing changes

    engine->setRestoringState (true);

    // The audio thread only tries this lock: the silencing commands wait until the whole restore is done.
    const juce::ScopedLock queueLock (midiCommandQueue.getLock());
    midiCommandQueue.addIfAbsent (ClearNoteEvents);
    midiCommandQueue.addIfAbsent (SilenceAllNotes);

    const auto restore = PluginState::interpret (state);

    // The sequence source.
    SequenceSourceInfo source;
    source.fileName = restore.sequenceName.toStdString();
    source.trackNumber = restore.track;
    switch (restore.sequence)
    {
        case PluginState::Restore::Sequence::hostTrack:
            source.type = SequenceSourceType::HostInternal;
            source.filePath = kHostInternalSourcePath;
            if (restore.clip)
            {
                // The edits saved with the host's own track come back into the processor's sequence; a damaged
                // clip leaves it as it was.
                juce::MemoryInputStream in (*restore.clip, false);
                std::vector<QO::ImportedNote> notes;
                auto sequence = std::make_shared<QO::QOSequenceData> (*currentSequence);
                try
                {
                    QO::readQOF (in, 1, notes, *sequence);
                    currentSequence = std::move (sequence);
                }
                catch (const QO::SequenceError&)
                {
                }
            }
            break;
        case PluginState::Restore::Sequence::clip:
            source.type = SequenceSourceType::MemoryBlock;
            source.filePath = kLyricEditorSourcePath;
            if (restore.clip)
                source.memoryBlock = *restore.clip;
            // The clip counts as the song file its strokes were drawn on, so opening the file again keeps them.
            if (! restore.pitchEditsSongPath.empty())
                source.songKey = PluginState::songKey (restore.pitchEditsSongPath, restore.pitchEditsTrack);
            break;
        case PluginState::Restore::Sequence::file:
            source.type = SequenceSourceType::File;
            source.filePath = restore.sequenceFilePath.toStdString();
            break;
        case PluginState::Restore::Sequence::none: source.type = SequenceSourceType::Null; break;
    }
    const auto serialBefore = engine->getNewestJobSerial();
    postman->loadSequenceSource (source, SequenceSourceOrigin::PluginState, 0);
    const bool songRequested = engine->getNewestJobSerial() != serialBefore;
    if (songRequested)
    {
        // Its render brings the state's pitch edits, and the marks of its edited lyric lines.
        restoredSongSerial = engine->getNewestJobSerial();
        restoredEditedSong = restore.editedLyricsSong;
        restoredEditedSongPending = true;
        restoredPitchSong = pitchSongOf (source);
    }
    // The strokes and the edited lines of the other songs the state's instance kept replace those kept here.
    if (pitchEditorModel != nullptr)
        pitchEditorModel->replaceKeptSongs (restore.pitchEditsOfOtherSongs);
    if (lyricEditorModel != nullptr)
        lyricEditorModel->replaceKeptSongs (restore.editedLyricsOfOtherSongs);

    // What the engine now works on.
    const auto engineSource = postman->getEngineSequenceSourceInfo();
    if (engineSource.filePath == kHostInternalSourcePath || engineSource.filePath == kLyricEditorSourcePath
        || namesExistingFile (engineSource.filePath))
        engine->setRestoringState (true);
    ProfilerDiagnostics::writeEngineSource (profilerState, engineSource);
    const auto resource = engine->getCurrentResource();
    static const RozovAR::Resource::PreComputeData noPreCompute;
    const auto& pre = resource != nullptr ? *resource->preComputeData : noPreCompute;
    ProfilerDiagnostics::writePreCompute (profilerState, pre);

    if (! engineSource.filePath.empty() && engineSource.filePath != kHostInternalSourcePath
        && (engineSource.filePath != pre.source.filePath || engineSource.fileName != pre.source.fileName
            || engineSource.trackNumber != pre.source.trackNumber))
        restoredSequencePending.store (true);

    // The scroll ranges; a change asks the musical view to take them over.
    bool scrollChanged = false;
    for (size_t i = 0; i < restore.scrollRanges.size(); ++i)
        if (const auto value = restore.scrollRanges[i]; value && *value != scrollRangeCache[i])
        {
            scrollRangeCache[i] = *value;
            scrollChanged = true;
        }
    restoredViewWindow = false;
    for (const auto& value : restore.scrollRanges)
        restoredViewWindow = restoredViewWindow || (value && *value != 0.0);
    // A window for a song still to be built is taken again once the song has frames (renderResourceChanged).
    viewWindowWaitsForSong = restoredViewWindow && songRequested && ! engineSource.filePath.empty();
    restoredSongPath = engineSource.filePath;
    restoredSongTrack = engineSource.trackNumber;
    if (scrollChanged)
    {
        for (int i = 0; i < 4; ++i)
            QO::UiState::write (editorState, *editorScrollRanges[i], scrollRangeCache[i]);
        QO::UiState::write (editorState, QO::UiStateKeys::isShouldInvokeLoadMusicalViewParam, true);
        QO::UiState::write (editorState, QO::UiStateKeys::isShouldInvokeResetScrollBarRange, true);
    }
    else
    {
        QO::UiState::write (editorState, QO::UiStateKeys::isShouldInvokeLoadMusicalViewParam, false);
    }

    // A model named directly.
    if (isReadableModelFile (restore.modelFilePath))
    {
        RozovARConfig config;
        config.modelFilePath = restore.modelFilePath;
        config.modelName = restore.modelName;
        config.flag = false;
        config.singerStyleIndex = -1;
        engine->requestBuildWithConfig (config);
    }

    // The voice bank and singer style, requested at once when a scan has finished, else when it ends.
    if (restore.loadingState && ! restore.loadingState->isEmpty())
        loadingService->setStateInformation (restore.loadingState->getData(), (int) restore.loadingState->getSize());

    // A synchronous voice load above has taken the flag if it needed it; it never outlives the restore.
    restoredSequencePending.store (false);

    // The public parameters, normalised against the current ones.
    if (restore.parameters != nullptr)
    {
        auto saved = juce::ValueTree::fromXml (*restore.parameters);
        parameterVersion->restoreParameters (saved);
        // With a voice choice restored, the saved "singerStyle" is that choice's index: it picks no style of the
        // voice loaded before, which would replace the restored choice while it waits for its voice.
        const ThreadMarks::Scope echo (singerStyleEchoes, restore.loadingState && ! restore.loadingState->isEmpty());
        parameters.replaceState (saved);
    }

    // The editor state; then the queued commands may run.
    if (restore.editorState)
        restoreEditorState (restore.editorState->getData(), (int) restore.editorState->getSize());
}
