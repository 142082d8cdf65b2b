/*
 * Holds the pitch curves of the current song and the user's edits on them. A build runs on a
 * worker, synthesizes a pitch curve from the engine's resource and posts it to the message thread,
 * where it replaces the curves, applies a waiting edit sequence and tells the listeners. Strokes
 * and erasures change the edit frames at once, go through the undo manager as actions on the edit
 * target, and end in a commit that hands merged frames to the engine. One mutex guards the curves,
 * the target's frames and the pending sequence.
 */
#include "plugin/editor/PitchEditorModel.h"

#include "engine/records/ParameterIds.h"
#include "engine/runtime/ModelLoading.h"
#include "engine/runtime/RenderResource.h"
#include "engine/runtime/platform/FreeMemory.h"
#include "plugin/PitchSequenceJson.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/editor/PitchEditorCommandTarget.h"
#include "ui/UiStateKeys.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace QO
{
namespace
{
namespace Keys = UiStateKeys;

std::shared_ptr<const RozovAREngine::RenderResource> currentResourceOf (RozovAREngine& engine)
{
    return engine.getCurrentResource();
}

/** The merged curve of a commit: the synthesized pitch with pitch and applicable of the undoable pitch. */
std::vector<PitchFrame> merge (const std::vector<PitchFrame>& synthesized, const std::vector<PitchFrame>& undoable)
{
    // The result has the synthesized length: with 100 synthesized and 80 undoable frames, the last
    // 20 keep the synthesized pitch. Vibrato comes from the synthesized side throughout.
    auto merged = synthesized;
    const auto n = std::min (merged.size(), undoable.size());
    for (size_t i = 0; i < n; ++i)
    {
        merged[i].pitch = undoable[i].pitch;
        merged[i].applicable = undoable[i].applicable;
    }
    return merged;
}

// juce::Range accepts NaN and infinity, so both ends are tested before they enter the pixel
// arithmetic.
bool isFinite (juce::Range<double> r)
{
    return std::isfinite (r.getStart()) && std::isfinite (r.getEnd());
}
}   // namespace

//==============================================================================
namespace
{
/** Frames between two looks at the stop request. */
constexpr size_t framesPerStopCheck = 256;

/** False when asked to stop; a voice that cannot be loaded or run leaves the curve empty. */
bool synthesize (const RozovAREngine::RenderResource& resource, const PitchEditorModel::BuildControls& controls,
                 const std::function<bool()>& shouldStop, std::vector<PitchFrame>& synthesized)
{
    const auto& source = *resource.modelData;
    // Without model functions there is nothing to run; the curve stays empty, which still counts
    // as a result unless a stop was asked for.
    if (source.functions == nullptr)
        return ! shouldStop();
    std::unique_ptr<RozovAR::Resource::ModelData> models;
    try
    {
        models = Kesto::loadModelData (source.config, *source.functions, shouldStop);
    }
    catch (const std::exception&)
    {
        return ! shouldStop();   // unreadable model files: no synthesized pitch
    }
    // Tested before the models are, because a load cut short by the stop must not pass for a voice
    // without a curve.
    if (shouldStop())
        return false;
    if (models == nullptr || ! models->isComplete())
        return true;

    const auto& f = *models->functions;
    // The row buffer below has a fixed size, so a stride above maxCurveStride would write past it,
    // and zero or less would break the division into rows.
    const int stride = models->pitchInfo.curveStride;
    if (stride <= 0 || stride > PitchEditorModel::maxCurveStride)
        return true;
    // The generator runs with a singer it has: the style index is clamped as the audio thread clamps it.
    const int singer = std::max (0, std::min (controls.styleIndex, models->pitchInfo.singerCount - 1));
    // Each term can reach about 1 on its own: expression 127 gives 0.98 and power 100 gives 1, so
    // the sum of 1.98 is cut to 1.
    const float power = std::clamp (controls.expressionTerm + controls.powerTerm, -1.0f, 1.0f);
    const auto& curve = resource.preComputeData->pitchCurve;
    // Rounds up so that a partial last row is kept: 1001 values with a stride of 4 give 251 rows.
    const size_t rows = (curve.size() + (size_t) stride - 1) / (size_t) stride;

    float row[PitchEditorModel::maxCurveStride] {};
    synthesized.reserve (rows);
    for (size_t frame = 0; frame < rows; ++frame)
    {
        if (frame % framesPerStopCheck == 0 && shouldStop())
            return false;
        const size_t start = frame * (size_t) stride;
        // Only the last row can be short. With 1001 values and a stride of 4, row 250 starts at
        // 1000, copies one value and has its other three zeroed, clearing what the row before left
        // there.
        const size_t available = std::min ((size_t) stride, curve.size() - start);
        std::copy_n (curve.data() + start, available, row);
        std::fill (row + available, row + stride, 0.0f);
        const RealtimePitchFrame input { row, power, controls.fuzziness, singer };
        float output[2] = { 0.0f, 0.0f };
        // A failed step, or one answering a non-finite value, leaves the voice without a synthesized curve:
        // nothing non-finite may reach the committed frames.
        if (f.realtimePitchProcess (models->realtimePitch, &input, output) != 0 || ! std::isfinite (output[0])
            || ! std::isfinite (output[1]))
        {
            // Drops the frames already made as well, so callers see either a whole curve or an
            // empty one.
            synthesized.clear();
            return true;
        }
        synthesized.push_back ({ output[0], output[1], false });
    }
    return true;
}
}   // namespace

// Answers nullopt only for a stop request. A voice that gives no curve still yields a data set,
// with an empty synthesizedPitch, so the note pitch and the committed frames are shown all the
// same. It works on its arguments alone, which lets a worker run it without touching the model.
std::optional<PitchEditorModel::DataSet> PitchEditorModel::computeDataSet (
    const RozovAREngine::RenderResource& resource, std::vector<PitchFrame> committedFrames,
    const BuildControls& controls, const std::function<bool()>& shouldStop)
{
    DataSet results;
    results.notePitch = resource.preComputeData->frameValues;
    results.userModificationPitch = std::move (committedFrames);
    if (! synthesize (resource, controls, shouldStop, results.synthesizedPitch))
        return std::nullopt;
    if (controls.withEditTree)
        results.editData = makeEditData (results.synthesizedPitch);
    if (shouldStop())
        return std::nullopt;
    return results;
}

/** Runs computeDataSet on the shared build workers and hands the results to the message thread. */
class PitchEditorModel::EditorDataSetBuildJob : public Kesto::SharedBuildWorkers::Job
{
public:
    EditorDataSetBuildJob (const juce::String& jobName, std::weak_ptr<PitchEditorModel> owner, uint64_t buildGeneration,
                           std::shared_ptr<const std::atomic<uint64_t>> newest, uint64_t number,
                           std::shared_ptr<const RozovAREngine::RenderResource> current,
                           std::vector<PitchFrame> committed, const BuildControls& buildControls)
        : name (jobName)
        , model (std::move (owner))
        , generation (buildGeneration)
        , newestJob (std::move (newest))
        , jobNumber (number)
        , resource (std::move (current))
        , committedFrames (std::move (committed))
        , controls (buildControls)
    {
    }

    const juce::String& getName() const noexcept { return name; }

    bool run() override
    {
        if (shouldExit())
            return true;   // superseded or stopped before it ran
        // The committed frames are moved out here, so a job can run only once.
        auto computed = computeDataSet (*resource, std::move (committedFrames), controls, [this] { return shouldExit(); });
        // Lets go of the resource as soon as the computation ends, rather than holding it for as
        // long as the job object lives.
        resource.reset();
        if (computed)   // else asked to stop: a stopped job publishes nothing
        {
            // callAsync stores the lambda in a std::function, which has to be copyable; the shared
            // pointer keeps those copies from duplicating the curves.
            auto results = std::make_shared<DataSet> (std::move (*computed));
            juce::MessageManager::callAsync (
                [owner = model, g = generation, results]
                {
                    // The message may arrive after the model is gone, and then the results are
                    // dropped.
                    if (const auto alive = owner.lock())
                        alive->publishDataSet (g, *results);
                });
        }
        // The models it loaded and the temporaries it freed would otherwise stay in the workers' heap.
        Kesto::ReturnFreeHeapPages();
        return true;
    }

private:
    // Any change of the shared counter ends this job: job 3 stops when a build makes the counter
    // 4, and also when stopJobs raises it without starting a successor.
    bool shouldExit() const noexcept { return newestJob->load() != jobNumber; }

    const juce::String name;
    std::weak_ptr<PitchEditorModel> model;
    // Compared on the message thread when the results arrive, whereas jobNumber is polled on the
    // worker. A result already posted can no longer be stopped by the job number, so the
    // generation is what rejects it once a newer build has begun.
    const uint64_t generation;
    // Shared ownership of the counter lets a job poll it without locking the model.
    const std::shared_ptr<const std::atomic<uint64_t>> newestJob;
    const uint64_t jobNumber;
    std::shared_ptr<const RozovAREngine::RenderResource> resource;
    std::vector<PitchFrame> committedFrames;
    const BuildControls controls;
};

//==============================================================================
PitchEditorModel::PitchEditorModel (RozovArAudioProcessor& p)
    : processor (p)
    , stateTree (UiStateTrees::pitchEditor)
    , editTree (PitchEditIds::editSequenceState)
    , editTarget (std::make_shared<PitchEditActionTarget> (mutex))
{
    UiState::writeDefaults (stateTree, UiState::pitchEditorKeys());
    undoManager->addChangeListener (this);

    keySlider = std::make_unique<juce::Slider>();
    // Set before the attachment is made, because the attachment pushes the parameter's current
    // value into the slider and pitchOffset has to follow it.
    keySlider->onValueChange = [this]
    {
        pitchOffset = (int) keySlider->getValue();
        callListeners ([] (Listener& l) { l.pitchOffsetChanged(); });
    };
    pitchOffset = (int) keySlider->getValue();
    keyAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processor.getPublicParameterState(), ParameterIds::key.toString(), *keySlider);
}

