/*
 * Applies edits to a frame-by-frame pitch curve and reverses them, and turns curves into property
 * trees and into sequences of edits. PitchSequence::recordsForSong expands a sparse sequence into
 * one record per frame, the form a PitchEditAction takes. perform stores the old values in its
 * records just before it overwrites the frames, and undo writes those values back, so undo relies
 * on an earlier perform that returned true. Both hold the target's mutex while they touch the
 * frames, and both return false once the target is gone.
 */
#include "plugin/editor/PitchEditAction.h"

#include <algorithm>

namespace QO
{
juce::ValueTree findEditData (const juce::ValueTree& editTree)
{
    // A ValueTree is a handle to shared data, so changes made through the result show up in
    // editTree.
    return editTree.getChildWithName (PitchEditIds::pitchSequenceEditData);
}

namespace
{
// Passes nullptr as undo manager throughout, so building the tree leaves no undo steps. With no
// frames the result is a valid tree without children.
template <typename PitchOf, typename EditedOf>
juce::ValueTree makeElements (size_t frames, PitchOf pitchOf, EditedOf editedOf)
{
    juce::ValueTree data (PitchEditIds::pitchSequenceEditData);
    for (size_t i = 0; i < frames; ++i)
    {
        juce::ValueTree element (PitchEditIds::pitchElement);
        element.setProperty (PitchEditIds::index, (int) i, nullptr);
        element.setProperty (PitchEditIds::edited, editedOf (i), nullptr);
        element.setProperty (PitchEditIds::pitchCent, (double) pitchOf (i), nullptr);
        data.appendChild (element, nullptr);
    }
    return data;
}
}   // namespace

juce::ValueTree makeEditData (const std::vector<PitchFrame>& curve)
{
    // The curve's applicable flags are not carried over; each element starts as not edited.
    return makeElements (
        curve.size(), [&] (size_t i) { return curve[i].pitch; }, [] (size_t) { return false; });
}

juce::ValueTree makeEditData (const std::vector<EditTreeFrame>& frames)
{
    return makeElements (
        frames.size(), [&] (size_t i) { return frames[i].pitchCent; }, [&] (size_t i) { return frames[i].edited; });
}

bool PitchSequence::hasApplicableFrame() const noexcept
{
    for (const auto& e : entries)
        if (e.frame.applicable)
            return true;
    return false;
}

PitchSequence PitchSequence::fromCurve (const std::vector<PitchFrame>& curve)
{
    PitchSequence s;
    s.frameCount = (int64_t) curve.size();
    s.entries.reserve (curve.size());
    for (size_t i = 0; i < curve.size(); ++i)
        s.entries.push_back ({ (int32_t) i, curve[i] });
    return s;
}

std::vector<PitchEditRecord> PitchSequence::recordsForSong (size_t songFrames) const
{
    // The clamp comes before the allocation, so the song bounds the memory: a frameCount of
    // 2000000000 with 500 song frames gives 500 records, and a negative one gives none.
    const auto count = (size_t) std::clamp<int64_t> (frameCount, 0, (int64_t) songFrames);
    std::vector<PitchEditRecord> records (count);
    // Frames without an entry keep newApplicable 0 and newPitch 0, so applying the records resets
    // them instead of skipping them.
    for (size_t j = 0; j < count; ++j)
        records[j].frame = (int32_t) j;
    for (const auto& e : entries)
        if (e.position >= 0 && (size_t) e.position < count)
        {
            auto& r = records[(size_t) e.position];
            r.newApplicable = e.frame.applicable ? 1 : 0;
            r.newPitch = e.frame.pitch;
        }
    return records;
}

namespace
{
/** Appends unedited zero frames until frame exists; growth is never undone. */
void grow (std::vector<PitchFrame>& frames, int32_t frame)
{
    // Widened to size_t before the 1 is added, so the largest int32_t frame does not overflow.
    if (frame >= 0 && (size_t) frame >= frames.size())
        frames.resize ((size_t) frame + 1);
}

// The caller holds the mutex, and no record has a negative frame. A frame should be listed once: a
// second record would save the first one's new value as its old one, and undo, which runs in the
// same order, would end on that.
void saveAndSet (std::vector<PitchFrame>& frames, std::vector<PitchEditRecord>& records)
{
    for (auto& r : records)
    {
        grow (frames, r.frame);
        // Taken after grow, because a resize can move the frames and leave an earlier reference
        // dangling.
        auto& f = frames[(size_t) r.frame];
        r.oldApplicable = f.applicable ? 1 : 0;
        r.oldPitch = f.pitch;
        f.applicable = r.newApplicable != 0;
        f.pitch = r.newPitch;
    }
}
}   // namespace

PitchEditAction::PitchEditAction (Kind k, std::vector<PitchEditRecord> r, std::weak_ptr<PitchEditActionTarget> t)
    : kind (k)
    , records (std::move (r))
    , target (std::move (t))
{
    // Records of a negative frame cannot be placed; the model never makes them.
    std::erase_if (records, [] (const PitchEditRecord& record) { return record.frame < 0; });
}

PitchEditAction::PitchEditAction (int32_t count, std::weak_ptr<PitchEditActionTarget> t)
    : kind (resize)
    , frameCount (count)
    , target (std::move (t))
{
}

// A false result makes juce::UndoManager drop the action, so an edit that changes nothing leaves
// no undo step.
bool PitchEditAction::perform()
{
    // Declared before the lock guard, so the target and its mutex reference outlive the unlock.
    const auto t = target.lock();
    if (t == nullptr)
        return false;
    const std::lock_guard<std::mutex> lock (t->mutex);
    auto& frames = t->frames;
    const size_t lengthBefore = frames.size();

    switch (kind)
    {
        case pencil:
            saveAndSet (frames, records);
            return true;

        case erase:
        {
            bool anyApplicable = false;
            for (const auto& r : records)
            {
                grow (frames, r.frame);
                // Only frames that were there before this call can count; those just appended are
                // not applicable.
                if ((size_t) r.frame < lengthBefore && frames[(size_t) r.frame].applicable)
                    anyApplicable = true;
            }
            if (! anyApplicable)
                return false;
            saveAndSet (frames, records);
            return true;
        }

        case clear:
        {
            // Rebuilt on each perform, so a redo captures the curve as it is then.
            records.clear();
            bool anyApplicable = false;
            for (const auto& f : frames)
                anyApplicable = anyApplicable || f.applicable;
            if (! anyApplicable)
                return false;
            records.reserve (frames.size());
            for (size_t i = 0; i < frames.size(); ++i)
            {
                auto& f = frames[i];
                // Old and new pitch are the same: clearing drops the flag and leaves the pitch in
                // place.
                records.push_back ({ (int32_t) i, (uint8_t) (f.applicable ? 1 : 0), 0, f.pitch, f.pitch });
                f.applicable = false;
            }
            return true;
        }

        case applySequence:
        {
            bool changes = false;
            for (const auto& r : records)
            {
                grow (frames, r.frame);
                if ((size_t) r.frame < lengthBefore)
                {
                    const auto& f = frames[(size_t) r.frame];
                    // Either a different pitch or a different flag counts, so applying a sequence
                    // the curve already holds returns false.
                    changes = changes || f.pitch != r.newPitch || f.applicable != (r.newApplicable != 0);
                }
            }
            if (! changes)
                return false;
            saveAndSet (frames, records);
            return true;
        }

        case resize:
            // grow takes an index, so a frameCount of 100 asks for frame 99. A smaller count than
            // the present length changes nothing.
            if (frameCount > 0)
                grow (frames, frameCount - 1);
            return false;
    }
    return false;
}

bool PitchEditAction::undo()
{
    const auto t = target.lock();
    if (t == nullptr)
        return false;
    const std::lock_guard<std::mutex> lock (t->mutex);
    auto& frames = t->frames;

    switch (kind)
    {
        case pencil:
        case erase:
        case applySequence:
            for (const auto& r : records)
            {
                // Keeps the index valid whatever the current length. Frames that perform appended
                // stay, set back to their old zero values.
                grow (frames, r.frame);
                frames[(size_t) r.frame].applicable = r.oldApplicable != 0;
                frames[(size_t) r.frame].pitch = r.oldPitch;
            }
            return true;

        case clear:
            for (const auto& r : records)
            {
                grow (frames, r.frame);
                // The flag is enough here, since clear never changed the pitch.
                frames[(size_t) r.frame].applicable = r.oldApplicable != 0;
            }
            return true;

        case resize:
            return false;
    }
    return false;
}
}   // namespace QO
