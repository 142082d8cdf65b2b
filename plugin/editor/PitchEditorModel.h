#pragma once
// The pitch editor's model: for the render resource the editor shows it holds the note pitch, the synthesized
// pitch of the last data-set build, the committed (user-modification) pitch, the undoable pitch with its undo
// history and the edit tree the canvas draws. The edit tree's content is kept as one pitch and mark per frame; its
// elements (a tree node per frame) exist only while a canvas holds the tree, or after it was asked for until the
// next data set. Pencil strokes and eraser spans become undoable edits that are
// committed into the engine's current resource, where the audio thread sings them from its next block.
//
// Threads: everything runs on the message thread except the data-set build's computation (a lane of its own on
// the build workers the process shares with the engines) and the readers of copyTimeBasedPitchFrames. The model
// mutex guards the curves and the pending sequence; it is never held while the engine's lock is taken (the
// processor calls in holding that lock).
#include "plugin/editor/PitchEditAction.h"
#include "plugin/editor/EditorModelInterfaces.h"
#include "ui/editors/IViewToModelProcessDelegate.h"
#include "ui/editors/PitchEditorModelListener.h"
#include "ui/editors/PitchFrame.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <optional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/RozovAREngine.h"
#include "engine/runtime/SharedBuildWorkers.h"

class RozovArAudioProcessor;