PitchEditorModel::~PitchEditorModel()
{
    // Jobs are stopped before the members go. The attachment is then released ahead of the slider
    // it refers to.
    stopJobs();
    undoManager->removeChangeListener (this);
    keyAttachment.reset();
    keySlider.reset();
}

//==============================================================================
bool PitchEditorModel::isUsable (juce::Rectangle<int> bounds, const ViewRange& r)
{
    // Width, height and the visible time span are divisors in the pixel conversions, so each must
    // be above zero; reversed or empty time ranges are refused too.
    return bounds.getWidth() > 0 && bounds.getHeight() > 0 && isFinite (r.totalTimeRange)
        && isFinite (r.visibleTimeRange) && isFinite (r.totalPitchRange) && isFinite (r.visibleVerticalRange)
        && r.visibleTimeRange.getEnd() > r.visibleTimeRange.getStart();
}

// Turns a stroke of pixel points into edited frames. Each pair of neighbouring points forms a
// segment, and every frame whose vertical line crosses it takes the pitch at the crossing. The
// stroke is refused whole if a point is not finite, or while a build or commit is under way.
void PitchEditorModel::processDrawnPath (juce::Rectangle<int> bounds, const juce::Array<juce::Point<float>>& points,
                                         ViewRange r)
{
    if (busy.load() || ! takingEdits.load() || ! isUsable (bounds, r))
        return;
    for (const auto& p : points)
        if (! std::isfinite (p.x) || ! std::isfinite (p.y))
            return;
    const double min = r.totalPitchRange.getStart(), max = r.totalPitchRange.getEnd();
    // The visible vertical range counts downwards from the highest pitch. With a total of 0 to
    // 1000 and 200 to 600 visible, top is 800, bottom is 400 and span is -400, so a point at half
    // the height means 600.
    const auto top = (float) (max - (r.visibleVerticalRange.getStart() - min));
    const auto bottom = (float) (max - (r.visibleVerticalRange.getEnd() - min));
    const float span = bottom - top;
    if (span == 0.0f || ! std::isfinite (span) || ! std::isfinite (top))
        return;

    undoManager->beginNewTransaction();
    // The view shows pitches shifted by the key, 100 per step, and the frames are stored without
    // the shift: with an offset of 2, a point drawn at 6200 is stored as 6000.
    const float offset = (float) (pitchOffset * 100);
    const auto width = (float) bounds.getWidth(), height = (float) bounds.getHeight();
    const auto visibleStart = (float) r.visibleTimeRange.getStart();
    const auto visibleSpan = (float) r.visibleTimeRange.getEnd() - visibleStart;

    const int frameCount = (int) editFrames.size();
    // With 1 s to 3 s visible over 800 pixels, a frame at 2 s lies at x = 400. Frames outside the
    // view get an x below 0 or above the width.
    const auto xOf = [&] (int k) { return (((float) k * pitchFramePeriodSeconds - visibleStart) / visibleSpan) * width; };

    // These two arrays persist between strokes and only grow. A frame belongs to the current
    // stroke when its mark equals strokeNumber, so raising the number forgets the last stroke
    // without clearing the array.
    if (touchMarks.size() < (size_t) frameCount)
    {
        touchMarks.resize ((size_t) frameCount, 0);
        strokePitch.resize ((size_t) frameCount, 0.0f);
    }
    // When the counter wraps to 0 it would match marks never set, and later numbers could match
    // old ones; the marks are wiped and counting restarts at 1.
    if (++strokeNumber == 0)
    {
        std::fill (touchMarks.begin(), touchMarks.end(), 0u);
        strokeNumber = 1;
    }
    std::vector<int> touched;

    for (int i = 0; i + 1 < points.size() && frameCount > 0; ++i)
    {
        const juce::Line<float> segment (points.getReference (i), points.getReference (i + 1));
        // Only frames whose x lies within the segment's x-span (with a margin wider than the intersection
        // test's rounding) can be hit: x grows with the frame, so they form one run found by bisection. With
        // coordinates so large that the test's products overflow, every frame is tested.
        int first = 0, last = frameCount - 1;
        const float xMin = std::min (segment.getStartX(), segment.getEndX());
        const float xMax = std::max (segment.getStartX(), segment.getEndX());
        const float magnitude = std::max ({ std::abs (xMin), std::abs (xMax), 1.0f });
        // A visible span that collapses to zero in float would make x useless for bisection, so
        // that case also tests every frame.
        if (std::isfinite (magnitude * height * 4.0f) && visibleSpan > 0.0f)
        {
            const float margin = magnitude * (1.0f / 1024.0f);
            const float low = xMin - margin, high = xMax + margin;
            int lo = 0, hi = frameCount;   // first frame with x >= low
            while (lo < hi)
            {
                const int mid = lo + (hi - lo) / 2;
                if (xOf (mid) < low)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            // Continues from the first hit, since no frame before it can lie beyond the upper
            // limit.
            first = lo;
            lo = first;
            hi = frameCount;   // first frame with x > high
            while (lo < hi)
            {
                const int mid = lo + (hi - lo) / 2;
                if (xOf (mid) <= high)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            // When no frame lies in the interval, last ends one below first and the loop that
            // follows does not run.
            last = lo - 1;
        }

        for (int k = first; k <= last; ++k)
        {
            const float x = xOf (k);
            const juce::Line<float> vertical (x, 0.0f, x, height);
            juce::Point<float> at;
            if (! vertical.intersects (segment, at))
                continue;
            const float pitch = at.y * span / height + top - offset;
            if (! std::isfinite (pitch))
                continue;
            // A stroke that doubles back hits a frame more than once. It is listed at the first
            // hit only, while strokePitch keeps the latest value: 6000 followed by 6100 on frame
            // 10 gives one record with 6100.
            if (touchMarks[(size_t) k] != strokeNumber)
            {
                touchMarks[(size_t) k] = strokeNumber;
                touched.push_back (k);
            }
            strokePitch[(size_t) k] = pitch;
            setEditFrame (k, pitch, true);
        }
    }

    // A single point has no segment and adds no action, though listeners are still told and a
    // commit still follows.
    if (points.size() >= 2)
    {
        // Performed also when nothing was hit: the stroke is one (empty) step of the history.
        std::vector<PitchEditRecord> records;
        records.reserve (touched.size());
        for (const int k : touched)   // the edit frames now hold each frame's last pitch, edited
            records.push_back ({ k, 0, 1, 0.0f, strokePitch[(size_t) k] });
        undoManager->perform (new PitchEditAction (PitchEditAction::pencil, std::move (records), editTarget));
    }

    // Closes the step, so that the next action starts a new one instead of joining this stroke.
    undoManager->beginNewTransaction();
    notifyUndoablePitchChanged();
    invokeCommit();
}

// Takes the edited mark off the frames under a horizontal pixel range. Like a stroke, it is one
// undo step even when no frame is inside.
void PitchEditorModel::processErasedRange (juce::Rectangle<int> bounds, juce::Range<int> erased, ViewRange r)
{
    if (busy.load() || ! takingEdits.load() || ! isUsable (bounds, r))
        return;
    undoManager->beginNewTransaction();
    const auto s = (float) r.visibleTimeRange.getStart(), e = (float) r.visibleTimeRange.getEnd();
    const auto w = (float) bounds.getWidth();
    // With 0 s to 2 s visible over 400 pixels, erasing 100 to 200 covers 0.5 s up to, but not
    // including, 1.0 s. The max keeps the end from falling before the start through rounding.
    const float t0 = s + (e - s) * (float) erased.getStart() / w;
    const float t1 = std::max (s + (e - s) * (float) erased.getEnd() / w, t0);

    std::vector<PitchEditRecord> records;
    for (int i = 0; i < (int) editFrames.size(); ++i)
    {
        const float u = (float) i * pitchFramePeriodSeconds;
        if (! (t0 <= u && u < t1))
            continue;
        const auto [pitch, wasEdited] = editFrames[(size_t) i];
        // Only the mark goes; the edit frame keeps its pitch value. The record holds the earlier
        // mark beside the new one.
        setEditFrame (i, pitch, false);
        records.push_back ({ i, (uint8_t) (wasEdited ? 1 : 0), 0, pitch, pitch });
    }
    undoManager->perform (new PitchEditAction (PitchEditAction::erase, std::move (records), editTarget));

    undoManager->beginNewTransaction();
    invokeCommit();
    notifyUndoablePitchChanged();
}

// Mirrors the history into the state tree for the interface. Commit counts as enabled while there
// is anything to undo or redo, since undoing every step also leaves a history.
void PitchEditorModel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != undoManager.get())
        return;
    const bool canUndo = undoManager->canUndo(), canRedo = undoManager->canRedo();
    stateTree.setProperty (Keys::isEnableUndo.name, canUndo, nullptr);
    stateTree.setProperty (Keys::isEnableRedo.name, canRedo, nullptr);
    stateTree.setProperty (Keys::isEnableCommit.name, canUndo || canRedo, nullptr);
}

