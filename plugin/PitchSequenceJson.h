#pragma once
// The user's pitch edits as the JSON object "TimeBasedPitchSequence", carried in the raw-data block of the
// sequence handed to the clip writer, so the edits travel in exported clips and in the saved state.
#include "plugin/editor/PitchEditAction.h"
#include "ui/editors/PitchFrame.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace PitchSequenceJson
{
/** The synthesis frame period as the object states it: 5 ms in single precision, widened. */
inline constexpr double framePeriodSeconds = (double) 0.005f;

/** {"TimeBasedPitchSequence": {"timeFramePeriodSeconds", "numFramesOverallSequence" (every frame),
    "pitchSequence": one {"pitch", "applicable": true, "position"} per applicable frame, in frame order}}. */
juce::var build (const std::vector<QO::TimeBasedPitchFrame>& frames);

/** The object written on one line with at most 15 decimal places, replacing the block's content (exactly the
    UTF-8 text, no terminator). */
void write (const std::vector<QO::TimeBasedPitchFrame>& frames, juce::MemoryBlock& block);

/** A "TimeBasedPitchSequence" object read from a saved song, without the entries whose "pitch" or "position" is
    not a finite number (JSON's numbers too large for a double read as infinite); void when the object is none or
    its own numbers are not finite. A NaN or infinite pitch reaching the synthesizer would silence the voice. */
juce::var withFiniteNumbersOnly (const juce::var& sequence);

/** The "TimeBasedPitchSequence" object a sequence's memory block holds, read through the guard for outside
    JSON and withFiniteNumbersOnly; void when the block is empty, not such JSON or holds no such object. */
juce::var fromBlock (const juce::MemoryBlock& block);

/** The frames of a "TimeBasedPitchSequence" object: "numFramesOverallSequence" frames (a count beyond the int
    range reads as the largest int), and each "pitchSequence" element whose "position" is an integer in
    0..count-1 and whose "pitch" (0 when missing) is finite as a 32-bit float sets that frame's pitch and its
    "applicable" (false when missing); a later element for the same frame wins. Anything else is skipped; the
    result is empty for a value that is no object. */
QO::PitchSequence read (const juce::var& sequence);
}   // namespace PitchSequenceJson
