#pragma once
// A processor on the synthesis double with a pitch editor model and command target of the test's own, which
// the processor drives as it drives its own, and the canvas geometry the tests draw with: a 200 x 100 canvas
// over the first second, so frame k lies near x = k, and pitch 6000 at y = 50 (9000 at the top, 3000 at the
// bottom).
#include "engine/runtime/RenderResource.h"
#include "plugin/editor/PitchEditorCommandTarget.h"
#include "plugin/editor/PitchEditorModel.h"
#include "tests/plugin/ProcessorTestSupport.h"

#include <cstring>

namespace qotest
{
inline QO::ViewRange testViewRange()
{
    QO::ViewRange r;
    r.totalTimeRange = { 0.0, 10.0 };
    r.visibleTimeRange = { 0.0, 1.0 };
    r.totalPitchRange = { 0.0, 12000.0 };
    r.visibleVerticalRange = { 3000.0, 9000.0 };
    return r;
}

inline const juce::Rectangle<int> testCanvas { 0, 0, 200, 100 };

inline juce::Array<juce::Point<float>> pointsOf (const std::vector<juce::Point<float>>& points)
{
    juce::Array<juce::Point<float>> a;
    for (const auto& p : points)
        a.add (p);
    return a;
}

/** Counts the model's notifications. */
struct CountingListener : QO::PitchEditorModel::Listener
{
    void notePitchChanged() override { ++notePitch; }
    void synthesizedPitchChanged() override { ++synthesized; }
    void userModificationPitchChanged() override { ++userModification; }
    void undoablePitchChanged() override { ++undoable; }
    void editorDataSetRebuilt() override { ++rebuilt; }
    void pitchOffsetChanged() override { ++offset; }
    int notePitch = 0, synthesized = 0, userModification = 0, undoable = 0, rebuilt = 0, offset = 0;
};

struct PitchEditorRig
{
    /** On the synthesis double's processor unless given another. */
    explicit PitchEditorRig (std::unique_ptr<RozovArAudioProcessor> p = makeProcessor())
        : processor (std::move (p))
    {
        model = std::make_shared<QO::PitchEditorModel> (*processor);
        target = std::make_unique<QO::PitchEditorCommandTarget>();
        model->setCommandTarget (target.get());
        target->setModel (model);
        processor->setEditorModels (nullptr, model.get());
        model->addListener (&listener);
    }
    ~PitchEditorRig()
    {
        processor->setEditorModels (nullptr, nullptr);
        model->removeListener (&listener);
        model->stopJobs();
        target.reset();
        model.reset();
        processor.reset();
    }

    /** Runs blocks and the message loop until the engine is settled, the model has seen its current resource
        and no data-set job is left; twice, so that a resource change still to be delivered is waited for too. */
    bool idle (int timeoutMs = kPatientWaitMs)
    {
        for (int pass = 0; pass < 2; ++pass)
        {
            if (! settle (*processor, timeoutMs))
                return false;
            pumpMessages (30);
            const bool done = pumpMessagesUntil (
                [this]
                {
                    const auto current = currentResource (*processor);
                    return current != nullptr && model->getNumJobs() == 0 && ! model->isBusy()
                        && model->getLastSeenSource().filePath == current->preComputeData->source.filePath;
                },
                timeoutMs);
            if (! done)
                return false;
        }
        return true;
    }

    /** The voice, then the lyric editor's notes: a rest and `notes` sung notes of 0.5 s. */
    bool loadSong (const enginetest::VoiceFiles& voice, int notes = 2)
    {
        SequenceSourceInfo source = lyricEditorSource ({});
        for (int i = 0; i < notes; ++i)
        {
            DornNote n {};
            n.start = 0.5 + 0.5 * i;
            n.end = n.start + 0.5;
            n.pitch = (float) (i * 100);
            n.phonemeCount = 1;
            std::memcpy (n.phonemes[0], "a", 1);
            source.notes.push_back (n);
        }
        return loadVoiceAndSequence (*processor, voice, source) && idle();
    }

    int treeFrames() const { return QO::findEditData (model->getEditorDataSet()).getNumChildren(); }

    /** A horizontal stroke at y from x0 to x1. */
    void stroke (float x0, float x1, float y)
    {
        model->processDrawnPath (testCanvas, pointsOf ({ { x0, y }, { x1, y } }), testViewRange());
    }
    void invoke (int command) { target->invokeDirectly (command, false); }

    /** The frames the engine's current resource holds as the user's edits, with its mark. */
    std::pair<std::vector<QO::PitchFrame>, bool> committed() const
    {
        const auto resource = currentResource (*processor);
        std::vector<QO::PitchFrame> frames;
        const auto* edits = resource != nullptr ? resource->userModificationData.get() : nullptr;
        if (edits == nullptr)
            return { frames, false };
        for (const auto& f : edits->frames)
            frames.push_back ({ f.userPitch, f.userVibrato, f.isEdited });
        return { frames, edits->isApplicable };
    }

    std::unique_ptr<RozovArAudioProcessor> processor;
    std::shared_ptr<QO::PitchEditorModel> model;
    std::unique_ptr<QO::PitchEditorCommandTarget> target;
    CountingListener listener;
};

/** Bit-for-bit equality of two curves. */
inline bool sameBits (const std::vector<QO::PitchFrame>& a, const std::vector<QO::PitchFrame>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i].pitch, &b[i].pitch, sizeof (float)) != 0
            || std::memcmp (&a[i].vibrato, &b[i].vibrato, sizeof (float)) != 0 || a[i].applicable != b[i].applicable)
            return false;
    return true;
}
}   // namespace qotest