//==============================================================================
void PitchEditorModel::beginBusyProcessing()
{
    // From here until endBusyProcessing, strokes and erasures return at once.
    busy.exchange (true);
    stateTree.setProperty (Keys::isBusyProcessing.name, true, nullptr);
    processor.getCommandManager().commandStatusChanged();
}

void PitchEditorModel::endBusyProcessing()
{
    stateTree.setProperty (Keys::isBusyProcessing.name, false, nullptr);
    busy.store (false);
    processor.getCommandManager().commandStatusChanged();
}

// The sequence is not applied here: it waits in pendingSequence until applyDataSet knows how many
// frames the song has. One without an applicable frame is replaced by the curve last committed, so
// the next build brings those edits back.
void PitchEditorModel::loadTimeBasedPitchSequence (const juce::var& sequence)
{
    auto loaded = PitchSequenceJson::read (sequence);
    const std::lock_guard<std::mutex> lock (mutex);
    pendingSequence = loaded.hasApplicableFrame() ? std::move (loaded) : PitchSequence::fromCurve (userModificationPitch);
}

std::unique_ptr<juce::UndoManager> PitchEditorModel::makeHistory()
{
    return std::make_unique<juce::UndoManager> (undoUnits, undoMinimumTransactions);
}

// Switches the edits from one song to another, in a fixed order: judge whether the old song has
// edits, set its history and target aside, take out what was kept for the new song, and only then
// store the old one. The new song's edits become the pending sequence, which the next data set
// applies.
void PitchEditorModel::startSongEdits (const std::string& leaving, const std::string& arriving,
                                       const juce::var& sequence, bool restored)
{
    // The song left keeps what the user did on it, its history included, for when it comes again.
    bool edited = undoManager->canUndo() || undoManager->canRedo();
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (const auto& f : editTarget->frames)
            edited = edited || f.applicable;
    }
    KeptSong left;
    // Nothing is kept when a state is being restored, when the old song has no key, or when the
    // song stays the same.
    if (edited && ! restored && ! leaving.empty() && leaving != arriving)
    {
        // The listener moves along with the current history, so a history that was set aside
        // cannot change the undo and redo flags.
        undoManager->removeChangeListener (this);
        left.history = std::exchange (undoManager, makeHistory());
        undoManager->addChangeListener (this);
        const std::lock_guard<std::mutex> lock (mutex);
        // The history's actions were made with this target, so the two are kept as a pair. The new
        // target works under the same mutex.
        left.target = std::exchange (editTarget, std::make_shared<PitchEditActionTarget> (mutex));
    }

    KeptSong kept;
    if (const auto it = keptSongs.find (arriving); it != keptSongs.end())
    {
        kept = std::move (it->second);
        keptSongs.erase (it);
    }
    if (left.target != nullptr)
        keptSongs[leaving] = std::move (left);

    if (kept.target != nullptr && ! restored)
    {
        // Back as it was left: the next data set applies its undoable pitch as it is, which adds no step.
        undoManager->removeChangeListener (this);
        undoManager = std::move (kept.history);
        undoManager->addChangeListener (this);
        const std::lock_guard<std::mutex> lock (mutex);
        editTarget = std::move (kept.target);
        pendingSequence = PitchSequence::fromCurve (editTarget->frames);
    }
    else
    {
        // A restored state's song: the edits its source carries, else those the state kept for it.
        auto loaded = PitchSequenceJson::read (sequence);
        // A kept sequence takes precedence over the one passed in, except on a restore whose own
        // sequence has applicable frames.
        if (kept.sequence.isObject() && ! (restored && loaded.hasApplicableFrame()))
            loaded = PitchSequenceJson::read (kept.sequence);
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Here the current target and history are reused, so both are emptied before the
            // song's own edits arrive.
            editTarget->frames.clear();
            pendingSequence = loaded.hasApplicableFrame() ? std::move (loaded) : PitchSequence {};
        }
        undoManager->clearUndoHistory();
    }
    undoManager->sendChangeMessage();   // the undo and redo of the history now current
}