namespace QO
{
class PitchEditorModel : public IViewToModelProcessDelegate,
                         public juce::ChangeListener,
                         public IPitchEditorModel,
                         public std::enable_shared_from_this<PitchEditorModel>
{
public:
    using Listener = PitchEditorModelListener;
    class EditorDataSetBuildJob;

    /** The undo history's limits: 30000 units of 10 per step keep the newest 3000 steps. */
    static constexpr int undoUnits = 30000;
    static constexpr int undoMinimumTransactions = 30;
    /** The data-set job's row buffer: a pitch model with a longer curve row gets no synthesized pitch. */
    static constexpr int maxCurveStride = 1024;

    /** Made by the processor in its constructor, before its UI-state trees: the model makes "pitch_editor".
        Hold it in a shared pointer (its jobs reach it weakly). */
    explicit PitchEditorModel (RozovArAudioProcessor& processor);
    ~PitchEditorModel() override;

    //==============================================================================
    // The canvas's delegate (message thread).
    void processDrawnPath (juce::Rectangle<int> canvasBounds, const juce::Array<juce::Point<float>>& points,
                           ViewRange viewRange) override;
    void processErasedRange (juce::Rectangle<int> canvasBounds, juce::Range<int> erasedPixels,
                             ViewRange viewRange) override;
    /** The edit tree, its elements built from the frames when they are not. */
    const juce::ValueTree& getEditorDataSet() override;
    void holdEditorDataSet() override;
    /** The last release drops the tree's elements. */
    void releaseEditorDataSet() override;
    /** Whether the edit tree's elements exist now. */
    bool hasEditTreeElements() const noexcept { return editTree.getNumChildren() > 0; }
    bool isBusyProcessing() override { return busy.load(); }
    bool takesEdits() override { return takingEdits.load(); }

    /** The undo manager's change messages: "IsEnableUndo", "IsEnableRedo", "IsEnableCommit". */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    // The processor's view of the model.
    void beginBusyProcessing() override;
    void endBusyProcessing() override;
    /** A "TimeBasedPitchSequence" object becomes the pending sequence when it has an applicable frame;
        otherwise (void included) the committed pitch does, so the next build applies it again. */
    void loadTimeBasedPitchSequence (const juce::var& sequence) override;
    /** Another song: the undoable pitch and its history are kept for the song left, and those kept for the arriving
        song come back (its undoable pitch becomes the pending sequence, which adds no step); otherwise the sequence
        a restored state brought for the song, or exactly the sequence given (void: none; for a restored state's
        song the sequence given first), becomes the pending sequence, with a new history. */
    void startSongEdits (const std::string& leaving, const std::string& arriving, const juce::var& sequence,
                         bool restored) override;
    std::vector<std::pair<std::string, juce::var>> copyKeptSongs() const override;
    void replaceKeptSongs (const std::vector<std::pair<std::string, juce::var>>& songs) override;
    /** Invokes one of the command target's commands directly, synchronously. */
    void invokeCommand (int commandId) override;
    const SequenceSourceInfo& getLastSeenSource() const override { return lastSource; }
    const RozovARConfig& getLastSeenConfig() const override { return lastConfig; }
    void setLastSeen (const SequenceSourceInfo& source, const RozovARConfig& config) override;
    /** The note pitch's length. */
    size_t getNumPreComputedFrames() const override;
    /** Empties the undoable pitch, tells the listeners (last first) and clears the undo history. */
    void clearUserEdits() override;
    bool isBusy() const override { return busy.load(); }
    void setTakesEdits (bool takes) override { takingEdits.store (takes); }
    /** The commit's merged curve: the synthesized pitch with pitch and applicable of the undoable pitch. */
    std::vector<PitchFrame> copyTimeBasedPitchFrames() const override;
    /** Removes every job, asking a running one to stop, and waits until it has ended (no time-out). */
    void stopJobs() override;

    //==============================================================================
    /** Merges the undoable pitch into the synthesized pitch and installs it in the engine's current resource. */
    void commitEdits();
    /** Rebuilds the edit tree, every frame unedited at the synthesized pitch, and grows the undoable pitch. */
    void clearEdits();
    /** Starts a data-set build for the engine's current resource; nothing without one. */
    void buildEditorDataSet();
    /** Sends undoablePitchChanged to every listener. */
    void notifyUndoablePitchChanged();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Copies taken under the model mutex.
    std::vector<float> getNotePitch() const;
    std::vector<PitchFrame> getSynthesizedPitch() const;
    std::vector<PitchFrame> getUserModificationPitch() const;
    std::vector<PitchFrame> getUndoablePitch() const;
    /** The pending sequence's frame count (0: nothing pending). */
    int64_t getPendingFrameCount() const;
    /** Semitones: the public parameter "key". */
    int getPitchOffset() const noexcept { return pitchOffset; }

    juce::ValueTree& getStateTree() noexcept { return stateTree; }
    RozovArAudioProcessor& getProcessor() noexcept { return processor; }
    /** The current song's history (another song's when another song becomes current). */
    juce::UndoManager& getUndoManager() noexcept { return *undoManager; }
    std::weak_ptr<PitchEditActionTarget> getEditTarget() const { return editTarget; }
    /** Data-set jobs added and not yet ended, the running one included. */
    int getNumJobs() const { return jobs.getNumJobs(); }

    /** What a data-set build computes off the message thread. */
    struct DataSet
    {
        std::vector<float> notePitch;
        std::vector<PitchFrame> synthesizedPitch;
        std::vector<PitchFrame> userModificationPitch;
        juce::ValueTree editData;   ///< "PitchSequenceEditData", built detached when asked for
    };
    /** The controls a build reads on the message thread when it starts. */
    struct BuildControls
    {
        int styleIndex = 0;
        float expressionTerm = 0.0f, powerTerm = 0.0f, fuzziness = 0.0f;
        /** The build makes the edit tree's elements too (a canvas holds the tree). */
        bool withEditTree = true;
    };
    /** The data-set job's computation (its own thread): the resource's note pitch, the committed frames given,
        and the synthesized pitch of the voice's own generator run over every row of the resource's curve (empty
        when the voice cannot be loaded or run). Nothing when shouldStop answered true. */
    static std::optional<DataSet> computeDataSet (const RozovAREngine::RenderResource& resource,
                                                  std::vector<PitchFrame> committedFrames,
                                                  const BuildControls& controls,
                                                  const std::function<bool()>& shouldStop);
    /** The data-set build's message-thread share: stores the curves, attaches the edit tree, applies a pending
        sequence (and commits), notifies and ends the busy state. */
    void applyDataSet (DataSet& results);
    /** The target the model's own commits go through (the processor's); without one it commits itself. */
    void setCommandTarget (juce::ApplicationCommandTarget* target) noexcept { commandTarget = target; }

private:
    friend class EditorDataSetBuildJob;
    void publishDataSet (uint64_t generation, DataSet& results);
    /** Every frame of the edit tree unedited at the synthesized pitch; the elements (given, or made here) are
        attached only while a canvas holds the tree. */
    void rebuildEditTree (juce::ValueTree editData);
    /** Writes one frame of the edit tree, and its element when the elements exist. */
    void setEditFrame (int frame, float pitchCent, bool edited);
    void invokeCommit();
    /** Calls every listener, the last added first; a listener may leave during the call. */
    template <typename Call>
    void callListeners (Call&& call)
    {
        for (size_t i = listeners.size(); i > 0; --i)
            if (i - 1 < listeners.size())
                call (*listeners[i - 1]);
    }
    /** Pixels to frames: the geometry the input came with is usable. */
    static bool isUsable (juce::Rectangle<int> canvasBounds, const ViewRange& range);

    RozovArAudioProcessor& processor;
    mutable std::mutex mutex;
    std::vector<PitchFrame> synthesizedPitch;          // under mutex
    std::vector<PitchFrame> userModificationPitch;     // under mutex
    std::vector<float> notePitch;                      // under mutex
    juce::ValueTree stateTree;
    std::vector<Listener*> listeners;
    int pitchOffset = 0;
    std::unique_ptr<juce::Slider> keySlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> keyAttachment;
    PitchSequence pendingSequence;                     // under mutex
    juce::ValueTree editTree;
    std::vector<EditTreeFrame> editFrames;   // the edit tree's content, whether or not its elements exist
    bool hasEditData = false;                // a data set was applied: the tree has its data child when built
    int editTreeHolders = 0;
    static std::unique_ptr<juce::UndoManager> makeHistory();
    std::unique_ptr<juce::UndoManager> undoManager = makeHistory();
    /** What is kept of a song that is not the current one, by its key: the undoable pitch and the history it had
        when it was left, or the "TimeBasedPitchSequence" object a restored state brought for it (message thread). */
    struct KeptSong
    {
        std::shared_ptr<PitchEditActionTarget> target;
        std::unique_ptr<juce::UndoManager> history;
        juce::var sequence;
    };
    std::map<std::string, KeptSong> keptSongs;
    std::atomic<bool> busy { false };
    /** False while a song the user asked for is on its way: strokes, erasures and the menu's edits are refused. */
    std::atomic<bool> takingEdits { true };
    SequenceSourceInfo lastSource;
    RozovARConfig lastConfig;
    std::shared_ptr<PitchEditActionTarget> editTarget;
    juce::ApplicationCommandTarget* commandTarget = nullptr;
    /** Bumped by every build request: a job publishes only while its generation is the newest. */
    uint64_t buildGeneration = 0;
    /** Frames a stroke touched, marked with the stroke's number (no clearing between strokes). */
    std::vector<uint32_t> touchMarks;
    /** The pitch a stroke last wrote into each frame it touched. */
    std::vector<float> strokePitch;
    uint32_t strokeNumber = 0;
    /** Bumped by every build request and by stopJobs: a job whose number is no longer the newest stops. */
    std::shared_ptr<std::atomic<uint64_t>> newestJob = std::make_shared<std::atomic<uint64_t>> (0);
    Kesto::SharedBuildWorkers::Lane jobs;   // last: its job is stopped and waited for before the rest goes

    JUCE_DECLARE_NON_COPYABLE (PitchEditorModel)
};

/** Sets "IsShouldInvokeResetScrollBarRange" in the processor's "rozov_ar_editor". */
void requestScrollBarRangeReset (RozovArAudioProcessor& processor);
}   // namespace QO
