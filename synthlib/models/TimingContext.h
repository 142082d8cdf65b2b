#pragma once
// The timing model's per-note context: the padded working note list built from the caller's
// DornNote records and one row of 82 context features per working note, plus the small symbol
// and note functions that the timing run and the sequence importers share.
#include <cstdint>
#include <string>
#include <vector>

#include "synthlib/models/ImportedNote.h"
#include "synthlib/synthlib.h"

namespace Dorn
{
inline constexpr int kTimingFeatureWidth = 82;
inline constexpr int kTimingBoundaryNotes = 3;   ///< boundary notes on each side of the phrase

/** One timed phoneme as the timing and pitch runs work with it. */
struct PhonemeSpan
{
    double start = 0.0;
    double end = 0.0;
    std::string symbol;
    std::vector<int32_t> values;   ///< one integer per symbol of the entry
    uint8_t noteStart = 0;         ///< the entry opens its note
    uint8_t vowel = 0;             ///< the entry is its note's vowel
    double pitch = 0.0;            ///< cents relative to A4
};

/** True when the symbol, ASCII lower-cased, is "sil" or "br". */
bool IsSilenceOrBreathSymbol (const std::string& symbol);

/** 129 for "xx" in any case; otherwise 12 x octave + semitone + 24 + sharps - flats, the octave
    being every digit of the name read as one number. Throws std::invalid_argument for a name
    without digits or one that does not start with a note letter C to B. */
int32_t NoteNameToNumber (const std::string& name);

/** The syllable nucleus: the last vowel, else the last voiced consonant, else the last voiceless
    fricative, else the last symbol (count - 1, also when count < 1). */
int32_t FindNucleusIndex (const std::vector<std::string>& symbols, int32_t count);

/** Splits a phoneme text at "-"; an empty text gives one empty symbol. */
std::vector<std::string> SplitPhonemeText (const std::string& text);

/** Symbol-to-class map of the 14 phoneme classes; a symbol in no class has class 14. */
int32_t TimingPhonemeClass (const std::string& symbol);

struct TimingContext
{
    std::vector<QO::ImportedNote> notes;   ///< count + 6 working notes, boundary notes on both sides
    std::vector<float> features;           ///< notes.size() rows of kTimingFeatureWidth floats
};

/** Builds the working notes and their feature rows. `withValues` false leaves the per-phoneme
    integers out (nothing the count depends on reads them). Throws std::invalid_argument for a
    note whose pitch cannot be named (not finite, or below note 24). */
TimingContext BuildTimingContext (const DornNote* notes, int32_t count, bool withValues = true);
}   // namespace Dorn
