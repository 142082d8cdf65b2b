#pragma once
// Note naming and pitch conventions shared by the importers, the clip reader and the encoder:
// note 60 is "C3", the rest (note 129) is "xx", pitch in cents is relative to A4 (note 69).
#include <cstdint>
#include <string>

namespace QO
{

// "C", "C#", ... "B" at n modulo 12 followed by the octave (n - 24) / 12 (truncated toward zero);
// 129 gives "xx". Throws SequenceError for a negative number, which has no name.
std::string noteNameForNumber (int32_t noteNumber);

// Reads a name back: "xx" in any letter case is the rest (129). Otherwise the first byte must be
// one of C D E F G A B (a name starting otherwise, an empty one included, is read as the rest);
// every '#' adds one, every 'b' subtracts one, all decimal digits read together as one octave o
// add 12 * o, and 24 is added ("A#3" and "Bb3" are 70). Throws SequenceError for a name without
// any digit, or whose number does not fit a 32-bit integer.
int32_t noteNumberFromName (const std::string& name);

// (n - 69) * 100 computed in doubles; the rest (129) is -10000.
float pitchCentsForNote (int32_t noteNumber);

}   // namespace QO
