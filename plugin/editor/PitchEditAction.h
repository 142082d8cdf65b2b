#pragma once
// The pitch editor's undoable edits. The undoable pitch (PitchEditActionTarget) changes only through
// PitchEditActions performed by the model's undo manager, so every stroke, erase, clear and applied pitch
// sequence can be undone and redone. Also the edit tree's identifiers and its rebuild from a curve.
#include "ui/editors/PitchFrame.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace QO
{
namespace PitchEditIds
{
/** The edit tree: root "pitch_edit_sequence_state" with one "PitchSequenceEditData" child of one
    "pitch_element" per frame ("index", "pitch_cent", "edited"). */
inline const juce::Identifier editSequenceState { "pitch_edit_sequence_state" };
inline const juce::Identifier pitchSequenceEditData { "PitchSequenceEditData" };
inline const juce::Identifier pitchElement { "pitch_element" };
inline const juce::Identifier index { "index" };
inline const juce::Identifier pitchCent { "pitch_cent" };
inline const juce::Identifier edited { "edited" };
}   // namespace PitchEditIds

/** The data set of an edit tree: its root's first "PitchSequenceEditData" child, or an invalid tree. */
juce::ValueTree findEditData (const juce::ValueTree& editTree);

/** A "PitchSequenceEditData" tree of one unedited "pitch_element" per frame of the curve, at its pitch. */
juce::ValueTree makeEditData (const std::vector<PitchFrame>& curve);

/** What an edit tree's element holds besides its position: the pitch in cents and whether it was edited. */
struct EditTreeFrame
{
    float pitchCent = 0.0f;
    bool edited = false;
};

/** A "PitchSequenceEditData" tree of one "pitch_element" per frame, as makeEditData builds it. */
juce::ValueTree makeEditData (const std::vector<EditTreeFrame>& frames);

/** The undoable pitch. Every write holds the mutex it is given (the model's), because other threads read the
    curve through the model under that mutex. */
class PitchEditActionTarget
{
public:
    explicit PitchEditActionTarget (std::mutex& guard) noexcept
        : mutex (guard)
    {
    }

    std::mutex& mutex;
    std::vector<PitchFrame> frames;   ///< written under mutex
};

/** One frame of an action. The old fields are filled in by perform. */
struct PitchEditRecord
{
    int32_t frame = 0;
    uint8_t oldApplicable = 0;
    uint8_t newApplicable = 0;
    float oldPitch = 0.0f;
    float newPitch = 0.0f;
};

/** A pitch sequence to apply as one edit (a saved song's edits, or the committed curve to apply again after a
    rebuild): frameCount frames, of which those not listed are {0, 0, false}. Kept sparse, so a declared count
    of two billion frames costs nothing until it meets a song. */
struct PitchSequence
{
    struct Entry
    {
        int32_t position = 0;
        PitchFrame frame;
    };
    int64_t frameCount = 0;
    std::vector<Entry> entries;   ///< distinct positions below frameCount, ascending

    bool isEmpty() const noexcept { return frameCount <= 0; }
    bool hasApplicableFrame() const noexcept;
    /** Every frame of a curve. */
    static PitchSequence fromCurve (const std::vector<PitchFrame>& curve);
    /** The records of an apply-sequence action, one per frame below both frameCount and songFrames, in frame
        order: frames at or past the song's end are dropped. */
    std::vector<PitchEditRecord> recordsForSong (size_t songFrames) const;
};

class PitchEditAction : public juce::UndoableAction
{
public:
    enum Kind : int32_t
    {
        pencil = 1,
        erase = 2,
        clear = 3,
        applySequence = 4,
        resize = 5
    };

    /** Every action weighs the same, so the model's 30000 units keep the newest 3000 steps. */
    static constexpr int sizeInUnits = 10;

    PitchEditAction (Kind kind, std::vector<PitchEditRecord> records, std::weak_ptr<PitchEditActionTarget> target);
    /** A resize to frameCount frames. */
    PitchEditAction (int32_t frameCount, std::weak_ptr<PitchEditActionTarget> target);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return sizeInUnits; }

    Kind getKind() const noexcept { return kind; }
    const std::vector<PitchEditRecord>& getRecords() const noexcept { return records; }

private:
    Kind kind;
    std::vector<PitchEditRecord> records;
    int32_t frameCount = 0;
    std::weak_ptr<PitchEditActionTarget> target;
};
}   // namespace QO