// A kept song has one of two forms: a live target with its history, if it was edited in this
// session, or a plain sequence from a saved state. Both come out as sequences, without the undo
// steps, and songs with no applicable frame are left out.
std::vector<std::pair<std::string, juce::var>> PitchEditorModel::copyKeptSongs() const
{
    std::vector<std::pair<std::string, juce::var>> songs;
    for (const auto& [key, kept] : keptSongs)
    {
        if (kept.target == nullptr)
        {
            if (PitchSequenceJson::read (kept.sequence).hasApplicableFrame())
                songs.emplace_back (key, kept.sequence);
            continue;
        }
        std::vector<PitchFrame> frames;
        {
            // The frames are copied under the lock, and the JSON is built after it is released.
            const std::lock_guard<std::mutex> lock (mutex);
            frames = kept.target->frames;
        }
        if (std::any_of (frames.begin(), frames.end(), [] (const PitchFrame& f) { return f.applicable; }))
            songs.emplace_back (key, PitchSequenceJson::build (frames)["TimeBasedPitchSequence"]);
    }
    return songs;
}

// Discards everything kept before, live histories included. Entries that are not objects after the
// number check are skipped.
void PitchEditorModel::replaceKeptSongs (const std::vector<std::pair<std::string, juce::var>>& songs)
{
    keptSongs.clear();
    for (const auto& [key, sequence] : songs)
        if (auto finite = PitchSequenceJson::withFiniteNumbersOnly (sequence); finite.isObject())
            keptSongs[key].sequence = std::move (finite);
}

