#pragma once
// The phonemes the lip-sync animation shows: those of the note sounding at the play position.
#include "synthlib/synthlib.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace LipSync
{
/** The note's phoneme symbols, first to last, joined with "-" (empty for a note without phonemes). */
juce::String phonemeText (const DornNote& note);

/** Updates phonemes for the play time: every note whose start and end, rounded to single precision, lie
    strictly around the time sets it, the last such note in list order winning: a sung note to its phoneme
    text, a rest to the empty text; a continuation of the previous note leaves it. Without such a note the
    text keeps its value. */
void updatePhonemes (const std::vector<DornNote>& notes, double playTime, juce::String& phonemes);
}   // namespace LipSync
