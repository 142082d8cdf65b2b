#pragma once
// Turns the timing network's three outputs per note into the phrase's timed phoneme list: vowel
// onsets, onset and coda clusters divided by the model's phoneme durations, pitches carried over
// rests, and an opening and closing silence.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "synthlib/models/TimingContext.h"

namespace Dorn
{
using PhonemeDurationTable = std::map<std::string, float>;

/** `outputs` holds three floats per working note (row-major, notes.size() rows). Needs at least two
    input notes (throws std::invalid_argument otherwise: the list opens with input note 0 and closes
    with the last one). */
std::vector<PhonemeSpan> AssemblePhonemeTimings (const std::vector<QO::ImportedNote>& notes, const float* outputs,
                                                 int32_t count, float onsetShiftScale,
                                                 const PhonemeDurationTable& durations);
}   // namespace Dorn