void PitchEditorModel::invokeCommand (int commandId)
{
    if (commandTarget != nullptr)
        commandTarget->invokeDirectly (commandId, false);
}

void PitchEditorModel::setLastSeen (const SequenceSourceInfo& source, const RozovARConfig& config)
{
    lastSource = source;
    lastConfig = config;
}

size_t PitchEditorModel::getNumPreComputedFrames() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return notePitch.size();
}

// Empties the undoable pitch and its history without making a commit itself. The lock is released
// before the listeners run, because getUndoablePitch takes the same mutex.
void PitchEditorModel::clearUserEdits()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        editTarget->frames.clear();
    }
    notifyUndoablePitchChanged();   // the listener list calls the last listener first
    undoManager->clearUndoHistory();
}

// Shows the edits as they stand now, even those not yet committed, unlike
// getUserModificationPitch, which returns the last commit or data set.
std::vector<PitchFrame> PitchEditorModel::copyTimeBasedPitchFrames() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return merge (synthesizedPitch, editTarget->frames);
}

void PitchEditorModel::stopJobs()
{
    // The counter is raised first, so that a running job already sees the stop request when
    // removeAll is called.
    ++*newestJob;
    jobs.removeAll();
}

//==============================================================================
void PitchEditorModel::commitEdits()
{
    beginBusyProcessing();
    // The merged curve is written in one pass into the model's own user-modification pitch (its storage kept
    // from commit to commit), then copied once into the engine's frames, built before the engine's lock is
    // taken. The mark is set only when a frame carries an edit, so a song never edited is still saved by
    // reference.
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto& undoable = editTarget->frames;
        userModificationPitch.resize (synthesizedPitch.size());
        const auto n = std::min (synthesizedPitch.size(), undoable.size());
        for (size_t i = 0; i < n; ++i)
            userModificationPitch[i] = { undoable[i].pitch, synthesizedPitch[i].vibrato, undoable[i].applicable };
        std::copy (synthesizedPitch.begin() + (std::ptrdiff_t) n, synthesizedPitch.end(),
                   userModificationPitch.begin() + (std::ptrdiff_t) n);
    }
    // Only the message thread writes the user-modification pitch, so it is read here without the mutex.
    auto edits = std::make_unique<RozovAR::Resource::UserModificationData>();
    edits->frames.resize (userModificationPitch.size());
    bool anyApplicable = false;
    for (size_t i = 0; i < userModificationPitch.size(); ++i)
    {
        const auto& f = userModificationPitch[i];
        edits->frames[i] = { f.pitch, f.vibrato, f.applicable };
        anyApplicable = anyApplicable || f.applicable;
    }
    edits->isApplicable = anyApplicable;
    // Ownership passes to the engine; the model keeps only userModificationPitch.
    processor.getEngine().replaceUserEdits (std::move (edits));
    endBusyProcessing();
}

void PitchEditorModel::clearEdits()
{
    rebuildEditTree ({});
}

// Starts the edit frames afresh from the synthesized pitch, with no frame marked as edited, and
// replaces the tree to match. The tree costs one node per frame, so it is filled only while
// someone holds it; a valid editData from the worker saves building it here.
void PitchEditorModel::rebuildEditTree (juce::ValueTree editData)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        editFrames.resize (synthesizedPitch.size());
        for (size_t i = 0; i < synthesizedPitch.size(); ++i)
            editFrames[i] = { synthesizedPitch[i].pitch, false };
    }
    hasEditData = true;
    // Counts downwards because each removal shifts the children after it.
    for (int i = editTree.getNumChildren(); --i >= 0;)
        editTree.removeChild (i, nullptr);
    if (editTreeHolders > 0)
        editTree.appendChild (editData.isValid() ? editData : makeEditData (editFrames), nullptr);
    // Performed outside the locked block: the target was built on this same mutex, which one
    // thread cannot take twice.
    undoManager->perform (new PitchEditAction ((int32_t) editFrames.size(), editTarget));
}

// The frame must be a valid index into editFrames; it is not checked here. The tree, if present,
// is changed with no undo manager, as the history is kept through PitchEditAction instead.
void PitchEditorModel::setEditFrame (int frame, float pitchCent, bool edited)
{
    editFrames[(size_t) frame] = { pitchCent, edited };
    if (auto data = findEditData (editTree); data.isValid())
    {
        auto element = data.getChild (frame);
        element.setProperty (PitchEditIds::pitchCent, (double) pitchCent, nullptr);
        element.setProperty (PitchEditIds::edited, edited, nullptr);
    }
}

// Fills the tree on demand from the edit frames, so a caller that did not hold it still gets the
// current data. Before the first data set it stays empty.
const juce::ValueTree& PitchEditorModel::getEditorDataSet()
{
    if (hasEditData && editTree.getNumChildren() == 0)
        editTree.appendChild (makeEditData (editFrames), nullptr);
    return editTree;
}

void PitchEditorModel::holdEditorDataSet()
{
    ++editTreeHolders;
}

void PitchEditorModel::releaseEditorDataSet()
{
    // A release without a matching hold is ignored. The last one frees the tree's nodes, while
    // editFrames stays and can fill the tree again.
    if (editTreeHolders < 1 || --editTreeHolders > 0)
        return;
    for (int i = editTree.getNumChildren(); --i >= 0;)
        editTree.removeChild (i, nullptr);
}

// Collects on the message thread everything the worker needs, so the job does not read parameters
// or model fields while it runs. Without a resource there is nothing to build.
void PitchEditorModel::buildEditorDataSet()
{
    auto& engine = processor.getEngine();
    if (currentResourceOf (engine) == nullptr)
        return;
    beginBusyProcessing();
    const uint64_t jobNumber = ++*newestJob;   // every older job stops
    ++buildGeneration;

    auto& frontend = engine.getFrontend();
    BuildControls controls;
    controls.styleIndex = frontend.getStyleIndex();
    // Both terms are centred on zero: expression 64 gives 0 and 0 gives -1; power 50 gives 0 and
    // 75 gives 0.5. They are added and clamped in synthesize.
    controls.expressionTerm = (float) (engine.expression.load() - 64) / 64.0f;
    controls.powerTerm = (frontend.getParameterValue (ParameterIds::power.toString(), 0.0f) - 50.0f) / 50.0f;
    controls.fuzziness = frontend.getParameterValue (ParameterIds::fuzzy.toString(), 0.0f) / 100.0f;
    controls.withEditTree = editTreeHolders > 0;

    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto name = "pitch-editor-editor-data-set-build-job-id_"
                    + juce::String (std::chrono::duration_cast<std::chrono::milliseconds> (now).count());
    const auto resource = currentResourceOf (engine);
    if (resource == nullptr)
        return;
    // The committed frames are copied here: the resource's slot guards them only for the audio thread, and a
    // commit while the job runs frees the frames it replaces.
    std::vector<PitchFrame> committed;
    if (const auto* edits = resource->userModificationData.get())
    {
        committed.reserve (edits->frames.size());
        for (const auto& f : edits->frames)
            committed.push_back ({ f.userPitch, f.userVibrato, f.isEdited });
    }
    // weak_from_this needs the model to be owned by a shared_ptr; otherwise the job's reference is
    // empty and its results are never published.
    jobs.add (std::make_unique<EditorDataSetBuildJob> (name, weak_from_this(), buildGeneration, newestJob, jobNumber,
                                                      resource, std::move (committed), controls));
}

void PitchEditorModel::publishDataSet (uint64_t generation, DataSet& results)
{
    if (generation == buildGeneration)   // else a newer build replaces this one
        applyDataSet (results);
}

// Installs a finished build on the message thread. The curves go in first, because rebuildEditTree
// sizes the edit frames from the synthesized pitch, and the pending sequence needs that size for
// its records.
void PitchEditorModel::applyDataSet (DataSet& results)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        notePitch = std::move (results.notePitch);
        synthesizedPitch = std::move (results.synthesizedPitch);
        userModificationPitch = std::move (results.userModificationPitch);
    }
    rebuildEditTree (std::move (results.editData));

    PitchSequence pending;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Taken out and reset under the lock, so a sequence is applied once and a later build does
        // not bring it back.
        pending = std::move (pendingSequence);
        pendingSequence = {};
    }
    if (! pending.isEmpty())
    {
        auto records = pending.recordsForSong (editFrames.size());
        // The edit frames are updated before the records are moved into the action, as the vector
        // can't be read after that.
        for (const auto& r : records)
            setEditFrame (r.frame, r.newPitch, r.newApplicable != 0);
        undoManager->perform (new PitchEditAction (PitchEditAction::applySequence, std::move (records), editTarget));
        undoManager->beginNewTransaction();
        commitEdits();
    }

    // The undoable pitch too: another song's data set shows that song's edits (none included), never the last's.
    callListeners (
        [] (Listener& l)
        {
            l.notePitchChanged();
            l.synthesizedPitchChanged();
            l.userModificationPitchChanged();
            l.undoablePitchChanged();
            l.editorDataSetRebuilt();
        });
    endBusyProcessing();
}

// The false asks for a synchronous call, so the commit is done when this returns. Without a
// command target the model commits by itself.
void PitchEditorModel::invokeCommit()
{
    if (commandTarget != nullptr)
        commandTarget->invokeDirectly (PitchEditorCommandTarget::commandCommit, false);
    else
        commitEdits();
}

void PitchEditorModel::notifyUndoablePitchChanged()
{
    callListeners ([] (Listener& l) { l.undoablePitchChanged(); });
}

void PitchEditorModel::addListener (Listener* listener)
{
    // Null and repeated listeners are ignored, so one removal is enough to end the calls.
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void PitchEditorModel::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

std::vector<float> PitchEditorModel::getNotePitch() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return notePitch;
}

std::vector<PitchFrame> PitchEditorModel::getSynthesizedPitch() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return synthesizedPitch;
}

std::vector<PitchFrame> PitchEditorModel::getUserModificationPitch() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return userModificationPitch;
}

// Returns a copy made under the lock, as the getters above do, so the caller can read it while
// later edits change the original.
std::vector<PitchFrame> PitchEditorModel::getUndoablePitch() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return editTarget->frames;
}

int64_t PitchEditorModel::getPendingFrameCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return pendingSequence.frameCount;
}

void requestScrollBarRangeReset (RozovArAudioProcessor& processor)
{
    // Only raises a flag in the state tree. A ValueTree reports a property only when its value
    // changes, so a second request is noticed only if the flag was lowered in between.
    processor.getEditorStateTree().setProperty (UiStateKeys::isShouldInvokeResetScrollBarRange.name, true, nullptr);
}
}   // namespace QO
